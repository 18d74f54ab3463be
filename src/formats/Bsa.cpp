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
#include "NameEncoding.h"
#include "ReadWindow.h"
#include "SafeOutput.h"

namespace {

// The most a directory may spend on one name (names are paths of a few
// hundred bytes at most in real archives).
constexpr std::uint64_t kMaxNameBytes = 4096;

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

} // namespace

// ---- TBSAFile -------------------------------------------------------------------

const std::string& TBSAFile::FolderName() const {
    static const std::string none;
    return folder_ ? folder_->Name : none;
}

const TBSA* TBSAFile::archive() const { return folder_ ? folder_->archive_ : nullptr; }

std::string TBSAFile::ArchivePath() const {
    // Files at the archive's root have an empty folder and no separator.
    std::string path = FolderName();
    if (!path.empty()) path += '\\';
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
        // The compressed bytes are what follows the name and the size word.
        if (prefix != 0 && std::uint64_t{prefix} + 4 <= DataSize)
            CompSize = std::int64_t{DataSize} - prefix - 4;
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
    return "File " + Quoted(FileName) + " is damaged or is not a BSA archive";
}

std::string TBSA::notAnArchive() const {
    return "File " + Quoted(FileName) + " is not a BSA or BA2 archive";
}

std::string TBSA::Load(const std::string& FullFileName, const TBSALoadFileEvent& OnFileLoad,
                       TNameEncoding Encoding) {
    FileName = FullFileName;
    encoding_ = Encoding;
    try {
        return loadFile(OnFileLoad);
    } catch (const std::bad_alloc&) {
        return "Out of memory while reading " + Quoted(FileName);
    }
}

std::string TBSA::loadFile(const TBSALoadFileEvent& OnFileLoad) {
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return "File " + Quoted(FileName) + " not exists";
    fs = std::make_unique<TFileStream>(FileName, TFileOpenMode::foRead);
    if (!fs->Valid()) {
        const int err = fs->OpenError();
        if (err == TFileStream::kNotRegular) return "File " + Quoted(FileName) + " is not a regular file";
        if (err == EWOULDBLOCK) return "File " + Quoted(FileName) + " is in use by another program";
        return WithReason("Error while opening " + Quoted(FileName) + " file", err);
    }
    if (::fstat(fs->Handle(), &st) != 0) return WithReason("Error while opening " + Quoted(FileName) + " file", errno);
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

// The directory is read from its start in pieces that grow as its records
// prove sound (TReadWindow), so one that claims more than the file holds is
// refused after its first records, whatever the file's size.
std::string TBSA::loadBsa(const TBSALoadFileEvent& OnFileLoad) {
    BsaLayout layout;
    if (std::string error = readBsaHeader(layout); !error.empty()) return error;
    std::vector<TBSAFolderRecord> records;
    if (std::string error = readFolderRecords(layout, records); !error.empty()) return error;
    if (records.empty()) return ""; // nothing more to read

    // Folder blocks and file names.
    TReadWindow dir(*fs, layout.blocksStart, layout.dirEnd);
    std::vector<std::string> rawFolderNames;
    if (!readFolderBlocks(layout, records, dir, rawFolderNames)) return damaged();
    if (!readFileNames(layout, dir, rawFolderNames, OnFileLoad)) return damaged();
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
        return "Unsupported BSA version " + std::to_string(Header.version) + " in " + Quoted(FileName);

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
// anything is allocated for it; all sums are 64-bit, so nothing wraps. Each
// record is checked as it is read: its folder block must lie after the
// records and inside the file.
std::string TBSA::readFolderRecords(BsaLayout& layout, std::vector<TBSAFolderRecord>& records) {
    const std::uint64_t recordSize = layout.wideRecords ? 24 : 16;
    const std::uint64_t recordsStart = Header.folderRecordsOffset;
    const std::uint64_t folderCount = Header.folderCount;
    layout.blocksStart = recordsStart + folderCount * recordSize;
    if (layout.blocksStart > fileSize_) return damaged();

    TReadWindow window(*fs, recordsStart, layout.blocksStart);
    std::uint64_t& totalFiles = layout.totalFiles;
    std::uint64_t& namesPos = layout.namesPos;
    namesPos = layout.blocksStart + (layout.folderNames ? Header.totalFoldersNameLength : 0);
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
        if (rec.offset < Header.totalFilesNameLength ||
            rec.offset - Header.totalFilesNameLength < layout.blocksStart ||
            rec.offset - Header.totalFilesNameLength >= fileSize_)
            return damaged();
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

// One folder per record, with its file records, and the folder's name as it
// stands in the archive (names are decoded once every name is known); false
// when a block lies elsewhere than the directory or its name's length is
// not the name's.
bool TBSA::readFolderBlocks(const BsaLayout& layout, const std::vector<TBSAFolderRecord>& records,
                            TReadWindow& dir, std::vector<std::string>& rawNames) {
    owned_.reserve(records.size());
    Folders.reserve(records.size());
    rawNames.reserve(records.size());
    // The records grow as blocks prove sound (the counts are claims until
    // then); the folders' views into them are set once all are read.
    fileRecords_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(layout.totalFiles, 1 << 16)));
    const std::uint64_t blocksEnd = layout.namesPos - layout.blocksStart;
    for (const TBSAFolderRecord& rec : records) {
        auto folder = std::make_unique<TBSAFolder>();
        folder->archive_ = this;
        folder->NameHash = rec.nameHash;
        std::uint64_t pos = rec.offset - Header.totalFilesNameLength - layout.blocksStart;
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
                TBSAFileRecord& fr = fileRecords_.emplace_back();
                dr.u64(fr.nameHash);
                dr.u32(fr.size);
                dr.u32(fr.offset);
                // Data lies after the directory: a record pointing into it
                // is not one (a run of zeros, say).
                if (fr.offset < layout.dirEnd) return false;
            }
        }
        Folders.push_back(folder.get());
        owned_.push_back(std::move(folder));
    }
    std::size_t first = 0;
    for (std::size_t j = 0; j < records.size(); ++j) {
        Folders[j]->FileRecords = std::span<const TBSAFileRecord>(fileRecords_).subspan(first, records[j].filesCount);
        first += records[j].filesCount;
    }
    return true;
}

// Reads the names block, a name at a time, checking that no name is empty;
// feeds every name to scan. False when the block is damaged.
bool TBSA::scanFileNames(const BsaLayout& layout, TReadWindow& dir, TNameScan& scan) {
    std::uint64_t pos = layout.namesPos - layout.blocksStart;
    for (std::uint64_t k = 0; k < layout.totalFiles; ++k) {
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
bool TBSA::readFileNames(const BsaLayout& layout, TReadWindow& dir,
                         std::vector<std::string>& rawFolderNames,
                         const TBSALoadFileEvent& OnFileLoad) {
    const bool fileNames = layout.fileNames;
    TNameScan scan;
    std::string madeNames;
    if (fileNames && !scanFileNames(layout, dir, scan)) return false;
    if (!fileNames || (!layout.folderNames && embeddedNames_)) {
        if (!nameFromEmbeddedOrHashes(madeNames, !fileNames, rawFolderNames)) return false;
        if (!fileNames) scan.Add(madeNames);
    }
    for (const std::string& name : rawFolderNames) scan.Add(name);
    TNameDecoder decoder(chooseEncoding(scan));

    const int total = static_cast<int>(std::min<std::size_t>(Folders.size(), INT32_MAX));
    for (std::size_t j = 0; j < Folders.size(); ++j) {
        Folders[j]->Name = decoder.Decode(rawFolderNames[j]);
        if (OnFileLoad) OnFileLoad(Folders[j]->Name, static_cast<int>(j + 1), total);
    }

    // The decoded names and their extensions are kept in one block whose size
    // is known up front, so the views into it stay valid.
    const std::uint64_t namesStart = layout.namesPos - layout.blocksStart;
    std::string_view rawNames =
        fileNames ? std::string_view(reinterpret_cast<const char*>(dir.data()), dir.size())
                        .substr(static_cast<std::size_t>(namesStart))
                  : std::string_view(madeNames);
    names_.reserve(DecodedNamesLength(rawNames, layout.totalFiles, decoder));
    files_.reserve(static_cast<std::size_t>(layout.totalFiles));
    ByteReader nr(reinterpret_cast<const std::uint8_t*>(rawNames.data()), rawNames.size());
    for (std::size_t j = 0; j < Folders.size(); ++j) {
        TBSAFolder& folder = *Folders[j];
        const std::size_t first = files_.size();
        for (std::size_t k = 0; k < folder.FileRecords.size(); ++k) {
            TBSAFile& file = files_.emplace_back();
            const TBSAFileRecord& fr = folder.FileRecords[k];
            std::string_view name;
            if (!nr.zstring(name)) return false;
            file.folder_ = &folder;
            file.Name = AppendName(names_, name, decoder);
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

TNameEncoding TBSA::chooseEncoding(const TNameScan& scan) {
    nameEncoding_ = encoding_ == TNameEncoding::Automatic ? scan.Pick() : encoding_;
    return nameEncoding_;
}

// For an archive without a names block (files true), names for its files
// in the layout of one (zero-terminated, back to back): the file part of each
// embedded name when the archive embeds them, otherwise each file's hash.
// Folders without names take the folder part of their first file's embedded
// name (into folderNames, undecoded). False when an embedded name cannot be
// read.
bool TBSA::nameFromEmbeddedOrHashes(std::string& made, bool files,
                                    std::vector<std::string>& folderNames) {
    for (std::size_t j = 0; j < Folders.size(); ++j) {
        TBSAFolder* folder = Folders[j];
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
                folderNames[j] = cut == std::string_view::npos ? "" : path.substr(0, cut);
        }
    }
    return true;
}

// Appends folder j of total, named by its path in the archive (decoded
// already), and reports it.
TBSAFolder& TBSA::addFolder(std::string_view name, std::size_t j, int total,
                            const TBSALoadFileEvent& OnFileLoad) {
    auto folder = std::make_unique<TBSAFolder>();
    folder->archive_ = this;
    folder->Name = name;
    if (OnFileLoad) OnFileLoad(folder->Name, static_cast<int>(j + 1), total);
    Folders.push_back(folder.get());
    owned_.push_back(std::move(folder));
    return *Folders.back();
}

// Decodes full paths (raw, in the archive's code page) in place, into
// store, before they are cut into folders and names: in a multi-byte code
// page a byte of a character can look like a backslash. Picks the encoding
// first.
void TBSA::decodePaths(std::span<std::string_view> paths, LargeString& store) {
    TNameScan scan;
    for (std::string_view path : paths) scan.Add(path);
    TNameDecoder decoder(chooseEncoding(scan));
    if (scan.AllAscii()) return; // every code page reads ASCII as it is
    std::size_t room = 0;
    for (std::string_view path : paths) room += decoder.Length(path);
    store.reserve(room);
    for (std::string_view& path : paths) {
        const std::size_t start = store.size();
        decoder.Append(store, path);
        path = std::string_view(store.data() + start, store.size() - start);
    }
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
    Magic100Layout layout;
    layout.hashOffset = ByteReader::le32(raw + 4);
    layout.count = ByteReader::le32(raw + 8);
    const std::uint64_t count = layout.count;
    layout.namesStart = 12 * count; // from byte 12
    layout.dataStart = 12 + layout.hashOffset + 8 * count;
    if (layout.namesStart > layout.hashOffset || layout.dataStart > fileSize_) return damaged();
    if (layout.hashOffset - layout.namesStart > kMaxNameBytes * count) return damaged();
    std::copy(raw, raw + 4, Header.sign);
    Header.filesCount = static_cast<std::uint32_t>(count);

    std::vector<TBSAFileRecord> records;
    std::vector<std::string_view> paths;
    TReadWindow names(*fs, 12 + layout.namesStart, 12 + layout.hashOffset);
    if (!readMagic100Records(layout, names, records, paths)) return damaged();
    LargeString decoded;
    decodePaths(paths, decoded);
    buildMagic100Model(layout, records, paths, OnFileLoad);
    return "";
}

// The records, hashes and paths of the older layout, read in pieces of a
// bounded size, each record checked before the next piece is read: no
// empty path, no path running past the names.
bool TBSA::readMagic100Records(const Magic100Layout& layout, TReadWindow& names,
                               std::vector<TBSAFileRecord>& records,
                               std::vector<std::string_view>& paths) {
    constexpr std::uint64_t kPiece = 8192;
    const std::uint64_t count = layout.count;
    std::vector<std::uint8_t> piece;
    std::vector<std::pair<std::uint64_t, std::size_t>> spans; // into names
    for (std::uint64_t first = 0; first < count; first += kPiece) {
        const std::uint64_t n = std::min(kPiece, count - first);
        piece.resize(static_cast<std::size_t>(20 * n));
        std::uint8_t* sizes = piece.data();
        std::uint8_t* nameOffsets = sizes + 8 * n;
        std::uint8_t* hashes = nameOffsets + 4 * n;
        if (fs->ReadAt(12 + 8 * first, sizes, 8 * n) != static_cast<std::int64_t>(8 * n) ||
            fs->ReadAt(12 + 8 * count + 4 * first, nameOffsets, 4 * n) !=
                static_cast<std::int64_t>(4 * n) ||
            fs->ReadAt(12 + layout.hashOffset + 8 * first, hashes, 8 * n) !=
                static_cast<std::int64_t>(8 * n))
            return false;
        for (std::uint64_t i = 0; i < n; ++i) {
            TBSAFileRecord& r = records.emplace_back();
            r.size = ByteReader::le32(sizes + 8 * i);
            r.offset = ByteReader::le32(sizes + 8 * i + 4);
            r.nameHash = ByteReader::le64(hashes + 8 * i);
            const std::uint64_t at = ByteReader::le32(nameOffsets + 4 * i);
            const std::uint64_t most = std::min(kMaxNameBytes, names.length() - std::min(at, names.length()));
            if (!names.ensure(at, most)) return false;
            std::string_view path;
            ByteReader nr = names.at(at, most);
            if (!nr.zstring(path) || path.empty()) return false;
            spans.emplace_back(at, path.size());
        }
    }
    paths.reserve(spans.size());
    for (const auto& [at, size] : spans)
        paths.emplace_back(reinterpret_cast<const char*>(names.data()) + at, size);
    return true;
}

void TBSA::buildMagic100Model(const Magic100Layout& layout,
                              const std::vector<TBSAFileRecord>& records,
                              std::vector<std::string_view>& paths,
                              const TBSALoadFileEvent& OnFileLoad) {
    TPathGroups groups;
    for (std::string_view& path : paths) path = groups.Add(path, "\\");
    groups.Finish();

    const std::vector<std::string_view>& folderNames = groups.folders;
    Header.folderCount = static_cast<std::uint32_t>(folderNames.size());
    const int total = static_cast<int>(std::min<std::size_t>(folderNames.size(), INT32_MAX));
    fileRecords_.resize(records.size());
    files_.resize(records.size());
    std::size_t room = 0;
    for (std::string_view name : paths) room += name.size() + ExtensionLength(name);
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
        const TBSAFileRecord& record = records[i];
        const std::uint32_t folder = groups.folderOf[i];
        fileRecords_[slot] = record;
        TBSAFile& file = files_[slot];
        file.folder_ = Folders[folder];
        file.Name = AppendName(names_, paths[i]);
        if (OnFileLoad) OnFileLoad(file.Name, static_cast<int>(folder + 1), total);
        file.Ext = AppendExtension(names_, file.Name);
        file.Offset = layout.dataStart + record.offset;
        file.DataSize = record.size;
        file.RealSize = record.size;
    }
}
