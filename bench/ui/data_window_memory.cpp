// SPDX-License-Identifier: GPL-3.0-or-later
// data_window_memory OUTDIR [RUNS]: what the Data folder window holds on to.
// Opens the instance make_mod_instance wrote in OUTDIR in the window (with
// a hash cache of its own, emptied before each open), runs "Check
// conflicts" after each of RUNS opens (5 unless given), closes the window,
// and prints the resident memory (VmRSS) before the first open, after each
// run and after closing, in MB, with what malloc hands out at the moment.
// PELKRAN_MALLOC_DEFAULTS=1 leaves the allocator's settings as they are.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>

#include <QApplication>
#include <QDialog>

#include "DataFolderWindow.h"
#include "FreedMemory.h"
#include "RecordingPlatform.h"

namespace {

// Bytes malloc hands out at the moment (all arenas, mmapped blocks too).
double InUseMb() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// "RssAnon ... MB, RssFile ... MB": memory of the program's own against
// pages of mapped files (the program's libraries, paged in as they run).
std::string Split() {
    std::ifstream in("/proc/self/status");
    std::string out;
    for (std::string line; std::getline(in, line);)
        for (const char* key : {"RssAnon:", "RssFile:"})
            if (line.rfind(key, 0) == 0) {
                char text[64];
                std::snprintf(text, sizeof text, "%s%s %.1f MB", out.empty() ? "" : ", ", key,
                              std::strtod(line.c_str() + std::string(key).size(), nullptr) / 1024.0);
                out += text;
            }
    return out;
}

double ResidentMb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: data_window_memory OUTDIR [RUNS]\n");
        return 2;
    }
    const std::string root = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program does at its start (src/app/main.cpp), unless asked not to.
    if (!std::getenv("PELKRAN_MALLOC_DEFAULTS")) LimitRetainedMemory();
    QApplication app(argc, argv);
    TRecordingPlatform platform;
    auto* view = new DataFolderWindow(platform);
    platform.OnModal = [&](QDialog* dialog) {
        while (dialog->isVisible())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    TDataFolderOptions o;
    o.MyGamesFolder = root + "/MyGames";
    o.SteamRoots = {root + "/no-steam"};
    o.InstanceFolder = root + "/Instance";
    o.HashCacheFile = root + "/memory-cache.sqlite";
    view->show();
    QApplication::processEvents();
    const double before = ResidentMb();
    std::printf("before opening        %7.1f MB (%s; malloc in use %.1f MB)\n", before, Split().c_str(), InUseMb());
    for (int r = 0; r < runs; ++r) {
        for (const char* tail : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(o.HashCacheFile + tail);
        view->openDataFolder(QString::fromStdString(root + "/Game/Data"), o);
        if (!view->dataFolder()) {
            std::fprintf(stderr, "open failed: %s\n", view->statusText().toStdString().c_str());
            return 1;
        }
        const TDataCounts counts = view->dataFolder()->Counts();
        std::printf("opened %d               %7.1f MB  %zu unknown\n", r + 1, ResidentMb(), counts.Unknown);
        view->checkConflicts();
        QApplication::processEvents();
        std::printf("after run %d            %7.1f MB  %s\n", r + 1, ResidentMb(),
                    view->statusText().toStdString().c_str());
    }
    const double afterRuns = ResidentMb();
    view->close();
    for (int k = 0; k < 10; ++k)
        QApplication::processEvents();
    const double afterClose = ResidentMb();
    const std::string closedSplit = Split();
    const double closedInUse = InUseMb();
    std::printf("after %d runs           %7.1f MB\nafter closing          %7.1f MB (%+.0f%% of before; %s; malloc in use %.1f MB)\n",
                runs, afterRuns, afterClose, 100.0 * (afterClose - before) / before, closedSplit.c_str(), closedInUse);
    delete view;
    return 0;
}
