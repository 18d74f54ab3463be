// Extraction of entries: into memory, into a file, into the private temporary
// folder, and a whole folder below a destination directory.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <condition_variable>
#include <algorithm>
#include <atomic>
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

bool TBSAFile::WriteBeside(const std::string& FileName, TBSAExtractResult& Result,
                           std::string& TempName) const {
    Result.Success = false;
    auto out = CreateSibling(FileName, TempName);
    if (!out) {
        Result.ErrorMsg = "Can't create file " + Quoted(FileName);
        return false;
    }
    auto discard = [&] {
        out.reset();
        ::unlink(TempName.c_str());
    };
    try {
        Extract(Result);
    } catch (...) {
        discard();
        throw;
    }
    if (!Result.Success) {
        discard();
        return false;
    }
    if (!out->WriteAll(Result.Data.data(), Result.Data.size())) {
        discard();
        Result.Success = false;
        Result.ErrorMsg = "Can't write file " + Quoted(FileName);
        return false;
    }
    return true;
}

namespace {

// Moves a fully written temporary file over its target.
void Commit(const std::string& tempName, const std::string& fileName, TBSAExtractResult& result) {
    if (std::rename(tempName.c_str(), fileName.c_str()) != 0) {
        ::unlink(tempName.c_str());
        result.Success = false;
        result.ErrorMsg = "Can't create file " + Quoted(fileName);
        return;
    }
    result.Success = true;
    result.FileName = fileName;
}

} // namespace

void TBSAFile::ExtractTo(const std::string& FileName, TBSAExtractResult& Result) const {
    std::string tempName;
    if (WriteBeside(FileName, Result, tempName)) Commit(tempName, FileName, Result);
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
                                      bool ContinueOnException, unsigned Jobs) {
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
    auto report = [&](std::size_t i, TBSAExtractResult& fileResult) {
        if (FileExtractedEvent)
            FileExtractedEvent(std::string(Files[i].Name), static_cast<int>(i), fileResult);
        if (!fileResult.Success) {
            Result.Success = false;
            Result.ErrorMsg = "Some files extracted with errors";
        }
        return !stopped_;
    };
    if (Jobs > 1 && Files.size() > 1)
        ExtractParallel(target, folderSafe, ContinueOnException, Jobs, report);
    else
        ExtractSequential(target, folderSafe, ContinueOnException, report);
    return Result;
}

std::string TBSAFolder::UnsafeMessage(const TBSAFile& file) {
    return "Unsafe path " + Quoted(file.ArchivePath());
}

void TBSAFolder::ExtractSequential(const std::string& target, bool folderSafe,
                                   bool continueOnException, const Reporter& report) {
    TBSAExtractResult fileResult;
    for (std::size_t i = 0; i < Files.size(); ++i) {
        const TBSAFile& file = Files[i];
        if (!folderSafe || !IsSafeArchivePath(file.Name)) {
            fileResult.Success = false;
            fileResult.ErrorMsg = UnsafeMessage(file);
        } else if (continueOnException) {
            try {
                file.ExtractTo(target + ToNativePath(file.Name), fileResult);
            } catch (const std::exception& e) {
                fileResult.Success = false;
                fileResult.ErrorMsg = e.what();
            }
        } else {
            file.ExtractTo(target + ToNativePath(file.Name), fileResult);
        }
        if (!report(i, fileResult)) break;
    }
}

// Worker threads extract in the order of the data offsets, so the archive is
// read forward, each into a temporary file beside its target. This thread
// then takes the files in the folder's order: it moves each into place,
// reports it, and stops at a stop request or an exception, when the
// temporary files of the files not yet reported are removed. As seen from
// the caller, the run is the same as a sequential one.
void TBSAFolder::ExtractParallel(const std::string& target, bool folderSafe,
                                 bool continueOnException, unsigned jobs, const Reporter& report) {
    struct Slot {
        bool done = false;
        bool written = false;
        std::string temp;
        std::string error;
        std::exception_ptr exception;
    };
    const std::size_t n = Files.size();
    std::vector<Slot> slots(n);
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return Files[a].Offset < Files[b].Offset; });

    std::mutex lock;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> cancel{false};
    auto work = [&] {
        TBSAExtractResult r;
        for (;;) {
            const std::size_t k = next++;
            if (k >= n || cancel) return;
            const std::size_t i = order[k];
            const TBSAFile& file = Files[i];
            Slot slot;
            if (!folderSafe || !IsSafeArchivePath(file.Name)) {
                slot.error = UnsafeMessage(file);
            } else {
                try {
                    slot.written = file.WriteBeside(target + ToNativePath(file.Name), r, slot.temp);
                    if (!slot.written) slot.error = r.ErrorMsg;
                } catch (...) {
                    slot.exception = std::current_exception();
                }
            }
            slot.done = true;
            std::lock_guard<std::mutex> guard(lock);
            slots[i] = std::move(slot);
            ready.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::min<std::size_t>(jobs, n); ++t) workers.emplace_back(work);
    auto finish = [&](std::size_t firstUnreported) {
        cancel = true;
        for (std::thread& w : workers) w.join();
        for (std::size_t i = firstUnreported; i < n; ++i)
            if (slots[i].written) ::unlink(slots[i].temp.c_str());
    };

    TBSAExtractResult fileResult;
    for (std::size_t i = 0; i < n; ++i) {
        {
            std::unique_lock<std::mutex> guard(lock);
            ready.wait(guard, [&] { return slots[i].done; });
        }
        Slot& slot = slots[i];
        if (slot.exception) {
            if (!continueOnException) {
                finish(i + 1);
                std::rethrow_exception(slot.exception);
            }
            try {
                std::rethrow_exception(slot.exception);
            } catch (const std::exception& e) {
                slot.error = e.what();
            }
        }
        if (slot.written) {
            slot.written = false;
            Commit(slot.temp, target + ToNativePath(Files[i].Name), fileResult);
        } else {
            fileResult.Success = false;
            fileResult.ErrorMsg = slot.error;
        }
        if (!report(i, fileResult)) {
            finish(i + 1);
            return;
        }
    }
    finish(n);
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
