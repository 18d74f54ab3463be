// SPDX-License-Identifier: GPL-3.0-or-later
// Builds BA2 archives in memory for tests, fuzz seeds and benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testba2 {

struct Chunk {
    Chunk(std::string content, std::optional<bool> compressed = {})
        : content(std::move(content)), compressed(compressed) {}
    Chunk(const char* content) : content(content) {}

    std::string content; // uncompressed bytes
    // Compressed or stored; unset follows Options::compress.
    std::optional<bool> compressed;
    // Hostile or hand-made chunks: the packed bytes stored in place of the
    // real ones, and the unpacked size written for them.
    std::optional<std::string> packed;
    std::optional<std::uint32_t> declaredSize;
    std::uint16_t firstMip = 0, lastMip = 0;
};

struct Texture {
    std::uint16_t height = 4, width = 4;
    std::uint8_t mips = 1;
    std::uint8_t dxgiFormat = 71; // BC1_UNORM
    std::uint8_t flags = 0;       // bit 0: cube map
};

struct File {
    File(std::string path, std::vector<Chunk> chunks, Texture texture = {})
        : path(std::move(path)), chunks(std::move(chunks)), texture(texture) {}

    std::string path; // with backslashes, bytes as stored (Windows-1252)
    std::vector<Chunk> chunks;
    Texture texture; // DX10 archives only

    // The chunks' contents, concatenated.
    std::string content() const;
};

enum class Codec { Zlib, Lz4 };

struct Options {
    std::uint32_t version = 1;
    std::string type = "GNRL";    // GNRL, DX10 or GNMF
    Codec codec = Codec::Zlib;    // Lz4 only means something in version 3
    bool compress = true;
    bool nameTable = true;
};

// Where the writer put things, for tests that damage an archive.
struct Layout {
    std::uint64_t headerSize = 0;
    std::vector<std::uint64_t> record;             // per file
    std::vector<std::vector<std::uint64_t>> chunk; // per file, per chunk: its record
    std::vector<std::vector<std::uint64_t>> data;  // per file, per chunk: its data
    std::uint64_t names = 0;                       // 0 without a name table
};

struct Archive {
    std::vector<std::uint8_t> bytes;
    Layout layout;
};

Archive Build(const std::vector<File>& files, const Options& options = {});
void WriteArchive(const std::string& path, const std::vector<File>& files,
                  const Options& options = {});

// The archive's hash of a name: CRC-32 (0xEDB88320 table) over the lower-cased
// bytes, starting at 0 and without a final inversion.
std::uint32_t Hash(std::string_view text);
// A raw LZ4 block of the given bytes.
std::string Lz4Block(const std::string& content);

} // namespace testba2
