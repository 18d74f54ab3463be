// SPDX-License-Identifier: GPL-3.0-or-later
#include "Ba2Writer.h"

#include <fstream>
#include <lz4.h>
#include <stdexcept>

#include "BsaWriter.h"

namespace testba2 {

namespace {

// Lays out a whole archive in one byte vector, with every number little-endian. Build works in two
// passes: the first packs each chunk and fixes the position of every record, data block and the
// name table, the second emits header, records, data and names in that same order. Both passes
// must agree on every size, or the offsets written into the records point at the wrong bytes. Hash
// and Lz4Block serve the second and first pass, and WriteArchive puts the finished bytes into a
// file.
void Append(std::vector<std::uint8_t>& b, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Only ASCII letters change, so bytes above 0x7F are hashed as they stand.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::string File::content() const {
    std::string all;
    for (const Chunk& c : chunks) all += c.content;
    return all;
}

std::uint32_t Hash(std::string_view text) {
    static const auto table = [] {
        std::vector<std::uint32_t> t(256);
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (char c : text) crc = table[(crc ^ static_cast<std::uint8_t>(Lower(c))) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::string Lz4Block(const std::string& content) {
    // Sized for the worst case so that the output has room even for content that does not shrink,
    // then cut to the n bytes really used.
    std::string out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(content.size()))), '\0');
    const int n = LZ4_compress_default(content.data(), out.data(), static_cast<int>(content.size()),
                                       static_cast<int>(out.size()));
    if (n <= 0) throw std::runtime_error("LZ4_compress_default failed");
    out.resize(static_cast<std::size_t>(n));
    return out;
}

Archive Build(const std::vector<File>& files, const Options& o) {
    Archive a;
    std::vector<std::uint8_t>& b = a.bytes;
    Layout& L = a.layout;
    const bool texture = o.type == "DX10", console = o.type == "GNMF";
    // Bytes of a file record before its chunks: 4+4+4+1+1+2 = 16, plus 8 for the texture fields or
    // 32 for the console ones.
    const std::uint64_t fixed = texture ? 0x18 : console ? 0x30 : 0x10;
    // 8+4+4+4 = 20, and two 2-byte mip numbers make it 24.
    const std::uint64_t chunkSize = texture || console ? 24 : 20;
    const bool lz4 = o.version == 3 && o.codec == Codec::Lz4;
    // The common header is 4+4+4+4+8 = 24 bytes; version 2 adds 8, version 3 another 4.
    L.headerSize = o.version == 3 ? 36 : o.version == 2 ? 32 : 24;

    // The stored bytes of every chunk, and where records and data go.
    std::vector<std::vector<std::string>> stored;
    std::uint64_t pos = L.headerSize;
    for (const File& f : files) {
        L.record.push_back(pos);
        L.chunk.emplace_back();
        stored.emplace_back();
        pos += fixed;
        for (const Chunk& c : f.chunks) {
            L.chunk.back().push_back(pos);
            pos += chunkSize;
            const bool compressed = c.compressed.value_or(o.compress);
            // Given packed bytes win over everything else, even over compressed = false.
            stored.back().push_back(c.packed ? *c.packed
                                    : !compressed ? c.content
                                    : lz4         ? Lz4Block(c.content)
                                                  : testbsa::Zlib(c.content));
        }
    }
    // Data begins right after the last record, so this has to wait until all records are counted.
    for (std::size_t i = 0; i < files.size(); ++i) {
        L.data.emplace_back();
        for (const std::string& s : stored[i]) {
            L.data.back().push_back(pos);
            pos += s.size();
        }
    }
    L.names = o.nameTable ? pos : 0;

    b.insert(b.end(), {'B', 'T', 'D', 'X'});
    Append(b, o.version, 4);
    // Reads exactly four characters, so the type must have at least that many.
    b.insert(b.end(), o.type.begin(), o.type.begin() + 4);
    Append(b, files.size(), 4);
    Append(b, L.names, 8);
    if (o.version == 2 || o.version == 3) Append(b, 1, 8);
    if (o.version == 3) Append(b, lz4 ? 3 : 0, 4);

    for (std::size_t i = 0; i < files.size(); ++i) {
        const File& f = files[i];
        const std::size_t cut = f.path.rfind('\\');
        const std::string dir = cut == std::string::npos ? "" : f.path.substr(0, cut);
        const std::string name = cut == std::string::npos ? f.path : f.path.substr(cut + 1);
        // Searched in the name only, so a dot in a folder does not count: "a.b\Sky.DDS" gives dir
        // "a.b", stem "Sky" and extension "dds".
        const std::size_t dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
        for (char& c : ext) c = Lower(c);
        // The field is four bytes wide: "dds" gains a zero byte, a longer extension loses its
        // tail.
        ext.resize(4, '\0');
        Append(b, Hash(stem), 4);
        b.insert(b.end(), ext.begin(), ext.end());
        Append(b, Hash(dir), 4);
        b.push_back(0);
        // One byte holds the count, so a file can have at most 255 chunks.
        b.push_back(static_cast<std::uint8_t>(f.chunks.size()));
        Append(b, fixed, 2);
        if (texture) {
            Append(b, f.texture.height, 2);
            Append(b, f.texture.width, 2);
            b.push_back(f.texture.mips);
            b.push_back(f.texture.dxgiFormat);
            b.push_back(f.texture.flags);
            b.push_back(8); // tile mode
        } else if (console) {
            for (int k = 0; k < 32; ++k) b.push_back(static_cast<std::uint8_t>(0xA0 + k));
        }
        for (std::size_t k = 0; k < f.chunks.size(); ++k) {
            const Chunk& c = f.chunks[k];
            // Must treat packed chunks as compressed, as the first pass did; a packed size of 0 is
            // what marks a stored chunk.
            const bool compressed = c.packed || c.compressed.value_or(o.compress);
            Append(b, L.data[i][k], 8);
            Append(b, compressed ? stored[i][k].size() : 0, 4);
            Append(b, c.declaredSize.value_or(static_cast<std::uint32_t>(c.content.size())), 4);
            if (texture || console) {
                Append(b, c.firstMip, 2);
                Append(b, c.lastMip, 2);
            }
            Append(b, 0xBAADF00D, 4);
        }
    }
    for (const auto& chunks : stored)
        for (const std::string& s : chunks) b.insert(b.end(), s.begin(), s.end());
    if (o.nameTable)
        for (const File& f : files) {
            // The length takes two bytes, which limits a path to 65535 bytes; no terminator
            // follows.
            Append(b, f.path.size(), 2);
            b.insert(b.end(), f.path.begin(), f.path.end());
        }
    return a;
}

void WriteArchive(const std::string& path, const std::vector<File>& files, const Options& options) {
    testbsa::WriteFile(path, Build(files, options).bytes);
}

} // namespace testba2
