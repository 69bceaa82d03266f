#pragma once
// The main of a benchmark that needs only an application on the offscreen platform
// (a subclass of QApplication where the benchmark times its turns).

#include <QApplication>
#include <benchmark/benchmark.h>

template <class Application = QApplication>
int run_offscreen_benchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
