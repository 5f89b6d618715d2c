// fit_text_tail on any text and any width of 3 or more: never longer than
// the width, short texts unchanged, long ones "..." and the text's own end.
#include <string>

#include "fuzz_support.h"
#include "render/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    // Widths below 3 leave no room for the dots and are never asked for.
    size_t n = 3 + data[0];
    std::string_view text = fuzz_bytes(data + 1, size - 1);

    std::string fitted = fit_text_tail(text, n);
    FUZZ_CHECK(fitted.size() <= n);
    if (text.size() <= n) {
        FUZZ_CHECK(fitted == text);
    } else {
        FUZZ_CHECK(fitted.size() == n);
        FUZZ_CHECK(fitted.starts_with("..."));
        FUZZ_CHECK(text.ends_with(std::string_view(fitted).substr(3)));
    }
    return 0;
}
