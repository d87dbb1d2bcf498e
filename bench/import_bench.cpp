// Importing photos as page pictures: encodePagePictures on its pool against the floor of doing
// the same work one photo after another on one thread (read, decode whole, one smooth draw into
// the page, JPEG at quality 50). 200 photo-like JPEGs of 2000 x 1500 at quality 90 are made once
// in a temporary folder, outside the timing. Goal: ImportParallel <= 0.7 x the floor on 2 cores
// (counter ratio_vs_serial; cpu_ratio compares the CPU time of all threads, which a machine busy
// with other programs leaves as it is). ImportOneWorker is the pool with one worker: what the
// reduced decode gains without any parallelism. ImportHalvesParallel makes two pages a photo,
// so its ratio to the one-page floor only shows what halves cost. ImportVsSerialInTurns runs the
// floor and the import by turns and reports the median ratio: the figure to trust on a machine
// shared with other work.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bookfile/picture_ops.h"
#include "drawing/backend.h"
#include "drawing/qt/qt_backend.h"
#include "qt_bench_main.h"

namespace {

using namespace qw;
using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 200;
constexpr int kPhotoWidth = 2000;
constexpr int kPhotoHeight = 1500;
constexpr int kPageWidth = 400;
constexpr int kPageHeight = 590;

drawing::Backend& backend()
{
    static std::unique_ptr<drawing::Backend> b = std::move(drawing::qt::createQtBackend()).value();
    return *b;
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// CPU time of the whole process, every thread: the work done, whatever else the machine runs.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Smooth colour fields, a few soft discs and grain: JPEG and the scaler see what a photo gives
// them, not flat areas.
QImage photo(unsigned seed)
{
    QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_RGB32);
    std::uint32_t state = seed * 2654435761u + 1;
    auto random = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const double phase = (seed % 17) * 0.37;
    const double cx = 300 + random() % 1400;
    const double cy = 200 + random() % 1100;
    for (int y = 0; y < kPhotoHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kPhotoWidth; ++x) {
            const double u = x / double(kPhotoWidth);
            const double v = y / double(kPhotoHeight);
            const double d = std::hypot(x - cx, y - cy) / 400.0;
            const double disc = std::exp(-d * d);
            const int grain = static_cast<int>(random() % 17) - 8;
            const int r = static_cast<int>(120 + 90 * std::sin(3 * u + phase) + 60 * disc) + grain;
            const int g = static_cast<int>(110 + 70 * std::cos(4 * v + u + phase) - 40 * disc) + grain;
            const int b = static_cast<int>(100 + 80 * std::sin(5 * (u + v) + phase) + 50 * disc) + grain;
            row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return image;
}

// The photos, made on first use and removed at exit.
const std::vector<std::string>& photos()
{
    struct Folder {
        std::filesystem::path dir;
        std::vector<std::string> paths;
        Folder()
        {
            dir = std::filesystem::temp_directory_path() / ("qw_import_bench_" + std::to_string(::getpid()));
            std::filesystem::create_directories(dir);
            for (int i = 0; i < kPhotos; ++i) {
                const std::string path = (dir / ("photo" + std::to_string(i) + ".jpg")).string();
                QImageWriter writer(QString::fromStdString(path), "jpeg");
                writer.setQuality(90);
                if (!writer.write(photo(static_cast<unsigned>(i))))
                    std::fprintf(stderr, "cannot write %s\n", path.c_str());
                paths.push_back(path);
            }
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    };
    static Folder folder;
    return folder.paths;
}

common::Bytes fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    common::Bytes bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// One photo, the plain way: whole decode, one smooth draw, JPEG.
std::size_t decodeScaleEncode(const std::string& path)
{
    const common::Bytes bytes = fileBytes(path);
    auto picture = std::move(backend().decodeImage(bytes)).value();
    auto page = std::move(backend().createImage(kPageWidth, kPageHeight)).value();
    {
        auto g = std::move(backend().createGraphics(*page)).value();
        g->drawImage(*picture, drawing::RectF{0, 0, kPageWidth, kPageHeight});
    }
    return page->encode(drawing::ImageFormat::Jpeg, bookfile::kPagePictureQuality)->size();
}

struct Pass {
    double wall = 0;
    double cpu = 0;
};
Pass g_serial;  // one pass of the floor, for the ratios

Pass serialPass()
{
    const auto start = Clock::now();
    const double cpu = processCpuSeconds();
    std::size_t total = 0;
    for (const std::string& path : photos())
        total += decodeScaleEncode(path);
    benchmark::DoNotOptimize(total);
    return {seconds(start), processCpuSeconds() - cpu};
}

void BM_DecodeScaleEncodeSerial(benchmark::State& state)
{
    photos();
    Pass sum;
    for (auto _ : state) {
        const Pass p = serialPass();
        sum.wall += p.wall;
        sum.cpu += p.cpu;
        state.SetIterationTime(p.wall);
    }
    const double n = static_cast<double>(state.iterations());
    g_serial = {sum.wall / n, sum.cpu / n};
    state.counters["ms_per_photo"] = 1e3 * g_serial.wall / kPhotos;
    state.counters["cpu_ms_per_photo"] = 1e3 * g_serial.cpu / kPhotos;
}
BENCHMARK(BM_DecodeScaleEncodeSerial)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

Pass importPass(int threads, bool halves)
{
    std::size_t pages = 0;
    const auto start = Clock::now();
    const double cpu = processCpuSeconds();
    bookfile::encodePagePictures(
        backend(), photos(), kPageWidth, kPageHeight, halves,
        [&](bookfile::EncodedFile&& file) {
            pages += file.pages.size();
            return true;
        },
        {}, threads);
    const Pass p{seconds(start), processCpuSeconds() - cpu};
    if (pages != static_cast<std::size_t>(kPhotos) * (halves ? 2 : 1))
        std::fprintf(stderr, "only %zu pages\n", pages);
    return p;
}

// ratio_vs_serial is the goal (wall time); cpu_ratio is the work done against the floor's,
// which a machine busy with other programs does not change.
void runImport(benchmark::State& state, int threads, bool halves)
{
    photos();
    Pass sum;
    for (auto _ : state) {
        const Pass p = importPass(threads, halves);
        sum.wall += p.wall;
        sum.cpu += p.cpu;
        state.SetIterationTime(p.wall);
    }
    const double n = static_cast<double>(state.iterations());
    if (g_serial.wall == 0)
        g_serial = serialPass();
    state.counters["ms_per_photo"] = 1e3 * sum.wall / n / kPhotos;
    state.counters["cpu_ms_per_photo"] = 1e3 * sum.cpu / n / kPhotos;
    state.counters["ratio_vs_serial"] = sum.wall / n / g_serial.wall;
    state.counters["cpu_ratio"] = sum.cpu / n / g_serial.cpu;
}

void BM_ImportParallel(benchmark::State& state) { runImport(state, 0, false); }
BENCHMARK(BM_ImportParallel)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ImportOneWorker(benchmark::State& state) { runImport(state, 1, false); }
BENCHMARK(BM_ImportOneWorker)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ImportHalvesParallel(benchmark::State& state) { runImport(state, 0, true); }
BENCHMARK(BM_ImportHalvesParallel)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The two sides in turns, so that both see the same load from whatever else the machine runs;
// the counter is the median of the per-turn ratios.
void BM_ImportVsSerialInTurns(benchmark::State& state)
{
    photos();
    std::vector<double> ratios;
    for (auto _ : state) {
        const Pass serial = serialPass();
        const Pass parallel = importPass(0, false);
        ratios.push_back(parallel.wall / serial.wall);
        state.SetIterationTime(parallel.wall);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["median_ratio_vs_serial"] = ratios[ratios.size() / 2];
    state.counters["best_ratio"] = ratios.front();
    state.counters["worst_ratio"] = ratios.back();
}
BENCHMARK(BM_ImportVsSerialInTurns)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qw::bench::runBenchmarksWithQt(argc, argv); }
