// Building a reader of the 1,000-page album (40 KB JPEGs) against the floor of writing the same
// number of bytes to a file once, both in every iteration; counter build_per_write is the ratio.
//   BM_BuildReader   bookfile::buildReader of the open album: pages read one at a time, packed
//                    into the book data, written with the program's resources, renamed.
// The reader program is the builder tests' stand-in (build/tests/stub_reader.exe, or the file
// named by QW_BENCH_READER_PROGRAM): the program's own size is the same cost for every book.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bookfile/blank_book.h"
#include "bookfile/book_database.h"
#include "bookfile/book_session.h"
#include "bookfile/book_session_exe.h"
#include "common/app_settings.h"
#include "common/packed_blob.h"
#include "drawing/qt/qt_backend.h"
#include "engine/book_engine.h"
#include "jet/memory_file_system.h"

namespace {

using namespace qw;
namespace fs = std::filesystem;

// With kPictureBytes this gives the album about 40 MB of pictures. Every row holds the same packed
// picture, so only the count drives the build's work.
constexpr int kAlbumPages = 1000;
constexpr std::size_t kPictureBytes = 40 * 1024;

drawing::Backend& backend()
{
    // Created on first use and kept for the whole run. The same backend makes the album pictures
    // and drives the engine and session in BM_BuildReader.
    static std::unique_ptr<drawing::Backend> b = std::move(drawing::qt::createQtBackend()).value();
    return *b;
}

// As bench/open_bench.cpp makes it: blocks of pseudo-random colour, JPEG nearest to 40 KB.
common::Bytes albumPicture()
{
    // The seed is fixed at 12345, so every run encodes the same picture. Blocks are 6 × 6 pixels:
    // 98 rows of 67 columns, the last column clipped at x = 400. Red is the seed's top byte, green
    // its complement and blue (x + y) cut to 8 bits.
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
    // Tries qualities 5, 10, … 95 (19 encodes) and keeps the size nearest 40 KB. Because the test
    // is strict, a tie keeps the lower quality. For example, 38 KB beats 43 KB, since it is 2 KB
    // away against 3 KB.
    common::Bytes best;
    for (int quality = 5; quality <= 95; quality += 5) {
        common::Bytes jpeg = std::move(image->encode(drawing::ImageFormat::Jpeg, quality)).value();
        // Measures the absolute distance without subtracting into a negative size_t.
        const auto distance = [](std::size_t n) { return n > kPictureBytes ? n - kPictureBytes : kPictureBytes - n; };
        if (best.empty() || distance(jpeg.size()) < distance(best.size()))
            best = std::move(jpeg);
    }
    return best;
}

// Builds the whole album in a memory file system, then writes it to disk in one go, so the disk
// sees a single write.
Status buildAlbum(const std::string& path)
{
    jet::MemoryFileSystem memory;
    const std::string inMemory = "/album.qwb";
    QW_RETURN_IF_ERROR(bookfile::writeBlankBook(memory, inMemory));
    {
        // The database is scoped so that it is destroyed before fileBytes reads the album back.
        bookfile::BookDatabase db(memory);
        QW_RETURN_IF_ERROR(db.open(inMemory, common::databasePassword()));
        const common::Bytes packed = common::packBlob(albumPicture());
        for (int page = 0; page < kAlbumPages; ++page) {
            // Each row gets an empty 字段3 and the packed picture in 字段4.
            const bookfile::Parameter parameters[] = {common::Bytes(), packed};
            QW_RETURN_IF_ERROR(db.execute("insert into 数据表([字段3],[字段4]) values (?,?)", parameters));
        }
    }
    // fileBytes comes back empty when the file is missing, and that is reported as an I/O error.
    const auto bytes = memory.fileBytes(inMemory);
    if (!bytes)
        return Status::ioError("the album vanished from memory");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    return out.good() ? Status() : Status::ioError("cannot write " + path);
}

std::string g_self;

// By default, looks for <program's folder>/../tests/stub_reader.exe. A missing file reads as no
// bytes, and the benchmark then skips with a hint.
common::Bytes readerProgram()
{
    const char* named = std::getenv("QW_BENCH_READER_PROGRAM");
    const fs::path path = named ? fs::path(named) : fs::path(g_self).parent_path() / ".." / "tests" / "stub_reader.exe";
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* p = reinterpret_cast<const std::byte*>(chars.data());
    return common::Bytes(p, p + chars.size());
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BuildReader(benchmark::State& state)
{
    std::string pattern = (fs::temp_directory_path() / "qw_exe_bench_XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so afterwards pattern names the folder it made.
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const fs::path dir = pattern;
    const std::string album = (dir / "album.qwb").string();
    if (Status s = buildAlbum(album); !s.ok()) {
        state.SkipWithError(s.toString().c_str());
        return;
    }
    const common::Bytes program = readerProgram();
    if (program.empty()) {
        state.SkipWithError("no reader program: build qw_stub_reader or set QW_BENCH_READER_PROGRAM");
        return;
    }
    engine::BookEngine engine(backend());
    bookfile::BookSession session(backend(), engine);
    // The builder reads pages from this open session, one page at a time.
    if (Status s = session.open(album); !s.ok()) {
        state.SkipWithError(s.toString().c_str());
        return;
    }
    const std::string out = (dir / "reader.exe").string();
    const std::string plain = (dir / "plain.bin").string();
    double build = 0;
    double write = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bookfile::ReaderBuildReport report;
        // report.bytes is the size of the written reader. It sets the length of the floor write
        // below.
        if (Status s = bookfile::buildReader(session, bookfile::defaultReaderFields(), {}, out, program, {}, &report);
            !s.ok()) {
            state.SkipWithError(s.toString().c_str());
            break;
        }
        const double b = secondsSince(start);
        bytes = report.bytes;
        // Manual time counts only the build. The floor write is kept apart and enters only the
        // counters.
        state.SetIterationTime(b);
        build += b;

        // The floor: the same number of bytes written to a file once.
        const common::Bytes same(bytes, std::byte{0x5A});
        start = std::chrono::steady_clock::now();
        {
            std::ofstream f(plain, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(same.data()), static_cast<std::streamsize>(same.size()));
        }
        write += secondsSince(start);
    }
    // reader_MB is the size from the last iteration.
    state.counters["reader_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["write_ms"] = benchmark::Counter(write * 1e3 / static_cast<double>(state.iterations()));
    // The ratio of total build time to total write time. For example, 600 ms against 40 ms gives
    // 15.
    state.counters["build_per_write"] = write > 0 ? build / write : 0;
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing at the end of the run.
    fs::remove_all(dir, ignored);
}
BENCHMARK(BM_BuildReader)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    g_self = argv[0];
    // Lets Qt run without a display. It must be set before the application object is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
