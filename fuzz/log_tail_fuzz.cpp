// append_log_bytes on any build output, fed in chunks of any size: printable
// bytes only, no empty line, at most kLogLineLimit lines of at most
// kLogLineBytes, and the same lines however the output was cut.
#include <deque>
#include <string>

#include "build/build.h"
#include "fuzz_support.h"

namespace {

// Every line of the whole output, tabs widened and other bytes dropped.
std::deque<std::string> model_lines(std::string_view bytes, std::string &partial) {
    std::deque<std::string> lines;
    std::string line;
    for (unsigned char c : bytes) {
        if (c == '\n' || c == '\r') {
            if (!line.empty())
                lines.push_back(line.substr(0, kLogLineBytes));
            line.clear();
        } else if (c == '\t') {
            line += "    ";
        } else if (c >= 0x20 && c <= 0x7E) {
            line += static_cast<char>(c);
        }
    }
    while (lines.size() > kLogLineLimit)
        lines.pop_front();
    partial = line.substr(0, kLogLineBytes);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the chunk size, as a pipe hands over any amount.
    size_t chunk = 1 + data[0] * 37;
    std::string_view output = fuzz_bytes(data + 1, size - 1);

    std::deque<std::string> lines;
    std::string partial;
    for (size_t at = 0; at < output.size(); at += chunk) {
        append_log_bytes(lines, partial, output.substr(at, chunk));
        FUZZ_CHECK(lines.size() <= kLogLineLimit);
        FUZZ_CHECK(partial.size() <= kLogLineBytes);
    }
    for (const std::string &line : lines) {
        FUZZ_CHECK(!line.empty() && line.size() <= kLogLineBytes);
        for (char c : line)
            FUZZ_CHECK(c >= 0x20 && c <= 0x7E);
    }
    for (char c : partial)
        FUZZ_CHECK(c >= 0x20 && c <= 0x7E);

    std::string model_partial;
    FUZZ_CHECK(lines == model_lines(output, model_partial));
    FUZZ_CHECK(partial == model_partial);
    return 0;
}
