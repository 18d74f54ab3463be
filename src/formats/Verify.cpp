// SPDX-License-Identifier: GPL-3.0-or-later
#include "Verify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include <lz4.h>

#include "Bsa.h"
#include "ByteReader.h"
#include "Cp1252.h"
#include "Dds.h"
#include "EntryData.h"
#include "Inflate.h"
#include "NameHash.h"
#include "Workers.h"

namespace {

// What either codec can make of one input byte at most, as extraction
// bounds it.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint64_t kMaxLz4Ratio = 255;
// The most a damaged raw LZ4 block is decoded into to learn its real size,
// and the largest block read for it (a larger one is named by its codec's
// failure alone).
constexpr std::uint64_t kMaxLz4Probe = std::uint64_t{64} << 20;

void AddReason(std::string& reasons, const std::string& reason) {
    if (!reasons.empty()) reasons += "; ";
    reasons += reason;
}

std::string Hex(std::uint64_t v, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(v));
    return text;
}

// The name as the archive stores it (the bytes its hash is made from);
// false when it cannot be had back from the decoded name.
bool RawName(const TBSA& archive, std::string_view name, std::string& raw) {
    bool ascii = true;
    for (char c : name)
        ascii &= static_cast<std::uint8_t>(c) < 0x80;
    if (ascii || archive.nameEncoding() == TNameEncoding::Utf8) {
        raw.assign(name);
        return true;
    }
    if (archive.nameEncoding() == TNameEncoding::Windows1252) return Utf8ToCp1252(name, raw);
    return false;
}

// A name the loader made from the hash because the archive stores none:
// "#" and the hash in hexadecimal (a BA2 file's followed by its extension).
bool MadeFromHash(std::string_view name, std::uint64_t hash, int digits) {
    const std::string made = Hex(hash, digits);
    const std::size_t end = 1 + made.size();
    return name.size() >= end && name[0] == '#' && name.substr(1, made.size()) == made &&
           (name.size() == end || name[end] == '.');
}

// Compares a stored hash with the one made from a name.
template <typename Hasher>
void CheckHash(const TBSA& archive, std::string_view what, std::string_view name,
               std::uint64_t stored, int digits, Hasher hash, std::string& reasons,
               bool* unchecked) {
    if (MadeFromHash(name, stored, digits)) {
        if (unchecked) *unchecked = true;
        return;
    }
    std::string raw;
    if (!RawName(archive, name, raw)) {
        if (unchecked) *unchecked = true;
        return;
    }
    const std::uint64_t made = hash(raw);
    if (made != stored)
        AddReason(reasons, std::string(what) + " hash " + Hex(stored, digits) +
                               " does not match the name (" + Hex(made, digits) + ")");
}

void CheckNameHashes(const TBSA& archive, const TBSAFile& file, std::string& reasons,
                     bool* unchecked) {
    if (archive.isMagic100()) return; // its hashes are of another kind
    const TBSAFolder* folder = file.Folder();
    if (!folder) return;
    if (const Ba2Entry* e = file.Ba2Record()) {
        std::string_view name = file.Name;
        if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
            name = name.substr(0, dot);
        auto crc = [](const std::string& s) { return std::uint64_t{Ba2NameHash(s)}; };
        // A name made from its hash carries the stored extension.
        if (MadeFromHash(file.Name, e->nameHash, 8)) {
            if (unchecked) *unchecked = true;
        } else {
            CheckHash(archive, "Name", name, e->nameHash, 8, crc, reasons, unchecked);
        }
        CheckHash(archive, "Folder", folder->Name, e->dirHash, 8, crc, reasons, unchecked);
        return;
    }
    const std::size_t k = static_cast<std::size_t>(&file - folder->Files.data());
    if (k < folder->FileRecords.size())
        CheckHash(
            archive, "Name", file.Name, folder->FileRecords[k].nameHash, 16,
            [](const std::string& s) { return BsaNameHash(s, false); }, reasons, unchecked);
    CheckHash(
        archive, "Folder", folder->Name, folder->NameHash, 16,
        [](const std::string& s) { return BsaNameHash(s, true); }, reasons, unchecked);
}

// The content's first bytes (for a DDS header) and its length.
struct TSeen {
    std::uint8_t head[kDdsMaxHeaderSize];
    std::size_t headSize = 0;
    std::uint64_t size = 0;
};

// The DDS header at the start of a content of size bytes (head: its first
// headSize bytes) against the pixel data the content holds; What names the
// header in the reason.
void CheckDds(const std::uint8_t* head, std::size_t headSize, std::uint64_t size,
              std::string_view what, std::string& reasons) {
    TDdsInfo info;
    const std::string message = ReadDds(head, headSize, size, info);
    switch (info.refusal) {
    case TDdsRefusal::None:
        break;
    case TDdsRefusal::Texture:
        // Kinds of texture the reader leaves to others are not damage.
        if (message.find("not supported") != std::string::npos ||
            message.find("Unsupported") != std::string::npos)
            return;
        AddReason(reasons, std::string(what) + ": " + message);
        return;
    default:
        AddReason(reasons, std::string(what) + ": " + message);
        return;
    }
    const std::uint64_t held = size - info.dataOffset;
    if (held != info.dataSize)
        AddReason(reasons, std::string(what) + " describes " + std::to_string(info.dataSize) +
                               " bytes of pixel data, the entry holds " + std::to_string(held));
}

// Counts a stream's output, any amount up to its codec's bound; true when
// the stream decoded to its end, with the count in produced.
bool MeasureStream(const DecompressSource& source, std::uint64_t inSize, bool lz4Frame,
                   std::uint64_t& produced) {
    produced = 0;
    const DecompressSink count = [&](const std::uint8_t*, std::size_t n) {
        produced += n;
        return true;
    };
    try {
        const std::uint64_t bound = inSize * (lz4Frame ? kMaxLz4Ratio : kMaxDeflateRatio) + 64;
        return lz4Frame ? DecompressLz4Stream(source, bound, count)
                        : InflateZlibStream(source, bound, count);
    } catch (const EZLibError&) {
        return false;
    }
}

// Why a compressed BSA entry failed to decode: a sound stream of another
// size than the one before it says, or what its codec found.
std::string BsaDecodeReason(const TBSA& archive, const TBSAFile& file, const std::string& what) {
    const char* codec = archive.lz4Frames() ? "LZ4 frame" : "zlib";
    const std::string plain = std::string(codec) + ": " + what;
    if (!file.Compressed) return plain;
    const TFileStream& stream = *archive.stream();
    std::uint64_t pos = file.Offset;
    const std::uint64_t end = file.Offset + file.DataSize;
    if (end > archive.fileSize()) return plain;
    if (archive.embeddedNames()) {
        std::uint8_t n = 0;
        if (stream.ReadAt(pos, &n, 1) != 1) return plain;
        pos += 1u + n;
    }
    std::uint8_t b[4];
    if (pos + 4 > end || stream.ReadAt(pos, b, 4) != 4) return plain;
    const std::uint32_t declared = ByteReader::le32(b);
    bool shortRead = false;
    std::uint64_t produced = 0;
    if (MeasureStream(FileRangeSource(stream, pos + 4, end, shortRead), end - pos - 4,
                      archive.lz4Frames(), produced) &&
        !shortRead && produced != declared)
        return "decodes to " + std::to_string(produced) + " bytes, its record says " +
               std::to_string(declared);
    return plain;
}

// Why a BA2 entry failed to decode: the first chunk that does not decode to
// the size its record gives, and how.
std::string Ba2DecodeReason(const TBSA& archive, const TBSAFile& file, const std::string& what) {
    const Ba2Directory& dir = *archive.ba2();
    const char* codec = dir.lz4Blocks ? "LZ4 block" : "zlib";
    const Ba2Entry& e = *file.Ba2Record();
    const TFileStream& stream = *archive.stream();
    for (unsigned k = 0; k < e.chunkCount; ++k) {
        const Ba2Chunk& c = dir.chunks[e.firstChunk + k];
        if (c.packedSize == 0 || c.offset + c.packedSize > archive.fileSize()) continue;
        const std::string chunk = e.chunkCount > 1 ? "chunk " + std::to_string(k + 1) + ": " : "";
        std::uint64_t produced = 0;
        bool sound = false;
        if (dir.lz4Blocks) {
            if (c.packedSize > kMaxLz4Probe) continue;
            const std::uint64_t room = std::min<std::uint64_t>(
                {std::uint64_t{c.packedSize} * kMaxLz4Ratio + 64, kMaxLz4Probe,
                 std::max<std::uint64_t>(std::uint64_t{c.unpackedSize} * 2, 1 << 16)});
            std::vector<char> in(c.packedSize), out(static_cast<std::size_t>(room));
            if (stream.ReadAt(c.offset, in.data(), in.size()) != std::int64_t{c.packedSize})
                continue;
            const int n = LZ4_decompress_safe(in.data(), out.data(), static_cast<int>(in.size()),
                                              static_cast<int>(out.size()));
            sound = n >= 0;
            produced = sound ? static_cast<std::uint64_t>(n) : 0;
            if (sound && produced == c.unpackedSize) continue;
        } else {
            bool shortRead = false;
            sound =
                MeasureStream(FileRangeSource(stream, c.offset, c.offset + c.packedSize, shortRead),
                              c.packedSize, false, produced) &&
                !shortRead;
            if (sound && produced == c.unpackedSize) continue;
        }
        if (sound)
            return chunk + "decodes to " + std::to_string(produced) + " bytes, its record says " +
                   std::to_string(c.unpackedSize);
        return chunk + codec + ": " + what;
    }
    return std::string(codec) + ": " + what;
}

} // namespace

std::string VerifyEntry(const TBSA& archive, const TBSAFile& file, bool* unchecked) {
    std::string reasons;
    CheckNameHashes(archive, file, reasons, unchecked);
    const Ba2Entry* e = file.Ba2Record();
    const bool ba2Texture = e && archive.ba2()->type == Ba2Type::Texture;
    // A BA2 texture's header is made from its record: what that record
    // describes must be the data its chunks hold.
    if (ba2Texture && PlausibleTexture({e->height, e->width, e->mips, e->dxgiFormat, false})) {
        std::uint8_t header[kDdsMaxHeaderSize];
        const std::size_t n = BuildDdsHeader(
            {e->height, e->width, e->mips, e->dxgiFormat, (e->textureFlags & kBa2CubeMap) != 0},
            header);
        std::uint64_t held = 0;
        for (unsigned k = 0; k < e->chunkCount; ++k)
            held += archive.ba2()->chunks[e->firstChunk + k].unpackedSize;
        CheckDds(header, n, n + held, "The texture record", reasons);
    }
    const bool ddsData = !ba2Texture && (file.Ext == "DDS");
    TSeen seen;
    const DecompressSink sink = [&](const std::uint8_t* data, std::size_t n) {
        if (ddsData && n > 0 && seen.headSize < sizeof seen.head) {
            const std::size_t take = std::min(n, sizeof seen.head - seen.headSize);
            std::memcpy(seen.head + seen.headSize, data, take);
            seen.headSize += take;
        }
        seen.size += n;
        return true;
    };
    // One per thread, so that its buffer is reused from entry to entry.
    thread_local TBSAExtractResult result;
    result.ErrorMsg.clear();
    bool read = false;
    try {
        read = file.Stream(sink, result);
        if (!read && result.ErrorMsg.empty()) result.ErrorMsg = "could not be read";
    } catch (const EZLibError& x) {
        result.ErrorMsg =
            e ? Ba2DecodeReason(archive, file, x.what()) : BsaDecodeReason(archive, file, x.what());
    } catch (const ERangeError&) {
        result.ErrorMsg = "its data block is too short for what it holds";
    } catch (const std::bad_alloc&) {
        result.ErrorMsg = "out of memory while reading it";
    } catch (const std::exception& x) {
        result.ErrorMsg = x.what();
    }
    if (!read) {
        AddReason(reasons, result.ErrorMsg);
        return reasons;
    }
    if (e && file.RealSize >= 0 && seen.size != static_cast<std::uint64_t>(file.RealSize))
        AddReason(reasons, "holds " + std::to_string(seen.size) + " bytes, its record says " +
                               std::to_string(file.RealSize));
    if (ddsData) CheckDds(seen.head, seen.headSize, seen.size, "The DDS header", reasons);
    return reasons;
}

TVerifyResult VerifyArchive(const TBSA& archive, const TVerifyProgressFn& progress,
                            const std::atomic<bool>* stop, unsigned jobs) {
    TVerifyResult out;
    std::vector<const TBSAFile*> files;
    TVerifyProgress p;
    for (const TBSAFolder* folder : archive.getFolders())
        for (const TBSAFile& file : folder->Files) {
            files.push_back(&file);
            p.BytesTotal += file.DataSize;
        }
    out.Entries = p.Total = files.size();
    struct Found {
        std::size_t index;
        std::string reason;
    };
    std::atomic<std::size_t> done{0};
    std::atomic<std::uint64_t> bytesDone{0}, unchecked{0};
    std::mutex lock;
    std::vector<Found> found;
    auto report = [&] {
        if (!progress) return;
        p.Done = done.load();
        p.BytesDone = bytesDone.load();
        progress(p);
    };
    ForEachOnThreads(
        files.size(), jobs,
        [&](std::size_t i) {
            bool noHash = false;
            std::string reason = VerifyEntry(archive, *files[i], &noHash);
            if (!reason.empty()) {
                std::lock_guard<std::mutex> guard(lock);
                found.push_back({i, std::move(reason)});
            }
            unchecked += noHash;
            bytesDone += files[i]->DataSize;
            ++done;
        },
        report, stop);
    report();
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.index < b.index; });
    for (Found& f : found)
        out.Damaged.push_back({files[f.index]->ArchivePath(), std::move(f.reason)});
    out.Checked = done.load();
    out.HashesUnchecked = unchecked.load();
    out.Stopped = out.Checked < out.Entries;
    return out;
}
