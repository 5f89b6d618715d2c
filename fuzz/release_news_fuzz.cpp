// release_news on any final address and installed version: news only for an
// address on the account prefix with one path segment before the tag and a
// version of three plain numbers, and then exactly when it is newer.
#include <array>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "update/update.h"

namespace {

constexpr std::string_view kTag = "/releases/tag/v";
constexpr std::string_view kPrefix = "https://releases.example.org/keslun/";
// 2147483648, one past the largest int32. Both parsers cap their running value near it, so a digit
// run of any length cannot overflow int64.
constexpr int64_t kTooBig = int64_t{1} << 31;

using Version = std::array<int64_t, 3>;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// "%d.%d.%d" of the installed text; a number too large for int32 makes it unknown.
std::optional<Version> installed_numbers(std::string_view text, bool &unknown) {
    Version out{};
    size_t i = 0;
    for (size_t part = 0; part < 3; ++part) {
        if (part > 0 && (i >= text.size() || text[i++] != '.'))
            return std::nullopt;
        while (i < text.size() && is_space(text[i]))
            ++i;
        bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        if (i >= text.size() || !is_digit(text[i]))
            return std::nullopt;
        int64_t value = 0;
        // The cap is one above kTooBig so that -2147483648, which fits int32, stays distinct from
        // -2147483649, which does not.
        for (; i < text.size() && is_digit(text[i]); ++i)
            value = std::min<int64_t>(value * 10 + (text[i] - '0'), kTooBig + 1);
        if (value > kTooBig || (!negative && value == kTooBig))
            unknown = true;
        out[part] = negative ? -value : value;
    }
    // Text after the third number is ignored, so "1.2.3-rc" reads as 1.2.3.
    return out;
}

// The three numbers of exactly "D+.D+.D+", or nothing.
std::optional<Version> plain_version(std::string_view v, bool &unknown) {
    Version out{};
    size_t i = 0;
    for (size_t part = 0; part < 3; ++part) {
        if (part > 0 && (i >= v.size() || v[i++] != '.'))
            return std::nullopt;
        if (i >= v.size() || !is_digit(v[i]))
            return std::nullopt;
        int64_t value = 0;
        for (; i < v.size() && is_digit(v[i]); ++i)
            value = std::min<int64_t>(value * 10 + (v[i] - '0'), kTooBig);
        // Only ever raised, since the caller passes the same flag to both parsers.
        unknown = unknown || value >= kTooBig;
        out[part] = value;
    }
    // Unlike the installed text, a tag with anything left over is refused.
    if (i != v.size())
        return std::nullopt;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // "address\ninstalled" on the usual prefix, or "prefix\naddress\ninstalled".
    std::vector<std::string_view> parts = fuzz_split(fuzz_bytes(data, size), '\n', 3);
    if (parts.size() < 2)
        return 0;
    std::string_view prefix = parts.size() == 3 ? parts[0] : kPrefix;
    std::string_view address = parts[parts.size() - 2];
    std::string_view installed = parts.back();
    std::string base = std::string(prefix) + "keslun-port";

    std::optional<ReleaseNews> news = release_news(address, prefix, base, installed);

    size_t p = address.rfind(kTag);
    // The tag must begin at the first slash after the prefix: "keslun-port/releases/tag/v1.2.3"
    // there passes, "a/b/releases/tag/v1.2.3" does not.
    bool on_account = p != std::string_view::npos && address.starts_with(prefix) &&
                      p == address.find('/', prefix.size());
    bool unknown = false;
    std::optional<Version> latest;
    if (on_account)
        latest = plain_version(address.substr(p + kTag.size()), unknown);
    std::optional<Version> have = installed_numbers(installed, unknown);

    // These hold for whatever news is returned, even when a number was too large to compare.
    if (news) {
        FUZZ_CHECK(on_account && latest && have);
        FUZZ_CHECK(address.starts_with(prefix));
        FUZZ_CHECK(news->version == address.substr(p + kTag.size()));
        FUZZ_CHECK(!news->version.empty());
        for (char c : news->version)
            FUZZ_CHECK(is_digit(c) || c == '.');
        FUZZ_CHECK(news->page_url == base + std::string(kTag) + news->version);
    }
    // Arrays compare from the first number on, so 1.10.0 is newer than 1.9.9 and an equal version
    // is no news. With a number outside int32 either answer is accepted.
    if (on_account && latest && have && !unknown)
        FUZZ_CHECK(news.has_value() == (*latest > *have));
    if (!have)
        FUZZ_CHECK(!news);
    return 0;
}
