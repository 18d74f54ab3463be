// SPDX-License-Identifier: GPL-3.0-or-later
// Loading an archive: one loader per on-disk format, each recognising the
// format by the file's first four bytes and reading its directory into the
// archive model (TBSA) through the narrow TArchiveBuilder the model offers.
// The loaders know nothing of each other; TBSA::Load asks each in turn.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "Bsa.h"

// What a loader may do to the archive being loaded: read its file, fill in
// its header, layout facts, folders, records, files and names. Everything
// it adds lives as long as the archive.
class TArchiveBuilder {
  public:
    using Records = std::vector<TBSAFileRecord, LargeAllocator<TBSAFileRecord>>;
    using Files = std::vector<TBSAFile, LargeAllocator<TBSAFile>>;
    using Names = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;

    explicit TArchiveBuilder(TBSA& archive) : a_(archive) {}

    // The archive file, open for reading, and what it is.
    const TFileStream& Stream() const { return *a_.fs; }
    std::uint64_t FileSize() const { return a_.fileSize_; }
    const std::string& FileName() const { return a_.FileName; }

    // The encoding the names are decoded from: the one Load was asked for,
    // or, for Automatic, what the scan of every raw name picks. Remembered as
    // the archive's nameEncoding().
    TNameEncoding ChooseEncoding(const TNameScan& Scan) {
        a_.nameEncoding_ = a_.encoding_ == TNameEncoding::Automatic ? Scan.Pick() : a_.encoding_;
        return a_.nameEncoding_;
    }

    TBSAHeader& Header() { return a_.Header; }
    void SetCompressedByDefault(bool On) { a_.compressedDefault = On; }
    void SetEmbeddedNames(bool On) { a_.embeddedNames_ = On; }
    // The older layout whose first bytes are 00 01 00 00.
    void SetMagic100() { a_.magic100_ = true; }
    // The BA2 side of the model, whose entries keep the files' indices.
    void SetBa2(std::unique_ptr<Ba2Directory> Dir) { a_.ba2_ = std::move(Dir); }

    // Room for N folders, made by AddFolder in their order.
    void ReserveFolders(std::size_t N) {
        a_.owned_.reserve(N);
        a_.Folders.reserve(N);
    }
    TBSAFolder& AddFolder(std::string_view Name = {}) {
        auto folder = std::make_unique<TBSAFolder>();
        folder->archive_ = &a_;
        folder->Name = Name;
        a_.Folders.push_back(folder.get());
        a_.owned_.push_back(std::move(folder));
        return *a_.Folders.back();
    }
    const TBSAFolders& Folders() const { return a_.Folders; }

    // Every folder's records and files, in folder order, and the block that
    // the files' names and extensions point into. Reserved before they are
    // filled, so the views into them stay valid; a folder's FileRecords and
    // Files are set once its records and files are all in place.
    Records& FileRecords() { return a_.fileRecords_; }
    Files& FileList() { return a_.files_; }
    Names& NameStore() { return a_.names_; }
    // Appends a file to folder's files.
    TBSAFile& AddFile(TBSAFolder& Folder) {
        TBSAFile& file = a_.files_.emplace_back();
        file.folder_ = &Folder;
        return file;
    }

  private:
    TBSA& a_;
};

// One archive format.
class TArchiveLoader {
  public:
    virtual ~TArchiveLoader() = default;
    // True when the file's first four bytes are this format's.
    virtual bool Recognises(const std::uint8_t (&Magic)[4]) const = 0;
    // Reads the directory into the model; "" on success or a message for the
    // user. Progress goes to OnFileLoad as TBSA::Load describes it.
    virtual std::string Load(TArchiveBuilder& Builder,
                             const TBSALoadFileEvent& OnFileLoad) const = 0;
};

// Every format's loader.
std::span<const TArchiveLoader* const> ArchiveLoaders();

// "File "name" is damaged or is not a Kind archive".
std::string DamagedArchiveMessage(const std::string& FileName, std::string_view Kind);

// The most a directory may spend on one name (names are paths of a few
// hundred bytes at most in real archives).
constexpr std::uint64_t kMaxNameBytes = 4096;
