// Plain JSON text types shared by every subsystem.
#pragma once

#include <string>
#include <vector>

// One top-level member: the unescaped key and the raw value text.
struct JsonField {
    std::string key;
    std::string value;
};

// Members in text order; duplicates kept, lookups take the first.
using JsonFields = std::vector<JsonField>;
