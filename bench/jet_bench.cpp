// Storage figures, each measured against its peer or floor in the same run:
//  - 1,000 durable single-statement inserts of 40 KB pictures into a book, against SQLite doing
//    the same with journal_mode=DELETE and synchronous=FULL (goal: ratio <= 1), with our default
//    commit (kept journal, durable) and with QWBOOK_SYNC_DIRECTORY=0 (journal removed without a
//    directory sync);
//  - file growth: 1,000 pictures inserted, 500 deleted, 500 inserted again, in memory; the final
//    size against the size after the first 1,000 (goal: <= 1.1), and the bytes a 40 KB picture
//    takes against its own size;
//  - `select * from 数据表` over a 1,000-picture album (40 KB each), against one read(2) of the
//    whole file into one buffer, both from a warm page cache (goal: ratio <= 1.3).
// Run: build/bench/qw_jet_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bookfile/blank_book.h"
#include "bookfile/book_database.h"
#include "common/app_settings.h"
#include "jet/file_system.h"
#include "jet/memory_file_system.h"

#ifdef QW_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPictures = 1000;
constexpr std::size_t kPictureBytes = 40 * 1024;
// Ten LVAL pages a picture, as the open benchmark's packed JPEGs take.
constexpr std::size_t kAlbumPictureBytes = 40700;

fs::path benchDir()
{
    fs::path dir = fs::temp_directory_path() / "qwbook-bench";
    fs::create_directories(dir);
    return dir;
}

std::vector<std::vector<std::byte>> pictures()
{
    std::mt19937 rng(42);
    std::vector<std::vector<std::byte>> out(8, std::vector<std::byte>(kPictureBytes));
    for (auto& p : out)
        for (auto& b : p)
            b = static_cast<std::byte>(rng());
    return out;
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Fills a fresh book with kPictures pictures, one durable statement each; returns seconds.
// `syncDirectory` goes to the book through its setting, as a user would set it.
double insertIntoBook(const fs::path& path, bool syncDirectory)
{
    fs::remove(path);
    fs::remove(path.string() + "-journal");
    if (!qw::bookfile::writeBlankBook(qw::jet::defaultFileSystem(), path).ok())
        return -1;
    if (syncDirectory)
        ::unsetenv("QWBOOK_SYNC_DIRECTORY");
    else
        ::setenv("QWBOOK_SYNC_DIRECTORY", "0", 1);
    qw::bookfile::BookDatabase db;
    const bool opened = db.open(path, qw::common::databasePassword()).ok();
    ::unsetenv("QWBOOK_SYNC_DIRECTORY");
    if (!opened)
        return -1;
    const auto pics = pictures();
    const auto start = Clock::now();
    for (int i = 0; i < kPictures; ++i) {
        const qw::jet::sql::Parameter p = pics[i % pics.size()];
        if (!db.execute("insert into 数据表([字段4]) values (?)", {p}).ok())
            return -1;
    }
    return seconds(start, Clock::now());
}

#ifdef QW_HAVE_SQLITE
double insertIntoSqlite(const fs::path& path)
{
    fs::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return -1;
    sqlite3_exec(db, "pragma journal_mode=DELETE; pragma synchronous=FULL;"
                     "create table pages(id integer primary key autoincrement, text text, pic blob)",
                 nullptr, nullptr, nullptr);
    const auto pics = pictures();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into pages(pic) values (?)", -1, &st, nullptr);
    const auto start = Clock::now();
    for (int i = 0; i < kPictures; ++i) {
        const auto& p = pics[i % pics.size()];
        sqlite3_bind_blob(st, 1, p.data(), static_cast<int>(p.size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    const double s = seconds(start, Clock::now());
    sqlite3_finalize(st);
    sqlite3_close(db);
    return s;
}
#endif

// Three rounds, each side once per round, so that a slow spell of the disk's syncs falls on
// both sides; the ratios are of the totals, with the lowest and highest round's ratio.
void BM_DurablePictureInserts(benchmark::State& state)
{
    const fs::path dir = benchDir();
    double ours = 0, unsynced = 0;
    [[maybe_unused]] double sqlite = 0, lowest = 1e9, highest = 0;
    for (auto _ : state) {
        const double o = insertIntoBook(dir / "inserts.qwb", true);
        ours += o;
#ifdef QW_HAVE_SQLITE
        const double q = insertIntoSqlite(dir / "inserts.sqlite");
        sqlite += q;
        lowest = std::min(lowest, o / q);
        highest = std::max(highest, o / q);
#endif
        unsynced += insertIntoBook(dir / "inserts.qwb", false);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_s"] = ours / n;
    state.counters["ours_no_dir_sync_s"] = unsynced / n;
#ifdef QW_HAVE_SQLITE
    state.counters["sqlite_s"] = sqlite / n;
    state.counters["ratio_vs_sqlite"] = ours / sqlite;
    state.counters["lowest_round_ratio"] = lowest;
    state.counters["highest_round_ratio"] = highest;
    state.counters["no_dir_sync_ratio_vs_sqlite"] = unsynced / sqlite;
#endif
}
BENCHMARK(BM_DurablePictureInserts)->Iterations(3)->Unit(benchmark::kSecond);

// Insert 1,000 pictures, delete every other one, insert 500 more, each a statement of its own,
// in memory (the layout is what is measured, not the syncs).
void BM_FileGrowth(benchmark::State& state)
{
    double afterFirst = 0, afterAll = 0;
    for (auto _ : state) {
        qw::jet::MemoryFileSystem memory;
        const std::string path = "/growth.qwb";
        if (!qw::bookfile::writeBlankBook(memory, path).ok()) {
            state.SkipWithError("could not make the book");
            return;
        }
        const double blank = static_cast<double>(memory.fileBytes(path)->size());
        qw::bookfile::BookDatabase db(memory);
        if (!db.open(path, qw::common::databasePassword()).ok()) {
            state.SkipWithError("could not open the book");
            return;
        }
        const auto pics = pictures();
        auto insert = [&](int i) {
            const qw::jet::sql::Parameter p = pics[static_cast<std::size_t>(i) % pics.size()];
            return db.execute("insert into 数据表([字段4]) values (?)", {p}).ok();
        };
        for (int i = 0; i < kPictures; ++i)
            if (!insert(i)) {
                state.SkipWithError("insert failed");
                return;
            }
        afterFirst = static_cast<double>(memory.fileBytes(path)->size());
        state.counters["bytes_per_picture"] = (afterFirst - blank) / kPictures;
        state.counters["picture_bytes"] = static_cast<double>(kPictureBytes);
        // The blank book's own rows come first; ours are the last kPictures numbers.
        std::vector<std::int64_t> ids;
        if (auto rows = db.query("select 编号 from 数据表"); rows.ok())
            for (rows->moveFirst(); !rows->isAtEnd(); rows->moveNext())
                if (auto v = rows->value("编号"); v.ok())
                    if (const auto* n = std::get_if<std::int64_t>(&*v))
                        ids.push_back(*n);
        std::sort(ids.begin(), ids.end());
        if (ids.size() < static_cast<std::size_t>(kPictures)) {
            state.SkipWithError("the inserted rows are missing");
            return;
        }
        const std::int64_t first = ids[ids.size() - kPictures];
        for (int i = 0; i < kPictures; i += 2) {
            const std::string sql = "delete from 数据表 where 编号=" + std::to_string(first + i);
            if (!db.execute(sql, {}).ok()) {
                state.SkipWithError("delete failed");
                return;
            }
        }
        for (int i = 0; i < kPictures / 2; ++i)
            if (!insert(i)) {
                state.SkipWithError("insert failed");
                return;
            }
        afterAll = static_cast<double>(memory.fileBytes(path)->size());
    }
    state.counters["size_after_1000_MB"] = afterFirst / 1e6;
    state.counters["size_at_end_MB"] = afterAll / 1e6;
    state.counters["growth_ratio"] = afterAll / afterFirst;
}
BENCHMARK(BM_FileGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// The album of the open benchmark without its pictures' meaning: kPictures page rows, each with
// a 40 KB picture in 字段4, built in memory (no syncs) and written out once per run.
const std::string& albumPath()
{
    static const std::string path = [] {
        const fs::path file = benchDir() / "album.qwb";
        qw::jet::MemoryFileSystem memory;
        const std::string inMemory = "/album.qwb";
        if (!qw::bookfile::writeBlankBook(memory, inMemory).ok())
            return std::string();
        {
            qw::bookfile::BookDatabase db(memory);
            if (!db.open(inMemory, qw::common::databasePassword()).ok())
                return std::string();
            std::mt19937 rng(7);
            std::vector<std::byte> picture(kAlbumPictureBytes);
            for (auto& b : picture)
                b = static_cast<std::byte>(rng());
            for (int i = 0; i < kPictures; ++i) {
                picture[0] = static_cast<std::byte>(i);
                const qw::jet::sql::Parameter p[] = {qw::jet::Bytes(), picture};
                if (!db.execute("insert into 数据表([字段3],[字段4]) values (?,?)", p).ok())
                    return std::string();
            }
        }
        const auto bytes = memory.fileBytes(inMemory);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!bytes)
            return std::string();
        out.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
        return out.good() ? file.string() : std::string();
    }();
    return path;
}

// The floor: one read(2) loop of the whole file into `buffer`, which is allocated and touched
// beforehand, as the select's heap is after its first run: on a virtual machine the first touch
// of fresh memory can cost more than the copy, and it would then be measured instead of reading.
std::size_t readWholeFile(const std::string& path, std::vector<char>& buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    ::fstat(fd, &st);
    const auto size = static_cast<std::size_t>(st.st_size);
    if (buffer.size() < size)
        buffer.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer.data() + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
    return done;
}

// `select * from 数据表` over the album through the book layer (the open is not timed), against
// the floor, alternately and with a warm page cache so both read the same cached file.
void BM_ReadEveryRow(benchmark::State& state)
{
    const std::string& path = albumPath();
    std::vector<char> buffer;
    const std::size_t fileBytes = path.empty() ? 0 : readWholeFile(path, buffer);
    if (fileBytes == 0) {
        state.SkipWithError("could not make the album");
        return;
    }
    double ours = 0, floor = 0;
    std::size_t pictureBytes = 0;
    for (auto _ : state) {
        qw::bookfile::BookDatabase db;
        if (!db.open(path, qw::common::databasePassword()).ok()) {
            state.SkipWithError("could not open the album");
            return;
        }
        const auto t0 = Clock::now();
        auto rows = db.query("select * from 数据表");
        const auto t1 = Clock::now();
        if (!rows.ok() || rows->rowCount() < kPictures) {
            state.SkipWithError(rows.ok() ? "the select missed rows"
                                          : rows.status().toString().c_str());
            return;
        }
        pictureBytes = 0;
        for (rows->moveFirst(); !rows->isAtEnd(); rows->moveNext()) {
            auto v = rows->value("字段4");
            if (v.ok())
                if (const auto* b = std::get_if<qw::jet::Bytes>(&*v))
                    pictureBytes += b->size();
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(readWholeFile(path, buffer));
        const auto t3 = Clock::now();
        ours += seconds(t0, t1);
        floor += seconds(t2, t3);
        state.SetIterationTime(seconds(t0, t1));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["select_ms"] = ours * 1000 / n;
    state.counters["read_file_ms"] = floor * 1000 / n;
    state.counters["select_per_read"] = ours / floor;
    state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
    state.counters["pictures_MB"] = static_cast<double>(pictureBytes) / 1e6;
}
BENCHMARK(BM_ReadEveryRow)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
