// The text editor's live preview: what one typed character costs on the main window (the page
// text made of the box's lines, then drawn over the page's background on the canvas), against
// composing one resting spread of the same book. Counter preview_per_compose is the ratio; the
// goal is at most 1.2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bookfile/text_pages.h"
#include "common/packed_blob.h"
#include "drawing/backend.h"
#include "drawing/qt/qt_backend.h"
#include "engine/book_engine.h"
#include "engine/book_loader.h"
#include "engine/page_text.h"
#include "qt_bench_main.h"

namespace {

using namespace qw;
using namespace qw::engine;

// The page the window makes for an 800 × 588 window: half of the canvas 802 × 590.
constexpr int kPageWidth = 401;
constexpr int kPageHeight = 590;

drawing::Backend& backend()
{
    static std::unique_ptr<drawing::Backend> b = std::move(drawing::qt::createQtBackend()).value();
    return *b;
}

common::Bytes pagePicture()
{
    auto image = std::move(backend().createImage(kPageWidth - 1, kPageHeight - 2)).value();
    {
        auto g = std::move(backend().createGraphics(*image)).value();
        auto ramp = std::move(backend().createLinearGradientBrush(
                                  {0, 0}, {37, 23}, 0xFFF5EBD2, 0xFF202020, drawing::WrapMode::TileFlipXY))
                        .value();
        g->fillRectangle(*ramp, {0, 0, double(kPageWidth), double(kPageHeight)});
    }
    return std::move(image->encode(drawing::ImageFormat::Jpeg, 50)).value();
}

// A full page of a Chinese novel: 30 lines as pagination leaves them.
std::string fullPage()
{
    std::string page;
    for (int i = 0; i < 30; ++i)
        page += "第" + std::to_string(i) + "行，他说这是一段很长的文字，要写满一行。\r\n";
    return page;
}

void BM_PreviewWhileTyping(benchmark::State& state)
{
    const common::Bytes packed = common::packBlob(pagePicture());
    std::vector<PageRow> rows;
    for (int r = 0; r < 40; ++r)
        rows.push_back({r + 1, packed, fullPage()});
    BookPictures pictures;
    pictures.blankPage = std::move(makeBlankPagePicture(backend(), 2 * kPageWidth, kPageHeight)).value();
    pictures.rightBackground = pagePicture();
    pictures.backCover = pagePicture();
    BookLook look;
    look.leftBackground = pagePicture();
    look.rightBackground = pagePicture();
    auto loaded = std::move(loadBook(rows, {}, {}, pictures)).value();

    BookEngine engine(backend());
    engine.jumpToSpread(3);
    (void)engine.init(kPageWidth, kPageHeight, loaded.pages, loaded.content, look, true, "*");
    engine.step();
    constexpr int page = 5;
    engine.prepareEditBackground(page);
    const auto font = createPageTextFont(backend(), look);
    const double width = pageTextRect(look, 3, 0).width;

    using Clock = std::chrono::steady_clock;
    std::string typed = fullPage();
    double preview = 0;
    double compose = 0;
    int a = 2;
    for (auto _ : state) {
        typed.insert(typed.size() / 2, "字");
        const auto t0 = Clock::now();
        const std::string text = bookfile::hardWrappedText(typed, *font, width);
        engine.previewPageText(text, page);
        benchmark::DoNotOptimize(engine.canvas());
        const auto t1 = Clock::now();
        engine.composeSpreads(a);
        const auto t2 = Clock::now();
        a = a == 19 ? 2 : a + 1;
        if (typed.size() > 4000)
            typed = fullPage();
        const double p = std::chrono::duration<double>(t1 - t0).count();
        preview += p;
        compose += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(p);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["preview_us"] = 1e6 * preview / n;
    state.counters["compose_us"] = 1e6 * compose / n;
    state.counters["preview_per_compose"] = compose > 0 ? preview / compose : 0;
}
BENCHMARK(BM_PreviewWhileTyping)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) { return qw::bench::runBenchmarksWithQt(argc, argv); }
