// The floor of a page-curl frame: one smoothed draw of a full 802 × 590 spread picture at a
// sub-pixel offset, against the plain block copy of the same pixels, in the same run.
#include <benchmark/benchmark.h>

#include <memory>

#include "drawing/backend.h"
#include "drawing/qt/qt_backend.h"
#include "qt_bench_main.h"

namespace {

using namespace qw::drawing;

constexpr int kSpreadWidth = 802;
constexpr int kSpreadHeight = 590;

Backend& backend()
{
    static std::unique_ptr<Backend> b = std::move(qt::createQtBackend()).value();
    return *b;
}

// A spread with some structure, so scaling has real work to do.
std::unique_ptr<Image> spreadPicture()
{
    auto image = std::move(backend().createImage(kSpreadWidth, kSpreadHeight)).value();
    auto g = std::move(backend().createGraphics(*image)).value();
    auto ramp = std::move(backend().createLinearGradientBrush(
                              {0, 0}, {37, 23}, 0xFFF5EBD2, 0xFF202020, WrapMode::TileFlipXY))
                    .value();
    g->fillRectangle(*ramp, {0, 0, kSpreadWidth, kSpreadHeight});
    return image;
}

void BM_SmoothSpreadDrawAtSubPixelOffset(benchmark::State& state)
{
    auto picture = spreadPicture();
    auto target = std::move(backend().createSurface(kSpreadWidth, kSpreadHeight)).value();
    Graphics& g = target->graphics();
    g.setSmoothing(true);
    for (auto _ : state) {
        g.drawImage(*picture, RectF{0.37, 0.61, kSpreadWidth, kSpreadHeight});
        benchmark::DoNotOptimize(target->pixel(400, 300));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmoothSpreadDrawAtSubPixelOffset)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SpreadBlockCopy(benchmark::State& state)
{
    auto source = std::move(backend().createSurface(kSpreadWidth, kSpreadHeight)).value();
    source->graphics().drawImage(*spreadPicture(), PointF{0, 0});
    auto canvas = std::move(backend().createImage(kSpreadWidth, kSpreadHeight)).value();
    auto g = std::move(backend().createGraphics(*canvas)).value();
    for (auto _ : state) {
        g->copyFrom(*source, {0, 0, kSpreadWidth, kSpreadHeight});
        benchmark::DoNotOptimize(canvas->pixel(400, 300));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpreadBlockCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qw::bench::runBenchmarksWithQt(argc, argv); }
