// SPDX-License-Identifier: GPL-3.0-or-later
#include "Magic100Loader.h"

#include <algorithm>
#include <cstring>

#include "ByteReader.h"
#include "EntryNames.h"
#include "NameEncoding.h"
#include "ReadWindow.h"

namespace {

// With count 2 and hashOffset 40, the sizes and offsets fill bytes 12 to 28, the name offsets 28
// to 36, the names 36 to 52 and the hashes 52 to 68, so namesStart is 24 and dataStart 68. Only
// dataStart counts from the start of the file.
struct Magic100Layout {
    std::uint64_t hashOffset = 0; // from byte 12
    std::uint64_t count = 0;
    std::uint64_t namesStart = 0; // from byte 12
    std::uint64_t dataStart = 0;
};

// The records, hashes and paths of the older layout, read in pieces of a
// bounded size, each record checked before the next piece is read: no
// empty path, no path running past the names.
bool ReadRecords(const TFileStream& fs, const Magic100Layout& layout, TReadWindow& names,
                 std::vector<TBSAFileRecord>& records, std::vector<std::string_view>& paths) {
    constexpr std::uint64_t kPiece = 8192;
    const std::uint64_t count = layout.count;
    std::vector<std::uint8_t> piece;
    // Positions are kept rather than views, because names is still being read in while this loop
    // runs.
    std::vector<std::pair<std::uint64_t, std::size_t>> spans; // into names
    for (std::uint64_t first = 0; first < count; first += kPiece) {
        const std::uint64_t n = std::min(kPiece, count - first);
        // A record takes 20 bytes: 8 for size and offset, 4 for the name offset, 8 for the hash.
        // The buffer thus never exceeds 163840 bytes, whatever count says.
        piece.resize(static_cast<std::size_t>(20 * n));
        std::uint8_t* sizes = piece.data();
        std::uint8_t* nameOffsets = sizes + 8 * n;
        std::uint8_t* hashes = nameOffsets + 4 * n;
        // The three tables lie apart in the file but share one buffer. With 10000 records the
        // second piece has first 8192 and n 1808, and reads sizes from byte 65548 and name offsets
        // from byte 112780. A short read fails the whole load.
        if (fs.ReadAt(12 + 8 * first, sizes, 8 * n) != static_cast<std::int64_t>(8 * n) ||
            fs.ReadAt(12 + 8 * count + 4 * first, nameOffsets, 4 * n) !=
                static_cast<std::int64_t>(4 * n) ||
            fs.ReadAt(12 + layout.hashOffset + 8 * first, hashes, 8 * n) !=
                static_cast<std::int64_t>(8 * n))
            return false;
        for (std::uint64_t i = 0; i < n; ++i) {
            TBSAFileRecord& r = records.emplace_back();
            r.size = ByteReader::le32(sizes + 8 * i);
            r.offset = ByteReader::le32(sizes + 8 * i + 4);
            r.nameHash = ByteReader::le64(hashes + 8 * i);
            const std::uint64_t at = ByteReader::le32(nameOffsets + 4 * i);
            // The inner min keeps the subtraction from wrapping: an offset past the end of the
            // names gives 0, not a huge length.
            const std::uint64_t most =
                std::min(kMaxNameBytes, names.length() - std::min(at, names.length()));
            if (!names.ensure(at, most)) return false;
            std::string_view path;
            ByteReader nr = names.at(at, most);
            if (!nr.zstring(path) || path.empty()) return false;
            spans.emplace_back(at, path.size());
        }
    }
    paths.reserve(spans.size());
    // The views point into names, so the caller must keep names alive as long as it uses paths.
    for (const auto& [at, size] : spans)
        paths.emplace_back(reinterpret_cast<const char*>(names.data()) + at, size);
    return true;
}

// Folders are the paths up to the last backslash, in order of first
// appearance; each folder's files in archive order.
void BuildModel(TArchiveBuilder& b, const Magic100Layout& layout,
                const std::vector<TBSAFileRecord>& records, std::vector<std::string_view>& paths,
                const TBSALoadFileEvent& OnFileLoad) {
    TPathGroups groups;
    // Each path is replaced by what Add returns, and that is what the sizes and file names below
    // are taken from.
    for (std::string_view& path : paths)
        path = groups.Add(path, "\\");
    groups.Finish();

    const std::vector<std::string_view>& folderNames = groups.folders;
    b.Header().folderCount = static_cast<std::uint32_t>(folderNames.size());
    // The callback takes an int, so the total is capped to fit one.
    const int total = static_cast<int>(std::min<std::size_t>(folderNames.size(), INT32_MAX));
    TArchiveBuilder::Records& fileRecords = b.FileRecords();
    TArchiveBuilder::Files& files = b.FileList();
    TArchiveBuilder::Names& names = b.NameStore();
    fileRecords.reserve(records.size());
    files.reserve(records.size());
    std::size_t room = 0;
    for (std::string_view name : paths)
        room += name.size() + ExtensionLength(name);
    names.reserve(room);

    // Folders all exist before the first file is added, since the file loop looks them up by
    // index.
    b.ReserveFolders(folderNames.size());
    for (std::size_t j = 0; j < folderNames.size(); ++j) {
        TBSAFolder& folder = b.AddFolder(folderNames[j]);
        if (OnFileLoad) OnFileLoad(folder.Name, static_cast<int>(j + 1), total);
    }
    // Files in folder order, each folder's in archive order.
    const TBSAFolders& folders = b.Folders();
    // For a\x, b\y, a\z the records are visited as 0, 2, 1, so each folder's files end up side by
    // side and one start and size describe them.
    for (const std::uint32_t i : groups.bySlot) {
        const TBSAFileRecord& record = records[i];
        const std::uint32_t folder = groups.folderOf[i];
        fileRecords.push_back(record);
        TBSAFile& file = b.AddFile(*folders[folder]);
        file.Name = AppendName(names, paths[i]);
        if (OnFileLoad) OnFileLoad(file.Name, static_cast<int>(folder + 1), total);
        file.Ext = AppendExtension(names, file.Name);
        file.Offset = layout.dataStart + record.offset;
        file.DataSize = record.size;
        file.RealSize = record.size;
    }
    // Spans hold plain pointers into the lists, so they are taken only once both lists have
    // stopped growing.
    for (std::size_t j = 0; j < folders.size(); ++j) {
        folders[j]->FileRecords =
            std::span<const TBSAFileRecord>(fileRecords).subspan(groups.starts[j], groups.sizes[j]);
        folders[j]->Files = std::span<TBSAFile>(files).subspan(groups.starts[j], groups.sizes[j]);
    }
}

} // namespace

// The signature contains zero bytes, so it is compared by length and not as a C string.
bool TMagic100Loader::Recognises(const std::uint8_t (&Magic)[4]) const {
    return std::memcmp(Magic, "\0\1\0\0", 4) == 0;
}

// Data offsets count from the end of the hash table; every entry is stored.
std::string TMagic100Loader::Load(TArchiveBuilder& Builder,
                                  const TBSALoadFileEvent& OnFileLoad) const {
    Builder.SetMagic100();
    const TFileStream& fs = Builder.Stream();
    const std::uint64_t fileSize = Builder.FileSize();
    const std::string damaged = DamagedArchiveMessage(Builder.FileName(), "BSA");
    std::uint8_t raw[12];
    if (fileSize < sizeof raw || fs.ReadAt(0, raw, sizeof raw) != sizeof raw) return damaged;
    Magic100Layout layout;
    layout.hashOffset = ByteReader::le32(raw + 4);
    layout.count = ByteReader::le32(raw + 8);
    const std::uint64_t count = layout.count;
    // The fields are 32 bits wide but held in 64, so these products and sums cannot overflow.
    layout.namesStart = 12 * count; // from byte 12
    layout.dataStart = 12 + layout.hashOffset + 8 * count;
    // The tables must fit in the file before anything is sized from count. The first test also
    // keeps the subtraction below from wrapping: count 2 with hashOffset 20 fails, as 24 is more
    // than 20.
    if (layout.namesStart > layout.hashOffset || layout.dataStart > fileSize) return damaged;
    if (layout.hashOffset - layout.namesStart > kMaxNameBytes * count) return damaged;
    TBSAHeader& header = Builder.Header();
    std::copy(raw, raw + 4, header.sign);
    header.filesCount = static_cast<std::uint32_t>(count);

    std::vector<TBSAFileRecord> records;
    std::vector<std::string_view> paths;
    TReadWindow names(fs, 12 + layout.namesStart, 12 + layout.hashOffset);
    if (!ReadRecords(fs, layout, names, records, paths)) return damaged;
    // One encoding is chosen after all paths are scanned. Decoding precedes the split at
    // backslashes in BuildModel, because in encodings such as Shift-JIS that byte can also be the
    // second half of a character.
    TNameScan scan;
    for (std::string_view path : paths)
        scan.Add(path);
    TNameDecoder decoder(Builder.ChooseEncoding(scan));
    LargeString decoded;
    DecodePaths(paths, scan, decoder, decoded);
    BuildModel(Builder, layout, records, paths, OnFileLoad);
    return "";
}
