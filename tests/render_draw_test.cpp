// Drawing primitives: panel geometry and colours, text placement, PNG loading
// and the launcher's image set.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "render/render.h"
#include "support/render_probe.h"
#include "support/test_support.h"

namespace {

struct RadiusCase {
    float h;
    float radius;
};

// A radius that ignored the half-height cap would overshoot the footer squares.
TEST(PanelGeometry, RadiusIsHalfTheHeightCappedAtTen) {
    const RadiusCase cases[] = {{15, 7.5f}, {24, 10}, {30, 10}, {20, 10}, {286, 10}, {8, 4}};
    for (const RadiusCase &c : cases) {
        SCOPED_TRACE(c.h);
        EXPECT_FLOAT_EQ(panel_radius(c.h), c.radius);
    }
}

// Catches a wrong corner order, start angle or turning direction of the outline.
TEST(PanelGeometry, OutlineRunsCounterClockwiseFromTheRightEdge) {
    const float x = 16, y = 132, w = 210, h = 30, r = 10;
    auto p = panel_outline(x, y, w, h);
    struct Expect {
        int index;
        float px, py;
    };
    const Expect expects[] = {
        {0, x + w, y + r},      // right edge, top corner's start
        {6, x + w - r, y},      // top of the top-right corner
        {7, x + r, y},          // top-left corner starts on the top edge
        {13, x, y + r},         // and ends on the left edge
        {14, x, y + h - r},     // bottom-left starts on the left edge
        {20, x + r, y + h},     // bottom edge
        {21, x + w - r, y + h}, // bottom-right starts on the bottom edge
        {27, x + w, y + h - r}, // and ends on the right edge
    };
    for (const Expect &e : expects) {
        SCOPED_TRACE(e.index);
        EXPECT_NEAR(p[e.index].x, e.px, 1e-4);
        EXPECT_NEAR(p[e.index].y, e.py, 1e-4);
    }
    // The 15-degree step: the second point lies up the arc of the top-right corner.
    EXPECT_NEAR(p[1].x, x + w - r + std::cos(15 * 3.1415927f / 180) * r, 1e-4);
    EXPECT_NEAR(p[1].y, y + r - std::sin(15 * 3.1415927f / 180) * r, 1e-4);
    // Every point stays on the panel's rectangle.
    for (const SDL_FPoint &q : p) {
        EXPECT_GE(q.x, x - 1e-4);
        EXPECT_LE(q.x, x + w + 1e-4);
        EXPECT_GE(q.y, y - 1e-4);
        EXPECT_LE(q.y, y + h + 1e-4);
    }
}

static void expect_color(SDL_FColor got, float r, float g, float b, float a) {
    EXPECT_NEAR(got.r, r / 255.0f, 1e-5);
    EXPECT_NEAR(got.g, g / 255.0f, 1e-5);
    EXPECT_NEAR(got.b, b / 255.0f, 1e-5);
    EXPECT_NEAR(got.a, a / 255.0f, 1e-5);
}

// Catches a swapped channel order, a gradient running the wrong way, or alpha left out of it.
TEST(PanelGeometry, VertexColoursFollowTheGradientByHeight) {
    // Tab colours: top (154, 245, 200, 245), bottom (23, 136, 106, 245).
    auto v = panel_vertices(0xF5C8F59A, 0xF56A8817, 16, 132, 210, 30);
    EXPECT_FLOAT_EQ(v[0].position.x, 16 + 105);
    EXPECT_FLOAT_EQ(v[0].position.y, 132 + 15);
    expect_color(v[0].color, (154 + 23) / 2.0f, (245 + 136) / 2.0f, (200 + 106) / 2.0f, 245);
    expect_color(v[1 + 6].color, 154, 245, 200, 245); // on the top edge
    expect_color(v[1 + 20].color, 23, 136, 106, 245); // on the bottom edge
    // Alpha is part of the gradient too.
    auto fade = panel_vertices(0x00000000, 0xFF000000, 0, 0, 100, 100);
    EXPECT_NEAR(fade[0].color.a, 0.5f, 1e-5);
    for (const SDL_Vertex &vertex : v) {
        EXPECT_EQ(vertex.tex_coord.x, 0.0f);
        EXPECT_EQ(vertex.tex_coord.y, 0.0f);
    }
}

// A gradient parameter outside [0, 1] would overshoot the end colours.
TEST(PanelGeometry, GradientClampsOutsideThePanel) {
    expect_color(gradient_color(0xFF000000, 0xFFFFFFFF, -0.5f), 0, 0, 0, 255);
    expect_color(gradient_color(0xFF000000, 0xFFFFFFFF, 1.5f), 255, 255, 255, 255);
    // Same top and bottom: flat.
    auto flat = panel_vertices(0xE1523E07, 0xE1523E07, 260, 86, 364, 270);
    for (const SDL_Vertex &vertex : flat)
        expect_color(vertex.color, 7, 62, 82, 225);
}

// Catches a fan that misses the closing triangle or skips the centre.
TEST(PanelGeometry, IndicesFanRoundTheCentreAndClose) {
    const auto &idx = panel_indices();
    ASSERT_EQ(idx.size(), 84u);
    for (int t = 0; t < 27; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(idx[3 * t], 0);
        EXPECT_EQ(idx[3 * t + 1], t + 1);
        EXPECT_EQ(idx[3 * t + 2], t + 2);
    }
    EXPECT_EQ(idx[81], 0);
    EXPECT_EQ(idx[82], 28);
    EXPECT_EQ(idx[83], 1);
}

TEST(PanelGeometry, GlossBandSitsInTheUpperPart) {
    SDL_FRect band = panel_gloss_band(252, 78, 380, 286);
    EXPECT_FLOAT_EQ(band.x, 257);
    EXPECT_FLOAT_EQ(band.y, 80);
    EXPECT_FLOAT_EQ(band.w, 370);
    EXPECT_FLOAT_EQ(band.h, 114.4f);
    SDL_FRect small = panel_gloss_band(0, 0, 15, 15);
    EXPECT_FLOAT_EQ(small.x, 3.75f);
    EXPECT_FLOAT_EQ(small.w, 7.5f);
}

struct GlyphCase {
    const char *what;
    std::string text;
    size_t glyphs;
};

// One glyph for each step of SDL's UTF-8 decoder: a valid character of any length is one, every
// byte of a rejected sequence is one on its own.
const GlyphCase kGlyphCases[] = {
    {"empty", "", 0},
    {"ASCII", "Lunafell.iso", 12},
    {"two-byte", "Caf\xC3\xA9", 4},
    {"three-byte",
     "\xE2\x82\xAC"
     "5",
     2},
    {"four-byte", "\xF0\x9F\x98\x80!", 2},
    {"lone continuation byte", "a\x80", 2},
    {"lead byte at the end", "a\xC3", 2},
    {"three-byte cut short",
     "\xE2\x82"
     "A",
     3},
    {"four-byte cut short", "\xF0\x9F\x98x", 4},
    {"overlong", "\xC0\xAF", 2},
    {"UTF-16 surrogate", "\xED\xA0\x80", 3},
    {"beyond U+10FFFF, taken whole by SDL", "\xF4\x90\x80\x80", 1},
    {"lead F5, taken whole by SDL", "\xF5\x80\x80\x80", 1},
    {"byte FF",
     "\xFF"
     "b",
     2},
};

// Catches text measured in bytes, or invalid bytes counted otherwise than SDL draws them.
TEST(TextGlyphs, CountsWhatTheFontDraws) {
    for (const GlyphCase &c : kGlyphCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text_glyphs(c.text), c.glyphs);
        EXPECT_FLOAT_EQ(text_width(c.text, 1), 8.0f * c.glyphs);
        EXPECT_FLOAT_EQ(text_width(c.text, 2), 16.0f * c.glyphs);
    }
    EXPECT_EQ(text_glyphs(std::string_view("a\0b", 3)), 3u); // a zero byte is one, as now
}

// Catches alignment formulas that drop the halving or the width.
TEST(Alignment, CentredRightAlignedAndVertical) {
    EXPECT_FLOAT_EQ(centred_x(262, 360, text_width("AUDIO", 2)), 402);
    EXPECT_FLOAT_EQ(centred_x(262, 360, text_width("MAIN MENU", 2)), 370);
    EXPECT_FLOAT_EQ(right_aligned_x(604, text_width("1080p", 1)), 564);
    EXPECT_FLOAT_EQ(right_aligned_x(604, text_width("Caf\xC3\xA9 Lunafell.iso", 1)), 468);
    EXPECT_FLOAT_EQ(centred_y(112, 20), 118);
}

struct CutCase {
    const char *what;
    std::string text;
    size_t n;
    std::string out;
};

// Catches a cut that counts bytes, splits a character into stray glyphs, or loses the end.
TEST(FitTextTail, KeepsTheEndInWholeGlyphs) {
    const std::string e10 = [] {
        std::string s;
        for (int i = 0; i < 10; ++i)
            s += "\xC3\xA9";
        return s;
    }();
    const CutCase cases[] = {
        {"ASCII", "abcdefghij", 5, "...ij"},
        {"exactly n", "abcde", 5, "abcde"},
        {"empty", "", 5, ""},
        {"one over", "abcdef", 5, "...ef"},
        {"dots only", "abcdef", 3, "..."},
        {"too narrow for dots: must not throw", "abcdef", 2, "ef"},
        {"two-byte, fits in glyphs but not bytes", "Caf\xC3\xA9 Lunafell.iso", 17,
         "Caf\xC3\xA9 Lunafell.iso"},
        {"two-byte", e10, 5, "...\xC3\xA9\xC3\xA9"},
        {"three-byte at the cut",
         "abcd\xE2\x82\xAC"
         "yz",
         6,
         "...\xE2\x82\xAC"
         "yz"},
        {"four-byte at the cut", "abcd\xF0\x9F\x98\x80yz", 6, "...\xF0\x9F\x98\x80yz"},
        {"four-byte just dropped", "abcd\xF0\x9F\x98\x80yz", 5, "...yz"},
        {"invalid bytes are glyphs of their own", "abcdef\xE2\x82", 4, "...\x82"},
        {"too narrow, four-byte kept whole", "a\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
    };
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = fit_text_tail(c.text, c.n);
        EXPECT_EQ(out, c.out);
        EXPECT_LE(text_glyphs(out), c.n);
    }
}

// Catches a head cut in bytes, or one that stops inside a character.
TEST(FitTextHead, KeepsTheStartInWholeGlyphs) {
    const CutCase cases[] = {
        {"ASCII", "abcdef", 3, "abc"},
        {"shorter than n", "ab", 5, "ab"},
        {"nothing", "abc", 0, ""},
        {"two-byte", "Caf\xC3\xA9 au lait", 4, "Caf\xC3\xA9"},
        {"three-byte", "\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},
        {"four-byte", "\xF0\x9F\x98\x80z", 1, "\xF0\x9F\x98\x80"},
        {"invalid lead byte",
         "\xE2\x82"
         "A",
         1, "\xE2"},
    };
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fit_text_head(c.text, c.n), c.out);
    }
}

// Catches a fit that stretches the image or leaves it off-centre.
TEST(ImageFit, FittedAndCoverRectangles) {
    SDL_FRect wide = fitted_rect(100, 50, SDL_FRect{10, 20, 50, 50});
    EXPECT_FLOAT_EQ(wide.x, 10);
    EXPECT_FLOAT_EQ(wide.y, 32.5f);
    EXPECT_FLOAT_EQ(wide.w, 50);
    EXPECT_FLOAT_EQ(wide.h, 25);
    SDL_FRect tiny = fitted_rect(8, 8, SDL_FRect{450, 319, 24, 24}); // small images grow
    EXPECT_FLOAT_EQ(tiny.w, 24);
    EXPECT_FLOAT_EQ(tiny.x, 450);
    SDL_FRect cover = cover_rect(320, 100);
    EXPECT_FLOAT_EQ(cover.x, -320);
    EXPECT_FLOAT_EQ(cover.y, 0);
    EXPECT_FLOAT_EQ(cover.w, 1280);
    EXPECT_FLOAT_EQ(cover.h, 400);
    SDL_FRect tall = cover_rect(64, 80);
    EXPECT_FLOAT_EQ(tall.w, 640);
    EXPECT_FLOAT_EQ(tall.y, -200);
}

class DrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sdl.ok) << SDL_GetError();
        sdl.attach(state);
        SDL_SetRenderDrawBlendMode(state.renderer, SDL_BLENDMODE_BLEND);
        clear();
    }
    void clear() {
        SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
        SDL_RenderClear(state.renderer);
    }
    HeadlessSdl sdl;
    LauncherState state;
};

// Catches a text position not divided by the scale (glyphs at twice the offset).
TEST_F(DrawTest, TextAtScaleTwoStartsAtItsCanvasPosition) {
    draw_text(state, "MW", 0xFFFFFFFF, 0, 0, 1);
    Canvas one = read_canvas(state.renderer);
    Box b1 = lit_box(one, 0, 0, 640, 400);
    ASSERT_TRUE(b1.found);
    EXPECT_LE(b1.x1, 16);
    clear();
    draw_text(state, "MW", 0xFFFFFFFF, 28, 139, 2);
    Canvas two = read_canvas(state.renderer);
    Box b2 = lit_box(two, 0, 0, 640, 400);
    ASSERT_TRUE(b2.found);
    EXPECT_EQ(b2.x0, 28 + 2 * b1.x0);
    EXPECT_EQ(b2.y0, 139 + 2 * b1.y0);
    EXPECT_EQ(b2.x1, 28 + 2 * (b1.x1 + 1) - 1);
    EXPECT_EQ(b2.y1, 139 + 2 * (b1.y1 + 1) - 1);
    // Colour comes from the low byte first: red here.
    clear();
    draw_text(state, "MW", 0xFF0000FF, 0, 0, 1);
    Canvas red = read_canvas(state.renderer);
    EXPECT_TRUE(near(red.at(b1.x0, b1.y0), {255, 0, 0, 255}, 0) ||
                near(red.at(b1.x1, b1.y1), {255, 0, 0, 255}, 0));
    float sx = 0, sy = 0;
    SDL_GetRenderScale(state.renderer, &sx, &sy);
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, 1.0f);
}

// Catches a measure that disagrees with the font: a marker drawn after each text must start
// where text_width says the text ends, and the text itself must light nothing beyond it.
TEST_F(DrawTest, TextEndsWhereItsWidthSays) {
    for (const GlyphCase &c : kGlyphCases) {
        SCOPED_TRACE(c.what);
        clear();
        draw_text(state, c.text + "#", 0xFFFFFFFF, 0, 0, 1);
        Canvas marked = read_canvas(state.renderer);
        clear();
        draw_text(state, "#", 0xFFFFFFFF, text_width(c.text, 1), 0, 1);
        Canvas marker = read_canvas(state.renderer);
        Box all = lit_box(marked, 0, 0, 640, 8);
        Box alone = lit_box(marker, 0, 0, 640, 8);
        ASSERT_TRUE(all.found);
        ASSERT_TRUE(alone.found);
        EXPECT_EQ(all.x1, alone.x1);
        // Every column lit by the text lies before the marker's cell.
        Box text = lit_box(marked, 0, 0, static_cast<int>(text_width(c.text, 1)), 8);
        Box spill = lit_box(marked, static_cast<int>(text_width(c.text, 1)) + 8, 0, 640, 8);
        EXPECT_FALSE(spill.found);
        EXPECT_EQ(text.found, c.glyphs > 0);
    }
}

// Catches an outline scaled with the text (two units wide at scale 2), a face that is not white,
// or only the four straight outline passes (the diagonal corners of each stroke stay dark).
TEST_F(DrawTest, OutlineRingsTheGlyphsOneCanvasUnitWide) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        clear();
        draw_text(state, "MW", 0xFFFFFFFF, 100, 100, scale);
        Box face = lit_box(read_canvas(state.renderer), 0, 0, 640, 400);
        ASSERT_TRUE(face.found);
        clear();
        draw_outlined_text(state, "MW", 0xFF0000FF, 100, 100, scale);
        Canvas c = read_canvas(state.renderer);
        Box all = lit_box(c, 0, 0, 640, 400);
        ASSERT_TRUE(all.found);
        EXPECT_EQ(all.x0, face.x0 - 1);
        EXPECT_EQ(all.y0, face.y0 - 1);
        EXPECT_EQ(all.x1, face.x1 + 1);
        EXPECT_EQ(all.y1, face.y1 + 1);
        // "M" starts with a stroke in its top-left cell: the pixel diagonally above-left of it
        // is reached by the (-1, -1) pass alone.
        EXPECT_TRUE(near(c.at(face.x0 - 1, face.y0 - 1), {255, 0, 0, 255}, 0));
        EXPECT_EQ(
            text_faults(state, c, {"MW", 100, 100, scale, {255, 255, 255, 255}, {255, 0, 0, 255}}),
            0);
        float sx = 0, sy = 0;
        SDL_GetRenderScale(state.renderer, &sx, &sy);
        EXPECT_EQ(sx, 1.0f);
    }
}

// Catches a panel drawn without its gradient, its gloss band or its white outline, or either of
// the two white layers at the wrong alpha (gloss 50, outline 210).
TEST_F(DrawTest, PanelFillsGradientGlossAndOutline) {
    draw_panel(state, 0xFF0000FF, 0xFFFF0000, false, 100, 100, 200, 100);
    Canvas gradient = read_canvas(state.renderer);
    EXPECT_TRUE(near(gradient.at(200, 150), {128, 0, 128, 255}, 3));
    EXPECT_TRUE(near(gradient.at(200, 196), {10, 0, 245, 255}, 12));
    EXPECT_TRUE(near(gradient.at(200, 60), {0, 0, 0, 255}, 0)); // outside

    const SDL_Color fill = {128, 0, 0, 255};
    const SDL_Color gloss = blend_over({255, 255, 255, 50}, fill);
    for (bool glossy : {false, true}) {
        SCOPED_TRACE(glossy);
        clear();
        draw_panel(state, 0xFF000080, 0xFF000080, glossy, 100, 100, 200, 100);
        Canvas c = read_canvas(state.renderer);
        // The band {105, 102, 190, 40}.
        EXPECT_TRUE(near(c.at(200, 120), glossy ? gloss : fill, 1));
        EXPECT_TRUE(near(c.at(200, 141), glossy ? gloss : fill, 1));
        EXPECT_TRUE(near(c.at(200, 101), fill, 1));
        EXPECT_TRUE(near(c.at(200, 142), fill, 1));
        // The outline over the fill along the top edge, over the black beneath the bottom one.
        EXPECT_TRUE(near(c.at(200, 100), blend_over({255, 255, 255, 210}, fill), 1));
        EXPECT_TRUE(near(c.at(200, 200), {210, 210, 210, 255}, 1));
    }
}

static std::string write_png(const TempDir &dir, const std::string &name, int w, int h, int comp,
                             const std::vector<unsigned char> &pixels) {
    std::string path = dir / name;
    make_dirs(path.substr(0, path.rfind('/')));
    EXPECT_NE(stbi_write_png(path.c_str(), w, h, comp, pixels.data(), w * comp), 0);
    return path;
}

static std::string solid_png(const TempDir &dir, const std::string &name, SDL_Color c, int w = 4,
                             int h = 4) {
    std::string path = dir / name;
    EXPECT_TRUE(write_solid_png(path, c, w, h));
    return path;
}

// Catches grey images loaded with the wrong channel expansion or pixel format.
TEST_F(DrawTest, PngFilesOfEachKindLoadOrFail) {
    TempDir dir;
    std::string grey = write_png(dir, "grey.png", 4, 4, 1, std::vector<unsigned char>(16, 128));
    std::string rgba = solid_png(dir, "rgba.png", {10, 200, 30, 255});
    std::string whole = solid_png(dir, "whole.png", {1, 2, 3, 255}, 64, 64);
    std::string bytes = read_file(whole);
    std::string cut = dir / "cut.png";
    write_file(cut, bytes.substr(0, bytes.size() / 2));
    write_file(dir / "text.png", "not an image");

    SDL_Texture *g = load_texture(state.renderer, grey);
    ASSERT_NE(g, nullptr);
    draw_image_fitted(state, g, SDL_FRect{0, 0, 40, 40});
    SDL_Texture *c = load_texture(state.renderer, rgba);
    ASSERT_NE(c, nullptr);
    draw_image_fitted(state, c, SDL_FRect{100, 0, 40, 40});
    Canvas canvas = read_canvas(state.renderer);
    EXPECT_TRUE(near(canvas.at(20, 20), {128, 128, 128, 255}, 1));
    EXPECT_TRUE(near(canvas.at(120, 20), {10, 200, 30, 255}, 1));
    EXPECT_TRUE(
        near(canvas.at(160, 20), {0, 0, 0, 255}, 0)); // the box is not drawn beyond the image
    SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
    SDL_GetTextureScaleMode(c, &mode);
    EXPECT_EQ(mode, SDL_SCALEMODE_LINEAR);

    EXPECT_EQ(load_texture(state.renderer, cut), nullptr);
    EXPECT_EQ(load_texture(state.renderer, dir / "text.png"), nullptr);
    EXPECT_EQ(load_texture(state.renderer, dir / "missing.png"), nullptr);
    SDL_DestroyTexture(g);
    SDL_DestroyTexture(c);
}

enum BackgroundFile { NoBackground, WholeBackground, CutBackground };

struct ImageSetCase {
    const char *what;
    BackgroundFile background;
    bool beach, logo, button_a, button_b;
    bool expect_custom, expect_logo;
    SDL_Color expect_background; // colour of the cover image; alpha 0 when none
};

// Catches the fallback marking the background as custom, the wrong file in a slot, a logo
// decoded beside a custom background (which never shows it), and a logo or fallback lost
// when a background whose header reads fine does not decode.
TEST_F(DrawTest, LauncherImagesWithFallback) {
    const ImageSetCase cases[] = {
        {"no files", NoBackground, false, false, false, false, false, false, {0, 0, 0, 0}},
        {"beach only", NoBackground, true, false, false, false, false, false, {0, 0, 200, 255}},
        {"beach and logo", NoBackground, true, true, true, true, false, true, {0, 0, 200, 255}},
        {"custom, beach and logo",
         WholeBackground,
         true,
         true,
         true,
         true,
         true,
         false,
         {200, 0, 0, 255}},
        {"custom only", WholeBackground, false, false, true, false, true, false, {200, 0, 0, 255}},
        {"a custom background cut after its header",
         CutBackground,
         true,
         true,
         false,
         false,
         false,
         true,
         {0, 0, 200, 255}},
    };
    for (const ImageSetCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        if (c.background != NoBackground) {
            std::string path =
                solid_png(root, "private/launcher/background.png", {200, 0, 0, 255}, 64, 64);
            if (c.background == CutBackground)
                write_file(path, read_file(path).substr(0, 60));
        }
        if (c.beach)
            solid_png(root, "private/launcher/beach.png", {0, 0, 200, 255});
        if (c.logo)
            solid_png(root, "private/launcher/logo.png", {0, 200, 0, 255});
        if (c.button_a)
            solid_png(root, "private/launcher/button-a.png", {0, 200, 0, 255});
        if (c.button_b)
            solid_png(root, "private/launcher/button-b.png", {0, 200, 0, 255});
        LauncherState s;
        sdl.attach(s);
        s.root_dir = root.path;
        PendingImages pending;
        start_image_decodes(pending, s.root_dir);
        pending.workers.clear();
        // What a frame cannot show is not decoded: the logo beside a custom background, the
        // fallback once the custom one decoded.
        EXPECT_EQ(pending.logo.attempted, c.background == NoBackground);
        EXPECT_EQ(pending.beach.attempted, c.background != WholeBackground);
        finish_launcher_images(s, pending);
        EXPECT_EQ(s.background_is_custom, c.expect_custom);
        EXPECT_EQ(s.background != nullptr, c.expect_background.a != 0);
        EXPECT_EQ(s.logo != nullptr, c.expect_logo);
        EXPECT_EQ(s.button_a != nullptr, c.button_a);
        EXPECT_EQ(s.button_b != nullptr, c.button_b);
        if (s.background) {
            clear();
            draw_image_cover(s, s.background);
            Canvas canvas = read_canvas(s.renderer);
            EXPECT_TRUE(near(canvas.at(1, 1), c.expect_background, 1));
            EXPECT_TRUE(near(canvas.at(638, 398), c.expect_background, 1));
        }
        for (SDL_Texture *t : {s.background, s.logo, s.button_a, s.button_b})
            SDL_DestroyTexture(t);
    }
}

} // namespace
