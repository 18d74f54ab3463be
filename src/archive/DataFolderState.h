// What a TDataFolder holds, shared by the files that define its parts
// (opening and merging, hashing, extracting).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ContentHash.h"
#include "DataFolder.h"
#include "DataSources.h"
#include "bsa.h"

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
    std::string looseRoot; // the Data folder as resolved, for reading loose files

    std::string pathText; // every merged path, one after the other
    std::vector<TMergedFolder> folders;
    std::vector<TMergedPath> paths;
    std::vector<TDataProvider> providers;
    std::unique_ptr<std::atomic<std::uint8_t>[]> status;

    std::unique_ptr<THashCache> cache; // null without a cache
    TFolderHandle dataFd;              // the Data folder, for reading loose files

    // Opens loose file k for reading, never through a link that leads out
    // of Data; -1 with the message in Error.
    int OpenLoose(std::uint32_t k, std::string& Error) const;
    // Hashes the providers of the given paths whose status is Unknown (see
    // TDataFolder::HashConflicts).
    // The content of one version, hashed; false with the reason in Error.
    bool HashVersion(const TDataProvider& p, TBSAExtractResult& scratch,
                     std::vector<std::uint8_t>& piece, TContentHash& hash,
                     std::string& error) const;
    // Writes one version into the folder dirFd under leaf; display names
    // the file in messages.
    TDataExtractResult WriteVersion(const TDataProvider& p, int dirFd, const std::string& leaf,
                                    const std::string& display) const;
    THashOutcome HashPaths(const std::vector<std::uint32_t>& paths, const TDataProgress& progress,
                           const std::atomic<bool>* stop, unsigned jobs);

    // The cache key of a provider's content.
    THashKey KeyOf(const TDataProvider& p, const TMergedPath& path) const;
    // Sets the status of a path whose providers' sizes are known: Different
    // when they differ, else from the cache when every content is in it,
    // else Unknown.
    void SettleStatus(std::uint32_t path);
};

// ASCII lower case, '/' turned into '\', no leading, trailing or doubled
// '\': how paths are compared.
void AppendPathKey(std::string& out, std::string_view path);
