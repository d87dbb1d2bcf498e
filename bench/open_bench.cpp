// Opening a real album as the window does, against the floor of reading its file once:
//   BM_OpenAlbum        database open + readBookLazily + BookEngine::init (the window's
//                       arguments) + the first step, which draws the resting spread; counter
//                       open_per_read.
//   BM_OpenLargeAlbum   the same for the 10,000-page album, next to the 1,000-page open in the
//                       same run: counter large_per_small (pictures are read when shown, so an
//                       open costs the rows, not the pictures).
//   BM_OpenAlbumSteps   where that time goes, step by step (/0 the 1,000-page album, /1 the
//                       10,000-page one, without the pieces that read every picture).
//   BM_OpenPeakMemory   the resident peak of a process that only opens the album to its first
//                       spread, next to the file's size (the bench runs itself with
//                       --open-probe FILE and reads the peak it prints).
//   BM_TurnPeakMemory   the same for the 10,000-page album (about 400 MB) opened and turned
//                       through 50 spreads (--turn-probe FILE).
//   BM_TurnLatency      from goToSpread to the first curl frame drawn, on a spread never shown
//                       (the next one, read ahead while the book rested) against one already
//                       shown, and a jump to a spread nobody read ahead; counter new_per_shown.
// `--write-album FILE` (`--write-large-album FILE`) writes the album (the large one) and exits, for profiling the open with other tools;
// `--open-repeat FILE` opens it to its first spread 200 times, for a profiler to sample;
// `--read-repeat FILE` only opens its database and reads its rows, 200 times, and prints the mean.
// The albums (1,000 and 10,000 page rows, each a 40 KB JPEG packed as the book stores it) are
// made once per run in a temporary folder, in memory first so that building them costs no
// syncs, and removed at the end.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bookfile/blank_book.h"
#include "bookfile/book_database.h"
#include "bookfile/book_reader.h"
#include "common/app_settings.h"
#include "common/packed_blob.h"
#include "drawing/backend.h"
#include "drawing/qt/qt_backend.h"
#include "engine/book_engine.h"
#include "engine/book_loader.h"
#include "jet/memory_file_system.h"

namespace {

using namespace qw;
namespace fs = std::filesystem;

constexpr int kAlbumPages = 1000;
constexpr int kLargeAlbumPages = 10000;
constexpr int kTurnedSpreads = 50;
constexpr std::size_t kPictureBytes = 40 * 1024;

drawing::Backend& backend()
{
    static std::unique_ptr<drawing::Backend> b = std::move(drawing::qt::createQtBackend()).value();
    return *b;
}

// A page-sized photo-like picture: blocks of pseudo-random colour, so that JPEG has detail to
// keep; encoded at the quality whose size comes nearest to 40 KB.
common::Bytes albumPicture()
{
    auto image = std::move(backend().createImage(400, 588)).value();
    {
        auto g = std::move(backend().createGraphics(*image)).value();
        std::uint32_t seed = 12345;
        for (int y = 0; y < 588; y += 6) {
            for (int x = 0; x < 400; x += 6) {
                seed = seed * 1664525u + 1013904223u;
                const auto c = static_cast<std::uint8_t>(seed >> 24);
                auto brush = backend().createSolidBrush(drawing::makeArgb(255, c, static_cast<std::uint8_t>(255 - c),
                                                                          static_cast<std::uint8_t>(x + y)));
                g->fillRectangle(*brush, {double(x), double(y), 6, 6});
            }
        }
    }
    common::Bytes best;
    for (int quality = 5; quality <= 95; quality += 5) {
        common::Bytes jpeg = std::move(image->encode(drawing::ImageFormat::Jpeg, quality)).value();
        const auto distance = [](std::size_t n) { return n > kPictureBytes ? n - kPictureBytes : kPictureBytes - n; };
        if (best.empty() || distance(jpeg.size()) < distance(best.size()))
            best = std::move(jpeg);
    }
    return best;
}

Status buildAlbum(const std::string& path, int pageRows = kAlbumPages)
{
    jet::MemoryFileSystem memory;
    const std::string inMemory = "/album.qwb";
    QW_RETURN_IF_ERROR(bookfile::writeBlankBook(memory, inMemory));
    {
        bookfile::BookDatabase db(memory);
        QW_RETURN_IF_ERROR(db.open(inMemory, common::databasePassword()));
        const common::Bytes packed = common::packBlob(albumPicture());
        for (int page = 0; page < pageRows; ++page) {
            const bookfile::Parameter parameters[] = {common::Bytes(), packed};
            QW_RETURN_IF_ERROR(db.execute("insert into 数据表([字段3],[字段4]) values (?,?)", parameters));
        }
    }
    const auto bytes = memory.fileBytes(inMemory);
    if (!bytes)
        return Status::ioError("the album vanished from memory");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    return out.good() ? Status() : Status::ioError("cannot write " + path);
}

struct Album {
    fs::path dir;
    std::string path;
    std::uintmax_t size = 0;
    ~Album()
    {
        std::error_code ignored;
        if (!dir.empty())
            fs::remove_all(dir, ignored);
    }
};

// Filled in place: an Album removes its folder when it goes.
void makeAlbum(Album& made, int pageRows)
{
    {
        std::string pattern = (fs::temp_directory_path() / "qw_open_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "cannot make a temporary folder\n");
            std::exit(1);
        }
        made.dir = pattern;
        made.path = (made.dir / "album.qwb").string();
        const Status s = buildAlbum(made.path, pageRows);
        if (!s.ok()) {
            std::fprintf(stderr, "cannot build the album: %s\n", s.toString().c_str());
            std::exit(1);
        }
        made.size = fs::file_size(made.path);
    }
}

const Album& album()
{
    static Album a;
    static const bool made = (makeAlbum(a, kAlbumPages), true);
    (void)made;
    return a;
}

const Album& largeAlbum()
{
    static Album a;
    static const bool made = (makeAlbum(a, kLargeAlbumPages), true);
    (void)made;
    return a;
}

// The book as the window holds it: its database, the engine and what was read.
struct OpenBook {
    std::shared_ptr<bookfile::BookDatabase> db = std::make_shared<bookfile::BookDatabase>();
    std::unique_ptr<engine::BookEngine> engine = std::make_unique<engine::BookEngine>(backend());
};

bool openBook(OpenBook& book, const std::string& path)
{
    if (Status st = book.db->open(path, common::databasePassword()); !st.ok()) {
        std::fprintf(stderr, "%s\n", st.toString().c_str());
        return false;
    }
    auto read = bookfile::readBookLazily(book.db, backend(), bookfile::BookSettings{});
    if (!read.ok()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), read.status().toString().c_str());
        return false;
    }
    const Status st = book.engine->init(read->pageWidth, read->pageHeight, bookfile::pageSourceOf(*read),
                                        std::move(read->loaded.content), bookfile::lookOf(read->settings),
                                        read->settings.font.pageShadow, read->settings.numberPattern);
    if (!st.ok())
        std::fprintf(stderr, "%s\n", st.toString().c_str());
    return st.ok();
}

void turnTo(engine::BookEngine& engine, int spread)
{
    engine.goToSpread(spread);
    for (int i = 0; i < 100000 && engine.step() == 0; ++i) {
    }
}

// What the window does from Open to the first picture of the book; false when any step fails.
// The book stays open in `book`: closing it (joining the read-ahead, freeing the pictures) is
// the end of a reading, not part of the open, and is timed apart.
bool openToFirstSpread(OpenBook& book, const std::string& path)
{
    if (!openBook(book, path))
        return false;
    book.engine->step();
    const bool drawn = book.engine->canvas() != nullptr && book.engine->canvas()->pixel(200, 200) != 0;
    if (!drawn)
        std::fprintf(stderr, "nothing drawn\n");
    return drawn;
}

bool openToFirstSpread(const std::string& path)
{
    OpenBook book;
    return openToFirstSpread(book, path);
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// CPU time of the calling thread: what the open costs itself, without the time a loaded
// machine gave other programs meanwhile.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct OpenTimes {
    double open = 0;     // to the first spread drawn
    double openCpu = 0;  // the same on the thread's own clock
    double close = 0;    // the open book destroyed
};

OpenTimes timeOpen(const std::string& path)
{
    OpenTimes times;
    auto book = std::make_unique<OpenBook>();
    const double c = threadSeconds();
    auto t = Clock::now();
    benchmark::DoNotOptimize(openToFirstSpread(*book, path));
    times.open = seconds(t);
    times.openCpu = threadSeconds() - c;
    t = Clock::now();
    book.reset();
    times.close = seconds(t);
    return times;
}

// The floor reads into one buffer, touched by the first read: on a virtual machine the first
// touch of fresh memory can cost more than the copy (the open's heap is reused the same way
// from its second run on), and that would be measured instead of reading.
std::size_t readWholeFile(const std::string& path)
{
    static std::vector<char> bytes;
    std::ifstream in(path, std::ios::binary);
    bytes.resize(static_cast<std::size_t>(fs::file_size(path)));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
    return static_cast<std::size_t>(in.gcount());
}

void BM_OpenAlbum(benchmark::State& state)
{
    const Album& a = album();
    // Both sides start from a warm page cache.
    if (!openToFirstSpread(a.path) || readWholeFile(a.path) != a.size) {
        state.SkipWithError("the album does not open");
        return;
    }
    double open = 0;
    double close = 0;
    double read = 0;
    for (auto _ : state) {
        const OpenTimes o = timeOpen(a.path);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(readWholeFile(a.path));
        read += seconds(t1);
        open += o.open;
        close += o.close;
        state.SetIterationTime(o.open);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["open_ms"] = 1e3 * open / n;
    state.counters["close_ms"] = 1e3 * close / n;
    state.counters["read_ms"] = 1e3 * read / n;
    state.counters["open_per_read"] = read > 0 ? open / read : 0;
    state.counters["file_MB"] = static_cast<double>(a.size) / 1e6;
}
BENCHMARK(BM_OpenAlbum)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_OpenLargeAlbum(benchmark::State& state)
{
    const Album& small = album();
    const Album& large = largeAlbum();
    if (!openToFirstSpread(small.path) || !openToFirstSpread(large.path) || readWholeFile(small.path) != small.size) {
        state.SkipWithError("the albums do not open");
        return;
    }
    double smallOpen = 0, largeOpen = 0, read = 0, smallCpu = 0, largeCpu = 0;
    for (auto _ : state) {
        const OpenTimes lt = timeOpen(large.path);
        const double l = lt.open;
        largeCpu += lt.openCpu;
        const OpenTimes st = timeOpen(small.path);
        smallOpen += st.open;
        smallCpu += st.openCpu;
        const auto t = Clock::now();
        benchmark::DoNotOptimize(readWholeFile(small.path));
        read += seconds(t);
        largeOpen += l;
        state.SetIterationTime(l);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["large_open_ms"] = 1e3 * largeOpen / n;
    state.counters["small_open_ms"] = 1e3 * smallOpen / n;
    state.counters["small_read_ms"] = 1e3 * read / n;
    state.counters["large_per_small"] = smallOpen > 0 ? largeOpen / smallOpen : 0;
    state.counters["large_per_small_cpu"] = smallCpu > 0 ? largeCpu / smallCpu : 0;
    state.counters["small_open_per_read"] = read > 0 ? smallOpen / read : 0;
    state.counters["large_file_MB"] = static_cast<double>(large.size) / 1e6;
}
BENCHMARK(BM_OpenLargeAlbum)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// goToSpread and the first step, which draws the first curl frame; then the turn is finished
// outside the time.
double timeTurnStart(engine::BookEngine& engine, int spread)
{
    const auto t = Clock::now();
    engine.goToSpread(spread);
    engine.step();
    const double s = seconds(t);
    turnTo(engine, spread);
    return s;
}

void BM_TurnLatency(benchmark::State& state)
{
    const Album& a = album();
    OpenBook book;
    if (!openBook(book, a.path)) {
        state.SkipWithError("the album does not open");
        return;
    }
    engine::BookEngine& engine = *book.engine;
    double fresh = 0, shown = 0, cold = 0;
    int turns = 0;
    int spread = 2;
    turnTo(engine, spread);
    for (auto _ : state) {
        // The book rests on `spread`; its neighbours are read ahead meanwhile.
        engine.pictures().waitForReadAhead();
        fresh += timeTurnStart(engine, spread + 1);  // never shown
        engine.pictures().waitForReadAhead();
        shown += timeTurnStart(engine, spread);      // shown just before
        engine.pictures().waitForReadAhead();
        cold += timeTurnStart(engine, spread + 40);  // nobody read it ahead
        engine.pictures().waitForReadAhead();
        turnTo(engine, spread + 1);
        spread += 1;
        ++turns;
        state.SetIterationTime(fresh / turns);
    }
    state.counters["new_spread_ms"] = 1e3 * fresh / turns;
    state.counters["shown_spread_ms"] = 1e3 * shown / turns;
    state.counters["unread_jump_ms"] = 1e3 * cold / turns;
    state.counters["new_per_shown"] = shown > 0 ? fresh / shown : 0;
}
BENCHMARK(BM_TurnLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// Where the open's time goes: its four steps as the window runs them, and, inside readBook,
// the pieces that can be run on their own (the page rows' select, unpacking every picture,
// making the blank page picture). Counters in milliseconds per open.
void BM_OpenAlbumSteps(benchmark::State& state)
{
    const bool large = state.range(0) != 0;
    const Album& a = large ? largeAlbum() : album();
    double dbOpen = 0, readBook = 0, init = 0, firstStep = 0, select = 0, unpack = 0, blank = 0;
    double decodeBlank = 0, readCover = 0, decodeCover = 0, drawCover = 0, drawBlank = 0, clonePage = 0, newSpread = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        auto shared = std::make_shared<bookfile::BookDatabase>();
        bookfile::BookDatabase& db = *shared;
        if (!db.open(a.path, common::databasePassword()).ok()) {
            state.SkipWithError("the album does not open");
            return;
        }
        dbOpen += seconds(t);
        t = Clock::now();
        auto book = bookfile::readBookLazily(shared, backend(), bookfile::BookSettings{});
        readBook += seconds(t);
        if (!book.ok()) {
            state.SkipWithError("the album does not read");
            return;
        }
        // Pieces of the first composition, run on their own before the engine does them.
        {
            auto source = bookfile::pageSourceOf(*book);
            const int w = book->pageWidth, h = book->pageHeight;
            t = Clock::now();
            auto blankBytes = source->picture(1);
            auto blankImage = backend().decodeImage(*blankBytes);
            decodeBlank += seconds(t);
            t = Clock::now();
            auto coverBytes = source->picture(2);
            readCover += seconds(t);
            t = Clock::now();
            auto coverImage = backend().decodeImage(*coverBytes);
            decodeCover += seconds(t);
            t = Clock::now();
            auto page = std::move(backend().createImage(w, h)).value();
            {
                auto g = std::move(backend().createGraphics(*page)).value();
                g->drawImage(**coverImage, drawing::RectF{0, 0, double(w), double(h)});
            }
            drawCover += seconds(t);
            t = Clock::now();
            {
                auto g = std::move(backend().createGraphics(*page)).value();
                g->drawImage(**blankImage, drawing::RectF{0, 0, double(w), double(h)});
            }
            drawBlank += seconds(t);
            t = Clock::now();
            benchmark::DoNotOptimize(page->clone().ok());
            clonePage += seconds(t);
            t = Clock::now();
            benchmark::DoNotOptimize(backend().createSurface(2 * w, h).ok());
            newSpread += seconds(t);
        }
        t = Clock::now();
        engine::BookEngine engine(backend());
        benchmark::DoNotOptimize(engine.init(book->pageWidth, book->pageHeight, bookfile::pageSourceOf(*book),
                                             std::move(book->loaded.content), bookfile::lookOf(book->settings),
                                             book->settings.font.pageShadow, book->settings.numberPattern)
                                     .ok());
        init += seconds(t);
        t = Clock::now();
        engine.step();
        firstStep += seconds(t);

        if (large)  // reading every picture of the large album would take most of the run
            continue;
        t = Clock::now();
        auto rows = db.query("select * from 数据表");
        select += seconds(t);
        if (!rows.ok())
            continue;
        t = Clock::now();
        std::size_t unpacked = 0;
        for (rows->moveFirst(); !rows->isAtEnd(); rows->moveNext()) {
            auto picture = rows->bytes("字段4");
            if (picture.ok())
                unpacked += common::unpackBlob(*picture).size();
        }
        benchmark::DoNotOptimize(unpacked);
        unpack += seconds(t);
        t = Clock::now();
        benchmark::DoNotOptimize(engine::makeBlankPagePicture(backend(), 2 * book->pageWidth, book->pageHeight).ok());
        blank += seconds(t);
    }
    const double ms = 1e3 / static_cast<double>(state.iterations());
    state.counters["db_open_ms"] = dbOpen * ms;
    state.counters["read_book_ms"] = readBook * ms;
    state.counters["engine_init_ms"] = init * ms;
    state.counters["first_step_ms"] = firstStep * ms;
    state.counters["in_read_select_pages_ms"] = select * ms;
    state.counters["in_read_unpack_all_ms"] = unpack * ms;
    state.counters["in_read_blank_page_ms"] = blank * ms;
    state.counters["in_init_decode_blank_ms"] = decodeBlank * ms;
    state.counters["in_init_read_cover_ms"] = readCover * ms;
    state.counters["in_init_decode_cover_ms"] = decodeCover * ms;
    state.counters["in_init_draw_cover_ms"] = drawCover * ms;
    state.counters["in_init_draw_blank_ms"] = drawBlank * ms;
    state.counters["in_init_clone_page_ms"] = clonePage * ms;
    state.counters["in_init_new_spread_ms"] = newSpread * ms;
}
BENCHMARK(BM_OpenAlbumSteps)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(0)->Arg(1);

// The peak resident size in MB that `program --open-probe[-baseline] FILE` prints, or -1.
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

void BM_OpenPeakMemory(benchmark::State& state)
{
    const Album& a = album();
    double peak = 0;
    double baseline = 0;
    for (auto _ : state) {
        peak = probePeak("--open-probe", a.path);
        baseline = probePeak("--open-probe-baseline", a.path);
    }
    if (peak < 0 || baseline < 0) {
        state.SkipWithError("the probe failed");
        return;
    }
    const double fileMiB = static_cast<double>(a.size) / (1024 * 1024);
    state.counters["file_MiB"] = fileMiB;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["baseline_rss_MiB"] = baseline;  // the same process without opening
    state.counters["peak_over_file_MiB"] = peak - fileMiB;
}
BENCHMARK(BM_OpenPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TurnPeakMemory(benchmark::State& state)
{
    const Album& a = largeAlbum();
    double peak = 0;
    double baseline = 0;
    for (auto _ : state) {
        peak = probePeak("--turn-probe", a.path);
        baseline = probePeak("--open-probe-baseline", a.path);
    }
    if (peak < 0 || baseline < 0) {
        state.SkipWithError("the probe failed");
        return;
    }
    state.counters["file_MiB"] = static_cast<double>(a.size) / (1024 * 1024);
    state.counters["peak_rss_MiB"] = peak;
    state.counters["baseline_rss_MiB"] = baseline;
    state.counters["peak_over_baseline_MiB"] = peak - baseline;
}
BENCHMARK(BM_TurnPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The child of BM_OpenPeakMemory and BM_TurnPeakMemory: prints its resident peak in KiB.
int probe(bool open, bool turn, const std::string& path)
{
    backend();
    if (open && !turn && !openToFirstSpread(path))
        return 1;
    if (turn) {
        OpenBook book;
        if (!openBook(book, path))
            return 1;
        for (int s = 2; s <= kTurnedSpreads + 1; ++s)
            turnTo(*book.engine, s);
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
    if (mode == "--open-probe" || mode == "--open-probe-baseline" || mode == "--turn-probe")
        return probe(mode != "--open-probe-baseline", mode == "--turn-probe", file);
    if (mode == "--write-album" || mode == "--write-large-album")
        return buildAlbum(file, mode == "--write-album" ? kAlbumPages : kLargeAlbumPages).ok() ? 0 : 1;
    if (mode == "--read-repeat") {
        double total = 0, least = 1e9;
        for (int i = 0; i < 200; ++i) {
            const auto t = Clock::now();
            auto db = std::make_shared<bookfile::BookDatabase>();
            if (!db->open(file, common::databasePassword()).ok())
                return 1;
            auto read = bookfile::readBookLazily(db, backend(), bookfile::BookSettings{});
            const double s = seconds(t);
            total += s;
            least = std::min(least, s);
            if (!read.ok())
                return 1;
        }
        std::fprintf(stderr, "read: %.3f ms each, %.3f ms the fastest\n", total * 1e3 / 200, least * 1e3);
        return 0;
    }
    if (mode == "--open-repeat") {
        for (int i = 0; i < 200; ++i)
            if (!openToFirstSpread(file))
                return 1;
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
