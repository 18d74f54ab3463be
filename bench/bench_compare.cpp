// Comparing versions, one thread: the line diff of two 100,000-line texts
// (500 lines changed here and there; then 5,000, past what the diff lines
// up), the first differing byte of two 64 MB files that differ at their
// end, and the amplified difference of two 2048 × 2048 8-bit pictures.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "VersionDiff.h"

namespace {

// Times three comparison calls on inputs that are built before the timing loop, so only the
// comparison is measured. Lines supplies the text for Diff, while FirstByte and Pixels fill their
// own buffers. The random generators have fixed seeds, so each run compares the same data. The
// number given to Arg at the bottom reaches Diff through state.range(0) as its count of changes.
std::vector<std::string> Lines(std::size_t Count) {
    std::vector<std::string> lines;
    lines.reserve(Count);
    for (std::size_t i = 0; i < Count; ++i)
        lines.push_back("line " + std::to_string(i) + " = value " + std::to_string(i * 7919 % 1000));
    return lines;
}

void Diff(benchmark::State& state) {
    const std::size_t changes = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> left = Lines(100000);
    std::vector<std::string> right = left;
    std::mt19937 random(7);
    // A line can be drawn twice and then gets the suffix twice, so slightly fewer distinct lines
    // than changes may differ.
    for (std::size_t i = 0; i < changes; ++i)
        right[random() % right.size()] += " (changed)";
    // These views point into left and right, which must stay unmodified while the loop runs.
    const std::vector<std::string_view> l(left.begin(), left.end()), r(right.begin(), right.end());
    for (auto _ : state) {
        TLineDiff diff = DiffLines(l, r);
        benchmark::DoNotOptimize(diff.Rows.data());
        state.counters["approximate"] = diff.Approximate;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (l.size() + r.size())));
}

void FirstByte(benchmark::State& state) {
    std::vector<std::uint8_t> a(std::size_t{64} << 20, 0x5A), b = a;
    // Only the last byte differs, 0x5A against 0, so the search has to pass over everything before
    // it.
    b.back() = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FirstDifference(a, b));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.size()));
}

void Pixels(benchmark::State& state) {
    DecodedImage a, b;
    a.width = b.width = a.height = b.height = 2048;
    a.pixels.resize(a.RowBytes() * a.height);
    std::mt19937 random(3);
    for (auto& p : a.pixels)
        p = static_cast<std::uint8_t>(random());
    b.pixels = a.pixels;
    // Flipping one bit moves every 97th byte up or down by exactly 16. As 97 leaves 1 when divided
    // by 4, successive changes fall on a different byte of each group of four.
    for (std::size_t i = 0; i < b.pixels.size(); i += 97)
        b.pixels[i] ^= 0x10;
    TPixelDifference out;
    for (auto _ : state) {
        PixelDifference(a, false, b, false, 16, {true, true, true, true}, out);
        benchmark::DoNotOptimize(out.Image.pixels.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2048 * 2048));
}

} // namespace

BENCHMARK(Diff)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstByte)->Unit(benchmark::kMillisecond);
BENCHMARK(Pixels)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
