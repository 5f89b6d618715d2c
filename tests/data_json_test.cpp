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

// Catches key unescaping that decodes \u to UTF-8, reads past a short \u or
// wants four digits where the closing quote may be the fourth byte, reads
// \u otherwise than strtol does, or treats \r, \/ and a final backslash
// other than as the byte itself.
TEST(JsonScan, KeyEscapes) {
    struct {
        std::string key_text;
        std::string expected;
    } cases[] = {
        {R"(a\"b)", "a\"b"},
        {R"(\u00e9)", "\xE9"},
        {R"(\u12)", "u12"},                  // two digits before the quote: too short
        {R"(\u041)", "A"},                   // three: the closing quote is the fourth byte
        {R"(\u0041)", "A"},                  // four
        {R"(\u 041)", "A"},                  // a leading blank is skipped
        {R"(\u+041)", "A"},                  // and a sign read
        {R"(\u-041)", "\xBF"},               // -0x41 in 8 bits
        {R"(\u263A)", "\x3A"},               // low 8 bits only
        {R"(\u00zz)", std::string(1, '\0')}, // reads "00" then stops
        {R"(\uzzzz)", std::string(1, '\0')}, // nothing readable gives 0
        {R"(a\nb\tc)", "a\nb\tc"},
        {R"(\r\/\\\b)", "r/\\b"},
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
