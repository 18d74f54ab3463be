// SPDX-License-Identifier: GPL-3.0-or-later
// Writing archives: the directory of each format laid out from the source's
// names (PackLayout.cpp), then the data, compressed on all cores
// (PackPipeline.cpp) and written in order by one thread, here.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <zlib.h>

#include "Cpus.h"
#include "PackLayout.h"
#include "PackPipeline.h"
#include "Packer.h"
#include "SafeOutput.h"
#include "Text.h"

namespace pack {
namespace {

// ---- Writing one archive file --------------------------------------------------------------

// Sequential writes: small ones gathered in a buffer, large ones written
// from where they lie together with what is gathered; a way back for a
// unit rewritten as stored; the directory goes in last with positioned
// writes.
class Output {
  public:
    Output(int fd, std::string shown) : fd_(fd), shown_(std::move(shown)) { buf_.reserve(kBuf); }

    std::uint64_t pos() const { return start_ + copyLength_ + buf_.size(); }
    bool write(const void* data, std::size_t n) {
        if (copyLength_ > 0 && !runCopy()) return false;
        const auto* p = static_cast<const std::uint8_t*>(data);
        if (n >= kDirect) {
            iovec parts[2] = {{buf_.data(), buf_.size()}, {const_cast<std::uint8_t*>(p), n}};
            if (!writeAt(start_, parts, 2)) return false;
            start_ += buf_.size() + n;
            buf_.clear();
            return true;
        }
        if (buf_.size() + n > kBuf && !flush()) return false;
        buf_.insert(buf_.end(), p, p + n);
        return true;
    }
    bool write(const std::vector<std::uint8_t>& b) { return write(b.data(), b.size()); }
    bool seek(std::uint64_t to) {
        if (!flush()) return false;
        start_ = to;
        return true;
    }
    bool flush() {
        if (copyLength_ > 0 && !runCopy()) return false;
        if (!writeAt(start_, buf_.data(), buf_.size())) return false;
        start_ += buf_.size();
        buf_.clear();
        return true;
    }
    bool writeAt(std::uint64_t at, const std::uint8_t* p, std::size_t n) {
        iovec part = {const_cast<std::uint8_t*>(p), n};
        return writeAt(at, &part, 1);
    }
    // Writes the parts one after the other from at; changes parts.
    bool writeAt(std::uint64_t at, iovec* parts, int count) {
        while (count > 0) {
            if (parts->iov_len == 0) {
                ++parts;
                --count;
                continue;
            }
            const ssize_t put = ::pwritev(fd_, parts, count, static_cast<off_t>(at));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                error = WithReason("Can't write archive " + Quoted(shown_), put < 0 ? errno : ENOSPC);
                return false;
            }
            at += static_cast<std::uint64_t>(put);
            for (auto left = static_cast<std::size_t>(put); left > 0;) {
                const std::size_t step = std::min(left, parts->iov_len);
                parts->iov_base = static_cast<std::uint8_t*>(parts->iov_base) + step;
                parts->iov_len -= step;
                left -= step;
                if (parts->iov_len == 0) {
                    ++parts;
                    --count;
                }
            }
        }
        return true;
    }
    // Copies n bytes from offset at of the file fd to where the output is.
    // A copy that continues the one before it, in the file and in the
    // output, joins it: entries copied through one after the other go in
    // one run. Runs go in the kernel where it can (a copy on the file
    // system's side, or shared extents), else through a buffer, in parts
    // of 8 MiB, each told to the progress (which may stop the copy).
    bool copyFrom(int fd, std::uint64_t at, std::uint64_t n) {
        if (copyLength_ > 0 && copyFd_ == fd && copyAt_ + copyLength_ == at && buf_.empty()) {
            copyLength_ += n;
            return true;
        }
        if (!flush()) return false;
        copyFd_ = fd;
        copyAt_ = at;
        copyLength_ = n;
        return true;
    }
    std::function<bool(std::uint64_t)> copied; // told of each part copied; false stops
    std::string copiedFrom;                    // the archive copied from, for messages
    bool finish() {
        if (!flush()) return false;
        if (::ftruncate(fd_, static_cast<off_t>(start_)) != 0) {
            error = WithReason("Can't write archive " + Quoted(shown_), errno);
            return false;
        }
        return true;
    }

    std::string error;

  private:
    static constexpr std::size_t kBuf = 1 << 20;
    static constexpr std::size_t kDirect = 64 << 10; // written without a copy
    static constexpr std::size_t kCopyPart = 64 << 20; // copied between progress reports
    bool runCopy() {
        std::uint64_t at = copyAt_, n = copyLength_;
        copyLength_ = 0;
        while (n > 0) {
            const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(n, kCopyPart));
            std::size_t done = 0;
            if (kernelCopy_) {
                loff_t in = static_cast<loff_t>(at), out = static_cast<loff_t>(start_);
                const ssize_t put = ::copy_file_range(copyFd_, &in, fd_, &out, part, 0);
                if (put < 0 && errno == EINTR) continue;
                if (put < 0 && errno != ENOSPC && errno != EIO && errno != EDQUOT) {
                    kernelCopy_ = false; // not between these files: through a buffer
                    continue;
                }
                if (put <= 0) {
                    error = put == 0 ? "Archive " + Quoted(copiedFrom) + " ends before its entries do"
                                     : WithReason("Can't write archive " + Quoted(shown_), errno);
                    return false;
                }
                done = static_cast<std::size_t>(put);
            } else {
                if (copyBuf_.size() < part) copyBuf_.resize(part);
                const ssize_t got = ::pread(copyFd_, copyBuf_.data(), part, static_cast<off_t>(at));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    error = got == 0 ? "Archive " + Quoted(copiedFrom) + " ends before its entries do"
                                     : WithReason("Archive " + Quoted(copiedFrom) + " cannot be read", errno);
                    return false;
                }
                done = static_cast<std::size_t>(got);
                if (!writeAt(start_, copyBuf_.data(), done)) return false;
            }
            at += done;
            start_ += done;
            n -= done;
            if (copied && !copied(done)) return false;
        }
        return true;
    }
    int fd_;
    int copyFd_ = -1;
    std::uint64_t copyAt_ = 0, copyLength_ = 0; // the copy still to make
    bool kernelCopy_ = true;
    std::vector<std::uint8_t> copyBuf_;
    std::string shown_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> buf_;
};

class Writer {
  public:
    Writer(const TPackSource& source, std::vector<Unit>& units, Pipeline& pipeline,
           const TPackProgress& progress, std::uint64_t total, int copyFd = -1)
        : source_(source), units_(units), pipeline_(pipeline),
          progress_(progress), total_(total), copyFd_(copyFd) {}

    // Writes the archive's data and directory into fd; false with the
    // message in error (empty when stopped).
    bool write(Layout& layout, int fd, std::string& error) {
        Output out(fd, layout.archive->path);
        out.copied = [this](std::uint64_t n) { return report(n); };
        const bool bsa = layout.archive->format.type == TArchiveType::Bsa;
        bool ok = out.seek(layout.dataStart);
        const std::vector<std::uint64_t> runs = CopyRuns(layout);
        for (std::size_t i = 0; ok && i < layout.entries.size(); ++i) {
            Entry& e = layout.entries[i];
            // A long run copied through starts where it did within a page:
            // the kernel copies whole pages much faster than shifted ones.
            if (e.units > 0 && runs[i] >= kAlignRun) {
                const std::uint64_t from = units_[e.firstUnit].offset % kPage, to = out.pos() % kPage;
                if (from != to) {
                    const std::vector<std::uint8_t> zeros((from + kPage - to) % kPage, 0);
                    ok = out.write(zeros);
                }
            }
            if (bsa) {
                e.offset = out.pos();
                if (layout.archive->format.embedNames && !NameInData(e)) {
                    const std::string& path = source_.files[e.file].archivePath;
                    const std::uint8_t n = static_cast<std::uint8_t>(path.size());
                    ok = out.write(&n, 1) && out.write(path.data(), path.size());
                }
            }
            for (std::uint32_t k = 0; ok && k < e.units; ++k) ok = unit(units_[e.firstUnit + k], bsa, out, error);
            if (!ok) break;
            if (bsa) {
                e.block = out.pos() - e.offset;
                if (out.pos() > k4GiB) {
                    error = "Archive " + Quoted(layout.archive->path) +
                            " would be larger than 4 GiB, beyond what BSA offsets address: split "
                            "it into several archives";
                    return false;
                }
            }
        }
        if (!ok) {
            if (error.empty() && !stopped) error = out.error;
            return false;
        }
        std::vector<std::uint8_t> head;
        if (bsa) {
            head = BsaDirectory(layout);
        } else {
            std::vector<std::uint8_t> names;
            for (const Entry& e : layout.entries) {
                const std::string& path = source_.files[e.file].archivePath;
                Put16(names, static_cast<std::uint32_t>(path.size()));
                names.insert(names.end(), path.begin(), path.end());
            }
            const std::uint64_t namesAt = out.pos();
            if (!out.write(names)) return error = out.error, false;
            head = Ba2Directory(layout, namesAt);
        }
        if (head.size() != layout.dataStart) {
            error = "Internal error: directory of " + Quoted(layout.archive->path) + " is misplaced";
            return false;
        }
        if (!out.finish() || !out.writeAt(0, head.data(), head.size())) return error = out.error, false;
        size = out.pos();
        return true;
    }

    bool stopped = false;
    std::uint64_t size = 0;

  private:
    static constexpr std::uint64_t kPage = 4096;
    static constexpr std::uint64_t kAlignRun = 16 << 20; // shorter runs are not aligned

    // A BSA entry copied through with its embedded name as it was.
    bool NameInData(const Entry& e) const {
        const TPackFile& f = source_.files[e.file];
        return f.copy >= 0 && source_.copies[static_cast<std::size_t>(f.copy)].withName;
    }

    // For each entry whose first unit starts a run copied through in one
    // go (units copied one after the other from one place in the archive,
    // nothing written between them), the bytes of the run; 0 for the rest.
    std::vector<std::uint64_t> CopyRuns(const Layout& layout) const {
        std::vector<std::uint64_t> runs(layout.entries.size(), 0);
        const bool names = layout.archive->format.type == TArchiveType::Bsa &&
                           layout.archive->format.embedNames;
        std::size_t start = SIZE_MAX; // the entry that starts the run going on
        std::uint64_t end = 0;        // where in the archive the run has got to
        for (std::size_t i = 0; i < layout.entries.size(); ++i) {
            const Entry& e = layout.entries[i];
            if (names && !NameInData(e)) start = SIZE_MAX; // a name is written first
            for (std::uint32_t k = 0; k < e.units; ++k) {
                const Unit& u = units_[e.firstUnit + k];
                if (!u.copied) {
                    start = SIZE_MAX;
                    continue;
                }
                if (start == SIZE_MAX || end != u.offset) {
                    // A run starts only where an entry does.
                    start = k == 0 ? i : SIZE_MAX;
                    if (start == SIZE_MAX) continue;
                }
                runs[start] += u.length;
                end = u.offset + u.length;
            }
        }
        return runs;
    }

    bool unit(Unit& u, bool bsa, Output& out, std::string& error) {
        const std::uint64_t start = out.pos();
        u.at = start;
        if (u.copied) {
            // As stored: a BSA block keeps its size word, a BA2 chunk its stream.
            const TPackFile& f = source_.files[u.file];
            if (copyFd_ < 0) return error = "Internal error: no archive to copy from", false;
            out.copiedFrom = f.diskPath;
            if (!out.copyFrom(copyFd_, u.offset, u.length)) {
                if (!stopped) error = out.error;
                return false;
            }
            u.compressed = u.copiedCompressed;
            u.packed = u.copiedCompressed ? u.length : 0;
            return true;
        }
        if (u.pieces == 1) {
            const std::size_t n = next_++;
            Slot& slot = pipeline_.wait(n);
            if (!slot.error.empty()) return error = slot.error, false;
            bool ok = true;
            if (slot.compressed && bsa) {
                std::vector<std::uint8_t> size;
                Put32(size, static_cast<std::uint32_t>(u.length));
                ok = out.write(size);
            }
            ok = ok && out.write(slot.data.data(), slot.data.size());
            u.compressed = slot.compressed;
            u.packed = slot.compressed ? slot.data.size() : 0;
            pipeline_.release(n);
            return ok && report(u.length);
        }
        // A stored unit's pieces are its bytes as they are.
        const bool stored = u.codec == TPackCodec::None;
        if (bsa && !stored) {
            std::vector<std::uint8_t> size;
            Put32(size, static_cast<std::uint32_t>(u.length));
            if (!out.write(size)) return false;
        }
        std::uint64_t packed = 0;
        std::uint32_t adler = 1;
        for (std::uint32_t k = 0; k < u.pieces; ++k) {
            const std::size_t n = next_++;
            Slot& slot = pipeline_.wait(n);
            if (!slot.error.empty()) return error = slot.error, false;
            const bool ok = out.write(slot.data.data(), slot.data.size());
            packed += slot.data.size();
            adler = static_cast<std::uint32_t>(
                adler32_combine(adler, slot.adler, static_cast<z_off_t>(PieceLength(u, k))));
            pipeline_.release(n);
            if (!ok || !report(PieceLength(u, k))) return false;
        }
        if (stored) {
            u.compressed = false;
            u.packed = 0;
            return true;
        }
        if (u.codec == TPackCodec::Zlib) {
            const std::uint8_t trailer[4] = {static_cast<std::uint8_t>(adler >> 24),
                                             static_cast<std::uint8_t>(adler >> 16),
                                             static_cast<std::uint8_t>(adler >> 8),
                                             static_cast<std::uint8_t>(adler)};
            if (!out.write(trailer, 4)) return false;
            packed += 4;
        }
        if (packed + u.overhead < u.length) {
            u.compressed = true;
            u.packed = packed;
            return true;
        }
        // It did not shrink: the source bytes go over the stream.
        u.compressed = false;
        u.packed = 0;
        if (!out.seek(start)) return false;
        Buffer raw;
        for (std::uint64_t done = 0; done < u.length; done += kPiece) {
            const std::uint64_t n = std::min(kPiece, u.length - done);
            if (!Pipeline::ReadSource(source_.files[u.file], source_.root, u.offset + done, n, raw, error) ||
                !out.write(raw.data(), raw.size()))
                return false;
        }
        return true;
    }

    bool report(std::uint64_t bytes) {
        done_ += bytes;
        if (progress_ && !progress_(done_, total_)) {
            stopped = true;
            return false;
        }
        return true;
    }

    std::vector<std::uint8_t> BsaDirectory(const Layout& layout) const {
        const TArchiveFormat& format = layout.archive->format;
        std::vector<std::uint8_t> b;
        std::uint32_t folderNames = 0, fileNames = 0;
        for (const BsaFolder& folder : layout.folders) folderNames += static_cast<std::uint32_t>(folder.name.size() + 1);
        for (const Entry& e : layout.entries) fileNames += static_cast<std::uint32_t>(e.name.size() + 1);
        std::uint32_t flags = 0x1 | 0x2;
        if (format.codec != TPackCodec::None) flags |= 0x4;
        if (format.embedNames) flags |= 0x100;
        if (format.bsaFlags) flags = format.bsaFlags;
        b.insert(b.end(), {'B', 'S', 'A', '\0'});
        Put32(b, format.version);
        Put32(b, 36);
        Put32(b, flags);
        Put32(b, static_cast<std::uint32_t>(layout.folders.size()));
        Put32(b, static_cast<std::uint32_t>(layout.entries.size()));
        Put32(b, folderNames);
        Put32(b, fileNames);
        Put32(b, layout.contentFlags);
        const bool wide = format.version == 105;
        std::uint64_t block = 36 + layout.folders.size() * (wide ? 24 : 16);
        for (const BsaFolder& folder : layout.folders) {
            Put64(b, folder.hash);
            Put32(b, folder.count);
            if (wide) {
                Put32(b, 0);
                Put64(b, block + fileNames);
            } else {
                Put32(b, static_cast<std::uint32_t>(block + fileNames));
            }
            block += 2 + folder.name.size() + 16 * std::uint64_t{folder.count};
        }
        const bool defaultCompressed = format.codec != TPackCodec::None;
        for (const BsaFolder& folder : layout.folders) {
            b.push_back(static_cast<std::uint8_t>(folder.name.size() + 1));
            b.insert(b.end(), folder.name.begin(), folder.name.end());
            b.push_back(0);
            for (std::uint32_t k = 0; k < folder.count; ++k) {
                const Entry& e = layout.entries[folder.first + k];
                const Unit& u = units_[e.firstUnit];
                std::uint32_t size = static_cast<std::uint32_t>(e.block);
                if (u.compressed != defaultCompressed) size |= 0x40000000u;
                Put64(b, e.hash);
                Put32(b, size);
                Put32(b, static_cast<std::uint32_t>(e.offset));
            }
        }
        for (const Entry& e : layout.entries) {
            b.insert(b.end(), e.name.begin(), e.name.end());
            b.push_back(0);
        }
        return b;
    }

    std::vector<std::uint8_t> Ba2Directory(const Layout& layout, std::uint64_t namesAt) const {
        const TArchiveFormat& format = layout.archive->format;
        const bool textures = format.type == TArchiveType::Ba2Textures;
        std::vector<std::uint8_t> b;
        b.insert(b.end(), {'B', 'T', 'D', 'X'});
        Put32(b, format.version);
        b.insert(b.end(), textures ? std::initializer_list<std::uint8_t>{'D', 'X', '1', '0'}
                                   : std::initializer_list<std::uint8_t>{'G', 'N', 'R', 'L'});
        Put32(b, static_cast<std::uint32_t>(layout.entries.size()));
        Put64(b, namesAt);
        if (format.version == 2 || format.version == 3) Put64(b, 1);
        if (format.version == 3) Put32(b, format.codec == TPackCodec::Lz4Block ? 3 : 0);
        for (const Entry& e : layout.entries) {
            const Ba2Key key = MakeBa2Key(source_.files[e.file].archivePath, e.file);
            Put32(b, key.name);
            b.insert(b.end(), key.ext, key.ext + 4);
            Put32(b, key.dir);
            b.push_back(0);
            b.push_back(static_cast<std::uint8_t>(e.units));
            Put16(b, textures ? 0x18 : 0x10);
            if (textures) {
                Put16(b, e.texture.height);
                Put16(b, e.texture.width);
                b.push_back(e.texture.mips);
                b.push_back(e.texture.dxgiFormat);
                b.push_back(e.texture.cubeMap ? 1 : 0);
                b.push_back(e.tileMode);
            }
            for (std::uint32_t k = 0; k < e.units; ++k) {
                const Unit& u = units_[e.firstUnit + k];
                Put64(b, u.at);
                Put32(b, u.compressed ? static_cast<std::uint32_t>(u.packed) : 0);
                Put32(b, static_cast<std::uint32_t>(u.copied ? u.unpacked : u.length));
                if (textures) {
                    Put16(b, u.firstMip);
                    Put16(b, u.lastMip);
                }
                Put32(b, 0xBAADF00D);
            }
        }
        return b;
    }

    const TPackSource& source_;
    std::vector<Unit>& units_;
    Pipeline& pipeline_;
    const TPackProgress& progress_;
    std::uint64_t total_ = 0, done_ = 0;
    std::size_t next_ = 0;
    int copyFd_ = -1; // the archive entries are copied through from
};

// Every piece of every unit, in the order the layouts list the units, which
// is the order they are written in (and so compressed); Total gets the
// bytes of all units.
std::vector<PieceRef> PiecesInWriteOrder(const std::vector<Unit>& units,
                                         const std::vector<Layout>& layouts, std::uint64_t& total) {
    std::vector<PieceRef> pieces;
    total = 0;
    for (std::uint32_t u = 0; u < units.size(); ++u) {
        total += units[u].length;
        for (std::uint32_t k = 0; k < units[u].pieces; ++k)
            pieces.push_back({u, k});
    }
    std::vector<PieceRef> ordered;
    ordered.reserve(pieces.size());
    std::vector<std::uint32_t> firstPiece(units.size() + 1, 0);
    for (std::uint32_t u = 0; u < units.size(); ++u)
        firstPiece[u + 1] = firstPiece[u] + units[u].pieces;
    for (const Layout& layout : layouts)
        for (const Entry& e : layout.entries)
            for (std::uint32_t k = 0; k < e.units; ++k)
                for (std::uint32_t p = 0; p < units[e.firstUnit + k].pieces; ++p)
                    ordered.push_back(pieces[firstPiece[e.firstUnit + k] + p]);
    return ordered;
}

// Removes the stale archives of a plan whose archives are all named: never
// a folder, a file being packed or one just written (under a name that
// differs in letter case only, on a file system that ignores it).
void RemoveStale(const TPackSource& source, const TPackPlan& plan, TPackReport& report) {
    if (plan.stale.empty()) return;
    std::set<std::pair<dev_t, ino_t>> keep;
    for (const TPackFile& f : source.files) keep.emplace(f.dev, f.ino);
    for (const std::string& path : report.written) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) keep.emplace(st.st_dev, st.st_ino);
    }
    std::string names;
    for (const std::string& path : plan.stale) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || keep.count({st.st_dev, st.st_ino}))
            continue;
        if (::unlink(path.c_str()) != 0) {
            if (errno != ENOENT)
                report.warnings.push_back(WithReason("Archive " + Quoted(path) + ", left by " +
                                                         plan.staleWhy + ", could not be removed",
                                                     errno));
            continue;
        }
        report.removed.push_back(path);
        const std::size_t cut = path.rfind('/');
        names += (names.empty() ? "" : ", ") + Quoted(cut == std::string::npos ? path : path.substr(cut + 1));
    }
    if (!names.empty()) report.notes.push_back("Removed " + names + ", left by " + plan.staleWhy);
}

} // namespace
} // namespace pack

bool WritePack(const TPackSource& Source, const TPackPlan& Plan, unsigned Jobs,
               const TPackProgress& Progress, TPackReport& Report, std::string& Error) {
    using namespace pack;
    Report = {};
    Error.clear();
    try {
        // Every directory first: a name no format can hold is refused before
        // anything is written.
        std::vector<Unit> units;
        std::vector<Layout> layouts(Plan.archives.size());
        Planner planner(Source, units, Error);
        for (std::size_t a = 0; a < Plan.archives.size(); ++a)
            if (!planner.layout(Plan.archives[a], layouts[a])) return false;
        std::uint64_t total = 0;
        std::vector<PieceRef> pieces = PiecesInWriteOrder(units, layouts, total);

        // Never write over a file being packed (a hard link to one, say).
        std::unordered_set<std::uint64_t> sourceIds;
        auto idOf = [](dev_t dev, ino_t ino) { return std::uint64_t(dev) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(ino); };
        // The archive entries are copied from may be replaced: it is read
        // through the descriptor opened here, and must stay as it was.
        const TPackFile* copied = nullptr;
        for (const TPackFile& f : Source.files) {
            if (f.copy >= 0) copied = copied ? copied : &f;
            else sourceIds.insert(idOf(f.dev, f.ino));
        }
        struct Closer {
            int fd = -1;
            ~Closer() {
                if (fd >= 0) ::close(fd);
            }
        } copyFd;
        if (copied && (copyFd.fd = OpenSource(*copied, Source.root, Error)) < 0) return false;
        if (copied) ::posix_fadvise(copyFd.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

        if (Jobs == 0) Jobs = UsableCpus();
        // No more threads than pieces to compress (an archive changed by a
        // file or two has few).
        Jobs = static_cast<unsigned>(std::min<std::size_t>(Jobs, std::max<std::size_t>(1, pieces.size())));
        Pipeline pipeline(Source, units, pieces, Jobs);
        Writer writer(Source, units, pipeline, Progress, total, copyFd.fd);
        struct Open {
            TFolderHandle dir;
            TPendingFile file;
            std::string leaf;
        };
        std::vector<Open> open(layouts.size());
        for (std::size_t a = 0; a < layouts.size(); ++a) {
            const std::string& path = Plan.archives[a].path;
            const std::size_t cut = path.rfind('/');
            const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
            open[a].leaf = cut == std::string::npos ? path : path.substr(cut + 1);
            open[a].dir = TFolderHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!open[a].dir.valid())
                return Error = WithReason("Can't create file " + Quoted(path), errno), false;
            if (!open[a].file.Create(open[a].dir.get(), path, Error)) return false;
            if (!writer.write(layouts[a], open[a].file.Handle(), Error)) {
                Report.stopped = writer.stopped;
                if (writer.stopped) Error = "Packing stopped; nothing was written";
                return false;
            }
            Report.sizes.push_back(writer.size);
        }
        for (std::size_t a = 0; a < layouts.size(); ++a) {
            const std::string& path = Plan.archives[a].path;
            struct stat st {};
            if (::fstatat(open[a].dir.get(), open[a].leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                sourceIds.count(idOf(st.st_dev, st.st_ino)))
                return Error = "The archive " + Quoted(path) + " would replace a file being packed",
                       false;
        }
        if (copied && !StillAsFound(copyFd.fd, *copied, Source.root, Error)) return false;
        for (std::size_t a = 0; a < layouts.size(); ++a) {
            if (!open[a].file.Commit(open[a].leaf, TFileId{}, Error)) return false;
            Report.written.push_back(Plan.archives[a].path);
            const TPackArchive& archive = Plan.archives[a];
            if (archive.warnAbove && Report.sizes[a] > archive.warnAbove)
                Report.warnings.push_back("Archive " + Quoted(archive.path) + " is " +
                                          std::to_string(Report.sizes[a]) + " bytes: " +
                                          archive.warnText);
        }
        RemoveStale(Source, Plan, Report);
        return true;
    } catch (const std::bad_alloc&) {
        Error = "Out of memory while packing";
        return false;
    }
}
