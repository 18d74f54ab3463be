// Inside the pack writer: compressing the pieces of every unit on all
// cores, handed to the one writing thread in order through a bounded ring.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PackLayout.h"

namespace pack {

// ---- Compressing on all cores --------------------------------------------------------------

struct Slot {
    std::vector<std::uint8_t> data; // the piece as it goes into the archive
    std::uint32_t adler = 1;        // zlib pieces: of the piece's source bytes
    bool compressed = false;
    bool ready = false;
    std::uint64_t cost = 0;
    std::string error;
};

struct Compressor;

class Pipeline {
  public:
    Pipeline(const TPackSource& source, const std::vector<Unit>& units,
             const std::vector<PieceRef>& pieces, unsigned jobs);
    ~Pipeline();

    // Piece n once compressed; the caller hands it back with release(n).
    Slot& wait(std::size_t n);
    void release(std::size_t n);

    // Reads [start, start + length) of a source file, checking that it still
    // has the size it had when the folder was read.
    static bool ReadSource(const TPackFile& f, const std::string& root, std::uint64_t start,
                           std::uint64_t length, std::vector<std::uint8_t>& raw,
                           std::string& error);

  private:
    std::uint64_t costOf(std::size_t n) const;
    void work();
    void process(std::size_t n, Compressor& compressor, Slot& out);
    static bool DeflatePiece(const std::uint8_t* raw, std::uint64_t window, std::uint64_t length,
                             bool first, bool last, std::vector<std::uint8_t>& out);

    const TPackSource& source_;
    const std::vector<Unit>& units_;
    const std::vector<PieceRef>& pieces_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable wake_, ready_;
    std::size_t next_ = 0, written_ = 0;
    std::uint64_t inFlight_ = 0;
    bool stopping_ = false;
};

} // namespace pack
