// SPDX-License-Identifier: GPL-3.0-or-later
// Loading BA2 archives into the common model. Folders are the entries'
// parent paths in order of first appearance, each folder's files in archive
// order; entries of an archive without a name table are named by their
// hashes.
#include "Ba2Loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "ByteReader.h"
#include "Dds.h"
#include "EntryNames.h"
#include "NameEncoding.h"
#include "ReadWindow.h"
#include "Text.h"

namespace {

struct RecordShape {
    std::uint16_t recordSize; // the fixed part, as the record states it
    std::uint64_t chunkSize;  // each chunk, sentinel included
};

RecordShape ShapeOf(Ba2Type type) {
    switch (type) {
    case Ba2Type::General:
        return {0x10, 20};
    case Ba2Type::Texture:
        return {0x18, 24};
    case Ba2Type::ConsoleTexture:
        return {0x30, 24};
    }
    return {0x10, 20};
}

std::string HashName(std::uint32_t hash, std::string_view ext) {
    char text[16];
    std::snprintf(text, sizeof text, "#%08x", static_cast<unsigned>(hash));
    std::string name = text;
    if (!ext.empty()) name.append(".").append(ext);
    return name;
}

// What the header of a BA2 archive tells.
struct Ba2Layout {
    char sign[4] = {};
    std::uint32_t count = 0;
    std::uint64_t namesOffset = 0; // 0: no name table
    std::uint64_t headerSize = 24;
};

struct Ba2NameHashes {
    std::uint32_t name = 0, dir = 0;
    char ext[4] = {};
};

// One load of one archive.
class Ba2Read {
  public:
    Ba2Read(TArchiveBuilder& builder, const TBSALoadFileEvent& onFileLoad)
        : b_(builder), fs_(builder.Stream()), fileSize_(builder.FileSize()),
          header_(builder.Header()), onFileLoad_(onFileLoad) {}
    std::string Load();

  private:
    std::string damaged() const { return DamagedArchiveMessage(b_.FileName(), "BA2"); }
    std::string readHeader(Ba2Directory& dir, Ba2Layout& layout);
    bool readRecords(Ba2Directory& dir, const Ba2Layout& layout,
                     std::vector<Ba2NameHashes>& hashes);
    bool readNames(const Ba2Layout& layout, TReadWindow& table,
                   std::vector<std::string_view>& paths);
    void makeFolders(const Ba2Directory& dir, const Ba2Layout& layout,
                     std::vector<std::string_view>& paths, TPathGroups& groups);
    void makeFiles(Ba2Directory& dir, const std::vector<std::string_view>& paths,
                   const TPathGroups& groups);

    TArchiveBuilder& b_;
    const TFileStream& fs_;
    const std::uint64_t fileSize_;
    TBSAHeader& header_;
    const TBSALoadFileEvent& onFileLoad_;
    int total_ = 0; // folders, as progress counts them
};

// The records are read in pieces that grow as they prove sound, the name
// table a name at a time (TReadWindow): an archive that claims more records
// or names than it holds is refused at the first that is not there,
// whatever the file's size.
std::string Ba2Read::Load() {
    auto dir = std::make_unique<Ba2Directory>();
    Ba2Layout layout;
    if (std::string error = readHeader(*dir, layout); !error.empty()) return error;
    std::vector<Ba2NameHashes> hashes;
    if (!readRecords(*dir, layout, hashes)) return damaged();
    // Entries of an archive without a name table are named by their hashes,
    // "#dirhash\#namehash.ext", in one block whose size is known up front so
    // the views into it stay valid.
    std::string generated;
    std::vector<std::string_view> paths;
    paths.reserve(dir->entries.size());
    if (layout.namesOffset == 0) {
        generated.reserve(hashes.size() * 24);
        for (const Ba2NameHashes& h : hashes) {
            const std::size_t start = generated.size();
            generated += HashName(h.dir, {});
            generated += '\\';
            generated += HashName(h.name, std::string_view(h.ext, strnlen(h.ext, 4)));
            paths.push_back(std::string_view(generated).substr(start));
        }
    }
    std::optional<TReadWindow> table;
    table.emplace(fs_, layout.namesOffset, layout.namesOffset ? fileSize_ : 0);
    if (layout.namesOffset != 0 && !readNames(layout, *table, paths)) return damaged();
    TNameScan scan;
    for (std::string_view path : paths)
        scan.Add(path);
    TNameDecoder decoder(b_.ChooseEncoding(scan));
    LargeString decoded;
    DecodePaths(paths, scan, decoder, decoded);
    TPathGroups groups;
    makeFolders(*dir, layout, paths, groups);
    // The paths now point into the archive's own names: what they were read
    // from goes before the files are made.
    table.reset();
    LargeString().swap(decoded);
    std::string().swap(generated);
    makeFiles(*dir, paths, groups);
    b_.SetBa2(std::move(dir));
    return "";
}

std::string Ba2Read::readHeader(Ba2Directory& dir, Ba2Layout& layout) {
    std::uint8_t raw[36] = {};
    const std::size_t have =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, sizeof raw));
    if (fileSize_ < 24 || fs_.ReadAt(0, raw, have) != static_cast<std::int64_t>(have))
        return damaged();
    ByteReader hr(raw, have);
    char type[4];
    std::copy(raw, raw + 4, layout.sign);
    hr.skip(4);
    hr.u32(dir.version);
    hr.tag(type);
    hr.u32(layout.count);
    hr.u64(layout.namesOffset);
    // The extra header fields depend on the version, not on the type.
    switch (dir.version) {
    case 1:
    case 7:
    case 8:
        break;
    case 2:
        layout.headerSize = 32;
        break;
    case 3:
        layout.headerSize = 36;
        break;
    default:
        return "Unsupported BA2 version " + std::to_string(dir.version) + " in " +
               Quoted(b_.FileName());
    }
    if (fileSize_ < layout.headerSize) return damaged();
    if (dir.version == 3) {
        std::uint32_t codec = 0;
        hr.seek(32);
        hr.u32(codec);
        dir.lz4Blocks = codec == 3;
    }
    const std::string_view typeText(type, 4);
    if (typeText == "GNRL")
        dir.type = Ba2Type::General;
    else if (typeText == "DX10")
        dir.type = Ba2Type::Texture;
    else if (typeText == "GNMF")
        dir.type = Ba2Type::ConsoleTexture;
    else
        return damaged();

    // Every record holds at least its fixed part: more files than that
    // allows cannot be in the file, and nothing is allocated for them.
    if (std::uint64_t{layout.count} * ShapeOf(dir.type).recordSize > fileSize_ - layout.headerSize)
        return damaged();
    if (layout.namesOffset > fileSize_) return damaged();
    return "";
}

// The records, each with its chunks, and for an archive without a name
// table the hashes that name them. False when a record is damaged.
bool Ba2Read::readRecords(Ba2Directory& dir, const Ba2Layout& layout,
                          std::vector<Ba2NameHashes>& hashes) {
    const RecordShape shape = ShapeOf(dir.type);
    const bool textured = dir.type != Ba2Type::General;
    const std::uint32_t count = layout.count;
    TReadWindow window(fs_, layout.headerSize, fileSize_,
                       std::uint64_t{count} * (shape.recordSize + shape.chunkSize));
    // The count is a claim until the records are read. A first pass proves
    // that every record and its chunks are there, each record's size as its
    // type has it, and counts the chunks; the entries and chunks are then
    // made in one allocation each, no larger than what was read, rather
    // than grown and copied as the records prove sound.
    std::uint64_t pos = 0, chunkTotal = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t chunkCount = 0;
        std::uint16_t recordSize = 0;
        if (!window.ensure(pos, shape.recordSize)) return false;
        ByteReader r = window.at(pos, shape.recordSize);
        if (!r.skip(13) || !r.u8(chunkCount) || !r.u16(recordSize) ||
            recordSize != shape.recordSize)
            return false;
        pos += shape.recordSize;
        const std::uint64_t chunksSize = chunkCount * shape.chunkSize;
        if (!window.ensure(pos, chunksSize)) return false;
        for (unsigned k = 1; k <= chunkCount; ++k) {
            std::uint32_t sentinel = 0;
            if (!window.at(pos + k * shape.chunkSize - 4, 4).u32(sentinel) ||
                sentinel != kBa2Sentinel)
                return false;
        }
        pos += chunksSize;
        chunkTotal += chunkCount;
    }
    dir.entries.reserve(count);
    dir.chunks.reserve(static_cast<std::size_t>(chunkTotal));
    pos = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        Ba2Entry& e = dir.entries.emplace_back();
        if (!window.ensure(pos, shape.recordSize)) return false;
        ByteReader r = window.at(pos, shape.recordSize);
        Ba2NameHashes h;
        std::uint8_t unused = 0;
        std::uint16_t recordSize = 0;
        r.u32(e.nameHash);
        r.tag(h.ext);
        r.u32(e.dirHash);
        h.name = e.nameHash;
        h.dir = e.dirHash;
        r.u8(unused);
        r.u8(e.chunkCount);
        r.u16(recordSize);
        if (recordSize != shape.recordSize) return false;
        if (dir.type == Ba2Type::Texture) {
            std::uint8_t tileMode = 0;
            r.u16(e.height);
            r.u16(e.width);
            r.u8(e.mips);
            r.u8(e.dxgiFormat);
            r.u8(e.textureFlags);
            r.u8(tileMode);
        }
        pos += shape.recordSize;

        const std::uint64_t chunksSize = e.chunkCount * shape.chunkSize;
        if (!window.ensure(pos, chunksSize)) return false;
        ByteReader cr = window.at(pos, chunksSize);
        e.firstChunk = static_cast<std::uint32_t>(dir.chunks.size());
        for (unsigned k = 0; k < e.chunkCount; ++k) {
            Ba2Chunk& c = dir.chunks.emplace_back();
            std::uint32_t sentinel = 0;
            cr.u64(c.offset);
            cr.u32(c.packedSize);
            cr.u32(c.unpackedSize);
            if (textured) cr.skip(4); // first and last mip
            cr.u32(sentinel);
            if (sentinel != kBa2Sentinel) return false;
        }
        pos += chunksSize;
        if (layout.namesOffset == 0) hashes.push_back(h);
    }
    return true;
}

// The name table: a u16 length and the name's bytes per file, in record
// order. A name ends at a zero byte, as it does in BSA archives: the file
// system would end it there anyway, elsewhere than the name says. The paths
// point into table. False when the table is cut short or a name is empty.
bool Ba2Read::readNames(const Ba2Layout& layout, TReadWindow& table,
                        std::vector<std::string_view>& paths) {
    // The table is proven first, a name at a time; the paths then point into
    // the window, which no longer moves.
    std::uint64_t pos = 0;
    for (std::uint32_t i = 0; i < layout.count; ++i) {
        std::uint16_t length = 0;
        if (!table.ensure(pos, 2) || !table.at(pos, 2).u16(length) || length == 0 ||
            !table.ensure(pos + 2, length))
            return false;
        pos += 2 + std::uint64_t{length};
    }
    ByteReader names = table.at(0, pos);
    for (std::uint32_t i = 0; i < layout.count; ++i) {
        std::uint16_t length = 0;
        std::string_view path;
        if (!names.u16(length) || !names.text(length, path)) return false;
        paths.push_back(path.substr(0, path.find('\0')));
    }
    return true;
}

// Folders in order of first appearance, each path cut into its folder and
// its name. The names and their extensions are appended in their folders'
// order to the archive's names, into exactly reserved storage, and the
// paths then point to the names there.
void Ba2Read::makeFolders(const Ba2Directory& dir, const Ba2Layout& layout,
                          std::vector<std::string_view>& paths, TPathGroups& groups) {
    const std::uint32_t count = layout.count;
    groups.Reserve(count);
    std::size_t room = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        paths[i] = groups.Add(paths[i], "\\/");
        room += paths[i].size() + ExtensionLength(paths[i]); // the name and its extension
    }
    groups.Finish();
    const std::vector<std::string_view>& folderNames = groups.folders;

    std::copy(layout.sign, layout.sign + 4, header_.sign);
    header_.version = dir.version;
    header_.folderCount = static_cast<std::uint32_t>(folderNames.size());
    header_.filesCount = count;
    total_ = static_cast<int>(std::min<std::size_t>(folderNames.size(), INT32_MAX));
    b_.ReserveFolders(folderNames.size());
    for (std::size_t j = 0; j < folderNames.size(); ++j) {
        TBSAFolder& folder = b_.AddFolder(folderNames[j]);
        if (onFileLoad_) onFileLoad_(folder.Name, static_cast<int>(j + 1), total_);
    }
    TArchiveBuilder::Names& names = b_.NameStore();
    names.reserve(room);
    for (std::uint32_t i : groups.bySlot) {
        paths[i] = AppendName(names, paths[i]);
        AppendExtension(names, paths[i]);
    }
}

// The entries in their folders' order, named by the paths (names in the
// archive's names by now, each followed there by its extension); the BA2
// side of each then moves along, so both keep one index. BA2 folders have
// no BSA file records.
void Ba2Read::makeFiles(Ba2Directory& dir, const std::vector<std::string_view>& paths,
                        const TPathGroups& groups) {
    // The groups' folder texts pointed into the name table, gone by now:
    // only their slots are used here.
    const TBSAFolders& folders = b_.Folders();
    const std::vector<std::uint32_t>& folderOf = groups.folderOf;
    TArchiveBuilder::Files& files = b_.FileList();
    files.reserve(paths.size());
    for (std::uint32_t i : groups.bySlot) {
        const Ba2Entry& e = dir.entries[i];
        std::uint64_t stored = 0, content = 0;
        bool compressed = false;
        for (unsigned k = 0; k < e.chunkCount; ++k) {
            const Ba2Chunk& c = dir.chunks[e.firstChunk + k];
            stored += c.storedSize();
            content += c.unpackedSize;
            compressed |= c.packedSize != 0;
        }
        if (dir.type == Ba2Type::Texture) content += DdsHeaderSize(e.dxgiFormat);
        // Only the list shows the sum; a larger one cannot lie in the archive.
        const auto shown = static_cast<std::uint32_t>(std::min<std::uint64_t>(stored, UINT32_MAX));
        TBSAFile& file = b_.AddFile(*folders[folderOf[i]]);
        file.Name = paths[i];
        if (onFileLoad_) onFileLoad_(file.Name, static_cast<int>(folderOf[i] + 1), total_);
        if (const std::size_t ext = ExtensionLength(file.Name); ext > 0)
            file.Ext = std::string_view(file.Name.data() + file.Name.size(), ext);
        file.Offset = e.chunkCount ? dir.chunks[e.firstChunk].offset : 0;
        file.DataSize = shown;
        file.Compressed = compressed;
        file.CompSize = compressed ? std::int64_t{shown} : 0;
        file.RealSize = static_cast<std::int64_t>(content);
    }
    for (std::size_t j = 0; j < folders.size(); ++j)
        folders[j]->Files = std::span<TBSAFile>(files).subspan(groups.starts[j], groups.sizes[j]);
    groups.LayOut(dir.entries);
}

} // namespace

bool TBa2Loader::Recognises(const std::uint8_t (&Magic)[4]) const {
    return std::memcmp(Magic, "BTDX", 4) == 0;
}

std::string TBa2Loader::Load(TArchiveBuilder& Builder, const TBSALoadFileEvent& OnFileLoad) const {
    return Ba2Read(Builder, OnFileLoad).Load();
}
