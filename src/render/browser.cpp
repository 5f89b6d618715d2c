/*
 * Draws the file browser from the launcher state: the folder line, the rows in view and, when they
 * do not all fit, a scroll track. draw_file_browser settles the first visible row once and uses it
 * for both the rows and the track, so the two agree. The state is const here, so a corrected
 * scroll position lasts for this frame only. Row colours come from a table searched by kind.
 */
#include <algorithm>

#include "browse/browse.h"
#include "render/palette.h"
#include "render/render.h"

namespace {

constexpr size_t kNameEndGlyphs = 8; // the end of a cut name: "v 1).iso"

struct RowLook {
    BrowserRowKind kind;
    ColorRGBA label;
    bool filled; // a note is text alone
};

constexpr RowLook kRowLooks[] = {
    {BrowserRowKind::Place, kMint, true},          {BrowserRowKind::Parent, kWhite, true},
    {BrowserRowKind::Folder, kWhite, true},        {BrowserRowKind::File, kWhite, true},
    {BrowserRowKind::Archive, kStatusError, true}, {BrowserRowKind::Note, kPaleText, false},
};

// A kind with no entry in the table gets the look of the first one, Place.
const RowLook &look_of(BrowserRowKind kind) {
    for (const RowLook &look : kRowLooks)
        if (look.kind == kind)
            return look;
    return kRowLooks[0];
}

void fill(const LauncherState &state, ColorRGBA color, SDL_FRect rect) {
    set_draw_color(state, color);
    SDL_RenderFillRect(state.renderer, &rect);
}

void draw_row(const LauncherState &state, const BrowserRow &row, SDL_FRect r, bool selected,
              bool unreadable) {
    const RowLook &look = look_of(row.kind);
    if (look.filled) {
        // The fill goes down first, because the selection bar lies on its left edge.
        fill(state, row_teal(selected ? 255 : 120), r);
        if (selected)
            fill(state, kMint, SDL_FRect{r.x, r.y, 3, r.h});
    }
    float detail_w = text_width(row.detail, 1);
    if (!row.detail.empty())
        draw_text(state, row.detail, kDimCyan,
                  right_aligned_x(r.x + r.w - kBrowserTextInset, detail_w), centred_y(r.y, r.h), 1);
    // Two insets frame the row, and a detail takes its own width plus a third inset as a gap. The
    // label gets what is left.
    float room =
        r.w - 2 * kBrowserTextInset - (row.detail.empty() ? 0 : detail_w + kBrowserTextInset);
    // Glyphs are 8 units wide, so 100 units hold 12. A negative room is raised to 0 first, since
    // converting a negative float to size_t is undefined.
    auto glyphs = static_cast<size_t>(std::max(room, 0.0f) / 8.0f);
    ColorRGBA color = row.kind == BrowserRowKind::Note && unreadable ? kAmber : look.label;
    // Dumps of one game differ at the start and share their region tags and extension at the
    // end, so both ends stay; the selected row reads on from its start.
    std::string label = selected ? fit_text_start(row.label, glyphs)
                                 : fit_text_middle(row.label, glyphs, kNameEndGlyphs);
    // With 30 glyphs of room, a longer unselected name shows 19 from its start, three dots and its
    // last 8.
    draw_text(state, label, color, r.x + kBrowserTextInset, centred_y(r.y, r.h), 1);
}

void draw_scroll_track(const LauncherState &state, int32_t first, int32_t count) {
    // Leaving here also keeps the divisor count - kBrowserVisibleRows below above zero.
    if (count <= kBrowserVisibleRows)
        return;
    SDL_FRect top = browser_row_rect(0);
    SDL_FRect bottom = browser_row_rect(kBrowserVisibleRows - 1);
    float h = bottom.y + bottom.h - top.y;
    fill(state, kLogPanel, SDL_FRect{kBrowserTrackX, top.y, kBrowserTrackWidth, h});
    // Never thinner than kBrowserMinThumb, however long the folder.
    float thumb = std::max(kBrowserMinThumb,
                           h * static_cast<float>(kBrowserVisibleRows) / static_cast<float>(count));
    // The thumb travels only the height it does not fill, so the last scroll position puts its
    // lower edge on the end of the track. With twice the visible rows and a thumb of h / 2, the
    // largest first gives h / 2.
    float at =
        (h - thumb) * static_cast<float>(first) / static_cast<float>(count - kBrowserVisibleRows);
    fill(state, kMint, SDL_FRect{kBrowserTrackX, top.y + at, kBrowserTrackWidth, thumb});
}

} // namespace

void draw_file_browser(const LauncherState &state) {
    const FileBrowser &browser = state.browser;
    draw_text(state, fit_text_tail(browser.folder, kFolderLineGlyphs), kMint, kContentX, kSubtitleY,
              1);
    std::vector<BrowserRow> rows = browser_rows(browser);
    auto count = static_cast<int32_t>(rows.size());
    int32_t first = clamp_scroll(browser.first_row, count, kBrowserVisibleRows);
    bool unreadable = browser.listing == FolderListing::Unreadable;
    // A short list leaves the remaining slots undrawn.
    for (int32_t slot = 0; slot < kBrowserVisibleRows && first + slot < count; ++slot) {
        int32_t row = first + slot;
        // The selection is an index into the whole list, so it is compared with row and not with
        // slot.
        draw_row(state, rows[static_cast<size_t>(row)], browser_row_rect(slot),
                 row == browser.selected, unreadable);
    }
    draw_scroll_track(state, first, count);
}
