// SPDX-License-Identifier: GPL-3.0-or-later
// BSA and BA2 archives: on-disk records, the in-memory model of one archive,
// and extraction of single entries and whole folders. Load picks the loader
// of the archive's format (ArchiveLoader.h), which fills the model.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Ba2.h"
#include "EntryConversion.h"
#include "FilesCore.h"
#include "Inflate.h"
#include "LargeAllocator.h"
#include "NameEncoding.h"
#include "SafeOutput.h"

// ---- On-disk records ------------------------------------------------------

struct TBSAHeader {
    char sign[4] = {};
    std::uint32_t version = 0;
    std::uint32_t folderRecordsOffset = 0;
    std::uint32_t archiveFlags = 0;
    std::uint32_t folderCount = 0;
    std::uint32_t filesCount = 0;
    std::uint32_t totalFoldersNameLength = 0;
    std::uint32_t totalFilesNameLength = 0;
    std::uint32_t fileFlags = 0;
};

struct TBSAFolderRecord {
    std::uint64_t nameHash = 0;
    std::uint32_t filesCount = 0;
    std::uint64_t offset = 0; // 32 bits on disk except in version 105
};

struct TBSAFileRecord {
    std::uint64_t nameHash = 0;
    std::uint32_t size = 0; // bits 30 and 31 are flags
    std::uint32_t offset = 0;
};

constexpr std::size_t kHeaderSize = 36;
constexpr std::uint32_t kArchiveFolderNames = 0x1;
constexpr std::uint32_t kArchiveFileNames = 0x2;
constexpr std::uint32_t kArchiveCompressed = 0x4;    // entries compressed unless toggled
constexpr std::uint32_t kArchiveEmbeddedNames = 0x100; // except in version 103
constexpr std::uint32_t kSizeCompressionToggle = 0x40000000;
constexpr std::uint32_t kSizeFlagsMask = 0xC0000000;

// ---- Errors raised by extraction -------------------------------------------

// Damaged compressed data. The message is the fixed text for the codec's
// failure ("data error", "buffer error", ...).
class EZLibError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class EZDecompressionError : public EZLibError {
  public:
    using EZLibError::EZLibError;
};
// A data size that gives no valid buffer length.
class ERangeError : public std::runtime_error {
  public:
    ERangeError() : std::runtime_error("Range check error") {}
};

// ---- Model ------------------------------------------------------------------

using TBSAExtractData = std::vector<std::uint8_t>;

struct TBSAExtractResult {
    bool Success = false;
    // Not written because a file was there already and the question said
    // to leave it (Success is false, with no message).
    bool Skipped = false;
    std::string ErrorMsg;
    TBSAExtractData Data;
    std::string FileName;
    // Said about a written file beside its success: why a conversion asked
    // for could not be made (the entry was then written as it is).
    std::string Note;
};

class TBSA;
class TBSAFolder;

// Entries are plain values kept in one array per archive; their texts point
// into the archive's own name storage and live as long as the archive.
class TBSAFile {
  public:
    std::string_view Name;     // UTF-8, no folder part
    std::string_view Ext;      // extension, upper-cased, without its dot
    std::int64_t RealSize = 0; // -1 until read from the data block
    std::int64_t CompSize = 0; // compressed entry: block size - 4; stored: 0
    std::uint64_t Offset = 0;   // position of the data block
    std::uint32_t DataSize = 0; // size of the data block, flag bits removed
    bool Compressed = false;

    const std::string& FolderName() const;
    TBSAFolder* Folder() const { return folder_; }
    // The entry's archive path: folder, backslash, name; the name alone at
    // the archive's root.
    std::string ArchivePath() const;

    std::int64_t GetRealSize();
    // The same without keeping what it read: for threads that may not write
    // the entry (-1 when it cannot be read).
    std::int64_t ContentSize() const;
    // The BA2 side of the entry (its chunks, texture facts and the hashes its
    // record stores); null for entries of BSA archives.
    const Ba2Entry* Ba2Record() const;

    // Each writes its outcome into Result: Success is cleared first and the
    // other fields are set only as the operation goes. Damaged compressed
    // data raises EZDecompressionError, an impossible size ERangeError.
    void Extract(TBSAExtractResult& Result) const;
    // A file already at FileName is replaced unless OnExisting, when given,
    // says otherwise: Skip and Stop both leave it, with Skipped set.
    // With Converter, the entry is written as the files it converts into
    // (named after FileName's leaf), when it converts.
    void ExtractTo(const std::string& FileName, TBSAExtractResult& Result,
                   const TExistingQuestion& OnExisting = nullptr,
                   const TEntryConverter* Converter = nullptr) const;
    void ExtractToTempFile(TBSAExtractResult& Result) const;

    TBSAExtractResult Extract() const;
    TBSAExtractResult ExtractTo(const std::string& FileName) const;
    TBSAExtractResult ExtractToTempFile() const;

    // Part of the content: Size bytes from From (fewer at its end) into
    // Result.Data. An entry of a BA2 archive reads and decompresses only the
    // chunks that hold them, a texture's header made rather than read; a
    // stored entry of a BSA archive reads only the part, a compressed one
    // (one stream) is decoded from its start only as far as the part's end.
    // Damaged data raises as Extract does.
    void ExtractPart(std::uint64_t From, std::uint64_t Size, TBSAExtractResult& Result) const;

    // Writes the content into a new unnamed file in the folder DirFd, to be
    // named FileName (shown in messages) by the caller; true when all of it
    // was written. Damaged data raises as Extract does.
    bool WriteInto(int DirFd, const std::string& FileName, TBSAExtractResult& Result,
                   TPendingFile& Pending) const;
    // Passes the content to Sink in pieces, whatever its size with a fixed
    // amount of memory (a few MB); true when all of it was passed. false
    // when Sink refused a piece, or with the message in Result when the
    // data cannot be read. Damaged data raises as Extract does.
    bool Stream(const DecompressSink& Sink, TBSAExtractResult& Result) const;

  private:
    friend class TBSA;
    friend class TBSAFolder;
    friend class TArchiveBuilder;
    const TBSA* archive() const;
    // Where the content lies (after an embedded name); false, with the
    // message in Result, when it cannot be read.
    bool Locate(TBSAExtractResult& Result, std::uint64_t& Pos, std::uint64_t& Size) const;
    // Reads the data block with one call and drops any embedded name: stored
    // data into Result.Data, a compressed block (with its 4-byte size) into
    // Block; false, with the message in Result, when it cannot be read.
    bool ReadWhole(TBSAExtractResult& Result, std::vector<std::uint8_t>& Block) const;
    void Decode(const std::vector<std::uint8_t>& Block, std::vector<std::uint8_t>& Out) const;
    void ExtractBsaPart(std::uint64_t From, std::uint64_t Size, TBSAExtractResult& Result) const;
    // The same for entries of BA2 archives, whose data lies in chunks.
    const Ba2Entry& ba2Entry() const;
    void ExtractBa2(TBSAExtractResult& Result) const;
    bool StreamBa2(const DecompressSink& write, TBSAExtractResult& Result) const;
    void ExtractBa2Part(std::uint64_t From, std::uint64_t To, TBSAExtractResult& Result) const;
    TBSAFolder* folder_ = nullptr;
};

// Called after each file of a folder extraction: the file's name, its index
// in the folder and the file's own result.
using TFileExtractedEvent =
    std::function<void(const std::string& Name, int Index, TBSAExtractResult& Result)>;

class TBSAFolder {
  public:
    std::string Name; // path inside the archive, segments separated by '\'
    std::uint64_t NameHash = 0; // as its folder record stores it (BSA versions 103-105)
    std::span<const TBSAFileRecord> FileRecords;
    std::span<TBSAFile> Files;

    // Writes every file below DestinationPath (under the folder's own path
    // when IncludeFolderPath). Per-file failures do not end the loop. When
    // ContinueOnException is false, damaged data raises out of the call as
    // TBSAFile::Extract does; when true, it fails that file only. With Jobs
    // above 1 that many threads extract, while the callback still runs on the
    // calling thread once per file in the folder's order. A file already
    // at its place is replaced unless OnExisting, when given, says
    // otherwise (asked on the calling thread, just before the file is
    // named): Skip leaves it and reports the file as Skipped; Stop leaves
    // it and ends the run there, that file not reported. With Converter,
    // each entry it converts is written as the files it becomes (each asked
    // about as above; Skipped when all were left), and one whose conversion
    // failed is written as it is with the reason in its result's Note.
    TBSAExtractResult Extract(const std::string& DestinationPath, bool IncludeFolderPath,
                              const TFileExtractedEvent& FileExtractedEvent = nullptr,
                              bool ContinueOnException = false, unsigned Jobs = 1,
                              const TExistingQuestion& OnExisting = nullptr,
                              const TEntryConverter* Converter = nullptr);
    // Ends a running Extract after the file being extracted.
    void StopExtract() { stopped_ = true; }
    // How many threads are worth using for this folder, at most Max: more
    // threads speed up decoding, but creating files gets no faster (the
    // file system serialises it), so a folder of small files runs on one.
    unsigned SuggestedJobs(unsigned Max) const;

  private:
    friend class TBSA;
    friend class TBSAFile;
    friend class TArchiveBuilder;
    // Reports file i; false when the run is to stop.
    using Reporter = std::function<bool(std::size_t, TBSAExtractResult&)>;
    struct Run; // where a run writes
    static std::string UnsafeMessage(const TBSAFile& file);
    void ExtractSequential(Run& run, bool continueOnException, const Reporter& report);
    void ExtractParallel(Run& run, bool continueOnException, unsigned jobs, const Reporter& report);
    std::atomic<bool> stopped_{false};
    const TBSA* archive_ = nullptr;
};

using TBSAFolders = std::vector<TBSAFolder*>;

// Progress of Load: a name, the 1-based index of the folder being processed
// and the number of folders.
using TBSALoadFileEvent =
    std::function<void(std::string_view FileName, int CurrentFile, int TotalFiles)>;

class TBSA {
  public:
    TBSA() = default;
    ~TBSA();
    TBSA(const TBSA&) = delete;
    TBSA& operator=(const TBSA&) = delete;

    // Returns "" on success or a message for the user (also when memory
    // runs out). Names are decoded from Encoding (see TNameEncoding).
    std::string Load(const std::string& FullFileName, const TBSALoadFileEvent& OnFileLoad = nullptr,
                     TNameEncoding Encoding = TNameEncoding::Automatic);
    // The encoding the names were decoded from: Load's choice, with
    // Automatic resolved to what it picked.
    TNameEncoding nameEncoding() const { return nameEncoding_; }

    // Full: the path given to Load; otherwise the text after its last '\', '/' or ':'.
    std::string getFileName(bool Full) const;
    const TBSAFolders& getFolders() const { return Folders; }
    const TBSAHeader& getHeader() const { return Header; }
    bool compressedByDefault() const { return compressedDefault; }

    // Layout facts that entries need to read their data blocks.
    bool embeddedNames() const { return embeddedNames_; }
    // Compressed entries hold LZ4 frames (version 105) instead of zlib streams.
    bool lz4Frames() const { return Header.version == 105 && !magic100_; }
    // The archive uses the older layout whose first bytes are 00 01 00 00.
    bool isMagic100() const { return magic100_; }
    // The BA2 side of the model; null for BSA archives.
    const Ba2Directory* ba2() const { return ba2_.get(); }
    const TFileStream* stream() const { return fs.get(); }
    std::uint64_t fileSize() const { return fileSize_; }
    // The archive file on disk, which extraction never writes over.
    const TFileId& fileId() const { return fileId_; }

  private:
    std::string loadFile(const TBSALoadFileEvent& OnFileLoad);
    std::string notAnArchive() const;
    friend class TBSAFile;
    // The loaders fill the model through it (ArchiveLoader.h).
    friend class TArchiveBuilder;

    std::string FileName;
    TBSAHeader Header;
    std::vector<std::unique_ptr<TBSAFolder>> owned_;
    TBSAFolders Folders;
    // Every folder's records and files, in order, and the decoded file names
    // and extensions that the files' texts point into.
    std::vector<TBSAFileRecord, LargeAllocator<TBSAFileRecord>> fileRecords_;
    std::vector<TBSAFile, LargeAllocator<TBSAFile>> files_;
    std::basic_string<char, std::char_traits<char>, LargeAllocator<char>> names_;
    std::unique_ptr<TFileStream> fs;
    std::unique_ptr<Ba2Directory> ba2_;
    bool compressedDefault = false;
    bool embeddedNames_ = false;
    bool magic100_ = false;
    TNameEncoding encoding_ = TNameEncoding::Automatic;
    TNameEncoding nameEncoding_ = TNameEncoding::Windows1252;
    std::uint64_t fileSize_ = 0;
    TFileId fileId_;
};

// ---- Paths --------------------------------------------------------------------

// True when an archive path (segments separated by '\' or '/') stays below
// the folder it is extracted into: not absolute, no drive prefix, no "..".
bool IsSafeArchivePath(std::string_view Path);
// The archive path with its separators turned into the platform's.
std::string ToNativePath(std::string_view ArchivePath);
// The private folder that ExtractToTempFile writes into, created on first use
// and made anew if it has gone; removed at exit if it is empty then. Empty when it cannot be created, and then
// PrivateTempFolderError says where and why ("Can't create a temporary
// folder in "/tmp": ...").
std::string PrivateTempFolder();
std::string PrivateTempFolderError();
