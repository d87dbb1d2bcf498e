// main() of the benchmark programs that draw: Qt's offscreen platform unless another is set.
#pragma once

#include <benchmark/benchmark.h>

#include <QGuiApplication>

namespace qw::bench {

inline int runBenchmarksWithQt(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace qw::bench
