// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextureViews.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Chooses which mip a view should draw and prepares decoded pixels for showing. MipForPane turns a
// pane's size into a zoom and leaves the choice to MipForZoom. DecodeCubeCross decodes the six
// faces of a mip and passes them to CubeCross, which places each in the cell CubeCrossCell names.
// ReconstructNormalZ changes an already decoded image in place.
std::uint32_t MipForPane(const DdsTexture& t, std::uint32_t paneWidth, std::uint32_t paneHeight) {
    if (paneWidth == 0 || paneHeight == 0 || t.width == 0 || t.height == 0) return 0;
    // The shown size: the texture scaled to fit, at most 1:1.
    return MipForZoom(t, std::min({1.0, double(paneWidth) / t.width, double(paneHeight) / t.height}));
}

std::uint32_t MipForZoom(const DdsTexture& t, double zoom) {
    // Written as !(zoom > 0) so that NaN also ends up at mip 0.
    if (t.width == 0 || t.height == 0 || !(zoom > 0)) return 0;
    // The tiny subtraction absorbs rounding in the product, which could otherwise lift an exact
    // size to the next pixel and reject a mip that fits. For a 1024 × 1024 texture at zoom 0.3,
    // 307.2 becomes 308, so the 512 mip is taken and the 256 one is too small.
    const double shownWidth = std::ceil(t.width * zoom - 1e-9);
    const double shownHeight = std::ceil(t.height * zoom - 1e-9);
    std::uint32_t mip = 0;
    while (mip + 1 < t.mips && t.MipWidth(mip + 1) >= shownWidth && t.MipHeight(mip + 1) >= shownHeight)
        ++mip;
    return mip;
}

CrossCell CubeCrossCell(std::uint32_t face) {
    static constexpr CrossCell kCells[6] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};
    // A face number past 5 gets the cell of face 0 instead of reading beyond the table.
    return kCells[face < 6 ? face : 0];
}

std::string CubeCross(std::span<const DecodedImage, 6> faces, DecodedImage& out) {
    out = DecodedImage();
    const std::uint32_t w = faces[0].width, h = faces[0].height;
    for (const DecodedImage& f : faces)
        if (f.width != w || f.height != h || f.type != faces[0].type ||
            f.pixels.size() != f.RowBytes() * f.height)
            return "The faces of the cube map differ in size";
    DecodedImage cross;
    cross.width = 4 * w;
    cross.height = 3 * h;
    cross.type = faces[0].type;
    try {
        // Zero bytes are transparent black in both pixel types, so the six cells without a face
        // need no further work.
        cross.pixels.assign(cross.RowBytes() * cross.height, 0);
    } catch (const std::bad_alloc&) {
        return "Not enough memory to lay out the cube map";
    }
    const std::size_t faceRow = faces[0].RowBytes();
    for (std::uint32_t f = 0; f < 6; ++f) {
        const CrossCell cell = CubeCrossCell(f);
        for (std::uint32_t row = 0; row < h; ++row)
            std::memcpy(cross.pixels.data() + (std::size_t{cell.row} * h + row) * cross.RowBytes() +
                            std::size_t{cell.column} * faceRow,
                        faces[f].pixels.data() + row * faceRow, faceRow);
    }
    out = std::move(cross);
    return {};
}

std::string DecodeCubeCross(const DdsTexture& t, std::span<const std::uint8_t> file, std::uint32_t mip,
                            DecodedImage& out) {
    out = DecodedImage();
    if (!t.cubeMap()) return "The texture is not a cube map";
    DecodedImage faces[6];
    for (std::uint32_t f = 0; f < 6; ++f)
        if (std::string msg = DecodeSurface(t, file, f, mip, faces[f]); !msg.empty()) return msg;
    return CubeCross(std::span<const DecodedImage, 6>(faces, 6), out);
}

void ReconstructNormalZ(DecodedImage& image) {
    const std::size_t count = std::size_t{image.width} * image.height;
    // An image with fewer pixels than its size promises is left as it is.
    if (image.pixels.size() < count * PixelBytes(image.type)) return;
    if (image.type == PixelType::Rgba8) {
        std::uint8_t* p = image.pixels.data();
        for (std::size_t i = 0; i < count; ++i, p += 4) {
            const float x = p[0] / 255.0f * 2.0f - 1.0f, y = p[1] / 255.0f * 2.0f - 1.0f;
            // The clamp covers x and y that rounding or compression pushed outside the unit
            // circle. Red 255 and green 128 give a slightly negative value, so z is 0 and blue
            // becomes 128.
            const float z = std::sqrt(std::max(0.0f, 1.0f - x * x - y * y));
            p[2] = static_cast<std::uint8_t>((z + 1.0f) * 0.5f * 255.0f + 0.5f);
        }
    } else {
        std::uint8_t* p = image.pixels.data();
        for (std::size_t i = 0; i < count; ++i, p += 16) {
            float px[4];
            std::memcpy(px, p, 16);
            // With 0 as its first argument std::max also turns NaN into 0, so a NaN in red or
            // green gives blue 0.
            px[2] = std::sqrt(std::max(0.0f, 1.0f - px[0] * px[0] - px[1] * px[1]));
            std::memcpy(p, px, 16);
        }
    }
}

bool IsTwoChannel(const DdsTexture& t) {
    return t.codec == TexelCodec::Bc5U || t.codec == TexelCodec::Bc5S || t.codec == TexelCodec::R8G8;
}
