// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the pack writer: what is written (the units of each file's data,
// the entries and folders of each archive's directory) and the planner
// that lays out each archive's directory from the source's names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Dds.h"
#include "Packer.h"

namespace pack {

constexpr std::uint64_t kPiece = 4 << 20; // also an LZ4 frame's largest block
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

inline void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void Put64(std::vector<std::uint8_t>& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// ---- What is written --------------------------------------------------------------------

struct Unit {
    std::uint32_t file = 0;
    std::uint64_t offset = 0, length = 0; // in the source file
    TPackCodec codec = TPackCodec::None;
    std::uint32_t overhead = 0; // bytes a compressed block adds to its stream (BSA: the size)
    std::uint32_t pieces = 1;
    std::uint16_t firstMip = 0, lastMip = 0;
    // Copied through from an archive being changed: length bytes from
    // offset in it, written as they lie (no pieces go through the ring);
    // stored compressed or not, unpacked bytes of content (BA2).
    bool copied = false, copiedCompressed = false;
    std::uint32_t unpacked = 0;
    // Once written.
    std::uint64_t at = 0, packed = 0;
    bool compressed = false;
};

struct Entry {
    std::uint32_t file = 0;
    std::uint32_t firstUnit = 0, units = 0;
    std::uint64_t hash = 0;     // BSA
    std::string_view name;      // BSA: the name in its folder
    TextureInfo texture;        // BA2 textures
    std::uint8_t tileMode = 8;  // BA2 textures
    std::uint64_t offset = 0, block = 0; // BSA, once written
};

struct BsaFolder {
    std::string_view name;
    std::uint64_t hash = 0;
    std::uint32_t first = 0, count = 0; // entries
};

struct Layout {
    const TPackArchive* archive = nullptr;
    std::vector<Entry> entries; // in the order of their data
    std::vector<BsaFolder> folders;
    std::uint64_t dataStart = 0;
    std::uint32_t contentFlags = 0;
};

struct PieceRef {
    std::uint32_t unit = 0, index = 0;
};

inline std::uint64_t PieceStart(std::uint32_t k) { return std::uint64_t{k} * kPiece; }
inline std::uint64_t PieceLength(const Unit& u, std::uint32_t k) {
    return u.pieces == 1 ? u.length : std::min(kPiece, u.length - PieceStart(k));
}

// What a BA2 record knows its entry by: CRC-32 of the lower-cased stem, the
// extension's first four bytes (lower case, zero-padded), and CRC-32 of
// the folder path.
struct Ba2Key {
    std::uint32_t name = 0, dir = 0;
    char ext[4] = {};
    std::uint32_t file = 0;
};

Ba2Key MakeBa2Key(std::string_view path, std::uint32_t file);

// ---- Reading the sources ---------------------------------------------------------------

// Opens a source file to read (PackPipeline.cpp): -1 with a message naming
// it when it cannot be opened, is no longer a regular file, or is no longer
// the file the folder's walk found, with its size and times.
int OpenSource(const TPackFile& f, const std::string& root, std::string& error);
// After reading from fd: false with a message naming the file when it is
// no longer as the folder's walk found it.
bool StillAsFound(int fd, const TPackFile& f, const std::string& root, std::string& error);

// ---- Laying out the directories ---------------------------------------------------------

class Planner {
  public:
    Planner(const TPackSource& source, std::vector<Unit>& units, std::string& error)
        : source_(source), units_(units), error_(error) {}

    bool layout(const TPackArchive& archive, Layout& out);

  private:
    std::string shown(std::uint32_t i) const;
    bool fail(std::string message);
    void addUnit(std::uint32_t file, std::uint64_t offset, std::uint64_t length, TPackCodec codec,
                 std::uint32_t overhead);
    void addCopied(std::uint32_t file, const TPackCopyPiece& piece);
    // What an entry's data takes at most: a file's size, or the stored
    // bytes of an entry copied through.
    std::uint64_t sizeOf(const TPackFile& f) const;
    static std::uint32_t ContentFlag(std::string_view lowerFolder);
    bool bsaFolders(const TPackArchive& archive,
                    std::map<std::string, std::vector<std::uint32_t>>& byFolder,
                    std::map<std::string, std::string_view>& spelling);
    bool bsaEntries(const std::vector<std::uint32_t>& files, const TArchiveFormat& format,
                    Layout& out, BsaFolder& folder);
    bool bsa(const TPackArchive& archive, Layout& out);
    bool ba2(const TPackArchive& archive, Layout& out);
    bool readTexture(std::uint32_t i, TDdsLayout& dds);

    const TPackSource& source_;
    std::vector<Unit>& units_;
    std::string& error_;
};

} // namespace pack
