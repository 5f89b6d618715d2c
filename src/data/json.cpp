#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <limits>

#include "data/data.h"

std::string read_whole_file(const std::string &path, size_t max_bytes) {
    // O_NONBLOCK so that a FIFO opens at once; only regular files are read,
    // which keeps devices such as /dev/zero from filling memory.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return {};
    }
    std::string bytes;
    if (info.st_size > 0 && static_cast<uint64_t>(info.st_size) > max_bytes) {
        close(fd);
        return {};
    }
    if (info.st_size > 0)
        bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            return {};
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
        if (bytes.size() > max_bytes) { // grew while read
            close(fd);
            return {};
        }
    }
    close(fd);
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.erase(0, 3);
    return bytes;
}

static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the value starting at v ends: at a "," or closing bracket of depth 0,
// or at the end of the text. `closed` tells whether no string or bracket was
// still open there.
static size_t json_value_end(std::string_view text, size_t v, bool *closed) {
    const size_t n = text.size();
    size_t e = v;
    int64_t depth = 0;
    bool in_string = false;
    while (e < n) {
        char c = text[e];
        if (c == '"') {
            ++e;
            in_string = true;
            while (e < n) {
                char s = text[e];
                e += s == '\\' ? 2 : 1;
                if (s == '"') {
                    in_string = false;
                    break;
                }
            }
            if (e > n)
                e = n;
            continue;
        }
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0)
                break;
            --depth;
        } else if (c == ',' && depth == 0) {
            break;
        }
        ++e;
    }
    if (closed)
        *closed = !in_string && depth == 0;
    return e;
}

bool json_value_is_closed(std::string_view value) {
    bool closed = false;
    json_value_end(value, 0, &closed);
    return closed;
}

JsonFields scan_json_fields(std::string_view text) {
    JsonFields fields;
    const size_t n = text.size();
    size_t p = text.find('{');
    if (p == std::string_view::npos)
        return fields;
    while (p < n) {
        size_t q = text.find('"', p);
        if (q == std::string_view::npos)
            break;
        size_t k = q + 1;
        while (k < n) {
            char c = text[k];
            k += c == '\\' ? 2 : 1;
            if (c == '"')
                break;
        }
        if (k > n)
            k = n;
        std::string_view key_text = text.substr(q, k - q);

        size_t colon = text.find(':', k);
        if (colon == std::string_view::npos)
            break;
        size_t v = colon + 1;
        while (v < n && is_blank(text[v]))
            ++v;
        if (v >= n)
            break;

        size_t e = json_value_end(text, v, nullptr);
        size_t end = e;
        while (end > v && is_blank(text[end - 1]))
            --end;

        fields.push_back(
            {json_unescape(key_text), std::string(text.substr(v, end - v)), std::string(key_text)});
        if (e < n && text[e] == ',')
            p = e + 1;
        else
            break;
    }
    return fields;
}

const std::string *json_find(const JsonFields &fields, std::string_view key) {
    for (const JsonField &field : fields)
        if (field.key == key)
            return &field.value;
    return nullptr;
}

bool json_get_bool(const JsonFields &fields, std::string_view key, bool fallback) {
    const std::string *value = json_find(fields, key);
    if (!value)
        return fallback;
    if (*value == "true")
        return true;
    if (*value == "false")
        return false;
    return fallback;
}

int64_t json_get_int64(const JsonFields &fields, std::string_view key, int64_t fallback) {
    const std::string *value = json_find(fields, key);
    if (!value || value->empty())
        return fallback;
    const std::string &text = *value;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        i = 1;
    } else if (text[0] < '0' || text[0] > '9') {
        return fallback;
    }
    // Saturate while reading so that long digit runs clamp instead of wrapping.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max();
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
    }
    return negative ? -magnitude : magnitude;
}

int32_t json_get_int(const JsonFields &fields, std::string_view key, int32_t fallback) {
    int64_t value = json_get_int64(fields, key, fallback);
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string json_get_string(const JsonFields &fields, std::string_view key) {
    const std::string *value = json_find(fields, key);
    if (!value || value->empty() || (*value)[0] != '"')
        return {};
    return json_unescape(*value);
}

// Escapes of one byte: the byte after the backslash and what it stands for.
// Any other byte, such as a quote, a backslash or a slash, stands for itself.
static constexpr char kByteEscapes[][2] = {
    {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'b', '\b'}, {'f', '\f'},
};

// The number written by the four hex digits at text[at, at + 4), or -1.
static int32_t hex_quad(std::string_view text, size_t at) {
    if (at + 4 > text.size())
        return -1;
    int32_t value = 0;
    for (char c : text.substr(at, 4)) {
        int32_t digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

static void append_utf8(std::string &out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A \u escape at s[j]: its UTF-8 bytes and how much text it took, or 0 when
// it is no character (not four hex digits, or half a surrogate pair).
static size_t take_unicode_escape(std::string_view s, size_t j, std::string &out) {
    int32_t unit = hex_quad(s, j + 2);
    if (unit < 0)
        return 0;
    if (unit < 0xD800 || unit > 0xDFFF) {
        append_utf8(out, static_cast<uint32_t>(unit));
        return 6;
    }
    bool pair_follows = unit <= 0xDBFF && j + 7 < s.size() && s[j + 6] == '\\' && s[j + 7] == 'u';
    int32_t low = pair_follows ? hex_quad(s, j + 8) : -1;
    if (low < 0xDC00 || low > 0xDFFF)
        return 0;
    append_utf8(out, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                         (static_cast<uint32_t>(low) - 0xDC00));
    return 12;
}

std::string json_unescape(std::string_view quoted) {
    std::string out;
    if (quoted.size() < 2)
        return out;
    // The first and last byte are taken for the quotes, whatever they are.
    std::string_view s = quoted.substr(1, quoted.size() - 2);
    for (size_t j = 0; j < s.size();) {
        // A backslash right before the closing quote stays as it is.
        if (s[j] != '\\' || j + 1 == s.size()) {
            out += s[j++];
            continue;
        }
        char d = s[j + 1];
        if (d == 'u') {
            if (size_t used = take_unicode_escape(s, j, out)) {
                j += used;
                continue;
            }
            // No character: the text stays as it was written.
            out += "\\u";
            j += 2;
            continue;
        }
        auto escape = std::find_if(std::begin(kByteEscapes), std::end(kByteEscapes),
                                   [d](const char(&e)[2]) { return e[0] == d; });
        out += escape != std::end(kByteEscapes) ? (*escape)[1] : d;
        j += 2;
    }
    return out;
}

std::string root_path(std::string_view root, std::string_view name) {
    std::string path(root);
    path += '/';
    path += name;
    return path;
}
