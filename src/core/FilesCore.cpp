// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilesCore.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Maps a mode to open flags. None of them includes O_TRUNC, since truncation has to wait for the
// lock. The foCreateNew flags make the open fail if the name exists already, even as a symbolic
// link.
int openFlags(TFileOpenMode mode) {
    switch (mode) {
    case TFileOpenMode::foReWrite:
        return O_RDWR | O_CREAT; // truncated once locked
    case TFileOpenMode::foWrite:
        return O_RDWR | O_CREAT;
    case TFileOpenMode::foRead:
        return O_RDONLY | O_NONBLOCK | O_NOCTTY; // a FIFO must not block the open
    case TFileOpenMode::foCreateNew:
        return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    case TFileOpenMode::foOpenExist:
    default:
        return O_RDWR;
    }
}

} // namespace

// Opens, checks, locks and then truncates, in that order. A step that fails stores its reason in
// openError_ and returns before handle_ is assigned, so callers check Valid() after construction.
TFileStream::TFileStream(const std::string& FileName, TFileOpenMode Mode) {
    int fd = ::open(FileName.c_str(), openFlags(Mode) | O_CLOEXEC, 0666);
    if (fd < 0) {
        openError_ = errno;
        return;
    }
    if (Mode == TFileOpenMode::foRead) {
        // Only regular files are read: a FIFO, device or socket could block
        // every read for ever. Reads then block as usual.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // Opening a directory read-only succeeds, so it is only caught here and gets its own
            // error code.
            openError_ = S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
            ::close(fd);
            return;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    // Readers share a file; a writer has it alone. A file this call has
    // just created under a new name is ours alone already.
    const int lock = Mode == TFileOpenMode::foRead ? LOCK_SH : LOCK_EX;
    // LOCK_NB makes a conflicting lock fail the open at once instead of waiting for the other
    // holder.
    if (Mode != TFileOpenMode::foCreateNew && ::flock(fd, lock | LOCK_NB) != 0) {
        // Saved before close, which may overwrite errno.
        openError_ = errno;
        ::close(fd);
        return;
    }
    // Truncate only once the lock is held, so a file that another stream
    // holds is never emptied under it.
    if (Mode == TFileOpenMode::foReWrite && ::ftruncate(fd, 0) != 0) {
        openError_ = errno;
        ::close(fd);
        return;
    }
    handle_ = fd;
}

// A handle the stream does not own is left open for its owner.
TFileStream::~TFileStream() {
    if (Valid() && owned_) ::close(handle_);
    handle_ = -1;
}

// Loops over short reads until Count bytes or the end of the file, where it returns fewer, or 0.
// An error after some bytes returns those bytes; -1 means that none were read.
int TFileStream::Read(void* Buf, int Count) {
    if (!Valid() || Count < 0) return -1;
    std::size_t done = 0;
    auto* p = static_cast<char*>(Buf);
    while (done < static_cast<std::size_t>(Count)) {
        ssize_t n = ::read(handle_, p + done, static_cast<std::size_t>(Count) - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done ? static_cast<int>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int>(done);
}

// Returns Count or -1, never a partial count; after -1 some of the bytes may already be in the
// file.
int TFileStream::Write(const void* Buf, int Count) {
    if (!Valid() || Count < 0) return -1;
    return WriteAll(Buf, static_cast<std::size_t>(Count)) ? Count : -1;
}

bool TFileStream::WriteAll(const void* Buf, std::size_t Count) {
    if (!Valid()) return false;
    auto* p = static_cast<const char*>(Buf);
    while (Count > 0) {
        ssize_t n = ::write(handle_, p, Count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        Count -= static_cast<std::size_t>(n);
    }
    return true;
}

// Uses pread, so the stream's position neither matters nor moves. Unlike Read, an error discards
// the partial count and returns -1; a short count means the end of the file.
std::int64_t TFileStream::ReadAt(std::uint64_t Offset, void* Buf, std::size_t Count) const {
    if (!Valid() || Offset > static_cast<std::uint64_t>(INT64_MAX)) return -1;
    std::size_t done = 0;
    auto* p = static_cast<char*>(Buf);
    while (done < Count) {
        ssize_t n = ::pread(handle_, p + done, Count - done, static_cast<off_t>(Offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// Returns the low 32 bits of the new position: 3000000000 comes back as -1294967296, while the
// 64-bit overload returns it whole.
std::int32_t TFileStream::Seek(std::int32_t Offset, TSeekOrigin Origin) {
    std::int64_t r = Seek(static_cast<std::int64_t>(Offset), Origin);
    return r < 0 ? -1 : static_cast<std::int32_t>(static_cast<std::uint32_t>(r));
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    if (!Valid()) return -1;
    int whence;
    switch (Origin) {
    case TSeekOrigin::soBeginning:
        whence = SEEK_SET;
        break;
    case TSeekOrigin::soCurrent:
        whence = SEEK_CUR;
        break;
    case TSeekOrigin::soEnd:
        whence = SEEK_END;
        break;
    default:
        return -1;
    }
    off_t r = ::lseek(handle_, static_cast<off_t>(Offset), whence);
    return r < 0 ? -1 : static_cast<std::int64_t>(r);
}

std::int64_t TFileStream::Size() {
    std::int64_t here = Pos();
    if (here < 0) return -1;
    // The typed zero selects the 64-bit overload; a plain 0 would pick the 32-bit one. The
    // position moves to the end and is put back on the next line.
    std::int64_t end = Seek(std::int64_t{0}, TSeekOrigin::soEnd);
    Seek(here, TSeekOrigin::soBeginning);
    return end;
}

std::int64_t TFileStream::Pos() { return Seek(std::int64_t{0}, TSeekOrigin::soCurrent); }

// Opens for reading and writing under an exclusive lock, so a read-only file, or one another
// stream holds, gives false. A missing file is not created.
bool FileCanOpen(const std::string& FileName) {
    TFileStream s(FileName, TFileOpenMode::foOpenExist);
    return s.Valid();
}
