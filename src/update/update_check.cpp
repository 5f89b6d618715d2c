#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "app/state.h"
#include "child/child.h"
#include "data/data.h"
#include "update/update.h"

namespace {

// Fixed when the launcher is packaged.
constexpr std::string_view kAccountPrefix = LAUNCHER_RELEASE_ACCOUNT_PREFIX;
constexpr std::string_view kBaseUrl = LAUNCHER_RELEASE_BASE_URL;

constexpr std::string_view kTagPath = "/releases/tag/v";
constexpr const char *kResultFile = "private/launcher-update.txt";

using Version = std::array<int32_t, 3>;

struct ScannedVersion {
    Version numbers{};
    size_t consumed = 0;
};

bool is_scan_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads "N.N.N" the way "%d.%d.%d" does (blanks and a sign before each
// number), but refuses a number that does not fit rather than overflowing.
std::optional<ScannedVersion> scan_version(std::string_view text) {
    ScannedVersion out;
    size_t i = 0;
    for (size_t part = 0; part < 3; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
        while (i < text.size() && is_scan_space(text[i]))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return std::nullopt;
        // Accumulate towards the negative end, which holds one more value.
        int64_t value = 0;
        constexpr int64_t lowest = std::numeric_limits<int32_t>::min();
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            value = value * 10 - (text[i] - '0');
            if (value < lowest)
                return std::nullopt;
        }
        if (!negative) {
            value = -value;
            if (value > std::numeric_limits<int32_t>::max())
                return std::nullopt;
        }
        out.numbers[part] = static_cast<int32_t>(value);
    }
    out.consumed = i;
    return out;
}

// The version at the end of an address on our release host, or nothing when
// the address is anywhere else or the version is not three plain numbers.
std::optional<std::string_view> tagged_version(std::string_view address, std::string_view prefix) {
    size_t p = address.rfind(kTagPath);
    if (p == std::string_view::npos || !address.starts_with(prefix))
        return std::nullopt;
    // Only the repository name may sit between the account and the tag.
    if (p != address.find('/', prefix.size()))
        return std::nullopt;
    std::string_view v = address.substr(p + kTagPath.size());
    if (v.find_first_not_of("0123456789.") != std::string_view::npos)
        return std::nullopt;
    return v;
}

} // namespace

std::string_view release_account_prefix() {
    return kAccountPrefix;
}
std::string_view release_base_url() {
    return kBaseUrl;
}

std::optional<ReleaseNews> release_news(std::string_view final_address, std::string_view prefix,
                                        std::string_view base, std::string_view installed) {
    std::optional<std::string_view> v = tagged_version(final_address, prefix);
    if (!v)
        return std::nullopt;
    std::optional<ScannedVersion> latest = scan_version(*v);
    if (!latest || latest->consumed != v->size())
        return std::nullopt;
    // Whatever follows the installed patch number (a "-beta") does not count.
    std::optional<ScannedVersion> have = scan_version(installed);
    if (!have || latest->numbers <= have->numbers)
        return std::nullopt;
    ReleaseNews news;
    news.version = std::string(*v);
    news.page_url = std::string(base) + std::string(kTagPath) + news.version;
    return news;
}

void start_update_check(LauncherState &state) {
    std::error_code ignored;
    std::filesystem::create_directories(root_path(state.root_dir, "private"), ignored);
    std::string result_path = root_path(state.root_dir, kResultFile);

    state.update.pid = -1;
    // Opened here, not by the child: a FIFO or device in its place would
    // otherwise hold the launcher inside posix_spawnp. Refused, no check.
    int result_fd = open_own_file(result_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (result_fd < 0)
        return;
    std::string latest_url = std::string(kBaseUrl) + "/releases/latest";
    ChildSpec launch;
    launch.argv = {"curl",      "-fsIL", "--max-time",       "10",      "-o",
                   "/dev/null", "-w",    "%{url_effective}", latest_url};
    launch.search_path = true;
    launch.stdout_fd = result_fd;
    state.update.pid = spawn_child(launch);
    close(result_fd); // the child has its own copy
}

void poll_update_check(LauncherState &state) {
    if (state.update.pid <= 0)
        return;
    // With SIGCHLD ignored by whoever started us the child reaps itself, and
    // its result is lost: that counts as a failed check.
    ChildExit exit = poll_child(state.update.pid);
    if (!exit.ended)
        return;
    state.update.pid = -1;
    if (!exit.succeeded)
        return;
    std::string address = read_whole_file(root_path(state.root_dir, kResultFile));
    std::optional<ReleaseNews> news =
        release_news(address, kAccountPrefix, kBaseUrl, state.update.installed_version);
    if (!news)
        return;
    state.update.newer_version = std::move(news->version);
    state.update.release_page_url = std::move(news->page_url);
}
