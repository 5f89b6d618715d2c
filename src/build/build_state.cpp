#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "build/build.h"
#include "data/data.h"

namespace fs = std::filesystem;

static constexpr std::string_view kReceiptMarker = "\"built-unverified\"";
static constexpr std::string_view kSetupPrefix = "setup-";

// Looked up afresh on every call: a build finished or removed elsewhere
// must show on the next frame.
bool is_build_present(const std::string &root_dir) {
    std::error_code ec;
    // Any object counts, and a dangling link is not one.
    if (fs::exists(fs::status(root_path(root_dir, "private/active-build.json"), ec)))
        return true;

    fs::directory_iterator it(root_path(root_dir, "private"), ec);
    if (ec)
        return false;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path &entry = it->path();
        // The name is checked first so only setup folders cost a read.
        if (!entry.filename().native().starts_with(kSetupPrefix))
            continue;
        std::string receipt = read_whole_file(entry.native() + "/build-receipt.json");
        if (receipt.find(kReceiptMarker) != std::string::npos)
            return true;
    }
    // A listing that fails part-way ends here too.
    return false;
}
