#include "Bsa.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <sys/stat.h>

#include "ByteReader.h"
#include "Cp1252.h"
#include "EntryNames.h"
#include "SafeOutput.h"

namespace {

// The most a directory may spend on one name (names are paths of a few
// hundred bytes at most in real archives).
constexpr std::uint64_t kMaxNameBytes = 4096;

// Room for every name of a names block and its extension, decoded.
std::size_t DecodedNamesLength(std::string_view block) {
    std::size_t total = 0;
    while (!block.empty()) {
        std::string_view name = block.substr(0, block.find('\0'));
        block.remove_prefix(std::min(block.size(), name.size() + 1));
        const std::size_t decoded = Cp1252Utf8Length(name);
        total += decoded;
        std::size_t dot = name.find_last_of(".\\:/");
        if (dot != std::string_view::npos && name[dot] == '.')
            total += Cp1252Utf8Length(name.substr(dot + 1));
    }
    return total;
}

// The name of an entry or folder that has none in the archive: its hash.
std::string HashName(std::uint64_t hash) {
    char text[24];
    std::snprintf(text, sizeof text, "#%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace

// ---- TBSAFile -------------------------------------------------------------------

const std::string& TBSAFile::FolderName() const {
    static const std::string none;
    return folder_ ? folder_->Name : none;
}

const TBSA* TBSAFile::archive() const { return folder_ ? folder_->archive_ : nullptr; }

std::string TBSAFile::ArchivePath() const {
    std::string path = FolderName();
    path += '\\';
    path += Name;
    return path;
}

std::int64_t TBSAFile::GetRealSize() {
    const TBSA* bsa = archive();
    if (RealSize >= 0 || !bsa || !bsa->stream()) return RealSize;
    const TFileStream& fs = *bsa->stream();
    std::uint64_t pos = Offset;
    std::uint32_t prefix = 0;
    if (bsa->embeddedNames()) {
        std::uint8_t n = 0;
        if (fs.ReadAt(pos, &n, 1) != 1) return RealSize;
        prefix = 1u + n;
        pos += prefix;
    }
    if (Compressed) {
        std::uint8_t b[4];
        if (fs.ReadAt(pos, b, 4) == 4) RealSize = ByteReader::le32(b);
    } else if (prefix <= DataSize) {
        RealSize = DataSize - prefix;
    }
    return RealSize;
}

// ---- TBSA -------------------------------------------------------------------------

TBSA::~TBSA() = default;

std::string TBSA::getFileName(bool Full) const {
    if (Full) return FileName;
    std::size_t cut = FileName.find_last_of("\\:/");
    return cut == std::string::npos ? FileName : FileName.substr(cut + 1);
}

std::string TBSA::damaged() const {
    return "File \"" + FileName + "\" is damaged or is not a BSA archive";
}

std::string TBSA::notAnArchive() const {
    return "File \"" + FileName + "\" is not a BSA or BA2 archive";
}

std::string TBSA::Load(const std::string& FullFileName, const TBSALoadFileEvent& OnFileLoad) {
    FileName = FullFileName;
    try {
        return loadFile(OnFileLoad);
    } catch (const std::bad_alloc&) {
        return "Out of memory while reading \"" + FileName + "\"";
    }
}

std::string TBSA::loadFile(const TBSALoadFileEvent& OnFileLoad) {
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return "File \"" + FileName + "\" not exists";
    fs = std::make_unique<TFileStream>(FileName, TFileOpenMode::foRead);
    if (!fs->Valid()) {
        const int err = fs->OpenError();
        if (err == TFileStream::kNotRegular) return "File \"" + FileName + "\" is not a regular file";
        if (err == EWOULDBLOCK) return "File \"" + FileName + "\" is in use by another program";
        return WithReason("Error while opening \"" + FileName + "\" file", err);
    }
    if (::fstat(fs->Handle(), &st) != 0) return WithReason("Error while opening \"" + FileName + "\" file", errno);
    fileSize_ = static_cast<std::uint64_t>(st.st_size);
    fileId_ = {st.st_dev, st.st_ino, true};
    // The format is decided here, by the first four bytes, and nowhere else.
    std::uint8_t magic[4] = {};
    if (fileSize_ < 4 || fs->ReadAt(0, magic, 4) != 4) return notAnArchive();
    if (std::memcmp(magic, "BSA\0", 4) == 0) return loadBsa(OnFileLoad);
    if (std::memcmp(magic, "BTDX", 4) == 0) return loadBa2(OnFileLoad);
    if (std::memcmp(magic, "\0\1\0\0", 4) == 0) return loadMagic100(OnFileLoad);
    return notAnArchive();
}

// Where the parts of a BSA directory lie, as its header tells.
struct TBSA::BsaLayout {
    bool wideRecords = false; // version 105: 64-bit folder offsets
    bool folderNames = false; // folder blocks start with the folder's name
    bool fileNames = false;   // a names block follows the folder blocks
    std::uint64_t blocksStart = 0; // the folder blocks, after the folder records
    std::uint64_t namesPos = 0;    // the names block
    std::uint64_t dirEnd = 0;      // the end of the directory
    std::uint64_t totalFiles = 0;
};

std::string TBSA::loadBsa(const TBSALoadFileEvent& OnFileLoad) {
    BsaLayout layout;
    if (std::string error = readBsaHeader(layout); !error.empty()) return error;
    std::vector<TBSAFolderRecord> records;
    if (std::string error = readFolderRecords(layout, records); !error.empty()) return error;
    if (records.empty()) return ""; // nothing more to read

    // Folder blocks and file names, read in one piece.
    LargeBuffer dir(static_cast<std::size_t>(layout.dirEnd - layout.blocksStart));
    if (fs->ReadAt(layout.blocksStart, dir.data(), dir.size()) != static_cast<std::int64_t>(dir.size()))
        return damaged();
    if (!readFolderBlocks(layout, records, dir, OnFileLoad)) return damaged();
    if (!readFileNames(layout, dir, OnFileLoad)) return damaged();
    return "";
}

std::string TBSA::readBsaHeader(BsaLayout& layout) {
    std::uint8_t raw[kHeaderSize];
    if (fileSize_ < kHeaderSize || fs->ReadAt(0, raw, kHeaderSize) != kHeaderSize)
        return damaged();
    ByteReader hr(raw, kHeaderSize);
    std::copy(raw, raw + 4, Header.sign);
    hr.skip(4);
    hr.u32(Header.version);
    hr.u32(Header.folderRecordsOffset);
    hr.u32(Header.archiveFlags);
    hr.u32(Header.folderCount);
    hr.u32(Header.filesCount);
    hr.u32(Header.totalFoldersNameLength);
    hr.u32(Header.totalFilesNameLength);
    hr.u32(Header.fileFlags);
    if (Header.version < 103 || Header.version > 105)
        return "Unsupported BSA version " + std::to_string(Header.version) + " in \"" + FileName +
               "\"";

    compressedDefault = (Header.archiveFlags & kArchiveCompressed) != 0;
    embeddedNames_ = Header.version != 103 && (Header.archiveFlags & kArchiveEmbeddedNames) != 0;
    layout.wideRecords = Header.version == 105;
    // Without folder names a folder block is its file records alone; without
    // file names there is no names block. Entries are then named from their
    // embedded names, or else by their hashes.
    layout.folderNames = (Header.archiveFlags & kArchiveFolderNames) != 0;
    layout.fileNames = (Header.archiveFlags & kArchiveFileNames) != 0;
    return "";
}

// Everything the directory needs is proven to lie inside the file before
// anything is allocated for it; all sums are 64-bit, so nothing wraps.
std::string TBSA::readFolderRecords(BsaLayout& layout, std::vector<TBSAFolderRecord>& records) {
    const std::uint64_t recordSize = layout.wideRecords ? 24 : 16;
    const std::uint64_t recordsStart = Header.folderRecordsOffset;
    const std::uint64_t folderCount = Header.folderCount;
    layout.blocksStart = recordsStart + folderCount * recordSize;
    if (layout.blocksStart > fileSize_) return damaged();

    std::vector<std::uint8_t> recBuf(static_cast<std::size_t>(layout.blocksStart - recordsStart));
    if (fs->ReadAt(recordsStart, recBuf.data(), recBuf.size()) !=
        static_cast<std::int64_t>(recBuf.size()))
        return damaged();
    records.resize(static_cast<std::size_t>(folderCount));
    std::uint64_t& totalFiles = layout.totalFiles;
    std::uint64_t& namesPos = layout.namesPos;
    namesPos = layout.blocksStart + (layout.folderNames ? Header.totalFoldersNameLength : 0);
    ByteReader rr(recBuf.data(), recBuf.size());
    for (TBSAFolderRecord& rec : records) {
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
        totalFiles += rec.filesCount;
        namesPos += 16 * std::uint64_t{rec.filesCount} + (layout.folderNames ? 1 : 0);
        if (namesPos > fileSize_) return damaged();
    }
    if (folderCount == 0) return "";
    // No real name needs more than a few hundred bytes: a directory that
    // claims more is damaged, however large the file (a sparse one, say).
    if (Header.totalFoldersNameLength > kMaxNameBytes * folderCount ||
        Header.totalFilesNameLength > kMaxNameBytes * totalFiles)
        return damaged();
    layout.dirEnd =
        totalFiles > 0 && layout.fileNames ? namesPos + Header.totalFilesNameLength : namesPos;
    if (namesPos > fileSize_ || layout.dirEnd > fileSize_) return damaged();
    return "";
}

// One folder per record, with its file records; false when a block lies
// elsewhere than the directory.
bool TBSA::readFolderBlocks(const BsaLayout& layout, const std::vector<TBSAFolderRecord>& records,
                            const LargeBuffer& dir, const TBSALoadFileEvent& OnFileLoad) {
    owned_.reserve(records.size());
    Folders.reserve(records.size());
    // Filled by appending into exactly reserved storage, so the folders'
    // views stay valid and nothing is written twice.
    fileRecords_.reserve(static_cast<std::size_t>(layout.totalFiles));
    const int total = static_cast<int>(std::min<std::size_t>(records.size(), INT32_MAX));
    const std::uint64_t blocksStart = layout.blocksStart;
    ByteReader dr(dir.data(), static_cast<std::size_t>(layout.namesPos - blocksStart));
    std::size_t firstRecord = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TBSAFolderRecord& rec = records[i];
        auto folder = std::make_unique<TBSAFolder>();
        folder->archive_ = this;
        // The block lies at offset - totalFilesNameLength; its first byte is
        // the name's length, which the terminator makes redundant.
        std::string_view name;
        if (rec.offset < Header.totalFilesNameLength) return false;
        std::uint64_t blockPos = rec.offset - Header.totalFilesNameLength;
        if (blockPos < blocksStart || !dr.seek(blockPos - blocksStart) ||
            (layout.folderNames && (!dr.skip(1) || !dr.zstring(name))) ||
            !dr.need(16 * std::size_t{rec.filesCount}))
            return false;
        folder->Name = layout.folderNames ? Cp1252ToUtf8(name) : HashName(rec.nameHash);
        folder->NameHash = rec.nameHash;
        for (std::uint32_t k = 0; k < rec.filesCount; ++k) {
            TBSAFileRecord& fr = fileRecords_.emplace_back();
            dr.u64(fr.nameHash);
            dr.u32(fr.size);
            dr.u32(fr.offset);
        }
        folder->FileRecords = std::span<const TBSAFileRecord>(fileRecords_.data() + firstRecord, rec.filesCount);
        firstRecord += rec.filesCount;
        if (OnFileLoad) OnFileLoad(folder->Name, static_cast<int>(i + 1), total);
        Folders.push_back(folder.get());
        owned_.push_back(std::move(folder));
    }
    return true;
}

// The files of every folder, named from the names block (or, without one,
// from embedded names or hashes); false when a name cannot be read.
bool TBSA::readFileNames(const BsaLayout& layout, const LargeBuffer& dir,
                         const TBSALoadFileEvent& OnFileLoad) {
    const bool fileNames = layout.fileNames;
    const std::uint64_t namesStart = layout.namesPos - layout.blocksStart;
    const int total = static_cast<int>(std::min<std::size_t>(Folders.size(), INT32_MAX));
    // The decoded names and their extensions are kept in one block whose size
    // is known up front, so the views into it stay valid.
    std::string_view rawNames = std::string_view(reinterpret_cast<const char*>(dir.data()), dir.size())
                                    .substr(static_cast<std::size_t>(namesStart));
    std::string madeNames;
    if (!fileNames || (!layout.folderNames && embeddedNames_)) {
        if (!nameFromEmbeddedOrHashes(madeNames, !fileNames)) return false;
        if (!fileNames) rawNames = madeNames;
    }
    names_.reserve(DecodedNamesLength(rawNames));
    files_.reserve(static_cast<std::size_t>(layout.totalFiles));
    ByteReader nr = fileNames ? ByteReader(dir.data(), dir.size())
                              : ByteReader(reinterpret_cast<const std::uint8_t*>(madeNames.data()),
                                           madeNames.size());
    if (fileNames) nr.seek(namesStart);
    for (std::size_t j = 0; j < Folders.size(); ++j) {
        TBSAFolder& folder = *Folders[j];
        const std::size_t first = files_.size();
        for (std::size_t k = 0; k < folder.FileRecords.size(); ++k) {
            TBSAFile& file = files_.emplace_back();
            const TBSAFileRecord& fr = folder.FileRecords[k];
            std::string_view name;
            if (!nr.zstring(name)) return false;
            file.folder_ = &folder;
            file.Name = AppendName(names_, name);
            if (OnFileLoad) OnFileLoad(file.Name, static_cast<int>(j + 1), total);
            file.Ext = AppendExtension(names_, file.Name);
            file.Offset = fr.offset;
            file.DataSize = fr.size & ~kSizeFlagsMask;
            file.Compressed = compressedDefault != ((fr.size & kSizeCompressionToggle) != 0);
            if (file.Compressed) {
                file.CompSize = std::int64_t{file.DataSize} - 4;
                file.RealSize = -1;
            } else {
                file.RealSize = embeddedNames_ ? -1 : std::int64_t{file.DataSize};
            }
        }
        folder.Files = std::span<TBSAFile>(files_.data() + first, folder.FileRecords.size());
    }
    return true;
}

// For an archive without a names block (files true), names for its files
// in the layout of one (zero-terminated, back to back): the file part of each
// embedded name when the archive embeds them, otherwise each file's hash.
// Folders without names take the folder part of their first file's embedded
// name. False when an embedded name cannot be read.
bool TBSA::nameFromEmbeddedOrHashes(std::string& made, bool files) {
    for (TBSAFolder* folder : Folders) {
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
            if (fs->ReadAt(fr.offset, &n, 1) != 1 || fs->ReadAt(fr.offset + 1u, raw, n) != n)
                return false;
            std::string_view path(reinterpret_cast<const char*>(raw), n);
            path = path.substr(0, path.find('\0'));
            const std::size_t cut = path.rfind('\\');
            if (files) {
                made += cut == std::string_view::npos ? path : path.substr(cut + 1);
                made += '\0';
            }
            if (k == 0 && !(Header.archiveFlags & kArchiveFolderNames))
                folder->Name = Cp1252ToUtf8(cut == std::string_view::npos ? "" : path.substr(0, cut));
        }
    }
    return true;
}

// Appends folder j of total, named by its path in the archive, and reports it.
TBSAFolder& TBSA::addFolder(std::string_view rawName, std::size_t j, int total,
                            const TBSALoadFileEvent& OnFileLoad) {
    auto folder = std::make_unique<TBSAFolder>();
    folder->archive_ = this;
    folder->Name = Cp1252ToUtf8(rawName);
    if (OnFileLoad) OnFileLoad(folder->Name, static_cast<int>(j + 1), total);
    Folders.push_back(folder.get());
    owned_.push_back(std::move(folder));
    return *Folders.back();
}

// The older layout: a 12-byte header (magic, hash-table offset counted from
// byte 12, file count), one (size, offset) record per file, one name offset
// per file, the names as full paths, then 8 bytes of hash per file. Data
// offsets count from the end of the hash table. Folders are the paths up to
// the last backslash, in order of first appearance; every entry is stored.
std::string TBSA::loadMagic100(const TBSALoadFileEvent& OnFileLoad) {
    magic100_ = true;
    std::uint8_t raw[12];
    if (fileSize_ < sizeof raw || fs->ReadAt(0, raw, sizeof raw) != sizeof raw) return damaged();
    const std::uint64_t hashOffset = ByteReader::le32(raw + 4);
    const std::uint64_t count = ByteReader::le32(raw + 8);
    const std::uint64_t namesStart = 12 * count; // within the buffer read from byte 12
    const std::uint64_t hashStart = 12 + hashOffset;
    const std::uint64_t dataStart = hashStart + 8 * count;
    if (12 + namesStart > hashStart || dataStart > fileSize_) return damaged();
    if (hashOffset - namesStart > kMaxNameBytes * count) return damaged();
    std::copy(raw, raw + 4, Header.sign);
    Header.filesCount = static_cast<std::uint32_t>(count);

    LargeBuffer dir(static_cast<std::size_t>(dataStart - 12));
    if (fs->ReadAt(12, dir.data(), dir.size()) != static_cast<std::int64_t>(dir.size()))
        return damaged();
    const std::size_t namesEnd = static_cast<std::size_t>(hashOffset);
    ByteReader records(dir.data(), dir.size());
    ByteReader names(dir.data(), namesEnd);

    struct Entry {
        TBSAFileRecord record;
        std::string_view name; // after the last backslash
    };
    std::vector<Entry> entries(static_cast<std::size_t>(count));
    TPathGroups groups;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        std::uint32_t nameOffset = 0;
        records.seek(8 * i);
        records.u32(e.record.size);
        records.u32(e.record.offset);
        records.seek(8 * count + 4 * i);
        records.u32(nameOffset);
        records.seek(namesEnd + 8 * i);
        records.u64(e.record.nameHash);
        std::string_view path;
        if (!names.seek(namesStart + nameOffset) || !names.zstring(path)) return damaged();
        e.name = groups.Add(path, "\\");
    }
    groups.Finish();

    const std::vector<std::string_view>& folderNames = groups.folders;
    Header.folderCount = static_cast<std::uint32_t>(folderNames.size());
    const int total = static_cast<int>(folderNames.size());
    fileRecords_.resize(entries.size());
    files_.resize(entries.size());
    std::size_t room = 0;
    for (const Entry& e : entries) room += 2 * Cp1252Utf8Length(e.name);
    names_.reserve(room);

    owned_.reserve(folderNames.size());
    Folders.reserve(folderNames.size());
    for (std::size_t j = 0; j < folderNames.size(); ++j) {
        TBSAFolder& folder = addFolder(folderNames[j], j, total, OnFileLoad);
        folder.FileRecords =
            std::span<const TBSAFileRecord>(fileRecords_).subspan(groups.starts[j], groups.sizes[j]);
        folder.Files = std::span<TBSAFile>(files_).subspan(groups.starts[j], groups.sizes[j]);
    }
    // Files in folder order, each folder's in archive order.
    for (std::size_t slot = 0; slot < groups.bySlot.size(); ++slot) {
        const std::uint32_t i = groups.bySlot[slot];
        const Entry& e = entries[i];
        const std::uint32_t folder = groups.folderOf[i];
        fileRecords_[slot] = e.record;
        TBSAFile& file = files_[slot];
        file.folder_ = Folders[folder];
        file.Name = AppendName(names_, e.name);
        if (OnFileLoad) OnFileLoad(file.Name, static_cast<int>(folder + 1), total);
        file.Ext = AppendExtension(names_, file.Name);
        file.Offset = dataStart + e.record.offset;
        file.DataSize = e.record.size;
        file.RealSize = e.record.size;
    }
    return "";
}
