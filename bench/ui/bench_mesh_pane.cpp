// SPDX-License-Identifier: GPL-3.0-or-later
// Mesh preview speed and memory: a selected 100,000-triangle Skyrim Special
// Edition mesh (two shapes of 50,000 triangles, each with its own 2048 ×
// 2048 BC7 diffuse texture with all its mips, all in one version 105 BSA)
// from selection to the first frame drawn, and to the frame with both
// textures; and the memory the shown mesh holds (resident, after the
// selection less before), against three times the mesh file plus the
// decoded textures. Run under a display with OpenGL (Xvfb with Mesa's
// software renderer: bench/ui/run.sh); without one the first "frame" is the
// panel filled. Not a test: it prints figures.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "Bsa.h"
#include "BsaWriter.h"
#include "Dds.h"
#include "MeshFiles.h"
#include "MeshPage.h"
#include "MeshView.h"
#include "NifWriter.h"
#include "PreviewPane.h"
#include "TempDir.h"

namespace {

std::uint64_t Next(std::uint64_t& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
}

// A side × side BC7 texture with all its mips, of random blocks of every mode.
std::string Bc7Texture(std::uint32_t side, std::uint64_t seed) {
    std::string dds(kDdsMaxHeaderSize, '\0');
    std::uint8_t mips = 0;
    for (std::uint32_t s = side;; s = std::max(1u, s / 2)) {
        ++mips;
        if (s == 1) break;
    }
    dds.resize(BuildDdsHeader({static_cast<std::uint16_t>(side), static_cast<std::uint16_t>(side), mips, 98, false},
                              reinterpret_cast<std::uint8_t*>(dds.data())));
    for (std::uint32_t s = side;; s = std::max(1u, s / 2)) {
        const std::size_t blocks = std::size_t{(s + 3) / 4} * ((s + 3) / 4);
        for (std::size_t b = 0; b < blocks; ++b) {
            char block[16];
            for (int i = 0; i < 16; i += 8) {
                const std::uint64_t v = Next(seed);
                std::memcpy(block + i, &v, 8);
            }
            const unsigned mode = static_cast<unsigned>(Next(seed) % 8);
            block[0] = static_cast<char>((static_cast<unsigned>(block[0]) & ~((2u << mode) - 1)) | (1u << mode));
            dds.append(block, 16);
        }
        if (s == 1) break;
    }
    return dds;
}

// A grid of Cells × Cells quads on z = Z: (Cells + 1)² vertices, 2 Cells² triangles.
testnif::Mesh Grid(int Cells, float Z) {
    testnif::Mesh m;
    for (int y = 0; y <= Cells; ++y)
        for (int x = 0; x <= Cells; ++x) {
            const float u = float(x) / Cells, v = float(y) / Cells;
            m.positions.insert(m.positions.end(), {u * 100 - 50, v * 100 - 50, Z + 5 * std::sin(u * 12) * std::cos(v * 9)});
            m.normals.insert(m.normals.end(), {0, 0, 1});
            m.uvs.insert(m.uvs.end(), {u * 4, v * 4});
            m.colors.insert(m.colors.end(), {1, 1, 1, 1});
        }
    for (int y = 0; y < Cells; ++y)
        for (int x = 0; x < Cells; ++x) {
            const auto at = [&](int X, int Y) { return static_cast<std::uint16_t>(Y * (Cells + 1) + X); };
            m.triangles.insert(m.triangles.end(), {at(x, y), at(x + 1, y), at(x, y + 1), at(x, y + 1), at(x + 1, y), at(x + 1, y + 1)});
        }
    return m;
}

std::string BenchNif() {
    testnif::Writer w(testnif::Game::SkyrimSE);
    std::vector<int> shapes;
    for (int i = 0; i < 2; ++i) {
        const int set = w.TextureSet({"textures\\bench\\part" + std::to_string(i) + "_d.dds"});
        const int shader = w.Lighting("", set);
        // 158 × 158 quads: 49,928 triangles each, 99,856 in all; 100,000 with
        // the last rows below.
        testnif::Mesh m = Grid(158, float(i) * 20);
        const int extra = i == 0 ? 72 : 72; // 2 × 72 triangles more
        for (int t = 0; t < extra; ++t) m.triangles.insert(m.triangles.end(), {0, 1, 159});
        shapes.push_back(w.BSTriShape("BSTriShape", "Part" + std::to_string(i), {}, m, shader));
    }
    const std::vector<std::uint8_t> bytes = w.Bytes({w.Node("BSFadeNode", "Bench", {}, shapes)});
    return {bytes.begin(), bytes.end()};
}

std::uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TempDir dir;
    const std::string nif = BenchNif();
    std::vector<testbsa::File> textures;
    for (int i = 0; i < 2; ++i) textures.push_back({"part" + std::to_string(i) + "_d.dds", Bc7Texture(2048, 77 + i)});
    testbsa::Options options;
    options.version = 105;
    testbsa::WriteArchive(dir / "Bench.bsa", {{"meshes", {{"bench.nif", nif}}}, {"textures\\bench", textures}}, options);
    TBSA archive;
    if (const std::string error = archive.Load(dir / "Bench.bsa"); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const TBSAFile* mesh = nullptr;
    std::uint64_t textureFile = 0;
    for (const TBSAFolder* folder : archive.getFolders())
        for (const TBSAFile& f : folder->Files) {
            if (f.Name == "bench.nif") mesh = &f;
            else textureFile = f.DataSize;
        }
    auto files = std::make_shared<TArchiveMeshFiles>(archive, TNameEncoding::Automatic);
    files->Where("warm the index");

    TPreviewPane pane;
    pane.resize(900, 800);
    pane.QWidget::show();
    (void)QTest::qWaitForWindowExposed(&pane);
    QString why;
    const bool drawing = MeshDrawingAvailable(&why);
    std::printf("mesh file %.1f MB, %zu-triangle mesh; each texture file %.1f MB (2048² BC7, 12 mips); drawing: %s\n",
                nif.size() / 1048576.0, std::size_t{100000}, textureFile / 1048576.0,
                drawing ? "OpenGL" : qPrintable(QStringLiteral("none (") + why + u')'));

    std::vector<double> first, textured, held;
    const int runs = 7;
    for (int run = 0; run < runs; ++run) {
        pane.ShowNothing();
        QTest::qWait(50);
        // What the mesh shown before freed goes back first.
        malloc_trim(0);
        const std::uint64_t before = ResidentBytes();
        int frames = 0;
        QMetaObject::Connection counting;
        if (pane.MeshPage->View)
            counting = QObject::connect(pane.MeshPage->View, &QOpenGLWidget::frameSwapped, [&] { ++frames; });
        QElapsedTimer timer;
        timer.start();
        pane.ShowEntry(QStringLiteral("meshes\\bench.nif"),
                       [mesh](std::vector<std::uint8_t>& Bytes) {
                           TBSAExtractResult r;
                           mesh->Extract(r);
                           Bytes = std::move(r.Data);
                           return r.Success ? std::string() : r.ErrorMsg;
                       },
                       {}, nullptr, files);
        // The first frame with the mesh: drawn once it shows.
        while (pane.Kind() != TPreviewKind::Mesh) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const int framesAtShow = frames;
        while (pane.MeshPage->View && frames == framesAtShow)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        first.push_back(timer.nsecsElapsed() / 1e6);
        const int framesBefore = frames;
        const auto withTextures = [&] {
            return pane.MeshPage->PicturesShown() && (!pane.MeshPage->View || frames > framesBefore);
        };
        while (!withTextures()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        textured.push_back(timer.nsecsElapsed() / 1e6 - first.back());
        QObject::disconnect(counting);
        held.push_back(double(ResidentBytes()) - double(before));
        if (pane.MeshPage->Decoded().size() != 2) {
            std::fprintf(stderr, "textures not decoded\n");
            return 1;
        }
    }
    std::printf("%s\n", qPrintable(pane.InfoText()));
    std::uint64_t decoded = 0;
    for (const TMeshPage::TDecoded& d : pane.MeshPage->Decoded()) decoded += std::uint64_t{d.Width} * d.Height * 4;
    const double bound = 3.0 * nif.size() + double(decoded);
    std::printf("selection to first frame: median %.1f ms (first run %.1f ms)\n", Median(first), first.front());
    std::printf("textures following it: median %.1f ms (first run %.1f ms); decoded %.1f MB (mip of 1024²)\n",
                Median(textured), textured.front(), decoded / 1048576.0);
    std::printf("resident memory held by the shown mesh: median %.1f MB (first run %.1f MB); bound 3 × file + "
                "decoded = %.1f MB\n",
                Median(held) / 1048576.0, held.front() / 1048576.0, bound / 1048576.0);
    return 0;
}
