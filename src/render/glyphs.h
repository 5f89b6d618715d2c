// Text is measured and cut in glyphs: the debug font draws one for each UTF-8 character and
// one for each byte SDL's decoder rejects; in ASCII a glyph is a byte. Drawing, the row
// texts and the build log's lines all count with these. (draw.cpp)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

size_t glyph_bytes(std::string_view text, size_t at); // length of the glyph at byte `at`
size_t text_glyphs(std::string_view text);
size_t glyph_offset(std::string_view text, size_t glyphs);       // byte where that glyph starts
std::string_view fit_text_head(std::string_view text, size_t n); // first n glyphs, no dots
std::string fit_text_tail(std::string_view text, size_t n);      // "..." + last n - 3 glyphs
std::string fit_text_start(std::string_view text, size_t n);     // first n - 3 glyphs + "..."
// First glyphs + "..." + the last `keep` glyphs, n in all: both ends of a long name stay.
std::string fit_text_middle(std::string_view text, size_t n, size_t keep);
