// Names and extensions of entries, appended to an archive's name storage,
// which the entries' views point into.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Cp1252.h"
#include "LargeAllocator.h"
#include "NameEncoding.h"
#include "Text.h"

// Appends a name's extension to store and returns where it stands: the text
// after the name's last dot, provided no path separator follows that dot,
// upper-cased for the letters a to z only.
template <typename Store> std::string_view AppendExtension(Store& store, std::string_view name) {
    std::size_t dot = name.find_last_of(".\\:/");
    if (dot == std::string_view::npos || name[dot] != '.' || dot + 1 == name.size()) return {};
    const std::size_t start = store.size();
    for (char c : name.substr(dot + 1))
        store.push_back(UpperAscii(c));
    return std::string_view(store.data() + start, store.size() - start);
}

// The length of the extension AppendExtension appends for name.
inline std::size_t ExtensionLength(std::string_view name) {
    std::size_t dot = name.find_last_of(".\\:/");
    if (dot == std::string_view::npos || name[dot] != '.') return 0;
    return name.size() - dot - 1;
}

// Room for a name, decoded, and its extension. In a multi-byte code page a
// byte of a character can look like a separator, so the extension is
// measured on the decoded name.
inline std::size_t DecodedNameLength(std::string_view raw, TNameDecoder& decoder) {
    if (decoder.encoding() == TNameEncoding::Windows1252) {
        const std::size_t ext = ExtensionLength(raw);
        return Cp1252Utf8Length(raw) + Cp1252Utf8Length(raw.substr(raw.size() - ext));
    }
    const std::string decoded = decoder.Decode(raw);
    return decoded.size() + ExtensionLength(decoded);
}

// Appends a decoded name to store and returns where it stands.
template <typename Store>
std::string_view AppendName(Store& store, std::string_view raw, TNameDecoder& decoder) {
    const std::size_t start = store.size();
    decoder.Append(store, raw);
    return std::string_view(store.data() + start, store.size() - start);
}

// Appends a name that is UTF-8 already.
template <typename Store> std::string_view AppendName(Store& store, std::string_view name) {
    const std::size_t start = store.size();
    store.append(name.data(), name.size());
    return std::string_view(store.data() + start, store.size() - start);
}

// Decodes full paths (raw, in the archive's code page, every one of them
// fed to scan) in place, into store, before they are cut into folders and
// names: in a multi-byte code page a byte of a character can look like a
// backslash.
inline void DecodePaths(std::span<std::string_view> paths, const TNameScan& scan,
                        TNameDecoder& decoder, LargeString& store) {
    if (scan.AllAscii()) return; // every code page reads ASCII as it is
    std::size_t room = 0;
    for (std::string_view path : paths) room += decoder.Length(path);
    store.reserve(room);
    for (std::string_view& path : paths) {
        const std::size_t start = store.size();
        decoder.Append(store, path);
        path = std::string_view(store.data() + start, store.size() - start);
    }
}

// Entries given by full paths, grouped into folders by what comes before the
// last separator: folders in order of first appearance, each folder's
// entries in the order they were added.
class TPathGroups {
  public:
    // Takes the next entry's path; returns its name (the part after its folder).
    std::string_view Add(std::string_view path, std::string_view separators) {
        const std::size_t cut = path.find_last_of(separators);
        const std::string_view folder = cut == std::string_view::npos ? "" : path.substr(0, cut);
        auto [it, added] = index_.emplace(folder, static_cast<std::uint32_t>(folders.size()));
        if (added) {
            folders.push_back(folder);
            sizes.push_back(0);
        }
        folderOf.push_back(it->second);
        ++sizes[it->second];
        return cut == std::string_view::npos ? path : path.substr(cut + 1);
    }
    // Once every entry is added: where each folder's entries start, and the
    // entry that goes into each slot when entries are laid out folder by folder.
    void Finish() {
        starts.assign(folders.size(), 0);
        for (std::size_t j = 1; j < folders.size(); ++j) starts[j] = starts[j - 1] + sizes[j - 1];
        bySlot.assign(folderOf.size(), 0);
        std::vector<std::size_t> fill = starts;
        for (std::size_t i = 0; i < folderOf.size(); ++i)
            bySlot[fill[folderOf[i]]++] = static_cast<std::uint32_t>(i);
    }

    std::vector<std::string_view> folders; // folder paths
    std::vector<std::size_t> sizes;         // entries per folder
    std::vector<std::size_t> starts;        // first slot of each folder
    std::vector<std::uint32_t> folderOf;    // folder of each entry
    std::vector<std::uint32_t> bySlot;      // entry of each slot

  private:
    std::unordered_map<std::string_view, std::uint32_t> index_;
};
