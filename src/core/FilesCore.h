// SPDX-License-Identifier: GPL-3.0-or-later
// Thin file stream over one operating-system file descriptor.
//
// Every operation maps onto one or two system calls and reports failure by
// returning -1 (or an invalid stream); nothing here throws. A stream that
// may write holds its file exclusively: while it is open, no other stream can
// open the same file. Read-only streams share the file with other readers.
#pragma once

#include <cstdint>
#include <string>

enum class TFileOpenMode : std::uint8_t {
    foOpenExist = 0, // open an existing file for reading and writing
    foReWrite = 1,   // create, or truncate an existing file to length 0
    foWrite = 2,     // open for reading and writing, creating it when missing
    foRead = 3,      // open an existing regular file for reading only (archives);
                     // never waits on a FIFO or device, shared with other readers
    foCreateNew = 4, // create a new file; fails when the name exists or is a link
};

enum class TSeekOrigin : std::uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TFileStream {
  public:
    TFileStream(const std::string& FileName, TFileOpenMode Mode);
    // Wraps a descriptor that stays its owner's: it is not closed with the stream.
    struct Borrowed {
        int Handle;
    };
    explicit TFileStream(Borrowed Descriptor) : handle_(Descriptor.Handle), owned_(false) {}
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int Handle() const { return handle_; }
    bool Valid() const { return handle_ >= 0; }
    // errno of the failed open, 0 when the open succeeded: EWOULDBLOCK when
    // another program holds the file, kNotRegular when foRead found
    // something other than a regular file.
    int OpenError() const { return openError_; }
    static constexpr int kNotRegular = -2;

    int Read(void* Buf, int Count);
    int Write(const void* Buf, int Count);
    // Reads at an absolute position without moving the stream's position.
    // Safe to call from several threads at once. Returns the bytes read (fewer
    // than Count only at end of file) or -1.
    std::int64_t ReadAt(std::uint64_t Offset, void* Buf, std::size_t Count) const;
    // Writes the whole buffer; false when any part could not be written.
    bool WriteAll(const void* Buf, std::size_t Count);

    // 32-bit seek: the offset is a signed 32-bit distance; returns the low 32
    // bits of the new position, or -1.
    std::int32_t Seek(std::int32_t Offset, TSeekOrigin Origin);
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin);
    std::int64_t Size();
    std::int64_t Pos();

  private:
    int handle_ = -1;
    int openError_ = 0;
    bool owned_ = true;
};

using PFileStream = TFileStream* const*;

// Opens the file as foOpenExist does and closes it again; true when that worked.
bool FileCanOpen(const std::string& FileName);
