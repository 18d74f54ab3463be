// Names and extensions of entries, appended to an archive's name storage,
// which the entries' views point into.
#pragma once

#include <string_view>

#include "Cp1252.h"

// Appends a name's extension to store and returns where it stands: the text
// after the name's last dot, provided no path separator follows that dot,
// upper-cased for the letters a to z only.
template <typename Store> std::string_view AppendExtension(Store& store, std::string_view name) {
    std::size_t dot = name.find_last_of(".\\:/");
    if (dot == std::string_view::npos || name[dot] != '.' || dot + 1 == name.size()) return {};
    const std::size_t start = store.size();
    for (char c : name.substr(dot + 1))
        store.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return std::string_view(store.data() + start, store.size() - start);
}

// Appends a decoded name to store and returns where it stands.
template <typename Store> std::string_view AppendName(Store& store, std::string_view raw) {
    const std::size_t start = store.size();
    AppendCp1252AsUtf8(store, raw);
    return std::string_view(store.data() + start, store.size() - start);
}
