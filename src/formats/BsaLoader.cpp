// SPDX-License-Identifier: GPL-3.0-or-later
#include "BsaLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ByteReader.h"
#include "EntryNames.h"
#include "NameEncoding.h"
#include "ReadWindow.h"
#include "Text.h"

namespace {

// Room for the first count names of a names block and their extensions,
// decoded.
std::size_t DecodedNamesLength(std::string_view block, std::uint64_t count, TNameDecoder& decoder) {
    std::size_t total = 0;
    for (; count > 0 && !block.empty(); --count) {
        std::string_view name = block.substr(0, block.find('\0'));
        block.remove_prefix(std::min(block.size(), name.size() + 1));
        total += DecodedNameLength(name, decoder);
    }
    return total;
}

// The zero-terminated text at pos of the window, not reaching end; the
// window grows as far as the text needs.
bool ReadZString(TReadWindow& dir, std::uint64_t pos, std::uint64_t end, std::string_view& text) {
    if (pos >= end) return false;
    for (std::uint64_t want = 256;; want *= 2) {
        const std::uint64_t n = std::min(want, end - pos);
        if (!dir.ensure(pos, n)) return false;
        ByteReader r = dir.at(pos, n);
        if (r.zstring(text)) return true;
        if (n == end - pos) return false;
    }
}

// The name of an entry or folder that has none in the archive: its hash.
std::string HashName(std::uint64_t hash) {
    char text[24];
    std::snprintf(text, sizeof text, "#%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Where the parts of a BSA directory lie, as its header tells.
struct BsaLayout {
    bool wideRecords = false;      // version 105: 64-bit folder offsets
    bool folderNames = false;      // folder blocks start with the folder's name
    bool fileNames = false;        // a names block follows the folder blocks
    std::uint64_t blocksStart = 0; // the folder blocks, after the folder records
    std::uint64_t namesPos = 0;    // the names block
    std::uint64_t dirEnd = 0;      // the end of the directory
    std::uint64_t totalFiles = 0;
};

// One load of one archive.
class BsaRead {
  public:
    BsaRead(TArchiveBuilder& builder, const TBSALoadFileEvent& onFileLoad)
        : b_(builder), fs_(builder.Stream()), fileSize_(builder.FileSize()),
          header_(builder.Header()), onFileLoad_(onFileLoad) {}
    std::string Load();

  private:
    std::string damaged() const { return DamagedArchiveMessage(b_.FileName(), "BSA"); }
    std::string readHeader();
    std::string readFolderRecords(std::vector<TBSAFolderRecord>& records);
    bool readFolderBlocks(const std::vector<TBSAFolderRecord>& records, TReadWindow& dir,
                          std::vector<std::string>& rawNames);
    bool scanFileNames(TReadWindow& dir, TNameScan& scan);
    bool readFileNames(TReadWindow& dir, std::vector<std::string>& rawFolderNames);
    bool nameFromEmbeddedOrHashes(std::string& made, bool files,
                                  std::vector<std::string>& folderNames);

    TArchiveBuilder& b_;
    const TFileStream& fs_;
    const std::uint64_t fileSize_;
    TBSAHeader& header_;
    const TBSALoadFileEvent& onFileLoad_;
    BsaLayout layout_;
    bool compressedDefault_ = false;
    bool embeddedNames_ = false;
};

// The directory is read from its start in pieces that grow as its records
// prove sound (TReadWindow), so one that claims more than the file holds is
// refused after its first records, whatever the file's size.
std::string BsaRead::Load() {
    if (std::string error = readHeader(); !error.empty()) return error;
    std::vector<TBSAFolderRecord> records;
    if (std::string error = readFolderRecords(records); !error.empty()) return error;
    if (records.empty()) return ""; // nothing more to read

    // Folder blocks and file names.
    TReadWindow dir(fs_, layout_.blocksStart, layout_.dirEnd);
    std::vector<std::string> rawFolderNames;
    if (!readFolderBlocks(records, dir, rawFolderNames)) return damaged();
    if (!readFileNames(dir, rawFolderNames)) return damaged();
    return "";
}

std::string BsaRead::readHeader() {
    std::uint8_t raw[kHeaderSize];
    if (fileSize_ < kHeaderSize || fs_.ReadAt(0, raw, kHeaderSize) != kHeaderSize) return damaged();
    ByteReader hr(raw, kHeaderSize);
    TBSAHeader& h = header_;
    std::copy(raw, raw + 4, h.sign);
    hr.skip(4);
    hr.u32(h.version);
    hr.u32(h.folderRecordsOffset);
    hr.u32(h.archiveFlags);
    hr.u32(h.folderCount);
    hr.u32(h.filesCount);
    hr.u32(h.totalFoldersNameLength);
    hr.u32(h.totalFilesNameLength);
    hr.u32(h.fileFlags);
    if (h.version < 103 || h.version > 105)
        return "Unsupported BSA version " + std::to_string(h.version) + " in " +
               Quoted(b_.FileName());

    compressedDefault_ = (h.archiveFlags & kArchiveCompressed) != 0;
    embeddedNames_ = h.version != 103 && (h.archiveFlags & kArchiveEmbeddedNames) != 0;
    b_.SetCompressedByDefault(compressedDefault_);
    b_.SetEmbeddedNames(embeddedNames_);
    layout_.wideRecords = h.version == 105;
    // Without folder names a folder block is its file records alone; without
    // file names there is no names block. Entries are then named from their
    // embedded names, or else by their hashes.
    layout_.folderNames = (h.archiveFlags & kArchiveFolderNames) != 0;
    layout_.fileNames = (h.archiveFlags & kArchiveFileNames) != 0;
    return "";
}

// Everything the directory needs is proven to lie inside the file before
// anything is allocated for it; all sums are 64-bit, so nothing wraps. Each
// record is checked as it is read: its folder block must lie after the
// records and inside the file.
std::string BsaRead::readFolderRecords(std::vector<TBSAFolderRecord>& records) {
    const TBSAHeader& h = header_;
    BsaLayout& layout = layout_;
    const std::uint64_t recordSize = layout.wideRecords ? 24 : 16;
    const std::uint64_t recordsStart = h.folderRecordsOffset;
    const std::uint64_t folderCount = h.folderCount;
    layout.blocksStart = recordsStart + folderCount * recordSize;
    if (layout.blocksStart > fileSize_) return damaged();

    TReadWindow window(fs_, recordsStart, layout.blocksStart);
    std::uint64_t& totalFiles = layout.totalFiles;
    std::uint64_t& namesPos = layout.namesPos;
    namesPos = layout.blocksStart + (layout.folderNames ? h.totalFoldersNameLength : 0);
    for (std::uint64_t i = 0; i < folderCount; ++i) {
        if (!window.ensure(i * recordSize, recordSize)) return damaged();
        ByteReader rr = window.at(i * recordSize, recordSize);
        TBSAFolderRecord& rec = records.emplace_back();
        rr.u64(rec.nameHash);
        rr.u32(rec.filesCount);
        if (layout.wideRecords) {
            rr.skip(4);
            rr.u64(rec.offset);
        } else {
            std::uint32_t off = 0;
            rr.u32(off);
            rec.offset = off;
        }
        // The block lies at offset - totalFilesNameLength.
        if (rec.offset < h.totalFilesNameLength ||
            rec.offset - h.totalFilesNameLength < layout.blocksStart ||
            rec.offset - h.totalFilesNameLength >= fileSize_)
            return damaged();
        totalFiles += rec.filesCount;
        namesPos += 16 * std::uint64_t{rec.filesCount} + (layout.folderNames ? 1 : 0);
        if (namesPos > fileSize_) return damaged();
    }
    if (folderCount == 0) return "";
    // No real name needs more than a few hundred bytes: a directory that
    // claims more is damaged, however large the file (a sparse one, say).
    if (h.totalFoldersNameLength > kMaxNameBytes * folderCount ||
        h.totalFilesNameLength > kMaxNameBytes * totalFiles)
        return damaged();
    layout.dirEnd =
        totalFiles > 0 && layout.fileNames ? namesPos + h.totalFilesNameLength : namesPos;
    if (namesPos > fileSize_ || layout.dirEnd > fileSize_) return damaged();
    return "";
}

// One folder per record, with its file records, and the folder's name as it
// stands in the archive (names are decoded once every name is known); false
// when a block lies elsewhere than the directory or its name's length is
// not the name's.
bool BsaRead::readFolderBlocks(const std::vector<TBSAFolderRecord>& records, TReadWindow& dir,
                               std::vector<std::string>& rawNames) {
    const BsaLayout& layout = layout_;
    TArchiveBuilder::Records& fileRecords = b_.FileRecords();
    b_.ReserveFolders(records.size());
    rawNames.reserve(records.size());
    // The records grow as blocks prove sound (the counts are claims until
    // then); the folders' views into them are set once all are read.
    fileRecords.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(layout.totalFiles, 1 << 16)));
    const std::uint64_t blocksEnd = layout.namesPos - layout.blocksStart;
    for (const TBSAFolderRecord& rec : records) {
        std::uint64_t pos = rec.offset - header_.totalFilesNameLength - layout.blocksStart;
        std::string& rawName = rawNames.emplace_back();
        if (layout.folderNames) {
            // A length byte that counts the terminator (never 0), then the
            // name; the terminator ends it.
            std::uint8_t length = 0;
            if (!dir.ensure(pos, 1) || !dir.at(pos, 1).u8(length) || length == 0) return false;
            std::string_view name;
            if (!ReadZString(dir, pos + 1, blocksEnd, name)) return false;
            rawName = name;
            pos += 1 + name.size() + 1;
        } else {
            rawName = HashName(rec.nameHash); // unless embedded names say more
        }
        const std::uint64_t size = 16 * std::uint64_t{rec.filesCount};
        if (pos > blocksEnd || size > blocksEnd - pos) return false;
        // A piece at a time, each checked before the next is read.
        constexpr std::uint32_t kPiece = 4096;
        for (std::uint32_t k = 0; k < rec.filesCount; k += kPiece) {
            const std::uint32_t n = std::min(kPiece, rec.filesCount - k);
            if (!dir.ensure(pos + 16 * std::uint64_t{k}, 16 * n)) return false;
            ByteReader dr = dir.at(pos + 16 * std::uint64_t{k}, 16 * n);
            for (std::uint32_t i = 0; i < n; ++i) {
                TBSAFileRecord& fr = fileRecords.emplace_back();
                dr.u64(fr.nameHash);
                dr.u32(fr.size);
                dr.u32(fr.offset);
                // Data lies after the directory: a record pointing into it
                // is not one (a run of zeros, say).
                if (fr.offset < layout.dirEnd) return false;
            }
        }
        b_.AddFolder().NameHash = rec.nameHash;
    }
    const TBSAFolders& folders = b_.Folders();
    std::size_t first = 0;
    for (std::size_t j = 0; j < records.size(); ++j) {
        folders[j]->FileRecords =
            std::span<const TBSAFileRecord>(fileRecords).subspan(first, records[j].filesCount);
        first += records[j].filesCount;
    }
    return true;
}

// Reads the names block, a name at a time, checking that no name is empty;
// feeds every name to scan. False when the block is damaged.
bool BsaRead::scanFileNames(TReadWindow& dir, TNameScan& scan) {
    std::uint64_t pos = layout_.namesPos - layout_.blocksStart;
    for (std::uint64_t k = 0; k < layout_.totalFiles; ++k) {
        std::string_view name;
        if (!ReadZString(dir, pos, dir.length(), name) || name.empty()) return false;
        scan.Add(name);
        pos += name.size() + 1;
    }
    return true;
}

// The files of every folder, named from the names block (or, without one,
// from embedded names or hashes), and the folders' names, all decoded in one
// encoding; false when a name cannot be read.
bool BsaRead::readFileNames(TReadWindow& dir, std::vector<std::string>& rawFolderNames) {
    const BsaLayout& layout = layout_;
    const TBSAFolders& folders = b_.Folders();
    const bool fileNames = layout.fileNames;
    TNameScan scan;
    std::string madeNames;
    if (fileNames && !scanFileNames(dir, scan)) return false;
    if (!fileNames || (!layout.folderNames && embeddedNames_)) {
        if (!nameFromEmbeddedOrHashes(madeNames, !fileNames, rawFolderNames)) return false;
        if (!fileNames) scan.Add(madeNames);
    }
    for (const std::string& name : rawFolderNames)
        scan.Add(name);
    TNameDecoder decoder(b_.ChooseEncoding(scan));

    const int total = static_cast<int>(std::min<std::size_t>(folders.size(), INT32_MAX));
    for (std::size_t j = 0; j < folders.size(); ++j) {
        folders[j]->Name = decoder.Decode(rawFolderNames[j]);
        if (onFileLoad_) onFileLoad_(folders[j]->Name, static_cast<int>(j + 1), total);
    }

    // The decoded names and their extensions are kept in one block whose size
    // is known up front, so the views into it stay valid.
    TArchiveBuilder::Names& names = b_.NameStore();
    TArchiveBuilder::Files& files = b_.FileList();
    const std::uint64_t namesStart = layout.namesPos - layout.blocksStart;
    std::string_view rawNames =
        fileNames ? std::string_view(reinterpret_cast<const char*>(dir.data()), dir.size())
                        .substr(static_cast<std::size_t>(namesStart))
                  : std::string_view(madeNames);
    names.reserve(DecodedNamesLength(rawNames, layout.totalFiles, decoder));
    files.reserve(static_cast<std::size_t>(layout.totalFiles));
    ByteReader nr(reinterpret_cast<const std::uint8_t*>(rawNames.data()), rawNames.size());
    for (std::size_t j = 0; j < folders.size(); ++j) {
        TBSAFolder& folder = *folders[j];
        const std::size_t first = files.size();
        for (std::size_t k = 0; k < folder.FileRecords.size(); ++k) {
            TBSAFile& file = b_.AddFile(folder);
            const TBSAFileRecord& fr = folder.FileRecords[k];
            std::string_view name;
            if (!nr.zstring(name)) return false;
            file.Name = AppendName(names, name, decoder);
            if (onFileLoad_) onFileLoad_(file.Name, static_cast<int>(j + 1), total);
            file.Ext = AppendExtension(names, file.Name);
            file.Offset = fr.offset;
            file.DataSize = fr.size & ~kSizeFlagsMask;
            file.Compressed = compressedDefault_ != ((fr.size & kSizeCompressionToggle) != 0);
            if (file.Compressed) {
                file.CompSize = std::int64_t{file.DataSize} - 4;
                file.RealSize = -1;
            } else {
                file.RealSize = embeddedNames_ ? -1 : std::int64_t{file.DataSize};
            }
        }
        folder.Files = std::span<TBSAFile>(files.data() + first, folder.FileRecords.size());
    }
    return true;
}

// For an archive without a names block (files true), names for its files
// in the layout of one (zero-terminated, back to back): the file part of each
// embedded name when the archive embeds them, otherwise each file's hash.
// Folders without names take the folder part of their first file's embedded
// name (into folderNames, undecoded). False when an embedded name cannot be
// read.
bool BsaRead::nameFromEmbeddedOrHashes(std::string& made, bool files,
                                       std::vector<std::string>& folderNames) {
    const TBSAFolders& folders = b_.Folders();
    for (std::size_t j = 0; j < folders.size(); ++j) {
        const TBSAFolder* folder = folders[j];
        for (std::size_t k = 0; k < folder->FileRecords.size(); ++k) {
            const TBSAFileRecord& fr = folder->FileRecords[k];
            if (!files && k > 0) break;
            if (!embeddedNames_) {
                made += HashName(fr.nameHash);
                made += '\0';
                continue;
            }
            std::uint8_t raw[256];
            std::uint8_t n = 0;
            if (fs_.ReadAt(fr.offset, &n, 1) != 1 || fs_.ReadAt(fr.offset + 1u, raw, n) != n)
                return false;
            std::string_view path(reinterpret_cast<const char*>(raw), n);
            path = path.substr(0, path.find('\0'));
            const std::size_t cut = path.rfind('\\');
            if (files) {
                made += cut == std::string_view::npos ? path : path.substr(cut + 1);
                made += '\0';
            }
            if (k == 0 && !(header_.archiveFlags & kArchiveFolderNames))
                folderNames[j] = cut == std::string_view::npos ? "" : path.substr(0, cut);
        }
    }
    return true;
}

} // namespace

bool TBsaLoader::Recognises(const std::uint8_t (&Magic)[4]) const {
    return std::memcmp(Magic, "BSA\0", 4) == 0;
}

std::string TBsaLoader::Load(TArchiveBuilder& Builder, const TBSALoadFileEvent& OnFileLoad) const {
    return BsaRead(Builder, OnFileLoad).Load();
}
