// SPDX-License-Identifier: GPL-3.0-or-later
#include "PngWriter.h"

#include <cstring>
#include <zlib.h>

// Turns rows of 8-bit RGBA into a PNG, passed piece by piece to the sink. Begin sends the
// signature and header and opens the zlib stream, AddRow filters and compresses one row at a time
// from the top, and Finish flushes the rest and closes the image once the announced number of rows
// is in. A failed write or zlib error sets failed_, after which these calls return false.
struct PngWriter::Stream {
    z_stream z{};
    // Set only between deflateInit and deflateEnd, so that the destructor ends a stream left
    // unfinished and no other.
    bool open = false;
};

namespace {

constexpr std::size_t kChunk = 1 << 16;

// PNG integers are big-endian: 258 becomes 0, 0, 1, 2.
void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

} // namespace

PngWriter::PngWriter(Sink sink) : sink_(std::move(sink)), z_(std::make_unique<Stream>()) {}

PngWriter::~PngWriter() {
    if (z_->open) deflateEnd(&z_->z);
}

bool PngWriter::chunk(const char type[4], const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    Put32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    // The CRC covers type and data but not the length. Empty chunks skip this call because zlib's
    // crc32 restarts when given a null buffer.
    if (size) crc = crc32(crc, data, static_cast<uInt>(size));
    std::uint8_t tail[4];
    Put32(tail, static_cast<std::uint32_t>(crc));
    if (!sink_(head, 8) || (size && !sink_(data, size)) || !sink_(tail, 4)) failed_ = true;
    return !failed_;
}

bool PngWriter::Begin(std::uint32_t width, std::uint32_t height) {
    // The width limit keeps a filtered row, 4 * width + 1 bytes, within zlib's 32-bit count.
    if (width == 0 || height == 0 || width > (1u << 24) || failed_ || z_->open) return false;
    width_ = width;
    height_ = height;
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!sink_(kSignature, 8)) return !(failed_ = true);
    std::uint8_t header[13];
    Put32(header, width);
    Put32(header + 4, height);
    header[8] = 8;  // bits per channel
    header[9] = 6;  // RGBA
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering
    header[12] = 0; // no interlacing
    if (!chunk("IHDR", header, sizeof header)) return false;
    if (deflateInit(&z_->z, 6) != Z_OK) return !(failed_ = true);
    z_->open = true;
    // The first row has none above it and is filtered against zeros, which leaves its bytes
    // unchanged.
    previous_.assign(std::size_t{width} * 4, 0);
    filtered_.resize(std::size_t{width} * 4 + 1);
    out_.resize(kChunk);
    return true;
}

bool PngWriter::deflateInto(int flush) {
    z_stream& z = z_->z;
    for (;;) {
        z.next_out = out_.data();
        z.avail_out = static_cast<uInt>(out_.size());
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) return !(failed_ = true);
        const std::size_t made = out_.size() - z.avail_out;
        if (made && !chunk("IDAT", out_.data(), made)) return false;
        // Spare output space means that deflate has taken all the input; when finishing, only
        // Z_STREAM_END shows that everything is out.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_out != 0) return true;
    }
}

bool PngWriter::AddRow(const std::uint8_t* rgba) {
    if (failed_ || !z_->open || rows_ >= height_) return false;
    // Filter "up": each byte less the one above it.
    const std::size_t n = std::size_t{width_} * 4;
    filtered_[0] = 2;
    for (std::size_t i = 0; i < n; ++i)
        filtered_[i + 1] = static_cast<std::uint8_t>(rgba[i] - previous_[i]);
    // The unfiltered row is kept, since the next one is subtracted from raw pixels. Differences
    // wrap modulo 256: 3 below 250 is stored as 9.
    std::memcpy(previous_.data(), rgba, n);
    ++rows_;
    z_->z.next_in = filtered_.data();
    z_->z.avail_in = static_cast<uInt>(filtered_.size());
    return deflateInto(Z_NO_FLUSH);
}

bool PngWriter::Finish() {
    if (failed_ || !z_->open || rows_ != height_) return false;
    z_->z.next_in = nullptr;
    z_->z.avail_in = 0;
    if (!deflateInto(Z_FINISH)) return false;
    deflateEnd(&z_->z);
    z_->open = false;
    return chunk("IEND", nullptr, 0);
}
