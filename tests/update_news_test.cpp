// Which final addresses of the release query announce a newer release.
#include <gtest/gtest.h>

#include "update/update.h"

namespace {

// Runs release_news on made-up addresses, with fixed prefix and base, so the results do not depend
// on the addresses built into the program. A table pairs each final address with an installed
// version and the version to be announced, if any. Two further tests cover the announced page's
// address and the form of the real build-time addresses, which release_news takes as its prefix
// and base elsewhere.
constexpr const char *kPrefix = "https://host.test/acct/";
// Has no slash at the end, since tag() appends one with the rest of the path.
constexpr const char *kBase = "https://host.test/acct/repo";

// One row of the table; the name serves only to identify the row when a check fails.
struct NewsCase {
    const char *name;
    std::string address;
    const char *installed;
    const char *expected_version; // nullptr: no news
};

// Builds both the input addresses and the expected page addresses, so version text such as
// 01.02.03 must come through unchanged in the page address too.
std::string tag(const std::string &version) {
    return std::string(kBase) + "/releases/tag/v" + version;
}

// The two versions are held to different rules. The address needs exactly three plain numbers with
// nothing after them, while the installed version may carry a sign, a leading blank or a suffix:
// 1.4.0-beta counts as 1.4.0, so 1.4.1 is news and 1.4.0 is not. On both sides a number outside
// the int32 range means no news: 2147483647 is accepted, 2147483648 is not.
const NewsCase kCases[] = {
    {"patch newer", tag("1.2.4"), "1.2.3", "1.2.4"},
    {"major newer beats smaller minor", tag("2.0.0"), "1.9.9", "2.0.0"},
    {"equal is not newer", tag("1.2.3"), "1.2.3", nullptr},
    {"older is not newer", tag("1.9.0"), "2.0.0", nullptr},
    // Textual comparison would call 1.9.9 newer than 1.10.0.
    {"numeric not textual", tag("1.9.9"), "1.10.0", nullptr},
    {"numeric 1.10.0 over 1.9.9", tag("1.10.0"), "1.9.9", "1.10.0"},
    {"leading zeros kept in the text", tag("01.02.03"), "1.0.0", "01.02.03"},
    {"leading zeros compare as numbers", tag("01.02.03"), "1.2.3", nullptr},
    {"two components", tag("1.3"), "1.2.3", nullptr},
    {"four components", tag("1.3.0.1"), "1.2.3", nullptr},
    {"trailing dot", tag("1.3.0."), "1.2.3", nullptr},
    {"suffix", tag("1.3.0-rc1"), "1.2.3", nullptr},
    {"empty component", tag("1..3"), "1.2.3", nullptr},
    {"nothing after the tag", tag(""), "1.2.3", nullptr},
    {"line end after the version", tag("1.3.0") + "\n", "1.2.3", nullptr},
    {"another account", "https://host.test/other/repo/releases/tag/v9.0.0", "1.2.3", nullptr},
    {"account name merely starting like ours", "https://host.test/acctx/repo/releases/tag/v9.0.0",
     "1.2.3", nullptr},
    {"extra segment", "https://host.test/acct/repo/sub/releases/tag/v9.0.0", "1.2.3", nullptr},
    {"no tag path (latest not redirected)", std::string(kBase) + "/releases/latest", "1.2.3",
     nullptr},
    {"empty address", "", "1.2.3", nullptr},
    // The last tag path counts: an earlier one inside the repository part is a second segment.
    {"two tag paths", tag("9.0.0") + "/releases/tag/v9.1.0", "1.2.3", nullptr},
    {"installed with suffix compares as its numbers", tag("1.4.1"), "1.4.0-beta", "1.4.1"},
    {"installed with suffix equal", tag("1.4.0"), "1.4.0-beta", nullptr},
    {"installed with leading blank", tag("1.4.1"), " 1.4.0", "1.4.1"},
    {"installed with sign", tag("1.4.1"), "+1.4.0", "1.4.1"},
    {"installed negative", tag("0.0.1"), "-1.0.0", "0.0.1"},
    {"installed two components", tag("9.0.0"), "1.2", nullptr},
    {"installed not a version", tag("9.0.0"), "beta", nullptr},
    {"installed empty", tag("9.0.0"), "", nullptr},
    // Versions past 32 bits must neither overflow nor wrap into a small number.
    {"latest overflows", tag("4294967297.0.0"), "1.2.3", nullptr},
    {"latest just past int32", tag("1.2147483648.0"), "1.2.3", nullptr},
    {"latest at int32 max", tag("1.2147483647.0"), "1.2.3", "1.2147483647.0"},
    {"latest huge with zeros", tag("0000000000000000000001.2.4"), "1.2.3",
     "0000000000000000000001.2.4"},
    {"installed overflows", tag("9.0.0"), "99999999999.0.0", nullptr},
    {"installed below int32 min", tag("9.0.0"), "-2147483649.0.0", nullptr},
    {"installed at int32 min", tag("0.0.0"), "-2147483648.0.0", "0.0.0"},
};

// Catches wrong acceptance of redirect targets and wrong version ordering.
TEST(ReleaseNews, TableOfFinalAddresses) {
    for (const NewsCase &c : kCases) {
        SCOPED_TRACE(c.name);
        std::optional<ReleaseNews> news = release_news(c.address, kPrefix, kBase, c.installed);
        if (!c.expected_version) {
            EXPECT_FALSE(news.has_value());
            continue;
        }
        // Must be an ASSERT, as the next lines read through the optional; a failure here also ends
        // the loop, leaving later rows unchecked.
        ASSERT_TRUE(news.has_value());
        EXPECT_EQ(news->version, c.expected_version);
        EXPECT_EQ(news->page_url, tag(c.expected_version));
    }
}

// Catches a release page built from the redirect target instead of our own base.
TEST(ReleaseNews, AnotherRepositoryNameIsAcceptedButPageUsesBase) {
    // The prefix ends after the account, so any single repository name below it is accepted.
    std::optional<ReleaseNews> news = release_news(
        "https://host.test/acct/renamed-repo/releases/tag/v1.5.0", kPrefix, kBase, "1.4.9");
    ASSERT_TRUE(news.has_value());
    EXPECT_EQ(news->version, "1.5.0");
    EXPECT_EQ(news->page_url, "https://host.test/acct/repo/releases/tag/v1.5.0");
}

// Catches build-time addresses that lost their fixed form.
TEST(ReleaseNews, BuildTimeAddressesHaveTheirForm) {
    std::string_view prefix = release_account_prefix();
    std::string_view base = release_base_url();
    // back() on an empty view is undefined, so the test stops here if the prefix is empty.
    ASSERT_FALSE(prefix.empty());
    // The closing slash keeps an account that merely starts with the same letters, such as acctx,
    // from matching.
    EXPECT_EQ(prefix.back(), '/');
    EXPECT_TRUE(base.starts_with(prefix));
    EXPECT_GT(base.size(), prefix.size());
    EXPECT_NE(base.back(), '/');
    // Exactly one segment may follow the prefix. With the constants above, the search would start
    // at "repo" and find no further slash.
    EXPECT_EQ(base.find('/', prefix.size()), std::string_view::npos);
}

} // namespace
