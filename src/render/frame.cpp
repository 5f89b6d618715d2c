/*
 * Paints the launcher's canvas from a const LauncherState, back to front, in two layers. The base
 * layer holds the backdrop, title, tabs, panels, heading and footer; the top layer holds either
 * the file browser or the current section's body and rows. The footer is first laid out by
 * footer_legend, which fixes each entry's place, and then drawn. The base must come first: it sets
 * the blend mode that translucent fills need and covers the whole canvas.
 */
#include <cctype>

#include "browse/browse.h"
#include "menu/bindings.h"
#include "menu/menu.h"
#include "render/palette.h"
#include "render/render.h"

namespace {

constexpr const char *kUnsavedQuitNote = "Unsaved changes: press again to quit.";
constexpr ColorRGBA kTabCurrentTop = 0xF5C8F59A;
constexpr ColorRGBA kTabCurrentBottom = 0xF56A8817;
constexpr ColorRGBA kTabOtherTop = 0x96FAF6C4;
constexpr ColorRGBA kTabOtherBottom = 0x96C09E3A;
constexpr ColorRGBA kPlayTop = 0xFFC8F59A;
constexpr ColorRGBA kPlayBottom = 0xFF6A8817;
constexpr ColorRGBA kButtonSelectedFill = 0xFF6A8817; // (23, 136, 106)
constexpr ColorRGBA kGreenSquare = 0xFF3FC43F;
constexpr ColorRGBA kRedSquare = 0xFF3A3AD8;
constexpr ColorRGBA kYellowSquare = 0xFF28BEE6; // (230, 190, 40)

struct PanelSpec {
    ColorRGBA top, bottom;
    bool gloss;
    SDL_FRect rect;
};

// Outer frame, inner well, header bar.
constexpr PanelSpec kContentPanels[] = {
    {0xEBFAFFD4, 0xEBC8BC53, true, kContentFrame},
    {0xE1523E07, 0xE1523E07, false, kContentWell},
    {kTabCurrentTop, kTabCurrentBottom, true, kHeaderBar},
};

// What a face button shows: a letter of the debug font, or a drawn shape, by the name its
// pad prints on it.
enum class FaceShape { Letter, Cross, Circle, Triangle };

FaceShape face_shape(std::string_view name) {
    if (name == "Cross")
        return FaceShape::Cross;
    if (name == "Circle")
        return FaceShape::Circle;
    if (name == "Triangle")
        return FaceShape::Triangle;
    return FaceShape::Letter;
}

// A face button's box in the footer: the picture given for it, else a square of its colour.
struct ButtonLook {
    SDL_GamepadButton button;
    // A pointer to member, not a texture, keeps the table constant: the picture is read from the
    // state at draw time.
    SDL_Texture *LauncherState::*icon; // null member: no picture is given for it
    ColorRGBA square;
};

constexpr ButtonLook kButtonLooks[] = {
    {SDL_GAMEPAD_BUTTON_SOUTH, &LauncherState::button_a, kGreenSquare},
    {SDL_GAMEPAD_BUTTON_EAST, &LauncherState::button_b, kRedSquare},
    {SDL_GAMEPAD_BUTTON_NORTH, nullptr, kYellowSquare},
};

// Null for a button with no row in the table, SDL_GAMEPAD_BUTTON_INVALID included; draw_footer
// then draws the entry's text alone.
const ButtonLook *look_of(SDL_GamepadButton button) {
    for (const ButtonLook &look : kButtonLooks)
        if (look.button == button)
            return &look;
    return nullptr;
}

void fill_rect(const LauncherState &state, ColorRGBA color, SDL_FRect rect) {
    set_draw_color(state, color);
    SDL_RenderFillRect(state.renderer, &rect);
}

void outline_rect(const LauncherState &state, ColorRGBA color, SDL_FRect rect) {
    set_draw_color(state, color);
    SDL_RenderRect(state.renderer, &rect);
}

void draw_base(const LauncherState &state) {
    // Without blending, the alpha of fills such as row_teal(120) would be ignored. The renderer
    // keeps the mode for what follows; the blue itself is opaque, so nothing of an earlier frame
    // is left under it.
    SDL_SetRenderDrawBlendMode(state.renderer, SDL_BLENDMODE_BLEND);
    fill_rect(state, kBaseBlue, kCanvasRect);
}

void draw_background(const LauncherState &state) {
    if (state.background) {
        draw_image_cover(state, state.background);
        return;
    }
    for (int top = 0; top < kCanvasHeight; top += kBackgroundBandHeight) {
        SDL_Color c = background_band_color(static_cast<float>(top));
        SDL_SetRenderDrawColor(state.renderer, c.r, c.g, c.b, c.a);
        SDL_FRect band = {0, static_cast<float>(top), kCanvasWidth, kBackgroundBandHeight};
        SDL_RenderFillRect(state.renderer, &band);
    }
}

void draw_title(const LauncherState &state) {
    // A custom background carries its own title.
    if (state.background_is_custom)
        return;
    if (state.logo) {
        draw_image_fitted(state, state.logo, kLogoBox);
        return;
    }
    draw_outlined_text(state, "KESTRAVO", kTitleBlue, kTitleLine.x, kTitleLine.y, 2);
    draw_outlined_text(state, "Lunafell", kTitleBlue, kSubtitleLine.x, kSubtitleLine.y, 1);
}

// The label's height comes from the slot, not from the rectangle drawn, so it stays still when a
// tab becomes current: tab 1 is drawn at y 166 when current and 169 otherwise, its label at 173
// both times.
void draw_tabs(const LauncherState &state) {
    for (int32_t i = 0; i < kSectionCount; ++i) {
        bool current = i == state.section;
        SDL_FRect r = tab_rect(i, current);
        draw_panel(state, current ? kTabCurrentTop : kTabOtherTop,
                   current ? kTabCurrentBottom : kTabOtherBottom, true, r.x, r.y, r.w, r.h);
        draw_outlined_text(state, upper_case(section_names[i]), kTitleBlue, kTabLabelX,
                           tab_label_y(i), 2);
    }
}

void draw_content_panels(const LauncherState &state) {
    // Table order is drawing order: the well goes over the frame, 8 units in on every side (260
    // against 252 on the left, 624 against 632 on the right), so the frame shows as a border.
    for (const PanelSpec &p : kContentPanels)
        draw_panel(state, p.top, p.bottom, p.gloss, p.rect.x, p.rect.y, p.rect.w, p.rect.h);
}

bool valid_section(int32_t section) {
    return section >= 0 && section < kSectionCount;
}

// The section indexes both name tables, so an out-of-range one must leave before either is read.
// The tabs need no such test, as they only compare it.
void draw_heading(const LauncherState &state) {
    if (!valid_section(state.section))
        return;
    std::string heading = upper_case(section_names[state.section]);
    draw_outlined_text(state, heading, kTitleBlue,
                       centred_x(kHeaderBar.x, kHeaderBar.w, text_width(heading, 2)), kHeadingY, 2);
    if (!state.browser.open) // its folder line stands there
        draw_text(state, section_subtitles[state.section], kPaleText, kContentX, kSubtitleY, 1);
}

// Ink round a white stroke, as the letters are drawn.
void draw_outlined_lines(const LauncherState &state, const SDL_FPoint *points, int count) {
    // Copied for the size alone: each pass refills the buffer from points, so the one-unit shifts
    // do not add up.
    std::vector<SDL_FPoint> moved(points, points + count);
    set_draw_color(state, kGlyphInk);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // The eight neighbours are inked; the middle is left for the white stroke, which comes
            // last so that no ink covers it.
            if (dx == 0 && dy == 0)
                continue;
            for (int i = 0; i < count; ++i)
                moved[static_cast<size_t>(i)] = {points[i].x + static_cast<float>(dx),
                                                 points[i].y + static_cast<float>(dy)};
            SDL_RenderLines(state.renderer, moved.data(), count);
        }
    set_draw_color(state, kWhite);
    SDL_RenderLines(state.renderer, points, count);
}

// The mark of a face button inside its square; letters where they always were.
void draw_face_mark(const LauncherState &state, std::string_view name, SDL_FRect box,
                    float letter_x, float letter_y) {
    // Shapes are sized from the box: r is 4.05 in the 15-unit footer box and 6.48 in the 24-unit
    // Play box. Only letters use letter_x and letter_y.
    float cx = box.x + box.w / 2, cy = box.y + box.h / 2;
    float r = box.w * 0.27f;
    switch (face_shape(name)) {
    case FaceShape::Letter:
        draw_outlined_text(state, name, kGlyphInk, letter_x, letter_y, 1);
        break;
    case FaceShape::Triangle: {
        // SDL_RenderLines joins the points in order and does not close the figure, so the top
        // corner is given again as the fourth point.
        const SDL_FPoint sides[] = {
            {cx, cy - r}, {cx + r, cy + r * 0.8f}, {cx - r, cy + r * 0.8f}, {cx, cy - r}};
        draw_outlined_lines(state, sides, 4);
        break;
    }
    case FaceShape::Cross: {
        const SDL_FPoint down[] = {{cx - r, cy - r}, {cx + r, cy + r}};
        const SDL_FPoint up[] = {{cx - r, cy + r}, {cx + r, cy - r}};
        draw_outlined_lines(state, down, 2);
        draw_outlined_lines(state, up, 2);
        break;
    }
    case FaceShape::Circle: {
        constexpr int kSteps = 16;
        // One point more than the steps: i = 16 comes back to the angle of i = 0 and closes the
        // ring. Each step turns 22.5 degrees.
        SDL_FPoint ring[kSteps + 1];
        for (int i = 0; i <= kSteps; ++i) {
            float a = 6.2831853f * static_cast<float>(i) / kSteps;
            ring[i] = {cx + r * SDL_cosf(a), cy + r * SDL_sinf(a)};
        }
        draw_outlined_lines(state, ring, kSteps + 1);
        break;
    }
    }
}

void draw_play_row(const LauncherState &state, const MenuRow &row, bool selected) {
    draw_panel(state, kPlayTop, kPlayBottom, true, row.x, row.y, row.w, row.h);
    if (selected)
        outline_rect(state, kWhite, SDL_FRect{row.x, row.y, row.w, row.h});
    SDL_FRect box = {row.x + kPlayIcon.x, row.y + kPlayIcon.y, kPlayIcon.w, kPlayIcon.h};
    if (state.button_a) {
        draw_image_fitted(state, state.button_a, box);
    } else {
        // The mark follows the name the pad in use gives its South button. The letter's offset
        // (18, 13) centres an 8-unit glyph in the 24-unit box at (10, 5).
        draw_panel(state, kGreenSquare, kGreenSquare, false, box.x, box.y, box.w, box.h);
        draw_face_mark(state, pad_input_name(state.pad_faces, {SDL_GAMEPAD_BUTTON_SOUTH}), box,
                       row.x + kPlayIconLetter.x, row.y + kPlayIconLetter.y);
    }
    draw_outlined_text(
        state, "PLAY", kTitleBlue,
        centred_x(row.x + kPlayTextLeft, row.w - kPlayTextRoom, text_width("PLAY", 2)),
        row.y + kPlayTextDown, 2);
}

void draw_button_row(const LauncherState &state, const MenuRow &row, bool selected,
                     ColorRGBA text) {
    SDL_FRect rect = {row.x, row.y, row.w, row.h};
    fill_rect(state, selected ? kButtonSelectedFill : row_teal(255), rect);
    outline_rect(state, selected ? kMint : kPaleText, rect);
    draw_text(state, row.label, text, centred_x(row.x, row.w, text_width(row.label, 1)),
              centred_y(row.y, row.h), 1);
}

void draw_option_row(const LauncherState &state, const MenuRow &row, bool selected,
                     ColorRGBA text) {
    fill_rect(state, row_teal(selected ? 255 : 120), SDL_FRect{row.x, row.y, row.w, row.h});
    if (selected)
        fill_rect(state, kMint, SDL_FRect{row.x, row.y, kAccentBarWidth, row.h});
    draw_text(state, row.label, kPaleText, row.x + kRowLabel.x, row.y + kRowLabel.y, 1);
    if (row.style == RowStyle::Toggle) {
        // In a row at x 272 and 340 wide, the box spans 592 to 604 and the mark 595 to 601, which
        // leaves 3 units on each side.
        outline_rect(state, text,
                     SDL_FRect{row.x + row.w - kCheckBoxInset, row.y + kCheckBoxDown, kCheckBoxSize,
                               kCheckBoxSize});
        const int32_t *value = launcher_setting(state, option_index(row.kind));
        if (value && *value != 0)
            fill_rect(state, kMint,
                      SDL_FRect{row.x + row.w - kCheckMarkInset, row.y + kCheckMarkDown,
                                kCheckMarkSize, kCheckMarkSize});
        return;
    }
    std::string value = row_value_text(state, row.kind);
    // The arrows go in before the width is measured, so the text still ends 8 units from the row's
    // right edge and grows to the left.
    if (selected && row.enabled)
        value = "<  " + value + "  >";
    draw_text(state, value, text,
              right_aligned_x(row.x + row.w - kRowValueInset, text_width(value, 1)),
              row.y + kRowLabel.y, 1);
}

void draw_rows(const LauncherState &state) {
    std::vector<MenuRow> rows = build_menu_rows(state, state.section);
    for (size_t j = 0; j < rows.size(); ++j) {
        const MenuRow &row = rows[j];
        bool selected = static_cast<int64_t>(j) == state.selected_row;
        if (row.kind == RowKind::Play) {
            draw_play_row(state, row, selected);
            continue;
        }
        ColorRGBA text = row.enabled ? kWhite : kDisabledText;
        if (row.style == RowStyle::Button)
            draw_button_row(state, row, selected, text);
        else
            draw_option_row(state, row, selected, text);
    }
}

void draw_footer(const LauncherState &state) {
    // A quit held back by unsaved changes says why in the note's place, until it is answered.
    if (state.quit_asked_until_ms != 0)
        draw_outlined_text(state, kUnsavedQuitNote, kFooterBlue, kFooterNote.x, kFooterNote.y, 1,
                           kStatusError);
    else
        draw_outlined_text(state, "Settings apply on next launch", kFooterBlue, kFooterNote.x,
                           kFooterNote.y, 1);
    for (const FooterEntry &entry : footer_legend(state)) {
        draw_outlined_text(state, entry.text, kFooterBlue, entry.text_x, kFooterY, 1);
        const ButtonLook *look = look_of(entry.face);
        if (!look)
            continue;
        SDL_FRect box = {entry.box_x, kFooterBoxY, kFooterBoxSize, kFooterBoxSize};
        // A null member pointer must not be applied to the state, so it is tested first. A texture
        // that is null in the state also falls back to the square.
        SDL_Texture *icon = look->icon ? state.*look->icon : nullptr;
        if (icon) {
            draw_image_fitted(state, icon, box);
        } else {
            draw_panel(state, look->square, look->square, false, box.x, box.y, box.w, box.h);
            draw_face_mark(state, entry.mark, box, box.x + kFooterBoxLetter.x,
                           box.y + kFooterBoxLetter.y);
        }
    }
}

} // namespace

// Runs from (127, 216, 255) at the top to (23, 138, 184), which is kBaseBlue, at the canvas
// height. At top 200, t is 0.5 and the channels are 75, 177 and 219, as the cast drops the half of
// 219.5.
SDL_Color background_band_color(float top) {
    float t = top / static_cast<float>(kCanvasHeight);
    auto channel = [t](float from, float slope) {
        return static_cast<Uint8>(static_cast<int>(from - slope * t));
    };
    return SDL_Color{channel(127, 104), channel(216, 78), channel(255, 71), 255};
}

// Works byte by byte. The cast to unsigned char is needed because toupper is undefined for
// negative values other than EOF, and a byte above 127 may be negative as a char.
std::string upper_case(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// First sorts the current mode's bindings into slots, then lays the slots out from the right edge,
// slot 0 rightmost. Of two bindings with the same slot the later one wins, and an unused slot
// takes no room.
std::vector<FooterEntry> footer_legend(const LauncherState &state) {
    InputMode mode = state.browser.open ? InputMode::Browser : InputMode::Menu;
    std::vector<const Binding *> slots;
    for (const Binding &binding : bindings())
        if (binding.mode == mode && binding.legend) {
            auto slot = static_cast<size_t>(binding.footer_slot);
            if (slots.size() <= slot)
                slots.resize(slot + 1);
            slots[slot] = &binding;
        }
    // Every slot takes its room, shown or not: an entry offered now and then moves no other.
    std::vector<FooterEntry> entries;
    float right = kFooterRight;
    for (const Binding *binding : slots) {
        if (!binding)
            continue;
        FooterEntry entry{binding, binding->legend, SDL_GAMEPAD_BUTTON_INVALID, "", 0, -1};
        for (const PadInput &input : binding->pad)
            if (is_face_button(input.button)) {
                entry.face = input.button;
                entry.mark = pad_input_name(state.pad_faces, input);
                break;
            }
        // A face button is shown in its box; other controls are named before the text.
        if (entry.face == SDL_GAMEPAD_BUTTON_INVALID) {
            if (std::string names = pad_names(state.pad_faces, *binding); !names.empty())
                entry.text = names + " " + entry.text;
        }
        // Measured after any names were added, so their room is counted. For a text starting at
        // 584 with a box, the box is at 566 and the next entry must end at 550.
        float x = right_aligned_x(right, text_width(entry.text, 1));
        entry.text_x = x;
        if (entry.face != SDL_GAMEPAD_BUTTON_INVALID) {
            x -= kFooterBoxGap;
            entry.box_x = x;
        }
        right = x - kFooterEntryGap;
        // The unsaved-changes question is longer than the note it stands for: an entry it would
        // run into waits until it is answered.
        bool under_question = state.quit_asked_until_ms != 0 &&
                              x < kFooterNote.x + text_width(kUnsavedQuitNote, 1) + kFooterEntryGap;
        // The right edge has already moved, so a skipped entry leaves its gap. A binding with no
        // offered test is always on offer.
        if ((!binding->offered || binding->offered(state)) && !under_question)
            entries.push_back(std::move(entry));
    }
    return entries;
}

void draw_frame(const LauncherState &state) {
    SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
    SDL_RenderClear(state.renderer); // the bars beside the letter-box
    draw_canvas_layers(state);
}

void draw_canvas_layers(const LauncherState &state) {
    draw_canvas_base(state);
    draw_canvas_top(state);
}

// A new state field that the base layer's drawing reads, or a binding's offered test, belongs here
// too. The values are positional and must keep CanvasBaseKey's member order. The quit deadline is
// reduced to yes or no, as the drawing here tests no more than that.
CanvasBaseKey canvas_base_key(const LauncherState &state) {
    return CanvasBaseKey{state.section,
                         state.browser.open,
                         state.background,
                         state.logo,
                         state.background_is_custom,
                         state.button_a,
                         state.button_b,
                         state.build.log.exists,
                         state.pad_faces,
                         state.quit_asked_until_ms != 0};
}

void draw_canvas_base(const LauncherState &state) {
    draw_base(state);
    draw_background(state);
    draw_title(state);
    draw_tabs(state);
    draw_content_panels(state);
    draw_heading(state); // heading and subtitle
    // Below the panels, where nothing else reaches: drawn before the body all the same.
    draw_footer(state);
}

// The browser takes the place of the body and rows. draw_heading goes by the same flag when it
// leaves out the subtitle, so the two must agree.
void draw_canvas_top(const LauncherState &state) {
    if (state.browser.open) {
        draw_file_browser(state); // over the body and the rows
    } else {
        draw_section_body(state);
        draw_rows(state);
    }
}
