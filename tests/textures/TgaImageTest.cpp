// SPDX-License-Identifier: GPL-3.0-or-later
// TGA images of each kind decoded to their pixels, with and without the
// TGA 2.0 footer, uncompressed and run-length encoded, from either origin;
// damaged and unsupported headers refused with a message.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "TgaImage.h"

namespace {

using TRgba = std::array<std::uint8_t, 4>;

// Different odd sides, so that a swapped width and height or a wrong origin shows up in the
// pixels.
constexpr std::uint32_t kWidth = 5, kHeight = 3;

// Six colours whose channels a 16-bit pixel holds exactly (5-bit values
// widened as v << 3 | v >> 2), the alpha of each, and which colour every
// pixel has, top row first; runs go across the rows' ends.
constexpr TRgba kPalette[6] = {{255, 0, 0, 255},    {0, 255, 0, 128},   {0, 0, 255, 0},
                               {255, 255, 255, 64}, {66, 132, 0, 255}, {132, 66, 255, 200}};
// Indices into kPalette. Colour 2, for one, ends the first row and begins the second, which makes
// a run cross the row's end.
constexpr int kPixels[kWidth * kHeight] = {0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 5, 5, 5, 5, 1};

enum class TKind { TrueColour24, TrueColour32, TrueColour16, Grey8, Grey16, Mapped24, Mapped32 };

// What the header must say for one kind of image. MakeTga builds files from it, while Expected
// gives the pixels they must decode to.
struct TKindCase {
    const char* label;
    TKind kind;
    std::uint8_t type;      // uncompressed; RLE adds 8
    std::uint8_t pixelBits;
    std::uint8_t alphaBits;
    std::uint8_t mapBits;   // 0: no colour map
};

const std::vector<TKindCase>& Kinds() {
    static const std::vector<TKindCase> kinds = {
        {"true-colour 24-bit", TKind::TrueColour24, 2, 24, 0, 0},
        {"true-colour 32-bit", TKind::TrueColour32, 2, 32, 8, 0},
        {"true-colour 16-bit", TKind::TrueColour16, 2, 16, 1, 0},
        {"greyscale 8-bit", TKind::Grey8, 3, 8, 0, 0},
        {"greyscale 16-bit", TKind::Grey16, 3, 16, 8, 0},
        {"colour-mapped 8-bit, 24-bit map", TKind::Mapped24, 1, 8, 0, 24},
        {"colour-mapped 8-bit, 32-bit map", TKind::Mapped32, 1, 8, 8, 32},
    };
    return kinds;
}

// Not zero, so a decoder that forgot to subtract the first index would pick the wrong colour. The
// six entries have the indices 3 to 8.
constexpr unsigned kMapFirst = 3; // the first colour map index

void Put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

unsigned To5(std::uint8_t v) { return v >> 3; }

// One colour as a pixel (or a colour map entry) of Bits bits.
std::string ColourBytes(const TRgba& c, unsigned Bits) {
    std::string out;
    switch (Bits) {
    case 16:
        // Red is in the high bits, and the top bit is set for an alpha of 128 or more. Green with
        // alpha 128 becomes 0x8000 | 31 << 5 = 0x83E0, stored as E0 83.
        Put16(out, (c[3] >= 128 ? 0x8000u : 0u) | To5(c[0]) << 10 | To5(c[1]) << 5 | To5(c[2]));
        break;
    case 24:
        // TGA stores blue first, so the palette's red, green, blue order is turned round here and
        // for 32 bits.
        out = {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0])};
        break;
    case 32:
        out = {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0]),
               static_cast<char>(c[3])};
        break;
    }
    return out;
}

// One pixel as the file stores it. Greyscale takes the red channel as its grey, and colour-mapped
// kinds store the index, so colour 5 is written as 8.
std::string PixelBytes(const TKindCase& k, int colour) {
    const TRgba& c = kPalette[colour];
    switch (k.kind) {
    case TKind::Grey8:
        return std::string(1, static_cast<char>(c[0]));
    case TKind::Grey16:
        return {static_cast<char>(c[0]), static_cast<char>(c[3])};
    case TKind::Mapped24:
    case TKind::Mapped32:
        return std::string(1, static_cast<char>(kMapFirst + colour));
    default:
        return ColourBytes(c, k.pixelBits);
    }
}

// The palette colour after what the kind cannot hold is lost: without alpha it is opaque, and grey
// fills all three colour channels.
TRgba Expected(const TKindCase& k, int colour) {
    const TRgba& c = kPalette[colour];
    switch (k.kind) {
    case TKind::TrueColour24:
    case TKind::Mapped24:
        return {c[0], c[1], c[2], 255};
    case TKind::TrueColour16:
        // One bit of alpha is left, so 128, 200 and 255 come back as 255, and 0 and 64 as 0.
        return {c[0], c[1], c[2], static_cast<std::uint8_t>(c[3] >= 128 ? 255 : 0)};
    case TKind::Grey8:
        return {c[0], c[0], c[0], 255};
    case TKind::Grey16:
        return {c[0], c[0], c[0], c[3]};
    default:
        return c;
    }
}

struct TVariant {
    bool rle = false, footer = false, top = false, rightToLeft = false;
};

// Builds the 18-byte header with the image ID after it. Values go in unchecked, which lets the
// refusal tests describe impossible images.
std::string Header(std::uint8_t Type, unsigned MapType, unsigned MapFirst, unsigned MapLength,
                   unsigned MapBits, unsigned Width, unsigned Height, unsigned PixelBits,
                   unsigned Descriptor, const std::string& Id = {}) {
    std::string h;
    // The ID's length has one byte, so an ID can have at most 255 characters.
    h += static_cast<char>(Id.size());
    h += static_cast<char>(MapType);
    h += static_cast<char>(Type);
    Put16(h, MapFirst);
    Put16(h, MapLength);
    h += static_cast<char>(MapBits);
    // These two fields are the image's x and y origin, which stay 0.
    Put16(h, 0);
    Put16(h, 0);
    Put16(h, Width);
    Put16(h, Height);
    h += static_cast<char>(PixelBits);
    h += static_cast<char>(Descriptor);
    return h + Id;
}

// Run-length packets over the pixels in the file's order: a run for two
// or more equal pixels, raw pixels otherwise; at most 128 to a packet.
std::string RunLength(const std::vector<std::string>& Pixels) {
    std::string out;
    // Compares stored bytes, not palette colours: in 8-bit grey, colours 1 and 2 are both 0, so
    // pixels 3 to 6 of the top-first order become one run of four.
    for (std::size_t i = 0; i < Pixels.size();) {
        std::size_t run = 1;
        while (i + run < Pixels.size() && run < 128 && Pixels[i + run] == Pixels[i]) ++run;
        if (run >= 2) {
            // The high bit marks a run and the low seven bits hold its length less one: three
            // equal pixels give 0x82 and then the pixel once.
            out += static_cast<char>(0x80 | (run - 1));
            out += Pixels[i];
            i += run;
            continue;
        }
        // A raw packet grows until the next two pixels are equal, leaving those to a run. In the
        // bottom-up order of the 24-bit image the last two pixels, colours 1 and 2, differ and
        // share one packet with the header 0x01.
        std::size_t raw = 1;
        while (i + raw < Pixels.size() && raw < 128 &&
               !(i + raw + 1 < Pixels.size() && Pixels[i + raw] == Pixels[i + raw + 1]))
            ++raw;
        out += static_cast<char>(raw - 1);
        for (std::size_t k = 0; k < raw; ++k) out += Pixels[i + k];
        i += raw;
    }
    return out;
}

std::string MakeTga(const TKindCase& k, const TVariant& v) {
    // The low four bits count the alpha bits, 0x10 says that rows run right to left, and 0x20 that
    // the top row comes first.
    const unsigned descriptor = k.alphaBits | (v.rightToLeft ? 0x10 : 0) | (v.top ? 0x20 : 0);
    // The three-byte ID makes the decoder skip it to find the map or the pixels.
    std::string file = Header(static_cast<std::uint8_t>(k.type + (v.rle ? 8 : 0)), k.mapBits ? 1 : 0,
                              k.mapBits ? kMapFirst : 0, k.mapBits ? 6 : 0, k.mapBits, kWidth,
                              kHeight, k.pixelBits, descriptor, "id!");
    if (k.mapBits)
        for (const TRgba& c : kPalette) file += ColourBytes(c, k.mapBits);
    std::vector<std::string> stored;
    for (std::uint32_t row = 0; row < kHeight; ++row)
        for (std::uint32_t col = 0; col < kWidth; ++col) {
            // Goes from the place in the file to the place in the picture: without the top flag
            // the first stored row is y = 2, and from right to left the first stored pixel of a
            // row is x = 4.
            const std::uint32_t y = v.top ? row : kHeight - 1 - row;
            const std::uint32_t x = v.rightToLeft ? kWidth - 1 - col : col;
            stored.push_back(PixelBytes(k, kPixels[y * kWidth + x]));
        }
    if (v.rle) {
        file += RunLength(stored);
    } else {
        for (const std::string& p : stored) file += p;
    }
    if (v.footer) {
        file += std::string(8, '\0'); // no extension area, no developer area
        // The length is given because the signature's 18th byte is a zero, which a plain C string
        // would drop.
        file += std::string("TRUEVISION-XFILE.\0", 18);
    }
    return file;
}

// Borrows the string's bytes, so the string must outlive the span.
std::span<const std::uint8_t> Span(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(TgaImage, DecodesEveryKindWithAndWithoutTheFooter) {
    std::set<std::string> kindsSeen;
    int variants = 0;
    for (const TKindCase& k : Kinds()) {
        for (int bits = 0; bits < 16; ++bits) {
            // One bit for each field in the order TVariant declares them, so 0 to 15 covers all
            // the combinations; 5 means run-length encoded with the top row first.
            const TVariant v{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
            SCOPED_TRACE(std::string(k.label) + (v.rle ? ", RLE" : "") +
                         (v.footer ? ", footer" : ", no footer") + (v.top ? ", top" : ", bottom") +
                         (v.rightToLeft ? ", right to left" : ""));
            const std::string file = MakeTga(k, v);
            DecodedImage image;
            TTgaFacts facts;
            ASSERT_EQ(DecodeTga(Span(file), image, &facts), "");
            ASSERT_EQ(image.width, kWidth);
            ASSERT_EQ(image.height, kHeight);
            ASSERT_EQ(image.type, PixelType::Rgba8);
            ASSERT_EQ(image.pixels.size(), std::size_t{kWidth} * kHeight * 4);
            EXPECT_EQ(facts.Width, kWidth);
            EXPECT_EQ(facts.Height, kHeight);
            EXPECT_EQ(facts.Kind.find(", RLE") != std::string::npos, v.rle) << facts.Kind;
            // The expected pixels are in top-first, left-to-right order for every variant, so the
            // decoder must undo the file's own order.
            for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
                const TRgba want = Expected(k, kPixels[i]);
                const TRgba got = {image.pixels[4 * i], image.pixels[4 * i + 1],
                                   image.pixels[4 * i + 2], image.pixels[4 * i + 3]};
                EXPECT_EQ(got, want) << "pixel " << i % kWidth << ", " << i / kWidth;
            }
            kindsSeen.insert(k.label);
            ++variants;
        }
    }
    EXPECT_EQ(kindsSeen.size(), Kinds().size());
    EXPECT_EQ(variants, static_cast<int>(Kinds().size()) * 16);
}

// Every file of the table cut at every length, and with each header byte
// changed: a message or pixels, never a read past the bytes.
TEST(TgaImage, CutAndChangedFilesGiveAMessageOrPixels) {
    int cut = 0, changed = 0;
    for (const TKindCase& k : Kinds()) {
        for (const bool rle : {false, true}) {
            // No footer here: with one, cutting into it would leave the pixels whole, and the rule
            // that every cut is refused would not hold.
            const std::string file = MakeTga(k, {rle, false, false, false});
            for (std::size_t n = 0; n < file.size(); ++n) {
                const std::string head = file.substr(0, n);
                DecodedImage image;
                const std::string error = DecodeTga(Span(head), image);
                if (!error.empty()) {
                    // Searching backwards from position 0 tests for a prefix.
                    EXPECT_EQ(error.rfind("The TGA ", 0), 0u) << error;
                    EXPECT_TRUE(image.pixels.empty());
                    ++cut;
                } else {
                    EXPECT_EQ(image.pixels.size(), std::size_t{image.width} * image.height * 4);
                }
            }
            // The 18 bytes are the fixed header. No particular outcome is asked of each change,
            // since some fields, such as the origin, can change and still leave a readable image.
            for (std::size_t at = 0; at < 18; ++at)
                for (const unsigned char v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                    std::string bad = file;
                    bad[at] = static_cast<char>(v);
                    DecodedImage image;
                    const std::string error = DecodeTga(Span(bad), image);
                    if (error.empty())
                        EXPECT_EQ(image.pixels.size(), std::size_t{image.width} * image.height * 4);
                    else
                        ++changed;
                }
        }
    }
    // The pixels come last: a file cut anywhere before its end is refused.
    EXPECT_EQ(cut, [] {
        // A file of n bytes is cut at the n lengths from 0 to n - 1, so the sum of the file sizes
        // is the number of refusals expected.
        int n = 0;
        for (const TKindCase& k : Kinds())
            for (const bool rle : {false, true}) n += static_cast<int>(MakeTga(k, {rle, false, false, false}).size());
        return n;
    }());
    EXPECT_GT(changed, 0);
}

TEST(TgaImage, AlphaNeverSetShowsOpaque) {
    // 32-bit pixels whose alpha the tool left at zero.
    std::string file = Header(2, 0, 0, 0, 0, 2, 1, 32, 0x28);
    // The explicit length keeps the zero bytes. As every alpha is 0 the image is shown opaque,
    // unlike the palette images above, where colour 2 keeps its alpha of 0 because other pixels
    // have some.
    file += std::string("\x10\x20\x30\x00\x40\x50\x60\x00", 8);
    DecodedImage image;
    ASSERT_EQ(DecodeTga(Span(file), image), "");
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 255, 0x60, 0x50, 0x40, 255}));
}

TEST(TgaImage, RefusesHostileHeadersWithAMessage) {
    struct THostile {
        const char* label;
        std::string file;
        std::string message; // the start of the message
    };
    const std::string grey4 = Header(3, 0, 0, 0, 0, 2, 2, 8, 0x20);
    // The numbers in the messages follow from the files. 18 + 2 + 200 × 3 = 620 bytes are needed
    // for the ID and map, and 18 + 2 + 10 = 30 are there. 400 bytes hold at most 100 runs of 4
    // bytes, or 12800 pixels. 0x7F announces 128 raw pixels with two bytes left, so none of the 16
    // is complete; 0x83 gives four, and the packet after it has no pixel. A map of 2 entries from
    // 5 has the indices 5 and 6.
    const std::vector<THostile> cases = {
        {"empty", "", "The TGA file is damaged: its 0 bytes are too few for the 18-byte header."},
        {"short header", grey4.substr(0, 10), "The TGA file is damaged: its 10 bytes are too few"},
        {"no image", Header(0, 0, 0, 0, 0, 2, 2, 8, 0), "The TGA file holds no image."},
        {"Huffman", Header(32, 1, 0, 2, 24, 2, 2, 8, 0) + std::string(6 + 4, '\0'),
         "This kind of TGA is not supported: Huffman-compressed"},
        {"unknown type", Header(7, 0, 0, 0, 0, 2, 2, 8, 0), "This kind of TGA is not supported: image type 7."},
        {"12-bit pixels", Header(2, 0, 0, 0, 0, 2, 2, 12, 0) + std::string(12, '\0'),
         "This kind of TGA is not supported: true-colour image of 12 bits a pixel."},
        {"16-bit indices", Header(1, 1, 0, 2, 24, 2, 2, 16, 0) + std::string(6 + 8, '\0'),
         "This kind of TGA is not supported: colour-mapped image with 16-bit indices."},
        {"odd map entries", Header(1, 1, 0, 2, 20, 2, 2, 8, 0) + std::string(6 + 4, '\0'),
         "This kind of TGA is not supported: 20-bit colour map entries."},
        {"colour-mapped without a map", Header(1, 0, 0, 0, 0, 2, 2, 8, 0) + std::string(4, '\0'),
         "The TGA file is damaged: it is colour-mapped but has no colour map."},
        {"map type 2", Header(2, 2, 0, 0, 0, 2, 2, 24, 0), "The TGA file is damaged: its colour map type is 2."},
        {"no pixels", Header(2, 0, 0, 0, 0, 0, 5, 24, 0), "The TGA file is damaged: it has no pixels (0 \u00D7 5)."},
        {"too large", Header(2, 0, 0, 0, 0, 65535, 65535, 32, 0),
         "The TGA image is too large to show (65535 \u00D7 65535)."},
        {"pixels past the end", Header(2, 0, 0, 0, 0, 1000, 1000, 24, 0) + std::string(100, '\0'),
         "The TGA file is damaged: its 1000 \u00D7 1000 pixels need 3000000 bytes, but only 100 bytes"},
        {"RLE claiming too much", Header(10, 0, 0, 0, 0, 4000, 4000, 24, 0) + std::string(400, '\xFF'),
         "The TGA file is damaged: its 400 bytes of run-length data cannot hold 4000 \u00D7 4000 pixels."},
        {"RLE ending early", Header(11, 0, 0, 0, 0, 4, 4, 8, 0) + std::string("\x7F\x01\x02", 3),
         "The TGA file is damaged: its run-length data ends after 0 of 16 pixels."},
        {"RLE ending after a packet", Header(11, 0, 0, 0, 0, 4, 4, 8, 0) + std::string("\x83\x01\x00", 3),
         "The TGA file is damaged: its run-length data ends after 4 of 16 pixels."},
        {"ID and map past the end", Header(1, 1, 0, 200, 24, 2, 2, 8, 0, "id") + std::string(10, '\0'),
         "The TGA file is damaged: its image ID and colour map need 620 bytes, but the file has 30 bytes."},
        {"index outside the map", Header(1, 1, 5, 2, 24, 2, 1, 8, 0) + std::string(6, '\0') + "\x05\x09",
         "The TGA file is damaged: a pixel's colour 9 lies outside its colour map (5 to 6)."},
        {"index below the map", Header(9, 1, 5, 2, 24, 2, 1, 8, 0) + std::string(6, '\0') + "\x81\x01",
         "The TGA file is damaged: a pixel's colour 1 lies outside its colour map (5 to 6)."},
    };
    for (const THostile& c : cases) {
        SCOPED_TRACE(c.label);
        DecodedImage image;
        // A value from before the call, to show that a refusal clears the image and does not just
        // leave it alone.
        image.width = 9; // cleared on failure
        const std::string error = DecodeTga(Span(c.file), image);
        EXPECT_EQ(error.substr(0, c.message.size()), c.message) << error;
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_EQ(image.width, 0u);
    }
    // A small limit refuses what it would not hold.
    const std::string file = MakeTga(Kinds()[0], {});
    DecodedImage image;
    // The limit counts the decoded bytes, 5 × 3 × 4 = 60, not the 45 bytes of 24-bit pixels in the
    // file: 59 is too small and exactly 60 is enough.
    EXPECT_EQ(DecodeTga(Span(file), image, nullptr, kWidth * kHeight * 4 - 1),
              "The TGA image is too large to show (5 \u00D7 3).");
    EXPECT_EQ(DecodeTga(Span(file), image, nullptr, kWidth * kHeight * 4), "");
}

} // namespace
