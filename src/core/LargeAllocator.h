// SPDX-License-Identifier: GPL-3.0-or-later
// Allocator for the few large arrays an archive keeps (entries, records,
// names, the directory buffer). Blocks of a megabyte or more are mapped
// directly and marked for transparent huge pages: filling a 100,000-entry
// model then takes a handful of page faults instead of thousands, which is
// most of the load time on virtual machines. Smaller blocks use new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <sys/mman.h>

template <typename T> class LargeAllocator {
  public:
    using value_type = T;
    LargeAllocator() = default;
    template <typename U> LargeAllocator(const LargeAllocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        if (bytes < kThreshold) return static_cast<T*>(::operator new(bytes));
        // Whole huge pages, so the kernel can place the block on their
        // boundaries and back all of it with them.
        const std::size_t length = RoundUp(bytes);
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        ::madvise(p, length, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kThreshold)
            ::operator delete(p);
        else
            ::munmap(p, RoundUp(bytes));
    }
    template <typename U> bool operator==(const LargeAllocator<U>&) const { return true; }

    // The length of the mapping behind a block of Bytes; 0 when such a
    // block comes from new instead.
    static std::size_t MappedLength(std::size_t bytes) { return bytes < kThreshold ? 0 : RoundUp(bytes); }

  private:
    static constexpr std::size_t kThreshold = std::size_t{1} << 20;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    static std::size_t RoundUp(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
};

using LargeString = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;

// A byte buffer from LargeAllocator whose contents start undefined: for
// buffers that a read fills at once, so nothing is written twice.
class LargeBuffer {
  public:
    explicit LargeBuffer(std::size_t size) : data_(LargeAllocator<std::uint8_t>().allocate(size)), size_(size) {}
    ~LargeBuffer() { LargeAllocator<std::uint8_t>().deallocate(data_, size_); }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Makes the buffer Size bytes long, keeping what it holds. A mapped
    // block is remapped, not copied: its pages move as they are, and only
    // the new ones are ever touched.
    void Grow(std::size_t size);

  private:
    std::uint8_t* data_;
    std::size_t size_;
};
