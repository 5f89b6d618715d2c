// The frame layout: gradient bands, tabs, footer legend, rows and the title
// block, checked as pure rules and by probing solid areas of drawn frames.
#include <gtest/gtest.h>

#include <algorithm>

#include "build/build.h"
#include "menu/bindings.h"
#include "menu/menu.h"
#include "render/render.h"
#include "support/render_probe.h"
#include "support/test_support.h"

namespace {

constexpr SDL_Color kMint = {154, 245, 200, 255};
constexpr SDL_Color kPale = {217, 246, 247, 255};
constexpr SDL_Color kAmber = {255, 210, 122, 255};
constexpr SDL_Color kWhite = {255, 255, 255, 255};
constexpr SDL_Color kTitleBlue = {29, 79, 184, 255};
constexpr SDL_Color kFooterBlue = {11, 58, 102, 255};
constexpr SDL_Color kInk = {32, 48, 64, 255};
constexpr SDL_Color kDimCyan = {150, 200, 210, 255};
constexpr SDL_Color kDisabled = {140, 170, 180, 255};

// Catches rounding instead of truncation, or t taken from the band's index.
TEST(FrameRules, GradientBandColours) {
    struct Case {
        float top;
        SDL_Color color;
    };
    const Case cases[] = {
        {0, {127, 216, 255, 255}}, {200, {75, 177, 219, 255}}, {396, {24, 138, 184, 255}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.top);
        EXPECT_TRUE(near(background_band_color(c.top), c.color, 0));
    }
}

// Catches a non-current tab drawn at the current tab's size or without its 3-unit drop.
TEST(FrameRules, TabRectangles) {
    struct Case {
        int index;
        bool current;
        SDL_FRect rect;
    };
    const Case cases[] = {{3, true, {16, 234, 210, 30}},
                          {0, false, {16, 135, 188, 24}},
                          {5, false, {16, 305, 188, 24}},
                          {0, true, {16, 132, 210, 30}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        SDL_FRect r = tab_rect(c.index, c.current);
        EXPECT_FLOAT_EQ(r.x, c.rect.x);
        EXPECT_FLOAT_EQ(r.y, c.rect.y);
        EXPECT_FLOAT_EQ(r.w, c.rect.w);
        EXPECT_FLOAT_EQ(r.h, c.rect.h);
    }
    EXPECT_EQ(upper_case("Main Menu"), "MAIN MENU");
}

// Catches a legend laid out left to right, or a wrong gap between its entries.
TEST(FrameRules, FooterLegendRightToLeft) {
    LauncherState state;
    std::vector<FooterEntry> slots = footer_legend(state);
    ASSERT_EQ(slots.size(), 3u) << "the log's entry only in the Build section";
    EXPECT_FLOAT_EQ(slots[0].text_x, 592); // "Quit"
    EXPECT_FLOAT_EQ(slots[0].box_x, 574);  // B
    EXPECT_FLOAT_EQ(slots[1].text_x, 510); // "Select"
    EXPECT_FLOAT_EQ(slots[1].box_x, 492);  // A
    EXPECT_EQ(slots[2].text, "LB/RB Section");
    EXPECT_FLOAT_EQ(slots[2].text_x, 372);
    EXPECT_LT(slots[2].box_x, 0); // no icon
}

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sdl.ok) << SDL_GetError();
        sdl.attach(state);
        state.root_dir = root.path;
    }
    Canvas draw(int32_t section) {
        state.section = section;
        draw_frame(state);
        return read_canvas(state.renderer);
    }
    SDL_Texture *solid_texture(SDL_Color c) {
        std::string path = root / "solid.png";
        EXPECT_TRUE(write_solid_png(path, c));
        return load_texture(state.renderer, path);
    }
    TempDir root;
    HeadlessSdl sdl;
    LauncherState state;
};

// A panel's gradient at pixel row `py` (top colour at `top_y`, bottom at `top_y + h`), blended
// over `under`.
static SDL_Color panel_pixel(SDL_Color top, SDL_Color bottom, int py, float top_y, float h,
                             SDL_Color under) {
    float t = (static_cast<float>(py) + 0.5f - top_y) / h;
    auto mix = [t](Uint8 a, Uint8 b) {
        return static_cast<Uint8>(static_cast<float>(a) + (static_cast<float>(b) - a) * t + 0.5f);
    };
    return blend_over(
        {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), mix(top.a, bottom.a)},
        under);
}

static SDL_Color band_at(int py) {
    return background_band_color(static_cast<float>(py / 4 * 4));
}

static SDL_Color current_tab_pixel(int py, int tab_y) {
    return panel_pixel({154, 245, 200, 245}, {23, 136, 106, 245}, py, static_cast<float>(tab_y), 30,
                       band_at(py));
}

// Bounding box of the pixels in [x, x + w) x [y, y + h) that differ from the background bands.
static Box off_background(const Canvas &c, int x, int y, int w, int h) {
    Box box;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            if (near(c.at(i, j), band_at(j), 0))
                continue;
            if (!box.found)
                box = {true, i, j, i, j};
            box.x0 = std::min(box.x0, i);
            box.y0 = std::min(box.y0, j);
            box.x1 = std::max(box.x1, i);
            box.y1 = std::max(box.y1, j);
        }
    return box;
}

// Catches a missing gradient, a current tab at the wrong slot or size, or the wrong tab
// highlighted.
TEST_F(FrameTest, GradientAndCurrentTabInEverySection) {
    for (int32_t section = 0; section < kSectionCount; ++section) {
        SCOPED_TRACE(section);
        Canvas c = draw(section);
        ASSERT_EQ(c.w, 640);
        EXPECT_TRUE(near(c.at(634, 1), {127, 216, 255, 255}, 0));  // first band
        EXPECT_TRUE(near(c.at(240, 201), {75, 177, 219, 255}, 0)); // band at 200
        EXPECT_TRUE(near(c.at(2, 398), {24, 138, 184, 255}, 0));   // last band
        for (int32_t tab = 0; tab < kSectionCount; ++tab) {
            SCOPED_TRACE(tab);
            int y = 132 + 34 * tab;
            // x 215 lies beyond the narrow tabs (which end at 204), so only the current one covers
            // it.
            int py = y + 25;
            SDL_Color got = c.at(215, py);
            if (tab == section)
                EXPECT_TRUE(near(got, current_tab_pixel(py, y), 4))
                    << int(got.r) << "," << int(got.g) << "," << int(got.b);
            else
                EXPECT_TRUE(near(got, background_band_color(static_cast<float>(py / 4 * 4)), 0));
        }
    }
    float sx = 0, sy = 0;
    SDL_GetRenderScale(state.renderer, &sx, &sy);
    EXPECT_EQ(sx, 1.0f);
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(state.renderer, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
}

// Catches the other tabs drawn at the current tab's size, without the 3-unit drop, opaque, or in
// the current tab's colours.
TEST_F(FrameTest, TabsOtherThanTheCurrentOne) {
    Canvas c = draw(Audio);
    for (int32_t tab = 0; tab < kSectionCount; ++tab) {
        SCOPED_TRACE(tab);
        const bool current = tab == Audio;
        const int y = 132 + 34 * tab;
        // Rows between the gloss band and the bottom corners; x 180 and 190 lie right of the
        // labels.
        Box across = off_background(c, 0, y + 15, 240, 1);
        EXPECT_EQ(across.x0, 16);
        EXPECT_EQ(across.x1, current ? 226 : 204);
        Box down = off_background(c, 190, y - 2, 1, 36);
        EXPECT_EQ(down.y0, current ? y : y + 3);
        EXPECT_EQ(down.y1, current ? y + 30 : y + 27);
        const int py = y + 18;
        SDL_Color want = current ? current_tab_pixel(py, y)
                                 : panel_pixel({196, 246, 250, 150}, {58, 158, 192, 150}, py,
                                               static_cast<float>(y + 3), 24, band_at(py));
        SDL_Color got = c.at(180, py);
        EXPECT_TRUE(near(got, want, 3)) << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
}

// Catches the outer frame off y 78 or its height 286, or the inner well in another colour.
TEST_F(FrameTest, OuterFrameAndInnerWell) {
    Canvas c = draw(Game);                         // nothing is drawn in the well below the rows
    Box down = off_background(c, 400, 72, 1, 304); // between the header bar and the footer
    EXPECT_EQ(down.y0, 78);
    EXPECT_EQ(down.y1, 364);
    const int py = 250; // below the frame's gloss band
    SDL_Color frame =
        panel_pixel({212, 255, 250, 235}, {83, 188, 200, 235}, py, 78, 286, band_at(py));
    SDL_Color well = blend_over({7, 62, 82, 225}, frame);
    EXPECT_TRUE(near(c.at(256, py), frame, 2));
    SDL_Color got = c.at(400, py);
    EXPECT_TRUE(near(got, well, 2)) << int(got.r) << "," << int(got.g) << "," << int(got.b);
}

// Catches the Play row's placeholder or the footer squares missing, or drawn despite an icon.
TEST_F(FrameTest, ButtonPlaceholdersAndIcons) {
    Canvas bare = draw(Help);
    EXPECT_TRUE(near(bare.at(453, 331), {63, 196, 63, 255}, 0)); // Play row's green square
    // Footer squares {492, 376, 15, 15} and {574, 376, 15, 15}, mostly hidden by their glyphs.
    EXPECT_GT(count_color(bare, 492, 376, 15, 15, {63, 196, 63, 255}, 0), 15);
    EXPECT_GT(count_color(bare, 574, 376, 15, 15, {216, 58, 58, 255}, 0), 15);

    state.button_a = solid_texture({200, 20, 200, 255});
    state.button_b = solid_texture({20, 20, 200, 255});
    Canvas icons = draw(Help);
    EXPECT_TRUE(near(icons.at(453, 331), {200, 20, 200, 255}, 1));
    EXPECT_GT(count_color(icons, 492, 376, 15, 15, {200, 20, 200, 255}, 1), 150);
    EXPECT_GT(count_color(icons, 574, 376, 15, 15, {20, 20, 200, 255}, 1), 150);
    EXPECT_EQ(count_color(icons, 492, 376, 15, 15, {63, 196, 63, 255}, 0), 0);
}

// Catches a check box whose mark ignores the setting, or a misplaced accent bar or selection.
TEST_F(FrameTest, ToggleMarkAndSelectionAccent) {
    // Graphics rows: Resolution {272, 112}, MSAA {272, 138}, Fog {272, 164}.
    state.fog = 1;
    state.selected_row = 0;
    Canvas on = draw(Graphics);
    EXPECT_TRUE(near(on.at(597, 173), kMint, 0));                  // mark {595, 171, 6, 6}
    EXPECT_TRUE(near(on.at(592, 174), {255, 255, 255, 255}, 0));   // box outline in white (enabled)
    EXPECT_TRUE(near(on.at(273, 122), kMint, 0));                  // accent bar of the selected row
    EXPECT_EQ(count_color(on, 272, 110, 8, 24, kMint, 0), 3 * 20); // {272, 112, 3, 20} exactly
    EXPECT_FALSE(near(on.at(273, 148), kMint, 20));                // none on the next row

    state.fog = 0;
    state.selected_row = 99; // matches no row: nothing highlighted
    Canvas off = draw(Graphics);
    EXPECT_FALSE(near(off.at(597, 173), kMint, 20));
    EXPECT_FALSE(near(off.at(273, 122), kMint, 20));
    // The selected row is filled opaque, the others translucent.
    state.selected_row = 0;
    Canvas sel = draw(Graphics);
    EXPECT_TRUE(near(sel.at(400, 113), {13, 79, 99, 255}, 0));
    EXPECT_FALSE(near(off.at(400, 113), {13, 79, 99, 255}, 0));
}

// Catches a Button row's selection fill or outline swapped, or the Play row's white frame missing.
TEST_F(FrameTest, ButtonAndPlaySelection) {
    // Audio: "Open music folder" is row 2 at {272, 164, 150, 22}; its label spans x 279 to 415.
    state.selected_row = 2;
    Canvas sel = draw(Audio);
    EXPECT_TRUE(near(sel.at(420, 168), {23, 136, 106, 255}, 0));
    EXPECT_TRUE(near(sel.at(272, 175), kMint, 0));
    state.selected_row = 0;
    Canvas other = draw(Audio);
    EXPECT_TRUE(near(other.at(420, 168), {13, 79, 99, 255}, 0));
    EXPECT_TRUE(near(other.at(272, 175), kPale, 0));

    // Help has only Play, {440, 314, 172, 34}.
    const SDL_Color white = {255, 255, 255, 255};
    Canvas play = draw(Help);
    EXPECT_TRUE(near(play.at(520, 314), white, 0));
    EXPECT_TRUE(near(play.at(440, 331), white, 0));
    state.selected_row = 1;
    Canvas unselected = draw(Help);
    EXPECT_FALSE(near(unselected.at(520, 314), white, 0));
}

// Catches a Choice label that takes the disabled colour, a Button label off its row's vertical
// centre, a disabled Button label left white, or arrows drawn around the value of a row that
// cannot change.
TEST_F(FrameTest, RowTexts) {
    struct Case {
        const char *what;
        int32_t section;
        std::vector<std::string> discs;
        int64_t build_pid;
        int32_t selected;
        std::vector<ExpectedText> texts;
    };
    // Build: Disc {272, 112, 340, 20}, Browse {272, 138, 110, 22}, Build game {392, 138, 130, 22}.
    const Case cases[] = {
        {"one disc: the Disc row is disabled",
         Build,
         {"/a/one.iso"},
         0,
         0,
         {{"ISO", 280, 118, 1, kPale},
          {"one.iso", 548, 118, 1, kDisabled},
          {"Browse...", 291, 145, 1, kWhite},
          {"Build game", 417, 145, 1, kWhite}}},
        {"two discs, selected and enabled",
         Build,
         {"/a/one.iso", "/a/two.iso"},
         0,
         0,
         {{"ISO", 280, 118, 1, kPale}, {"<  one.iso  >", 500, 118, 1, kWhite}}},
        {"while building every Build row but Cancel build is disabled",
         Build,
         {"/a/one.iso", "/a/two.iso"},
         4242,
         1,
         {{"ISO", 280, 118, 1, kPale},
          {"one.iso", 548, 118, 1, kDisabled},
          {"Browse...", 291, 145, 1, kDisabled},
          {"Cancel build", 409, 145, 1, kWhite}}},
        {"Graphics",
         Graphics,
         {},
         0,
         0,
         {{"Resolution", 280, 118, 1, kPale},
          {"<  480p (windowed)  >", 436, 118, 1, kWhite},
          {"MSAA", 280, 144, 1, kPale},
          {"Off", 580, 144, 1, kWhite},
          {"Fog", 280, 170, 1, kPale}}},
        {"Audio", Audio, {}, 0, 2, {{"Open music folder", 279, 171, 1, kWhite}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state.disc_paths = c.discs;
        state.selected_disc = 0;
        state.build.pid = c.build_pid;
        state.selected_row = c.selected;
        Canvas frame = draw(c.section);
        for (const ExpectedText &t : c.texts) {
            SCOPED_TRACE(t.text);
            EXPECT_EQ(text_faults(state, frame, t), 0);
        }
    }
}

// Catches the title drawn over a custom background, or the logo not replacing the title lines.
TEST_F(FrameTest, TitleBlockFollowsTheImages) {
    const SDL_Color white = {255, 255, 255, 255};
    Canvas plain = draw(MainMenu);
    EXPECT_GT(count_color(plain, 18, 30, 128, 16, white, 0), 20); // "KESTRAVO" faces

    state.logo = solid_texture({0, 200, 0, 255});
    Canvas logo = draw(MainMenu);
    EXPECT_TRUE(near(logo.at(121, 56), {0, 200, 0, 255}, 1)); // logo fitted into {8, 4, 226, 104}
    EXPECT_FALSE(near(logo.at(60, 56), {0, 200, 0, 255}, 1)); // square: 104 wide, centred
    EXPECT_EQ(count_color(logo, 18, 30, 128, 16, white, 0), 0);

    state.background = solid_texture({200, 0, 0, 255});
    state.background_is_custom = true;
    Canvas custom = draw(MainMenu);
    EXPECT_TRUE(near(custom.at(121, 56), {200, 0, 0, 255}, 1)); // neither logo nor title
    EXPECT_TRUE(near(custom.at(634, 1), {200, 0, 0, 255}, 1));  // cover replaces the gradient
    EXPECT_EQ(count_color(custom, 8, 4, 226, 104, white, 0), 0);

    state.background_is_custom = false; // the beach fallback keeps the logo
    Canvas beach = draw(MainMenu);
    EXPECT_TRUE(near(beach.at(121, 56), {0, 200, 0, 255}, 1));
}

// Catches a heading off the header bar's centre or off y 44, or a subtitle misplaced, in any
// section (all drawn without images).
TEST_F(FrameTest, HeadingAndSubtitleOfEverySection) {
    struct Case {
        const char *heading;
        float heading_x;
        const char *subtitle;
    };
    const Case cases[kSectionCount] = {
        {"MAIN MENU", 370, "Your next visit to Corvane Island"},
        {"BUILD", 402, "Build the game from your ISO"},
        {"GRAPHICS", 378, "Display and image quality"},
        {"AUDIO", 402, "Volume and music"},
        {"GAME", 410, "Swimsuits, demo and camera"},
        {"HELP", 410, "Keys while playing"},
    };
    for (int32_t section = 0; section < kSectionCount; ++section) {
        SCOPED_TRACE(section);
        const Case &c = cases[section];
        Canvas frame = draw(section);
        EXPECT_EQ(text_faults(state, frame, {c.heading, c.heading_x, 44, 2, kWhite, kTitleBlue}),
                  0);
        EXPECT_EQ(text_faults(state, frame, {c.subtitle, 272, 92, 1, kPale}), 0);
    }
}

// Catches any fixed text of the frame moved, scaled, or drawn in the wrong colours: the title
// lines, the tab labels, "PLAY" and its placeholder letter, the footer line and the legend with
// its placeholder letters.
TEST_F(FrameTest, FixedTextsOfTheFrame) {
    const ExpectedText texts[] = {
        {"KESTRAVO", 18, 30, 2, kWhite, kTitleBlue},
        {"Lunafell", 20, 52, 1, kWhite, kTitleBlue},
        {"MAIN MENU", 28, 139, 2, kWhite, kTitleBlue},
        {"BUILD", 28, 173, 2, kWhite, kTitleBlue},
        {"GRAPHICS", 28, 207, 2, kWhite, kTitleBlue},
        {"AUDIO", 28, 241, 2, kWhite, kTitleBlue},
        {"GAME", 28, 275, 2, kWhite, kTitleBlue},
        {"HELP", 28, 309, 2, kWhite, kTitleBlue},
        {"PLAY", 511, 323, 2, kWhite, kTitleBlue}, // Play row {440, 314, 172, 34}
        {"A", 458, 327, 1, kWhite, kInk},
        {"Settings apply on next launch", 16, 380, 1, kWhite, kFooterBlue},
        {"Quit", 592, 380, 1, kWhite, kFooterBlue},
        {"Select", 510, 380, 1, kWhite, kFooterBlue},
        {"LB/RB Section", 372, 380, 1, kWhite, kFooterBlue},
        {"B", 577.5f, 379.5f, 1, kWhite, kInk}, // squares at x 574 and 492
        {"A", 495.5f, 379.5f, 1, kWhite, kInk},
    };
    Canvas frame = draw(Audio);
    for (const ExpectedText &t : texts) {
        SCOPED_TRACE(t.text + " at " + std::to_string(t.x));
        EXPECT_EQ(text_faults(state, frame, t), 0);
    }
}

// The section bodies, probed where their text lands.
// Catches a readiness line that ignores a running build (or lets a present build win over it),
// "Ready to play" in another colour, a hint shown while building or with a build present, or the
// news shown without a newer version.
TEST_F(FrameTest, MainMenuReadinessHintAndNews) {
    struct Case {
        bool present, running;
        const char *news;
        ExpectedText readiness;
        bool hint;
    };
    const Case cases[] = {
        {false, false, "", {"Build the game first", 272, 112, 2, kAmber}, true},
        {false, true, "2.0.0", {"Building...", 272, 112, 2, kAmber}, false},
        {true, true, "", {"Building...", 272, 112, 2, kAmber}, false},
        {true, false, "", {"Ready to play", 272, 112, 2, kMint}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.readiness.text);
        SCOPED_TRACE(c.present);
        TempDir dir;
        if (c.present)
            write_file(dir / "private/active-build.json", "{}");
        state.root_dir = dir.path;
        build_present_now(state); // the loop's look, which the frame only reads
        state.build.pid = c.running ? 4242 : 0;
        state.update.newer_version = c.news;
        Canvas frame = draw(MainMenu);
        EXPECT_EQ(text_faults(state, frame, c.readiness), 0);
        const ExpectedText hint = {"Open Build to make the game from your ISO.", 272, 214, 1,
                                   kPale};
        if (c.hint) {
            EXPECT_EQ(text_faults(state, frame, hint), 0);
        } else {
            EXPECT_EQ(count_color(frame, 272, 214, 336, 8, kPale, 0), 0);
        }
        if (*c.news == 0) { // no news and no release-page row
            EXPECT_EQ(count_color(frame, 272, 242, 336, 40, kAmber, 0), 0);
        }
    }
}

// Catches a failed Play whose reason shows nowhere on the Main Menu, where Play is pressed:
// an error status is drawn in amber on the hint's line while a build is present and none runs
// (the only case in which Play saves), cut like the Build section's, and nothing else changes;
// a neutral or success status, a running build or a missing build draw no status there.
TEST_F(FrameTest, MainMenuShowsAnErrorStatusWherePlaySaves) {
    const std::string cannot_write = "Cannot write private/launcher.json.";
    const std::string long_error = "Cannot start build_game.sh: the disk is full and more.";
    struct Case {
        bool present, running;
        ColorRGBA color;
        std::string text;
        bool shown;
    };
    const Case cases[] = {
        {true, false, kStatusError, cannot_write, true},
        {true, false, kStatusError, long_error, true},
        {true, false, kStatusError, "Build failed. Log: private/launcher-build.log", true},
        {true, false, kStatusNeutral, cannot_write, false},
        {true, false, kStatusSuccess, "Build complete. Press Play.", false},
        {true, true, kStatusError, cannot_write, false},
        {false, true, kStatusError, cannot_write, false},
        {false, false, kStatusError, cannot_write, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.present);
        SCOPED_TRACE(c.running);
        TempDir dir;
        if (c.present)
            write_file(dir / "private/active-build.json", "{}");
        state.root_dir = dir.path;
        build_present_now(state); // the loop's look, which the frame only reads
        state.build.pid = c.running ? 4242 : -1;
        state.status.text = "";
        state.status.color = kStatusNeutral;
        Canvas without = draw(MainMenu);
        state.status.text = c.text;
        state.status.color = c.color;
        Canvas frame = draw(MainMenu);
        ASSERT_EQ(frame.pixels.size(), without.pixels.size());
        // A long one reads whole on two lines, as in the Build section.
        std::vector<std::string> lines = status_lines(c.text, 42);
        if (c.shown) {
            ASSERT_EQ(lines.size(), c.text.size() > 42 ? 2u : 1u);
            for (size_t i = 0; i < lines.size(); ++i)
                EXPECT_EQ(
                    text_faults(state, frame,
                                {lines[i], 272, 214.0f + 12.0f * static_cast<float>(i), 1, kAmber}),
                    0)
                    << lines[i];
        }
        int bottom = 214 + 8 + 12 * (static_cast<int>(lines.size()) - 1);
        int changed_elsewhere = 0, changed_on_line = 0;
        for (int y = 0; y < frame.h; ++y) {
            for (int x = 0; x < frame.w; ++x) {
                if (near(frame.at(x, y), without.at(x, y), 0))
                    continue;
                bool on_line = x >= 272 && x < 272 + 42 * 8 && y >= 214 && y < bottom;
                ++(on_line ? changed_on_line : changed_elsewhere);
            }
        }
        EXPECT_EQ(changed_elsewhere, 0);
        EXPECT_EQ(changed_on_line > 0, c.shown);
    }
}

// Catches a body text moved, recoloured or cut at another length: the Main Menu summary (values
// cut to 31 bytes) and news, the Build status and disc path (cut to 42 bytes) and log, the notes
// of Graphics and Audio, and the Help lines 13 apart with their mint headings.
TEST_F(FrameTest, SectionBodyTexts) {
    const std::string long_path = "/home/user/a/rather/deep/folder/of/disc/images/game.iso";
    // No split fits: the rest after the last space within 42 glyphs is longer than a line.
    const std::string status = "Cannot read /home/user/a/rather/deep/folder/of/disc/images";
    struct Case {
        int32_t section;
        std::vector<ExpectedText> texts;
    };
    const Case cases[] = {
        {MainMenu,
         {{"Display", 272, 150, 1, kPale},
          {"480p (windowed) / No MSAA", 360, 150, 1, kWhite},
          {"Rendering", 272, 166, 1, kPale},
          {"Vulkan / Fog off", 360, 166, 1, kWhite},
          {"Extras", 272, 182, 1, kPale},
          {"...ree camera / Short demo cuts", 360, 182, 1, kWhite}, // 41 bytes cut to 31
          {"Version 2.0.0 is out. Extract it into a", 272, 242, 1, kAmber},
          {"new folder and build again.", 272, 254, 1, kAmber}}},
        {Build,
         {{"..." + status.substr(status.size() - 39), 272, 166, 1, kMint},
          {"..." + long_path.substr(long_path.size() - 39), 272, 178, 1, kDimCyan},
          {"first line", 276, 200, 1, kPale}}},
        {Graphics,
         {{"Resolution sets the render height; above", 272, 196, 1, kPale},
          {"480p the game fills the screen.", 272, 208, 1, kPale},
          {"SMAA, RTGI, sun shadows and texture packs", 272, 228, 1, kDimCyan},
          {"need Direct3D 11 on Windows.", 272, 240, 1, kDimCyan}}},
        {Audio,
         {{"Shuffle plays Radio Station songs in a", 272, 196, 1, kPale},
          {"random order. MP3, WAV and FLAC files in", 272, 208, 1, kPale},
          {"the music folder play at the Radio Station.", 272, 220, 1, kPale}}},
        {Help, // the empty lines 2 and 13 light nothing
         {{"While playing", 272, 112, 1, kMint},
          {"  F1          Fly the camera (when on)", 272, 125, 1, kPale},
          {"In this launcher", 272, 151, 1, kMint},
          {"  LB/RB       Switch section", 272, 164, 1, kPale},
          {"  Up/Down     Move between options", 272, 177, 1, kPale},
          {"  Left/Right  Change an option", 272, 190, 1, kPale},
          {"  A           Tick or press", 272, 203, 1, kPale},
          {"  Start       Play", 272, 216, 1, kPale},
          {"  B           Quit", 272, 229, 1, kPale},
          {"  Y           Open the build log", 272, 242, 1, kPale},
          {"  Right stick Scroll the build log", 272, 255, 1, kPale},
          {"Logs are in the private folder.", 272, 268, 1, kPale},
          {"In the file browser", 272, 294, 1, kMint},
          {"  A           Open", 272, 307, 1, kPale},
          {"  B           Back", 272, 320, 1, kPale},
          {"  Up/Down     Move", 272, 333, 1, kPale}}},
    };
    state.unlock_swimsuits = state.free_camera = state.demo_cut_hold = 1;
    state.update.newer_version = "2.0.0";
    state.status.text = status;
    state.status.color = 0xFFC8F59A;
    state.disc_paths = {long_path};
    state.build.log.lines = {"first line"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.section);
        Canvas frame = draw(c.section);
        for (const ExpectedText &t : c.texts) {
            SCOPED_TRACE(t.text);
            EXPECT_EQ(text_faults(state, frame, t), 0);
        }
    }
}

// Catches the status line in the wrong colour, the disc path drawn without a disc, or the log
// panel misplaced.
TEST_F(FrameTest, BuildBodyStatusPathAndLogPanel) {
    state.status.text = "Build failed. See private/launcher-build.log";
    state.status.color = 0xFF7AD2FF;
    Canvas none = draw(Build);
    EXPECT_GT(count_color(none, 272, 166, 336, 8, kAmber, 0), 50);
    EXPECT_EQ(count_color(none, 272, 178, 336, 8, kDimCyan, 0), 0); // no disc: no path
    EXPECT_TRUE(near(none.at(608, 302), {6, 47, 62, 255}, 0));
    EXPECT_TRUE(near(none.at(273, 197), {6, 47, 62, 255}, 0));
    EXPECT_FALSE(near(none.at(613, 302), {6, 47, 62, 255}, 0));
}

// Pixels in [x, x + 336) x [y, y + 8) in `color`: the line slot of a body text.
int slot_pixels(const Canvas &canvas, float x, float y, SDL_Color color) {
    return count_color(canvas, static_cast<int>(x), static_cast<int>(y), 336, 8, color, 0);
}

// Catches a long status shown by its end only, a split line moved or recoloured, the path
// line drawn over the second status line, or the ISO row losing the image's name.
TEST_F(FrameTest, LongStatusMessagesTakeTwoLines) {
    struct Case {
        const char *first, *second;
        ColorRGBA color;
        SDL_Color face;
    };
    const Case cases[] = {
        {"No ISO found.", "Browse, or drop it on this window.", 0xFFF7F6D9, kPale},
        {"Setup is still building.", "Wait for it to finish.", 0xFF7AD2FF, kAmber},
        {"Build failed.", "Log: private/launcher-build.log", 0xFF7AD2FF, kAmber},
        {"No file picker here.", "Drop the ISO on this window.", 0xFF7AD2FF, kAmber},
    };
    state.disc_paths = {"/discs/one.iso"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        state.status.text = std::string(c.first) + " " + c.second;
        state.status.color = c.color;
        Canvas frame = draw(Build);
        EXPECT_EQ(text_faults(state, frame, {c.first, 272, 166, 1, c.face}), 0);
        EXPECT_EQ(text_faults(state, frame, {c.second, 272, 178, 1, c.face}), 0);
        EXPECT_EQ(slot_pixels(frame, 272, 178, kDimCyan), 0); // no path line
        EXPECT_EQ(text_faults(state, frame, {"one.iso", 548, 118, 1, kDisabled}), 0);
    }
    // A status that fits keeps the path line under it.
    state.status.text = "Build complete. Press Play.";
    Canvas one_line = draw(Build);
    EXPECT_EQ(text_faults(state, one_line, {"/discs/one.iso", 272, 178, 1, kDimCyan}), 0);
}

// Catches the partial line drawn over the newest complete line, the oldest lines kept in place
// of the newest, or the partial line pushed below y 288.
TEST_F(FrameTest, PartialLogLineHasASlotOfItsOwn) {
    for (int i = 1; i <= 12; ++i)
        state.build.log.lines.push_back("step " + std::to_string(i) + " of 12: linking module " +
                                        std::to_string(i));
    state.build.log.partial = "[ 42%] progress";
    state.build.pid = 4242;
    Canvas frame = draw(Build);
    for (int k = 0; k < 8; ++k) {
        const std::string &line = state.build.log.lines[4 + k];
        SCOPED_TRACE(line);
        EXPECT_EQ(text_faults(state, frame, {line, 276, 200.0f + 11 * k, 1, kPale}), 0);
    }
    EXPECT_EQ(text_faults(state, frame, {state.build.log.partial, 276, 288, 1, kPale}), 0);
    // The last slot shows the partial line alone: as many pale pixels as it lights by itself.
    int slot = slot_pixels(frame, 276, 288, kPale);
    SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
    SDL_RenderClear(state.renderer);
    draw_text(state, state.build.log.partial, 0xFFF7F6D9, 276, 288, 1);
    EXPECT_EQ(slot, slot_pixels(read_canvas(state.renderer), 276, 288, kPale));
    EXPECT_GT(slot, 0);
}

// A build running since 0 on the loop's clock, its log last grown at `grew`, seen at `now`.
void run_build_clock(LauncherState &state, uint64_t grew, uint64_t now) {
    state.build.pid = -1;
    track_build_clock(state, 0);
    state.build.pid = 4242;
    track_build_clock(state, 0);
    state.build.log.offset += 1;
    track_build_clock(state, grew);
    track_build_clock(state, now);
}

// Catches the time off its right edge at x 604 or off its line, the quiet part in the time's
// colour or shown too early, the path or a second status line not giving way (text over
// text), or the Main Menu's time away from the hint's place.
TEST_F(FrameTest, BuildTimeAndQuietTimeAtTheirPlaces) {
    const std::string path = "/home/user/Games/Kestravo Lunafell (demo edition).iso"; // 53
    const std::string building = "Building... this can take a while.";
    const std::string refused = "Setup is still building. Wait for it to finish.";
    struct Case {
        const char *what;
        int32_t section;
        std::string status;
        uint64_t grew, now;
        std::vector<ExpectedText> texts;
        float time_x; // where the time starts, from there to x 604 nothing else is drawn
    };
    const Case cases[] = {
        {"a build's time",
         Build,
         building,
         0,
         42500,
         {{"0:42", 572, 178, 1, kPale}, {fit_text_tail(path, 36), 272, 178, 1, kDimCyan}},
         572},
        {"a quiet build",
         Build,
         building,
         60000,
         125000,
         {{"2:05", 476, 178, 1, kPale},
          {", quiet 1:05", 508, 178, 1, kAmber},
          {fit_text_tail(path, 24), 272, 178, 1, kDimCyan}},
         476},
        {"quiet for 60.4 s, but 59.5 s at the time's last tick",
         Build,
         building,
         65500,
         125900,
         {{"2:05", 572, 178, 1, kPale}, {fit_text_tail(path, 36), 272, 178, 1, kDimCyan}},
         572},
        {"past an hour",
         Build,
         building,
         0,
         3725000,
         {{"1:02:05", 428, 178, 1, kPale},
          {", quiet 1:02:05", 484, 178, 1, kAmber},
          {fit_text_tail(path, 18), 272, 178, 1, kDimCyan}},
         428},
        {"a two-line status gives way as the path does",
         Build,
         refused,
         0,
         3725000,
         {{"Setup is still building.", 272, 166, 1, kAmber},
          {"...r it to finish.", 272, 178, 1, kAmber},
          {"1:02:05", 428, 178, 1, kPale},
          {", quiet 1:02:05", 484, 178, 1, kAmber}},
         428},
        {"the Main Menu's hint line",
         MainMenu,
         building,
         60000,
         125000,
         {{"Building...", 272, 112, 2, kAmber},
          {"2:05", 272, 214, 1, kPale},
          {", quiet 1:05", 304, 214, 1, kAmber}},
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state.disc_paths = {path};
        state.status.text = c.status;
        state.status.color = c.status == refused ? 0xFF7AD2FF : 0xFFF7F6D9;
        run_build_clock(state, c.grew, c.now);
        Canvas frame = draw(c.section);
        for (const ExpectedText &t : c.texts) {
            SCOPED_TRACE(t.text);
            EXPECT_EQ(text_faults(state, frame, t), 0);
        }
        if (c.time_x > 0) {
            int from = static_cast<int>(c.time_x) - 8; // the space before the time
            EXPECT_EQ(count_color(frame, from, 178, 8, 8, kDimCyan, 0), 0);
            EXPECT_EQ(count_color(frame, from, 178, 8, 8, kAmber, 0), 0);
            EXPECT_EQ(count_color(frame, 604, 178, 8, 8, kPale, 0), 0);
        }
    }

    // Once the build has ended the line is the path's again, whole, and the hint's place empty.
    state.build.pid = -1;
    track_build_clock(state, 130000);
    state.status.text = "Build failed.";
    Canvas build = draw(Build);
    EXPECT_EQ(text_faults(state, build, {fit_text_tail(path, 42), 272, 178, 1, kDimCyan}), 0);
    write_file(root / "private/active-build.json", "{}");
    build_present_now(state); // the loop's look, which the frame only reads
    Canvas menu = draw(MainMenu);
    EXPECT_EQ(count_color(menu, 272, 214, 336, 8, kPale, 0), 0);
}

// Catches the log's footer entry shown without a log or outside the Build section, or drawn
// over the legend's other entries or the footer's note.
TEST_F(FrameTest, FooterOffersTheLogInTheBuildSectionWhileOneExists) {
    const SDL_Color yellow = {230, 190, 40, 255};
    const struct {
        int32_t section;
        bool log;
        bool offered;
    } cases[] = {{Build, true, true}, {Build, false, false}, {Audio, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << (c.log ? " with a log" : " without"));
        state.build.log.exists = c.log;
        Canvas frame = draw(c.section);
        if (c.offered) {
            EXPECT_EQ(text_faults(state, frame, {"Open log", 292, 380, 1, kWhite, kFooterBlue}), 0);
            EXPECT_EQ(text_faults(state, frame, {"Y", 277.5f, 379.5f, 1, kWhite, kInk}), 0);
            EXPECT_GT(count_color(frame, 274, 376, 15, 15, yellow, 0), 15);
        } else {
            EXPECT_EQ(count_color(frame, 252, 376, 112, 16, kFooterBlue, 0), 0);
            EXPECT_EQ(count_color(frame, 252, 376, 112, 16, yellow, 0), 0);
        }
        // The rest of the footer as always.
        EXPECT_EQ(text_faults(state, frame,
                              {"Settings apply on next launch", 16, 380, 1, kWhite, kFooterBlue}),
                  0);
        EXPECT_EQ(text_faults(state, frame, {"LB/RB Section", 372, 380, 1, kWhite, kFooterBlue}),
                  0);
    }
}

// Catches a scrolled panel drawn as if it followed, a marker missing or drawn over the lines'
// glyphs, or one left standing once the panel follows again.
TEST_F(FrameTest, ScrolledLogPanelShowsItsLinesAndAMarker) {
    for (int i = 1; i <= 30; ++i)
        state.build.log.lines.push_back("step " + std::to_string(i) +
                                        ": compiling a module of the game");
    state.build.log.lines_added = 30;
    scroll_log(state, -11);
    Canvas scrolled = draw(Build);
    for (int k = 0; k < 9; ++k) {
        const std::string &line = state.build.log.lines[10 + k];
        SCOPED_TRACE(line);
        EXPECT_EQ(text_faults(state, scrolled, {line, 276, 200.0f + 11 * k, 1, kPale}), 0);
    }
    SDL_FRect marker = log_scroll_marker(state);
    EXPECT_GT(count_color(scrolled, 606, 198, 4, 106, kMint, 0), 4 * 20);
    EXPECT_EQ(count_color(scrolled, 604, 196, 8, 110, kPale, 0), 0) << "text reaches the marker";
    EXPECT_EQ(count_color(scrolled, 272, 196, 334, 110, kMint, 0), 0) << "marker over the text";
    EXPECT_GE(marker.y, 198);
    EXPECT_LE(marker.y + marker.h, 304);

    scroll_log(state, 11);
    Canvas following = draw(Build);
    EXPECT_EQ(count_color(following, 604, 196, 8, 110, kMint, 0), 0);
    EXPECT_EQ(text_faults(state, following, {state.build.log.lines[29], 276, 288, 1, kPale}), 0);
}

// Catches a non-ASCII name measured in bytes (drawn short of the row's right edge by 8 units a
// byte) and a cut that splits a character or keeps fewer glyphs than fit.
TEST_F(FrameTest, NonAsciiNamesAlignAndCutByGlyph) {
    struct Case {
        const char *what;
        std::vector<std::string> discs;
        std::vector<ExpectedText> texts;
    };
    const std::string long_name = "Kestravo Lunafell \xE2\x80\x93 \xC3\x89"
                                  "dition "
                                  "Sp\xC3\xA9"
                                  "ciale \xC3\x89t\xC3\xA9.iso"; // 44 glyphs
    const Case cases[] = {
        {"right-aligned two-byte name, disabled",
         {"/discs/Caf\xC3\xA9 Lunafell.iso"},
         {{"Caf\xC3\xA9 Lunafell.iso", 468, 118, 1, kDisabled},
          {"/discs/Caf\xC3\xA9 Lunafell.iso", 272, 178, 1, kDimCyan}}},
        {"right-aligned with arrows",
         {"/discs/Caf\xC3\xA9 Lunafell.iso", "/b.iso"},
         {{"<  Caf\xC3\xA9 Lunafell.iso  >", 420, 118, 1, kWhite}}},
        {"name and path cut through multi-byte characters",
         {"/media/joueur/Cl\xC3\xA9 USB/" + long_name},
         {// 30 glyphs from x 364; a byte cut would start inside the two bytes of the first É.
          {"... \xE2\x80\x93 \xC3\x89"
           "dition Sp\xC3\xA9"
           "ciale \xC3\x89t\xC3\xA9.iso",
           364, 118, 1, kDisabled},
          {"...avo Lunafell \xE2\x80\x93 \xC3\x89"
           "dition Sp\xC3\xA9"
           "ciale \xC3\x89t\xC3\xA9.iso",
           272, 178, 1, kDimCyan}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state.disc_paths = c.discs;
        state.selected_disc = 0;
        Canvas frame = draw(Build);
        for (const ExpectedText &t : c.texts) {
            SCOPED_TRACE(t.text);
            EXPECT_EQ(text_faults(state, frame, t), 0);
        }
        // Nothing of the value reaches past the row's inner right edge at x 604.
        EXPECT_EQ(count_color(frame, 604, 118, 8, 8, c.texts[0].face, 0), 0);
    }
}

// Catches notes drawn in the Game section, which has only rows.
TEST_F(FrameTest, GameHasNoBody) {
    Canvas game = draw(Game);
    // Below the last row and above Play, each pixel row is one colour: the well over the frame.
    for (int y = 212; y < 312; ++y)
        EXPECT_EQ(count_color(game, 264, y, 356, 1, game.at(264, y), 0), 356) << y;
}

} // namespace

namespace {

// White face pixels in a w x h box, as a mask relative to its corner.
std::vector<bool> white_mask(const Canvas &c, int x, int y, int w, int h) {
    std::vector<bool> mask;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            mask.push_back(near(c.at(i, j), {255, 255, 255, 255}, 0));
    return mask;
}

// The footer's Select square is {492, 376}, Quit's {574, 376}; Play's square {450, 319}.
// Catches a pad's names ignored, Nintendo's swap missed, or the shapes drawn over the
// images given for the buttons.
TEST_F(FrameTest, FaceButtonsShowThePadsOwnNames) {
    Canvas letters = draw(Help);
    state.pad_faces = PadFaces::Nintendo;
    Canvas nintendo = draw(Help);
    EXPECT_EQ(white_mask(nintendo, 492, 376, 15, 15), white_mask(letters, 574, 376, 15, 15))
        << "South says B";
    EXPECT_EQ(white_mask(nintendo, 574, 376, 15, 15), white_mask(letters, 492, 376, 15, 15))
        << "East says A";
    EXPECT_GT(count_color(nintendo, 492, 376, 15, 15, {63, 196, 63, 255}, 0), 15)
        << "the colour stays the action's";

    state.pad_faces = PadFaces::PlayStation;
    Canvas ps = draw(Help);
    for (const auto &box : {std::array<int, 3>{492, 376, 15}, std::array<int, 3>{574, 376, 15},
                            std::array<int, 3>{450, 319, 24}}) {
        std::vector<bool> shape = white_mask(ps, box[0], box[1], box[2], box[2]);
        EXPECT_NE(shape, white_mask(letters, box[0], box[1], box[2], box[2])) << box[0];
        EXPECT_GT(std::count(shape.begin(), shape.end(), true), 6) << "a shape is drawn";
    }
    // The cross has its centre lit, the circle its centre empty.
    EXPECT_TRUE(near(ps.at(499, 383), {255, 255, 255, 255}, 0));
    EXPECT_FALSE(near(ps.at(581, 383), {255, 255, 255, 255}, 0));

    state.button_a = solid_texture({200, 20, 200, 255});
    state.button_b = solid_texture({20, 20, 200, 255});
    Canvas ps_icons = draw(Help);
    state.pad_faces = PadFaces::Letters;
    Canvas letter_icons = draw(Help);
    for (int x : {492, 574})
        EXPECT_EQ(white_mask(ps_icons, x, 376, 15, 15), white_mask(letter_icons, x, 376, 15, 15));
    EXPECT_TRUE(near(ps_icons.at(453, 331), {200, 20, 200, 255}, 1));
}

// Walks the bindings table: for each family of pad, the footer and the Help page name each
// binding's buttons as that pad prints them. Catches a Help page with fixed names (it told a
// Nintendo pad's user that A selects, where A quits), a binding left out of either, or a
// footer box showing another button's mark.
TEST_F(FrameTest, FooterAndHelpNameEveryBindingAsThePadDoes) {
    struct Family {
        const char *what;
        PadFaces faces;
        const char *south, *east, *north, *left, *right;
    };
    const Family families[] = {
        {"Xbox-style", PadFaces::Letters, "A", "B", "Y", "LB", "RB"},
        {"PlayStation", PadFaces::PlayStation, "Cross", "Circle", "Triangle", "L1", "R1"},
        {"Nintendo", PadFaces::Nintendo, "B", "A", "X", "L", "R"}};
    for (const Family &family : families) {
        SCOPED_TRACE(family.what);
        auto name_of = [&family](const PadInput &input) -> const char * {
            switch (input.button) {
            case SDL_GAMEPAD_BUTTON_SOUTH:
                return family.south;
            case SDL_GAMEPAD_BUTTON_EAST:
                return family.east;
            case SDL_GAMEPAD_BUTTON_NORTH:
                return family.north;
            case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER:
                return family.left;
            case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER:
                return family.right;
            case SDL_GAMEPAD_BUTTON_START:
                return "Start";
            case SDL_GAMEPAD_BUTTON_DPAD_UP:
                return "Up";
            case SDL_GAMEPAD_BUTTON_DPAD_DOWN:
                return "Down";
            case SDL_GAMEPAD_BUTTON_DPAD_LEFT:
                return "Left";
            case SDL_GAMEPAD_BUTTON_DPAD_RIGHT:
                return "Right";
            default: // the left stick doubles the d-pad and goes unnamed
                return input.axis == SDL_GAMEPAD_AXIS_RIGHTY ? "Right stick" : nullptr;
            }
        };
        state.pad_faces = family.faces;
        state.build.log.exists = true; // the log's entry is offered in the Build section
        state.browser.open = false;
        Canvas help = draw(Help);
        std::vector<HelpText> help_lines = help_page(family.faces);
        for (const Binding &binding : bindings()) {
            SCOPED_TRACE(binding.help ? binding.help : binding.legend);
            std::string names;
            const char *face = nullptr;
            for (const PadInput &input : binding.pad) {
                const char *name = name_of(input);
                if (!name || names.find(name) != std::string::npos)
                    continue;
                names += (names.empty() ? "" : "/") + std::string(name);
                if (is_face_button(input.button) && !face)
                    face = name;
            }
            ASSERT_FALSE(names.empty()) << "every binding has a pad input with a name";
            if (binding.help) {
                // Two spaces, the names, and the description in the fifteenth column.
                std::string line = "  " + names;
                line += std::string(line.size() < 14 ? 14 - line.size() : 1, ' ') + binding.help;
                auto at = std::find_if(help_lines.begin(), help_lines.end(),
                                       [&line](const HelpText &h) { return h.text == line; });
                ASSERT_NE(at, help_lines.end()) << line;
                float y = help_line_y(static_cast<size_t>(at - help_lines.begin()));
                EXPECT_EQ(text_faults(state, help, {line, 272, y, 1, kPale}), 0) << line;
            }
            if (!binding.legend)
                continue;
            state.browser.open = binding.mode == InputMode::Browser;
            Canvas frame = draw(Build);
            std::vector<FooterEntry> legend = footer_legend(state);
            state.browser.open = false;
            auto entry =
                std::find_if(legend.begin(), legend.end(),
                             [&binding](const FooterEntry &e) { return e.binding == &binding; });
            ASSERT_NE(entry, legend.end());
            std::string text = face ? binding.legend : names + " " + binding.legend;
            EXPECT_EQ(text_faults(state, frame, {text, entry->text_x, 380, 1, kWhite, kFooterBlue}),
                      0)
                << text;
            if (!face)
                continue;
            ASSERT_NE(entry->mark, nullptr);
            EXPECT_STREQ(entry->mark, face);
            // A letter here; the shapes are FaceButtonsShowThePadsOwnNames's.
            if (std::string(face).size() == 1) {
                EXPECT_EQ(
                    text_faults(state, frame, {face, entry->box_x + 3.5f, 379.5f, 1, kWhite, kInk}),
                    0)
                    << face;
            }
        }
    }
}

// The open browser: its folder line where the subtitle was, its rows over
// the body and its own footer legend.
TEST_F(FrameTest, TheOpenBrowserCoversTheBody) {
    state.browser.open = true;
    state.browser.home = "/home/u";
    state.browser.folder = "/home/u/isos";
    state.browser.listing = FolderListing::Listed;
    state.browser.entries = {{"old", true, 0}, {"game.iso", false, 4724464025}};
    state.browser.selected = 3; // Home, "..", "old/", then the image
    Canvas open = draw(Build);
    SDL_Color mint = {154, 245, 200, 255}, white = {255, 255, 255, 255};
    SDL_Color cyan = {150, 200, 210, 255}, footer = {11, 58, 102, 255};
    EXPECT_EQ(text_faults(state, open, {"/home/u/isos", 272, 92, 1, mint}), 0);
    EXPECT_EQ(text_faults(state, open, {"Home", 280, 111, 1, mint}), 0);
    EXPECT_EQ(text_faults(state, open, {"old/", 280, 151, 1, white}), 0);
    EXPECT_EQ(text_faults(state, open, {"game.iso", 280, 171, 1, white}), 0);
    EXPECT_EQ(text_faults(state, open, {"4.4 GiB", 604 - 56, 171, 1, cyan}), 0);
    std::vector<FooterEntry> slots = footer_legend(state);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(text_faults(state, open, {"Back", slots[0].text_x, 380, 1, white, footer}), 0);
    EXPECT_EQ(text_faults(state, open, {"Open", slots[1].text_x, 380, 1, white, footer}), 0);
    // The selected row is filled in full teal with the mint bar; the Play row is not drawn.
    EXPECT_TRUE(near(open.at(273, 172), mint, 0));
    EXPECT_FALSE(near(open.at(453, 331), {63, 196, 63, 255}, 0));
}

// In a folder of 10 000 entries the scroll thumb stays 4 units tall, on a track darker than
// the panel.
TEST_F(FrameTest, BrowserThumbHasAFloor) {
    state.browser.open = true;
    state.browser.home = "/home/u";
    state.browser.folder = "/big";
    state.browser.listing = FolderListing::Listed;
    for (int i = 0; i < 10000; ++i)
        state.browser.entries.push_back({"d" + std::to_string(i), true, 0});
    Canvas open = draw(Build);
    SDL_Color mint = {154, 245, 200, 255};
    SDL_FRect top = browser_row_rect(0);
    float x = kBrowserTrackX, w = kBrowserTrackWidth;
    EXPECT_EQ(count_color(open, x, top.y, w, kBrowserMinThumb, mint, 0), 3 * 4);
    EXPECT_EQ(count_color(open, x, top.y + kBrowserMinThumb, w, 1, mint, 0), 0);
    EXPECT_EQ(count_color(open, x, top.y + 100, w, 10, color_channels(kLogPanel), 0), 30);
}

// A quit held back by unsaved changes says so in the footer note's place, in the error colour;
// the rest of the footer stays.
TEST_F(FrameTest, UnsavedQuitQuestionTakesTheFooterNote) {
    state.quit_asked_until_ms = 5000;
    Canvas asked = draw(Graphics);
    SDL_Color error = color_channels(kStatusError);
    EXPECT_EQ(
        text_faults(state, asked,
                    {"Unsaved changes: press again to quit.", 16, 380, 1, error, kFooterBlue}),
        0);
    EXPECT_EQ(text_faults(state, asked, {"LB/RB Section", 372, 380, 1, kWhite, kFooterBlue}), 0);
    state.quit_asked_until_ms = 0;
    Canvas plain = draw(Graphics);
    EXPECT_EQ(text_faults(state, plain,
                          {"Settings apply on next launch", 16, 380, 1, kWhite, kFooterBlue}),
              0);
}

// Two dumps whose long names differ only at the start stay two names: both ends are kept,
// the selected row reads from its start; a small image gives its size in MiB; an archive is
// marked to be extracted first.
TEST_F(FrameTest, BrowserRowsKeepBothEndsOfALongName) {
    state.browser.open = true;
    state.browser.home = "/home/u";
    state.browser.folder = "/home/u/isos";
    state.browser.listing = FolderListing::Listed;
    state.browser.entries = {
        {"Kestravo Lunafell (Europe) (En,Fr,De,Es,It) (Rev 1).iso", false, 4724464025},
        {"Other Game (Europe) (En,Fr,De,Es,It) (Rev 1).iso", false, 4724464025},
        {"small.iso", false, 10 * 1048576 + 5},
        {"Game (USA).7z", false, 0}};
    state.browser.selected = 3; // Home, "..", then the second image
    Canvas open = draw(Build);
    SDL_Color white = {255, 255, 255, 255}, cyan = {150, 200, 210, 255};
    SDL_Color error = color_channels(kStatusError);
    EXPECT_EQ(text_faults(state, open, {"Kestravo Lunafell (Eu...v 1).iso", 280, 151, 1, white}),
              0);
    EXPECT_EQ(text_faults(state, open, {"Other Game (Europe) (En,Fr,De...", 280, 171, 1, white}),
              0);
    EXPECT_EQ(text_faults(state, open, {"small.iso", 280, 191, 1, white}), 0);
    EXPECT_EQ(text_faults(state, open, {"10 MiB", 604 - 48, 191, 1, cyan}), 0);
    EXPECT_EQ(text_faults(state, open, {"Game (USA).7z", 280, 211, 1, error}), 0);
    EXPECT_EQ(text_faults(state, open, {"extract first", 604 - 104, 211, 1, cyan}), 0);
}

// Catches base layers kept across a change they show (a key that misses the section, the
// browser, a picture, the log's entry in the footer or the pad), or a copy back that is not
// pixel for pixel.
TEST_F(FrameTest, KeptBaseLayersShowWhatAFreshFrameShows) {
    ASSERT_TRUE(create_canvas(state)) << SDL_GetError();
    SDL_Texture *logo = solid_texture({200, 40, 40, 255});
    ASSERT_NE(logo, nullptr);
    struct Change {
        const char *name;
        bool keeps_base;
        void (*apply)(LauncherState &, SDL_Texture *);
    };
    const Change changes[] = {
        {"another row", true, [](LauncherState &s, SDL_Texture *) { s.selected_row = 1; }},
        {"new log lines", true,
         [](LauncherState &s, SDL_Texture *) { s.build.log.lines.push_back("[build] linking"); }},
        {"another section", false, [](LauncherState &s, SDL_Texture *) { s.section = Graphics; }},
        {"the browser", false, [](LauncherState &s, SDL_Texture *) { s.browser.open = true; }},
        {"a logo", false, [](LauncherState &s, SDL_Texture *l) { s.logo = l; }},
        {"a button picture", false, [](LauncherState &s, SDL_Texture *l) { s.button_b = l; }},
        {"a build log", false, [](LauncherState &s, SDL_Texture *) { s.build.log.exists = true; }},
        {"another pad", false,
         [](LauncherState &s, SDL_Texture *) { s.pad_faces = PadFaces::PlayStation; }},
        {"a quit held back", false,
         [](LauncherState &s, SDL_Texture *) { s.quit_asked_until_ms = 5000; }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        state.section = Build;
        state.selected_row = 0;
        state.browser.open = false;
        state.logo = nullptr;
        state.button_b = nullptr;
        state.build.log.exists = false;
        state.pad_faces = PadFaces::Letters;
        state.quit_asked_until_ms = 0;
        state.build.log.lines = {"[build] step 1"};
        state.canvas_base.valid = false;
        draw_frame_on_canvas(state);
        ASSERT_TRUE(state.canvas_base.valid);
        change.apply(state, logo);
        EXPECT_EQ(state.canvas_base.key == canvas_base_key(state), change.keeps_base);
        draw_frame_on_canvas(state);
        Canvas kept = canvas_from_surface(read_canvas(state));
        draw_frame(state);
        Canvas fresh = read_canvas(state.renderer);
        ASSERT_EQ(kept.pixels.size(), fresh.pixels.size());
        size_t differing = 0;
        for (size_t k = 0; k < kept.pixels.size(); ++k)
            differing += !near(kept.pixels[k], fresh.pixels[k], 0);
        EXPECT_EQ(differing, 0u);
    }
}

// Catches pixel-art sampling where nearest is wanted, or nearest at a scale below three
// pixels a unit, where every other unit would come out a pixel wider.
TEST(FrameRules, CanvasScaleModes) {
#if SDL_VERSION_ATLEAST(3, 4, 0)
    constexpr SDL_ScaleMode kBetween = SDL_SCALEMODE_PIXELART;
#else
    constexpr SDL_ScaleMode kBetween = SDL_SCALEMODE_LINEAR;
#endif
    const struct {
        float scale;
        SDL_ScaleMode mode;
    } cases[] = {
        {1.0f, SDL_SCALEMODE_NEAREST},
        {2.0f, SDL_SCALEMODE_NEAREST},
        {3.0f, SDL_SCALEMODE_NEAREST},
        {1.5f, kBetween},
        {2.5f, kBetween},
        {2.99f, kBetween},
        {3.6f, SDL_SCALEMODE_NEAREST},
        {5.4f, SDL_SCALEMODE_NEAREST},
        {0.8f, SDL_SCALEMODE_LINEAR},
    };
    for (const auto &c : cases)
        EXPECT_EQ(canvas_scale_mode(c.scale), c.mode) << c.scale;
}

// Catches a window a pixel or two past a whole scale fitted exactly (every glyph edge blended),
// a reach of more than 1 %, or a whole scale taken up past the window, which would cut the
// canvas's edges off.
TEST(FrameRules, CanvasPlacementNearWholeScales) {
    constexpr auto kWhole = SDL_LOGICAL_PRESENTATION_INTEGER_SCALE;
    constexpr auto kFit = SDL_LOGICAL_PRESENTATION_LETTERBOX;
    const struct {
        int w, h;
        SDL_RendererLogicalPresentation mode;
    } cases[] = {
        {640, 400, kWhole},   {641, 401, kWhole},  {646, 404, kWhole},   {647, 405, kFit},
        {1280, 800, kWhole},  {1281, 801, kWhole}, {1292, 807, kWhole},  {1294, 810, kFit},
        {1281, 1000, kWhole}, {2000, 801, kWhole}, {1930, 1206, kWhole}, {960, 600, kFit},
        {1279, 799, kFit},    {1279, 1000, kFit},  {600, 380, kFit},
    };
    for (const auto &c : cases)
        EXPECT_EQ(canvas_presentation(c.w, c.h), c.mode) << c.w << "x" << c.h;
}

// Catches a placement the frame is drawn at and the pointer converted through apart, or
// blending sampling at a whole scale: after a frame in a window 10 x 6 pixels past twice the
// canvas, the canvas sits 5 and 3 pixels in, every unit a 2 x 2 square.
TEST(FrameRules, PresentedCanvasAndPointerAgree) {
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok) << SDL_GetError();
    LauncherState state;
    sdl.attach(state);
    ASSERT_TRUE(create_canvas(state)) << SDL_GetError();
    const struct {
        int w, h;
        SDL_FRect shown;
        SDL_ScaleMode sampling;
    } cases[] = {
        {1290, 806, {5, 3, 1280, 800}, SDL_SCALEMODE_NEAREST},
        {1281, 801, {0.5f, 0.5f, 1280, 800}, SDL_SCALEMODE_NEAREST},
        {960, 600, {0, 0, 960, 600}, canvas_scale_mode(1.5f)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        ASSERT_TRUE(SDL_SetWindowSize(sdl.window, c.w, c.h));
        SDL_SyncWindow(sdl.window);
        draw_frame_on_canvas(state);
        present_canvas(state);
        SDL_FRect shown{};
        SDL_GetRenderLogicalPresentationRect(state.renderer, &shown);
        EXPECT_FLOAT_EQ(shown.x, c.shown.x);
        EXPECT_FLOAT_EQ(shown.y, c.shown.y);
        EXPECT_FLOAT_EQ(shown.w, c.shown.w);
        EXPECT_FLOAT_EQ(shown.h, c.shown.h);
        SDL_ScaleMode sampling = SDL_SCALEMODE_INVALID;
        SDL_GetTextureScaleMode(state.canvas, &sampling);
        EXPECT_EQ(sampling, c.sampling);
        float scale = c.shown.w / kCanvasWidth, x = 0, y = 0;
        SDL_RenderCoordinatesFromWindow(state.renderer, c.shown.x + 300 * scale,
                                        c.shown.y + 200 * scale, &x, &y);
        EXPECT_FLOAT_EQ(x, 300);
        EXPECT_FLOAT_EQ(y, 200);
    }
}

// Catches the last build's length missing beside a running build's time, or staying once the
// time has passed it: "0:42 / ~5:12" ends where the time alone would, and reads as the time
// alone from 5:13 on.
TEST_F(FrameTest, RunningBuildShowsTheLastBuildsLengthUntilItPasses) {
    state.build.pid = 4242;
    state.build.clock.running = true;
    state.build.last.known = true;
    state.build.last.seconds = 312;
    const struct {
        uint64_t now;
        std::string text;
    } cases[] = {{42000, "0:42 / ~5:12"}, {313000, "5:13"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        state.now_ms = state.build.clock.log_grew_ms = c.now;
        float right_x = 604.0f - 8.0f * static_cast<float>(c.text.size());
        EXPECT_EQ(text_faults(state, draw(Build), {c.text, right_x, 178, 1, kPale}), 0);
        EXPECT_EQ(text_faults(state, draw(MainMenu), {c.text, 272, 214, 1, kPale}), 0);
    }
    state.build.pid = -1;
}

// Catches the unsaved-changes question, longer than the note it replaces, written over the
// Build section's "Open log" entry: that entry waits until the question is answered.
TEST_F(FrameTest, UnsavedQuitQuestionKeepsTheFooterReadable) {
    state.section = Build;
    state.build.log.exists = true;
    auto has_open_log = [this] {
        for (const FooterEntry &entry : footer_legend(state))
            if (entry.text.find("Open log") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has_open_log());
    state.quit_asked_until_ms = 5000;
    EXPECT_FALSE(has_open_log());
    state.quit_asked_until_ms = 0;
}

} // namespace
