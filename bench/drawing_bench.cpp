// The floor of a page-curl frame: one smoothed draw of a full 802 × 590 spread picture at a
// sub-pixel offset, against the plain block copy of the same pixels, in the same run; and the
// Qt backend's row filler on the shapes of a curl frame, against Qt's own turned draw.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include "drawing/backend.h"
#include "drawing/qt/qt_backend.h"
#include "drawing/qt/qt_row_filler.h"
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

// The row filler on the shapes of a mid-turn curl frame (page 401 × 590, spread 802 × 590,
// 150 pixels turned): the back of the page turned and smoothed, and the page under it on whole
// pixels unsmoothed, each with the 30-pixel shadow along the fold or without it.
// Counter ns_per_pixel: per pixel of the polygon.
void BM_RowFillerCurlShapes(benchmark::State& state)
{
    const bool turned = state.range(0) != 0;
    const bool shaded = state.range(1) != 0;
    QImage page(401, 590, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            page.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x + y) & 255));
    QImage target(kSpreadWidth, kSpreadHeight, QImage::Format_ARGB32_Premultiplied);
    target.fill(0xff808080);
    // The fold from B (652, 590) to T (802, 219.3); K = (802, 590) folded over it lands on K'.
    const QPointF b(652, 590);
    const QPointF t(802, 219.3);
    const QPointF k(802, 590);
    const QPointF d = t - b;
    const double u = QPointF::dotProduct(k - b, d) / QPointF::dotProduct(d, d);
    const QPointF foot = b + u * d;
    const QPointF kFolded = 2 * foot - k;
    const double angle = std::atan((b.y() - kFolded.y()) / (b.x() - kFolded.x()));
    const QPolygonF polygon = turned ? QPolygonF({b, kFolded, t}) : QPolygonF({b, t, k});
    const QTransform place = turned ? QTransform::fromTranslate(kFolded.x() + 590 * std::sin(angle),
                                                                kFolded.y() - 590 * std::cos(angle))
                                          .rotateRadians(angle)
                                    : QTransform::fromTranslate(401, 0);
    const QPointF across = (turned ? foot - k : k - foot) * (30 / std::hypot(k.x() - foot.x(), k.y() - foot.y()));
    const QPolygonF band({b - 2 * d, t + 2 * d, t + 2 * d + across, b - 2 * d + across});
    const qw::drawing::qt::RowShade shade{foot, foot + across, 0x58000000, 0, true, band};
    for (auto _ : state) {
        benchmark::DoNotOptimize(qw::drawing::qt::fillPolygonWithPicture(target, polygon, turned, page, place,
                                                                         shaded ? &shade : nullptr));
        benchmark::ClobberMemory();
    }
    double area = 0;
    for (int i = 0; i < polygon.size(); ++i) {
        const QPointF p = polygon[i];
        const QPointF q = polygon[(i + 1) % polygon.size()];
        area += p.x() * q.y() - q.x() * p.y();
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(std::abs(area) / 2 * 1e-9 * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RowFillerCurlShapes)
    ->ArgNames({"turned", "shaded"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMicrosecond);

// The peer of the turned case above: Qt's own smoothed draw of the same page turned by 20
// degrees (or not at all), in bands of 16 rows under a rectangle clip, as the Qt backend draws
// large pictures (one call would go to Qt's thread pool). Counter ns_per_pixel: per page pixel.
void BM_QtTurnedPageDraw(benchmark::State& state)
{
    QImage page(401, 590, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            page.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x + y) & 255));
    QImage target(kSpreadWidth, kSpreadHeight, QImage::Format_ARGB32_Premultiplied);
    target.fill(0xff808080);
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (auto _ : state) {
        for (int y = 0; y < kSpreadHeight; y += 16) {
            p.resetTransform();
            p.setClipRect(QRect(0, y, kSpreadWidth, 16));
            p.setTransform(QTransform::fromTranslate(300, 0).rotate(state.range(0)));
            p.drawImage(QPointF(0, 0), page);
        }
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(401 * 590 * 1e-9 * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QtTurnedPageDraw)->ArgName("degrees")->Arg(20)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return qw::bench::runBenchmarksWithQt(argc, argv); }
