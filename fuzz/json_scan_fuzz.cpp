// scan_json_fields and the getters on any text: the same fields as a plain
// second reading of the rules, trimmed values taken from the text, and getters
// that agree with their rules.
#include <string>

#include "data/data.h"
#include "fuzz_support.h"
#include "json_model.h"

static void check_getters(const JsonFields &fields, std::string_view key) {
    const std::string *value = json_find(fields, key);
    const std::string *first = nullptr;
    for (const JsonField &field : fields)
        if (!first && field.key == key)
            first = &field.value;
    FUZZ_CHECK(value == first);

    for (bool fallback : {false, true}) {
        bool expected = !value              ? fallback
                        : *value == "true"  ? true
                        : *value == "false" ? false
                                            : fallback;
        FUZZ_CHECK(json_get_bool(fields, key, fallback) == expected);
    }
    for (int32_t fallback : {-7, 0, 1080})
        FUZZ_CHECK(json_get_int(fields, key, fallback) == model_get_int(value, fallback));

    std::string text = json_get_string(fields, key);
    if (!value || value->empty() || (*value)[0] != '"')
        FUZZ_CHECK(text.empty());
    else
        FUZZ_CHECK(text == model_unescape(*value));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text = fuzz_bytes(data, size);
    JsonFields fields = scan_json_fields(text);
    JsonFields model = model_scan(text);

    FUZZ_CHECK(fields.size() == model.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        FUZZ_CHECK(fields[i].key == model[i].key);
        FUZZ_CHECK(fields[i].value == model[i].value);
        // The key's own text of the file, quotes included, that reads as the key.
        const std::string &key_text = fields[i].key_text;
        FUZZ_CHECK(key_text.size() >= 2 && key_text.front() == '"' && key_text.back() == '"');
        FUZZ_CHECK(text.find(key_text) != std::string_view::npos);
        FUZZ_CHECK(model_unescape(key_text) == fields[i].key);
        const std::string &value = fields[i].value;
        // Raw text of the file, blanks trimmed at both ends.
        FUZZ_CHECK(text.find(value) != std::string_view::npos);
        FUZZ_CHECK(value.empty() || (!model_blank(value.front()) && !model_blank(value.back())));
    }
    if (text.find('{') == std::string_view::npos)
        FUZZ_CHECK(fields.empty());

    for (std::string_view key : {"height", "msaa", "fog", "title_idle", "iso", "version"})
        check_getters(fields, key);
    if (!fields.empty()) {
        check_getters(fields, fields.front().key);
        check_getters(fields, fields.back().key);
    }
    return 0;
}
