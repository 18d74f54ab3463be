// SPDX-License-Identifier: GPL-3.0-or-later
// Texture decoder throughput, one thread, over a 2048 × 2048 mip: every
// block-compressed format with random blocks (all BC6H and BC7 modes), the
// uncompressed formats, the block formats the reference encoder made (the
// reference images tiled, when ../shared/textures is there), and libsquish
// beside our BC1-BC5 decoders. Each through DecodeSurfaceRect, as the
// preview pane and pelkran-cli decode (the sRGB formats share their
// decoders with the others, and are measured too). items_per_second is
// pixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <squish.h>
#include <string>
#include <vector>

#include "Dds.h"
#include "TextureDecode.h"

namespace {

constexpr std::uint32_t kSide = 2048;

struct Prepared {
    DdsTexture texture;
    std::vector<std::uint8_t> file;
};

// A 2048 × 2048 texture of one mip whose data is random, or the pixels of
// a reference file's first mip repeated.
Prepared Make(std::uint8_t dxgi, const std::vector<std::uint8_t>& pattern = {}) {
    Prepared p;
    p.file.resize(kDdsMaxHeaderSize);
    p.file.resize(BuildDdsHeader({kSide, kSide, 1, dxgi, false}, p.file.data()));
    DdsTexture probe;
    std::vector<std::uint8_t> head = p.file;
    head.resize(head.size() + (std::size_t{64} << 20));
    ParseDds(head, probe);
    const std::size_t header = p.file.size();
    p.file.resize(header + probe.dataSize);
    std::uint64_t seed = 0x9E3779B97F4A7C15ull ^ dxgi;
    for (std::size_t i = header; i < p.file.size(); ++i) {
        if (!pattern.empty()) {
            p.file[i] = pattern[(i - header) % pattern.size()];
            continue;
        }
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        p.file[i] = static_cast<std::uint8_t>(seed);
    }
    if (!ParseDds(p.file, p.texture).empty()) std::abort();
    return p;
}

void Decode(benchmark::State& state, std::uint8_t dxgi, std::vector<std::uint8_t> pattern) {
    const Prepared p = Make(dxgi, pattern);
    std::vector<std::uint8_t> out(std::size_t{kSide} * kSide * PixelBytes(p.texture.pixelType));
    std::span<const std::uint8_t> surface;
    SurfaceBytes(p.texture, p.file, 0, 0, surface);
    for (auto _ : state) {
        DecodeSurfaceRect(p.texture, 0, surface, 0, 0, kSide, kSide, out.data(),
                          std::size_t{kSide} * PixelBytes(p.texture.pixelType));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    state.SetLabel(p.texture.formatName);
}

void Squish(benchmark::State& state, std::uint8_t dxgi, int flags) {
    const Prepared p = Make(dxgi);
    std::vector<std::uint8_t> out(std::size_t{kSide} * kSide * 4);
    for (auto _ : state) {
        squish::DecompressImage(out.data(), kSide, kSide, p.file.data() + p.texture.dataOffset, flags);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    state.SetLabel("libsquish " + p.texture.formatName);
}

// The first mip's block data of a reference file, or nothing.
std::vector<std::uint8_t> ReferenceBlocks(const std::string& name) {
    std::ifstream in(std::string(PELKRAN_TEXTURES) + "/" + name + ".dds", std::ios::binary);
    std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    DdsTexture t;
    if (!ParseDds(file, t).empty() || t.width % 4) return {};
    // Repeated over the big texture: blocks as the encoder chose their modes.
    return {file.begin() + static_cast<long>(t.dataOffset),
            file.begin() + static_cast<long>(t.dataOffset + t.MipBytes(0))};
}

void Register() {
    struct Format {
        std::uint8_t dxgi;
        const char* name;
        int squish;
        const char* reference;
    };
    const Format formats[] = {
        {71, "BC1", squish::kDxt1, "img_bc1"},      {72, "BC1_SRGB", 0, "img_bc1_srgb"},
        {74, "BC2", squish::kDxt3, "img_bc2"},      {77, "BC3", squish::kDxt5, "img_bc3"},
        {78, "BC3_SRGB", 0, "img_bc3_srgb"},        {80, "BC4", squish::kBc4, "img_bc4"},
        {81, "BC4_SNORM", 0, nullptr},              {83, "BC5", squish::kBc5, "img_bc5"},
        {84, "BC5_SNORM", 0, nullptr},              {95, "BC6H_UF16", 0, "img_bc6h_uf16"},
        {96, "BC6H_SF16", 0, "img_bc6h_sf16"},      {98, "BC7", 0, "img_bc7"},
        {99, "BC7_SRGB", 0, "img_bc7_srgb"},
        {28, "R8G8B8A8", 0, nullptr},               {87, "B8G8R8A8", 0, nullptr},
        {85, "B5G6R5", 0, nullptr},                 {61, "R8", 0, nullptr},
        {10, "R16G16B16A16_FLOAT", 0, nullptr},     {2, "R32G32B32A32_FLOAT", 0, nullptr},
    };
    for (const Format& f : formats) {
        benchmark::RegisterBenchmark((std::string("Decode/") + f.name + "/random").c_str(), Decode, f.dxgi,
                                     std::vector<std::uint8_t>())
            ->Unit(benchmark::kMillisecond);
        if (f.reference) {
            std::vector<std::uint8_t> blocks = ReferenceBlocks(f.reference);
            if (!blocks.empty())
                benchmark::RegisterBenchmark((std::string("Decode/") + f.name + "/encoded").c_str(), Decode,
                                             f.dxgi, blocks)
                    ->Unit(benchmark::kMillisecond);
        }
        if (f.squish)
            benchmark::RegisterBenchmark((std::string("Squish/") + f.name + "/random").c_str(), Squish, f.dxgi,
                                         f.squish)
                ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
