// SPDX-License-Identifier: GPL-3.0-or-later
// Builds BSA archives in memory for tests, fuzz seeds and benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testbsa {

struct File {
    File(std::string name, std::string content, std::optional<bool> compressed = {},
         std::optional<std::string> stream = {}, std::optional<std::uint32_t> declaredSize = {},
         std::optional<std::string> embeddedName = {})
        : name(std::move(name)), content(std::move(content)), compressed(compressed),
          stream(std::move(stream)), declaredSize(declaredSize), embeddedName(std::move(embeddedName)) {}

    std::string name;    // bytes as stored (Windows-1252)
    std::string content; // uncompressed content
    // Compressed or stored; unset follows the archive's default (flag 0x4).
    std::optional<bool> compressed;
    // Hostile or hand-made blocks: the compressed stream stored in place of
    // the real one, and the uncompressed size written before it.
    std::optional<std::string> stream;
    std::optional<std::uint32_t> declaredSize;
    // The name embedded before the data where the archive embeds names;
    // unset gives folder\name.
    std::optional<std::string> embeddedName;
};

struct Folder {
    std::string name;
    std::vector<File> files;
};

struct Options {
    std::uint32_t version = 104;
    std::uint32_t archiveFlags = 0x3; // folder (0x1) and file (0x2) names present
    std::string sign = std::string("BSA\0", 4);
    std::uint32_t fileFlags = 0;
    std::uint32_t folderRecordsOffset = 36;
    // The hashes the games compute from the names, in place of numbers that
    // only count the folders (0x1000 on) and files (0x2000 on).
    bool nameHashes = false;
};

// The hash a game computes of a folder path or a file name (ASCII).
std::uint64_t NameHash(const std::string& name, bool folder);

// Where the writer put things, for tests that damage an archive.
struct Layout {
    std::uint64_t folderRecords = 0;
    std::uint64_t folderBlocks = 0;
    std::uint64_t names = 0;
    std::vector<std::uint64_t> folderBlock;           // per folder
    std::vector<std::vector<std::uint64_t>> fileRecord; // per folder, per file
    std::vector<std::vector<std::uint64_t>> data;       // per folder, per file
};

// The header followed by everything from the folder records on. When the
// records do not follow the header, the bytes between are a hole that is not
// held in memory: WriteFile leaves it sparse.
struct Archive {
    std::vector<std::uint8_t> bytes;
    Layout layout;
    std::uint64_t hole = 0; // bytes[36..] lie at 36 + hole in the file

    void write(const std::string& path) const;
};

Archive Build(const std::vector<Folder>& folders, const Options& options = {});

// A zlib stream of the given bytes.
std::string Zlib(const std::string& content, int level = 6);
// An LZ4 frame of the given bytes (how version 105 compresses).
std::string Lz4(const std::string& content);

// The older layout that starts with 00 01 00 00: files given as full paths
// (backslashes) and contents, all stored, in the order given.
std::vector<std::uint8_t> BuildMagic100(const std::vector<std::pair<std::string, std::string>>& files);

void PutU32(std::vector<std::uint8_t>& bytes, std::uint64_t pos, std::uint32_t value);
void PutU64(std::vector<std::uint8_t>& bytes, std::uint64_t pos, std::uint64_t value);
// Header fields by their byte offset.
enum HeaderField : std::uint64_t {
    kVersion = 4,
    kFolderRecordsOffset = 8,
    kArchiveFlags = 12,
    kFolderCount = 16,
    kFilesCount = 20,
    kTotalFoldersNameLength = 24,
    kTotalFilesNameLength = 28,
};

// Writes bytes to path, replacing what was there.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Builds and writes in one go.
void WriteArchive(const std::string& path, const std::vector<Folder>& folders,
                  const Options& options = {});

} // namespace testbsa
