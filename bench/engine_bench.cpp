// Book engine figures: opening a 1000-page book against merely unpacking its pictures (the
// floor: reading the book), one curl frame against a smoothed spread draw, and composing one
// spread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include <time.h>

#include "common/packed_blob.h"
#include "drawing/backend.h"
#include "drawing/qt/qt_backend.h"
#include "engine/book_engine.h"
#include "engine/book_loader.h"
#include "qt_bench_main.h"

namespace {

using namespace qw;
using namespace qw::engine;

constexpr int kPageWidth = 400;
constexpr int kPageHeight = 588;
// The page the window makes for an 800 × 588 window: half of the canvas 802 × 590.
constexpr int kWindowPageWidth = 401;
constexpr int kWindowPageHeight = 590;

drawing::Backend& backend()
{
    static std::unique_ptr<drawing::Backend> b = std::move(drawing::qt::createQtBackend()).value();
    return *b;
}

// A page-sized JPEG at the quality pages are stored with.
common::Bytes pagePicture()
{
    auto image = std::move(backend().createImage(kPageWidth, kPageHeight)).value();
    {
        auto g = std::move(backend().createGraphics(*image)).value();
        auto ramp = std::move(backend().createLinearGradientBrush(
                                  {0, 0}, {37, 23}, 0xFFF5EBD2, 0xFF202020, drawing::WrapMode::TileFlipXY))
                        .value();
        g->fillRectangle(*ramp, {0, 0, kPageWidth, kPageHeight});
    }
    return std::move(image->encode(drawing::ImageFormat::Jpeg, 50)).value();
}

struct Book {
    std::vector<PageRow> rows;
    BookPictures pictures;
    BookLook look;
};

const Book& bigBook()
{
    static const Book book = [] {
        Book b;
        const common::Bytes packed = common::packBlob(pagePicture());
        for (int r = 0; r < 1000; ++r)
            b.rows.push_back({r + 1, packed, "一页文字"});
        b.pictures.blankPage = std::move(makeBlankPagePicture(backend(), 2 * kPageWidth, kPageHeight)).value();
        b.pictures.rightBackground = pagePicture();
        b.pictures.backCover = pagePicture();
        b.look.leftBackground = pagePicture();
        b.look.rightBackground = pagePicture();
        return b;
    }();
    return book;
}

double secondsToUnpack(const Book& book)
{
    const auto start = std::chrono::steady_clock::now();
    std::size_t total = 0;
    for (const PageRow& row : book.rows)
        total += common::unpackBlob(row.picture).size();
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OpenThousandPageBook(benchmark::State& state)
{
    const Book& book = bigBook();
    double opened = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        BookEngine engine(backend());
        auto loaded = std::move(loadBook(book.rows, {}, {}, book.pictures)).value();
        const Status s = engine.init(kPageWidth, kPageHeight, std::move(loaded.pages),
                                     std::move(loaded.content), book.look, true, "*");
        benchmark::DoNotOptimize(s.ok());
        opened += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double floor = 0;
    for (int k = 0; k < 3; ++k)
        floor += secondsToUnpack(book);
    state.counters["vs_unpack"] = (opened / static_cast<double>(state.iterations())) / (floor / 3);
}
BENCHMARK(BM_OpenThousandPageBook)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a curl frame: one smoothed draw of a whole spread picture at a sub-pixel offset
// (as bench/drawing_bench.cpp), timed alternately with the frame so both see the same machine.
std::unique_ptr<drawing::Image> spreadPicture(int width, int height)
{
    auto image = std::move(backend().createImage(width, height)).value();
    auto g = std::move(backend().createGraphics(*image)).value();
    auto ramp = std::move(backend().createLinearGradientBrush(
                              {0, 0}, {37, 23}, 0xFFF5EBD2, 0xFF202020, drawing::WrapMode::TileFlipXY))
                    .value();
    g->fillRectangle(*ramp, {0, 0, double(width), double(height)});
    return image;
}

// CPU time of the calling thread: what a frame costs itself, without the time the machine gave
// other programs meanwhile.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One mid-turn curl frame of an 800 × 588 window (canvas 802 × 590, pages 401 × 590), against
// the smoothed spread draw; counter curl_per_draw is the ratio. resting_step_us is a step of the
// same book at rest, the part of every frame that is not the turning page.
void BM_CurlFrame(benchmark::State& state)
{
    const Book& book = bigBook();
    constexpr int w = kWindowPageWidth;
    constexpr int h = kWindowPageHeight;
    BookEngine engine(backend());
    auto loaded = std::move(loadBook(book.rows, {}, {}, book.pictures)).value();
    engine.jumpToSpread(2);
    (void)engine.init(w, h, loaded.pages, loaded.content, book.look, true, "*");
    engine.setFlipSpeed(150);
    engine.goToSpread(3);
    engine.step();
    engine.setFlipSpeed(0);  // the page holds still mid-turn

    // The same book at rest: what every step draws besides the turning page.
    BookEngine resting(backend());
    resting.jumpToSpread(2);
    (void)resting.init(w, h, loaded.pages, loaded.content, book.look, true, "*");
    resting.step();

    auto picture = spreadPicture(2 * w, h);
    auto target = std::move(backend().createSurface(2 * w, h)).value();
    drawing::Graphics& g = target->graphics();
    g.setSmoothing(true);

    using Clock = std::chrono::steady_clock;
    double curl = 0;
    double draw = 0;
    double rest = 0;
    double curlCpu = 0;
    double drawCpu = 0;
    for (auto _ : state) {
        const double c0 = threadSeconds();
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(engine.step());
        const auto t1 = Clock::now();
        const double c1 = threadSeconds();
        g.drawImage(*picture, drawing::RectF{0.37, 0.61, 2.0 * w, double(h)});
        benchmark::DoNotOptimize(target->pixel(w, h / 2));
        const auto t2 = Clock::now();
        const double c2 = threadSeconds();
        curlCpu += c1 - c0;
        drawCpu += c2 - c1;
        benchmark::DoNotOptimize(resting.step());
        const auto t3 = Clock::now();
        const double c = std::chrono::duration<double>(t1 - t0).count();
        curl += c;
        draw += std::chrono::duration<double>(t2 - t1).count();
        rest += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(c);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["curl_us"] = 1e6 * curl / n;
    state.counters["draw_us"] = 1e6 * draw / n;
    state.counters["resting_step_us"] = 1e6 * rest / n;
    state.counters["curl_per_draw"] = draw > 0 ? curl / draw : 0;
    // The same on the thread's own clock, which a loaded machine's waits do not enter.
    state.counters["curl_per_draw_cpu"] = drawCpu > 0 ? curlCpu / drawCpu : 0;
}
BENCHMARK(BM_CurlFrame)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Every frame of whole turns of the same window (forward and back by turns) at 10 pixels a
// step, the resting book drawn at their ends included: max_frame_us is the slowest frame,
// max_last_frame_us the slowest of the frames that end a turn (and draw the resting book),
// max_frame_cpu_us the slowest on the thread's own clock, mean_frame_us their mean.
void BM_CurlTurn(benchmark::State& state)
{
    const Book& book = bigBook();
    BookEngine engine(backend());
    auto loaded = std::move(loadBook(book.rows, {}, {}, book.pictures)).value();
    engine.jumpToSpread(2);
    (void)engine.init(kWindowPageWidth, kWindowPageHeight, loaded.pages, loaded.content, book.look, true, "*");
    engine.step();
    using Clock = std::chrono::steady_clock;
    double slowest = 0;
    double slowestLast = 0;
    double slowestCpu = 0;
    double total = 0;
    double frames = 0;
    int spread = 2;
    for (auto _ : state) {
        engine.setFlipSpeed(10);
        spread = spread == 2 ? 3 : 2;
        engine.goToSpread(spread);
        const auto start = Clock::now();
        double previous = 0;
        for (int done = 0; !done;) {
            const double c0 = threadSeconds();
            const auto t0 = Clock::now();
            done = engine.step();
            const double t = std::chrono::duration<double>(Clock::now() - t0).count();
            slowestCpu = std::max(slowestCpu, threadSeconds() - c0);
            // The step that finds the turn over follows the one that ended it.
            if (done)
                slowestLast = std::max(slowestLast, previous);
            slowest = std::max(slowest, t);
            previous = t;
            total += t;
            ++frames;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["max_frame_us"] = 1e6 * slowest;
    state.counters["max_last_frame_us"] = 1e6 * slowestLast;
    state.counters["max_frame_cpu_us"] = 1e6 * slowestCpu;
    state.counters["mean_frame_us"] = frames > 0 ? 1e6 * total / frames : 0;
}
BENCHMARK(BM_CurlTurn)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ComposeSpread(benchmark::State& state)
{
    const Book& book = bigBook();
    BookEngine engine(backend());
    auto loaded = std::move(loadBook(book.rows, {}, {}, book.pictures)).value();
    (void)engine.init(kPageWidth, kPageHeight, loaded.pages, loaded.content, book.look, true, "*");
    int a = 2;
    for (auto _ : state) {
        engine.composeSpreads(a);
        a = a == 400 ? 2 : a + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeSpread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qw::bench::runBenchmarksWithQt(argc, argv); }
