// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundHeader.h"

#include <cstdio>
#include <cstring>

#include "ByteReader.h"
#include "Text.h"

namespace {

constexpr std::uint16_t kPcm = 1, kFloat = 3, kWmaV2 = 0x161, kWmaPro = 0x162;
constexpr std::uint16_t kMaxChannels = 8;
constexpr std::uint32_t kMinRate = 1000, kMaxRate = 384000;

std::string Bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Makes a chunk name fit for a message: bytes outside printable ASCII become '?'. The id has no
// closing zero, hence the explicit length of 4.
std::string Tag(const char (&id)[4]) {
    std::string s(id, 4);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return Quoted(s);
}

// Compares exactly four bytes, so want must have at least four characters, with the padding space
// of "fmt " included.
bool Is(const char (&id)[4], const char* want) { return std::memcmp(id, want, 4) == 0; }

// Reads the format chunk's fields; "" or what is wrong.
std::string ReadFormat(ByteReader r, std::uint32_t size, TSoundHeader& h) {
    // The fields below take 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes, so after this check their reads need
    // no checks of their own. Anything beyond them is ignored.
    if (size < 16) return "its format chunk has " + Bytes(size) + ", too few for a sound format";
    r.u16(h.FormatTag);
    r.u16(h.Channels);
    r.u32(h.SampleRate);
    r.u32(h.BytesPerSecond);
    r.u16(h.BlockAlign);
    r.u16(h.BitsPerSample);
    if (h.Channels == 0 || h.Channels > kMaxChannels)
        return "it claims " + std::to_string(h.Channels) + " channels";
    if (h.SampleRate < kMinRate || h.SampleRate > kMaxRate)
        return "it claims a sample rate of " + std::to_string(h.SampleRate) + " Hz";
    // Seconds() and the decoder's reservation divide by BlockAlign.
    if (h.BlockAlign == 0) return "it claims blocks of 0 bytes";
    if (h.Container == TSoundContainer::Xwma) {
        if (h.FormatTag != kWmaV2 && h.FormatTag != kWmaPro)
            return "an xWMA stream holds " + SoundFormatName(h.FormatTag) + " instead of WMA";
        if (h.BytesPerSecond == 0) return "it claims 0 bytes per second";
    }
    // PCM must use whole bytes per sample and blocks of exactly one frame: 24-bit stereo needs 2 *
    // (24 / 8) = 6 bytes. Otherwise the length worked out from the block size would be wrong.
    if (h.FormatTag == kPcm &&
        (h.BitsPerSample == 0 || h.BitsPerSample > 32 || h.BitsPerSample % 8 ||
         h.BlockAlign != h.Channels * (h.BitsPerSample / 8)))
        return "its PCM format (" + std::to_string(h.BitsPerSample) + " bits, " +
               std::to_string(h.Channels) + " channels, blocks of " + Bytes(h.BlockAlign) +
               ") does not add up";
    if (h.FormatTag == kFloat && h.BitsPerSample != 32 && h.BitsPerSample != 64)
        return "its float format claims " + std::to_string(h.BitsPerSample) + " bits";
    // The decoder takes a frame's size from the bits and channels, the
    // length from the block size: they must agree.
    if (h.FormatTag == kFloat && h.BlockAlign != h.Channels * (h.BitsPerSample / 8))
        return "its float format (" + std::to_string(h.BitsPerSample) + " bits, " +
               std::to_string(h.Channels) + " channels, blocks of " + Bytes(h.BlockAlign) +
               ") does not add up";
    return "";
}

// The table of decoded sizes: one u32 per packet, never decreasing.
std::string ReadDecodedSizes(ByteReader r, std::uint32_t size, TSoundHeader& h) {
    // Also guarantees that each u32 read in the loop lies inside the chunk.
    if (size % 4) return "its table of decoded sizes has " + Bytes(size) + ", not a multiple of 4";
    std::uint32_t previous = 0, v = 0;
    for (std::uint32_t i = 0; i < size / 4; ++i) {
        r.u32(v);
        // The entries are running totals, so the last one is the size of the whole sound. 4096,
        // 8192, 12288 gives a DecodedSize of 12288; 4096, 2048 is refused at packet 1. An empty
        // table leaves 0, which counts as unknown.
        if (v < previous) return "its table of decoded sizes goes backwards at packet " +
                                 std::to_string(i);
        previous = v;
    }
    h.DecodedSize = previous;
    return "";
}

// Walks the chunks of the RIFF stream at the start of bytes.
std::string ReadRiff(std::span<const std::uint8_t> bytes, TSoundHeader& h) {
    ByteReader r(bytes.data(), bytes.size());
    char id[4];
    std::uint32_t riffSize = 0;
    char form[4];
    if (!r.tag(id) || !Is(id, "RIFF") || !r.u32(riffSize) || !r.tag(form))
        return "it does not start as a RIFF stream";
    if (Is(form, "WAVE"))
        h.Container = TSoundContainer::Wave;
    else if (Is(form, "XWMA"))
        h.Container = TSoundContainer::Xwma;
    else
        return "its RIFF stream holds " + Tag(form) + " instead of WAVE or XWMA";
    // riffSize counts what follows the first 8 bytes, the 4-byte form included. The reads above
    // took 12 bytes, so bytes.size() - 8 cannot wrap; in 1000 bytes the largest size accepted is
    // 992.
    if (riffSize < 4 || riffSize > bytes.size() - 8)
        return "its RIFF header claims " + Bytes(riffSize) + ", but " + Bytes(bytes.size() - 8) +
               " follow";
    // Bytes after the RIFF stream are cut off here, and from now on positions count from the start
    // of Stream.
    h.Stream = bytes.first(std::size_t{riffSize} + 8);
    r = ByteReader(h.Stream.data(), h.Stream.size());
    // Past "RIFF", the size and the form, to the first chunk.
    r.seek(12);

    bool format = false, data = false, sizes = false;
    // The walk ends with the first data chunk, so chunks after it are neither read nor checked. A
    // chunk needs 8 bytes for its name and size.
    while (r.remaining() >= 8 && !data) {
        std::uint32_t size = 0;
        r.tag(id);
        r.u32(size);
        if (size > r.remaining())
            return "its " + Tag(id) + " chunk claims " + Bytes(size) + ", but " +
                   Bytes(r.remaining()) + " follow";
        // Each chunk gets a reader of its own, limited to its size. The outer reader moves on by
        // size below, however much of the chunk was read.
        const ByteReader body(h.Stream.data() + r.pos(), size);
        std::string error;
        if (Is(id, "fmt ")) {
            if (format) return "it has two format chunks";
            format = true;
            error = ReadFormat(body, size, h);
        } else if (Is(id, "dpds") && h.Container == TSoundContainer::Xwma) {
            if (sizes) return "it has two tables of decoded sizes";
            sizes = true;
            error = ReadDecodedSizes(body, size, h);
        } else if (Is(id, "data")) {
            // With this order enforced, a data chunk is accepted only once the format has been
            // checked.
            if (!format) return "its data chunk comes before its format chunk";
            data = true;
            h.DataSize = size;
            // The position just after the chunk's name and size. As size was checked against the
            // remaining bytes, DataOffset + DataSize stays within Stream, which Decode relies on
            // when it cuts the stream there.
            h.DataOffset = r.pos();
        }
        if (!error.empty()) return error;
        r.skip(size);
        if (size % 2) r.skip(1); // chunks start at even offsets
    }
    if (!format) return "it has no format chunk";
    if (!data) return "it has no data chunk";
    return "";
}

} // namespace

double TSoundHeader::Seconds() const {
    // The table counts bytes of 16-bit samples, 2 per channel: 352800 bytes in stereo at 44100 Hz
    // are 88200 frames, or 2 seconds.
    if (Container == TSoundContainer::Xwma)
        return DecodedSize && Channels ? static_cast<double>(DecodedSize) / (2.0 * Channels) /
                                             SampleRate
                                       : 0;
    if (FormatTag == kPcm || FormatTag == kFloat)
        return static_cast<double>(DataSize / BlockAlign) / SampleRate;
    // Other formats have no fixed size per frame, so the length is an estimate from the stated
    // byte rate.
    return BytesPerSecond ? static_cast<double>(DataSize) / BytesPerSecond : 0;
}

bool HasSoundExtension(std::string_view name) {
    // Looks for dots and separators together, so a dot in a folder name is not taken for an
    // extension: in "a.wav/theme" the last match is the slash.
    const std::size_t dot = name.find_last_of("./\\");
    if (dot == std::string_view::npos || name[dot] != '.') return false;
    const std::string_view ext = name.substr(dot + 1);
    return SameTextAscii(ext, "wav") || SameTextAscii(ext, "xwm") || SameTextAscii(ext, "fuz");
}

std::string SoundFormatName(std::uint16_t tag) {
    switch (tag) {
    case kPcm:
        return "PCM";
    case 2:
        return "Microsoft ADPCM";
    case kFloat:
        return "IEEE float";
    case 0x11:
        return "IMA ADPCM";
    case kWmaV2:
        return "WMA v2";
    case kWmaPro:
        return "WMA Pro";
    case 0xFFFE:
        return "extensible";
    }
    // Tags without a name are shown in hexadecimal: 0x55 becomes "format 0x0055".
    char text[24];
    std::snprintf(text, sizeof text, "format 0x%04X", tag);
    return text;
}

TSoundHeader ReadSoundHeader(std::span<const std::uint8_t> bytes) {
    TSoundHeader h;
    std::span<const std::uint8_t> stream = bytes;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "FUZE", 4) == 0) {
        h.Fuze = true;
        ByteReader r(bytes.data(), bytes.size());
        r.skip(4);
        // The FUZE header takes 12 bytes: the mark, the version and the size of the lip-sync data.
        if (!r.u32(h.FuzeVersion) || !r.u32(h.LipSize)) {
            h.Error = "The FUZE header is cut short (" + Bytes(bytes.size()) + ").";
            return h;
        }
        if (h.LipSize > r.remaining()) {
            h.Error = "The FUZE header claims " + Bytes(h.LipSize) + " of lip-sync data, but " +
                      Bytes(r.remaining()) + " follow.";
            return h;
        }
        // With 100 bytes of lip-sync data the stream starts at offset 112. The check above keeps
        // that within the bytes.
        stream = bytes.subspan(12 + std::size_t{h.LipSize});
        if (stream.empty()) {
            h.Error = "The FUZE file holds no sound after its lip-sync data.";
            return h;
        }
    }
    if (std::string why = ReadRiff(stream, h); !why.empty()) {
        h.Error = std::string(h.Fuze ? "The sound after the FUZE header" : "The sound") +
                  " cannot be played: " + why + ".";
        // A refused stream is taken out of the result, as ReadRiff may have set it before finding
        // the error.
        h.Stream = {};
    }
    return h;
}
