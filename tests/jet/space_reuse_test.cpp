// Pages that deletes and replaced long values give up serve later inserts, and a picture's last
// piece shares a page: the file keeps its size through delete-then-insert, check stays clean and
// every row reads back as written.
#include "jet/database.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "jet/long_values.h"
#include "jet/memory_file_system.h"
#include "jet/table.h"
#include "jet/usage_map.h"
#include "support/test_util.h"

namespace qw::jet {
namespace {

constexpr double kCreated = 46000.5;
const std::string kPath = "album.qwb";

class SpaceReuseTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_OK(Database::create(m_fs, kPath, "",
                                   {{"Pages", {{"ID", ColumnType::Long, 0, true}, {"Pic", ColumnType::Ole}}}},
                                   kCreated));
        reopen();
    }

    void reopen()
    {
        m_db.reset();
        Result<std::unique_ptr<Database>> db = Database::open(m_fs, kPath, "");
        ASSERT_OK(db);
        m_db = std::move(*db);
        m_table = dynamic_cast<Table*>(*m_db->table("Pages"));
        ASSERT_NE(m_table, nullptr);
    }

    // Sizes around 40 KB, whole multiples of a piece, and values of one row or a few pieces.
    Bytes picture(std::size_t n)
    {
        static constexpr std::size_t kSizes[] = {40960, 38011, 42123, 8 * kLongValuePieceData, 4077, 300, 12000};
        Bytes b(kSizes[n % std::size(kSizes)]);
        for (auto& x : b) x = static_cast<std::byte>(m_rng());
        return b;
    }

    std::int64_t insert(const Bytes& pic)
    {
        EXPECT_OK(m_db->beginStatement());
        Result<RowPointer> at = m_table->insertRow({{1, Value{pic}}});
        EXPECT_OK(at);
        EXPECT_OK(m_db->commitStatement());
        const std::int64_t id = at.ok() ? std::get<std::int64_t>(*m_table->readValue(*at, 0)) : 0;
        m_model[id] = pic;
        return id;
    }

    void change(std::int64_t id, const std::optional<Bytes>& pic)
    {
        Result<std::optional<RowPointer>> row = m_table->findByPrimaryKey(id);
        ASSERT_OK(row);
        ASSERT_TRUE(*row);
        ASSERT_OK(m_db->beginStatement());
        ASSERT_OK(pic ? m_table->updateRow(**row, {{1, Value{*pic}}}) : m_table->deleteRow(**row));
        ASSERT_OK(m_db->commitStatement());
        if (pic) m_model[id] = *pic;
        else m_model.erase(id);
    }

    std::size_t pages() { return m_fs.fileBytes(kPath)->size() / kPageSize; }

    // check is clean and the table holds exactly the model.
    void verify(const std::string& when)
    {
        SCOPED_TRACE(when);
        EXPECT_EQ(m_db->check(), std::vector<std::string>{});
        Result<std::vector<RowPointer>> rows = m_table->rowsInKeyOrder();
        ASSERT_OK(rows);
        ASSERT_EQ(rows->size(), m_model.size());
        auto want = m_model.begin();
        for (RowPointer row : *rows) {
            Result<Value> id = m_table->readValue(row, 0);
            Result<Value> pic = m_table->readValue(row, 1);
            ASSERT_OK(id);
            ASSERT_OK(pic);
            ASSERT_EQ(std::get<std::int64_t>(*id), want->first);
            ASSERT_EQ(std::get<Bytes>(*pic), want->second) << "row " << want->first;
            ++want;
        }
    }

    std::size_t longValuePages()
    {
        MemoryPageStore store(*m_fs.fileBytes(kPath));
        return UsageMap::read(store, m_table->definition().longValueMaps.at(0).ownedPages)->pages().size();
    }

    MemoryFileSystem m_fs;
    std::unique_ptr<Database> m_db;
    Table* m_table = nullptr;
    std::mt19937 m_rng{11};
    std::map<std::int64_t, Bytes> m_model;
};

TEST_F(SpaceReuseTest, DeleteThenInsertKeepsTheFileSize)
{
    constexpr int kFirst = 70;
    for (int i = 0; i < kFirst; ++i) insert(picture(static_cast<std::size_t>(i)));
    const std::size_t full = pages();
    verify("after the first inserts");

    std::vector<std::int64_t> ids;
    for (const auto& [id, pic] : m_model) ids.push_back(id);
    for (std::size_t i = 0; i < ids.size(); i += 2) change(ids[i], std::nullopt);
    EXPECT_EQ(pages(), full);
    verify("after deleting every other row");
    {
        MemoryPageStore store(*m_fs.fileBytes(kPath));
        Result<std::optional<PageNumber>> freePage = findFreePage(store);
        ASSERT_OK(freePage);
        EXPECT_TRUE(*freePage) << "deletes gave no page back";
    }

    for (int i = 0; i < kFirst / 2; ++i) insert(picture(static_cast<std::size_t>(i + 3)));
    // The same bytes again: a page or so for new row slots and for the shared pages' leftover
    // gaps, 2% at most; without reuse it would be half as much again.
    EXPECT_LE(pages(), full + full / 50);
    verify("after inserting as many again");

    reopen();
    verify("reopened");
    const std::size_t beforeCompaction = pages();
    m_db.reset();
    ASSERT_OK(Database::compact(m_fs, kPath, ""));
    EXPECT_LE(pages(), beforeCompaction);
    reopen();
    verify("compacted");
}

TEST_F(SpaceReuseTest, ReplacedPicturesGiveTheirPagesBack)
{
    const std::int64_t keep = insert(picture(0));
    const std::int64_t changed = insert(picture(0));
    change(changed, picture(0));
    const std::size_t size = pages();
    for (std::size_t i = 0; i < 20; ++i) change(i % 2 ? changed : keep, picture(i));
    EXPECT_LE(pages(), size + 2);
    verify("after 20 replacements");
}

// A 40960-byte picture is ten full pieces and 240 bytes; the 240 bytes share a page.
TEST_F(SpaceReuseTest, APicturesLastPieceSharesAPage)
{
    constexpr std::size_t kPictures = 32;
    Bytes pic(40960);
    for (std::size_t i = 0; i < kPictures; ++i) {
        for (auto& x : pic) x = static_cast<std::byte>(m_rng());
        insert(pic);
    }
    EXPECT_LE(longValuePages(), kPictures * 10 + 2);
    verify("after the inserts");
}

// A statement that reuses freed pages and is rolled back leaves the file byte for byte as it was.
TEST_F(SpaceReuseTest, RolledBackReuseLeavesTheFileAsItWas)
{
    for (int i = 0; i < 6; ++i) insert(picture(0));
    change(m_model.begin()->first, std::nullopt);
    const std::vector<std::byte> before = *m_fs.fileBytes(kPath);

    ASSERT_OK(m_db->beginStatement());
    ASSERT_OK(m_table->insertRow({{1, Value{picture(0)}}}));
    ASSERT_OK(m_table->insertRow({{1, Value{picture(0)}}}));
    ASSERT_OK(m_db->rollbackStatement());
    EXPECT_EQ(*m_fs.fileBytes(kPath), before);
    verify("after the rollback");
    insert(picture(1));
    verify("after a later insert");
}

}  // namespace
}  // namespace qw::jet
