// file_url_for_path and music_folder_path on any bytes: the address holds only
// unreserved bytes and upper-case %XX escapes, escapes nothing it need not,
// and decodes back to the path; the music folder is the root's, made absolute.
#include <string>

#include "fuzz_support.h"
#include "menu/menu.h"

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower case is not what the launcher writes
}

void check_url(std::string_view path) {
    std::string url = file_url_for_path(path);
    FUZZ_CHECK(url.starts_with("file://"));
    std::string decoded;
    for (size_t i = 7; i < url.size(); ++i) {
        auto c = static_cast<unsigned char>(url[i]);
        if (c != '%') {
            FUZZ_CHECK(unreserved(c));
            decoded += static_cast<char>(c);
            continue;
        }
        FUZZ_CHECK(i + 2 < url.size());
        int high = hex_value(url[i + 1]);
        int low = hex_value(url[i + 2]);
        FUZZ_CHECK(high >= 0 && low >= 0);
        auto byte = static_cast<unsigned char>(high * 16 + low);
        FUZZ_CHECK(!unreserved(byte));
        decoded += static_cast<char>(byte);
        i += 2;
    }
    FUZZ_CHECK(decoded == path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view input = fuzz_bytes(data, size);
    check_url(input);

    // "root\ncwd": the folder sits under the root, and under cwd unless already absolute.
    std::vector<std::string_view> parts = fuzz_split(input, '\n', 2);
    std::string_view root = parts[0];
    std::string_view cwd = parts.size() == 2 ? parts[1] : std::string_view();
    std::string folder = music_folder_path(root, cwd);
    std::string own = std::string(root) + "/private/UserMusic";
    if (own.starts_with('/') || cwd.empty())
        FUZZ_CHECK(folder == own);
    else
        FUZZ_CHECK(folder == std::string(cwd) + "/" + own);
    check_url(folder);
    return 0;
}
