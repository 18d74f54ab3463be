// SPDX-License-Identifier: GPL-3.0-or-later
// String tables in the preview pane: from the selection of a .strings
// table of N strings to its rows shown and the pane painted, and typing a
// filter over the 100,000 rows of the largest. The time the window's
// thread spends (its CPU time while the pane reads and prepares the table on
// its worker, and while the rows are shown) is the main_ms counter: that is
// what freezes the window. The benchmark's own time is the wall time from
// the selection to the painted pane.
//
// Measured (15 cores, offscreen): 100,000 strings take 6 ms of the window's
// thread and 28 ms from selection to painted, and the filter 15 ms, where
// items made per row took 162 ms for 2,500 strings, 2.5 s for 10,000, 40 s
// for 40,000 and 270 s for 100,000, and the filter 265 ms.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTableView>

#include "BenchMain.h"
#include "PreviewPane.h"
#include "TempDir.h"

namespace {

TempDir* gDir = nullptr;

void PutU32(std::string& Out, std::uint32_t Value) {
    for (int i = 0; i < 4; ++i) Out += static_cast<char>(Value >> (8 * i));
}

// A .strings table: count, data size, (id, offset) records, then the texts
// each ending with a zero byte.
std::shared_ptr<const std::string> Table(int Count) {
    static const char* const kWords[] = {"Iron", "Steel", "Sword", "Dagger", "Helmet", "Ebony",
                                         "Glass", "Bow", "Shield", "Potion", "of", "the"};
    std::string directory, data;
    std::uint32_t seed = 12345;
    for (int i = 0; i < Count; ++i) {
        PutU32(directory, static_cast<std::uint32_t>(0x10000 + i));
        PutU32(directory, static_cast<std::uint32_t>(data.size()));
        const int words = 2 + i % 5;
        for (int w = 0; w < words; ++w) {
            seed = seed * 1103515245u + 12345u;
            if (w) data += ' ';
            data += kWords[(seed >> 16) % std::size(kWords)];
        }
        data += ' ' + std::to_string(i);
        data += '\0';
    }
    std::string table;
    PutU32(table, static_cast<std::uint32_t>(Count));
    PutU32(table, static_cast<std::uint32_t>(data.size()));
    return std::make_shared<const std::string>(table + directory + data);
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

TPreviewReader Reader(const std::shared_ptr<const std::string>& Bytes) {
    return [Bytes](std::vector<std::uint8_t>& Out) {
        Out.assign(Bytes->begin(), Bytes->end());
        return std::string();
    };
}

// Shows the table in Pane and waits, without spinning, until it shows.
void ShowTable(TPreviewPane& Pane, const std::shared_ptr<const std::string>& Bytes) {
    QEventLoop loop;
    const QMetaObject::Connection shown =
        QObject::connect(&Pane, &TPreviewPane::Shown, &loop, &QEventLoop::quit);
    Pane.ShowEntry(QStringLiteral("strings\\big_english.strings"), Reader(Bytes), {});
    loop.exec();
    QObject::disconnect(shown);
    Pane.repaint(); // the rows in sight painted
}

void SelectToShown(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto bytes = Table(count);
    TPreviewPane pane;
    pane.resize(700, 700);
    pane.QWidget::show();
    QApplication::processEvents();
    double main = 0;
    for (auto _ : state) {
        pane.ShowNothing();
        QApplication::processEvents();
        const double cpu = ThreadSeconds(), wall = WallSeconds();
        ShowTable(pane, bytes);
        state.SetIterationTime(WallSeconds() - wall);
        main += ThreadSeconds() - cpu;
        if (pane.Kind() != TPreviewKind::Strings || pane.StringView->model()->rowCount() != count)
            return state.SkipWithError("the table did not show whole");
    }
    state.counters["main_ms"] =
        benchmark::Counter(main * 1000 / static_cast<double>(state.iterations()));
}

// Typing a filter over the shown table, and clearing it again.
void FilterTable(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto bytes = Table(count);
    TPreviewPane pane;
    pane.resize(700, 700);
    pane.QWidget::show();
    ShowTable(pane, bytes);
    double main = 0;
    int shown = 0;
    for (auto _ : state) {
        const double cpu = ThreadSeconds(), wall = WallSeconds();
        pane.StringFilter->setText(QStringLiteral("ebony dagger"));
        QApplication::processEvents();
        pane.repaint();
        shown = pane.StringView->model()->rowCount();
        pane.StringFilter->clear();
        QApplication::processEvents();
        pane.repaint();
        state.SetIterationTime(WallSeconds() - wall);
        main += ThreadSeconds() - cpu;
        if (pane.StringView->model()->rowCount() != count)
            return state.SkipWithError("the filter did not clear");
    }
    state.counters["main_ms"] =
        benchmark::Counter(main * 1000 / static_cast<double>(state.iterations()));
    state.counters["matching"] = shown;
}

BENCHMARK(SelectToShown)
    ->Arg(2500)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FilterTable)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWindowBenchmarks(argc, argv, gDir, [] {});
}
