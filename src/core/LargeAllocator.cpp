// SPDX-License-Identifier: GPL-3.0-or-later
#include "LargeAllocator.h"

#include <algorithm>

// Grows a buffer by remapping when the old and new sizes are both mapped ones, else by allocating,
// copying and freeing; a smaller size changes nothing.
void LargeBuffer::Grow(std::size_t size) {
    if (size <= size_) return;
    const std::size_t have = LargeAllocator<std::uint8_t>::MappedLength(size_);
    const std::size_t want = LargeAllocator<std::uint8_t>::MappedLength(size);
#ifdef __linux__
    if (have != 0 && want != 0) {
        // Mappings are whole 2 MB steps, so growing from 1.5 MB to 1.9 MB only raises size_.
        if (want != have) {
            void* p = ::mremap(data_, have, want, MREMAP_MAYMOVE);
            if (p == MAP_FAILED) throw std::bad_alloc();
            data_ = static_cast<std::uint8_t*>(p);
        }
        size_ = size;
        return;
    }
#endif
    std::uint8_t* grown = LargeAllocator<std::uint8_t>().allocate(size);
    std::copy(data_, data_ + size_, grown);
    LargeAllocator<std::uint8_t>().deallocate(data_, size_);
    data_ = grown;
    size_ = size;
}
