// Pager figures, each against its peer or floor in the same run:
//  - durable commits of one statement that changes 2 pages and appends 10 (a 40 KB picture),
//    against SQLite inserting a 40 KB blob with journal_mode=DELETE, synchronous=FULL; ours with
//    each way of ending the journal: kept and zeroed (the default), removed with the directory
//    synced, removed without;
//  - reading every page of a 64 MiB file through the pager, against reading the file once.
// Run: build/bench/qw_pager_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "jet/header_page.h"
#include "jet/pager.h"

#ifdef QW_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qw::jet::kPageSize;
using qw::jet::PageBuffer;
using qw::jet::PageNumber;
using qw::jet::Pager;

constexpr int kStatements = 200;
constexpr int kAppendedPages = 10;  // 40 KB

fs::path benchDir()
{
    fs::path dir = fs::temp_directory_path() / "qwbook-pager-bench";
    fs::create_directories(dir);
    return dir;
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

std::unique_ptr<Pager> freshPager(const fs::path& path)
{
    fs::remove(path);
    fs::remove(path.string() + "-journal");
    auto created = Pager::create(qw::jet::defaultFileSystem(), path.string(),
                                 *qw::jet::makeHeaderPage(u"", 45000.0));
    if (!created.ok())
        return nullptr;
    std::unique_ptr<Pager> pager = std::move(*created);
    if (!pager->beginWrite().ok() || !pager->appendPage().ok() || !pager->appendPage().ok() ||
        !pager->commit().ok())
        return nullptr;
    return pager;
}

// Seconds for kStatements durable statements, or -1.
double pagerCommits(const fs::path& path, Pager::CommitEnd end)
{
    std::unique_ptr<Pager> pager = freshPager(path);
    if (!pager)
        return -1;
    pager->setCommitEnd(end);
    PageBuffer page;
    page.fill(std::byte{0x5A});
    const auto start = Clock::now();
    for (int i = 0; i < kStatements; ++i) {
        if (!pager->beginWrite().ok() || !pager->writePage(1, page).ok() ||
            !pager->writePage(2, page).ok())
            return -1;
        for (int k = 0; k < kAppendedPages; ++k) {
            auto n = pager->appendPage();
            if (!n.ok() || !pager->writePage(*n, page).ok())
                return -1;
        }
        if (!pager->commit().ok())
            return -1;
    }
    return seconds(start, Clock::now());
}

#ifdef QW_HAVE_SQLITE
double sqliteCommits(const fs::path& path)
{
    fs::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return -1;
    sqlite3_exec(db, "pragma journal_mode=DELETE; pragma synchronous=FULL;"
                     "create table t(id integer primary key, b blob)", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "insert into t(b) values (?)", -1, &stmt, nullptr);
    const std::vector<char> blob(kAppendedPages * kPageSize, 0x5A);
    const auto start = Clock::now();
    for (int i = 0; i < kStatements; ++i) {
        sqlite3_bind_blob(stmt, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            return -1;
        sqlite3_reset(stmt);
    }
    const double s = seconds(start, Clock::now());
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return s;
}
#endif

void BM_DurableCommits(benchmark::State& state)
{
    const fs::path dir = benchDir();
    for (auto _ : state) {
        const double ours = pagerCommits(dir / "commits.qwb", Pager::CommitEnd::ZeroJournal);
        const double removed = pagerCommits(dir / "commits.qwb", Pager::CommitEnd::RemoveJournal);
        const double unsynced = pagerCommits(dir / "commits.qwb", Pager::CommitEnd::RemoveJournalUnsynced);
        state.counters["pager_ms_per_statement"] = ours * 1000 / kStatements;
        state.counters["remove_dir_sync_ms"] = removed * 1000 / kStatements;
        state.counters["remove_no_dir_sync_ms"] = unsynced * 1000 / kStatements;
#ifdef QW_HAVE_SQLITE
        const double peer = sqliteCommits(dir / "commits.sqlite");
        state.counters["sqlite_ms_per_statement"] = peer * 1000 / kStatements;
        state.counters["ratio"] = peer > 0 ? ours / peer : 0;
        state.counters["ratio_remove_dir_sync"] = peer > 0 ? removed / peer : 0;
        state.counters["ratio_remove_no_dir_sync"] = peer > 0 ? unsynced / peer : 0;
#endif
    }
}
BENCHMARK(BM_DurableCommits)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SequentialScan(benchmark::State& state)
{
    constexpr PageNumber kPages = 64 * 1024 * 1024 / kPageSize;
    const fs::path path = benchDir() / "scan.qwb";
    {
        std::unique_ptr<Pager> pager = freshPager(path);
        if (!pager || !pager->beginWrite().ok()) {
            state.SkipWithError("cannot make the file");
            return;
        }
        while (pager->pageCount() < kPages)
            (void)pager->appendPage();
        if (!pager->commit().ok()) {
            state.SkipWithError("cannot make the file");
            return;
        }
    }
    for (auto _ : state) {
        auto start = Clock::now();
        {
            auto file = qw::jet::defaultFileSystem().open(path.string(),
                                                          qw::jet::OpenMode::ReadOnly);
            std::vector<std::byte> chunk(1 << 20);
            const std::uint64_t size = std::uint64_t{kPages} * kPageSize;
            for (std::uint64_t off = 0; off < size; off += chunk.size())
                benchmark::DoNotOptimize((*file)->read(off, chunk).ok());
        }
        const double floor = seconds(start, Clock::now());
        start = Clock::now();
        {
            auto pager = Pager::open(qw::jet::defaultFileSystem(), path.string(), true);
            for (PageNumber n = 0; n < kPages; ++n)
                benchmark::DoNotOptimize((*pager)->readPage(n).ok());
        }
        const double ours = seconds(start, Clock::now());
        state.counters["file_ms"] = floor * 1000;
        state.counters["pager_ms"] = ours * 1000;
        state.counters["ratio"] = ours / floor;
    }
}
BENCHMARK(BM_SequentialScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
