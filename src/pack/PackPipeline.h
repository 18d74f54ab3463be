// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the pack writer: compressing the pieces of every unit on all
// cores, handed to the one writing thread in order through a bounded ring.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PackLayout.h"

namespace pack {

// A piece's bytes. Growing it leaves the new bytes as they are, so that
// reading or compressing into it writes each byte once; the pipeline keeps
// large ones for the next pieces.
class Buffer {
  public:
    Buffer() = default;
    explicit Buffer(std::size_t capacity)
        : bytes_(new std::uint8_t[capacity]), capacity_(capacity) {}

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    // At most capacity().
    void resize(std::size_t n) { size_ = n; }

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_ = 0, size_ = 0;
};

// ---- Compressing on all cores --------------------------------------------------------------

struct Slot {
    Buffer data;             // the piece as it goes into the archive
    std::uint32_t adler = 1; // zlib pieces: of the piece's source bytes
    bool compressed = false;
    bool ready = false;
    std::uint64_t cost = 0;  // bytes held, against the ring's budget
    std::string error;
};

struct Compressor;

class Pipeline {
  public:
    // jobs threads compress ahead of the writer; with one, the writer's own
    // thread reads and compresses each piece when it waits for it.
    Pipeline(const TPackSource& source, const std::vector<Unit>& units,
             const std::vector<PieceRef>& pieces, unsigned jobs);
    ~Pipeline();

    // Piece n once compressed; the caller hands it back with release(n).
    Slot& wait(std::size_t n);
    void release(std::size_t n);

    // Reads [start, start + length) of a source file into raw, checking that
    // the file is still the one the folder's walk found, with its size and
    // times, before and after.
    static bool ReadSource(const TPackFile& f, const std::string& root, std::uint64_t start,
                           std::uint64_t length, Buffer& raw, std::string& error);

  private:
    std::uint64_t costOf(std::size_t n) const;
    void work();
    void process(std::size_t n, Compressor& compressor, Slot& out);
    // A buffer of at least need bytes, kept from an earlier piece when one fits.
    Buffer take(std::size_t need);
    void giveBack(Buffer& buffer);

    const TPackSource& source_;
    const std::vector<Unit>& units_;
    const std::vector<PieceRef>& pieces_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable wake_, ready_;
    std::size_t next_ = 0, written_ = 0;
    std::size_t awaited_ = SIZE_MAX; // the piece the writer waits for
    unsigned idle_ = 0;              // workers waiting for room in the ring
    std::uint64_t inFlight_ = 0;
    bool stopping_ = false;
    std::vector<Buffer> spare_; // kept for the next pieces
    std::uint64_t spareBytes_ = 0;
    std::unique_ptr<Compressor> own_; // one job: the caller's thread does the work
};

} // namespace pack
