// A second, plain reading of the flat JSON rules, written apart from the
// launcher's scanner so that the two can be compared byte for byte.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "data/json.h"

inline bool model_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline bool model_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Four hex digits at s[at, at + 4) read by strtol, or -1 when they are not all there.
inline long model_unit(std::string_view s, size_t at) {
    if (at + 4 > s.size())
        return -1;
    for (size_t i = at; i < at + 4; ++i)
        if (!model_hex(s[i]))
            return -1;
    return std::strtol(std::string(s.substr(at, 4)).c_str(), nullptr, 16);
}

inline std::string model_utf8(unsigned long code) {
    std::string out;
    if (code < 0x80)
        return std::string(1, static_cast<char>(code));
    int tail = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    const unsigned long lead[] = {0, 0xC0, 0xE0, 0xF0};
    out.push_back(static_cast<char>(lead[tail] | (code >> (6 * tail))));
    for (int i = tail - 1; i >= 0; --i)
        out.push_back(static_cast<char>(0x80 | ((code >> (6 * i)) & 0x3F)));
    return out;
}

// The body between the outer bytes; each escape read as standard JSON does.
inline std::string model_unescape(std::string_view quoted) {
    if (quoted.size() < 2)
        return {};
    std::string_view s = quoted.substr(1, quoted.size() - 2);
    std::string out;
    size_t j = 0;
    while (j < s.size()) {
        if (s[j] != '\\' || j + 1 >= s.size()) {
            out.push_back(s[j++]);
            continue;
        }
        const char d = s[j + 1];
        if (d != 'u') {
            const std::string_view from = "ntrbf", to = "\n\t\r\b\f";
            size_t at = from.find(d);
            out.push_back(at == std::string_view::npos ? d : to[at]);
            j += 2;
            continue;
        }
        long unit = model_unit(s, j + 2);
        bool high = unit >= 0xD800 && unit < 0xDC00;
        bool low_half = unit >= 0xDC00 && unit < 0xE000;
        long low = high && s.substr(j + 6).starts_with("\\u") ? model_unit(s, j + 8) : -1;
        if (high && low >= 0xDC00 && low < 0xE000) {
            out += model_utf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            j += 12;
        } else if (unit >= 0 && !high && !low_half) {
            out += model_utf8(static_cast<unsigned long>(unit));
            j += 6;
        } else {
            out += "\\u";
            j += 2;
        }
    }
    return out;
}

// Position just past a string whose opening quote is at `at`, at most n.
inline size_t model_skip_string(std::string_view t, size_t at) {
    size_t i = at + 1;
    while (i < t.size()) {
        if (t[i] == '\\') {
            i += 2;
            continue;
        }
        if (t[i++] == '"')
            return i;
    }
    return t.size();
}

inline JsonFields model_scan(std::string_view t) {
    JsonFields out;
    const size_t n = t.size();
    size_t p = t.find('{');
    while (p != std::string_view::npos && p < n) {
        const size_t q = t.find('"', p);
        if (q == std::string_view::npos)
            break;
        const size_t k = model_skip_string(t, q);
        const size_t colon = t.find(':', k);
        if (colon == std::string_view::npos)
            break;
        size_t v = colon + 1;
        while (v < n && model_blank(t[v]))
            ++v;
        if (v == n)
            break;
        size_t e = v;
        long depth = 0;
        bool ended_at_comma = false;
        while (e < n) {
            const char c = t[e];
            if (c == '"') {
                e = model_skip_string(t, e);
                continue;
            }
            if ((c == ']' || c == '}') && depth == 0)
                break;
            if (c == ',' && depth == 0) {
                ended_at_comma = true;
                break;
            }
            depth += (c == '[' || c == '{') ? 1 : (c == ']' || c == '}') ? -1 : 0;
            ++e;
        }
        std::string_view value = t.substr(v, e - v);
        while (!value.empty() && model_blank(value.back()))
            value.remove_suffix(1);
        out.push_back({model_unescape(t.substr(q, k - q)), std::string(value)});
        p = ended_at_comma ? e + 1 : std::string_view::npos;
    }
    return out;
}

// strtol's base-10 reading, held to 32 bits, for values starting with a digit or "-".
inline int32_t model_get_int(const std::string *value, int32_t fallback) {
    if (!value || value->empty())
        return fallback;
    const char first = (*value)[0];
    if (first != '-' && (first < '0' || first > '9'))
        return fallback;
    long long read = std::strtoll(value->c_str(), nullptr, 10);
    if (read > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (read < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(read);
}

// True when a value scanned from a file would end at the next "," or "}" it is
// followed by: no string left open and every bracket closed.
inline bool model_value_closed(std::string_view value) {
    long depth = 0;
    for (size_t i = 0; i < value.size();) {
        const char c = value[i];
        if (c == '"') {
            size_t end = i + 1;
            bool closed = false;
            while (end < value.size()) {
                if (value[end] == '\\') {
                    end += 2;
                    continue;
                }
                if (value[end++] == '"') {
                    closed = true;
                    break;
                }
            }
            if (!closed)
                return false;
            i = end;
            continue;
        }
        depth += (c == '[' || c == '{') ? 1 : (c == ']' || c == '}') ? -1 : 0;
        ++i;
    }
    return depth == 0;
}
