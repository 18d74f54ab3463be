// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveInfo.h"

#include <cstdio>

#include "Bsa.h"
#include "ByteSize.h"
#include "Cp1252.h"

namespace {

// Gathers facts about a loaded archive or one of its entries and words them as name and value
// lines. ArchiveInfo and EntryInfo fill plain structs from the model; ArchiveInfoLines and
// EntryInfoLines then turn those structs into text without touching the archive. The two stages
// agree through field values: an empty string, a false flag or a negative size makes the second
// stage drop a line or word it differently. The small helpers here format hexadecimal values, bit
// names and byte counts for both.
std::string Hex(std::uint64_t v, int digits) {
    char text[24];
    // digits is a minimum width, so a longer value is not cut. A 64-bit value needs at most 16
    // digits, which with 0x and the terminator makes 19 characters.
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return text;
}

std::string Join(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) {
        if (!s.empty()) s += ", ";
        s += w;
    }
    return s.empty() ? "none" : s;
}

// Names of bits, lowest first; bits without one as their hexadecimal value.
std::vector<std::string> BitWords(std::uint32_t flags, const char* const* names, unsigned count) {
    std::vector<std::string> words;
    for (unsigned bit = 0; bit < 32; ++bit) {
        // The one is unsigned and 32 bits wide, so the shift is defined for bit 31 too.
        const std::uint32_t mask = std::uint32_t{1} << bit;
        if (!(flags & mask)) continue;
        // The range test comes first, so names is not read past count; a null name also falls back
        // to the hexadecimal value. With ten names, 0x400 is bit 10 and gives "0x00000400".
        words.push_back(bit < count && names[bit] ? names[bit] : Hex(mask, 8));
    }
    return words;
}

std::string BsaGames(std::uint32_t version) {
    switch (version) {
    case 103:
        return "Oblivion";
    case 104:
        return "Fallout 3, Fallout: New Vegas, Skyrim";
    case 105:
        return "Skyrim Special Edition";
    }
    // An empty result makes ArchiveInfoLines leave out the Games line.
    return "";
}

std::string Ba2Games(std::uint32_t version) {
    switch (version) {
    case 1:
        return "Fallout 4, Fallout 76";
    case 7:
    case 8:
        return "Fallout 4 (next-generation update)";
    case 2:
    case 3:
        return "Starfield";
    }
    return "";
}

std::string Ba2TypeText(Ba2Type type) {
    switch (type) {
    case Ba2Type::General:
        return "general files (GNRL)";
    case Ba2Type::Texture:
        return "textures (DX10)";
    case Ba2Type::ConsoleTexture:
        break;
    }
    // Placed after the switch so that a value without a case still gets a return.
    return "console textures (GNMF)";
}

std::string Number(std::uint64_t n) { return std::to_string(n); }

} // namespace

std::string InfoBytes(std::uint64_t n) {
    std::string text = std::to_string(n) + (n == 1 ? " byte" : " bytes");
    // Below 1024 the rounded form would only repeat the count.
    if (n >= 1024) text += " (" + ByteSizeText(n) + ")";
    return text;
}

std::vector<std::string> ArchiveFlagWords(std::uint32_t flags, std::uint32_t version) {
    // The position in the array is the bit number, so reordering or removing a name would mislabel
    // the flags after it.
    static const char* const kNames[] = {
        "folder names",          "file names",           "compressed by default",
        "retain folder names",   "retain file names",    "retain file name offsets",
        "Xbox 360 archive",      "retain strings during startup",
        "embedded file names",   "XMem codec",
    };
    std::vector<std::string> words = BitWords(flags, kNames, std::size(kNames));
    // Version 103 gives bit 8 no meaning; the readers ignore it there.
    if (version == 103)
        for (std::string& w : words)
            if (w == "embedded file names") w = Hex(0x100, 8) + " (ignored in version 103)";
    return words;
}

std::vector<std::string> ContentTypeWords(std::uint32_t flags) {
    static const char* const kNames[] = {"meshes", "textures", "menus", "sounds",       "voices",
                                         "shaders", "trees",   "fonts", "miscellaneous"};
    return BitWords(flags, kNames, std::size(kNames));
}

// Settles the format first, since that decides which fields have a meaning, then walks the entries
// once for the totals.
TArchiveInfo ArchiveInfo(const TBSA& archive) {
    TArchiveInfo info;
    const TBSAHeader& header = archive.getHeader();
    info.Version = header.version;
    info.Folders = archive.getFolders().size();
    info.ArchiveSize = archive.fileSize();
    if (const Ba2Directory* ba2 = archive.ba2()) {
        info.Format = "BA2";
        info.Games = Ba2Games(ba2->version);
        info.Type = Ba2TypeText(ba2->type);
        // Names the codec the archive would use; it is replaced by "none" below if no entry turns
        // out to be compressed.
        info.Compression = ba2->lz4Blocks ? "LZ4 blocks" : "zlib";
    } else if (archive.isMagic100()) {
        info.Format = "BSA (Morrowind)";
        // Replaces the header's version; ArchiveInfoLines prints it as 0x00000100.
        info.Version = 0x100;
        info.Games = "Morrowind";
        info.Compression = "none";
    } else {
        info.Format = "BSA";
        info.Games = BsaGames(header.version);
        info.Compression = archive.lz4Frames() ? "LZ4 frames" : "zlib";
        info.HasFlags = true;
        info.Flags = header.archiveFlags;
        info.FlagWords = ArchiveFlagWords(header.archiveFlags, header.version);
        info.ContentFlags = header.fileFlags;
        info.ContentTypes = ContentTypeWords(header.fileFlags);
    }
    for (TBSAFolder* folder : archive.getFolders()) {
        for (TBSAFile& file : folder->Files) {
            ++info.Files;
            info.CompressedFiles += file.Compressed;
            info.StoredSize += file.DataSize;
            // Zero is a valid size of an empty entry; only a negative one counts as unread and
            // stays out of the sum.
            if (const std::int64_t size = file.GetRealSize(); size >= 0)
                info.UnpackedSize += static_cast<std::uint64_t>(size);
            else
                ++info.UnreadSizes;
        }
    }
    if (info.CompressedFiles == 0) info.Compression = "none";
    return info;
}

TInfoLines ArchiveInfoLines(const TArchiveInfo& info) {
    TInfoLines lines;
    lines.push_back({"Format", info.Format});
    // The format text itself selects the hexadecimal form, so it must match what ArchiveInfo
    // assigns.
    lines.push_back({"Version", info.Format == "BSA (Morrowind)" ? Hex(info.Version, 8)
                                                                 : Number(info.Version)});
    if (!info.Games.empty()) lines.push_back({"Games", info.Games});
    if (!info.Type.empty()) lines.push_back({"Type", info.Type});
    if (info.HasFlags) {
        lines.push_back({"Archive flags", Hex(info.Flags, 8) + ": " + Join(info.FlagWords)});
        lines.push_back(
            {"Content types", Hex(info.ContentFlags, 8) + ": " + Join(info.ContentTypes)});
    }
    lines.push_back({"Compression", info.Compression});
    lines.push_back({"Folders", Number(info.Folders)});
    lines.push_back({"Files", Number(info.Files)});
    lines.push_back({"Compressed files", Number(info.CompressedFiles)});
    lines.push_back({"Archive size", InfoBytes(info.ArchiveSize)});
    lines.push_back({"Stored data", InfoBytes(info.StoredSize)});
    std::string unpacked = InfoBytes(info.UnpackedSize);
    if (info.UnreadSizes)
        unpacked += ", without " + Number(info.UnreadSizes) + " whose size could not be read";
    lines.push_back({"Uncompressed data", unpacked});
    return lines;
}

std::string StoredSizeText(const TEntryInfo& info) {
    if (info.NameBytes == 0 && info.SizeWordBytes == 0) return InfoBytes(info.StoredSize);
    // Unsigned, so the two overheads must not exceed StoredSize; EntryInfo clears both when they
    // would. For 60 stored bytes with an 11-byte name and a 4-byte size word, 45 remain.
    const std::uint64_t content = info.StoredSize - info.NameBytes - info.SizeWordBytes;
    std::string text = std::to_string(info.StoredSize) + " bytes (";
    // 1234 bytes with a size word read "1234 bytes (1.2 KB: 4-byte size word + 1230 compressed)".
    if (info.StoredSize >= 1024) text += ByteSizeText(info.StoredSize) + ": ";
    if (info.NameBytes) text += std::to_string(info.NameBytes) + "-byte embedded name + ";
    if (info.SizeWordBytes) text += std::to_string(info.SizeWordBytes) + "-byte size word + ";
    text += std::to_string(content) + (info.Compressed ? " compressed)" : " of content)");
    return text;
}

TEntryInfo EntryInfo(const TBSA& archive, TBSAFile& file) {
    TEntryInfo info;
    info.Path = file.ArchivePath();
    info.Size = file.GetRealSize();
    info.StoredSize = file.DataSize;
    info.Compressed = file.Compressed;
    info.Offset = file.Offset;
    if (const Ba2Entry* e = file.Ba2Record()) {
        // Ba2Record is non-null only when the entry's own archive has a BA2 directory, so archive
        // must be that same archive.
        const Ba2Directory& dir = *archive.ba2();
        if (info.Compressed) info.Compression = dir.lz4Blocks ? "LZ4 block" : "zlib";
        info.Hashes.push_back({"Name hash", Hex(e->nameHash, 8)});
        info.Hashes.push_back({"Folder hash", Hex(e->dirHash, 8)});
        info.Ba2 = true;
        info.Chunks = e->chunkCount;
        if (dir.type == Ba2Type::Texture) {
            info.Texture = true;
            info.Width = e->width;
            info.Height = e->height;
            info.Mips = e->mips;
            info.DxgiFormat = e->dxgiFormat;
            info.CubeMap = (e->textureFlags & kBa2CubeMap) != 0;
        }
        // NameBytes and SizeWordBytes stay 0 here, so StoredSizeText gives a plain byte count.
        return info;
    }
    if (info.Compressed) {
        info.Compression = archive.lz4Frames() ? "LZ4 frame" : "zlib";
        if (!archive.isMagic100()) info.SizeWordBytes = 4;
    }
    TBSAFolder* folder = file.Folder();
    if (folder) {
        // The entry's place in its folder: where it lies, or, for a copy,
        // the entry of the same name at the same offset.
        const std::span<TBSAFile> files = folder->Files;
        // files.size() stands for "not found yet" and also keeps the search below running.
        std::size_t k = files.size();
        if (&file >= files.data() && &file < files.data() + files.size())
            k = static_cast<std::size_t>(&file - files.data());
        // Compares where the names point, not their text: a copied entry still views the same
        // characters in the archive's name block.
        for (std::size_t i = 0; i < files.size() && k == files.size(); ++i)
            if (files[i].Offset == file.Offset && files[i].Name.data() == file.Name.data()) k = i;
        // An index without a record gives no hash line instead of a read past the end.
        if (k < folder->FileRecords.size())
            info.Hashes.push_back({"File name hash", Hex(folder->FileRecords[k].nameHash, 16)});
    }
    if (folder && !archive.isMagic100())
        info.Hashes.push_back({"Folder name hash", Hex(folder->NameHash, 16)});
    if (archive.embeddedNames() && archive.stream()) {
        std::uint8_t n = 0;
        // A one-byte length is at most 255, so the name fits.
        char raw[256];
        if (archive.stream()->ReadAt(file.Offset, &n, 1) == 1) {
            // Counts the length byte as well: a 10-character name takes 11 bytes. It is set even
            // if the name itself can't be read, in which case EmbeddedName stays empty.
            info.NameBytes = 1u + n;
            if (archive.stream()->ReadAt(file.Offset + 1, raw, n) == n)
                info.EmbeddedName = Cp1252ToUtf8(std::string_view(raw, n));
        }
    }
    // A block too small for what it should hold says only its size.
    if (std::uint64_t{info.NameBytes} + info.SizeWordBytes > info.StoredSize)
        info.NameBytes = info.SizeWordBytes = 0;
    return info;
}

TInfoLines EntryInfoLines(const TEntryInfo& info) {
    TInfoLines lines;
    lines.push_back({"Path", info.Path});
    // The sign is tested before the cast, which would turn -1 into a huge count.
    lines.push_back({"Size", info.Size >= 0 ? InfoBytes(static_cast<std::uint64_t>(info.Size))
                                            : "unknown (it could not be read)"});
    lines.push_back({"Stored size", StoredSizeText(info)});
    lines.push_back({"Compressed", info.Compressed ? "yes, " + info.Compression : "no"});
    lines.push_back({"Offset", Number(info.Offset) + " (" + Hex(info.Offset, 8) + ")"});
    if (!info.EmbeddedName.empty()) lines.push_back({"Embedded name", info.EmbeddedName});
    for (const TEntryHash& h : info.Hashes) lines.push_back({h.Name, h.Value});
    if (info.Ba2) lines.push_back({"Chunks", Number(info.Chunks)});
    if (info.Texture) {
        lines.push_back({"Dimensions", Number(info.Width) + " \u00D7 " + Number(info.Height)});
        lines.push_back({"Mips", Number(info.Mips)});
        lines.push_back({"DXGI format", Number(info.DxgiFormat)});
        lines.push_back({"Cube map", info.CubeMap ? "yes" : "no"});
    }
    return lines;
}
