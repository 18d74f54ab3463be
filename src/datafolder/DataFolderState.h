// SPDX-License-Identifier: GPL-3.0-or-later
// What a TDataFolder holds, shared by the source files that open, hash and
// extract it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ContentHash.h"
#include "DataFolder.h"
#include "DataSources.h"
#include "LargeAllocator.h"
#include "NameLookup.h"
#include "Bsa.h"

using LargeString = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;

struct TDataFolder::State {
    TLoadOrder order;
    std::vector<TDataSource> sources;
    std::vector<std::unique_ptr<TBSA>> archives; // per source; null for loose files
    // Size and modification time of each source's file, for the hash cache.
    struct Stamp {
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
    };
    std::vector<Stamp> stamps;
    std::vector<TLooseFile> loose;

    // The large arrays come from LargeAllocator: filling them then costs a
    // few page faults instead of thousands.
    LargeString pathText; // every merged path, one after the other
    std::vector<TMergedFolder> folders;
    std::vector<TMergedPath, LargeAllocator<TMergedPath>> paths;
    std::vector<TDataProvider, LargeAllocator<TDataProvider>> providers;
    std::unique_ptr<std::atomic<std::uint8_t>[]> status;

    std::unique_ptr<THashCache> cache; // null without a cache
    std::vector<TFolderHandle> layerFds; // each layer's folder, for reading loose files

    // Opens loose file k for reading (links followed wherever they lead,
    // as the game follows them) and tells its size; -1 with the message in
    // Error when it is not a regular file or cannot be opened.
    int OpenLoose(std::uint32_t k, std::string& Error, std::uint64_t* Size = nullptr) const;
    // Hashes the providers of the given paths whose status is Unknown (see
    // TDataFolder::HashConflicts).
    // The content of one version, hashed; false with the reason in Error.
    bool HashVersion(const TDataProvider& p, TBSAExtractResult& scratch,
                     std::vector<std::uint8_t>& piece, TContentHash& hash,
                     std::string& error) const;
    // Hashes a BSA entry's data block, read already; false when the block
    // is anything but plain, or its content large (HashVersion then streams
    // it, and says what is wrong).
    bool HashBlock(const TDataProvider& p, const std::uint8_t* block,
                   std::vector<std::uint8_t>& out, TContentHash& hash) const;
    // Writes one version into the folder dirFd under leaf; display names
    // the file in messages.
    TDataExtractResult WriteVersion(const TDataProvider& p, int dirFd, const std::string& leaf,
                                    const std::string& display) const;
    THashOutcome HashPaths(const std::vector<std::uint32_t>& paths, const TDataProgress& progress,
                           const std::atomic<bool>* stop, unsigned jobs);
    // The work of one HashPaths call, in its steps.
    struct HashJob;

    // Reads the size and time of a loose provider's file when still unknown.
    void StatLoose(TDataProvider& p);
    // The cache key of a provider's content.
    THashKey KeyOf(const TDataProvider& p, const TMergedPath& path) const;
    // Sets the status of a path whose providers' sizes are known: Different
    // when they differ, else from the cache when every content is in it,
    // else Unknown.
    void SettleStatus(std::uint32_t path);
};

// ASCII lower case, '/' turned into '\\', no leading, trailing or doubled
// '\\': a path as the merged index shows it (other letters as the source
// spells them). True when it holds anything but ASCII.
template <typename String> bool AppendPathText(String& out, std::string_view path) {
    const std::size_t start = out.size();
    unsigned char high = 0;
    for (char c : path) {
        high |= static_cast<unsigned char>(c);
        c = c == '/' ? '\\' : LowerAscii(c);
        if (c == '\\' && (out.size() == start || out.back() == '\\')) continue;
        out.push_back(c);
    }
    if (out.size() > start && out.back() == '\\') out.pop_back();
    return (high & 0x80) != 0;
}

// The path as AppendPathText gives it, folded as Windows compares names
// (FoldName: A-Z and the letters of Windows-1252, the length kept): how
// paths are compared, loose files' and archive entries' alike. Names of
// ASCII alone, nearly all of them, take no second pass.
template <typename String> void AppendPathKey(String& out, std::string_view path) {
    const std::size_t start = out.size();
    if (AppendPathText(out, path)) FoldNameInPlace(out.data() + start, out.size() - start);
}

// Text as shown in the index (AppendPathText) folded, for comparing with
// keys; Scratch holds it when folding changes anything.
inline std::string_view FoldedText(std::string_view Text, std::string& Scratch) {
    for (const char c : Text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            Scratch.assign(Text);
            FoldNameInPlace(Scratch.data(), Scratch.size());
            return Scratch;
        }
    return Text;
}

// The folder part of a path key ("" for a path in Data itself).
inline std::string_view FolderOf(std::string_view key) {
    const std::size_t cut = key.rfind('\\');
    return cut == std::string_view::npos ? std::string_view() : key.substr(0, cut);
}
