// SPDX-License-Identifier: GPL-3.0-or-later
// Content of BA2 entries: a general entry's chunks decompressed and
// concatenated; a texture's DDS header followed by its chunks. Small entries
// are built in memory, large ones written chunk by chunk.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <span>
#include <stdexcept>

#include "Dds.h"
#include "EntryData.h"
#include "Inflate.h"
#include "SafeOutput.h"
#include "Bsa.h"

namespace {

// What either codec can make of one input byte at most (with a little slack
// for tiny inputs): a chunk that claims more is damaged.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint64_t kMaxLz4Ratio = 255;

[[noreturn]] void DataError() {
    throw EZDecompressionError("data error");
}

void DecodeChunk(const Ba2Chunk& c, bool lz4, const std::uint8_t* in, std::uint8_t* out) {
    if (lz4)
        DecompressLz4BlockExact(in, c.packedSize, out, c.unpackedSize);
    else
        InflateZlibExact(in, c.packedSize, out, c.unpackedSize);
}

} // namespace

const Ba2Entry* TBSAFile::Ba2Record() const {
    const TBSA* bsa = archive();
    return bsa && bsa->ba2() ? &ba2Entry() : nullptr;
}

const Ba2Entry& TBSAFile::ba2Entry() const {
    const TBSA* bsa = archive();
    const std::span<const TBSAFile> files(bsa->files_);
    const TBSAFile* self = this;
    const std::less<const TBSAFile*> before;
    if (before(self, files.data()) || !before(self, files.data() + files.size())) {
        // A copy of an entry (the windows copy one to ask for its facts): the
        // entry it copies, known by its name's place in the archive's names.
        self = nullptr;
        for (const TBSAFile& f : folder_->Files)
            if (f.Name.data() == Name.data()) self = &f;
        if (!self) throw std::out_of_range("the entry is not one of its archive's");
    }
    return bsa->ba2_->entries[static_cast<std::size_t>(self - files.data())];
}

namespace {

// What every way of extracting a BA2 entry checks first, before anything is
// allocated for it: the archive is open, every chunk lies inside it, all of
// them together are no larger than the archive (so overlapping chunks cannot
// multiply it), no chunk claims more than its codec can produce, and a
// texture's dimensions can describe one. False with the message in Result.
bool CheckBa2Entry(const TBSA* bsa, const Ba2Entry& e, std::string_view name,
                   TBSAExtractResult& Result) {
    if (!bsa || !bsa->stream() || !bsa->stream()->Valid()) {
        Result.ErrorMsg = "Failed open bsa file. Please reopen file.";
        return false;
    }
    const Ba2Directory& dir = *bsa->ba2();
    const std::uint64_t size = bsa->fileSize();
    std::uint64_t total = 0;
    for (unsigned k = 0; k < e.chunkCount; ++k) {
        const Ba2Chunk& c = dir.chunks[e.firstChunk + k];
        total += c.storedSize();
        if (c.offset > size || c.storedSize() > size - c.offset || total > size) {
            Result.ErrorMsg = Outside(name);
            return false;
        }
        const std::uint64_t ratio = dir.lz4Blocks ? kMaxLz4Ratio : kMaxDeflateRatio;
        if (c.packedSize && c.unpackedSize > std::uint64_t{c.packedSize} * ratio + 64) DataError();
    }
    if (dir.type == Ba2Type::Texture &&
        !PlausibleTexture({e.height, e.width, e.mips, e.dxgiFormat, false})) {
        Result.ErrorMsg = "Texture " + Quoted(name) + " has impossible dimensions (" +
                          std::to_string(e.width) + "x" + std::to_string(e.height) + ", " +
                          std::to_string(e.mips) + " mips)";
        return false;
    }
    return true;
}

std::size_t TextureHeader(const Ba2Directory& dir, const Ba2Entry& e, std::uint8_t* out) {
    if (dir.type != Ba2Type::Texture) return 0;
    return BuildDdsHeader(
        {e.height, e.width, e.mips, e.dxgiFormat, (e.textureFlags & kBa2CubeMap) != 0}, out);
}

} // namespace

namespace {

// Builds the whole content of an entry of RealSize bytes into data, reading
// packed chunks through block; false with the message in Result.
bool BuildContent(const TBSA& bsa, const Ba2Entry& e, std::string_view name, std::uint8_t* data,
                  Ba2Buffers::Lease& block, TBSAExtractResult& Result) {
    const Ba2Directory& dir = *bsa.ba2();
    const TFileStream& stream = *bsa.stream();
    std::size_t at = TextureHeader(dir, e, data);
    for (unsigned k = 0; k < e.chunkCount; ++k) {
        const Ba2Chunk& c = dir.chunks[e.firstChunk + k];
        std::uint8_t* in = c.packedSize ? block.room(c.packedSize) : data + at;
        if (stream.ReadAt(c.offset, in, c.storedSize()) !=
            static_cast<std::int64_t>(c.storedSize())) {
            Result.ErrorMsg = Outside(name);
            return false;
        }
        if (c.packedSize) DecodeChunk(c, dir.lz4Blocks, in, data + at);
        at += c.unpackedSize;
    }
    return true;
}

} // namespace

void TBSAFile::ExtractBa2(TBSAExtractResult& Result) const {
    Result.Success = false;
    const TBSA* bsa = archive();
    const Ba2Entry& e = ba2Entry();
    if (!CheckBa2Entry(bsa, e, Name, Result)) return;
    Result.Data.resize(static_cast<std::size_t>(RealSize));
    Ba2Buffers::Lease block(bsa->ba2()->buffers);
    Result.Success = BuildContent(*bsa, e, Name, Result.Data.data(), block, Result);
}

bool TBSAFile::StreamBa2(const DecompressSink& write, TBSAExtractResult& Result) const {
    const TBSA* bsa = archive();
    const Ba2Entry& e = ba2Entry();
    if (!CheckBa2Entry(bsa, e, Name, Result)) return false;
    const Ba2Directory& dir = *bsa->ba2();
    Ba2Buffers::Lease block(dir.buffers), piece(dir.buffers);
    if (static_cast<std::uint64_t>(RealSize) <= kWholeInMemory) {
        const auto size = static_cast<std::size_t>(RealSize);
        std::uint8_t* content = piece.room(size);
        Result.Data.clear();
        return BuildContent(*bsa, e, Name, content, block, Result) && write(content, size);
    }

    // A large entry goes through a fixed amount of memory per chunk: small
    // chunks whole, larger ones in pieces.
    const TFileStream& stream = *bsa->stream();
    std::uint8_t header[kDdsMaxHeaderSize];
    if (!write(header, TextureHeader(dir, e, header))) return false;
    auto outside = [&] {
        Result.ErrorMsg = Outside(Name);
        return false;
    };
    for (unsigned k = 0; k < e.chunkCount; ++k) {
        const Ba2Chunk& c = dir.chunks[e.firstChunk + k];
        if (c.packedSize == 0) {
            std::uint8_t* buf = piece.room(kCopyPiece);
            for (std::uint64_t done = 0; done < c.unpackedSize;) {
                const auto n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(kCopyPiece, c.unpackedSize - done));
                if (stream.ReadAt(c.offset + done, buf, n) != static_cast<std::int64_t>(n))
                    return outside();
                if (!write(buf, n)) return false;
                done += n;
            }
        } else if (c.packedSize <= kWholeInMemory && c.unpackedSize <= kWholeInMemory) {
            std::uint8_t* in = block.room(c.packedSize);
            if (stream.ReadAt(c.offset, in, c.packedSize) != std::int64_t{c.packedSize})
                return outside();
            std::uint8_t* out = piece.room(c.unpackedSize);
            DecodeChunk(c, dir.lz4Blocks, in, out);
            if (!write(out, c.unpackedSize)) return false;
        } else {
            bool shortRead = false;
            std::uint64_t produced = 0;
            const DecompressSource source = FileRangeSource(stream, c.offset, c.offset + c.packedSize, shortRead);
            DecompressSink sink = [&](const std::uint8_t* data, std::size_t n) {
                produced += n;
                return write(data, n);
            };
            const bool written =
                dir.lz4Blocks ? DecompressLz4BlockStream(source, c.packedSize, c.unpackedSize, sink)
                              : InflateZlibStream(source, c.unpackedSize, sink);
            if (shortRead) return outside();
            if (!written) return false;
            if (produced != c.unpackedSize) DataError();
        }
    }
    Result.Data.clear();
    return true;
}

void TBSAFile::ExtractPart(std::uint64_t From, std::uint64_t Size,
                           TBSAExtractResult& Result) const {
    const TBSA* bsa = archive();
    if (bsa && bsa->ba2()) {
        const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(RealSize, 0));
        From = std::min(From, size);
        return ExtractBa2Part(From, From + std::min(Size, size - From), Result);
    }
    ExtractBsaPart(From, Size, Result);
}

void TBSAFile::ExtractBa2Part(std::uint64_t From, std::uint64_t To,
                              TBSAExtractResult& Result) const {
    Result.Success = false;
    const TBSA* bsa = archive();
    const Ba2Entry& e = ba2Entry();
    if (!CheckBa2Entry(bsa, e, Name, Result)) return;
    const Ba2Directory& dir = *bsa->ba2();
    const TFileStream& stream = *bsa->stream();
    std::vector<std::uint8_t>& data = Result.Data;
    data.assign(static_cast<std::size_t>(To - From), 0);
    // Copies the part of [Start, Start + N) of the content that is wanted.
    auto keep = [&](std::uint64_t start, const std::uint8_t* bytes, std::uint64_t n) {
        const std::uint64_t lo = std::max(start, From), hi = std::min(start + n, To);
        if (lo < hi) std::memcpy(data.data() + (lo - From), bytes + (lo - start), hi - lo);
    };
    std::uint8_t header[kDdsMaxHeaderSize];
    std::uint64_t at = TextureHeader(dir, e, header);
    keep(0, header, at);
    Ba2Buffers::Lease block(dir.buffers), piece(dir.buffers);
    for (unsigned k = 0; k < e.chunkCount && at < To;
         at += dir.chunks[e.firstChunk + k].unpackedSize, ++k) {
        const Ba2Chunk& c = dir.chunks[e.firstChunk + k];
        if (at + c.unpackedSize <= From) continue; // before the part: not read
        const std::uint64_t lo = std::max(at, From), hi = std::min(at + c.unpackedSize, To);
        if (c.packedSize == 0) { // stored: only the bytes wanted
            if (stream.ReadAt(c.offset + (lo - at), data.data() + (lo - From), hi - lo) !=
                static_cast<std::int64_t>(hi - lo)) {
                Result.ErrorMsg = Outside(Name);
                return;
            }
            continue;
        }
        if (c.packedSize > kWholeInMemory || c.unpackedSize > kWholeInMemory) {
            // A large chunk (a large texture's first mip) streams through a
            // fixed amount of memory, and stops once the part is done.
            bool shortRead = false;
            std::uint64_t produced = 0;
            const DecompressSource source =
                FileRangeSource(stream, c.offset, c.offset + c.packedSize, shortRead);
            const DecompressSink sink = [&](const std::uint8_t* bytes, std::size_t n) {
                keep(at + produced, bytes, n);
                produced += n;
                return at + produced < hi;
            };
            const bool whole = dir.lz4Blocks
                                   ? DecompressLz4BlockStream(source, c.packedSize, c.unpackedSize, sink)
                                   : InflateZlibStream(source, c.unpackedSize, sink);
            if (shortRead) {
                Result.ErrorMsg = Outside(Name);
                return;
            }
            if (at + produced < hi || (whole && produced != c.unpackedSize)) DataError();
            continue;
        }
        std::uint8_t* in = block.room(c.packedSize);
        if (stream.ReadAt(c.offset, in, c.packedSize) != std::int64_t{c.packedSize}) {
            Result.ErrorMsg = Outside(Name);
            return;
        }
        std::uint8_t* out = piece.room(c.unpackedSize);
        DecodeChunk(c, dir.lz4Blocks, in, out);
        keep(at, out, c.unpackedSize);
    }
    Result.Success = true;
}
