#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Inflates one zlib stream (RFC 1950) into out, which ends up holding exactly
// the stream's output. The output may not exceed maxOutput bytes: a stream
// that would produce more is damaged. Bytes after the end of the stream are
// ignored. Raises EZDecompressionError with zlib's fixed text for the failure.
void InflateZlib(const std::uint8_t* in, std::size_t inSize, std::uint64_t maxOutput,
                 std::vector<std::uint8_t>& out);

// Decompresses one LZ4 frame into out, under the same rules as InflateZlib;
// failures raise EZDecompressionError with LZ4's name for the error.
void DecompressLz4Frame(const std::uint8_t* in, std::size_t inSize, std::uint64_t maxOutput,
                        std::vector<std::uint8_t>& out);
