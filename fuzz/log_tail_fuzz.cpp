// append_log_bytes on any build output, fed in chunks of any size: the same lines however the
// output was cut, each line non-empty, within its glyphs, holding whole characters and no
// control byte, at most kLogLineLimit of them; and for output without escape sequences or
// multi-byte characters, the lines a plain model of line feeds, carriage returns and tabs gives.
#include <algorithm>
#include <deque>
#include <string>

#include "build/build.h"
#include "fuzz_support.h"
#include "render/glyphs.h"

namespace {

struct Result {
    std::deque<std::string> lines; // before the end
    std::deque<std::string> ended; // once the output has ended
};

Result feed(std::string_view output, size_t chunk) {
    Result r;
    std::string partial;
    LogCarry carry;
    for (size_t at = 0; at < output.size(); at += chunk) {
        append_log_bytes(r.lines, partial, carry, output.substr(at, chunk));
        FUZZ_CHECK(r.lines.size() <= kLogLineLimit);
        FUZZ_CHECK(partial.size() <= 16 * kLogLineGlyphs);
    }
    r.ended = r.lines;
    end_log_bytes(r.ended, partial, carry);
    FUZZ_CHECK(partial.empty() && carry == LogCarry{});
    return r;
}

// A line feed ends a line; within it the text after the last carriage return that is followed
// by any text is shown; tabs are four spaces, other control bytes nothing.
std::deque<std::string> model_lines(std::string_view bytes) {
    std::deque<std::string> lines;
    std::string line, segment;
    auto close_segment = [&] {
        if (!segment.empty())
            line = segment;
        segment.clear();
    };
    auto end_line = [&] {
        close_segment();
        if (line.size() > kLogLineGlyphs)
            line = "..." + line.substr(line.size() - (kLogLineGlyphs - 3));
        if (!line.empty())
            lines.push_back(line);
        line.clear();
    };
    for (unsigned char c : bytes) {
        if (c == '\n')
            end_line();
        else if (c == '\r')
            close_segment();
        else if (c == '\t')
            segment += "    ";
        else if (c >= 0x20 && c <= 0x7E)
            segment += static_cast<char>(c);
    }
    end_line();
    while (lines.size() > kLogLineLimit)
        lines.pop_front();
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the chunk size, as a pipe hands over any amount.
    size_t chunk = 1 + data[0] * 37;
    std::string_view output = fuzz_bytes(data + 1, size - 1);

    Result cut = feed(output, chunk);
    Result whole = feed(output, std::max<size_t>(output.size(), 1));
    FUZZ_CHECK(cut.lines == whole.lines);
    FUZZ_CHECK(cut.ended == whole.ended);

    for (const std::string &line : cut.ended) {
        FUZZ_CHECK(!line.empty() && text_glyphs(line) <= kLogLineGlyphs);
        for (size_t at = 0; at < line.size();) {
            auto c = static_cast<unsigned char>(line[at]);
            size_t n = glyph_bytes(line, at);
            FUZZ_CHECK(c >= 0x20 && c != 0x7F);
            FUZZ_CHECK((c < 0x80) == (n == 1)); // no byte the decoder would reject
            at += n;
        }
    }

    bool plain = std::none_of(output.begin(), output.end(), [](char c) {
        return c == 0x1B || static_cast<unsigned char>(c) >= 0x80;
    });
    if (plain)
        FUZZ_CHECK(cut.ended == model_lines(output));
    return 0;
}
