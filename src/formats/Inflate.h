// SPDX-License-Identifier: GPL-3.0-or-later
// Decompression of entry data: zlib streams, LZ4 frames and LZ4 blocks.
//
// Output may not exceed maxOutput bytes (the size the entry declares): a
// stream that would produce more is damaged ("data error"). Bytes after the
// end of a stream are ignored. Failures raise EZDecompressionError with the
// codec's fixed text ("data error", "buffer error", "need dictionary", ...,
// or LZ4's name for the error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Fills buf with up to size bytes of input; 0 at the end of the input.
using DecompressSource = std::function<std::size_t(std::uint8_t* buf, std::size_t size)>;
// Takes a piece of output; false when it could not be stored.
using DecompressSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Whole streams in memory; out ends up holding exactly the output.
void InflateZlib(const std::uint8_t* in, std::size_t inSize, std::uint64_t maxOutput,
                 std::vector<std::uint8_t>& out);
void DecompressLz4Frame(const std::uint8_t* in, std::size_t inSize, std::uint64_t maxOutput,
                        std::vector<std::uint8_t>& out);

// Streams of any size, in pieces, with a fixed amount of memory. Return false
// when the sink refused a piece.
bool InflateZlibStream(const DecompressSource& source, std::uint64_t maxOutput,
                       const DecompressSink& sink);
bool DecompressLz4Stream(const DecompressSource& source, std::uint64_t maxOutput,
                         const DecompressSink& sink);

// Bytes [from, to) of the output of a stream of inSize bytes (zlib, or an
// LZ4 frame when lz4) that declares maxOutput bytes, decoded no further
// than to: the rest of the stream is neither read nor checked, and the
// output before from is not kept. out ends up holding exactly to - from
// bytes. A stream whose output ends before to is damaged ("data error");
// one whose input ends first fails as its codec says.
void DecompressPart(const DecompressSource& source, std::uint64_t inSize, bool lz4,
                    std::uint64_t maxOutput, std::uint64_t from, std::uint64_t to,
                    std::vector<std::uint8_t>& out);

// A raw LZ4 block of inSize bytes whose output is exactly outSize bytes, in
// pieces (matches reach back 64 KB at most, so that much output is kept);
// anything else is damaged ("data error"), as for DecompressLz4BlockExact.
bool DecompressLz4BlockStream(const DecompressSource& source, std::uint64_t inSize,
                              std::uint64_t outSize, const DecompressSink& sink);

// A whole stream or raw LZ4 block whose output is exactly outSize bytes,
// decoded into out; output of any other length is damaged ("data error").
void InflateZlibExact(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                      std::size_t outSize);
void DecompressLz4BlockExact(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                             std::size_t outSize);
