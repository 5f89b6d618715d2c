// Every place on the canvas, in canvas units (origin top left): the drawing and every hit
// test read them here, so what is drawn and what is hit cannot drift apart. It includes
// nothing of the launcher, so the menu, the browser and the drawing may all read it.
#pragma once

#include <SDL3/SDL_rect.h>

#include <cstddef>
#include <cstdint>

// Everything is drawn on this canvas, then scaled into the window.
inline constexpr int kCanvasWidth = 640;
inline constexpr int kCanvasHeight = 400;
inline constexpr SDL_FRect kCanvasRect = {0, 0, kCanvasWidth, kCanvasHeight};

// The one rule of a hit: the left and top edges belong to a rectangle, the right and bottom
// ones do not.
constexpr bool rect_contains(const SDL_FRect &r, float x, float y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Backdrop: the gradient drawn in bands when there is no picture.
inline constexpr int kBackgroundBandHeight = 4;

// Title block at the top left.
inline constexpr SDL_FRect kLogoBox = {8, 4, 226, 104};
inline constexpr SDL_FPoint kTitleLine = {18, 30};    // scale 2
inline constexpr SDL_FPoint kSubtitleLine = {20, 52}; // scale 1

// Section tabs down the left side: the current one is the full slot, the others narrower,
// shorter and inset; every tab is hit on its whole slot.
inline constexpr float kTabLeft = 16, kTabTop = 132, kTabPitch = 34;
inline constexpr float kTabWidth = 210, kTabHeight = 30;
inline constexpr float kOtherTabInset = 3, kOtherTabWidth = 188, kOtherTabHeight = 24;
inline constexpr float kTabLabelX = 28, kTabLabelDown = 7;

constexpr float tab_top(int32_t index) {
    return kTabTop + kTabPitch * static_cast<float>(index);
}
constexpr SDL_FRect tab_hit_rect(int32_t index) {
    return {kTabLeft, tab_top(index), kTabWidth, kTabHeight};
}
constexpr SDL_FRect tab_rect(int32_t index, bool current) {
    if (current)
        return tab_hit_rect(index);
    return {kTabLeft, tab_top(index) + kOtherTabInset, kOtherTabWidth, kOtherTabHeight};
}
constexpr float tab_label_y(int32_t index) {
    return tab_top(index) + kTabLabelDown;
}

// The content panel on the right: outer frame, inner well and the header bar.
inline constexpr SDL_FRect kContentFrame = {252, 78, 380, 286};
inline constexpr SDL_FRect kContentWell = {260, 86, 364, 270};
inline constexpr SDL_FRect kHeaderBar = {262, 34, 360, 36};
inline constexpr float kHeadingY = 44; // scale 2, centred in the header bar

// The content column: every body line, row and browser row starts at this x.
inline constexpr float kContentX = 272;
inline constexpr float kSubtitleY = 92; // also the browser's folder line

// Option rows share one column, 26 apart from the top; buttons are 22 high.
inline constexpr float kOptionRowTop = 112, kOptionRowPitch = 26;
inline constexpr float kOptionRowWidth = 340, kOptionRowHeight = 20;
inline constexpr float kButtonHeight = 22;

constexpr float option_row_y(int32_t line) {
    return kOptionRowTop + kOptionRowPitch * static_cast<float>(line);
}
constexpr SDL_FRect option_row_rect(int32_t line) {
    return {kContentX, option_row_y(line), kOptionRowWidth, kOptionRowHeight};
}

// Buttons by their place.
inline constexpr SDL_FRect kPlayButton = {440, 314, 172, 34};
inline constexpr SDL_FRect kReleasePageButton = {kContentX, 274, 150, kButtonHeight};
inline constexpr SDL_FRect kBrowseButton = {kContentX, option_row_y(1), 110, kButtonHeight};
inline constexpr SDL_FRect kBuildGameButton = {392, option_row_y(1), 130, kButtonHeight};
inline constexpr SDL_FRect kMusicFolderButton = {kContentX, option_row_y(2), 150, kButtonHeight};

// Inside the Play row: the A icon, its placeholder letter and the centred word.
inline constexpr SDL_FRect kPlayIcon = {10, 5, 24, 24}; // offsets from the row
inline constexpr SDL_FPoint kPlayIconLetter = {18, 13};
inline constexpr float kPlayTextLeft = 44, kPlayTextRoom = 54, kPlayTextDown = 9;

// Inside an option row: accent bar, label, the right-aligned value and a toggle's box.
inline constexpr float kAccentBarWidth = 3;
inline constexpr SDL_FPoint kRowLabel = {8, 6}; // from the row's left and top
inline constexpr float kRowValueInset = 8;      // from the row's right edge
inline constexpr float kCheckBoxInset = 20, kCheckBoxDown = 4, kCheckBoxSize = 12;
inline constexpr float kCheckMarkInset = 17, kCheckMarkDown = 7, kCheckMarkSize = 6;

// Main Menu body.
inline constexpr float kReadinessY = 112; // scale 2
inline constexpr float kSummaryValueX = 360;
inline constexpr float kSummaryY[] = {150, 166, 182}; // Display, Rendering, Extras
inline constexpr size_t kSummaryValueGlyphs = 31;
inline constexpr float kMenuHintY = 214;      // the hint, a build's time or a failed Play's status
inline constexpr float kMenuStatusPitch = 12; // a failed Play's status, one or two lines
inline constexpr float kNewsY[] = {242, 254}; // a newer release, above its row

// Build body: the status in one or two lines (the second also the image's path and the
// build's time, which ends at kClockRight), then the log panel.
inline constexpr float kStatusY[] = {166, 178};
inline constexpr size_t kStatusColumns = 42;
inline constexpr float kClockRight = 604;

// The log panel: its rectangle (where the wheel scrolls it too), its text lines and the
// marker of a scrolled panel in its right edge, right of the longest line.
inline constexpr SDL_FRect kLogPanelRect = {kContentX, 196, kOptionRowWidth, 110};
inline constexpr size_t kLogPanelRows = 9;
inline constexpr size_t kLogColumns = 41;
inline constexpr size_t kLogIndentColumns = 2; // a wrapped line's continuation rows
inline constexpr float kLogTextX = 276, kLogTextTop = 200, kLogLinePitch = 11;
inline constexpr float kLogMarkerX = 606, kLogMarkerWidth = 4, kLogMarkerInset = 2;
inline constexpr float kLogMarkerMinHeight = 6;

constexpr float log_line_y(size_t slot) {
    return kLogTextTop + kLogLinePitch * static_cast<float>(slot);
}

// Graphics and Audio notes, line by line.
inline constexpr float kGraphicsNoteY[] = {196, 208, 228, 240};
inline constexpr float kAudioNoteY[] = {196, 208, 220};

// Help: one line every 13 units from the top of the column.
inline constexpr float kHelpTop = 112, kHelpPitch = 13;

constexpr float help_line_y(size_t line) {
    return kHelpTop + kHelpPitch * static_cast<float>(line);
}

// Footer: a note on the left, the legend laid out right to left from kFooterRight, each
// entry's text with its button's box before it.
inline constexpr SDL_FPoint kFooterNote = {16, 380};
inline constexpr float kFooterRight = 624, kFooterY = 380;
inline constexpr float kFooterBoxY = 376, kFooterBoxSize = 15;
inline constexpr float kFooterBoxGap = 18;   // from the box's left edge to its text
inline constexpr float kFooterEntryGap = 16; // from an entry to the next one's right edge
inline constexpr SDL_FPoint kFooterBoxLetter = {3.5f, 3.5f}; // from the box's top left

// The file browser: the folder line in the subtitle's place, rows below it and a scroll
// track right of them.
inline constexpr size_t kFolderLineGlyphs = 42;
inline constexpr float kBrowserRowTop = 106, kBrowserRowPitch = 20, kBrowserRowHeight = 18;
inline constexpr float kBrowserTrackX = 615, kBrowserTrackWidth = 3;
inline constexpr float kBrowserMinThumb = 4;  // the scroll thumb, however long the folder
inline constexpr float kBrowserTextInset = 8; // label from the left, detail from the right

constexpr SDL_FRect browser_row_rect(int32_t slot) {
    return {kContentX, kBrowserRowTop + kBrowserRowPitch * static_cast<float>(slot),
            kOptionRowWidth, kBrowserRowHeight};
}
