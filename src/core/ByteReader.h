// SPDX-License-Identifier: GPL-3.0-or-later
// Bounds-checked reading of little-endian values from an untrusted buffer.
// Every read proves the bytes exist first; a failed read leaves the position
// unchanged and returns false, so callers never touch memory past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class ByteReader {
  public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t pos() const { return pos_; }
    std::size_t size() const { return size_; }
    std::size_t remaining() const { return size_ - pos_; }
    bool need(std::size_t n) const { return n <= remaining(); }

    bool seek(std::uint64_t pos) {
        if (pos > size_) return false;
        pos_ = static_cast<std::size_t>(pos);
        return true;
    }
    bool skip(std::uint64_t n) {
        if (n > remaining()) return false;
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    bool u8(std::uint8_t& v) { return fixed(&v, 1); }
    bool u16(std::uint16_t& v) { return le(v); }
    bool u32(std::uint32_t& v) { return le(v); }
    bool u64(std::uint64_t& v) { return le(v); }
    // Four bytes as they stand, e.g. a type or an extension.
    bool tag(char (&v)[4]) { return fixed(v, 4); }

    // The next n bytes as text.
    bool text(std::size_t n, std::string_view& s) {
        if (!need(n)) return false;
        s = std::string_view(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return true;
    }
    // A zero-terminated string; the position moves past the terminator.
    bool zstring(std::string_view& s) {
        if (remaining() == 0) return false;
        const void* end = std::memchr(data_ + pos_, 0, remaining());
        if (!end) return false;
        auto len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (data_ + pos_));
        s = std::string_view(reinterpret_cast<const char*>(data_ + pos_), len);
        pos_ += len + 1;
        return true;
    }

    static std::uint32_t le32(const std::uint8_t* p) {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    }
    static std::uint64_t le64(const std::uint8_t* p) {
        return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
    }

  private:
    bool fixed(void* out, std::size_t n) {
        if (!need(n)) return false;
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    template <typename T> bool le(T& v) {
        if (!need(sizeof(T))) return false;
        v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= T(data_[pos_ + i]) << (8 * i);
        pos_ += sizeof(T);
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};
