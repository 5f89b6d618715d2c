// Plain JSON text types shared by every subsystem.
#pragma once

#include <string>
#include <vector>

// One top-level member: the unescaped key and the raw value text.
struct JsonField {
    std::string key;
    std::string value;
    // The key as the file wrote it, quotes included, so that a member the
    // launcher does not write goes back out byte for byte; empty for a key
    // the launcher wrote.
    std::string key_text = {};
};

// Members in text order; duplicates kept, lookups take the first.
using JsonFields = std::vector<JsonField>;
