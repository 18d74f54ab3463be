// SPDX-License-Identifier: GPL-3.0-or-later
// Writing 8-bit RGBA images as PNG a row at a time, so that an image of any
// size needs only a row and the compressor's state in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class PngWriter {
  public:
    // Receives the file's bytes in order; false stops the writing.
    using Sink = std::function<bool(const std::uint8_t*, std::size_t)>;

    explicit PngWriter(Sink sink);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // The signature and the image header; then exactly `height` rows.
    bool Begin(std::uint32_t width, std::uint32_t height);
    // One row of width × 4 bytes R, G, B, A.
    bool AddRow(const std::uint8_t* rgba);
    // The rest of the compressed data and the end chunk.
    bool Finish();

  private:
    bool chunk(const char type[4], const std::uint8_t* data, std::size_t size);
    bool deflateInto(int flush);

    struct Stream;
    Sink sink_;
    std::unique_ptr<Stream> z_;
    std::uint32_t width_ = 0, height_ = 0, rows_ = 0;
    std::vector<std::uint8_t> previous_, filtered_, out_;
    bool failed_ = false;
};
