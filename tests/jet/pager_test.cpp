#include "jet/pager.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "jet/memory_file_system.h"
#include "support/fault_file_system.h"
#include "support/test_util.h"

namespace qw::jet {
namespace {

using test::FaultFileSystem;
using Image = std::vector<std::byte>;

const std::string kPath = "book.qwb";
const std::string kJournal = kPath + "-journal";

PageBuffer filledPage(std::uint8_t seed)
{
    PageBuffer p;
    for (std::size_t i = 0; i < kPageSize; ++i)
        p[i] = std::byte(static_cast<std::uint8_t>(seed * 31 + i * 7 + (i >> 8)));
    return p;
}

// A Jet 4 header followed by `dataPages` recognisable pages.
Image makeImage(int dataPages)
{
    Result<PageBuffer> page0 = makeHeaderPage(u"", 45000.0);
    Image image(page0->begin(), page0->end());
    for (int i = 1; i <= dataPages; ++i) {
        const PageBuffer p = filledPage(static_cast<std::uint8_t>(i));
        image.insert(image.end(), p.begin(), p.end());
    }
    return image;
}

void putPage(Image& image, PageNumber n, const PageBuffer& page)
{
    if (image.size() < (n + 1) * kPageSize)
        image.resize((n + 1) * kPageSize, std::byte{0});
    std::memcpy(image.data() + n * kPageSize, page.data(), kPageSize);
}

// One statement: page writes (a page past the end is appended first) applied in order.
struct Statement {
    std::vector<std::pair<PageNumber, PageBuffer>> writes;

    Image applyTo(Image image) const
    {
        for (const auto& [n, page] : writes)
            putPage(image, n, page);
        return image;
    }

    Status runOn(Pager& pager) const
    {
        QW_RETURN_IF_ERROR(pager.beginWrite());
        for (const auto& [n, page] : writes) {
            while (n >= pager.pageCount()) {
                Result<PageNumber> appended = pager.appendPage();
                if (!appended.ok())
                    return appended.status();
            }
            if (Status st = pager.writePage(n, page); !st.ok()) {
                (void)pager.rollback();
                return st;
            }
        }
        return pager.commit();
    }
};

Statement randomStatement(std::mt19937& rng, PageNumber pageCount)
{
    Statement s;
    const int changes = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < changes; ++i)
        s.writes.push_back({static_cast<PageNumber>(1 + rng() % (pageCount - 1)),
                            filledPage(static_cast<std::uint8_t>(rng()))});
    const int appends = static_cast<int>(rng() % 3);
    for (int i = 0; i < appends; ++i)
        s.writes.push_back({pageCount + static_cast<PageNumber>(i),
                            filledPage(static_cast<std::uint8_t>(rng()))});
    return s;
}

Image readAllThroughPager(Pager& pager)
{
    Image image;
    image.reserve(std::size_t{pager.pageCount()} * kPageSize);
    for (PageNumber n = 0; n < pager.pageCount(); ++n) {
        Result<PageRef> p = pager.readPage(n);
        EXPECT_TRUE(p.ok()) << test::describe(p);
        if (!p.ok())
            return {};
        image.insert(image.end(), (*p)->begin(), (*p)->end());
    }
    return image;
}

std::unique_ptr<Pager> openPagerAt(FileSystem& fs, const std::string& path, bool readOnly = true)
{
    Result<std::unique_ptr<Pager>> pager = Pager::open(fs, path, readOnly);
    EXPECT_TRUE(pager.ok()) << test::describe(pager);
    return pager.ok() ? std::move(*pager) : nullptr;
}

std::unique_ptr<Pager> openPager(FileSystem& fs, bool readOnly = false)
{
    Result<std::unique_ptr<Pager>> pager = Pager::open(fs, kPath, readOnly);
    EXPECT_TRUE(pager.ok()) << test::describe(pager);
    return pager.ok() ? std::move(*pager) : nullptr;
}

class PagerTest : public ::testing::Test {
protected:
    void SetUp() override { m_mem.setFile(kPath, makeImage(6)); }
    Image fileImage() const { return m_mem.fileBytes(kPath).value_or(Image{}); }

    MemoryFileSystem m_mem;
};

TEST_F(PagerTest, CommittedPagesReachTheFileAndOldRefsStayUnchanged)
{
    const Image before = fileImage();
    std::unique_ptr<Pager> pager = openPager(m_mem);
    ASSERT_TRUE(pager);
    Result<PageRef> held = pager->readPage(2);
    ASSERT_OK(held);

    Statement s{{{2, filledPage(200)}, {7, filledPage(201)}, {8, filledPage(202)}}};
    ASSERT_OK(s.runOn(*pager));
    EXPECT_EQ(**held, filledPage(2)) << "a PageRef must not see later writes";
    EXPECT_EQ(*(*pager->readPage(2)), filledPage(200));
    EXPECT_EQ(fileImage(), s.applyTo(before));
    EXPECT_EQ(m_mem.fileBytes(kJournal)->at(0), std::byte{0}) << "the kept journal must guard nothing";
    EXPECT_EQ(pager->invariantViolation(), "");
    ASSERT_OK(pager->close());
    EXPECT_FALSE(m_mem.exists(kJournal)) << "closing removes the kept journal";

    pager = openPager(m_mem, true);
    ASSERT_TRUE(pager);
    EXPECT_EQ(pager->pageCount(), 9u);
    EXPECT_EQ(readAllThroughPager(*pager), s.applyTo(before));
}

TEST_F(PagerTest, RollbackRestoresPagesAndCountWithoutTouchingTheFile)
{
    const Image before = fileImage();
    FaultFileSystem fault(m_mem);
    std::unique_ptr<Pager> pager = openPager(fault);
    ASSERT_TRUE(pager);
    const int writesBefore = fault.writeCount();

    ASSERT_OK(pager->beginWrite());
    ASSERT_OK(pager->writePage(3, filledPage(99)));
    ASSERT_OK(pager->appendPage());
    ASSERT_OK(pager->rollback());
    EXPECT_EQ(pager->pageCount(), 7u);
    EXPECT_EQ(readAllThroughPager(*pager), before);

    // A write that changes nothing needs no I/O either.
    ASSERT_OK(pager->beginWrite());
    ASSERT_OK(pager->commit());
    EXPECT_EQ(fault.writeCount(), writesBefore);
    EXPECT_EQ(fileImage(), before);
    EXPECT_EQ(pager->invariantViolation(), "");

    // Appended pages reaching well past where the file ended, rolled back: pages appended again
    // are new ones, not what the rolled-back ones held.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_OK(pager->beginWrite());
        for (int i = 0; i < 150; ++i) {
            Result<PageNumber> n = pager->appendPage();
            ASSERT_OK(n);
            Result<PageRef> page = pager->readPage(*n);
            ASSERT_OK(page);
            EXPECT_EQ(**page, PageBuffer{}) << "page " << *n;
            ASSERT_OK(pager->writePage(*n, filledPage(static_cast<std::uint8_t>(i))));
        }
        EXPECT_EQ(pager->invariantViolation(), "");
        ASSERT_OK(pager->rollback());
        EXPECT_EQ(pager->pageCount(), 7u);
        EXPECT_EQ(pager->invariantViolation(), "");
    }
    EXPECT_EQ(readAllThroughPager(*pager), before);
}

TEST_F(PagerTest, MisuseAndBadFilesAreReported)
{
    std::unique_ptr<Pager> pager = openPager(m_mem);
    ASSERT_TRUE(pager);
    EXPECT_EQ(pager->writePage(1, filledPage(1)).code(), StatusCode::InvalidArgument);
    EXPECT_EQ(pager->readPage(7).status().code(), StatusCode::Corruption);
    ASSERT_OK(pager->beginWrite());
    EXPECT_EQ(pager->beginWrite().code(), StatusCode::InvalidArgument);
    EXPECT_EQ(pager->writePage(7, filledPage(1)).code(), StatusCode::InvalidArgument);
    // Page 0 may change (a new password) but not into something the pager cannot decrypt by.
    EXPECT_EQ(pager->writePage(0, filledPage(1)).code(), StatusCode::InvalidArgument);
    PageBuffer page0 = *(*pager->readPage(0));
    ASSERT_OK(setPassword(page0, u"new"));
    EXPECT_OK(pager->writePage(0, page0));
    ASSERT_OK(pager->commit());
    EXPECT_EQ(pager->header().password, u"new");
    pager.reset();

    pager = openPager(m_mem, true);
    ASSERT_TRUE(pager);
    EXPECT_EQ(pager->header().password, u"new");
    EXPECT_EQ(pager->beginWrite().code(), StatusCode::InvalidArgument);
    pager.reset();

    struct Row {
        const char* name;
        Image bytes;
        StatusCode expected;
    };
    Image notJet = makeImage(1);
    notJet[0x14] = std::byte{3};
    Image ragged = makeImage(1);
    ragged.resize(ragged.size() - 1);
    const Row rows[] = {
        {"empty", {}, StatusCode::NotADatabase},
        {"half a page", Image(2048), StatusCode::NotADatabase},
        {"size not a page multiple", ragged, StatusCode::NotADatabase},
        {"not Jet 4", notJet, StatusCode::NotADatabase},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_mem.setFile(kPath, row.bytes);
        EXPECT_EQ(Pager::open(m_mem, kPath, false).status().code(), row.expected);
        EXPECT_EQ(m_mem.fileBytes(kPath), row.bytes);
    }
    EXPECT_EQ(Pager::open(m_mem, "missing.qwb", true).status().code(), StatusCode::NotFound);
}

TEST_F(PagerTest, CreateWritesTheHeaderDurablyAndRefusesAnExistingFile)
{
    const PageBuffer page0 = *makeHeaderPage(u"pw", 45000.0);
    EXPECT_EQ(Pager::create(m_mem, kPath, page0).status().code(), StatusCode::InvalidArgument);
    EXPECT_EQ(Pager::create(m_mem, "new.qwb", filledPage(1)).status().code(),
              StatusCode::InvalidArgument);

    FaultFileSystem fault(m_mem);
    Result<std::unique_ptr<Pager>> created = Pager::create(fault, "new.qwb", page0);
    ASSERT_OK(created);
    const Statement s{{{1, filledPage(5)}}};
    ASSERT_OK(s.runOn(**created));
    created->reset();
    fault.crash({});
    Image expected(page0.begin(), page0.end());
    putPage(expected, 1, filledPage(5));
    EXPECT_EQ(m_mem.fileBytes("new.qwb"), expected);
}

// In the manner of SQLite's I/O error tests: fail the n-th write or sync of a commit, for every
// n, once and from then on.
TEST_F(PagerTest, FailedWriteOrSyncLeavesFileAsBefore)
{
    struct Row {
        const char* name;
        bool sync;
        FaultFileSystem::Persistence persistence;
    };
    const Row rows[] = {
        {"write once", false, FaultFileSystem::Persistence::Once},
        {"write from then on", false, FaultFileSystem::Persistence::FromThenOn},
        {"sync once", true, FaultFileSystem::Persistence::Once},
        {"sync from then on", true, FaultFileSystem::Persistence::FromThenOn},
    };
    const Statement s{{{1, filledPage(50)}, {4, filledPage(51)}, {5, filledPage(52)},
                       {7, filledPage(53)}, {9, filledPage(54)}}};
    for (const Row& row : rows) {
        bool succeeded = false;
        for (int n = 1; !succeeded && n < 50; ++n) {
            SCOPED_TRACE(std::string(row.name) + ", failing #" + std::to_string(n));
            MemoryFileSystem mem;
            mem.setFile(kPath, makeImage(6));
            const Image before = *mem.fileBytes(kPath);
            FaultFileSystem fault(mem);
            std::unique_ptr<Pager> pager = openPager(fault);
            ASSERT_TRUE(pager);
            if (row.sync)
                fault.failSync(n, row.persistence);
            else
                fault.failWrite(n, row.persistence);

            Status st = s.runOn(*pager);
            if (st.ok()) {
                succeeded = true;
                EXPECT_EQ(*mem.fileBytes(kPath), s.applyTo(before));
                continue;
            }
            EXPECT_EQ(st.code(), StatusCode::IoError) << st.toString();
            if (!pager->inErrorState()) {
                // Recovered in place: the file is as before and the pager still works.
                EXPECT_EQ(*mem.fileBytes(kPath), before);
                EXPECT_EQ(readAllThroughPager(*pager), before);
                fault.clearFaults();
                ASSERT_OK(s.runOn(*pager));
                EXPECT_EQ(*mem.fileBytes(kPath), s.applyTo(before));
                continue;
            }
            EXPECT_EQ(pager->readPage(1).status().code(), StatusCode::IoError);
            pager.reset();
            fault.clearFaults();
            pager = openPager(fault);
            ASSERT_TRUE(pager);
            EXPECT_EQ(*mem.fileBytes(kPath), before);
            EXPECT_FALSE(mem.exists(kJournal));
        }
        EXPECT_TRUE(succeeded) << row.name << ": the commit never got past the faults";
    }
}

// In the manner of SQLite's crash tests: run seeded statements, lose power at the k-th sync for
// every k, reboot, reopen. The file must hold every committed statement and the statement in
// progress either wholly or not at all, however the commit ends its journal. When it removes
// the journal without syncing the directory, the last committed statement may be undone too,
// but again wholly.
TEST_F(PagerTest, CrashAtEverySyncLeavesBeforeOrAfterImage)
{
    using End = Pager::CommitEnd;
    for (const End end : {End::ZeroJournal, End::RemoveJournal, End::RemoveJournalUnsynced}) {
        SCOPED_TRACE("commit end " + std::to_string(static_cast<int>(end)));
        const bool syncDirectory = end != End::RemoveJournalUnsynced;
        struct Mode {
            const char* name;
            FaultFileSystem::CrashOptions options;
        };
        const Mode modes[] = {
            {"unsynced writes lost", {false, false, 0}},
            {"some unsynced writes kept", {true, false, 0}},
            {"unsynced writes torn", {true, true, 0}},
        };
        constexpr int kStatements = 5;
        for (const Mode& mode : modes) {
            for (std::uint32_t seed = 1; seed <= 4; ++seed) {
                bool crashed = true;
                for (int k = 1; crashed; ++k) {
                    SCOPED_TRACE(std::string(mode.name) + ", seed " + std::to_string(seed) +
                                 ", power lost at sync " + std::to_string(k));
                    std::mt19937 rng(seed);
                    MemoryFileSystem mem;
                    mem.setFile(kPath, makeImage(6));
                    Image committed = *mem.fileBytes(kPath);
                    Image inProgress = committed;
                    Image beforeLast = committed;
                    FaultFileSystem fault(mem);
                    std::unique_ptr<Pager> pager = openPager(fault);
                    ASSERT_TRUE(pager);
                    pager->setCommitEnd(end);
                    fault.losePowerAtSync(k);
                    for (int i = 0; i < kStatements && !fault.powerLost(); ++i) {
                        const Statement s = randomStatement(rng, pager->pageCount());
                        inProgress = s.applyTo(committed);
                        Status st = s.runOn(*pager);
                        if (st.ok()) {
                            beforeLast = committed;
                            committed = inProgress;
                        } else {
                            ASSERT_TRUE(fault.powerLost()) << st.toString();
                        }
                    }
                    crashed = fault.powerLost();
                    pager.reset();
                    FaultFileSystem::CrashOptions options = mode.options;
                    options.seed = seed * 1000 + static_cast<std::uint32_t>(k);
                    fault.crash(options);

                    pager = openPager(fault);
                    ASSERT_TRUE(pager);
                    const Image after = *mem.fileBytes(kPath);
                    EXPECT_TRUE(after == committed || after == inProgress ||
                                (!syncDirectory && after == beforeLast))
                        << "file of " << after.size() / kPageSize << " pages is neither image";
                    EXPECT_FALSE(mem.exists(kJournal));
                    EXPECT_EQ(readAllThroughPager(*pager), after);
                    if (!crashed) {
                        EXPECT_TRUE(after == committed || (!syncDirectory && after == beforeLast));
                    }
                }
            }
        }
    }
}

// Syncs per commit: a kept journal needs no directory sync after its first commit; removing the
// journal costs one for its removal unless the setting skips it. A page rewritten within one
// write is changed in place unless someone still holds it.
TEST_F(PagerTest, SyncsPerCommitAndRewrittenPages)
{
    using End = Pager::CommitEnd;
    const std::pair<End, int> rows[] = {{End::ZeroJournal, 3}, {End::RemoveJournal, 4}, {End::RemoveJournalUnsynced, 3}};
    for (const auto& [end, syncs] : rows) {
        SCOPED_TRACE("commit end " + std::to_string(static_cast<int>(end)));
        MemoryFileSystem mem;
        mem.setFile(kPath, makeImage(6));
        FaultFileSystem fault(mem);
        std::unique_ptr<Pager> pager = openPager(fault);
        ASSERT_TRUE(pager);
        EXPECT_EQ(pager->commitEnd(), End::ZeroJournal) << "durable by default";
        pager->setCommitEnd(end);
        const Statement first{{{3, filledPage(99)}}};
        ASSERT_OK(first.runOn(*pager));
        const int before = fault.syncCount();
        ASSERT_OK(pager->beginWrite());
        ASSERT_OK(pager->writePage(2, filledPage(100)));
        Result<PageRef> held = pager->readPage(2);
        ASSERT_OK(held);
        ASSERT_OK(pager->writePage(2, filledPage(101)));
        EXPECT_EQ(**held, filledPage(100)) << "a held page changed under its holder";
        held = Result<PageRef>(PageRef());
        const PageBuffer* buffer = pager->readPage(2)->get();
        ASSERT_OK(pager->writePage(2, filledPage(102)));
        EXPECT_EQ(pager->readPage(2)->get(), buffer) << "an unshared changed page is reused";
        ASSERT_OK(pager->commit());
        EXPECT_EQ(fault.syncCount() - before, syncs);
        EXPECT_EQ(**pager->readPage(2), filledPage(102));
        EXPECT_EQ(mem.exists(kJournal), end == End::ZeroJournal);
        pager.reset();
        EXPECT_FALSE(mem.exists(kJournal));
        pager = openPager(fault);
        ASSERT_TRUE(pager);
        EXPECT_EQ(**pager->readPage(2), filledPage(102));
    }
}

// Power lost while rolling back a hot journal: the rollback must survive being repeated.
TEST_F(PagerTest, CrashDuringHotJournalRollbackIsRepeatable)
{
    const Image before = fileImage();
    const Statement s{{{2, filledPage(70)}, {3, filledPage(71)}, {8, filledPage(72)}}};
    for (int j = 1; j <= 2; ++j) {
        SCOPED_TRACE("second power loss at recovery sync " + std::to_string(j));
        MemoryFileSystem mem;
        mem.setFile(kPath, before);
        FaultFileSystem fault(mem);
        std::unique_ptr<Pager> pager = openPager(fault);
        ASSERT_TRUE(pager);
        // Commit syncs: journal, journal directory, database, journal removal; recovery syncs:
        // database, journal removal. Losing the last commit sync leaves the new pages synced
        // and the journal back on disk.
        fault.losePowerAtSync(4);
        EXPECT_FALSE(s.runOn(*pager).ok());
        pager.reset();
        fault.crash({});
        ASSERT_TRUE(mem.exists(kJournal));
        EXPECT_EQ(*mem.fileBytes(kPath), s.applyTo(before));

        fault.losePowerAtSync(j);
        EXPECT_FALSE(Pager::open(fault, kPath, false).ok());
        fault.crash({});
        pager = openPager(fault);
        ASSERT_TRUE(pager);
        EXPECT_EQ(*mem.fileBytes(kPath), before);
        EXPECT_FALSE(mem.exists(kJournal));
    }
}

class HotJournalTest : public PagerTest {
protected:
    // Leaves the file with the statement's pages synced and its journal still on disk, as a
    // crash just before the journal removal does.
    void SetUp() override
    {
        PagerTest::SetUp();
        m_before = fileImage();
        FaultFileSystem fault(m_mem);
        std::unique_ptr<Pager> pager = openPager(fault);
        ASSERT_TRUE(pager);
        fault.losePowerAtSync(4);
        ASSERT_FALSE(m_statement.runOn(*pager).ok());
        pager.reset();
        fault.crash({});
        ASSERT_TRUE(m_mem.exists(kJournal));
        m_after = fileImage();
        ASSERT_EQ(m_after, m_statement.applyTo(m_before));
    }

    void patchJournal(std::size_t offset, std::byte value)
    {
        Image journal = *m_mem.fileBytes(kJournal);
        journal[offset] ^= value;
        m_mem.setFile(kJournal, journal);
    }

    const Statement m_statement{{{2, filledPage(80)}, {5, filledPage(81)}, {7, filledPage(82)}}};
    Image m_before;
    Image m_after;
};

TEST_F(HotJournalTest, IsRolledBackOnOpenEvenReadOnly)
{
    std::unique_ptr<Pager> pager = openPager(m_mem, true);
    ASSERT_TRUE(pager);
    EXPECT_EQ(fileImage(), m_before);
    EXPECT_EQ(readAllThroughPager(*pager), m_before);
    EXPECT_FALSE(m_mem.exists(kJournal));
}

TEST_F(HotJournalTest, JournalWithInvalidHeaderIsDeletedNotPlayed)
{
    struct Row {
        const char* name;
        std::size_t offset;
    };
    const Row rows[] = {{"magic", 0}, {"record count", 12}, {"original size", 16},
                        {"header checksum", 30}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        patchJournal(row.offset, std::byte{0x40});
        std::unique_ptr<Pager> pager = openPager(m_mem);
        ASSERT_TRUE(pager);
        EXPECT_EQ(fileImage(), m_after);
        EXPECT_FALSE(m_mem.exists(kJournal));
    }
    SetUp();
    m_mem.setFile(kJournal, Image(20, std::byte{0}));
    ASSERT_TRUE(openPager(m_mem));
    EXPECT_EQ(fileImage(), m_after);
    EXPECT_FALSE(m_mem.exists(kJournal));
}

TEST_F(HotJournalTest, ReplayStopsAtATornRecord)
{
    // Records are sorted by page: 2, 5. Page 7 was appended and has no record.
    constexpr std::size_t kRecord = 4 + kPageSize + 4;
    patchJournal(32 + kRecord + 100, std::byte{0x01});
    std::unique_ptr<Pager> pager = openPager(m_mem);
    ASSERT_TRUE(pager);
    Image expected = m_after;
    expected.resize(m_before.size());
    std::memcpy(expected.data() + 2 * kPageSize, m_before.data() + 2 * kPageSize, kPageSize);
    EXPECT_EQ(fileImage(), expected);
    EXPECT_FALSE(m_mem.exists(kJournal));
}

// A file system that can only read, as a book on read-only media.
class ReadOnlyFileSystem final : public FileSystem {
public:
    explicit ReadOnlyFileSystem(FileSystem& base) : m_base(base) {}
    Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override
    {
        if (mode != OpenMode::ReadOnly)
            return Status::ioError(path + ": read-only file system");
        return m_base.open(path, mode);
    }
    bool exists(const std::string& path) override { return m_base.exists(path); }
    Status remove(const std::string& path) override
    {
        return Status::ioError(path + ": read-only file system");
    }
    Status rename(const std::string& from, const std::string&) override
    {
        return Status::ioError(from + ": read-only file system");
    }

private:
    FileSystem& m_base;
};

TEST_F(HotJournalTest, HotJournalWithoutWriteAccessFailsToOpen)
{
    ReadOnlyFileSystem readOnly(m_mem);
    EXPECT_EQ(Pager::open(readOnly, kPath, true).status().code(), StatusCode::IoError);
    EXPECT_EQ(fileImage(), m_after);
    EXPECT_TRUE(m_mem.exists(kJournal));
}

TEST_F(PagerTest, ScanPastCacheCapacityKeepsChangedPages)
{
    constexpr int kPages = 300;
    m_mem.setFile(kPath, makeImage(kPages - 1));
    const Image before = fileImage();
    std::unique_ptr<Pager> pager = openPager(m_mem);
    ASSERT_TRUE(pager);
    pager->setCacheCapacity(64);
    ASSERT_OK(pager->beginWrite());
    ASSERT_OK(pager->writePage(5, filledPage(240)));
    ASSERT_OK(pager->writePage(kPages - 1, filledPage(241)));
    ASSERT_OK(pager->appendPage());
    const Statement s{
        {{5, filledPage(240)}, {kPages - 1, filledPage(241)}, {kPages, PageBuffer{}}}};
    const Image expected = s.applyTo(before);
    EXPECT_EQ(readAllThroughPager(*pager), expected);
    EXPECT_EQ(pager->invariantViolation(), "");
    ASSERT_OK(pager->commit());
    EXPECT_EQ(fileImage(), expected);
    EXPECT_EQ(readAllThroughPager(*pager), expected);
}

TEST_F(PagerTest, ReadPageOnceCachesNothingAndNeverServesAStaleOrReusedPage)
{
    constexpr int kPages = 300;
    m_mem.setFile(kPath, makeImage(kPages - 1));
    std::unique_ptr<Pager> pager = openPager(m_mem);
    ASSERT_TRUE(pager);
    pager->setCacheCapacity(4);
    const std::size_t cachedAtOpen = pager->cachedPageCount();

    Result<PageRef> held = pager->readPageOnce(1);
    ASSERT_OK(held);
    for (PageNumber n = 2; n < kPages; ++n) {
        Result<PageRef> p = pager->readPageOnce(n);
        ASSERT_OK(p);
        ASSERT_EQ(**p, filledPage(static_cast<std::uint8_t>(n))) << "page " << n;
    }
    EXPECT_EQ(**held, filledPage(1)) << "a held page was overwritten by read-ahead";
    EXPECT_EQ(pager->cachedPageCount(), cachedAtOpen);
    EXPECT_EQ(pager->readPageOnce(kPages).status().code(), StatusCode::Corruption);
    held = Result<PageRef>(PageRef());

    // Page 12 lies in the block read ahead from 8; after its change is committed and the cache
    // has dropped it, the block's old image must not come back.
    for (PageNumber n = 1; n <= 11; ++n)
        ASSERT_OK(pager->readPageOnce(n));
    const Statement s{{{12, filledPage(212)}}};
    ASSERT_OK(pager->beginWrite());
    ASSERT_OK(pager->writePage(12, filledPage(212)));
    EXPECT_EQ(**pager->readPageOnce(12), filledPage(212)) << "the open write's page";
    ASSERT_OK(pager->commit());
    for (PageNumber n = 100; n < 120; ++n)
        ASSERT_OK(pager->readPage(n));
    EXPECT_EQ(**pager->readPageOnce(12), filledPage(212));
    EXPECT_EQ(**pager->readPageOnce(11), filledPage(11));
    EXPECT_EQ(pager->invariantViolation(), "");
}

TEST(PagerFixtureTest, EveryClearFixtureReadsBackByteForByte)
{
    QW_SKIP_WITHOUT_SHARED();
    for (const auto& entry :
         std::filesystem::directory_iterator(test::sharedDir() / "jet" / "fixtures")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".mdb" || name.find("encrypt") != std::string::npos)
            continue;
        SCOPED_TRACE(name);
        std::unique_ptr<Pager> pager = openPagerAt(defaultFileSystem(), entry.path().string());
        ASSERT_TRUE(pager);
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<char> chars((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // Backwards first (single-page misses), then forwards (read-ahead) on a fresh pager.
        for (PageNumber n = pager->pageCount(); n-- > 0;) {
            Result<PageRef> p = pager->readPage(n);
            ASSERT_OK(p);
            ASSERT_EQ(std::memcmp((*p)->data(), chars.data() + n * kPageSize, kPageSize), 0)
                << "page " << n;
        }
        pager = openPagerAt(defaultFileSystem(), entry.path().string());
        ASSERT_TRUE(pager);
        const Image all = readAllThroughPager(*pager);
        ASSERT_EQ(all.size(), chars.size());
        EXPECT_EQ(std::memcmp(all.data(), chars.data(), chars.size()), 0);
    }
}

TEST(PagerEncryptionTest, EncryptedFixtureReadsClearAndWritesBackTheSameBytes)
{
    QW_SKIP_WITHOUT_SHARED();
    std::ifstream in(test::sharedDir() / "jet" / "fixtures" / "jackcessencrypt_db-enc.mdb",
                     std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Image original(chars.size());
    std::memcpy(original.data(), chars.data(), chars.size());
    MemoryFileSystem mem;
    mem.setFile(kPath, original);

    std::unique_ptr<Pager> pager = openPager(mem);
    ASSERT_TRUE(pager);
    ASSERT_EQ(pager->header().databaseKey, 0xA7B773E0u);
    Result<PageRef> tdef = pager->readPage(2);
    ASSERT_OK(tdef);
    EXPECT_EQ((**tdef)[0], std::byte{0x02}) << "page 2 should decrypt to a table definition";
    EXPECT_NE(original[2 * kPageSize], std::byte{0x02});

    // Rewriting a page unchanged must reproduce the stored bytes exactly.
    const Statement s{{{2, **tdef}, {pager->pageCount(), filledPage(9)}}};
    ASSERT_OK(s.runOn(*pager));
    Image file = *mem.fileBytes(kPath);
    ASSERT_EQ(file.size(), original.size() + kPageSize);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), file.begin()));
    PageBuffer appended;
    std::memcpy(appended.data(), file.data() + original.size(), kPageSize);
    EXPECT_NE(appended, filledPage(9));
    cryptPage(0xA7B773E0u, static_cast<PageNumber>(original.size() / kPageSize), appended);
    EXPECT_EQ(appended, filledPage(9));

    pager = openPager(mem, true);
    ASSERT_TRUE(pager);
    EXPECT_EQ(*(*pager->readPage(pager->pageCount() - 1)), filledPage(9));

    // The stream read-ahead decrypts each page as the cache does.
    std::unique_ptr<Pager> streamed = openPager(mem, true);
    ASSERT_TRUE(streamed);
    for (PageNumber n = 0; n < pager->pageCount(); ++n) {
        Result<PageRef> once = streamed->readPageOnce(n);
        ASSERT_OK(once);
        ASSERT_EQ(**once, **pager->readPage(n)) << "page " << n;
    }
}

}  // namespace
}  // namespace qw::jet
