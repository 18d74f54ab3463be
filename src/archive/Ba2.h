// BA2 archives: what an entry needs beyond the common model to be read.
//
// The layout: a header ("BTDX", version, type, file count, name-table offset;
// versions 2 and 3 add 8 bytes, version 3 then a u32 codec), one record per
// file with its chunks, and an optional table of names. A general entry's
// content is its chunks, decompressed and concatenated; a texture's is a DDS
// header followed by them.
#pragma once

#include <cstdint>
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
};

struct Ba2Directory {
    std::uint32_t version = 0;
    Ba2Type type = Ba2Type::General;
    bool lz4Blocks = false; // chunks are raw LZ4 blocks instead of zlib streams
    std::vector<Ba2Entry, LargeAllocator<Ba2Entry>> entries;
    std::vector<Ba2Chunk, LargeAllocator<Ba2Chunk>> chunks;
};

constexpr std::uint32_t kBa2Sentinel = 0xBAADF00D;
constexpr std::uint8_t kBa2CubeMap = 0x1;
