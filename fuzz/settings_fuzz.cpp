// Loading and saving launcher.json from any file text: the saved text scans
// back to the same members with the same key bytes, every setting lands
// inside its table, a save leaves the members it does not write as they were
// and gives every copy of one it writes the same value, and loading what a
// save wrote gives the same settings again.
#include <iterator>
#include <string>

#include "app/state.h"
#include "data/data.h"
#include "fuzz_support.h"
#include "json_model.h"

namespace {

template <size_t N> bool in_table(const int32_t (&table)[N], int32_t value) {
    for (int32_t entry : table)
        if (entry == value)
            return true;
    return false;
}

void check_ranges(const LauncherState &state) {
    FUZZ_CHECK(state.resolution_index >= 0 && state.resolution_index < 5);
    FUZZ_CHECK(state.msaa_index >= 0 && state.msaa_index < 4);
    FUZZ_CHECK(state.volume_index >= 0 && state.volume_index < 5);
    FUZZ_CHECK(state.title_idle_index >= 0 && state.title_idle_index < 3);
    for (int32_t flag :
         {state.fog, state.shuffle, state.unlock_swimsuits, state.demo_cut_hold, state.free_camera})
        FUZZ_CHECK(flag == 0 || flag == 1);
}

bool same_settings(const LauncherState &a, const LauncherState &b) {
    for (int32_t kind = 0; kind < kSettingCount; ++kind)
        if (*launcher_setting(a, kind) != *launcher_setting(b, kind))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text = fuzz_bytes(data, size);
    JsonFields fields = scan_json_fields(text);

    // Every member comes back with its key and raw value; only a last value
    // left open by the file (a string or bracket) may run on into the closing brace.
    JsonFields again = scan_json_fields(launcher_settings_text(fields));
    FUZZ_CHECK(again.size() == fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        FUZZ_CHECK(again[i].key == fields[i].key);
        FUZZ_CHECK(again[i].key_text == fields[i].key_text);
        if (i + 1 < fields.size() || model_value_closed(fields[i].value))
            FUZZ_CHECK(again[i].value == fields[i].value);
    }

    LauncherState loaded;
    apply_launcher_settings(loaded, fields, 1080);
    check_ranges(loaded);
    FUZZ_CHECK(loaded.settings_fields.size() == fields.size());
    int32_t msaa = json_get_int(fields, "msaa", 1);
    FUZZ_CHECK(msaa_table[loaded.msaa_index] == msaa ||
               (!in_table(msaa_table, msaa) && loaded.msaa_index == 0));
    int32_t volume = json_get_int(fields, "volume", 100);
    FUZZ_CHECK(volume_table[loaded.volume_index] == volume ||
               (!in_table(volume_table, volume) && loaded.volume_index == 0));
    FUZZ_CHECK(loaded.fog == (json_get_bool(fields, "fog", true) ? 1 : 0));

    // A save followed by a load keeps every setting, whatever the desktop,
    // even when the file left its last value open.
    update_settings_fields(loaded);
    for (const JsonField &field : loaded.settings_fields) {
        if (field.key_text.empty()) { // a member the save wrote: every copy alike
            const std::string *first = json_find(loaded.settings_fields, field.key);
            FUZZ_CHECK(first && *first == field.value);
        } else { // untouched, so one of the members read, bytes as they were
            bool was_read = false;
            for (const JsonField &read : fields)
                was_read =
                    was_read || (read.key_text == field.key_text && read.value == field.value);
            FUZZ_CHECK(was_read);
        }
    }
    LauncherState reloaded;
    apply_launcher_settings(reloaded,
                            scan_json_fields(launcher_settings_text(loaded.settings_fields)), 480);
    FUZZ_CHECK(same_settings(loaded, reloaded));
    return 0;
}
