// Rows read with their OLE values located, not read: the values read later by their place must
// be the ones a select gives, in key order, for every way a value is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "jet/database.h"
#include "jet/memory_file_system.h"
#include "jet/table.h"
#include "support/test_util.h"

namespace qw::jet {
namespace {

Bytes pattern(std::size_t size, int seed)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::byte>((i * 31 + static_cast<std::size_t>(seed) * 7) & 0xff);
    return b;
}

TEST(TableLocateTest, LocatedValuesReadAsTheSelectReadsThemInKeyOrder)
{
    MemoryFileSystem fs;
    const std::vector<NewTable> tables = {
        {"Pages", {{"ID", ColumnType::Long, 0, true}, {"Title", ColumnType::Text, 50}, {"Picture", ColumnType::Ole}}}};
    ASSERT_OK(Database::create(fs, "book.qwb", "", tables, 46000.5));
    auto db = Database::open(fs, "book.qwb", "");
    ASSERT_OK(db);
    TableAccess* pages = *(*db)->table("Pages");
    const int title = *pages->columnIndex("Title");
    const int picture = *pages->columnIndex("Picture");

    // Inline, one LVAL row, a chain, null; then a row that grows on update and moves.
    const std::vector<std::optional<Bytes>> values = {pattern(40, 1), pattern(3000, 2), pattern(20000, 3),
                                                      std::nullopt, pattern(9000, 5)};
    for (std::size_t i = 0; i < values.size(); ++i) {
        ColumnValues row = {{title, Value{"page " + std::to_string(i + 1)}}};
        if (values[i])
            row.emplace_back(picture, Value{*values[i]});
        ASSERT_OK((*db)->beginStatement());
        ASSERT_OK(pages->insertRow(row));
        ASSERT_OK((*db)->commitStatement());
    }
    auto first = pages->findByPrimaryKey(1);
    ASSERT_OK(first);
    ASSERT_OK((*db)->beginStatement());
    ASSERT_OK(pages->updateRow(**first, {{title, Value{std::string(50, 'x')}}}));
    ASSERT_OK((*db)->commitStatement());

    const int columns[] = {*pages->columnIndex("ID"), title};
    auto located = pages->readRowsLocating(columns, picture);
    ASSERT_OK(located);
    ASSERT_EQ(located->size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::get<std::int64_t>(located->row(i)[0]), static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(located->located[i].length, values[i] ? values[i]->size() : 0u);
        auto read = pages->readLocatedValue(located->located[i]);
        ASSERT_OK(read);
        EXPECT_EQ(*read, values[i].value_or(Bytes()));
    }
    EXPECT_EQ(std::get<std::string>(located->row(0)[1]), std::string(50, 'x'));

    // Only long-value columns are located.
    EXPECT_EQ(pages->readRowsLocating(columns, title).status().code(), StatusCode::InvalidArgument);
}

// A table large enough to be read on two threads: the rows and the errors must come out as one
// pass gives them. The second thread takes the last pages first and must stop at the moved rows
// (at 80%); past them lies a memo value kept outside its row (at 70%); rows deleted early and
// taken by new ones put the physical order out of key order.
class LargeTableLocateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Table::letHelperGoFirstForTesting(true);
        const std::vector<NewTable> tables = {{"Pages",
                                               {{"ID", ColumnType::Long, 0, true},
                                                {"Title", ColumnType::Text, 60},
                                                {"Note", ColumnType::Memo},
                                                {"Picture", ColumnType::Ole}}}};
        ASSERT_OK(Database::create(fs, "book.qwb", "", tables, 46000.5));
        reopen();
        ASSERT_OK(db->beginStatement());
        for (int i = 0; i < kRows; ++i) {
            ColumnValues row = {{title, Value{"page " + std::to_string(i)}}};
            if (i == 50 || i == kRows * 7 / 10)  // kept outside the row
                row.emplace_back(note, Value{std::string(300 + i % 50, static_cast<char>('a' + i % 26))});
            else if (i % 5 == 1)
                row.emplace_back(note, Value{std::string("short note")});
            if (i % 3 != 0)
                row.emplace_back(picture, Value{pattern(i % 7 == 0 ? 3000 : 30, i)});
            ASSERT_OK(pages->insertRow(row));
        }
        ASSERT_OK(db->commitStatement());
        // Rows that grow and move, early and late; rows deleted early and new ones that take
        // their room, so that the physical order is not the key order.
        ASSERT_OK(db->beginStatement());
        for (std::int64_t id : {5, 17, kRows * 8 / 10, kRows * 8 / 10 + 1}) {
            auto row = pages->findByPrimaryKey(id);
            ASSERT_OK(row);
            ASSERT_TRUE(row->has_value());
            ASSERT_OK(pages->updateRow(**row, {{title, Value{std::string(60, 'm')}}}));
        }
        for (std::int64_t id = 20; id < 60; ++id) {
            auto row = pages->findByPrimaryKey(id);
            ASSERT_OK(row);
            ASSERT_OK(pages->deleteRow(**row));
        }
        for (int i = 0; i < 30; ++i)
            ASSERT_OK(pages->insertRow({{title, Value{"late " + std::to_string(i)}}, {picture, Value{pattern(20, i)}}}));
        ASSERT_OK(db->commitStatement());
        reopen();
    }

    void TearDown() override { Table::letHelperGoFirstForTesting(false); }

    void reopen()
    {
        db.reset();
        auto opened = Database::open(fs, "book.qwb", "");
        ASSERT_OK(opened);
        db = std::move(*opened);
        pages = *db->table("Pages");
        id = *pages->columnIndex("ID");
        title = *pages->columnIndex("Title");
        note = *pages->columnIndex("Note");
        picture = *pages->columnIndex("Picture");
    }

    static std::set<PageNumber> pagesOf(const std::vector<RowPointer>& rows)
    {
        std::set<PageNumber> pages;
        for (RowPointer r : rows)
            pages.insert(r.page);
        return pages;
    }

    static constexpr int kRows = 4000;
    MemoryFileSystem fs;
    std::unique_ptr<Database> db;
    TableAccess* pages = nullptr;
    int id = 0, title = 0, note = 0, picture = 0;
};

TEST_F(LargeTableLocateTest, RowsReadAsRowByRowInKeyOrder)
{
    auto order = pages->rowsInKeyOrder();
    ASSERT_OK(order);
    const std::set<PageNumber> rowPages = pagesOf(*order);
    ASSERT_GE(rowPages.size(), 48u);  // well past the size whose read is shared

    // With the key among the columns (sorted by number) and without it (sorted by built keys);
    // the second thread first, then both at once as they come.
    struct Case {
        std::vector<int> columns;
        bool helperFirst;
    };
    const Case cases[] = {{{id, title, note}, true}, {{note, title}, true}, {{id, title, note}, false}};
    for (const auto& [columns, helperFirst] : cases) {
        SCOPED_TRACE(::testing::Message() << columns.size() << " columns, helper first " << helperFirst);
        Table::letHelperGoFirstForTesting(helperFirst);
        auto located = pages->readRowsLocating(columns, picture);
        ASSERT_OK(located);
        ASSERT_EQ(located->size(), order->size());
        for (std::size_t i = 0; i < order->size(); ++i) {
            SCOPED_TRACE(i);
            auto values = pages->readValues((*order)[i], columns);
            ASSERT_OK(values);
            const std::span<Value> row = located->row(i);
            ASSERT_TRUE(std::equal(row.begin(), row.end(), values->begin(), values->end()));
            auto expected = pages->readValue((*order)[i], picture);
            ASSERT_OK(expected);
            auto read = pages->readLocatedValue(located->located[i]);
            ASSERT_OK(read);
            const Bytes* bytes = std::get_if<Bytes>(&*expected);
            EXPECT_EQ(*read, bytes ? *bytes : Bytes());
        }
    }
}

TEST_F(LargeTableLocateTest, TheFirstDamagedPageInTheTableIsTheOneNamed)
{
    auto order = pages->rowsInKeyOrder();
    ASSERT_OK(order);
    const std::set<PageNumber> rowPages = pagesOf(*order);
    const PageNumber early = *std::next(rowPages.begin(), 2);
    const PageNumber late = *std::prev(rowPages.end(), 3);
    const auto damage = [&](PageNumber p) {
        auto bytes = fs.fileBytes("book.qwb");
        ASSERT_TRUE(bytes);
        (*bytes)[std::size_t{p} * kPageSize + 12] = std::byte{0xff};  // the slot count
        (*bytes)[std::size_t{p} * kPageSize + 13] = std::byte{0xff};
        fs.setFile("book.qwb", std::move(*bytes));
    };
    const int columns[] = {id, title};
    for (PageNumber p : {late, early}) {
        db.reset();
        damage(p);
        reopen();
        // Only the later page is damaged at first, then both: the one named is the first.
        auto located = pages->readRowsLocating(columns, picture);
        ASSERT_EQ(located.status().code(), StatusCode::Corruption);
        EXPECT_NE(located.status().message().find("data page " + std::to_string(p) + ":"), std::string::npos)
            << located.status().message();
    }
}

}  // namespace
}  // namespace qw::jet
