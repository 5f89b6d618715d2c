#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build/build.h"
#include "support/build_fixtures.h"
#include "support/test_support.h"

namespace {

enum class Kind { File, Dir, Link };

struct Item {
    Kind kind;
    std::string path;  // under the root
    std::string bytes; // file text, or link target
};

struct Case {
    const char *fault;
    std::vector<Item> items;
    bool present;
};

const std::string kReceipt = "{\"status\": \"built-unverified\"}";

const Case kCases[] = {
    {"missing private must not count", {}, false},
    {"empty private must not count", {{Kind::Dir, "private", ""}}, false},
    {"private that is a plain file must not count", {{Kind::File, "private", kReceipt}}, false},
    {"an empty active-build.json counts by existing",
     {{Kind::File, "private/active-build.json", ""}},
     true},
    {"a directory at active-build.json counts",
     {{Kind::Dir, "private/active-build.json", ""}},
     true},
    {"a link to an existing object counts",
     {{Kind::File, "elsewhere.json", "{}"},
      {Kind::Link, "private/active-build.json", "../elsewhere.json"}},
     true},
    {"a dangling link alone must not count",
     {{Kind::Link, "private/active-build.json", "missing.json"}},
     false},
    {"a dangling link must not stop the receipt search",
     {{Kind::Link, "private/active-build.json", "missing.json"},
      {Kind::File, "private/setup-1/build-receipt.json", kReceipt}},
     true},
    {"the quoted word as a value counts",
     {{Kind::File, "private/setup-1/build-receipt.json", kReceipt}},
     true},
    {"the quoted word as a key counts",
     {{Kind::File, "private/setup-1/build-receipt.json", "{\"built-unverified\": 1}"}},
     true},
    {"the word without its quotes must not count",
     {{Kind::File, "private/setup-1/build-receipt.json", "status: built-unverified"}},
     false},
    {"a prefix differing in case must not count",
     {{Kind::File, "private/Setup-1/build-receipt.json", kReceipt}},
     false},
    {"another prefix must not count",
     {{Kind::File, "private/build-1/build-receipt.json", kReceipt}},
     false},
    {"the prefix inside the name must not count",
     {{Kind::File, "private/my-setup-1/build-receipt.json", kReceipt}},
     false},
    {"the word differing in case must not count",
     {{Kind::File, "private/setup-1/build-receipt.json", "{\"status\": \"Built-Unverified\"}"}},
     false},
    {"the bare prefix counts", {{Kind::File, "private/setup-/build-receipt.json", kReceipt}}, true},
    {"a receipt directly in private is not looked at",
     {{Kind::File, "private/build-receipt.json", kReceipt}},
     false},
    {"a receipt two levels down is not looked at",
     {{Kind::File, "private/setup-1/inner/build-receipt.json", kReceipt}},
     false},
    {"a setup folder without the word must not stop the search",
     {{Kind::File, "private/setup-a/build-receipt.json", "{}"},
      {Kind::File, "private/setup-b", "plain file"},
      {Kind::File, "private/setup-c/build-receipt.json", kReceipt}},
     true},
};

void lay_out(const TempDir &root, const std::vector<Item> &items) {
    for (const Item &item : items) {
        switch (item.kind) {
        case Kind::File:
            write_file(root / item.path, item.bytes);
            break;
        case Kind::Dir:
            make_dirs(root / item.path);
            break;
        case Kind::Link:
            make_symlink(item.bytes, root / item.path);
            break;
        }
    }
}

} // namespace

TEST(BuildState, EvidenceTable) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.fault);
        TempDir root;
        lay_out(root, c.items);
        EXPECT_EQ(is_build_present(root.path), c.present);
    }
}

// A cached answer would hide a build finished or removed outside the launcher.
TEST(BuildState, AsksAfreshOnEveryCall) {
    TempDir root;
    make_dirs(root / "private");
    EXPECT_FALSE(is_build_present(root.path));
    write_file(root / "private/active-build.json", "{}");
    EXPECT_TRUE(is_build_present(root.path));
    std::remove((root / "private/active-build.json").c_str());
    EXPECT_FALSE(is_build_present(root.path));
}
