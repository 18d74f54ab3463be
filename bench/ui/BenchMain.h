// SPDX-License-Identifier: GPL-3.0-or-later
// The start both window benchmarks share: a Qt application (offscreen
// unless a platform is set), a scratch folder that Prepare fills with what
// the benchmarks read, then Google Benchmark's run.
#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>

#include "TempDir.h"

template <class TPrepare> int RunWindowBenchmarks(int argc, char** argv, TempDir*& Dir, TPrepare&& Prepare) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TempDir dir;
    Dir = &dir;
    Prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
