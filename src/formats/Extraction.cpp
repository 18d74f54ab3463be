// SPDX-License-Identifier: GPL-3.0-or-later
// Extraction of entries: into memory, into a file, into the private temporary
// folder, and a whole folder below a destination directory.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <condition_variable>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ByteReader.h"
#include "EntryData.h"
#include "Inflate.h"
#include "Bsa.h"

namespace fs = std::filesystem;

namespace {


// Reads [offset, offset + size) whole, or fails.
bool ReadBlock(const TFileStream& stream, std::uint64_t offset, std::size_t size,
               std::vector<std::uint8_t>& buf) {
    buf.resize(size);
    return stream.ReadAt(offset, buf.data(), size) == static_cast<std::int64_t>(size);
}

// The compressed block being worked on, one per thread.
std::vector<std::uint8_t>& ThreadBlock() {
    thread_local std::vector<std::uint8_t> block;
    return block;
}


std::string ExceptionText(const std::exception& e, std::string_view path) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "Out of memory while extracting " + Quoted(path);
    return e.what();
}

// Writes an entry into the folder dirFd as the files it becomes: through
// converter when that converts it, else its own bytes under leaf (a failed
// conversion's reason in note). false, with the message in Result, when
// nothing could be written. Damaged data raises as TBSAFile::Extract does.
bool WriteEntry(const TBSAFile& file, int dirFd, const std::string& leaf,
                const std::string& display, const TEntryConverter* converter,
                TBSAExtractResult& Result, std::vector<TConvertedFile>& outputs,
                std::string& note) {
    outputs.clear();
    note.clear();
    if (converter && converter->Converts(file.Name) &&
        converter->Convert(EntrySource(file), dirFd, leaf, display, outputs, note))
        return true;
    outputs.clear();
    outputs.emplace_back();
    outputs.back().Leaf = leaf;
    if (!file.WriteInto(dirFd, display, Result, outputs.back().Pending)) {
        outputs.clear();
        return false;
    }
    return true;
}

} // namespace

// ---- Single entries ----------------------------------------------------------

bool TBSAFile::Locate(TBSAExtractResult& Result, std::uint64_t& Pos, std::uint64_t& Size) const {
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
    if (bsa->embeddedNames()) {
        std::uint8_t n = 0;
        if (DataSize < 1 || stream->ReadAt(Pos, &n, 1) != 1) throw ERangeError();
        Pos += 1u + n;
        if (Pos > end) throw ERangeError();
    }
    Size = end - Pos;
    if (Compressed && Size < 4) throw ERangeError();
    return true;
}

bool TBSAFile::ReadWhole(TBSAExtractResult& Result, std::vector<std::uint8_t>& Block) const {
    const TBSA* bsa = archive();
    const TFileStream* stream = bsa ? bsa->stream() : nullptr;
    if (!stream || !stream->Valid()) {
        Result.ErrorMsg = "Failed open bsa file. Please reopen file.";
        return false;
    }
    std::vector<std::uint8_t>& target = Compressed ? Block : Result.Data;
    // The data block with any embedded name before it, in one read.
    if (Offset + DataSize > bsa->fileSize() || !ReadBlock(*stream, Offset, DataSize, target)) {
        Result.ErrorMsg = Outside(Name);
        return false;
    }
    if (bsa->embeddedNames()) {
        if (DataSize < 1 || 1u + target[0] > DataSize) throw ERangeError();
        target.erase(target.begin(), target.begin() + 1 + target[0]);
    }
    if (Compressed && target.size() < 4) throw ERangeError();
    return true;
}

void TBSAFile::Decode(const std::vector<std::uint8_t>& Block, std::vector<std::uint8_t>& Out) const {
    const std::uint32_t declared = ByteReader::le32(Block.data());
    if (archive()->lz4Frames())
        DecompressLz4Frame(Block.data() + 4, Block.size() - 4, declared, Out);
    else
        InflateZlib(Block.data() + 4, Block.size() - 4, declared, Out);
    // A stream that ends before the size it declares is as damaged as one
    // that goes past it.
    if (Out.size() != declared) throw EZDecompressionError("data error");
}

void TBSAFile::Extract(TBSAExtractResult& Result) const {
    if (const TBSA* bsa = archive(); bsa && bsa->ba2()) return ExtractBa2(Result);
    Result.Success = false;
    std::vector<std::uint8_t>& block = ThreadBlock();
    if (!ReadWhole(Result, block)) return;
    if (Compressed) Decode(block, Result.Data);
    Result.Success = true;
}

void TBSAFile::ExtractBsaPart(std::uint64_t From, std::uint64_t Size,
                              TBSAExtractResult& Result) const {
    Result.Success = false;
    std::uint64_t pos = 0, size = 0;
    if (!Locate(Result, pos, size)) return;
    const TFileStream& stream = *archive()->stream();
    std::uint64_t whole = size; // the content's size
    if (Compressed) {
        std::uint8_t b[4];
        if (stream.ReadAt(pos, b, 4) != 4) {
            Result.ErrorMsg = Outside(Name);
            return;
        }
        whole = ByteReader::le32(b);
    }
    From = std::min(From, whole);
    const std::uint64_t to = From + std::min(Size, whole - From);
    std::vector<std::uint8_t>& data = Result.Data;
    if (!Compressed) {
        data.resize(static_cast<std::size_t>(to - From));
        if (stream.ReadAt(pos + From, data.data(), data.size()) !=
            static_cast<std::int64_t>(data.size())) {
            Result.ErrorMsg = Outside(Name);
            return;
        }
    } else {
        bool shortRead = false;
        try {
            DecompressPart(FileRangeSource(stream, pos + 4, pos + size, shortRead), size - 4,
                           archive()->lz4Frames(), whole, From, to, data);
        } catch (const EZDecompressionError&) {
            if (!shortRead) throw; // a stream cut short by a failed read is not damaged
        }
        if (shortRead) {
            Result.ErrorMsg = Outside(Name);
            return;
        }
    }
    Result.Success = true;
}

bool TBSAFile::WriteInto(int DirFd, const std::string& FileName, TBSAExtractResult& Result,
                         TPendingFile& Pending) const {
    Result.Success = false;
    if (!Pending.Create(DirFd, FileName, Result.ErrorMsg)) return false;
    try {
        TFileStream out(TFileStream::Borrowed{Pending.Handle()});
        if (!Stream(FileSink(out, FileName, Result.ErrorMsg), Result)) {
            Pending.Discard();
            return false;
        }
    } catch (...) {
        Pending.Discard();
        throw;
    }
    return true;
}

bool TBSAFile::Stream(const DecompressSink& write, TBSAExtractResult& Result) const {
    if (const TBSA* bsa = archive(); bsa && bsa->ba2()) return StreamBa2(write, Result);
    std::vector<std::uint8_t>& block = ThreadBlock();
    DecompressSource source;
    bool shortRead = false;
    std::uint32_t declared = 0;
    std::uint64_t pos = 0, size = 0;
    if (DataSize <= kWholeInMemory) {
        // Small blocks are read with one call and, unless they claim a large
        // output, decoded in memory.
        if (!ReadWhole(Result, block)) return false;
        if (!Compressed) return write(Result.Data.data(), Result.Data.size());
        declared = ByteReader::le32(block.data());
        if (declared <= kWholeInMemory) {
            Decode(block, Result.Data);
            return write(Result.Data.data(), Result.Data.size());
        }
        source = [&, at = std::size_t{4}](std::uint8_t* buf, std::size_t n) mutable {
            n = std::min(n, block.size() - at);
            std::copy(block.data() + at, block.data() + at + n, buf);
            at += n;
            return n;
        };
    } else {
        // A large entry goes through a fixed amount of memory.
        if (!Locate(Result, pos, size)) return false;
        const TFileStream& stream = *archive()->stream();
        if (Compressed) {
            std::uint8_t b[4];
            if (stream.ReadAt(pos, b, 4) != 4) throw ERangeError();
            declared = ByteReader::le32(b);
        }
        const std::uint64_t end = pos + size;
        source = FileRangeSource(stream, Compressed ? pos + 4 : pos, end, shortRead);
    }
    bool written = true;
    std::uint64_t produced = 0;
    const DecompressSink counted = [&](const std::uint8_t* data, std::size_t n) {
        produced += n;
        return write(data, n);
    };
    if (!Compressed) {
        thread_local std::vector<std::uint8_t> piece(kCopyPiece);
        for (std::size_t n; written && (n = source(piece.data(), piece.size())) > 0;)
            written = write(piece.data(), n);
    } else if (archive()->lz4Frames()) {
        written = DecompressLz4Stream(source, declared, counted);
    } else {
        written = InflateZlibStream(source, declared, counted);
    }
    if (shortRead) {
        Result.ErrorMsg = Outside(Name);
        return false;
    }
    if (Compressed && written && produced != declared) throw EZDecompressionError("data error");
    Result.Data.clear();
    return written;
}

void TBSAFile::ExtractTo(const std::string& FileName, TBSAExtractResult& Result,
                         const TExistingQuestion& OnExisting,
                         const TEntryConverter* Converter) const {
    Result.Success = false;
    Result.Skipped = false;
    Result.Note.clear();
    // The folder is the caller's choice and is taken as it is; only the
    // file's own name is written.
    const std::size_t slash = FileName.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : FileName.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    const TFolderHandle dir(leaf.empty() ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        Result.ErrorMsg = WithReason("Can't create file " + Quoted(FileName), leaf.empty() ? EISDIR : errno);
        return;
    }
    std::vector<TConvertedFile> outputs;
    if (!WriteEntry(*this, dir.get(), leaf, FileName, Converter, Result, outputs, Result.Note))
        return;
    NameConvertedFiles(outputs, dir.get(), leaf, FileName, archive()->fileId(), Result,
                [&OnExisting](int dirFd, const std::string& name, const std::string& display) {
                    if (!OnExisting || !ExistsAt(dirFd, name)) return TExisting::Replace;
                    // Stop and Skip both leave what is there.
                    return OnExisting(display) == TExisting::Replace ? TExisting::Replace
                                                                     : TExisting::Skip;
                });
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
        Result.ErrorMsg = "Can't create file " + Quoted(Name) + ": " + PrivateTempFolderError();
        return;
    }
    ExtractTo(JoinPath(folder, Name), Result);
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

TEntrySource EntrySource(const TBSAFile& File) {
    TEntrySource source;
    source.Name = std::string(File.Name);
    source.Size = File.ContentSize();
    const TBSAFile* file = &File;
    source.Read = [file](std::uint64_t From, std::uint64_t Size, std::vector<std::uint8_t>& Bytes) {
        TBSAExtractResult result;
        try {
            file->ExtractPart(From, Size, result);
        } catch (const std::bad_alloc&) {
            return std::string("Out of memory");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        if (!result.Success) return result.ErrorMsg;
        Bytes = std::move(result.Data);
        return std::string();
    };
    return source;
}

// ---- Folders -------------------------------------------------------------------

namespace {

// Threads that folder runs borrow instead of starting their own: a run over
// thousands of small folders would otherwise start and end two threads for
// each. Idle threads wait for work; the pool lives as long as the process.
class ThreadPool {
  public:
    static ThreadPool& Shared() {
        static ThreadPool* pool = new ThreadPool; // never destroyed: threads may outlive main
        return *pool;
    }

    struct Latch {
        int left;
        std::mutex m;
        std::condition_variable cv;
        void Arrive() {
            std::lock_guard<std::mutex> guard(m);
            if (--left == 0) cv.notify_one();
        }
        void Wait() {
            std::unique_lock<std::mutex> guard(m);
            cv.wait(guard, [&] { return left == 0; });
        }
    };
    struct Worker {
        std::thread thread;
        std::mutex m;
        std::condition_variable cv;
        const std::function<void()>* task = nullptr;
        Latch* done = nullptr;
        void Give(const std::function<void()>* t, Latch* l) {
            std::lock_guard<std::mutex> guard(m);
            task = t;
            done = l;
            cv.notify_one();
        }
        void Loop() {
            for (;;) {
                const std::function<void()>* t;
                Latch* l;
                {
                    std::unique_lock<std::mutex> guard(m);
                    cv.wait(guard, [&] { return task != nullptr; });
                    t = task;
                    l = done;
                    task = nullptr;
                }
                (*t)();
                l->Arrive();
            }
        }
    };
    // A task running on some of the pool's threads.
    class Crew {
      public:
        Crew(ThreadPool& pool, unsigned count, const std::function<void()>& task);
        ~Crew() { Wait(); }
        // Returns when every thread has finished the task.
        void Wait();

      private:
        ThreadPool& pool_;
        std::vector<Worker*> workers_;
        std::unique_ptr<Latch> done_;
    };

  private:
    std::mutex lock_;
    std::vector<std::unique_ptr<Worker>> all_;
    std::vector<Worker*> idle_;
};

// Runs task once on each of count threads, taken from the pool or started.
// The task must not throw.
ThreadPool::Crew::Crew(ThreadPool& pool, unsigned count, const std::function<void()>& task)
    : pool_(pool), done_(std::make_unique<Latch>()) {
    done_->left = static_cast<int>(count);
    {
        std::lock_guard<std::mutex> guard(pool_.lock_);
        while (workers_.size() < count) {
            if (pool_.idle_.empty()) {
                pool_.all_.push_back(std::make_unique<Worker>());
                Worker* w = pool_.all_.back().get();
                w->thread = std::thread([w] { w->Loop(); });
                pool_.idle_.push_back(w);
            }
            workers_.push_back(pool_.idle_.back());
            pool_.idle_.pop_back();
        }
    }
    for (Worker* w : workers_) w->Give(&task, done_.get());
}

void ThreadPool::Crew::Wait() {
    if (workers_.empty()) return;
    done_->Wait();
    std::lock_guard<std::mutex> guard(pool_.lock_);
    pool_.idle_.insert(pool_.idle_.end(), workers_.begin(), workers_.end());
    workers_.clear();
}

} // namespace

// Where a folder run writes: the destination, the folder's own path below
// it and that folder's descriptor.
struct TBSAFolder::Run {
    TDestination dest;
    std::string folder; // '/'-separated, below the destination; "" for the destination
    TFolderHandle folderFd;
    bool folderSafe = true;
    TFileId archive;
    const TExistingQuestion* onExisting = nullptr;
    const TEntryConverter* converter = nullptr;

    // What to do with the file about to be named Leaf in DirFd: Replace
    // when nothing is there or no one is asked.
    TExisting Existing(int dirFd, const std::string& leaf, const std::string& display) const {
        if (!onExisting || !*onExisting || !ExistsAt(dirFd, leaf)) return TExisting::Replace;
        return (*onExisting)(display);
    }

    // The folder and name that a file goes to; false with the message in
    // error. A file whose name has folders of its own gets that folder
    // opened in sub, which must stay open while the file is written.
    bool Place(const TBSAFile& file, int& dirFd, TFolderHandle& sub, std::string& leaf,
               std::string& display, std::string& error) {
        const std::string native = ToNativePath(file.Name);
        display = dest.Display(JoinPath(folder, native));
        const std::size_t slash = native.rfind('/');
        leaf = slash == std::string::npos ? native : native.substr(slash + 1);
        dirFd = folderFd.get();
        if (slash != std::string::npos) {
            const std::string path = native.substr(0, slash);
            std::string why;
            sub = dest.Folder(JoinPath(folder, path), why);
            if (!sub.valid()) {
                error = "Can't create file " + Quoted(display) + ": " + why;
                return false;
            }
            dirFd = sub.get();
        }
        if (leaf.empty() || leaf == ".") {
            error = WithReason("Can't create file " + Quoted(display), EISDIR);
            return false;
        }
        return true;
    }
};

TBSAExtractResult TBSAFolder::Extract(const std::string& DestinationPath, bool IncludeFolderPath,
                                      const TFileExtractedEvent& FileExtractedEvent,
                                      bool ContinueOnException, unsigned Jobs,
                                      const TExistingQuestion& OnExisting,
                                      const TEntryConverter* Converter) {
    stopped_ = false;
    TBSAExtractResult Result;
    const bool folderSafe = !IncludeFolderPath || IsSafeArchivePath(Name);
    std::string folder = IncludeFolderPath && folderSafe ? ToNativePath(Name) : "";
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (DestinationPath.empty() && folder.empty()) throw std::runtime_error("Unable to create directory");
    Run run{TDestination(DestinationPath.empty() ? "." : DestinationPath),
            folder,
            TFolderHandle(),
            folderSafe,
            archive_ ? archive_->fileId() : TFileId{},
            &OnExisting,
            Converter};
    if (folderSafe) {
        std::string target = DestinationPath;
        if (!target.empty() && target.back() != '/') target += '/';
        if (!folder.empty()) target += folder + "/";
        std::string why;
        if (run.dest.Open(why)) run.folderFd = run.dest.Folder(folder, why);
        if (!run.folderFd.valid()) {
            Result.ErrorMsg = "Error while creating directory " + Quoted(target) + ": " + why;
            return Result;
        }
    }

    Result.Success = true;
    auto report = [&](std::size_t i, TBSAExtractResult& fileResult) {
        if (FileExtractedEvent)
            FileExtractedEvent(std::string(Files[i].Name), static_cast<int>(i), fileResult);
        if (!fileResult.Success && !fileResult.Skipped) {
            Result.Success = false;
            Result.ErrorMsg = "Some files extracted with errors";
        }
        return !stopped_;
    };
    if (Jobs > 1 && Files.size() > 1)
        ExtractParallel(run, ContinueOnException, Jobs, report);
    else
        ExtractSequential(run, ContinueOnException, report);
    return Result;
}

unsigned TBSAFolder::SuggestedJobs(unsigned Max) const {
    // Below this much data per file, file creation outweighs decoding.
    constexpr std::uint64_t kBytesPerFile = 8192;
    std::uint64_t bytes = 0;
    for (const TBSAFile& file : Files) bytes += file.DataSize;
    return bytes >= kBytesPerFile * Files.size() ? std::max(Max, 1u) : 1u;
}

std::string TBSAFolder::UnsafeMessage(const TBSAFile& file) {
    return "Unsafe path " + Quoted(file.ArchivePath());
}

void TBSAFolder::ExtractSequential(Run& run, bool continueOnException, const Reporter& report) {
    TBSAExtractResult fileResult;
    for (std::size_t i = 0; i < Files.size(); ++i) {
        const TBSAFile& file = Files[i];
        fileResult.Success = false;
        fileResult.Skipped = false;
        fileResult.Note.clear();
        int dirFd = -1;
        TFolderHandle sub; // before outputs: the files go first
        std::vector<TConvertedFile> outputs;
        std::string leaf, display;
        if (!run.folderSafe || !IsSafeArchivePath(file.Name)) {
            fileResult.ErrorMsg = UnsafeMessage(file);
        } else if (run.Place(file, dirFd, sub, leaf, display, fileResult.ErrorMsg)) {
            bool written = false;
            try {
                written = WriteEntry(file, dirFd, leaf, display, run.converter, fileResult, outputs,
                                     fileResult.Note);
            } catch (const std::exception& e) {
                if (!continueOnException) throw;
                fileResult.ErrorMsg = ExceptionText(e, display);
            }
            if (written &&
                NameConvertedFiles(outputs, dirFd, leaf, display, run.archive, fileResult,
                            [&run](int fd, const std::string& name, const std::string& shown) {
                                return run.Existing(fd, name, shown);
                            }) == TExisting::Stop) {
                stopped_ = true;
                break;
            }
        }
        if (!report(i, fileResult)) break;
    }
}

namespace {

// One file of a parallel run, from the worker that writes it to the thread
// that names and reports it.
struct Slot {
    bool done = false;
    bool written = false;
    int dirFd = -1;    // the folder the file goes into
    TFolderHandle sub; // before outputs: the files go first
    std::vector<TConvertedFile> outputs;
    std::string leaf;
    std::string display;
    std::string error;
    std::string note;
    std::exception_ptr exception;
};

// The files of a parallel run: which file a worker takes next, and the
// finished ones waiting for the reporting thread. Workers take the files in
// the order of their data offsets, so the archive is read forward, but hold
// at most about kAhead finished files (and their descriptors): beyond that
// they take the files in the folder's order.
class ParallelBoard {
  public:
    explicit ParallelBoard(std::span<const TBSAFile> files)
        : n_(files.size()), slots_(n_), order_(n_), taken_(n_, 0), waitingFor_(n_) {
        for (std::size_t i = 0; i < n_; ++i) order_[i] = i;
        std::stable_sort(order_.begin(), order_.end(), [files](std::size_t a, std::size_t b) {
            return files[a].Offset < files[b].Offset;
        });
    }

    // The next file to extract, or the number of files when none is left.
    std::size_t Take() {
        std::lock_guard<std::mutex> guard(lock_);
        if (cancel_) return n_;
        std::size_t i = n_;
        if (held_ >= kAhead) {
            while (byFolder_ < n_ && taken_[byFolder_]) ++byFolder_;
            i = byFolder_;
        } else {
            while (byOffset_ < n_ && taken_[order_[byOffset_]]) ++byOffset_;
            if (byOffset_ < n_) i = order_[byOffset_];
        }
        if (i < n_) taken_[i] = 1;
        return i;
    }
    // Hands over file i, finished.
    void Put(std::size_t i, Slot&& slot) {
        slot.done = true;
        std::lock_guard<std::mutex> guard(lock_);
        if (slot.written) ++held_;
        slots_[i] = std::move(slot);
        if (i == waitingFor_) ready_.notify_one();
    }
    // Waits for file i and takes it.
    Slot Collect(std::size_t i) {
        std::unique_lock<std::mutex> guard(lock_);
        waitingFor_ = i;
        ready_.wait(guard, [&] { return slots_[i].done; });
        waitingFor_ = n_;
        Slot slot = std::move(slots_[i]);
        if (slot.written) --held_;
        return slot;
    }
    // No file is taken after this.
    void Cancel() {
        std::lock_guard<std::mutex> guard(lock_);
        cancel_ = true;
    }
    // Drops the files not collected; once the workers are done.
    void DiscardAll() {
        for (Slot& slot : slots_)
            for (TConvertedFile& output : slot.outputs)
                output.Pending.Discard();
    }

  private:
    static constexpr std::size_t kAhead = 16;
    const std::size_t n_;
    std::vector<Slot> slots_;
    std::vector<std::size_t> order_;
    std::vector<char> taken_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::size_t byOffset_ = 0, byFolder_ = 0, held_ = 0;
    std::size_t waitingFor_; // the slot the reporting thread waits for
    bool cancel_ = false;
};

// The outcome of a collected file, in Result: named when written (unless
// Existing says to leave what is there), else its message; false when the
// run is to stop there. Damaged data raises unless continueOnException.
template <typename TAsk>
bool SettleSlot(Slot& slot, bool continueOnException, const TFileId& archive,
                TBSAExtractResult& Result, const TAsk& Existing) {
    if (slot.exception) {
        if (!continueOnException) std::rethrow_exception(slot.exception);
        try {
            std::rethrow_exception(slot.exception);
        } catch (const std::exception& e) {
            slot.error = ExceptionText(e, slot.display);
        }
    }
    Result.Success = false;
    Result.Skipped = false;
    Result.Note = slot.note;
    if (slot.written) {
        return NameConvertedFiles(slot.outputs, slot.dirFd, slot.leaf, slot.display, archive, Result,
                           Existing) != TExisting::Stop;
    } else {
        Result.ErrorMsg = slot.error;
    }
    return true;
}

} // namespace

// Worker threads extract, each into an unnamed file in its target's folder
// (see ParallelBoard for the order). This thread then takes the files in
// the folder's order: it names each, reports it, and stops at a stop
// request or an exception, when the files not yet reported are dropped. As
// seen from the caller, the run is the same as a sequential one.
void TBSAFolder::ExtractParallel(Run& run, bool continueOnException, unsigned jobs,
                                 const Reporter& report) {
    const std::size_t n = Files.size();
    ParallelBoard board(Files);
    auto work = [&] {
        TBSAExtractResult r;
        for (std::size_t i; (i = board.Take()) < n;) {
            const TBSAFile& file = Files[i];
            Slot slot;
            int dirFd = -1;
            if (!run.folderSafe || !IsSafeArchivePath(file.Name)) {
                slot.error = UnsafeMessage(file);
            } else if (!run.Place(file, dirFd, slot.sub, slot.leaf, slot.display, slot.error)) {
                // the message is in slot.error
            } else {
                slot.dirFd = dirFd;
                try {
                    slot.written = WriteEntry(file, dirFd, slot.leaf, slot.display, run.converter,
                                              r, slot.outputs, slot.note);
                    if (!slot.written) slot.error = r.ErrorMsg;
                } catch (...) {
                    slot.exception = std::current_exception();
                }
            }
            board.Put(i, std::move(slot));
        }
    };
    // The workers run on the pool's threads while this thread reports.
    // However this thread leaves (the end, a stop, an exception from the
    // data or from the callback), the workers are stopped and waited for,
    // and the files not reported are dropped.
    const std::function<void()> task = [&] {
        try {
            work();
        } catch (...) {
            // Only allocation can fail here; the files not done stay undone.
            board.Cancel();
        }
    };
    ThreadPool::Crew crew(ThreadPool::Shared(), static_cast<unsigned>(std::min<std::size_t>(jobs, n)), task);
    struct Finish {
        std::function<void()> run;
        ~Finish() { run(); }
    } finish{[&] {
        board.Cancel();
        crew.Wait();
        board.DiscardAll();
    }};

    TBSAExtractResult fileResult;
    for (std::size_t i = 0; i < n; ++i) {
        Slot slot = board.Collect(i);
        const bool goOn =
            SettleSlot(slot, continueOnException, run.archive, fileResult,
                       [&run](int dirFd, const std::string& leaf, const std::string& display) {
                           return run.Existing(dirFd, leaf, display);
                       });
        if (!goOn) {
            stopped_ = true;
            return;
        }
        if (!report(i, fileResult)) return;
    }
}
