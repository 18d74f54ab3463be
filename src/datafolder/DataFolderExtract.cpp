// SPDX-License-Identifier: GPL-3.0-or-later
// Writing versions of merged paths to disk through the safe-output layer:
// an archive's entry as its own extraction writes it, a loose file copied
// the same way (an unnamed file named once complete, no link followed
// below the destination).
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DataFolderState.h"
#include "EntryData.h"

namespace {

// Copies the open file in into Pending; false with the message in error.
bool CopyInto(int in, TPendingFile& pending, const std::string& display, std::string& error) {
    // One buffer serves the whole copy, so the memory used stays at kCopyPiece bytes however large
    // the file is.
    std::vector<std::uint8_t> piece(kCopyPiece);
    TFileStream out(TFileStream::Borrowed{pending.Handle()});
    for (;;) {
        const ssize_t n = ::read(in, piece.data(), piece.size());
        // A signal can interrupt the read before it delivers anything; that is no failure, so the
        // same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = WithReason("Can't read the loose file for " + Quoted(display), errno);
            return false;
        }
        // Zero is the end of the file. The copy takes whatever the file holds until then and does
        // not compare it with an earlier size, unlike ReadLoose.
        if (n == 0) return true;
        if (!out.WriteAll(piece.data(), static_cast<std::size_t>(n))) {
            error = WithReason("Can't write file " + Quoted(display), errno);
            return false;
        }
    }
}

// The device and inode of an open file, with the last member set to true. If fstat fails the
// caller gets a default TFileId and no error message.
TFileId IdOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

// Runs Read, which fills Result from an archive entry: "" or why it failed.
template <typename TRead> std::string ReadEntry(TRead&& Read, const TBSAExtractResult& Result) {
    // An extraction can fail in two ways, by throwing or by leaving Success false; both become a
    // plain message here, so callers only test for an empty string.
    try {
        Read();
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    }
    return Result.Success ? std::string() : Result.ErrorMsg;
}

// Want bytes from From of a loose file opened as Fd, which is closed after;
// "" or why they could not be read.
std::string ReadLoose(int Fd, const std::string& RelativePath, std::uint64_t From, std::uint64_t Want,
                      std::vector<std::uint8_t>& Bytes) {
    try {
        // Want may be more than memory allows, so the allocation is caught. The callers hand Fd
        // over and do not close it themselves, which is why each return below closes it first.
        Bytes.resize(static_cast<std::size_t>(Want));
    } catch (const std::bad_alloc&) {
        ::close(Fd);
        return "Out of memory";
    }
    std::uint64_t done = 0;
    while (done < Want) {
        // A read may deliver less than asked, so each turn continues where the last one ended:
        // with From 100 and Want 50, a first read of 30 bytes is followed by one for 20 bytes at
        // offset 130. With Want 0 the loop does not run and Bytes ends up empty.
        const ssize_t n = ::pread(Fd, Bytes.data() + done, static_cast<std::size_t>(Want - done),
                                  static_cast<off_t>(From + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Only a negative result sets errno; zero means the file ended before Want bytes were
            // there. The message is built before the close, which could change errno.
            const std::string error = n < 0 ? WithReason("Can't read " + Quoted(RelativePath), errno)
                                            : "Can't read " + Quoted(RelativePath) + ": the file got shorter";
            ::close(Fd);
            return error;
        }
        done += static_cast<std::uint64_t>(n);
    }
    ::close(Fd);
    return {};
}

} // namespace

// Both kinds of version fill the same pending file and then share one Commit. A return before that
// leaves leaf unnamed, so a failed extraction does not put a partial file under the final name.
TDataExtractResult TDataFolder::State::WriteVersion(const TDataProvider& p, int dirFd,
                                                    const std::string& leaf,
                                                    const std::string& display) const {
    TDataExtractResult result;
    TPendingFile pending;
    TFileId protect;
    if (p.Entry) {
        TBSAExtractResult r;
        try {
            // Failures reported by WriteInto arrive in r, not in result, so the message has to be
            // carried over.
            if (!p.Entry->WriteInto(dirFd, display, r, pending)) {
                result.ErrorMsg = r.ErrorMsg;
                return result;
            }
        } catch (const std::bad_alloc&) {
            result.ErrorMsg = "Out of memory while extracting " + Quoted(display);
            return result;
        } catch (const std::exception& e) {
            result.ErrorMsg = e.what();
            return result;
        }
        // The bytes come out of the archive, so its identity is the one given to Commit; for a
        // loose file it is that of the file itself.
        protect = sources[p.Source].Archive->fileId();
    } else {
        const int in = OpenLoose(p.Loose, result.ErrorMsg);
        if (in < 0) return result;
        // Taken from the descriptor, not the path, so it belongs to the very file being copied
        // even if the path is changed meanwhile.
        protect = IdOf(in);
        // Create has to come first, as CopyInto writes through the handle of pending. If it fails
        // the copy is skipped, and in is closed either way.
        const bool copied = pending.Create(dirFd, display, result.ErrorMsg) &&
                            CopyInto(in, pending, display, result.ErrorMsg);
        ::close(in);
        if (!copied) return result;
    }
    // Commit comes last because only now is the content complete; FileName is filled in only when
    // it succeeds.
    if (!pending.Commit(leaf, protect, result.ErrorMsg)) return result;
    result.Success = true;
    result.FileName = display;
    return result;
}

std::string TDataFolder::ReadVersion(std::uint32_t Path, std::uint32_t Provider,
                                     std::vector<std::uint8_t>& Bytes, std::uint64_t Limit) const {
    const State& s = *state_;
    // Path is tested first, since the second test already indexes paths with it. Provider counts
    // within the path: with FirstProvider 10 and ProviderCount 3, Provider 2 is providers[12] and
    // 3 is refused.
    if (Path >= s.paths.size() || Provider >= s.paths[Path].ProviderCount) return "No such version";
    const TDataProvider& p = s.providers[s.paths[Path].FirstProvider + Provider];
    if (p.Entry) {
        TBSAExtractResult result;
        if (std::string error = ReadEntry([&] { p.Entry->Extract(result); }, result); !error.empty())
            return error;
        // An entry is measured by the bytes it really produced, so this comes after extraction.
        // Exactly Limit bytes are still accepted.
        if (result.Data.size() > Limit) return "The file is too large to preview";
        Bytes = std::move(result.Data);
        return {};
    }
    std::string error;
    std::uint64_t size = 0;
    const int fd = s.OpenLoose(p.Loose, error, &size);
    if (fd < 0) return error;
    // A loose file's size is known on opening, so one that is too large is turned away before any
    // buffer is allocated.
    if (size > Limit) {
        ::close(fd);
        return "The file is too large to preview";
    }
    return ReadLoose(fd, s.loose[p.Loose].RelativePath, 0, size, Bytes);
}

std::string TDataFolder::ReadVersionPart(std::uint32_t Path, std::uint32_t Provider,
                                         std::uint64_t From, std::uint64_t Size,
                                         std::vector<std::uint8_t>& Bytes,
                                         std::uint64_t& Total) const {
    const State& s = *state_;
    if (Path >= s.paths.size() || Provider >= s.paths[Path].ProviderCount) return "No such version";
    const TDataProvider& p = s.providers[s.paths[Path].FirstProvider + Provider];
    if (p.Entry) {
        TBSAExtractResult result;
        if (std::string error = ReadEntry([&] { p.Entry->ExtractPart(From, Size, result); }, result);
            !error.empty())
            return error;
        Bytes = std::move(result.Data);
        // A negative RealSize counts as 0; cast directly it would become a huge unsigned size.
        Total = static_cast<std::uint64_t>(std::max<std::int64_t>(p.Entry->RealSize, 0));
        return {};
    }
    std::string error;
    const int fd = s.OpenLoose(p.Loose, error, &Total);
    if (fd < 0) return error;
    // From is cut to Total first so that Total - From cannot wrap below zero. With Total 100, From
    // 90 and Size 50 read 10 bytes, while From 250 becomes 100 and reads none.
    From = std::min(From, Total);
    return ReadLoose(fd, s.loose[p.Loose].RelativePath, From, std::min(Size, Total - From), Bytes);
}

TDataExtractResult TDataFolder::ExtractVersion(std::uint32_t Path, std::uint32_t Provider,
                                               const std::string& FileName) const {
    const State& s = *state_;
    TDataExtractResult result;
    if (Path >= s.paths.size() || Provider >= s.paths[Path].ProviderCount) {
        result.ErrorMsg = "No such version";
        return result;
    }
    const TDataProvider& p = s.providers[s.paths[Path].FirstProvider + Provider];
    // The folder is the caller's choice and taken as it is; only the file's
    // own name is written.
    const std::size_t slash = FileName.rfind('/');
    // "out/a.txt" gives the folder "out", "/a.txt" gives "/" and "a.txt" gives ".". The folder is
    // opened, not created, so it must exist.
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : FileName.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    const TFolderHandle dir(
        leaf.empty() ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        // A name ending in a slash has no leaf; open was not called then, so errno says nothing
        // and EISDIR stands in for it.
        result.ErrorMsg =
            WithReason("Can't create file " + Quoted(FileName), leaf.empty() ? EISDIR : errno);
        return result;
    }
    return s.WriteVersion(p, dir.get(), leaf, FileName);
}

// Converted tells the caller whether the work was done here. When Convert returns false it is left
// untouched and the returned Replace carries no decision; the caller then writes the version
// unconverted.
TExisting TDataFolder::ConvertVersion(std::uint32_t Path, const TEntryConverter& Converter,
                                      int DirFd, const std::string& Leaf,
                                      const std::string& Display,
                                      const TExistingQuestion& OnExisting,
                                      TDataExtractResult& Result, bool& Converted) const {
    const State& s = *state_;
    // Conversion works on the path's first provider, the winner, which is version 0 in the
    // ReadVersionPart calls below.
    const TDataProvider& p = s.providers[s.paths[Path].FirstProvider];
    TEntrySource source;
    source.Name = Leaf;
    std::vector<std::uint8_t> none;
    std::uint64_t total = 0;
    if (ReadVersionPart(Path, 0, 0, 0, none, total).empty())
        source.Size = static_cast<std::int64_t>(total);
    // The converter pulls the content piece by piece through this function. It captures this, so
    // it must not be called after the folder object is gone.
    source.Read = [this, Path](std::uint64_t From, std::uint64_t Size,
                               std::vector<std::uint8_t>& Bytes) {
        std::uint64_t whole = 0;
        return ReadVersionPart(Path, 0, From, Size, Bytes, whole);
    };
    std::vector<TConvertedFile> outputs;
    if (!Converter.Convert(source, DirFd, Leaf, Display, outputs, Result.Note))
        return TExisting::Replace;
    // Set before the outputs are named, so a failure in naming them does not make the caller write
    // the unconverted file as well.
    Converted = true;
    const TFileId protect = p.Entry ? s.sources[p.Source].Archive->fileId() : TFileId{};
    return NameConvertedFiles(outputs, DirFd, Leaf, Display, protect, Result,
                              [&](int Dir, const std::string& Name, const std::string& Shown) {
                                  // The name comes in as an argument because outputs can hold
                                  // several files, whose names need not be Leaf. Without a
                                  // callback, or with nothing in the way, the answer is Replace.
                                  return OnExisting && ExistsAt(Dir, Name) ? OnExisting(Shown)
                                                                           : TExisting::Replace;
                              });
}

TDataExtractResult
TDataFolder::ExtractPaths(std::span<const std::uint32_t> Paths, const std::string& Destination,
                          std::string_view BaseFolder, const TDataFileEvent& OnFile,
                          const std::atomic<bool>* Stop, const TExistingQuestion& OnExisting,
                          const TEntryConverter* Converter) const {
    const State& s = *state_;
    TDataExtractResult result;
    TDestination dest(Destination.empty() ? "." : Destination);
    std::string why;
    if (!dest.Open(why)) {
        result.ErrorMsg = "Error while creating directory " + Quoted(Destination) + ": " + why;
        return result;
    }
    std::string base;
    AppendPathKey(base, BaseFolder);

    // Each archive read forward: by the winner's source, then its offset.
    std::vector<std::uint32_t> order(Paths.begin(), Paths.end());
    auto winner = [&s](std::uint32_t i) -> const TDataProvider& {
        return s.providers[s.paths.at(i).FirstProvider];
    };
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const TDataProvider& x = winner(a);
        const TDataProvider& y = winner(b);
        // Offsets only compare within one archive, so the source decides first. OnFile is
        // therefore called in this sorted order, not in that of Paths.
        if (x.Source != y.Source) return x.Source < y.Source;
        if (x.Entry && y.Entry) return x.Entry->Offset < y.Entry->Offset;
        return x.Loose < y.Loose;
    });

    // Success holds until a file fails. One failure does not end the run, and a run that is
    // stopped early still reports success if no file failed before.
    result.Success = true;
    std::size_t done = 0;
    for (std::uint32_t i : order) {
        if (Stop && Stop->load()) break;
        const TMergedPath& path = s.paths[i];
        std::string_view rel = path.Path;
        TDataExtractResult r;
        if (!base.empty()) {
            std::string scratch;
            // The separator test keeps whole folder names apart: below "textures",
            // "textures\a.txt" becomes "a.txt", but "textures2\a.txt" is refused. The size test
            // guarantees there is a character to look at.
            if (rel.size() > base.size() && FoldedText(rel.substr(0, base.size()), scratch) == base &&
                rel[base.size()] == '\\')
                rel.remove_prefix(base.size() + 1);
            else
                r.ErrorMsg = Quoted(path.Path) + " is not below " + Quoted(base);
        }
        if (r.ErrorMsg.empty() && !IsSafeArchivePath(rel))
            r.ErrorMsg = "Unsafe path " + Quoted(path.Path);
        if (r.ErrorMsg.empty()) {
            const std::string native = ToNativePath(rel);
            const std::string display = dest.Display(native);
            const std::size_t slash = native.rfind('/');
            const std::string leaf = slash == std::string::npos ? native : native.substr(slash + 1);
            const TFolderHandle dir =
                dest.Folder(slash == std::string::npos ? "" : native.substr(0, slash), why);
            if (!dir.valid())
                r.ErrorMsg = "Can't create file " + Quoted(display) + ": " + why;
            else if (leaf.empty() || leaf == "." || leaf == "..")
                r.ErrorMsg = WithReason("Can't create file " + Quoted(display), EISDIR);
            else if (bool converted = false;
                     Converter && Converter->Converts(leaf) &&
                     ConvertVersion(i, *Converter, dir.get(), leaf, display, OnExisting, r,
                                    converted) == TExisting::Stop) {
                break;
            } else if (!converted) {
                // Reached when no converter applies or the converter declined, so the question
                // about an existing file has not been asked yet for this path.
                const TExisting existing = OnExisting && ExistsAt(dir.get(), leaf)
                                               ? OnExisting(display)
                                               : TExisting::Replace;
                // Leaving here bypasses the count and OnFile, so the file the user stopped at is
                // not reported.
                if (existing == TExisting::Stop) break;
                if (existing == TExisting::Skip) {
                    r.Skipped = true;
                } else {
                    // WriteVersion returns a fresh result that would overwrite r, so a note left
                    // by a declined conversion is kept aside and put back.
                    std::string note = std::move(r.Note);
                    r = s.WriteVersion(s.providers[path.FirstProvider], dir.get(), leaf, display);
                    r.Note = std::move(note);
                }
            }
        }
        // A skipped file has Success false too, but it was left alone on request and is not an
        // error.
        if (!r.Success && !r.Skipped) {
            result.Success = false;
            result.ErrorMsg = "Some files extracted with errors";
        }
        // Failed and skipped files count as well, so done reaches order.size() unless the run is
        // stopped.
        ++done;
        if (OnFile) OnFile(i, done, order.size(), r);
    }
    return result;
}
