// SPDX-License-Identifier: GPL-3.0-or-later
// BA2 archives: what an entry needs beyond the common model to be read.
//
// The layout: a header ("BTDX", version, type, file count, name-table offset;
// versions 2 and 3 add 8 bytes, version 3 then a u32 codec), one record per
// file with its chunks, and an optional table of names. A general entry's
// content is its chunks, decompressed and concatenated; a texture's is a DDS
// header followed by them.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "LargeAllocator.h"

enum class Ba2Type : std::uint8_t { General, Texture, ConsoleTexture };

// One piece of an entry's data as it lies in the archive.
struct Ba2Chunk {
    std::uint64_t offset = 0;
    std::uint32_t packedSize = 0; // 0: stored, unpackedSize bytes as they are
    std::uint32_t unpackedSize = 0;

    std::uint64_t storedSize() const { return packedSize ? packedSize : unpackedSize; }
};

// Per entry, kept beside TBSAFile at the same index; chunks of all entries
// lie in one array.
struct Ba2Entry {
    std::uint32_t firstChunk = 0;
    std::uint8_t chunkCount = 0;
    std::uint8_t mips = 0;
    std::uint8_t dxgiFormat = 0;
    std::uint8_t textureFlags = 0; // bit 0: cube map
    std::uint16_t height = 0;
    std::uint16_t width = 0;
    // The hashes of the name and of the folder that the record stores.
    std::uint32_t nameHash = 0;
    std::uint32_t dirHash = 0;
};

// Byte buffers that extraction borrows and gives back, so that the threads
// of one folder extraction after another reuse memory they have touched
// instead of faulting in fresh pages for every entry. A few are kept, none
// larger than an entry built in memory; they go with the archive.
class Ba2Buffers {
  public:
    class Lease {
      public:
        explicit Lease(Ba2Buffers& pool) : pool_(pool), buf_(pool.take()) {}
        ~Lease() { pool_.give(std::move(buf_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        // Room for n bytes; what it held before is not cleared.
        std::uint8_t* room(std::size_t n) {
            if (buf_.size() < n) buf_.resize(n);
            return buf_.data();
        }

      private:
        Ba2Buffers& pool_;
        std::vector<std::uint8_t> buf_;
    };

  private:
    static constexpr std::size_t kKept = 8;
    static constexpr std::size_t kLargestKept = std::size_t{16} << 20;
    std::vector<std::uint8_t> take() {
        std::lock_guard<std::mutex> guard(lock_);
        if (free_.empty()) return {};
        std::vector<std::uint8_t> buf = std::move(free_.back());
        free_.pop_back();
        return buf;
    }
    void give(std::vector<std::uint8_t>&& buf) {
        if (buf.size() > kLargestKept) return;
        std::lock_guard<std::mutex> guard(lock_);
        if (free_.size() < kKept) free_.push_back(std::move(buf));
    }
    std::mutex lock_;
    std::vector<std::vector<std::uint8_t>> free_;
};

struct Ba2Directory {
    std::uint32_t version = 0;
    Ba2Type type = Ba2Type::General;
    bool lz4Blocks = false; // chunks are raw LZ4 blocks instead of zlib streams
    std::vector<Ba2Entry, LargeAllocator<Ba2Entry>> entries;
    std::vector<Ba2Chunk, LargeAllocator<Ba2Chunk>> chunks;
    mutable Ba2Buffers buffers;
};

constexpr std::uint32_t kBa2Sentinel = 0xBAADF00D;
constexpr std::uint8_t kBa2CubeMap = 0x1;
