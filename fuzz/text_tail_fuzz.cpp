// The text cuts on any bytes and any width of 3 or more, counted in the glyphs the debug font
// draws: fit_text_tail never gives more than the width, leaves short texts unchanged and keeps
// long ones as "..." and the text's own end; fit_text_head keeps the text's start; status_lines
// gives one or two lines, none wider than the width. No cut splits a glyph: the kept part and
// the dropped part together count the glyphs of the whole.
#include <string>

#include "fuzz_support.h"
#include "render/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    // Widths below 3 leave no room for the dots and are never asked for.
    size_t n = 3 + data[0];
    std::string_view text = fuzz_bytes(data + 1, size - 1);
    size_t glyphs = text_glyphs(text);
    FUZZ_CHECK(glyphs <= text.size());

    std::string fitted = fit_text_tail(text, n);
    FUZZ_CHECK(text_glyphs(fitted) <= n);
    if (glyphs <= n) {
        FUZZ_CHECK(fitted == text);
    } else {
        FUZZ_CHECK(text_glyphs(fitted) == n);
        FUZZ_CHECK(fitted.starts_with("..."));
        std::string_view tail = std::string_view(fitted).substr(3);
        FUZZ_CHECK(text.ends_with(tail));
        std::string_view dropped = text.substr(0, text.size() - tail.size());
        FUZZ_CHECK(text_glyphs(dropped) + text_glyphs(tail) == glyphs);
    }

    std::string_view head = fit_text_head(text, n);
    FUZZ_CHECK(text.starts_with(head));
    FUZZ_CHECK(text_glyphs(head) == (glyphs < n ? glyphs : n));
    FUZZ_CHECK(text_glyphs(head) + text_glyphs(text.substr(head.size())) == glyphs);

    std::vector<std::string> lines = status_lines(text, n);
    FUZZ_CHECK(lines.size() == 1 || lines.size() == 2);
    for (const std::string &line : lines)
        FUZZ_CHECK(text_glyphs(line) <= n);
    if (glyphs <= n)
        FUZZ_CHECK(lines.size() == 1 && lines[0] == text);
    if (lines.size() == 2) // split at a space: both lines are the text's own, in order
        FUZZ_CHECK(text.starts_with(lines[0]) && text.ends_with(lines[1]) &&
                   lines[0].size() + lines[1].size() + 1 <= text.size());
    return 0;
}
