#pragma once
// The main of a benchmark that needs only an application on the offscreen platform.

#include <QApplication>
#include <benchmark/benchmark.h>

inline int run_offscreen_benchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
