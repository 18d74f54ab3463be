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

std::string Outside(std::string_view name) {
    return "Data of " + Quoted(name) + " lies outside the archive";
}

// Reads [offset, offset + size) whole, or fails.
bool ReadBlock(const TFileStream& stream, std::uint64_t offset, std::size_t size,
               std::vector<std::uint8_t>& buf) {
    buf.resize(size);
    return stream.ReadAt(offset, buf.data(), size) == static_cast<std::int64_t>(size);
}

// The compressed block being worked on, one per thread.
std::vector<std::uint8_t>& ThreadBlock() {
    // The buffer keeps its capacity between entries, so a thread working through many entries
    // seldom allocates. Its content lasts only until the next read on the same thread, so a
    // reference to it must not be kept across entries.
    thread_local std::vector<std::uint8_t> block;
    return block;
}

// Entries larger than this are written in pieces, never held whole in memory.
constexpr std::uint64_t kWholeInMemory = std::uint64_t{8} << 20;
// Uncompressed entries above the limit are copied 1 MiB at a time, so 20 MiB goes through in 20
// reads and writes with one buffer.
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

// A file beside target with a short name nobody else uses (so that even a
// target name at the file system's length limit gets one); the caller
// renames it over the target once it holds the whole content.
std::unique_ptr<TFileStream> CreateSibling(const std::string& target, std::string& tempName) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The longest result is 9 characters of prefix, 12 hex digits and 5 of suffix, 26 in all,
        // so 32 bytes hold it with its terminator. The 48-bit mask is what keeps the number to 12
        // digits.
        char name[32];
        std::snprintf(name, sizeof name, ".pelkran-%012llx.part",
                      static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
        tempName = folder + name;
        auto out = std::make_unique<TFileStream>(tempName, TFileOpenMode::foCreateNew);
        if (out->Valid()) return out;
        // Only a name that is already taken is worth another random number. With another error,
        // such as a missing folder, a new name would fail the same way.
        if (out->OpenError() != EEXIST) break;
    }
    return nullptr;
}

} // namespace

// ---- Single entries ----------------------------------------------------------

bool TBSAFile::Locate(TBSAExtractResult& Result, std::uint64_t& Pos, std::uint64_t& Size) const {
    // Finds the stored block of an entry: Pos and Size are set to what remains after an embedded
    // name. An unusable archive or a range past its end returns false with a message, while a
    // block too short for its own header throws ERangeError, so callers must be ready for both.
    const TBSA* bsa = archive();
    const TFileStream* stream = bsa ? bsa->stream() : nullptr;
    if (!stream || !stream->Valid()) {
        Result.ErrorMsg = "Failed open bsa file. Please reopen file.";
        return false;
    }
    const std::uint64_t end = Offset + DataSize;
    if (end > bsa->fileSize()) {
        Result.ErrorMsg = Outside(Name);
        return false;
    }
    Pos = Offset;
    // Here the block starts with a length byte n and n bytes of name, which are not content. With
    // Offset 1000, DataSize 50 and n = 20, Pos becomes 1021 and Size 29. A name reaching past the
    // block's end is refused, since end - Pos would wrap around to a huge size.
    if (bsa->embeddedNames()) {
        std::uint8_t n = 0;
        if (DataSize < 1 || stream->ReadAt(Pos, &n, 1) != 1) throw ERangeError();
        Pos += 1u + n;
        if (Pos > end) throw ERangeError();
    }
    Size = end - Pos;
    // A compressed block opens with a four-byte output size. Decode subtracts those 4 bytes from
    // the block's size without checking, so it relies on this test.
    if (Compressed && Size < 4) throw ERangeError();
    return true;
}

bool TBSAFile::ReadWhole(std::uint64_t Pos, std::uint64_t Size, TBSAExtractResult& Result,
                         std::vector<std::uint8_t>& Block) const {
    // Uncompressed bytes are already the content and go straight into the result without a copy.
    // Compressed ones go to the scratch block, and the caller has to run Decode on it.
    std::vector<std::uint8_t>& target = Compressed ? Block : Result.Data;
    if (!ReadBlock(*archive()->stream(), Pos, static_cast<std::size_t>(Size), target)) {
        Result.ErrorMsg = Outside(Name);
        return false;
    }
    return true;
}

// Needs a block of at least 4 bytes, as Locate ensures. The first four, little-endian, give the
// output size, and the compressed stream follows. That size serves as an upper limit: a stream
// that ends earlier gives a shorter Out, and one that produces more throws.
void TBSAFile::Decode(const std::vector<std::uint8_t>& Block, std::vector<std::uint8_t>& Out) const {
    const std::uint32_t declared = ByteReader::le32(Block.data());
    if (archive()->lz4Frames())
        DecompressLz4Frame(Block.data() + 4, Block.size() - 4, declared, Out);
    else
        InflateZlib(Block.data() + 4, Block.size() - 4, declared, Out);
}

void TBSAFile::Extract(TBSAExtractResult& Result) const {
    if (const TBSA* bsa = archive(); bsa && bsa->ba2()) return ExtractBa2(Result);
    // Set before any work, so that an early return or an exception from Locate or Decode leaves
    // the result marked as failed.
    Result.Success = false;
    std::uint64_t pos = 0, size = 0;
    std::vector<std::uint8_t>& block = ThreadBlock();
    if (!Locate(Result, pos, size) || !ReadWhole(pos, size, Result, block)) return;
    if (Compressed) Decode(block, Result.Data);
    Result.Success = true;
}

// Writes the content to a temporary sibling and leaves the target untouched. On true the caller
// owns the file TempName and must either rename or remove it; on false or an exception it is
// already gone. Success stays false even on true, because only Commit completes the extraction.
bool TBSAFile::WriteBeside(const std::string& FileName, TBSAExtractResult& Result,
                           std::string& TempName) const {
    Result.Success = false;
    auto out = CreateSibling(FileName, TempName);
    if (!out) {
        Result.ErrorMsg = "Can't create file " + Quoted(FileName);
        return false;
    }
    // The stream is dropped before its file is unlinked. Both the failure return and the exception
    // path go through here, so a partly written file is not left behind.
    auto discard = [&] {
        out.reset();
        ::unlink(TempName.c_str());
    };
    try {
        if (!WriteContent(*out, FileName, Result)) {
            discard();
            return false;
        }
    } catch (...) {
        discard();
        throw;
    }
    return true;
}

// Picks one of three routes by size: read and written whole, read whole but decompressed in
// pieces, or both read and written in pieces. Failed reads and writes return false with a message;
// damaged data may also throw, and WriteBeside cleans up in both cases.
bool TBSAFile::WriteContent(TFileStream& Out, const std::string& FileName,
                            TBSAExtractResult& Result) const {
    if (const TBSA* bsa = archive(); bsa && bsa->ba2()) return WriteBa2Content(Out, FileName, Result);
    auto write = [&](const std::uint8_t* data, std::size_t n) {
        if (Out.WriteAll(data, n)) return true;
        Result.ErrorMsg = "Can't write file " + Quoted(FileName);
        return false;
    };
    std::uint64_t pos = 0, size = 0;
    if (!Locate(Result, pos, size)) return false;
    const TFileStream& stream = *archive()->stream();
    std::vector<std::uint8_t>& block = ThreadBlock();
    DecompressSource source;
    bool shortRead = false;
    std::uint32_t declared = 0;
    // This size is that of the stored block, so for a compressed entry it says nothing about the
    // output. A block of 1 MiB may declare 500 MiB, which is why the declared size is tested
    // separately below.
    if (size <= kWholeInMemory) {
        // Small blocks are read with one call and, unless they claim a large
        // output, decoded in memory.
        if (!ReadWhole(pos, size, Result, block)) return false;
        if (!Compressed) return write(Result.Data.data(), Result.Data.size());
        declared = ByteReader::le32(block.data());
        if (declared <= kWholeInMemory) {
            Decode(block, Result.Data);
            return write(Result.Data.data(), Result.Data.size());
        }
        // Feeds the block already in memory to the streaming decoder, starting behind the four
        // size bytes. The position at lives in the lambda and moves on with each call; once it
        // reaches the block's end, the source returns 0.
        source = [&, at = std::size_t{4}](std::uint8_t* buf, std::size_t n) mutable {
            n = std::min(n, block.size() - at);
            std::copy(block.data() + at, block.data() + at + n, buf);
            at += n;
            return n;
        };
    } else {
        // A large entry goes through a fixed amount of memory.
        if (Compressed) {
            std::uint8_t b[4];
            if (stream.ReadAt(pos, b, 4) != 4) throw ERangeError();
            declared = ByteReader::le32(b);
        }
        const std::uint64_t end = pos + size;
        // end is captured by value because it goes out of scope with this branch, while source is
        // called after it. The variables captured by reference belong to the whole function.
        source = [&, end, at = Compressed ? pos + 4 : pos](std::uint8_t* buf, std::size_t n) mutable {
            // The minimum is taken in 64 bits before narrowing, so what is left of a very large
            // entry is not cut off where std::size_t is smaller.
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - at));
            if (n == 0) return std::size_t{0};
            if (stream.ReadAt(at, buf, n) != static_cast<std::int64_t>(n)) {
                // A source returning 0 normally means the end of the data. This flag is what later
                // tells a failed read from a regular end.
                shortRead = true;
                return std::size_t{0};
            }
            at += n;
            return n;
        };
    }
    bool written = true;
    if (!Compressed) {
        thread_local std::vector<std::uint8_t> piece(kCopyPiece);
        // Stops at the first failed write or when the source has no more. An entry of 8.5 MiB
        // takes eight full pieces and one of half a MiB, and the tenth call returns 0.
        for (std::size_t n; written && (n = source(piece.data(), piece.size())) > 0;)
            written = write(piece.data(), n);
    } else if (archive()->lz4Frames()) {
        written = DecompressLz4Stream(source, declared, write);
    } else {
        written = InflateZlibStream(source, declared, write);
    }
    if (shortRead) {
        Result.ErrorMsg = Outside(Name);
        return false;
    }
    // The result may be reused from an earlier entry. Streamed content is not kept in memory, so
    // bytes left from before must not pass for this entry's data.
    Result.Data.clear();
    return written;
}

namespace {

// Moves a fully written temporary file over its target.
void Commit(const std::string& tempName, const std::string& fileName, TBSAExtractResult& result) {
    // The temporary file lies in the target's own folder, so this stays within one directory, and
    // rename replaces an existing target in one step. When it fails, the temporary file is removed
    // here, since no caller does it after handing the name over.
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
    // IsSafeArchivePath accepts an empty path, "." and paths with subfolders, so these are refused
    // separately: the first two name no file, and no subfolder is created below the temporary
    // folder.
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
    // The folder is shared by the whole run, so a second entry of the same name replaces the file
    // of the first.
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
    // A stop request counts only for the run it is made in; one left from an earlier run is
    // cleared here.
    stopped_ = false;
    TBSAExtractResult Result;
    std::string target = DestinationPath;
    if (!target.empty() && target.back() != '/') target += '/';
    // With an unsafe folder name the run still goes through the files, but no directory is created
    // and each file is reported as unsafe instead of being written.
    const bool folderSafe = !IncludeFolderPath || IsSafeArchivePath(Name);
    if (IncludeFolderPath && folderSafe) {
        target += ToNativePath(Name);
        if (!target.empty() && target.back() != '/') target += '/';
    }
    if (target.empty()) throw std::runtime_error("Unable to create directory");
    if (folderSafe) {
        std::error_code ec;
        fs::create_directories(target, ec);
        // The error code of create_directories is not consulted. What matters is whether the
        // directory exists afterwards, be it new or already there.
        if (!fs::is_directory(target, ec)) {
            Result.ErrorMsg = "Error while creating directory " + Quoted(target);
            return Result;
        }
    }

    // Starts as success and is turned to failure by the first file that fails. The folder's own
    // message stays general; the reason for a single file reaches the caller only through the
    // event.
    Result.Success = true;
    auto report = [&](std::size_t i, TBSAExtractResult& fileResult) {
        if (FileExtractedEvent)
            FileExtractedEvent(std::string(Files[i].Name), static_cast<int>(i), fileResult);
        if (!fileResult.Success) {
            Result.Success = false;
            Result.ErrorMsg = "Some files extracted with errors";
        }
        // Read after the event has run, so a stop requested inside the callback takes effect right
        // after the file just reported.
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
            // Without continueOnException an exception leaves the loop and the folder's Extract,
            // and the file that caused it is not reported. Failures returned as messages don't end
            // the loop in either mode.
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
    // order holds indices into Files. Offsets 900, 100 and 500 give the order 1, 2, 0. Files with
    // equal offsets keep the folder's order.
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
            // The slot is filled privately and moved into place under the lock, so the waiting
            // thread sees done only together with the other fields. Each index is taken by one
            // worker, which is why the slot can be read without the lock afterwards.
            Slot slot;
            if (!folderSafe || !IsSafeArchivePath(file.Name)) {
                slot.error = UnsafeMessage(file);
            } else {
                try {
                    slot.written = file.WriteBeside(target + ToNativePath(file.Name), r, slot.temp);
                    if (!slot.written) slot.error = r.ErrorMsg;
                } catch (...) {
                    // Kept rather than thrown, since an exception leaving a thread's function
                    // would end the program. The reporting thread raises it again when this file's
                    // turn comes.
                    slot.exception = std::current_exception();
                }
            }
            slot.done = true;
            std::lock_guard<std::mutex> guard(lock);
            slots[i] = std::move(slot);
            ready.notify_all();
        }
    };
    // However this thread leaves (the end, a stop, an exception from the
    // data or from the callback), the workers are stopped and joined and the
    // temporary files of the files not reported are removed.
    std::size_t reported = 0;
    std::vector<std::thread> workers;
    // Must be declared after workers and everything they use. Locals are destroyed in reverse
    // order, so the threads are joined while the slots, lock and lambda still exist, and before
    // the destructor of a joinable std::thread would end the program.
    struct Finish {
        std::function<void()> run;
        ~Finish() { run(); }
    } finish{[&] {
        cancel = true;
        for (std::thread& w : workers) w.join();
        for (std::size_t i = reported; i < n; ++i)
            if (slots[i].written) ::unlink(slots[i].temp.c_str());
    }};
    for (unsigned t = 0; t < std::min<std::size_t>(jobs, n); ++t) workers.emplace_back(work);

    TBSAExtractResult fileResult;
    for (std::size_t i = 0; i < n; ++i) {
        {
            std::unique_lock<std::mutex> guard(lock);
            ready.wait(guard, [&] { return slots[i].done; });
        }
        Slot& slot = slots[i];
        // Moved on before the slot is handled: from here its temporary file is no longer left to
        // Finish. Either Commit renames or removes it, or WriteBeside has already done away with
        // it.
        reported = i + 1;
        if (slot.exception) {
            if (!continueOnException) std::rethrow_exception(slot.exception);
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
        if (!report(i, fileResult)) return;
    }
}

// ---- Paths ---------------------------------------------------------------------

bool IsSafeArchivePath(std::string_view Path) {
    // An empty path is the archive's root and adds nothing to the destination.
    if (Path.empty()) return true;
    if (Path.front() == '\\' || Path.front() == '/') return false; // absolute or UNC
    if (Path.size() >= 2 && Path[1] == ':' &&
        ((Path[0] >= 'A' && Path[0] <= 'Z') || (Path[0] >= 'a' && Path[0] <= 'z')))
        return false; // drive prefix
    std::size_t start = 0;
    while (start <= Path.size()) {
        std::size_t end = Path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = Path.size();
        // Only a component that is exactly ".." is refused, with either separator. "a\..\b" fails
        // at its second component, while "a..b" passes.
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
    // A new base yields an empty string here. If mkdtemp fails it stays empty, which tells the
    // caller of the failure and makes the next call try again.
    std::string& folder = folders[base];
    if (folder.empty()) {
        std::string pattern = base + "/pelkran-XXXXXX";
        if (::mkdtemp(pattern.data())) folder = pattern; // created owner-only
    }
    return folder;
}
