// json_quote and json_unescape on any bytes: quoting reads back unchanged,
// a quoted text is one whole value to the scanner, and unescaping any text
// follows the plain second reading of its rules.
#include <string>

#include "data/data.h"
#include "fuzz_support.h"
#include "json_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view bytes = fuzz_bytes(data, size);

    std::string quoted = json_quote(bytes);
    FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
    for (char c : quoted)
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20); // no raw control byte in the file
    FUZZ_CHECK(json_unescape(quoted) == bytes);

    // As a value and as a key, the quoted text survives a scan whole.
    JsonFields fields = scan_json_fields("{\"k\": " + quoted + ", " + quoted + ": 1}");
    FUZZ_CHECK(fields.size() == 2);
    FUZZ_CHECK(fields[0].key == "k" && fields[0].value == quoted);
    FUZZ_CHECK(fields[1].key == bytes && fields[1].value == "1");
    FUZZ_CHECK(json_get_string(fields, "k") == bytes);

    FUZZ_CHECK(json_unescape(bytes) == model_unescape(bytes));
    return 0;
}
