// SPDX-License-Identifier: GPL-3.0-or-later
// NIF reading throughput, one thread: large generated meshes (40 shapes of
// 60000 vertices and 60000 triangles each, some 80 MB) of Skyrim SE's
// BSTriShape (float positions, half-float UVs, byte normals and colours),
// Fallout 4's half-precision BSTriShape, and Skyrim's NiTriShapeData
// (float arrays), each read whole by ReadNif. bytes_per_second is NIF bytes
// read per second.
#include <benchmark/benchmark.h>

#include "Nif.h"
#include "NifWriter.h"

namespace {

using namespace testnif;

// Builds three NIF files in memory and times ReadNif over each. Big makes one grid mesh, File has
// the test Writer put it into kShapes shapes under one root node, and Read runs the timed loop
// over the finished bytes. Each benchmark differs only in the game and shape options it passes to
// File.
constexpr int kShapes = 40;
// Both counts stay below 65536, so a vertex index fits the 16-bit triangle corners built in Big.
constexpr std::size_t kVertices = 60000, kTriangles = 60000;

Mesh Big() {
    Mesh m;
    for (std::size_t v = 0; v < kVertices; ++v) {
        // The grid is 250 wide and 60000 / 250 = 240 deep: vertex 251 lands at x 1, y 1.
        const float x = float(v % 250), y = float(v / 250);
        m.positions.insert(m.positions.end(), {x, y, float((v * 7) % 13)});
        m.normals.insert(m.normals.end(), {0, 0, 1});
        m.uvs.insert(m.uvs.end(), {x / 250, y / 240});
        m.colors.insert(m.colors.end(), {1, 0.5f, 0.25f, 1});
    }
    for (std::size_t t = 0; t < kTriangles; ++t) {
        // The modulus keeps a + 250 in range: a peaks at 59748, giving 59998. From t = 59749 on, a
        // restarts at 0 and the first triangles repeat.
        const std::uint16_t a = std::uint16_t(t % (kVertices - 251));
        m.triangles.insert(m.triangles.end(), {a, std::uint16_t(a + 1), std::uint16_t(a + 250)});
    }
    return m;
}

std::vector<std::uint8_t> File(Game g, bool bsTri, bool full) {
    Writer w(g);
    const Mesh m = Big();
    std::vector<int> shapes;
    int set = w.TextureSet({"textures\\big\\a.dds", "textures\\big\\a_n.dds"});
    int shader = w.Lighting("", set);
    BSTriOptions o;
    o.fullPrecision = full;
    for (int i = 0; i < kShapes; ++i) {
        Xform x;
        x.t = {float(i) * 300, 0, 0};
        // Only the BSTriShape branch uses o, so full has no effect when bsTri is false.
        shapes.push_back(bsTri ? w.BSTriShape("BSTriShape", "Big", x, m, shader, -1, -1, o)
                               : w.Geometry("NiTriShape", "Big", x, w.TriShapeData(m), {}, shader));
    }
    return w.Bytes({w.Node("BSFadeNode", "Root", Xform{}, shapes)});
}

void Read(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    for (auto _ : state) {
        // A fresh model per pass keeps shapes from piling up across iterations; its destruction is
        // timed too.
        NifModel m;
        if (!ReadNif(file, m).empty() || m.shapes.size() != kShapes) state.SkipWithError("not read");
        benchmark::DoNotOptimize(m.shapes.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
    state.counters["file_MB"] = double(file.size()) / (1 << 20);
}

void BM_SkyrimSE_BSTriShape(benchmark::State& state) {
    // Static, because the library may call this function repeatedly while settling on an iteration
    // count; the file is built once, before the timed loop.
    static const auto file = File(Game::SkyrimSE, true, true);
    Read(state, file);
}
void BM_Fallout4_HalfPrecision(benchmark::State& state) {
    static const auto file = File(Game::Fallout4, true, false);
    Read(state, file);
}
void BM_Skyrim_NiTriShapeData(benchmark::State& state) {
    static const auto file = File(Game::Skyrim, false, true);
    Read(state, file);
}

BENCHMARK(BM_SkyrimSE_BSTriShape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fallout4_HalfPrecision)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Skyrim_NiTriShapeData)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
