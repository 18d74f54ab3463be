// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG writer's files read back to the rows it was given.
#include <gtest/gtest.h>

#include "PngRead.h"
#include "PngWriter.h"

namespace {

std::vector<std::uint8_t> Write(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> file;
    PngWriter png([&file](const std::uint8_t* d, std::size_t n) {
        file.insert(file.end(), d, d + n);
        return true;
    });
    EXPECT_TRUE(png.Begin(w, h));
    for (std::uint32_t y = 0; y < h; ++y)
        EXPECT_TRUE(png.AddRow(pixels.data() + std::size_t{y} * w * 4));
    EXPECT_TRUE(png.Finish());
    return file;
}

TEST(PngWriter, ReadsBackToTheSameRows) {
    // Noise that does not compress, so that the data spans many IDAT chunks,
    // and a 1 × 1 image.
    for (auto [w, h] : {std::pair{300u, 257u}, std::pair{1u, 1u}}) {
        std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
        std::uint32_t seed = 12345;
        for (auto& p : pixels) {
            seed = seed * 1103515245 + 12345;
            p = static_cast<std::uint8_t>(seed >> 16);
        }
        const testpng::Image img = testpng::Read(Write(w, h, pixels));
        EXPECT_EQ(img.error, "");
        EXPECT_EQ(img.width, w);
        EXPECT_EQ(img.height, h);
        EXPECT_EQ(img.rgba, pixels);
    }
}

TEST(PngWriter, RefusesMisuseAndStopsWhenTheSinkFails) {
    std::vector<std::uint8_t> row(8, 1);
    {
        PngWriter png([](const std::uint8_t*, std::size_t) { return true; });
        EXPECT_FALSE(png.Begin(0, 5));
        EXPECT_FALSE(png.AddRow(row.data())); // before Begin
        ASSERT_TRUE(png.Begin(2, 1));
        EXPECT_FALSE(png.Begin(2, 1));
        EXPECT_FALSE(png.Finish()); // a row is missing
        EXPECT_TRUE(png.AddRow(row.data()));
        EXPECT_FALSE(png.AddRow(row.data())); // one too many
        EXPECT_TRUE(png.Finish());
    }
    int calls = 0;
    PngWriter failing([&calls](const std::uint8_t*, std::size_t) { return ++calls < 3; });
    EXPECT_FALSE(failing.Begin(2, 1)); // the header chunk's CRC is the third write
    EXPECT_FALSE(failing.AddRow(row.data()));
    EXPECT_FALSE(failing.Finish());
}

} // namespace
