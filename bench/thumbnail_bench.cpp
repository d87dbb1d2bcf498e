// The cover thumbnail of a 1,000-page album against reading the cover row alone, in the same
// run. BM_CoverThumbnail's counters:
//   thumb_ms        open + read the cover row + decode, fit into 256 px and encode PNG
//   cover_row_ms    open + read the cover row's picture, nothing else (the floor)
//   thumb_per_row   the ratio of the two
//   small_thumb_ms  the same thumbnail of a book of one page: the album's page count costs nothing
//   full_read_ms    reading every row as a load does, for scale
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "qt_bench_main.h"
#include "bookfile/blank_book.h"
#include "bookfile/book_database.h"
#include "bookfile/book_reader.h"
#include "bookfile/book_schema.h"
#include "bookfile/cover_thumbnail.h"
#include "common/app_settings.h"
#include "common/packed_blob.h"
#include "drawing/qt/qt_backend.h"
#include "jet/memory_file_system.h"

namespace {

using namespace qw;
namespace fs = std::filesystem;

constexpr int kAlbumPages = 1000;

drawing::Backend& backend()
{
    static std::unique_ptr<drawing::Backend> b = std::move(drawing::qt::createQtBackend()).value();
    return *b;
}

// A photo-like page: blocks of pseudo-random colour, JPEG at quality 50 as pages are stored.
common::Bytes pagePicture()
{
    auto image = std::move(backend().createImage(400, 588)).value();
    {
        auto g = std::move(backend().createGraphics(*image)).value();
        std::uint32_t seed = 777;
        for (int y = 0; y < 588; y += 6)
            for (int x = 0; x < 400; x += 6) {
                seed = seed * 1664525u + 1013904223u;
                const auto c = static_cast<std::uint8_t>(seed >> 24);
                auto brush = backend().createSolidBrush(drawing::makeArgb(255, c, 255 - c, static_cast<std::uint8_t>(x)));
                g->fillRectangle(*brush, {double(x), double(y), 6, 6});
            }
    }
    return std::move(image->encode(drawing::ImageFormat::Jpeg, 50)).value();
}

Status buildBook(const std::string& path, int pages)
{
    jet::MemoryFileSystem memory;
    const std::string inMemory = "/book.qwb";
    QW_RETURN_IF_ERROR(bookfile::writeBlankBook(memory, inMemory));
    {
        bookfile::BookDatabase db(memory);
        QW_RETURN_IF_ERROR(db.open(inMemory, common::databasePassword()));
        const common::Bytes packed = common::packBlob(pagePicture());
        for (int page = 0; page < pages; ++page) {
            const bookfile::Parameter parameters[] = {common::Bytes(), packed};
            QW_RETURN_IF_ERROR(db.execute("insert into 数据表([字段3],[字段4]) values (?,?)", parameters));
        }
    }
    const auto bytes = memory.fileBytes(inMemory);
    if (!bytes)
        return Status::ioError("the book vanished from memory");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    return out.good() ? Status() : Status::ioError("cannot write " + path);
}

struct Books {
    fs::path dir;
    std::string album;
    std::string small;
    ~Books()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const Books& books()
{
    static const Books b = [] {
        Books made;
        std::string pattern = (fs::temp_directory_path() / "qw_thumbnail_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::exit(1);
        made.dir = pattern;
        made.album = (made.dir / "album.qwb").string();
        made.small = (made.dir / "small.qwb").string();
        if (!buildBook(made.album, kAlbumPages).ok() || !buildBook(made.small, 0).ok()) {
            std::fprintf(stderr, "cannot build the books\n");
            std::exit(1);
        }
        return made;
    }();
    return b;
}

std::size_t thumbnail(const std::string& path)
{
    bookfile::BookDatabase db;
    if (!db.open(path, common::databasePassword()).ok())
        return 0;
    auto png = bookfile::coverThumbnail(db, backend(), 256);
    return png.ok() ? png->size() : 0;
}

std::size_t coverRow(const std::string& path)
{
    bookfile::BookDatabase db;
    if (!db.open(path, common::databasePassword()).ok())
        return 0;
    auto rs = db.query(std::string(bookfile::schema::kSelectPagePicture) + "1");
    if (!rs.ok() || rs->isAtEnd())
        return 0;
    auto bytes = rs->takeBytes(bookfile::schema::kPagePicture);
    return bytes.ok() ? bytes->size() : 0;
}

std::size_t fullRead(const std::string& path)
{
    bookfile::BookDatabase db;
    if (!db.open(path, common::databasePassword()).ok())
        return 0;
    auto book = bookfile::readBook(db, backend(), bookfile::BookSettings{});
    return book.ok() ? book->loaded.pages.size() : 0;
}

using Clock = std::chrono::steady_clock;

template <typename F>
double timed(F&& f)
{
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(f());
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_CoverThumbnail(benchmark::State& state)
{
    const Books& b = books();
    if (thumbnail(b.album) == 0 || coverRow(b.album) == 0 || thumbnail(b.small) == 0) {
        state.SkipWithError("the album gives no thumbnail");
        return;
    }
    double thumb = 0, row = 0, small = 0;
    for (auto _ : state) {
        const double t = timed([&] { return thumbnail(b.album); });
        row += timed([&] { return coverRow(b.album); });
        small += timed([&] { return thumbnail(b.small); });
        thumb += t;
        state.SetIterationTime(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["thumb_ms"] = 1e3 * thumb / n;
    state.counters["cover_row_ms"] = 1e3 * row / n;
    state.counters["thumb_per_row"] = row > 0 ? thumb / row : 0;
    state.counters["small_thumb_ms"] = 1e3 * small / n;
    state.counters["full_read_ms"] = 1e3 * timed([&] { return fullRead(b.album); });
}
BENCHMARK(BM_CoverThumbnail)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) { return qw::bench::runBenchmarksWithQt(argc, argv); }
