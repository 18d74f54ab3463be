// SPDX-License-Identifier: GPL-3.0-or-later
#include "TgaImage.h"

#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Decodes a TGA file held in memory to 8-bit RGBA with the top row first. DecodeTga reads the
// header, refuses kinds it does not handle, checks the sizes against the data and loads the colour
// map, all before it allocates the image. Then the raw or the run-length loop takes stored pixels
// in file order, toRgba converts each one and put places it. An error found in the loops is kept
// in a shared string and clears the image at the end.
constexpr std::size_t kHeaderSize = 18;

enum class TKind { ColourMapped, TrueColour, Greyscale };

std::string Damaged(const std::string& Why) { return "The TGA file is damaged: " + Why + "."; }
std::string Unsupported(const std::string& What) {
    return "This kind of TGA is not supported: " + What + ".";
}
std::string Bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

using TRgba = std::array<std::uint8_t, 4>;

// Repeating the top 3 bits at the bottom stretches 0..31 over the full 0..255: 16 gives 132 and 31
// gives 255. v must be below 32.
std::uint8_t Five(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }

// One stored colour of Bits bits (15, 16, 24, 32) as RGBA; Alpha tells
// whether the 16-bit form's top bit is alpha.
TRgba Colour(const std::uint8_t* p, unsigned Bits, bool Alpha) {
    switch (Bits) {
    case 15:
    case 16: {
        const unsigned v = U16(p);
        // The top bit counts only for 16-bit colours whose header declares alpha bits; otherwise
        // the colour is opaque, whatever that bit holds.
        const bool opaque = Bits == 15 || !Alpha || (v & 0x8000);
        return {Five((v >> 10) & 31), Five((v >> 5) & 31), Five(v & 31),
                static_cast<std::uint8_t>(opaque ? 255 : 0)};
    }
    case 24:
        // Colours are stored blue first, so the bytes are taken in reverse.
        return {p[2], p[1], p[0], 255};
    default:
        return {p[2], p[1], p[0], p[3]};
    }
}

} // namespace

std::string DecodeTga(std::span<const std::uint8_t> Bytes, DecodedImage& Out, TTgaFacts* Facts,
                      std::uint64_t MaxBytes) {
    Out = {};
    TTgaFacts facts;
    // f is the caller's struct or a local one, so the code below can fill it without testing
    // Facts. It is filled as the header is understood, so after a failure the caller still has
    // what was found up to then.
    TTgaFacts& f = Facts ? *Facts : facts;
    f = {};
    if (Bytes.size() < kHeaderSize)
        return Damaged("its " + ::Bytes(Bytes.size()) + " are too few for the 18-byte header");
    const std::uint8_t* h = Bytes.data();
    const unsigned idLength = h[0], mapType = h[1], imageType = h[2];
    const unsigned mapFirst = U16(h + 3), mapLength = U16(h + 5), mapBits = h[7];
    const std::uint32_t width = U16(h + 12), height = U16(h + 14);
    const unsigned pixelBits = h[16], descriptor = h[17];
    const unsigned alphaBits = descriptor & 15;
    const bool rightToLeft = descriptor & 0x10, topToBottom = descriptor & 0x20;
    f.Width = width;
    f.Height = height;

    TKind kind;
    // Bit 8 marks run-length coding, so clearing it brings types 9, 10 and 11 to the same cases as
    // 1, 2 and 3. Type 8 lands in case 0 and is told apart there from a real 0.
    switch (imageType & ~8u) {
    case 0:
        return imageType == 0 ? "The TGA file holds no image." : Unsupported("image type 8");
    case 1:
        kind = TKind::ColourMapped;
        break;
    case 2:
        kind = TKind::TrueColour;
        break;
    case 3:
        kind = TKind::Greyscale;
        break;
    default:
        if (imageType == 32 || imageType == 33)
            return Unsupported("Huffman-compressed colour-mapped image (type " +
                               std::to_string(imageType) + ")");
        return Unsupported("image type " + std::to_string(imageType));
    }
    const bool rle = imageType & 8;
    if (mapType > 1) return Damaged("its colour map type is " + std::to_string(mapType));
    // Checked for every image that has a colour map, even one that does not use it, because the
    // entry size is needed to skip the map.
    if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
        return Unsupported(std::to_string(mapBits) + "-bit colour map entries");
    switch (kind) {
    case TKind::ColourMapped:
        f.Kind = "colour-mapped";
        if (mapType != 1 || mapLength == 0)
            return Damaged("it is colour-mapped but has no colour map");
        if (pixelBits != 8)
            return Unsupported("colour-mapped image with " + std::to_string(pixelBits) + "-bit indices");
        break;
    case TKind::TrueColour:
        f.Kind = "true-colour";
        if (pixelBits != 15 && pixelBits != 16 && pixelBits != 24 && pixelBits != 32)
            return Unsupported("true-colour image of " + std::to_string(pixelBits) + " bits a pixel");
        break;
    case TKind::Greyscale:
        f.Kind = "greyscale";
        if (pixelBits != 8 && pixelBits != 16)
            return Unsupported("greyscale image of " + std::to_string(pixelBits) + " bits a pixel");
        break;
    }
    f.Kind += " " + std::to_string(pixelBits) + "-bit";
    if (rle) f.Kind += ", RLE";
    if (width == 0 || height == 0)
        return Damaged("it has no pixels (" + std::to_string(width) + " \u00D7 " +
                       std::to_string(height) + ")");
    // Both sides are at most 65535, so the products in 64 bits cannot overflow. The limit applies
    // to the RGBA output and is tested before memory is asked for.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels * 4 > MaxBytes)
        return "The TGA image is too large to show (" + std::to_string(width) + " \u00D7 " +
               std::to_string(height) + ").";

    // The image ID and the colour map lie between the header and the pixels.
    const std::uint64_t mapEntryBytes = (mapBits + 7) / 8;
    const std::uint64_t mapBytes = mapType == 1 ? mapEntryBytes * mapLength : 0;
    const std::uint64_t dataStart = kHeaderSize + idLength + mapBytes;
    if (dataStart > Bytes.size())
        return Damaged("its image ID and colour map need " + ::Bytes(dataStart) +
                       ", but the file has " + ::Bytes(Bytes.size()));
    std::vector<TRgba> map;
    if (kind == TKind::ColourMapped) {
        map.reserve(mapLength);
        // The file stores just the mapLength entries from index mapFirst on, so map[0] is the
        // colour of index mapFirst.
        const std::uint8_t* entry = h + kHeaderSize + idLength;
        for (unsigned i = 0; i < mapLength; ++i, entry += mapEntryBytes)
            map.push_back(Colour(entry, mapBits, alphaBits > 0));
    }
    const std::span<const std::uint8_t> data = Bytes.subspan(static_cast<std::size_t>(dataStart));
    // Testing the whole size of raw data here lets the raw loop below read without checking each
    // pixel.
    const unsigned pixelBytes = (pixelBits + 7) / 8;
    if (!rle && pixels * pixelBytes > data.size())
        return Damaged("its " + std::to_string(width) + " \u00D7 " + std::to_string(height) +
                       " pixels need " + ::Bytes(pixels * pixelBytes) + ", but only " +
                       ::Bytes(data.size()) + " follow the header");
    // A packet of 1 + pixelBytes bytes gives at most 128 pixels.
    if (rle && pixels > (data.size() / (1 + pixelBytes)) * 128)
        return Damaged("its " + ::Bytes(data.size()) + " of run-length data cannot hold " +
                       std::to_string(width) + " \u00D7 " + std::to_string(height) + " pixels");

    // Each pixel as RGBA; a colour-mapped index checked against the map.
    std::string error;
    // Returns false only for an index outside the map, and then error is set; both loops rely on
    // that pairing to stop. With mapFirst 16 and 16 entries, indices 16 to 31 are valid and index
    // 20 reads map[4].
    auto toRgba = [&](const std::uint8_t* p, TRgba& c) {
        switch (kind) {
        case TKind::ColourMapped: {
            const unsigned index = p[0];
            if (index < mapFirst || index - mapFirst >= map.size()) {
                error = Damaged("a pixel's colour " + std::to_string(index) +
                                " lies outside its colour map (" + std::to_string(mapFirst) +
                                " to " + std::to_string(mapFirst + map.size() - 1) + ")");
                return false;
            }
            c = map[index - mapFirst];
            return true;
        }
        case TKind::TrueColour:
            c = Colour(p, pixelBits, alphaBits > 0);
            return true;
        case TKind::Greyscale:
            // In 16-bit greyscale the second byte is used as alpha.
            c = {p[0], p[0], p[0], static_cast<std::uint8_t>(pixelBits == 16 ? p[1] : 255)};
            return true;
        }
        return true;
    };

    Out.width = width;
    Out.height = height;
    Out.type = PixelType::Rgba8;
    try {
        Out.pixels.resize(static_cast<std::size_t>(pixels * 4));
    } catch (const std::bad_alloc&) {
        Out = {};
        return "Not enough memory to decode the TGA image.";
    }
    // The pixels come in the file's order: rows from the bottom unless the
    // descriptor says from the top, each from the left unless it says from
    // the right.
    std::uint64_t at = 0;
    // Must not be called once at has reached pixels, since row would then equal height and the
    // write would fall outside the image. In a 4 × 3 image from the bottom, the second pixel (at =
    // 1) goes to y = 2, x = 1, or to x = 2 when rows run from the right.
    auto put = [&](const TRgba& c) {
        const std::uint32_t row = static_cast<std::uint32_t>(at / width);
        const std::uint32_t col = static_cast<std::uint32_t>(at % width);
        const std::uint32_t y = topToBottom ? row : height - 1 - row;
        const std::uint32_t x = rightToLeft ? width - 1 - col : col;
        std::memcpy(Out.pixels.data() + (std::size_t{y} * width + x) * 4, c.data(), 4);
        ++at;
    };
    std::size_t pos = 0;
    TRgba c{};
    if (!rle) {
        for (; at < pixels; pos += pixelBytes) {
            if (!toRgba(data.data() + pos, c)) break;
            put(c);
        }
    } else {
        // Runs until the image is full, so data after the last pixel is ignored.
        while (at < pixels && error.empty()) {
            if (pos >= data.size()) {
                error = Damaged("its run-length data ends after " + std::to_string(at) + " of " +
                                std::to_string(pixels) + " pixels");
                break;
            }
            const unsigned head = data[pos++];
            // The low 7 bits hold the count less one. Cutting it to the pixels still missing lets
            // a last packet that overshoots fill the image without writing past it.
            const std::uint64_t count = std::min<std::uint64_t>((head & 0x7F) + 1, pixels - at);
            // A run stores one pixel to repeat, a raw packet stores them all. With 3-byte pixels,
            // head 0x83 is a run of 4 needing 3 bytes, and head 0x03 is 4 separate pixels needing
            // 12.
            const std::uint64_t need = head & 0x80 ? pixelBytes : count * pixelBytes;
            // pos is at most data.size() here, so the subtraction cannot wrap.
            if (need > data.size() - pos) {
                error = Damaged("its run-length data ends after " + std::to_string(at) + " of " +
                                std::to_string(pixels) + " pixels");
                break;
            }
            if (head & 0x80) {
                if (!toRgba(data.data() + pos, c)) break;
                pos += pixelBytes;
                for (std::uint64_t i = 0; i < count; ++i) put(c);
            } else {
                // A raw packet can hold a bad index at any pixel, so error is tested before each
                // one.
                for (std::uint64_t i = 0; i < count && error.empty(); ++i, pos += pixelBytes)
                    if (toRgba(data.data() + pos, c)) put(c);
            }
        }
    }
    if (!error.empty()) {
        // Pixels decoded before the error are dropped, so the caller gets either a whole image or
        // an empty one.
        Out = {};
        return error;
    }
    // Some tools write 32-bit pixels whose alpha they never set: an image
    // that would be all transparent shows opaque.
    if (pixelBits == 32 || (kind == TKind::ColourMapped && mapBits == 32)) {
        // A single alpha above 0 is enough to keep the stored values; the search stops at the
        // first one found.
        bool anyAlpha = false;
        for (std::size_t i = 3; i < Out.pixels.size() && !anyAlpha; i += 4) anyAlpha = Out.pixels[i];
        if (!anyAlpha)
            for (std::size_t i = 3; i < Out.pixels.size(); i += 4) Out.pixels[i] = 255;
    }
    return "";
}
