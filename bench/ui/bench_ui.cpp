// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's speed: opening a 100,000-file archive (load plus
// folder tree) beside the archive core's own Load, filling the list for a
// folder of 10,000 files, sorting a list of 100,000 rows by a column, a
// keystroke in the find bar over 100,000 files, a whole run of the extraction dialog beside the
// same folders extracted straight through the core as pelkran-cli does, and opening bench/run.sh's
// Data folder of 300,000 entries in the Data folder view beside the core's Open.
// Runs offscreen. The small archives are written at start; the open and the
// extraction use bench/run.sh's many.bsa and big.bsa from $PELKRAN_BENCH_DIR
// when it is set (the extraction is skipped without it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QEventLoop>
#include <QPushButton>
#include <QTreeView>

#include "BenchMain.h"
#include "Bsa.h"
#include "BsaWriter.h"
#include "Cpus.h"
#include "DataFolder.h"
#include "DataFolderWindow.h"
#include "DataList.h"
#include "DataTree.h"
#include "ExtractDialog.h"
#include "FileList.h"
#include "FolderTree.h"
#include "MainWindow.h"
#include "RecordingPlatform.h"
#include "TempDir.h"

namespace {

TempDir* gDir = nullptr;

std::string Path(const char* name) { return *gDir / name; }

// An archive of bench/run.sh's set when $PELKRAN_BENCH_DIR names it, else "".
std::string BenchArchive(const char* name) {
    const char* dir = std::getenv("PELKRAN_BENCH_DIR");
    if (!dir || !*dir) return {};
    std::string path = std::string(dir) + "/" + name;
    return std::filesystem::exists(path) ? path : std::string();
}

std::string ManyPath() {
    std::string path = BenchArchive("many.bsa");
    return path.empty() ? Path("many.bsa") : path;
}

// The desktop as the program sees it at work, less the message boxes: a
// real clock and real event handling, so that the progress displays cost
// what they cost on screen.
class TBenchPlatform final : public TPlatform {
  public:
    QStringList Messages;
    TBenchPlatform() { clock_.start(); }
    using TPlatform::ShowMessage;
    void ShowMessage(const TMessage& Message) override { Messages << Message.Text; }
    bool AskYesNo(const TMessage& Question) override {
        Messages << Question.Text;
        return false;
    }
    // Each run writes into an empty folder; a file there is replaced.
    TReplaceAnswer AskReplace(const TMessage& Question) override {
        Messages << Question.Text;
        return TReplaceAnswer::Replace;
    }
    TSaveAnswer AskSaveChanges(const TMessage& Question) override {
        Messages << Question.Text;
        return TSaveAnswer::Discard;
    }
    std::uint32_t GetTickCount() override { return static_cast<std::uint32_t>(clock_.elapsed()); }
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    int ShowModal(QDialog*) override { return 0; }
    void PopupMenu(QMenu*, const QPoint&) override {}
    void Terminate() override {}
    bool OpenDocument(const QString&) override { return true; }
    void OpenUrl(const QString&) override {}
    std::optional<QString> OpenFileDialog(QWidget*, const QString&, const QString&) override {
        return {};
    }
    std::optional<QStringList> OpenFilesDialog(QWidget*, const QString&, const QString&) override {
        return {};
    }
    std::optional<QString> SaveFileDialog(QWidget*, const QString&) override { return {}; }
    std::optional<QString> BrowseForFolder(QWidget*, const QString&, const QString&) override {
        return {};
    }
    Qt::MouseButtons MouseButtons() override { return Qt::LeftButton; }
    Qt::DropAction StartDrag(QWidget*, QMimeData* Data) override {
        delete Data;
        return Qt::IgnoreAction;
    }

  private:
    QElapsedTimer clock_;
};

// Empties the output folder and lets the disk catch up, so that each run
// starts from the same state.
void EmptyFolder(const std::string& path) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    ::sync();
}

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
        if (std::string msg = bsa.Load(ManyPath()); !msg.empty()) {
            state.SkipWithError(msg.c_str());
            return;
        }
    }
}
BENCHMARK(CoreLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// Load with the least progress callback the window can have: one reading
// of a clock per call, as the window's own callback does between displays.
void CoreLoadWithProgress(benchmark::State& state) {
    QElapsedTimer clock;
    clock.start();
    std::uint32_t last = 0;
    for (auto _ : state) {
        TBSA bsa;
        const std::string msg = bsa.Load(ManyPath(), [&](std::string_view, int, int) {
            const auto now = static_cast<std::uint32_t>(clock.elapsed());
            if (now - last > 50) last = now;
        });
        if (!msg.empty()) {
            state.SkipWithError(msg.c_str());
            return;
        }
    }
}
BENCHMARK(CoreLoadWithProgress)->Unit(benchmark::kMillisecond)->UseRealTime();

// What "Open" costs in the window: empty the views, load on the loading
// thread with progress shown every 50 ms, build and show the tree.
template <class TPlatformKind> void WindowOpen(benchmark::State& state) {
    TPlatformKind platform;
    MainWindow form(platform);
    form.show();
    const QString path = QString::fromStdString(ManyPath());
    for (auto _ : state) {
        form.openArchive(path);
        QApplication::processEvents(); // the tree paints its first page
        if (!form.statusText().contains(QStringLiteral("successfully loaded"))) {
            state.SkipWithError(("open failed: " + form.statusText().toStdString()).c_str());
            return;
        }
    }
    std::size_t nodes = 0;
    std::vector<const TTreeNode*> pending{form.folderTreeModel->TopNodes().front().get()};
    while (!pending.empty()) {
        const TTreeNode* node = pending.back();
        pending.pop_back();
        ++nodes;
        for (const auto& child : node->Children) pending.push_back(child.get());
    }
    state.counters["tree_nodes"] = double(nodes);
}
// With the real clock the status shows progress every 50 ms; the recording
// platform's clock stands still, so that nothing but the work is measured.
BENCHMARK_TEMPLATE(WindowOpen, TBenchPlatform)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(WindowOpen, TRecordingPlatform)->Unit(benchmark::kMillisecond)->UseRealTime();

void FillList(benchmark::State& state, const char* archive) {
    TRecordingPlatform platform;
    MainWindow form(platform);
    form.resize(725, 530);
    form.show();
    form.openArchive(QString::fromStdString(Path(archive)));
    TTreeNode* node = form.folderTreeModel->TopNodes().front()->FindChild("sound");
    node = node->FindChild("voice")->FindChild("npc");
    const QModelIndex index = form.folderTreeModel->IndexFromNode(node);
    form.folderTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    for (auto _ : state) {
        // A fresh archive each time for compressed entries, whose sizes are
        // read on the first display only; that first display is measured.
        state.PauseTiming();
        for (TBSAFile& file : form.archiveFolders[0]->Files)
            if (file.Compressed) file.RealSize = -1;
        state.ResumeTiming();
        form.showSelectedFolder();
        QApplication::processEvents(); // the list paints its first page
    }
    state.counters["rows"] = double(form.fileListModel->rowCount());
}
BENCHMARK_CAPTURE(FillList, stored_10000, "big_folder.bsa")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(FillList, compressed_10000, "big_folder_z.bsa")->Unit(benchmark::kMillisecond)->UseRealTime();

// A click on a column header with every file of many.bsa listed (100,000
// rows in a shown view): the first sort by a text column builds its
// collation keys, a second click (reversing) reuses them.
void SortList(benchmark::State& state, int column, bool reverse) {
    TBSA bsa;
    if (std::string msg = bsa.Load(ManyPath()); !msg.empty()) {
        state.SkipWithError(msg.c_str());
        return;
    }
    std::vector<TListItem> items;
    for (TBSAFolder* folder : bsa.getFolders())
        for (TBSAFile& file : folder->Files) {
            items.push_back(MakeListItem(file));
            items.back().Folder = QString::fromStdString(folder->Name);
        }
    TFileListModel model;
    QTreeView view;
    view.setModel(&model);
    view.setUniformRowHeights(true);
    view.resize(725, 500);
    view.show();
    for (auto _ : state) {
        state.PauseTiming();
        model.SetItems(items);
        if (reverse) model.sort(column, Qt::AscendingOrder);
        QApplication::processEvents();
        state.ResumeTiming();
        model.sort(column, reverse ? Qt::DescendingOrder : Qt::AscendingOrder);
        QApplication::processEvents(); // the list paints its first page
    }
    state.counters["rows"] = double(model.rowCount());
}
BENCHMARK_CAPTURE(SortList, name_100000, ColumnName, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SortList, name_reversed_100000, ColumnName, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SortList, ext_100000, ColumnExt, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SortList, real_size_100000, ColumnRealSize, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SortList, compressed_100000, ColumnCompressed, false)->Unit(benchmark::kMillisecond)->UseRealTime();

// A keystroke in the find bar with many.bsa open (100,000 files): from the
// text's change (the 150 ms rest left out) until the list shows the result
// and has painted. The first search, which makes every file's row once, is
// left out too; its time is the "index" counter.
void Search(benchmark::State& state, const char* text) {
    TRecordingPlatform platform;
    MainWindow form(platform);
    form.resize(725, 530);
    form.show();
    form.setSearchDelay(0);
    form.openArchive(QString::fromStdString(ManyPath()));
    form.showFindBar();
    QEventLoop loop;
    QObject::connect(&form, &MainWindow::statusTextChanged, &loop, [&](const QString& status) {
        if (status.startsWith(QStringLiteral("Found "))) loop.quit();
    });
    QElapsedTimer first;
    first.start();
    form.findEdit->setText(QStringLiteral("warm"));
    loop.exec();
    state.counters["index_ms"] = double(first.elapsed());
    const QString query = QString::fromUtf8(text);
    for (auto _ : state) {
        state.PauseTiming();
        form.findEdit->setText(QStringLiteral("first"));
        loop.exec();
        state.ResumeTiming();
        form.findEdit->setText(query);
        loop.exec();
        QApplication::processEvents(); // the list paints its first page
    }
    state.counters["rows"] = double(form.fileListModel->rowCount());
}
BENCHMARK_CAPTURE(Search, no_match, "zzz")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Search, substring_2000, "segment_7_")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Search, substring_all_100000, "dds")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Search, wildcard_500, "*city3\\*_1?_d.dds")->Unit(benchmark::kMillisecond)->UseRealTime();

// Loads big.bsa for the extraction benchmarks; false (the benchmark skipped)
// when it is not there.
bool LoadBig(benchmark::State& state, TBSA& bsa) {
    const std::string archive = BenchArchive("big.bsa");
    if (archive.empty()) {
        state.SkipWithError("PELKRAN_BENCH_DIR with big.bsa not set");
        return false;
    }
    if (std::string msg = bsa.Load(archive); !msg.empty()) {
        state.SkipWithError(msg.c_str());
        return false;
    }
    return true;
}

// Every folder of big.bsa through the core, as pelkran-cli extract does it:
// one call per folder with one extracting thread per core.
void CoreExtract(benchmark::State& state) {
    TBSA bsa;
    if (!LoadBig(state, bsa)) return;
    const std::string out = *gDir / "core-out";
    const unsigned jobs = UsableCpus();
    std::size_t files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EmptyFolder(out);
        state.ResumeTiming();
        files = 0;
        for (TBSAFolder* folder : bsa.getFolders())
            folder->Extract(out, true, [&](const std::string&, int, TBSAExtractResult&) { ++files; },
                            true, jobs);
    }
    state.counters["files"] = double(files);
}
BENCHMARK(CoreExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// A whole run of the extraction dialog over every folder of big.bsa: the
// click on "Extract" to the "Complete" box, the dialog shown and painting.
void DialogExtract(benchmark::State& state) {
    TBSA bsa;
    if (!LoadBig(state, bsa)) return;
    const std::string out = *gDir / "dialog-out";
    TBenchPlatform platform;
    QWidget owner;
    ExtractDialog dialog(platform, &owner);
    dialog.setFolders(bsa.getFolders());
    dialog.outputFolderEdit->setText(QString::fromStdString(out));
    dialog.show();
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        EmptyFolder(out);
        platform.Messages.clear();
        state.ResumeTiming();
        dialog.extractButton->click();
        if (platform.Messages != QStringList{QStringLiteral("Complete")}) {
            state.SkipWithError("the run did not complete");
            return;
        }
    }
    state.counters["files"] = double(dialog.extractedCount);
}
BENCHMARK(DialogExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- The Data folder view -------------------------------------------------------------

// bench/run.sh's Data folder (30 archives, 300,000 entries, 20,000 loose
// files) when $PELKRAN_BENCH_DIR holds it, else "".
std::string BenchDataRoot() {
    const char* dir = std::getenv("PELKRAN_BENCH_DIR");
    if (!dir || !*dir) return {};
    const std::string root = std::string(dir) + "/data";
    return std::filesystem::exists(root + "/Game/Data") ? root : std::string();
}

// Options that read the bench folder alone, without the hash cache.
TDataFolderOptions BenchDataOptions(const std::string& root) {
    TDataFolderOptions options;
    options.MyGamesFolder = root + "/MyGames";
    options.AppDataFolder = root + "/AppData";
    options.SteamRoots = {root + "/no-steam"};
    options.HashCacheFile = "-";
    return options;
}

void DataCoreOpen(benchmark::State& state) {
    const std::string root = BenchDataRoot();
    if (root.empty()) {
        state.SkipWithError("PELKRAN_BENCH_DIR holds no data folder: run bench/run.sh first");
        return;
    }
    for (auto _ : state) {
        TDataFolder data;
        if (std::string msg = data.Open(root + "/Game/Data", BenchDataOptions(root));
            !msg.empty()) {
            state.SkipWithError(msg.c_str());
            return;
        }
    }
}
BENCHMARK(DataCoreOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

// What "Open Data folder..." costs once the folder is chosen: the read on
// its own thread with progress shown every 50 ms, the tree built, counted
// and shown, the notes and the counts.
void DataWindowOpen(benchmark::State& state) {
    const std::string root = BenchDataRoot();
    if (root.empty()) {
        state.SkipWithError("PELKRAN_BENCH_DIR holds no data folder: run bench/run.sh first");
        return;
    }
    TBenchPlatform platform;
    DataFolderWindow view(platform);
    const QString folder = QString::fromStdString(root + "/Game/Data");
    for (auto _ : state) {
        view.openDataFolder(folder, BenchDataOptions(root));
        QApplication::processEvents(); // the tree paints its first page
        if (!view.dataFolder()) {
            state.SkipWithError(("open failed: " + view.statusText().toStdString()).c_str());
            return;
        }
    }
    state.counters["paths"] = double(view.dataFolder()->Paths().size());
    state.counters["folders"] = double(view.dataFolder()->Folders().size());
}
BENCHMARK(DataWindowOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

// "Conflicts only" and back, with every folder of the tree expanded: the
// tree's nodes come and go, and the largest folder, selected, is listed
// again each time.
void DataWindowFilter(benchmark::State& state) {
    const std::string root = BenchDataRoot();
    if (root.empty()) {
        state.SkipWithError("PELKRAN_BENCH_DIR holds no data folder: run bench/run.sh first");
        return;
    }
    TRecordingPlatform platform;
    DataFolderWindow view(platform);
    view.openDataFolder(QString::fromStdString(root + "/Game/Data"), BenchDataOptions(root));
    view.folderTree->expandAll();
    const TDataNode* largest = view.treeModel->Root();
    std::vector<const TDataNode*> pending{largest};
    while (!pending.empty()) {
        const TDataNode* node = pending.back();
        pending.pop_back();
        const auto own = [&](const TDataNode* n) {
            return n->Folder < 0 ? 0u
                                 : view.dataFolder()->Folders()[std::size_t(n->Folder)].PathCount;
        };
        if (own(node) > own(largest)) largest = node;
        for (const auto& child : node->Children)
            pending.push_back(child.get());
    }
    view.folderTree->selectionModel()->setCurrentIndex(view.treeFilter->IndexFromNode(largest),
                                                       QItemSelectionModel::ClearAndSelect);
    view.showSelectedFolder();
    for (auto _ : state) {
        view.setFilter(TDataFilter::Conflicts);
        view.setFilter(TDataFilter::All);
    }
    state.counters["listed"] = double(view.listModel->rowCount());
}
BENCHMARK(DataWindowFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return RunWindowBenchmarks(argc, argv, gDir, [] { WriteArchives(); });
}
