// SPDX-License-Identifier: GPL-3.0-or-later
// Parses the fuzzer's bytes as a DDS file and decodes every face and mip,
// whole and as an odd rectangle (which must match the whole decode), the
// cube-map cross, normal-map blue and a PNG of the first mip. The checks
// against the data bound the work by the input's size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PngWriter.h"
#include "TextureDecode.h"
#include "TextureViews.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    DdsTexture t;
    if (!ParseDds(file, t).empty()) return 0;
    (void)DescribeTexture(t);
    (void)MipForPane(t, 700, 500);
    const std::size_t pixel = PixelBytes(t.pixelType);
    for (std::uint32_t face = 0; face < t.faces; ++face) {
        for (std::uint32_t mip = 0; mip < t.mips; ++mip) {
            DecodedImage image;
            if (!DecodeSurface(t, file, face, mip, image).empty()) std::abort(); // parsed, so it decodes
            // A rectangle from (1, 1) to one short of the far corner.
            std::span<const std::uint8_t> surface;
            if (!SurfaceBytes(t, file, face, mip, surface).empty()) std::abort();
            const std::uint32_t w = image.width, h = image.height;
            if (w > 2 && h > 2) {
                std::vector<std::uint8_t> rect(std::size_t{w - 2} * (h - 2) * pixel);
                if (!DecodeSurfaceRect(t, mip, surface, 1, 1, w - 2, h - 2, rect.data(), (w - 2) * pixel).empty())
                    std::abort();
                for (std::uint32_t y = 0; y < h - 2; ++y)
                    if (std::memcmp(rect.data() + y * (w - 2) * pixel,
                                    image.pixels.data() + ((y + 1) * std::size_t{w} + 1) * pixel,
                                    (w - 2) * pixel) != 0) {
                        std::fprintf(stderr, "rectangle differs from the whole at row %u\n", y + 1);
                        std::abort();
                    }
            }
            if (IsTwoChannel(t)) ReconstructNormalZ(image);
            if (face == 0 && mip == 0) {
                PngWriter png([](const std::uint8_t*, std::size_t) { return true; });
                std::vector<std::uint8_t> row(std::size_t{w} * 4);
                bool ok = png.Begin(w, h);
                for (std::uint32_t y = 0; y < h && ok; ++y) {
                    const std::uint8_t* p = image.pixels.data() + y * image.RowBytes();
                    if (t.pixelType == PixelType::Rgba32f) {
                        FloatToRgba8(reinterpret_cast<const float*>(p), w, row.data());
                        p = row.data();
                    }
                    ok = png.AddRow(p);
                }
                if (!ok || !png.Finish()) std::abort();
            }
        }
    }
    if (t.cubeMap()) {
        DecodedImage cross;
        if (!DecodeCubeCross(t, file, t.mips - 1, cross).empty()) std::abort();
    }
    return 0;
}
