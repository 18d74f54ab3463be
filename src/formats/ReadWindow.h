// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a stretch of an archive (a directory, a name table) from its start
// only as far as the reader gets, in pieces that double as it goes. A
// directory that claims more than it holds is then caught by its first
// records, whatever the file's apparent size, long before it is all read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "ByteReader.h"
#include "FilesCore.h"
#include "LargeAllocator.h"

class TReadWindow {
  public:
    // The first piece read.
    static constexpr std::uint64_t kFirstPiece = std::uint64_t{1} << 20;

    // The stretch [start, end) of the file; first: how much to read at
    // first, at most kFirstPiece.
    TReadWindow(const TFileStream& stream, std::uint64_t start, std::uint64_t end,
                std::uint64_t first = kFirstPiece)
        : stream_(stream), start_(start), end_(std::max(start, end)),
          first_(std::min(first, kFirstPiece)) {}

    // Makes sure bytes [pos, pos + n) of the stretch are at hand; false when
    // they lie past its end or cannot be read.
    bool ensure(std::uint64_t pos, std::uint64_t n) {
        const std::uint64_t length = end_ - start_;
        if (pos > length || n > length - pos) return false;
        const std::uint64_t want = pos + n;
        if (want <= size_) return true;
        const std::uint64_t grown = std::max({want, first_, 2 * std::uint64_t{size_}});
        const auto size = static_cast<std::size_t>(std::min(length, grown));
        if (buf_)
            buf_->Grow(size);
        else
            buf_ = std::make_unique<LargeBuffer>(size);
        if (stream_.ReadAt(start_ + size_, buf_->data() + size_, size - size_) !=
            static_cast<std::int64_t>(size - size_))
            return false;
        size_ = size;
        return true;
    }
    // Bytes [pos, pos + n), made sure of before.
    ByteReader at(std::uint64_t pos, std::uint64_t n) const {
        // Nothing read yet is an empty stretch (n is then 0).
        return ByteReader(buf_ ? buf_->data() + pos : nullptr, static_cast<std::size_t>(n));
    }
    // Everything read so far, from the start of the stretch; valid until
    // the next ensure.
    const std::uint8_t* data() const { return buf_ ? buf_->data() : nullptr; }
    std::size_t size() const { return size_; }
    std::uint64_t length() const { return end_ - start_; }

  private:
    const TFileStream& stream_;
    std::uint64_t start_, end_, first_;
    std::unique_ptr<LargeBuffer> buf_;
    std::size_t size_ = 0;
};
