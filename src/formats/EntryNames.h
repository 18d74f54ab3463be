// SPDX-License-Identifier: GPL-3.0-or-later
// Names and extensions of entries, appended to an archive's name storage,
// which the entries' views point into.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Cp1252.h"
#include "LargeAllocator.h"
#include "NameEncoding.h"
#include "Text.h"

// Where a name's extension starts: just after its last dot, provided no
// path separator ('\\', ':' or '/') follows that dot; npos without one.
inline std::size_t ExtensionStart(std::string_view name) {
    // Every name of an archive passes here on loading, twice.
    for (std::size_t i = name.size(); i-- > 0;) {
        const char c = name[i];
        if (c == '.') return i + 1;
        if (c == '\\' || c == ':' || c == '/') break;
    }
    return std::string_view::npos;
}

// Appends a name's extension to store and returns where it stands: the text
// after the name's last dot, provided no path separator follows that dot,
// upper-cased for the letters a to z only.
template <typename Store> std::string_view AppendExtension(Store& store, std::string_view name) {
    const std::size_t from = ExtensionStart(name);
    if (from == std::string_view::npos || from == name.size()) return {};
    const std::size_t start = store.size();
    for (char c : name.substr(from))
        store.push_back(UpperAscii(c));
    return std::string_view(store.data() + start, store.size() - start);
}

// The length of the extension AppendExtension appends for name.
inline std::size_t ExtensionLength(std::string_view name) {
    const std::size_t from = ExtensionStart(name);
    return from == std::string_view::npos ? 0 : name.size() - from;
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
    for (std::string_view path : paths)
        room += decoder.Length(path);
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
    // Takes the next entry's path; returns its name (the part after its
    // folder). Separators is "\\" or "\\/".
    std::string_view Add(std::string_view path, std::string_view separators) {
        std::size_t cut = LastOf(path, 0, '\\');
        if (separators.find('/') != std::string_view::npos) {
            // A slash after the last backslash, if any, ends the folder.
            const std::size_t from = cut == std::string_view::npos ? 0 : cut + 1;
            if (const std::size_t slash = LastOf(path, from, '/'); slash != std::string_view::npos)
                cut = slash;
        }
        const std::string_view folder = cut == std::string_view::npos ? "" : path.substr(0, cut);
        // Entries mostly come folder by folder: the folder of the entry
        // before is tried first, before the folder is looked up.
        if (folders.empty() || folder != folders[last_]) {
            const auto it = index_.find(folder);
            if (it != index_.end()) {
                last_ = it->second;
            } else {
                last_ = static_cast<std::uint32_t>(folders.size());
                index_.emplace(folder, last_);
                folders.push_back(folder);
                sizes.push_back(0);
            }
        }
        folderOf.push_back(last_);
        ++sizes[last_];
        return cut == std::string_view::npos ? path : path.substr(cut + 1);
    }
    // Room for count entries.
    void Reserve(std::size_t count) { folderOf.reserve(count); }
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

    // Reorders items (one per entry, in the order the entries were added)
    // into slot order, in place: no second array of them.
    template <typename Items> void LayOut(Items& items) const {
        std::vector<bool> placed(bySlot.size());
        for (std::size_t s = 0; s < bySlot.size(); ++s) {
            if (placed[s]) continue;
            // Slot j takes the item of slot bySlot[j], round the cycle
            // through s.
            auto held = std::move(items[s]);
            for (std::size_t j = s;;) {
                placed[j] = true;
                const std::size_t k = bySlot[j];
                if (k == s) {
                    items[j] = std::move(held);
                    break;
                }
                items[j] = std::move(items[k]);
                j = k;
            }
        }
    }

    std::vector<std::string_view> folders; // folder paths
    std::vector<std::size_t> sizes;         // entries per folder
    std::vector<std::size_t> starts;        // first slot of each folder
    std::vector<std::uint32_t> folderOf;    // folder of each entry
    std::vector<std::uint32_t> bySlot;      // entry of each slot

  private:
    // The last c in text at or after from; npos when there is none.
    static std::size_t LastOf(std::string_view text, std::size_t from, char c) {
        if (from >= text.size()) return std::string_view::npos;
        const void* at = ::memrchr(text.data() + from, c, text.size() - from);
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data())
                  : std::string_view::npos;
    }
    std::unordered_map<std::string_view, std::uint32_t> index_;
    std::uint32_t last_ = 0; // the folder of the entry added last
};
