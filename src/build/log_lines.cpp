#include <algorithm>

#include "build/build.h"
#include "render/glyphs.h"

namespace {

using Escape = LogCarry::Escape;

// What the debug font draws for a byte SDL's decoder rejects, as a character of its own, so
// that a rejected byte can never join its neighbours into a character once others are gone.
constexpr std::string_view kRejected = "\xEF\xBF\xBD";
constexpr std::string_view kTab = "    ";
// A line still arriving is cut back to its kept glyphs once it holds this many bytes; a
// line that ends is cut to them at once.
constexpr size_t kTrimBytes = 16 * kLogLineGlyphs;

struct Builder {
    std::deque<std::string> &lines;
    std::string &partial;
    LogCarry &carry;
    size_t added = 0;

    void put(std::string_view glyphs) {
        if (carry.rewrite) {
            partial.clear();
            carry.rewrite = false;
        }
        partial.append(glyphs);
        if (partial.size() > kTrimBytes)
            partial = fit_text_tail(partial, kLogLineGlyphs);
    }

    void trim() {
        // No glyph takes less than a byte, so a short line needs no count.
        if (partial.size() > kLogLineGlyphs && text_glyphs(partial) > kLogLineGlyphs)
            partial = fit_text_tail(partial, kLogLineGlyphs);
    }

    void end_line() {
        trim();
        // Empty lines vanish.
        if (!partial.empty()) {
            lines.push_back(std::move(partial));
            ++added;
        }
        partial.clear();
        carry.rewrite = false;
    }

    // A character that the bytes so far leave unfinished: a lead byte and continuation bytes
    // only, fewer than the longest character. Whether it is one is the decoder's to say
    // once the rest has come.
    static bool unfinished(std::string_view bytes) {
        if (bytes.empty() || bytes.size() >= 4 || static_cast<unsigned char>(bytes[0]) < 0xC0)
            return false;
        return std::all_of(bytes.begin() + 1, bytes.end(),
                           [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; });
    }

    // The bytes held from the last read, finished with the first of these; returns how many
    // of `bytes` went into a character.
    size_t finish_held(std::string_view bytes) {
        while (!carry.held.empty()) {
            std::string joined = carry.held + std::string(bytes.substr(0, 3));
            size_t n = glyph_bytes(joined, 0);
            if (n > carry.held.size()) {
                size_t taken = n - carry.held.size();
                carry.held.clear();
                put(std::string_view(joined).substr(0, n));
                return taken;
            }
            if (unfinished(joined) && joined.size() == carry.held.size() + bytes.size()) {
                carry.held = std::move(joined);
                return bytes.size();
            }
            put(kRejected);
            carry.held.erase(0, 1);
        }
        return 0;
    }

    void flush_held() {
        for (size_t i = 0; i < carry.held.size(); ++i)
            put(kRejected);
        carry.held.clear();
    }

    // The bytes at `at` on, a byte of 0x80 or more first; returns the bytes taken.
    size_t character(std::string_view bytes, size_t at) {
        std::string_view rest = bytes.substr(at, 4);
        size_t n = glyph_bytes(rest, 0);
        if (n > 1) {
            put(rest.substr(0, n));
            return n;
        }
        if (at + rest.size() == bytes.size() && unfinished(rest)) {
            carry.held.assign(rest);
            return rest.size();
        }
        put(kRejected);
        return 1;
    }

    // A byte that begins, goes on with or ends a control sequence; false when it ends one
    // without being part of it, and so is still to be taken as text.
    bool sequence_byte(unsigned char c) {
        if (c == 0x1B && carry.escape != Escape::String) {
            carry.escape = Escape::Start; // ESC cancels a sequence and begins the next
            return true;
        }
        switch (carry.escape) {
        case Escape::Start:
            if (c == '[')
                carry.escape = Escape::Csi;
            else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_')
                carry.escape = Escape::String; // OSC, DCS, SOS, PM, APC: text up to BEL or ST
            else if (c >= 0x20 && c <= 0x2F)
                carry.escape = Escape::Sequence; // intermediates, as in ESC ( B
            else if (c >= 0x30 && c <= 0x7E)
                carry.escape = Escape::None; // ESC 7, ESC M, ESC =: two bytes
            else if (c >= 0x7F) {
                carry.escape = Escape::None;
                return false;
            }
            return true; // C0 controls inside are dropped
        case Escape::Sequence:
            if (c >= 0x30 && c <= 0x7E)
                carry.escape = Escape::None;
            else if (c >= 0x7F) {
                carry.escape = Escape::None;
                return false;
            }
            return true;
        case Escape::Csi:
            if (c >= 0x40 && c <= 0x7E)
                carry.escape = Escape::None;
            return true;
        case Escape::String:
            if (c == 0x07)
                carry.escape = Escape::None;
            else if (c == 0x1B)
                carry.escape = Escape::StringEscape;
            return true;
        case Escape::StringEscape:
            // ESC \ ends the string; ESC and anything else begins a sequence of its own.
            carry.escape = Escape::Start;
            if (c == '\\') {
                carry.escape = Escape::None;
                return true;
            }
            return sequence_byte(c);
        case Escape::None:
            break;
        }
        return false;
    }

    void take(std::string_view bytes) {
        size_t at = finish_held(bytes);
        while (at < bytes.size()) {
            auto c = static_cast<unsigned char>(bytes[at]);
            if (c == '\n' || c == '\r') {
                // A line end ends any sequence, so every line begins as plain text.
                carry.escape = Escape::None;
                if (c == '\n')
                    end_line();
                else
                    carry.rewrite = true; // CR LF still ends one line only
                ++at;
            } else if (carry.escape != Escape::None && sequence_byte(c)) {
                ++at;
            } else if (c == 0x1B) {
                carry.escape = Escape::Start;
                ++at;
            } else if (c >= 0x20 && c <= 0x7E) {
                size_t end = at + 1;
                while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x7E)
                    ++end;
                put(bytes.substr(at, end - at));
                at = end;
            } else if (c == '\t') {
                put(kTab);
                ++at;
            } else if (c >= 0x80) {
                at += character(bytes, at);
            } else {
                ++at; // other control bytes and DEL show nothing
            }
        }
    }

    size_t finish() {
        while (lines.size() > kLogLineLimit)
            lines.pop_front();
        return added;
    }
};

} // namespace

size_t append_log_bytes(std::deque<std::string> &lines, std::string &partial, LogCarry &carry,
                        std::string_view bytes) {
    Builder builder{lines, partial, carry};
    builder.take(bytes);
    return builder.finish();
}

size_t end_log_bytes(std::deque<std::string> &lines, std::string &partial, LogCarry &carry) {
    Builder builder{lines, partial, carry};
    builder.flush_held();
    builder.end_line();
    carry = {};
    return builder.finish();
}
