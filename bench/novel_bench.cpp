// Opening a 5 MiB GBK novel, against the floor of laying the same text out once with Qt:
//   BM_PaginateNovel      decodeNovelText + paginateNovel at the blank book's text width and
//                         font; the same run lays the text out with QTextLayout too, and the
//                         counter paginate_per_qtextlayout is the ratio of the two.
//   BM_PaginateNovelSteps where that time goes.
//   BM_QTextLayoutFloor   the floor alone: one QTextLayout pass (beginLayout, createLine until
//                         the text is used up) over the decoded text at the same width, in the
//                         QFont of the page font, with its line ends as line separators.
//   BM_NovelImportPeakMemory  the resident peak of a process that opens the blank book and
//                         imports the novel through BookSession::importNovel (the bench runs
//                         itself with --import-probe FILE and reads the peak it prints).
// The novel is generated (deterministically) once per run: indented Chinese paragraphs of every
// length, some far longer than a line, with punctuation, blank lines and some Latin.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <QTextLayout>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bookfile/blank_book.h"
#include "bookfile/book_reader.h"
#include "bookfile/book_session.h"
#include "bookfile/book_settings.h"
#include "bookfile/novel_import.h"
#include "common/gbk.h"
#include "drawing/backend.h"
#include "drawing/line_breaker.h"
#include "drawing/qt/qt_backend.h"
#include "engine/book_content.h"
#include "engine/book_engine.h"
#include "engine/page_text.h"
#include "jet/file_system.h"

namespace {

using namespace qw;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kNovelBytes = 5 * 1024 * 1024;

drawing::Backend& backend()
{
    static std::unique_ptr<drawing::Backend> b = std::move(drawing::qt::createQtBackend()).value();
    return *b;
}

// The novel as its file holds it: GBK, CR LF line ends.
std::string makeGbkNovel(std::size_t bytes)
{
    static const char* const kWords[] = {
        "天", "地", "玄", "黄", "宇", "宙", "洪", "荒", "日", "月", "盈", "昃", "辰", "宿", "列", "张",
        "寒", "来", "暑", "往", "秋", "收", "冬", "藏", "他", "说", "我们", "一个", "时候", "没有",
        "，", "。", "、", "：", "“", "”", "！", "？", "……", "——", "《", "》", "（", "）",
        " Hello ", "world", " iPhone", "2024年", " OK", "Mr. Smith", " e-mail: a@b.cn ", "3.14159",
        "ａｂｃ", "１２３",
    };
    constexpr std::uint32_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
    std::uint32_t seed = 20240601;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::string out;
    out.reserve(bytes + 4096);
    std::string paragraph;
    while (out.size() < bytes) {
        paragraph.clear();
        if (next(12) == 0)
            paragraph += "\r\n";
        paragraph += "\xE3\x80\x80\xE3\x80\x80";
        const std::uint32_t length = next(10) == 0 ? 200 + next(600) : 5 + next(120);
        for (std::uint32_t k = 0; k < length; ++k)
            paragraph += kWords[next(next(3) == 0 ? kWordCount : 30)];
        paragraph += "\r\n";
        out += common::toGbk(paragraph);
    }
    return out;
}

const std::string& gbkNovel()
{
    static const std::string novel = makeGbkNovel(kNovelBytes);
    return novel;
}

// The blank book's look: BookSettings' defaults are the blank book's row.
const engine::BookLook& blankLook()
{
    static const engine::BookLook look = bookfile::lookOf(bookfile::BookSettings{});
    return look;
}

int blankLinesPerPage() { return bookfile::BookSettings{}.linesPerPage; }

double pageTextWidth() { return engine::pageTextRect(blankLook(), 3, 400).width; }

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The decoded novel as QTextLayout takes it: one paragraph, line ends as line separators.
const QString& layoutText()
{
    static const QString text = [] {
        QString t = QString::fromStdString(bookfile::decodeNovelText(common::asBytes(gbkNovel())).utf8);
        t.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
        return t;
    }();
    return text;
}

const QImage& layoutDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(3780);  // 96 dpi, as every image of the drawing layer
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return device;
}

// One QTextLayout pass; the number of lines it made.
int qtLayoutPass(const QFont& font, double width)
{
    QTextLayout layout(layoutText(), font, &layoutDevice());
    layout.setCacheEnabled(false);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

void BM_PaginateNovel(benchmark::State& state)
{
    const std::string& novel = gbkNovel();
    const auto font = engine::createPageTextFont(backend(), blankLook());
    const QFont qFont = drawing::qt::toQFont(*font);
    const double width = pageTextWidth();
    const auto characters = static_cast<std::size_t>(layoutText().size());
    std::size_t pages = 0;
    int qtLines = 0;
    double paginate = 0;
    double floor = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bookfile::NovelText text = bookfile::decodeNovelText(common::asBytes(novel));
        const std::vector<std::string> result = bookfile::paginateNovel(text.utf8, *font, width, blankLinesPerPage());
        const double p = seconds(t0);
        pages = result.size();
        const auto t1 = Clock::now();
        qtLines = qtLayoutPass(qFont, width);
        floor += seconds(t1);
        paginate += p;
        state.SetIterationTime(p);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["paginate_ms"] = 1e3 * paginate / n;
    state.counters["qtextlayout_ms"] = 1e3 * floor / n;
    state.counters["paginate_per_qtextlayout"] = floor > 0 ? paginate / floor : 0;
    state.counters["file_MB"] = static_cast<double>(novel.size()) / (1024 * 1024);
    state.counters["characters"] = static_cast<double>(characters);
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["qt_lines"] = qtLines;
}
BENCHMARK(BM_PaginateNovel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Where the time of BM_PaginateNovel goes: decoding, breaking the lines alone, and the whole
// pagination of the decoded text (breaking plus making the page texts). Milliseconds per run.
void BM_PaginateNovelSteps(benchmark::State& state)
{
    const std::string& novel = gbkNovel();
    const auto font = engine::createPageTextFont(backend(), blankLook());
    const double width = pageTextWidth();
    const drawing::MeasureText measure = [&font](std::string_view run) { return font->measureWidth(run); };
    double decode = 0, breakOnly = 0, paginate = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        const bookfile::NovelText text = bookfile::decodeNovelText(common::asBytes(novel));
        decode += seconds(t);
        t = Clock::now();
        lines = drawing::breakLines(text.utf8, measure, width).size();
        breakOnly += seconds(t);
        t = Clock::now();
        benchmark::DoNotOptimize(bookfile::paginateNovel(text.utf8, *font, width, blankLinesPerPage()).size());
        paginate += seconds(t);
    }
    const double ms = 1e3 / static_cast<double>(state.iterations());
    state.counters["decode_ms"] = decode * ms;
    state.counters["break_lines_ms"] = breakOnly * ms;
    state.counters["paginate_ms"] = paginate * ms;
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_PaginateNovelSteps)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QTextLayoutFloor(benchmark::State& state)
{
    const auto font = engine::createPageTextFont(backend(), blankLook());
    const QFont qFont = drawing::qt::toQFont(*font);
    const double width = pageTextWidth();
    layoutText();
    int lines = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(lines = qtLayoutPass(qFont, width));
    state.counters["lines"] = lines;
}
BENCHMARK(BM_QTextLayoutFloor)->Unit(benchmark::kMillisecond)->Iterations(5);

// The peak resident size in MiB that `program MODE FILE` prints, or -1.
double probePeak(const std::string& mode, const std::string& path)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "'" + self + "' " + mode + " '" + path + "'";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
        return -1;
    long kilobytes = -1;
    if (std::fscanf(out, "%ld", &kilobytes) != 1)
        kilobytes = -1;
    return pclose(out) == 0 && kilobytes > 0 ? static_cast<double>(kilobytes) / 1024 : -1;
}

void BM_NovelImportPeakMemory(benchmark::State& state)
{
    const fs::path dir = fs::temp_directory_path() / ("qw_novel_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "novel.txt").string();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(gbkNovel().data(), static_cast<std::streamsize>(gbkNovel().size()));
    }
    double peak = 0;
    double baseline = 0;
    for (auto _ : state) {
        peak = probePeak("--import-probe", path);
        baseline = probePeak("--import-probe-baseline", path);
    }
    fs::remove_all(dir);
    if (peak < 0 || baseline < 0) {
        state.SkipWithError("the probe failed");
        return;
    }
    const double textMiB = static_cast<double>(gbkNovel().size()) / (1024 * 1024);
    state.counters["text_MiB"] = textMiB;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["baseline_rss_MiB"] = baseline;  // the same process with the blank book open only
    state.counters["goal_MiB"] = 3 * textMiB + 80;
    state.counters["peak_over_baseline_MiB"] = peak - baseline;
}
BENCHMARK(BM_NovelImportPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The child of BM_NovelImportPeakMemory: opens the blank book (in the folder of `novel`) and,
// unless baseline, imports the novel; prints its resident peak in KiB.
int probe(bool import, const std::string& novel)
{
    engine::BookEngine engine(backend());
    bookfile::BookSession session(backend(), engine);
    const std::string book = (fs::path(novel).parent_path() / (import ? "import.qwb" : "baseline.qwb")).string();
    if (!bookfile::writeBlankBook(jet::defaultFileSystem(), book).ok() || !session.open(book).ok())
        return 1;
    if (import) {
        std::ifstream in(novel, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty() || !session.importNovel(common::asBytes(bytes)).ok() || session.novelPages().size() < 100)
            return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string_view mode = argc == 3 ? argv[1] : "";
    const std::string file = argc == 3 ? argv[2] : "";
    QGuiApplication app(argc, argv);
    if (mode == "--import-probe" || mode == "--import-probe-baseline")
        return probe(mode == "--import-probe", file);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
