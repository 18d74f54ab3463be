// SPDX-License-Identifier: GPL-3.0-or-later
#include "Bsa.h"

#include <cerrno>
#include <sys/stat.h>

#include "ArchiveLoader.h"
#include "ByteReader.h"
#include "SafeOutput.h"

// ---- TBSAFile -------------------------------------------------------------------

const std::string& TBSAFile::FolderName() const {
    // A shared empty string lets the function return a reference even for an entry that has no
    // folder.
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
    // A failed read leaves -1 here, so the next call tries again; a size once found is kept.
    if (RealSize < 0) RealSize = ContentSize();
    return RealSize;
}

std::int64_t TBSAFile::ContentSize() const {
    const TBSA* bsa = archive();
    // Past this line RealSize is negative, so returning it further down also means the size is
    // unknown.
    if (RealSize >= 0 || !bsa || !bsa->stream()) return RealSize;
    const TFileStream& fs = *bsa->stream();
    std::uint64_t pos = Offset;
    std::uint32_t prefix = 0;
    if (bsa->embeddedNames()) {
        std::uint8_t n = 0;
        if (fs.ReadAt(pos, &n, 1) != 1) return RealSize;
        // The embedded name is one length byte and n characters: with n = 12 the prefix is 13 and
        // the content starts at Offset + 13.
        prefix = 1u + n;
        pos += prefix;
    }
    if (Compressed) {
        std::uint8_t b[4];
        // A compressed block opens with its unpacked size, so four bytes answer without decoding
        // anything.
        if (fs.ReadAt(pos, b, 4) == 4) return ByteReader::le32(b);
    } else if (prefix <= DataSize) {
        // DataSize counts the prefix too: 100 bytes with a prefix of 13 hold 87 of content. The
        // condition above keeps the unsigned subtraction from wrapping.
        return DataSize - prefix;
    }
    return -1;
}

// ---- TBSA -------------------------------------------------------------------------

TBSA::~TBSA() = default;

std::string TBSA::getFileName(bool Full) const {
    if (Full) return FileName;
    std::size_t cut = FileName.find_last_of("\\:/");
    return cut == std::string::npos ? FileName : FileName.substr(cut + 1);
}

std::string TBSA::notAnArchive() const {
    return "File " + Quoted(FileName) + " is not a BSA or BA2 archive";
}

std::string TBSA::Load(const std::string& FullFileName, const TBSALoadFileEvent& OnFileLoad,
                       TNameEncoding Encoding) {
    // Set before anything can fail, since the error messages quote it.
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
    // Only a missing path is settled here; other failures are left to the open below, which
    // reports their reason.
    if (::stat(FileName.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return "File " + Quoted(FileName) + " not exists";
    fs = std::make_unique<TFileStream>(FileName, TFileOpenMode::foRead);
    if (!fs->Valid()) {
        const int err = fs->OpenError();
        if (err == TFileStream::kNotRegular) return "File " + Quoted(FileName) + " is not a regular file";
        if (err == EWOULDBLOCK) return "File " + Quoted(FileName) + " is in use by another program";
        return WithReason("Error while opening " + Quoted(FileName) + " file", err);
    }
    // Asked of the open handle rather than the path, so size and identity belong to the file
    // actually being read.
    if (::fstat(fs->Handle(), &st) != 0) return WithReason("Error while opening " + Quoted(FileName) + " file", errno);
    fileSize_ = static_cast<std::uint64_t>(st.st_size);
    fileId_ = {st.st_dev, st.st_ino, true};
    // The format is decided here, by the first four bytes, and nowhere else.
    std::uint8_t magic[4] = {};
    if (fileSize_ < 4 || fs->ReadAt(0, magic, 4) != 4) return notAnArchive();
    for (const TArchiveLoader* loader : ArchiveLoaders()) {
        if (!loader->Recognises(magic)) continue;
        TArchiveBuilder builder(*this);
        // The first loader that recognises the bytes has the final word: its error is returned and
        // no other is tried.
        return loader->Load(builder, OnFileLoad);
    }
    return notAnArchive();
}
