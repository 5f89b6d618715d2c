// has_title_keyword on any path: only the file name counts, letter case does
// not, and a name keeps its title word whatever is added around it.
#include <string>

#include "build/build.h"
#include "fuzz_support.h"

namespace {

std::string with_case(std::string_view text, bool upper) {
    std::string out(text);
    for (char &c : out) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A plain reading: does the lower-cased name hold one of the two words?
bool model(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string name =
        with_case(slash == std::string_view::npos ? path : path.substr(slash + 1), false);
    return name.find("lunafell") != std::string::npos || name.find("kesl") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path(fuzz_bytes(data, size));
    bool found = has_title_keyword(path);
    FUZZ_CHECK(found == model(path));
    FUZZ_CHECK(has_title_keyword(with_case(path, true)) == found);
    FUZZ_CHECK(has_title_keyword(with_case(path, false)) == found);

    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    FUZZ_CHECK(has_title_keyword("/home/kesl lunafell/" + name) == found);
    FUZZ_CHECK(has_title_keyword(name) == found);
    if (found)
        FUZZ_CHECK(has_title_keyword("x" + name + ".iso"));
    return 0;
}
