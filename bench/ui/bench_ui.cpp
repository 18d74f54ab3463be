// The window program's speed: opening a 100,000-file archive (load plus
// folder tree) beside the archive core's own Load, and filling the list for
// a folder of 10,000 files. Runs offscreen; archives are written at start.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <QApplication>

#include "BsaWriter.h"
#include "FileList.h"
#include "FolderTree.h"
#include "TempDir.h"
#include "Unit1.h"
#include "bsa.h"
#include "platform/RecordingPlatform.h"

namespace {

TempDir* gDir = nullptr;

std::string Path(const char* name) { return *gDir / name; }

void WriteArchives() {
    // 100,000 tiny stored files in 2,000 folders, the core benchmark's shape.
    std::vector<testbsa::Folder> many;
    for (int f = 0; f < 2000; ++f) {
        testbsa::Folder folder{"textures\\architecture\\city" + std::to_string(f / 50) + "\\block" +
                                   std::to_string(f),
                               {}};
        for (int i = 0; i < 50; ++i)
            folder.files.push_back(
                {"wall_segment_" + std::to_string(i) + "_d.dds", std::to_string(i), {}, {}, {}});
        many.push_back(std::move(folder));
    }
    testbsa::WriteFile(Path("many.bsa"), testbsa::Build(many).bytes);

    // One folder of 10,000 files, stored and compressed, names in mixed case
    // and out of order so that sorting has work to do.
    for (bool compressed : {false, true}) {
        testbsa::Folder folder{"sound\\voice\\npc", {}};
        for (int i = 0; i < 10000; ++i) {
            const int n = (i * 7919) % 10000;
            std::string name = (n % 3 ? "Line_" : "line_") + std::to_string(n) + ".wav";
            folder.files.push_back({name, "x", compressed, {}, {}});
        }
        testbsa::Options options;
        options.archiveFlags = compressed ? 0x7 : 0x3;
        testbsa::WriteFile(Path(compressed ? "big_folder_z.bsa" : "big_folder.bsa"),
                           testbsa::Build({folder}, options).bytes);
    }
}

void CoreLoad(benchmark::State& state) {
    for (auto _ : state) {
        TBSA bsa;
        if (std::string msg = bsa.Load(Path("many.bsa")); !msg.empty()) {
            state.SkipWithError(msg.c_str());
            return;
        }
    }
}
BENCHMARK(CoreLoad)->Unit(benchmark::kMillisecond);

// What "Open" costs in the window: empty the views, load with progress,
// build and show the tree.
void WindowOpen(benchmark::State& state) {
    TRecordingPlatform platform;
    TMainForm form(platform);
    const QString path = QString::fromStdString(Path("many.bsa"));
    for (auto _ : state) {
        form.OpenArchive(path);
        if (!form.StatusText().contains(QStringLiteral("successfully loaded"))) {
            state.SkipWithError("open failed");
            return;
        }
    }
    std::size_t nodes = 0;
    std::vector<const TTreeNode*> pending{form.FoldersModel->TopNodes().front().get()};
    while (!pending.empty()) {
        const TTreeNode* node = pending.back();
        pending.pop_back();
        ++nodes;
        for (const auto& child : node->Children) pending.push_back(child.get());
    }
    state.counters["tree_nodes"] = double(nodes);
}
BENCHMARK(WindowOpen)->Unit(benchmark::kMillisecond);

void FillList(benchmark::State& state, const char* archive) {
    TRecordingPlatform platform;
    TMainForm form(platform);
    form.resize(725, 530);
    form.show();
    form.OpenArchive(QString::fromStdString(Path(archive)));
    TTreeNode* node = form.FoldersModel->TopNodes().front()->FindChild("sound");
    node = node->FindChild("voice")->FindChild("npc");
    const QModelIndex index = form.FoldersModel->IndexFromNode(node);
    form.FoldersTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    for (auto _ : state) {
        // A fresh archive each time for compressed entries, whose sizes are
        // read on the first display only; that first display is measured.
        state.PauseTiming();
        for (TBSAFile& file : form.ArchiveFolders[0]->Files)
            if (file.Compressed) file.RealSize = -1;
        state.ResumeTiming();
        form.FoldersTreeClick();
        QApplication::processEvents(); // the list paints its first page
    }
    state.counters["rows"] = double(form.FilesModel->rowCount());
}
BENCHMARK_CAPTURE(FillList, stored_10000, "big_folder.bsa")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillList, compressed_10000, "big_folder_z.bsa")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TempDir dir;
    gDir = &dir;
    WriteArchives();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
