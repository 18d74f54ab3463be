// SPDX-License-Identifier: GPL-3.0-or-later
// Joining raw deflate streams compressed apart into one stream, so that
// the pieces of a large file can be compressed with libdeflate on every
// core, which only makes whole streams.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pack {

// Turns the complete raw deflate stream in [stream, stream + size) into one
// that another can follow: its final block is marked as not final, and an
// empty stored block brings it to a byte boundary, as zlib's sync flush
// ends a piece. Needs up to 5 bytes past size (capacity counts them).
// False, leaving the stream as it was, for one that is not whole and valid
// or does not stand for length bytes.
bool EndOnByteBoundary(std::uint8_t* stream, std::size_t& size, std::size_t capacity,
                       std::uint64_t length);

} // namespace pack
