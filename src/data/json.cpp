#include "data/data.h"

// Stand-ins until the scanner lands.
std::string read_whole_file(const std::string &) { return {}; }
JsonFields scan_json_fields(std::string_view) { return {}; }
const std::string *json_find(const JsonFields &, std::string_view) { return nullptr; }
bool json_get_bool(const JsonFields &, std::string_view, bool fallback) { return fallback; }
int32_t json_get_int(const JsonFields &, std::string_view, int32_t fallback) { return fallback; }
std::string json_get_string(const JsonFields &, std::string_view) { return {}; }
std::string json_unescape(std::string_view) { return {}; }
std::string root_path(std::string_view root, std::string_view name)
{
    std::string path(root);
    path += '/';
    path += name;
    return path;
}
