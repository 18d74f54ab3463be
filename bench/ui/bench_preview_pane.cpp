// SPDX-License-Identifier: GPL-3.0-or-later
// Preview speed: a selected BC7 texture with all its mips, 2048 × 2048 and
// 8192 × 8192, from selection to painted preview in a 700 × 700 pane, as the
// pane does it on its worker and the window then: the entry read from the
// archive (a version 105 BSA entry, one LZ4 frame; a BA2 texture, one zlib
// chunk per large mip and one for the small ones), PreparePreview (header,
// the mip that fits the pane, decoded), the picture made of it and the
// canvas painted; and the BA2 texture as the pane reads it, the header and
// then only the chunk of the mip shown. Beside them the parts: reading the
// entry alone, preparing from bytes in memory, decoding the chosen mip
// against decoding mip 0, and inflating only the BA2 chunk that holds the
// chosen mip; and at 1:1, the largest mip's tiles in a 700 × 700 pane at
// the texture's centre, decoded on the tiles' worker threads.
//
// The texture data: BC7 blocks of random modes and bits, half of them
// repeated from a small set of blocks so that zlib finds something to
// shorten (random data alone would be stored, and inflate nothing).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QImage>

#include "Ba2Writer.h"
#include "BenchMain.h"
#include "Bsa.h"
#include "BsaWriter.h"
#include "Cpus.h"
#include "Dds.h"
#include "Inflate.h"
#include "PreviewPrepare.h"
#include "TempDir.h"
#include "TextureCanvas.h"
#include "TextureTiles.h"
#include "TextureViews.h"

namespace {

constexpr int kPane = 700;
TempDir* gDir = nullptr;

std::uint64_t Next(std::uint64_t& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
}

// The bytes of each mip of a side × side BC7 texture.
std::vector<std::string> Bc7Mips(std::uint32_t side) {
    std::uint64_t seed = 0x9E3779B97F4A7C15ull ^ side;
    std::vector<std::string> common(256, std::string(16, '\0'));
    auto fill = [&](char* block) {
        for (int i = 0; i < 16; i += 8) {
            const std::uint64_t v = Next(seed);
            std::memcpy(block + i, &v, 8);
        }
        const unsigned mode = static_cast<unsigned>(Next(seed) % 8);
        const auto first = static_cast<std::uint8_t>(block[0]);
        block[0] = static_cast<char>((first & ~((2u << mode) - 1)) | (1u << mode));
    };
    for (std::string& b : common)
        fill(b.data());
    std::vector<std::string> mips;
    for (std::uint32_t s = side;; s = std::max(1u, s / 2)) {
        const std::size_t blocks = std::size_t{(s + 3) / 4} * ((s + 3) / 4);
        std::string mip(blocks * 16, '\0');
        for (std::size_t b = 0; b < blocks; ++b) {
            if (Next(seed) & 1)
                std::memcpy(mip.data() + 16 * b, common[Next(seed) % 256].data(), 16);
            else
                fill(mip.data() + 16 * b);
        }
        mips.push_back(std::move(mip));
        if (s == 1) break;
    }
    return mips;
}

std::string Name(std::uint32_t side) {
    return "tex" + std::to_string(side) + ".dds";
}

void WriteArchives() {
    std::vector<testbsa::File> bsaFiles;
    std::vector<testba2::File> ba2Files;
    for (std::uint32_t side : {2048u, 8192u}) {
        const std::vector<std::string> mips = Bc7Mips(side);
        std::string dds(kDdsMaxHeaderSize, '\0');
        const auto mipCount = static_cast<std::uint8_t>(mips.size());
        dds.resize(BuildDdsHeader({static_cast<std::uint16_t>(side),
                                   static_cast<std::uint16_t>(side), mipCount, 98, false},
                                  reinterpret_cast<std::uint8_t*>(dds.data())));
        // A chunk for each mip of 64 KiB or more, then one for the rest.
        std::vector<testba2::Chunk> chunks;
        for (std::size_t m = 0; m < mips.size(); ++m) {
            dds += mips[m];
            const auto level = static_cast<std::uint16_t>(m);
            constexpr std::size_t kLarge = 64u << 10;
            if (m == 0 || mips[m].size() >= kLarge || mips[m - 1].size() >= kLarge) {
                chunks.emplace_back(mips[m], true);
                chunks.back().firstMip = level;
            } else {
                chunks.back().content += mips[m];
            }
            chunks.back().lastMip = level;
        }
        bsaFiles.push_back({Name(side), dds, true});
        ba2Files.push_back({"textures\\" + Name(side),
                            chunks,
                            {static_cast<std::uint16_t>(side), static_cast<std::uint16_t>(side),
                             mipCount, 98, 0}});
    }
    testbsa::WriteArchive(*gDir / "textures.bsa", {{"textures", bsaFiles}}, {105});
    testba2::WriteArchive(*gDir / "textures.ba2", ba2Files, {1, "DX10"});
}

// An archive opened once for all runs. An entry found has its size read,
// as the window's list reads it for every row it shows.
struct Opened {
    TBSA archive;
    const TBSAFile* Find(const std::string& name) {
        for (TBSAFolder* folder : archive.getFolders())
            for (TBSAFile& file : folder->Files)
                if (file.Name == name) {
                    file.GetRealSize();
                    return &file;
                }
        return nullptr;
    }
};

Opened& Archive(const char* name) {
    static std::map<std::string, std::unique_ptr<Opened>> opened;
    std::unique_ptr<Opened>& o = opened[name];
    if (!o) {
        o = std::make_unique<Opened>();
        if (!o->archive.Load(*gDir / name).empty()) std::abort();
    }
    return *o;
}

TPreviewBytes Read(const TBSAFile& file) {
    TBSAExtractResult result;
    file.Extract(result);
    if (!result.Success) std::abort();
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(result.Data));
}

// Prepares as the pane's worker does, then paints the canvas, each round.
template <class TPrepare> void PrepareAndPaint(benchmark::State& state, TPrepare&& prepare) {
    TTextureCanvas canvas;
    canvas.resize(kPane, kPane);
    QImage screen(kPane, kPane, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t mip = 0;
    for (auto _ : state) {
        const TPrepared p = prepare();
        if (p.Kind != TPreviewKind::Texture) return state.SkipWithError("not shown");
        const TPreparedTexture& t = p.Texture;
        const QImage picture = TexturePicture(t.Pixels, t.Signed, t.Hdr, {});
        canvas.SetImage(picture, QSizeF(t.Texture.width, t.Texture.height));
        canvas.render(&screen);
        mip = t.Mip;
    }
    state.SetLabel("mip " + std::to_string(mip));
}

// What the pane does for a selection, up to the painted canvas.
void SelectToPainted(benchmark::State& state, const char* archive, std::uint32_t side) {
    const TBSAFile* file = Archive(archive).Find(Name(side));
    if (!file) return state.SkipWithError("no entry");
    PrepareAndPaint(state, [&] { return PreparePreview(Name(side), Read(*file), std::nullopt, kPane, kPane); });
}

// The same for a texture as the pane reads it: the header, then only the
// mip that fits (in the BA2 only its chunk; in the BSA the stream decoded
// no further than that mip's end).
void SelectToPaintedInParts(benchmark::State& state, const char* archive, std::uint32_t side) {
    const TBSAFile* file = Archive(archive).Find(Name(side));
    if (!file) return state.SkipWithError("no entry");
    const TPreviewParts parts = EntryTextureParts(*file);
    if (!parts) return state.SkipWithError("no size");
    PrepareAndPaint(state, [&] { return PrepareTextureParts(parts, std::nullopt, kPane, kPane); });
}

// Reading the BSA entry's mip that fits the pane alone, as the pane does.
void ReadMipOfBsa(benchmark::State& state, std::uint32_t side) {
    const TBSAFile* file = Archive("textures.bsa").Find(Name(side));
    if (!file) return state.SkipWithError("no entry");
    TBSAExtractResult head;
    file->ExtractPart(0, kDdsMaxHeaderSize, head);
    DdsTexture t;
    if (!head.Success || !ParseDds(head.Data, static_cast<std::uint64_t>(file->RealSize), t).empty())
        return state.SkipWithError("no header");
    const std::uint32_t mip = MipForPane(t, kPane, kPane);
    const std::uint64_t start = t.SurfaceOffset(0, mip);
    for (auto _ : state) {
        TBSAExtractResult result;
        file->ExtractPart(start, t.MipBytes(mip), result);
        if (!result.Success || result.Data.size() != t.MipBytes(mip))
            return state.SkipWithError("no read");
        benchmark::DoNotOptimize(result.Data.data());
    }
    state.SetLabel("mip " + std::to_string(mip) + ": " + std::to_string(t.MipBytes(mip) >> 10) +
                   " KiB at " + std::to_string(start >> 10) + " KiB");
}

// Reading (and inflating) the whole entry alone.
void ReadEntry(benchmark::State& state, const char* archive, std::uint32_t side) {
    const TBSAFile* file = Archive(archive).Find(Name(side));
    if (!file) return state.SkipWithError("no entry");
    std::uint64_t bytes = 0;
    for (auto _ : state)
        bytes = Read(*file)->size();
    state.SetLabel(std::to_string(bytes >> 10) + " KiB");
}

// PreparePreview from bytes in memory: header, mip choice, decode.
void PrepareFromMemory(benchmark::State& state, std::uint32_t side) {
    const TPreviewBytes bytes = Read(*Archive("textures.bsa").Find(Name(side)));
    for (auto _ : state) {
        const TPrepared p = PreparePreview(Name(side), bytes, std::nullopt, kPane, kPane);
        benchmark::DoNotOptimize(p.Texture.Pixels.pixels.data());
    }
}

// Decoding one mip of the texture: Mip, or the one that fits the pane.
void DecodeMip(benchmark::State& state, std::uint32_t side, std::optional<std::uint32_t> mip) {
    const TPreviewBytes bytes = Read(*Archive("textures.bsa").Find(Name(side)));
    DdsTexture t;
    if (!ParseDds(*bytes, t).empty()) return state.SkipWithError("no texture");
    const std::uint32_t m = mip ? *mip : MipForPane(t, kPane, kPane);
    DecodedImage out;
    for (auto _ : state) {
        if (!DecodeSurface(t, *bytes, 0, m, out).empty()) return state.SkipWithError("no decode");
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.SetLabel("mip " + std::to_string(m) + ", " + std::to_string(t.MipWidth(m)) + " px");
}

// Reading and inflating only the BA2 chunk that holds the mip that fits the
// pane, straight from the archive's chunk table.
void Ba2ChunkOfMip(benchmark::State& state, std::uint32_t side) {
    Opened& o = Archive("textures.ba2");
    const TBSAFile* file = o.Find(Name(side));
    if (!file || !file->Ba2Record()) return state.SkipWithError("no entry");
    const Ba2Entry& e = *file->Ba2Record();
    const Ba2Directory& dir = *o.archive.ba2();
    DdsTexture t;
    t.width = t.height = side;
    t.mips = e.mips;
    t.codec = TexelCodec::Bc7;
    const std::uint32_t mip = MipForPane(t, kPane, kPane);
    std::uint64_t at = 0, start = 0;
    for (std::uint32_t m = 0; m < mip; ++m)
        start += t.MipBytes(m);
    const Ba2Chunk* chunk = nullptr;
    for (unsigned k = 0; k < e.chunkCount && !chunk; ++k) {
        const Ba2Chunk& c = dir.chunks[e.firstChunk + k];
        if (start >= at && start < at + c.unpackedSize) chunk = &c;
        at += c.unpackedSize;
    }
    if (!chunk || !chunk->packedSize) return state.SkipWithError("no packed chunk");
    std::vector<std::uint8_t> packed(chunk->packedSize), out;
    for (auto _ : state) {
        if (o.archive.stream()->ReadAt(chunk->offset, packed.data(), packed.size()) !=
            static_cast<std::int64_t>(packed.size()))
            return state.SkipWithError("short read");
        InflateZlib(packed.data(), packed.size(), chunk->unpackedSize, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("mip " + std::to_string(mip) + ": " + std::to_string(chunk->unpackedSize >> 10) +
                   " KiB of " + std::to_string(file->RealSize >> 10) + " KiB");
}

// At 1:1 in the pane's middle: from asking for the tiles in sight of a BA2
// texture read in parts to all of them made and handed to the view.
void TilesAtActualSize(benchmark::State& state, std::uint32_t side) {
    const TBSAFile* file = Archive("textures.ba2").Find(Name(side));
    if (!file) return state.SkipWithError("no entry");
    auto source = std::make_shared<TTileSource>();
    source->Parts = EntryTextureParts(*file);
    if (!ReadTextureHeader(*source->Parts, source->Texture).empty())
        return state.SkipWithError("no texture");
    const int middle = static_cast<int>(side / 2);
    const QRect seen(middle - kPane / 2, middle - kPane / 2, kPane, kPane);
    TTextureTiles tiles(nullptr);
    std::size_t count = 0;
    for (auto _ : state) {
        tiles.SetSource(source);
        tiles.Want(seen);
        count = static_cast<std::size_t>((seen.right() / tiles.TileWidth() - seen.left() / tiles.TileWidth() + 1) *
                                         (seen.bottom() / tiles.TileHeight() - seen.top() / tiles.TileHeight() + 1));
        while (tiles.CachedTiles() < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetLabel(std::to_string(count) + " tiles on " + std::to_string(UsableCpus()) +
                   " cores, " + std::to_string(tiles.CachedBytes() >> 20) + " MB");
}

void Ms(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond);
}

void Register() {
    for (std::uint32_t side : {2048u, 8192u}) {
        const std::string s = std::to_string(side);
        Ms(benchmark::RegisterBenchmark(("SelectToPainted/BSA/" + s).c_str(), SelectToPainted,
                                        "textures.bsa", side));
        Ms(benchmark::RegisterBenchmark(("SelectToPainted/BA2/" + s).c_str(), SelectToPainted,
                                        "textures.ba2", side));
        Ms(benchmark::RegisterBenchmark(("SelectToPainted/BSAInParts/" + s).c_str(),
                                        SelectToPaintedInParts, "textures.bsa", side));
        Ms(benchmark::RegisterBenchmark(("SelectToPainted/BA2InParts/" + s).c_str(),
                                        SelectToPaintedInParts, "textures.ba2", side));
        Ms(benchmark::RegisterBenchmark(("ReadEntry/BSA/" + s).c_str(), ReadEntry, "textures.bsa",
                                        side));
        Ms(benchmark::RegisterBenchmark(("ReadEntry/BA2/" + s).c_str(), ReadEntry, "textures.ba2",
                                        side));
        Ms(benchmark::RegisterBenchmark(("ReadMip/BSA/" + s).c_str(), ReadMipOfBsa, side));
        Ms(benchmark::RegisterBenchmark(("Ba2ChunkOfMip/" + s).c_str(), Ba2ChunkOfMip, side));
        Ms(benchmark::RegisterBenchmark(("PrepareFromMemory/" + s).c_str(), PrepareFromMemory,
                                        side));
        Ms(benchmark::RegisterBenchmark(("DecodeMip/fitting/" + s).c_str(), DecodeMip, side,
                                        std::nullopt));
        Ms(benchmark::RegisterBenchmark(("DecodeMip/0/" + s).c_str(), DecodeMip, side, 0u));
        Ms(benchmark::RegisterBenchmark(("TilesAtActualSize/BA2/" + s).c_str(), TilesAtActualSize,
                                        side));
    }
}

} // namespace

int main(int argc, char** argv) {
    return RunWindowBenchmarks(argc, argv, gDir, [] { WriteArchives(); Register(); });
}
