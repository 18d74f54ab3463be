// Extraction of entries: into memory, into a file, into the private temporary
// folder, and a whole folder below a destination directory.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "ByteReader.h"
#include "Inflate.h"
#include "bsa.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(std::string_view s) {
    std::string q = "\"";
    q += s;
    q += '"';
    return q;
}

// Reads the entry's data block [Offset, Offset + DataSize) whole, or fails.
bool ReadBlock(const TFileStream& stream, std::uint64_t offset, std::size_t size,
               std::vector<std::uint8_t>& buf) {
    buf.resize(size);
    return stream.ReadAt(offset, buf.data(), size) == static_cast<std::int64_t>(size);
}

// A file beside target with a name nobody else uses; the caller renames it
// over the target once it holds the whole content.
std::unique_ptr<TFileStream> CreateSibling(const std::string& target, std::string& tempName) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx.part",
                      static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
        tempName = target + suffix;
        auto out = std::make_unique<TFileStream>(tempName, TFileOpenMode::foCreateNew);
        if (out->Valid()) return out;
        if (out->OpenError() != EEXIST) break;
    }
    return nullptr;
}

} // namespace

// ---- Single entries ----------------------------------------------------------

void TBSAFile::Extract(TBSAExtractResult& Result) const {
    Result.Success = false;
    const TBSA* bsa = archive();
    const TFileStream* stream = bsa ? bsa->stream() : nullptr;
    if (!stream || !stream->Valid()) {
        Result.ErrorMsg = "Failed open bsa file. Please reopen file.";
        return;
    }
    const std::uint64_t end = Offset + DataSize;
    const std::string outside = "Data of " + Quoted(Name) + " lies outside the archive";
    if (end > bsa->fileSize()) {
        Result.ErrorMsg = outside;
        return;
    }
    std::uint64_t pos = Offset;
    if (bsa->embeddedNames()) {
        std::uint8_t n = 0;
        if (DataSize < 1 || stream->ReadAt(pos, &n, 1) != 1) throw ERangeError();
        pos += 1u + n;
        if (pos > end) throw ERangeError();
    }
    const auto size = static_cast<std::size_t>(end - pos);
    if (Compressed) {
        if (size < 4) throw ERangeError();
        thread_local std::vector<std::uint8_t> block;
        if (!ReadBlock(*stream, pos, size, block)) {
            Result.ErrorMsg = outside;
            return;
        }
        const std::uint32_t declared = ByteReader::le32(block.data());
        if (bsa->lz4Frames())
            DecompressLz4Frame(block.data() + 4, size - 4, declared, Result.Data);
        else
            InflateZlib(block.data() + 4, size - 4, declared, Result.Data);
    } else if (!ReadBlock(*stream, pos, size, Result.Data)) {
        Result.ErrorMsg = outside;
        return;
    }
    Result.Success = true;
}

void TBSAFile::ExtractTo(const std::string& FileName, TBSAExtractResult& Result) const {
    Result.Success = false;
    std::string tempName;
    auto out = CreateSibling(FileName, tempName);
    if (!out) {
        Result.ErrorMsg = "Can't create file " + Quoted(FileName);
        return;
    }
    auto discard = [&] {
        out.reset();
        ::unlink(tempName.c_str());
    };
    try {
        Extract(Result);
    } catch (...) {
        discard();
        throw;
    }
    if (!Result.Success) {
        discard();
        return;
    }
    if (!out->WriteAll(Result.Data.data(), Result.Data.size())) {
        discard();
        Result.Success = false;
        Result.ErrorMsg = "Can't write file " + Quoted(FileName);
        return;
    }
    out.reset();
    if (std::rename(tempName.c_str(), FileName.c_str()) != 0) {
        ::unlink(tempName.c_str());
        Result.Success = false;
        Result.ErrorMsg = "Can't create file " + Quoted(FileName);
        return;
    }
    Result.FileName = FileName;
}

void TBSAFile::ExtractToTempFile(TBSAExtractResult& Result) const {
    Result.Success = false;
    if (Name.empty() || Name == "." || !IsSafeArchivePath(Name) ||
        Name.find_first_of("\\/") != std::string_view::npos) {
        Result.ErrorMsg = "Unsafe path " + Quoted(ArchivePath());
        return;
    }
    std::string folder = PrivateTempFolder();
    if (folder.empty()) {
        Result.ErrorMsg = "Can't create file " + Quoted(Name);
        return;
    }
    ExtractTo(folder + "/" + std::string(Name), Result);
}

TBSAExtractResult TBSAFile::Extract() const {
    TBSAExtractResult r;
    Extract(r);
    return r;
}

TBSAExtractResult TBSAFile::ExtractTo(const std::string& FileName) const {
    TBSAExtractResult r;
    ExtractTo(FileName, r);
    return r;
}

TBSAExtractResult TBSAFile::ExtractToTempFile() const {
    TBSAExtractResult r;
    ExtractToTempFile(r);
    return r;
}

// ---- Folders -------------------------------------------------------------------

TBSAExtractResult TBSAFolder::Extract(const std::string& DestinationPath, bool IncludeFolderPath,
                                      const TFileExtractedEvent& FileExtractedEvent,
                                      bool ContinueOnException) {
    stopped_ = false;
    TBSAExtractResult Result;
    std::string target = DestinationPath;
    if (!target.empty() && target.back() != '/') target += '/';
    const bool folderSafe = !IncludeFolderPath || IsSafeArchivePath(Name);
    if (IncludeFolderPath && folderSafe) {
        target += ToNativePath(Name);
        if (!target.empty() && target.back() != '/') target += '/';
    }
    if (target.empty()) throw std::runtime_error("Unable to create directory");
    if (folderSafe) {
        std::error_code ec;
        fs::create_directories(target, ec);
        if (!fs::is_directory(target, ec)) {
            Result.ErrorMsg = "Error while creating directory " + Quoted(target);
            return Result;
        }
    }

    Result.Success = true;
    TBSAExtractResult fileResult;
    for (std::size_t i = 0; i < Files.size(); ++i) {
        const TBSAFile& file = Files[i];
        if (!folderSafe || !IsSafeArchivePath(file.Name)) {
            fileResult.Success = false;
            fileResult.ErrorMsg = "Unsafe path " + Quoted(file.ArchivePath());
        } else if (ContinueOnException) {
            try {
                file.ExtractTo(target + ToNativePath(file.Name), fileResult);
            } catch (const std::exception& e) {
                fileResult.Success = false;
                fileResult.ErrorMsg = e.what();
            }
        } else {
            file.ExtractTo(target + ToNativePath(file.Name), fileResult);
        }
        if (FileExtractedEvent)
            FileExtractedEvent(std::string(file.Name), static_cast<int>(i), fileResult);
        if (!fileResult.Success) {
            Result.Success = false;
            Result.ErrorMsg = "Some files extracted with errors";
        }
        if (stopped_) break;
    }
    return Result;
}

// ---- Paths ---------------------------------------------------------------------

bool IsSafeArchivePath(std::string_view Path) {
    if (Path.empty()) return true;
    if (Path.front() == '\\' || Path.front() == '/') return false; // absolute or UNC
    if (Path.size() >= 2 && Path[1] == ':' &&
        ((Path[0] >= 'A' && Path[0] <= 'Z') || (Path[0] >= 'a' && Path[0] <= 'z')))
        return false; // drive prefix
    std::size_t start = 0;
    while (start <= Path.size()) {
        std::size_t end = Path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = Path.size();
        if (Path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

std::string ToNativePath(std::string_view ArchivePath) {
    std::string p(ArchivePath);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

std::string PrivateTempFolder() {
    std::string base;
    if (const char* temp = std::getenv("TEMP"); temp && *temp) {
        base = temp;
    } else {
        std::error_code ec;
        base = fs::temp_directory_path(ec).string();
        if (ec) base = "/tmp";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();

    // One folder per temporary folder and run, created on first use.
    static std::mutex lock;
    static std::map<std::string, std::string> folders;
    std::lock_guard<std::mutex> guard(lock);
    std::string& folder = folders[base];
    if (folder.empty()) {
        std::string pattern = base + "/pelkran-XXXXXX";
        if (::mkdtemp(pattern.data())) folder = pattern; // created owner-only
    }
    return folder;
}
