// The GDI+ backend's curl frame under Wine against the Qt backend's, in the same run: the same
// engine and the same book (reader/probe/draw_scenes.h, 802 x 590 canvas as the engine
// benchmark's BM_CurlFrame), the Qt frames timed here, the GDI+ frames by qwdraw_probe.exe
// --bench-curl. Counters: mean and longest frame of each, gdiplus_per_qt (the goal is at most 3)
// and within_tick (1 when the longest GDI+ frame fits one 16 ms timer tick). Load on the machine
// shows in the longest frames first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "drawing/qt/qt_backend.h"
#include "probe/draw_scenes.h"
#include "qt_bench_main.h"

namespace {

using namespace qw;

constexpr int kFrames = 300;

struct Frames {
    double meanUs = 0;
    double maxUs = 0;
};

Frames qtFrames(int frames)
{
    static std::unique_ptr<drawing::Backend> backend = std::move(drawing::qt::createQtBackend()).value();
    auto curl = std::move(probe::CurlFrame::make(*backend)).value();
    for (int k = 0; k < 5; ++k)
        curl->step();
    Frames out;
    double total = 0;
    for (int k = 0; k < frames; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(curl->step());
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        total += us;
        out.maxUs = std::max(out.maxUs, us);
    }
    out.meanUs = total / frames;
    return out;
}

// The probe's own timing line; nullopt-like zero frames when it did not run.
Frames gdiplusFrames(int frames, std::string& error)
{
#if defined(QW_DRAW_PROBE_EXE) && defined(QW_WINE)
    const std::string setUp = "bash '" + std::string(QW_WINE_PREFIX_SCRIPT) + "' '" + QW_WINE_PREFIX_DIR + "'";
    if (std::system(setUp.c_str()) != 0) {
        error = "the Wine prefix could not be made";
        return {};
    }
    const std::string run = "WINEPREFIX='" + std::string(QW_WINE_PREFIX_DIR) + "' WINEDEBUG=-all '" + QW_WINE +
                            "' '" + QW_DRAW_PROBE_EXE + "' --bench-curl " + std::to_string(frames) + " 2>/dev/null";
    FILE* pipe = popen(run.c_str(), "r");
    if (pipe == nullptr) {
        error = "wine did not start";
        return {};
    }
    char line[256];
    Frames out;
    int count = 0;
    double minUs = 0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::sscanf(line, "curl_frames %d mean_us %lf max_us %lf min_us %lf", &count, &out.meanUs, &out.maxUs,
                        &minUs) == 4)
            break;
    }
    pclose(pipe);
    if (count == 0)
        error = "qwdraw_probe.exe printed no timing";
    return out;
#else
    (void)frames;
    error = "built without the Windows probe or Wine";
    return {};
#endif
}

void BM_CurlFrameGdiplusUnderWineVsQt(benchmark::State& state)
{
    Frames qt;
    Frames gdiplus;
    std::string error;
    for (auto _ : state) {
        qt = qtFrames(kFrames);
        gdiplus = gdiplusFrames(kFrames, error);
    }
    state.counters["qt_mean_us"] = qt.meanUs;
    state.counters["qt_max_us"] = qt.maxUs;
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.counters["gdiplus_mean_us"] = gdiplus.meanUs;
    state.counters["gdiplus_max_us"] = gdiplus.maxUs;
    state.counters["gdiplus_per_qt"] = qt.meanUs > 0 ? gdiplus.meanUs / qt.meanUs : 0;
    state.counters["within_tick"] = gdiplus.maxUs <= 16000 ? 1 : 0;
}
BENCHMARK(BM_CurlFrameGdiplusUnderWineVsQt)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qw::bench::runBenchmarksWithQt(argc, argv); }
