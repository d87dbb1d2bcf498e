// Rows read with their OLE values located, not read: the values read later by their place must
// be the ones a select gives, in key order, for every way a value is stored.
#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/memory_file_system.h"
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

}  // namespace
}  // namespace qw::jet
