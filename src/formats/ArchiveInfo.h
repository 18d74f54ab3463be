// SPDX-License-Identifier: GPL-3.0-or-later
// Properties of an archive and of one of its entries, as the Properties
// view and `pelkran-cli info` show them: the facts first, then the same as
// lines of name and value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TBSA;
class TBSAFile;

struct TInfoLine {
    std::string Name;
    std::string Value;
};
using TInfoLines = std::vector<TInfoLine>;

struct TArchiveInfo {
    std::string Format; // "BSA", "BA2", "BSA (Morrowind)"
    std::uint32_t Version = 0;
    std::string Games;       // the games that write this version
    std::string Type;        // BA2: "general files", "textures", "console textures"
    std::string Compression; // "zlib", "LZ4 frames", "LZ4 blocks", "none"
    bool HasFlags = false;   // BSA versions 103-105 only
    std::uint32_t Flags = 0;
    std::vector<std::string> FlagWords;
    std::uint32_t ContentFlags = 0;
    std::vector<std::string> ContentTypes;
    std::uint64_t Folders = 0;
    std::uint64_t Files = 0;
    std::uint64_t CompressedFiles = 0;
    std::uint64_t ArchiveSize = 0;  // the file on disk
    std::uint64_t StoredSize = 0;   // all entries' data as they lie in the archive
    std::uint64_t UnpackedSize = 0; // all entries' contents, of those whose size could be read
    std::uint64_t UnreadSizes = 0;  // entries whose size could not be read
};

// The archive's facts. Reads the size of each compressed BSA entry (4 bytes
// before its data) to add up the contents.
TArchiveInfo ArchiveInfo(const TBSA& archive);
TInfoLines ArchiveInfoLines(const TArchiveInfo& info);

// The names of the bits of a BSA's archive flags and content flags; bits
// without a name as "0x00000400".
std::vector<std::string> ArchiveFlagWords(std::uint32_t flags, std::uint32_t version);
std::vector<std::string> ContentTypeWords(std::uint32_t flags);

struct TEntryHash {
    std::string Name;  // "File name hash", "Folder name hash"...
    std::string Value; // "0x6E3B0C2A7A0C1F73"
};

struct TEntryInfo {
    std::string Path;             // folder\name
    std::int64_t Size = -1;       // uncompressed; -1 when it could not be read
    std::uint64_t StoredSize = 0; // its data in the archive
    // What the stored bytes hold besides the content (BSA entries): the
    // embedded name (its length byte and the name) and, when compressed,
    // the 4-byte word of the original size. The list's "Comp. Size" is
    // what is left.
    std::uint32_t NameBytes = 0;
    std::uint32_t SizeWordBytes = 0;
    bool Compressed = false;
    std::string Compression; // "zlib", "LZ4 frame", "LZ4 block", "" when stored
    std::uint64_t Offset = 0;
    std::string EmbeddedName; // a BSA entry whose data starts with its path: that path
    std::vector<TEntryHash> Hashes;
    // BA2 entries.
    bool Ba2 = false;
    unsigned Chunks = 0;
    bool Texture = false;
    unsigned Width = 0, Height = 0, Mips = 0, DxgiFormat = 0;
    bool CubeMap = false;
};

// The entry's facts; reads its size from the archive when the model does
// not know it yet. File may be a copy of the archive's entry (the windows
// pass one): its file record is found by its place in its folder.
TEntryInfo EntryInfo(const TBSA& archive, TBSAFile& file);
TInfoLines EntryInfoLines(const TEntryInfo& info);

// The stored size and, where the block holds more than the content, what:
// "49 bytes (4-byte size word + 45 compressed)", "60 bytes (11-byte
// embedded name + 4-byte size word + 45 compressed)".
std::string StoredSizeText(const TEntryInfo& info);

// A byte count as the lines give it: "1234 bytes (1.2 KB)"; "12 bytes".
std::string InfoBytes(std::uint64_t n);
