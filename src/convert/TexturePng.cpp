// SPDX-License-Identifier: GPL-3.0-or-later
#include "TexturePng.h"

#include <algorithm>
#include <vector>

#include "TextureDecode.h"
#include "TextureViews.h"

namespace {

// Rows decoded at a time (a multiple of every format's block height).
constexpr std::uint32_t kStripRows = 64;
// About this many encoded bytes per face are read at once.
constexpr std::uint64_t kBandBytes = std::uint64_t{32} << 20;

// A face placed in the picture: which face, and the pixel column it starts at.
struct Placed {
    std::uint32_t face;
    std::uint32_t x;
};

} // namespace

// Works in three nested steps: a band of encoded rows is read for each face in the current cell
// row, the band is decoded in strips, and each strip is sent to the PNG row by row. A single face
// is handled as a cross with one cell, so both cases share the loops.
std::string WriteTexturePng(const TTextureParts& Parts, const DdsTexture& t, std::uint32_t Face,
                            std::uint32_t Mip, const PngWriter::Sink& Sink, bool& SinkRefused) {
    SinkRefused = false;
    if (Mip >= t.mips) return "The texture has no mip " + std::to_string(Mip);
    const bool cross = Face == kCrossFaces;
    if (cross && !t.cubeMap()) return "The texture is not a cube map";
    // The cross value is larger than any face index, so it has to be ruled out before this range
    // check.
    if (!cross && Face >= t.faces) return "The texture has no face " + std::to_string(Face);
    const std::uint32_t w = t.MipWidth(Mip), h = t.MipHeight(Mip);
    const std::uint32_t columns = cross ? 4 : 1, cellRows = cross ? 3 : 1;
    // Multiplied in 64 bits, because the 32-bit products passed to Begin below could wrap. PNG
    // limits each side to 2^31 - 1.
    if (std::uint64_t{w} * columns > 0x7FFFFFFFu || std::uint64_t{h} * cellRows > 0x7FFFFFFFu)
        return "The picture would be too large";
    const std::size_t pixelBytes = PixelBytes(t.pixelType);
    const std::size_t faceRowBytes = std::size_t{w} * pixelBytes;
    // A mip lower than one strip is measured by its own height; the minimum of 1 keeps the
    // division below from dividing by zero.
    const std::uint64_t stripBytes =
        std::max<std::uint64_t>(RowsTexture(t, Mip, std::min(kStripRows, h)).dataSize, 1);
    // Whole strips only, so that each band starts on a block boundary. With strips of 1 MiB, 32
    // fit and a band is 2048 rows; a strip above 32 MiB still gives a band of 64 rows.
    const std::uint32_t bandRows = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(kBandBytes / stripBytes, 1) * kStripRows);

    // Records that the sink caused the failure, since the message returned is the same as for
    // other write errors.
    PngWriter png([&](const std::uint8_t* data, std::size_t n) {
        if (Sink(data, n)) return true;
        SinkRefused = true;
        return false;
    });
    if (!png.Begin(w * columns, h * cellRows)) return "Can't write the picture";
    std::vector<std::vector<std::uint8_t>> strips(
        cross ? 4 : 1, std::vector<std::uint8_t>(faceRowBytes * kStripRows));
    std::vector<std::uint8_t> row(std::size_t{w} * columns * 4, 0);
    std::vector<std::uint8_t> row8(std::size_t{w} * 4);
    std::vector<std::vector<std::uint8_t>> bandBytes(4);
    std::vector<DdsTexture> bands(4);
    for (std::uint32_t cellRow = 0; cellRow < cellRows; ++cellRow) {
        std::vector<Placed> placed;
        if (!cross)
            placed.push_back({Face, 0});
        else
            for (std::uint32_t f = 0; f < 6; ++f)
                if (const CrossCell cell = CubeCrossCell(f); cell.row == cellRow)
                    placed.push_back({f, cell.column * w});
        // Cells without a face stay transparent black; without this, pixels of the previous cell
        // row would show through there.
        std::fill(row.begin(), row.end(), 0);
        for (std::uint32_t top = 0; top < h; top += bandRows) {
            const std::uint32_t rows = std::min(bandRows, h - top);
            for (std::size_t i = 0; i < placed.size(); ++i)
                if (std::string msg = ReadMipRows(Parts, t, placed[i].face, Mip, top, rows,
                                                  bandBytes[i], bands[i]);
                    !msg.empty())
                    return msg;
            for (std::uint32_t y = 0; y < rows; y += kStripRows) {
                const std::uint32_t n = std::min(kStripRows, rows - y);
                // Each face's strip, then the picture's rows across them.
                for (std::size_t i = 0; i < placed.size(); ++i)
                    if (std::string msg = DecodeSurfaceRect(bands[i], 0, bandBytes[i], 0, y, w, n,
                                                            strips[i].data(), faceRowBytes);
                        !msg.empty())
                        return msg;
                for (std::uint32_t r = 0; r < n; ++r) {
                    for (std::size_t i = 0; i < placed.size(); ++i) {
                        const std::uint8_t* src = strips[i].data() + r * faceRowBytes;
                        // Float pixels take 16 bytes and are narrowed to 4 first; the copy below
                        // takes other formats as 4 bytes per pixel already.
                        if (t.pixelType == PixelType::Rgba32f) {
                            FloatToRgba8(reinterpret_cast<const float*>(src), w, row8.data());
                            src = row8.data();
                        }
                        std::copy(src, src + std::size_t{w} * 4,
                                  row.data() + std::size_t{placed[i].x} * 4);
                    }
                    if (!png.AddRow(row.data())) return "Can't write the picture";
                }
            }
        }
    }
    if (!png.Finish()) return "Can't write the picture";
    return {};
}
