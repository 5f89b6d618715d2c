// The whole-file reader, the flat scanner and its getters.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <string>
#include <vector>

#include "data/data.h"
#include "support/test_support.h"

namespace {

struct ScanCase {
    const char *name;
    std::string text;
    JsonFields expected;
};

// Catches scanners that nest on strings, list inner members, ignore a
// mismatched bracket, keep scanning after the value that ended the object,
// want the colon right after the key, or trim bytes other than the four blanks.
TEST(JsonScan, MembersOfTheFirstObjectOnly) {
    const ScanCase cases[] = {
        {"nested values stay raw",
         R"({"a":1,"b":{"c":2},"d":[1,2]})",
         {{"a", "1"}, {"b", R"({"c":2})"}, {"d", "[1,2]"}}},
        {"string commas and brackets",
         "{\"a\": \"x,y}\" , \"b\": true\n}",
         {{"a", "\"x,y}\""}, {"b", "true"}}},
        {"empty value stops", R"({"a": }, "b": 2)", {{"a", ""}}},
        {"no closing brace", R"({"a": 1)", {{"a", "1"}}},
        {"missing colon", R"({"a" 1})", {}},
        {"bytes before the colon ignored", R"({"a" x: 1})", {{"a", "1"}}},
        {"bracket at depth 0 ends", R"({"a": 1] , "b": 2})", {{"a", "1"}}},
        {"brackets counted alike", R"({"a": [1}, "b": 2})", {{"a", "[1}"}, {"b", "2"}}},
        {"duplicates kept", R"({"k": 1, "k": 2})", {{"k", "1"}, {"k", "2"}}},
        {"no object", R"("a": 1)", {}},
        {"empty text", "", {}},
        {"text before the brace", R"("x": 0 {"a": 1})", {{"a", "1"}}},
        {"blanks trimmed", "{ \"a\" :\t\r\n 5 \t\r\n, \"b\":\"s\" }", {{"a", "5"}, {"b", "\"s\""}}},
        {"vertical tab and form feed are not blank",
         "{\"a\":\v5\f, \"b\": \f}",
         {{"a", "\v5\f"}, {"b", "\f"}}},
        {"string escapes in value", R"({"a": "q\"," , "b": 1})", {{"a", R"("q\",")"}, {"b", "1"}}},
        {"unterminated string value", R"({"a": "abc)", {{"a", "\"abc"}}},
        {"unterminated key", R"({"ab)", {}},
        {"bytes after comma skipped", R"({"a": 1, junk "b": 2})", {{"a", "1"}, {"b", "2"}}},
        {"trailing backslash in value", "{\"a\": \"x\\", {{"a", "\"x\\"}}},
        {"nested line breaks kept",
         "{\"o\": {\n    \"x\": 1\n  }\n}",
         {{"o", "{\n    \"x\": 1\n  }"}}},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.name);
        JsonFields got = scan_json_fields(c.text);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].key, c.expected[i].key) << i;
            EXPECT_EQ(got[i].value, c.expected[i].value) << i;
        }
    }
}

// Catches unescaping that turns \u into one byte (another program's encoder
// writes every non-ASCII character so), splits or drops a surrogate pair,
// decodes half of one or a \u without four hex digits into some character,
// or reads \b, \f, \r and \/ as anything but their characters.
TEST(JsonScan, KeyEscapes) {
    struct {
        std::string key_text;
        std::string expected;
    } cases[] = {
        {R"(a\"b)", "a\"b"},
        {R"(\u0041)", "A"},
        {R"(J\u00fcrgen)", "J\xC3\xBCrgen"},
        {R"(\u00E9\u00e9)", "\xC3\xA9\xC3\xA9"},     // either case of hex digit
        {R"(\u007f\u0080)", "\x7F\xC2\x80"},         // one byte, then two
        {R"(\u07FF\u0800)", "\xDF\xBF\xE0\xA0\x80"}, // two bytes, then three
        {R"(\u263A\uFFFF)", "\xE2\x98\xBA\xEF\xBF\xBF"},
        {R"(\u0000)", std::string(1, '\0')},
        {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"}, // a surrogate pair is one character
        {R"(\udbff\udfff)", "\xF4\x8F\xBF\xBF"}, // the last one there is
        {R"(\uD83D)", R"(\uD83D)"},              // a lone high half stays as written
        {R"(\uDE00)", R"(\uDE00)"},              // and so does a lone low half
        {R"(\uDE00\uD83D)", R"(\uDE00\uD83D)"},  // halves in the wrong order
        {R"(\uD83D\u0041)", R"(\uD83DA)"},       // a high half before a plain character
        {R"(\uD83Dx\uDE00)", R"(\uD83Dx\uDE00)"},
        {R"(\uD83D\uDE0)", R"(\uD83D\uDE0)"}, // the pair's second half cut short
        {R"(\u12)", R"(\u12)"},               // two digits before the quote
        {R"(\u041)", R"(\u041)"},             // three: the quote is not a digit
        {R"(\u 041)", R"(\u 041)"},           // no blank
        {R"(\u+041)", R"(\u+041)"},           // and no sign is a digit
        {R"(\u00zz)", R"(\u00zz)"},
        {R"(\u)", R"(\u)"},
        {R"(a\nb\tc)", "a\nb\tc"},
        {R"(\r\/\\\b\f)", "\r/\\\b\f"},
        {R"(\x\')", "x'"}, // an unknown escape is the byte itself
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key_text);
        JsonFields got = scan_json_fields("{\"" + c.key_text + "\": 1}");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].key, c.expected);
        EXPECT_EQ(got[0].value, "1");
    }
    // A backslash right before the closing quote stays.
    EXPECT_EQ(json_unescape("\"a\\\""), "a\\");
    EXPECT_EQ(json_unescape(""), "");
    EXPECT_EQ(json_unescape("\""), "");
}

JsonFields one(const std::string &value) {
    return {{"k", value}, {"k", "ignored"}};
}

// Catches getters that accept quoted numbers or booleans, skip the first of
// duplicate keys, or overflow on long digit runs.
TEST(JsonGetters, TypedReads) {
    struct {
        std::string value;
        int32_t as_int;
    } ints[] = {
        {"\"720\"", 99},
        {"-5", -5},
        {"0x10", 0},
        {"720.5", 720},
        {"12abc", 12},
        {"-", 0},
        {"+5", 99},
        {"", 99},
        {"true", 99},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999999", INT32_MAX},
        {"-99999999999999999999999", INT32_MIN},
    };
    for (const auto &c : ints) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(json_get_int(one(c.value), "k", 99), c.as_int);
    }
    EXPECT_EQ(json_get_int({}, "k", 7), 7);

    struct {
        std::string value;
        bool fallback;
        bool expected;
    } bools[] = {
        {"true", false, true}, {"false", true, false}, {"\"true\"", false, false},
        {"True", true, true},  {"1", false, false},    {"", true, true},
    };
    for (const auto &c : bools) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(json_get_bool(one(c.value), "k", c.fallback), c.expected);
    }
    EXPECT_FALSE(json_get_bool(scan_json_fields("{\"k\": false   \n}"), "k", true));
    EXPECT_TRUE(json_get_bool({}, "k", true));

    struct {
        std::string value;
        std::string expected;
    } strings[] = {
        {"12", ""}, {"\"\"", ""}, {"", ""}, {"\"a\\\"b\"", "a\"b"}, {"\"x\\u0009y\"", "x\ty"},
    };
    for (const auto &c : strings) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(json_get_string(one(c.value), "k"), c.expected);
    }
    EXPECT_EQ(json_get_string({}, "k"), "");
}

// Catches lookups that ignore case or match on a prefix.
TEST(JsonGetters, FindIsExact) {
    JsonFields fields = {{"Key", "1"}, {"key", "2"}, {"keys", "3"}};
    ASSERT_NE(json_find(fields, "key"), nullptr);
    EXPECT_EQ(*json_find(fields, "key"), "2");
    EXPECT_EQ(json_find(fields, "ke"), nullptr);
    EXPECT_EQ(json_find(fields, std::string_view("key\0", 4)), nullptr);
}

TEST(RootPath, NoNormalisation) {
    EXPECT_EQ(root_path("/tmp/", "x"), "/tmp//x");
    EXPECT_EQ(root_path(".", "private/launcher.json"), "./private/launcher.json");
}

// Catches a reader that keeps a byte-order mark, strips one elsewhere, or
// translates line ends.
TEST(ReadWholeFile, RegularFiles) {
    TempDir dir;
    struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF{", "{"},
        {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF"},
        {std::string("a\r\nb\0c", 6), std::string("a\r\nb\0c", 6)},
        {"", ""},
    };
    for (const auto &c : cases) {
        write_file(dir / "f", c.bytes);
        EXPECT_EQ(read_whole_file(dir / "f"), c.expected);
    }
    std::string big(200000, 'x');
    write_file(dir / "big", big);
    EXPECT_EQ(read_whole_file(dir / "big"), big);
    ASSERT_EQ(symlink((dir / "big").c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(read_whole_file(dir / "link"), big);
}

// Catches a reader that blocks on a FIFO, reads forever from a device or
// fails on a directory instead of giving the empty text.
TEST(ReadWholeFile, NonRegularFilesReadEmpty) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero-link").c_str()), 0);
    make_dirs(dir / "sub");
    for (const std::string &path : {dir / "missing", dir / "fifo", std::string("/dev/zero"),
                                    dir / "zero-link", dir / "sub", dir / "missing/x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(read_whole_file(path), "");
    }
}

} // namespace
