// Shared bits of the fuzz targets: a property check that stops the run with
// a readable message, and splitting of one input into parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Checked in every build type: a broken property must stop the fuzzer.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

inline std::string_view fuzz_bytes(const uint8_t *data, size_t size) {
    return {reinterpret_cast<const char *>(data), size};
}

// The input cut at each separator; the last part takes the rest, separators and all.
inline std::vector<std::string_view> fuzz_split(std::string_view input, char separator,
                                                size_t parts) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        size_t cut = input.find(separator);
        if (cut == std::string_view::npos)
            break;
        out.push_back(input.substr(0, cut));
        input.remove_prefix(cut + 1);
    }
    out.push_back(input);
    return out;
}
