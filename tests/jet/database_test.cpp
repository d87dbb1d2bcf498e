/*
 * Tests the Database lifecycle on an in-memory file system. Each test starts from book.qwb,
 * created with the password "secret" and two user tables, and reaches it through the open helper.
 * Coverage runs from the table list, passwords and name lookup, through statements, transactions
 * and reads of rows spanning long values, to refusal of files that are not Jet 4, damage found by
 * check, compaction and the tables create refuses. Damage tests copy the stored bytes, change them
 * through a MemoryPageStore and open the result under another name.
 */
#include "jet/database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <map>

#include "jet/btree_index.h"
#include "jet/memory_file_system.h"
#include "jet/table.h"
#include "jet/usage_map.h"
#include "support/test_util.h"

namespace qw::jet {
namespace {

constexpr double kCreated = 46000.5;  // 2025-12-08 12:00

// Pages has an autonumber ID at index 0, then Title, Body, Picture, Stamp and Shown at 1 to 5; 配置表
// tests a non-ASCII table name.
std::vector<NewTable> bookTables()
{
    return {
        {"Pages", {{"ID", ColumnType::Long, 0, true}, {"Title", ColumnType::Text, 50},
                   {"Body", ColumnType::Memo}, {"Picture", ColumnType::Ole},
                   {"Stamp", ColumnType::DateTime}, {"Shown", ColumnType::Boolean}}},
        {"配置表", {{"ID", ColumnType::Long, 0, true}, {"Value", ColumnType::Text, 255}}},
    };
}

// Renders a read value as text so whole rows compare as strings. An error gives its status, null
// gives null and text comes back quoted. Bytes give their count and each byte in decimal, so Bytes
// {1, 2} gives "2:1,2,"; numbers go through std::to_string.
std::string text(const Result<Value>& v)
{
    if (!v.ok()) return v.status().toString();
    return std::visit([](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return "null";
        else if constexpr (std::is_same_v<T, std::string>) return "'" + x + "'";
        else if constexpr (std::is_same_v<T, Bytes>) {
            std::string out = std::to_string(x.size()) + ":";
            for (std::byte b : x) out += std::to_string(static_cast<int>(b)) + ",";
            return out;
        } else return std::to_string(x);
    }, *v);
}

class DatabaseTest : public ::testing::Test {
protected:
    // Runs before each test, so each one gets a fresh file.
    void SetUp() override { ASSERT_OK(Database::create(fs, "book.qwb", "secret", bookTables(), kCreated)); }

    // Returns null after recording a test failure when the open fails, so callers check it with
    // ASSERT_TRUE.
    std::unique_ptr<Database> open(std::string_view password = "secret")
    {
        Result<std::unique_ptr<Database>> db = Database::open(fs, "book.qwb", password);
        EXPECT_OK(db);
        return db.ok() ? std::move(*db) : nullptr;
    }

    MemoryFileSystem fs;
};

TEST_F(DatabaseTest, CreatedBookListsItsTables)
{
    auto db = open();
    ASSERT_TRUE(db);
    std::vector<std::string> user, system;
    // Tables are split by their system flag, keeping the order tables() gives.
    for (const TableSummary& t : db->tables()) (t.system ? system : user).push_back(t.name);
    EXPECT_EQ(user, (std::vector<std::string>{"Pages", "配置表"}));
    EXPECT_EQ(system, (std::vector<std::string>{"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"}));
    EXPECT_TRUE(db->check().empty());
}

TEST_F(DatabaseTest, PasswordIsExactAndCaseSensitive)
{
    struct Case { const char* password; bool opens; };
    // Only the exact password opens; a case change, an added space, an empty password and a longer
    // one all give WrongPassword.
    const Case cases[] = {{"secret", true}, {"Secret", false}, {"", false}, {"secret ", false},
                          {"a password longer than twenty", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        Result<std::unique_ptr<Database>> db = Database::open(fs, "book.qwb", c.password);
        EXPECT_EQ(db.ok(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(db.status().code(), StatusCode::WrongPassword);
        }
    }
    // A file created with an empty password opens only with the empty password.
    ASSERT_OK(Database::create(fs, "open.qwb", "", {}, kCreated));
    EXPECT_OK(Database::open(fs, "open.qwb", ""));
    EXPECT_EQ(Database::open(fs, "open.qwb", "x").status().code(), StatusCode::WrongPassword);
}

TEST_F(DatabaseTest, TableNamesMatchAsciiCaseInsensitively)
{
    auto db = open();
    ASSERT_TRUE(db);
    Result<TableAccess*> a = db->table("PAGES");
    Result<TableAccess*> b = db->table("pages");
    ASSERT_OK(a);
    ASSERT_OK(b);
    // Both spellings must give the very same table object.
    EXPECT_EQ(*a, *b);
    EXPECT_OK(db->table("配置表"));
    EXPECT_OK(db->table("msysobjects"));
    // A prefix does not match, whether ASCII or not.
    EXPECT_EQ(db->table("Page").status().code(), StatusCode::NotFound);
    EXPECT_EQ(db->table("配置").status().code(), StatusCode::NotFound);
}

TEST_F(DatabaseTest, RowsSurviveReopenAndRollbackForgetsThem)
{
    {
        auto db = open();
        ASSERT_TRUE(db);
        TableAccess* pages = *db->table("Pages");
        const int title = *pages->columnIndex("Title");
        const int body = *pages->columnIndex("Body");
        ASSERT_OK(db->beginStatement());
        // A 9000-character Body is stored and must survive reopening.
        ASSERT_OK(pages->insertRow({{title, Value{std::string("one")}}, {body, Value{std::string(9000, 'x')}}}));
        ASSERT_OK(db->commitStatement());

        ASSERT_OK(db->beginStatement());
        ASSERT_OK(pages->insertRow({{title, Value{std::string("two")}}}));
        EXPECT_EQ(pages->rowCount(), 2u);
        // Rolling back removes the row inserted in the statement.
        ASSERT_OK(db->rollbackStatement());
        EXPECT_EQ(pages->rowCount(), 1u);
        // The counter handed out during the rolled-back statement is handed out again.
        ASSERT_OK(db->beginStatement());
        Result<RowPointer> row = pages->insertRow({{title, Value{std::string("three")}}});
        ASSERT_OK(row);
        ASSERT_OK(db->commitStatement());
        // "three" gets ID 2, the number the rolled-back "two" had taken.
        EXPECT_EQ(std::get<std::int64_t>(*pages->readValue(*row, *pages->columnIndex("ID"))), 2);
    }
    auto db = open();
    ASSERT_TRUE(db);
    TableAccess* pages = *db->table("pages");
    EXPECT_EQ(pages->rowCount(), 2u);
    Result<std::optional<RowPointer>> first = pages->findByPrimaryKey(1);
    ASSERT_OK(first);
    ASSERT_TRUE(first->has_value());
    EXPECT_EQ(std::get<std::string>(*pages->readValue(**first, *pages->columnIndex("Body"))), std::string(9000, 'x'));
    EXPECT_TRUE(db->check().empty());
}

TEST_F(DatabaseTest, TransactionsCommitOrUndoEveryStatement)
{
    // Wraps one insert in its own statement, rolling the statement back when the insert fails.
    auto insert = [](Database& db, const char* title) {
        TableAccess* pages = *db.table("Pages");
        QW_RETURN_IF_ERROR(db.beginStatement());
        if (auto row = pages->insertRow({{*pages->columnIndex("Title"), Value{std::string(title)}}}); !row.ok()) {
            (void)db.rollbackStatement();
            return row.status();
        }
        return db.commitStatement();
    };
    {
        auto db = open();
        ASSERT_TRUE(db);
        ASSERT_OK(db->beginTransaction());
        // Transactions do not nest, so a second begin is refused.
        EXPECT_EQ(db->beginTransaction().code(), StatusCode::InvalidArgument);
        for (const char* t : {"a", "b", "c"})
            ASSERT_OK(insert(*db, t));
        ASSERT_OK(db->commitTransaction());
        // Committing with no transaction open is refused.
        EXPECT_EQ(db->commitTransaction().code(), StatusCode::InvalidArgument);

        // Rolled back: none of the statements stays.
        ASSERT_OK(db->beginTransaction());
        ASSERT_OK(insert(*db, "d"));
        ASSERT_OK(insert(*db, "e"));
        ASSERT_OK(db->rollbackTransaction());
        // Only a, b and c remain.
        EXPECT_EQ((*db->table("Pages"))->rowCount(), 3u);

        // A failed statement undoes the transaction and refuses the statements after it.
        ASSERT_OK(db->beginTransaction());
        ASSERT_OK(insert(*db, "f"));
        ASSERT_OK(db->rollbackStatement());
        EXPECT_FALSE(insert(*db, "g").ok());
        EXPECT_FALSE(db->commitTransaction().ok());
        // f is undone with the rest, so the count stays at 3.
        EXPECT_EQ((*db->table("Pages"))->rowCount(), 3u);

        // Dropped without a commit, as a crash would: the file keeps its last commit.
        ASSERT_OK(db->beginTransaction());
        // db goes out of scope with this transaction still open.
        ASSERT_OK(insert(*db, "h"));
    }
    auto db = open();
    ASSERT_TRUE(db);
    // h was never committed, so the count is still 3.
    EXPECT_EQ((*db->table("Pages"))->rowCount(), 3u);
    EXPECT_TRUE(db->check().empty());
}

// Pictures span several long-value pages, which are read ahead outside the page cache: a
// picture changed or deleted in between must read back as it is now, in the same open file.
TEST_F(DatabaseTest, RowsReadWholeSeeEveryCommittedChange)
{
    // Gives the same bytes for the same seed, so a stored picture can be compared with a fresh
    // copy; i >> 9 shifts the pattern every 512 bytes.
    auto picture = [](int seed, std::size_t size) {
        Bytes b(size);
        for (std::size_t i = 0; i < size; ++i)
            b[i] = static_cast<std::byte>(seed * 13 + i * 7 + (i >> 9));
        return b;
    };
    auto db = open();
    ASSERT_TRUE(db);
    TableAccess* pages = *db->table("Pages");
    const int id = *pages->columnIndex("ID");
    const int title = *pages->columnIndex("Title");
    const int pic = *pages->columnIndex("Picture");
    std::map<std::int64_t, Bytes> expected;
    for (int i = 1; i <= 6; ++i) {
        ASSERT_OK(db->beginStatement());
        ASSERT_OK(pages->insertRow({{title, Value{std::to_string(i)}}, {pic, Value{picture(i, 10000)}}}));
        ASSERT_OK(db->commitStatement());
        expected[i] = picture(i, 10000);
    }
    // Reads every row in key order, asking for pic, id and title in that order, so readValues must
    // return values in request order. Each title must equal its ID as text, as every insert sets
    // it.
    auto readAll = [&](TableAccess& table) {
        std::map<std::int64_t, Bytes> seen;
        auto rows = table.rowsInKeyOrder();
        EXPECT_OK(rows);
        const int columns[] = {pic, id, title};
        for (RowPointer row : rows.ok() ? *rows : std::vector<RowPointer>{}) {
            auto values = table.readValues(row, columns);
            EXPECT_OK(values);
            // The first failing read ends the pass with what was read so far.
            if (!values.ok())
                break;
            const auto key = std::get<std::int64_t>((*values)[1]);
            EXPECT_EQ(std::get<std::string>((*values)[2]), std::to_string(key));
            seen[key] = std::get<Bytes>((*values)[0]);
        }
        return seen;
    };
    ASSERT_EQ(readAll(*pages), expected);

    for (int key : {2, 4}) {
        auto row = pages->findByPrimaryKey(key);
        ASSERT_OK(row);
        ASSERT_TRUE(row->has_value());
        ASSERT_OK(db->beginStatement());
        // Pictures 2 and 4 are replaced by smaller 9000-byte ones.
        ASSERT_OK(pages->updateRow(**row, {{pic, Value{picture(40 + key, 9000)}}}));
        ASSERT_OK(db->commitStatement());
        expected[key] = picture(40 + key, 9000);
    }
    auto third = pages->findByPrimaryKey(3);
    ASSERT_OK(third);
    ASSERT_OK(db->beginStatement());
    ASSERT_OK(pages->deleteRow(**third));
    // The delete and the insert share one statement; the new row is expected to get ID 7, after
    // the six before it.
    ASSERT_OK(pages->insertRow({{title, Value{std::string("7")}}, {pic, Value{picture(7, 12000)}}}));
    ASSERT_OK(db->commitStatement());
    expected.erase(3);
    expected[7] = picture(7, 12000);
    EXPECT_EQ(readAll(*pages), expected);
    // Column 99 does not exist, so the whole read is refused with InvalidArgument.
    const int badColumns[] = {pic, 99};
    EXPECT_EQ(pages->readValues((*pages->rowsInKeyOrder())[0], badColumns).status().code(),
              StatusCode::InvalidArgument);

    // The new database is opened before the assignment destroys the old one, and everything is
    // then read again from the file.
    db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(readAll(**db->table("Pages")), expected);
    EXPECT_TRUE(db->check().empty());
}

TEST_F(DatabaseTest, RefusesFilesThatAreNotJetFour)
{
    auto bytes = *fs.fileBytes("book.qwb");
    struct Case { const char* name; std::vector<std::byte> bytes; };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"text", std::vector<std::byte>(5000, std::byte{'a'})});
    auto jet3 = bytes;
    jet3[0x14] = std::byte{0};
    cases.push_back({"jet 3 version byte", jet3});
    cases.push_back({"truncated inside page 0", std::vector<std::byte>(bytes.begin(), bytes.begin() + 3000)});
    // Each case must fail with NotADatabase rather than Corruption: an empty file, non-database
    // text, a changed version byte and a file cut inside its first page.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.setFile("bad.qwb", c.bytes);
        Result<std::unique_ptr<Database>> db = Database::open(fs, "bad.qwb", "secret");
        ASSERT_FALSE(db.ok());
        EXPECT_EQ(db.status().code(), StatusCode::NotADatabase) << db.status().toString();
    }
    // Cut after the catalog's pages: the catalog or a table is missing, which is corruption.
    fs.setFile("cut.qwb", std::vector<std::byte>(bytes.begin(), bytes.begin() + 8 * kPageSize));
    Result<std::unique_ptr<Database>> cut = Database::open(fs, "cut.qwb", "secret");
    // Whether the cut is found at open or by check depends on which pages fall past the cut;
    // either way it must be reported.
    if (cut.ok()) {
        EXPECT_FALSE((*cut)->check().empty());
    } else {
        EXPECT_EQ(cut.status().code(), StatusCode::Corruption) << cut.status().toString();
    }
}

// Each kind of damage the check exists for is reported, and only that one.
TEST_F(DatabaseTest, CheckFindsDamage)
{
    TableDefinition def;
    {
        auto db = open();
        ASSERT_TRUE(db);
        auto* pages = dynamic_cast<Table*>(*db->table("Pages"));
        ASSERT_NE(pages, nullptr);
        ASSERT_OK(db->beginStatement());
        // Five rows set only Title, column 1.
        for (int i = 0; i < 5; ++i) ASSERT_OK(pages->insertRow({{1, Value{"t" + std::to_string(i)}}}));
        ASSERT_OK(db->commitStatement());
        def = pages->definition();
        ASSERT_TRUE(db->check().empty());
    }
    const std::vector<std::byte> good = *fs.fileBytes("book.qwb");
    struct Case { const char* name; std::function<void(MemoryPageStore&)> damage; const char* expect; };
    // The first page of Pages' data map, read once from the good bytes.
    const PageNumber dataPage = [&] {
        MemoryPageStore s(good);
        return UsageMap::read(s, def.ownedPages)->pages().front();
    }();
    // Adds delta to the 16-bit value at off in the page and writes it back; the cast wraps any
    // result out of range.
    auto patch16 = [](MemoryPageStore& s, PageNumber page, std::size_t off, int delta) {
        PageBuffer b = **s.readPage(page);
        writeU16(MutableByteSpan(b), off, static_cast<std::uint16_t>(*readU16(ByteSpan(b), off) + delta));
        EXPECT_OK(s.writePage(page, b));
    };
    const Case cases[] = {
        {"row count", [&](MemoryPageStore& s) { patch16(s, def.firstPage, 16, 1); }, "rows"},
        {"autonumber below a key", [&](MemoryPageStore& s) { patch16(s, def.firstPage, 20, -2); }, "autonumber"},
        {"free-space count", [&](MemoryPageStore& s) { patch16(s, dataPage, 2, 1); }, "free bytes"},
        {"page marked free", [&](MemoryPageStore& s) { EXPECT_OK(markPageFree(s, dataPage)); }, "marked free"},
        {"index entry lost", [&](MemoryPageStore& s) {
             // Removes the third entry found by the tree's own check, leaving the index one entry
             // short of the rows.
             MapPageAllocator alloc(s, def.realIndexes[0].usageMap);
             BTreeIndex tree(s, alloc, def.firstPage, def.realIndexes[0].rootPage);
             std::vector<IndexEntry> all = *tree.check();
             EXPECT_OK(tree.remove(all[2]));
         }, "entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPageStore store(good);
        ASSERT_OK(store.beginWrite());
        c.damage(store);
        ASSERT_OK(store.commit());
        fs.setFile("damaged.qwb", store.fileBytes());
        Result<std::unique_ptr<Database>> db = Database::open(fs, "damaged.qwb", "secret");
        ASSERT_OK(db);
        std::vector<std::string> problems = (*db)->check();
        // Exactly one problem must be reported, and it must name the kind of damage.
        ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
        EXPECT_NE(problems[0].find(c.expect), std::string::npos) << problems[0];
    }
}

// Compaction keeps every live row and value, renumbers pages (catalog Ids follow), keeps the
// autonumber counter, gives back the space of deleted rows, and leaves a sound file.
TEST_F(DatabaseTest, CompactKeepsLiveRowsAndCounters)
{
    std::vector<std::string> before;
    {
        auto db = open();
        ASSERT_TRUE(db);
        TableAccess* pages = *db->table("Pages");
        ASSERT_OK(db->beginStatement());
        for (int i = 0; i < 60; ++i) {
            // Row i gets a picture of i × 311 bytes, a Body of i × 97 letters and Shown true when
            // i is a multiple of 3; row 0's picture and Body are empty.
            Bytes picture(static_cast<std::size_t>(i * 311), std::byte(i));
            ASSERT_OK(pages->insertRow({{1, Value{"page " + std::to_string(i)}},
                                        {2, Value{std::string(static_cast<std::size_t>(i * 97), 'b')}},
                                        {3, Value{picture}}, {5, Value{i % 3 == 0}}}));
        }
        ASSERT_OK(db->commitStatement());
        ASSERT_OK(db->beginStatement());
        Result<std::vector<RowPointer>> rows = pages->rowsInKeyOrder();
        ASSERT_OK(rows);
        // Rows at even positions in key order are deleted, leaving 30 of the 60.
        for (std::size_t i = 0; i < rows->size(); i += 2) ASSERT_OK(pages->deleteRow((*rows)[i]));
        ASSERT_OK((*db->table("配置表"))->insertRow({{1, Value{std::string("kept")}}}));
        ASSERT_OK(db->commitStatement());
        Result<std::vector<RowPointer>> live = pages->rowsInKeyOrder();
        ASSERT_OK(live);
        for (RowPointer r : *live) {
            std::string line;
            // Every column of every live row is recorded as text, in key order, to compare after
            // compaction.
            for (int c = 0; c < 6; ++c) line += text(pages->readValue(r, c)) + "|";
            before.push_back(line);
        }
    }
    const std::size_t sizeBefore = fs.fileBytes("book.qwb")->size();
    ASSERT_OK(Database::compact(fs, "book.qwb", "secret"));
    // The temporary file must be gone and the file smaller, since the space of deleted rows is
    // given back.
    EXPECT_FALSE(fs.exists("book.qwb.compact-tmp"));
    EXPECT_LT(fs.fileBytes("book.qwb")->size(), sizeBefore);

    auto db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->check(), std::vector<std::string>{});
    TableAccess* pages = *db->table("Pages");
    std::vector<std::string> after;
    Result<std::vector<RowPointer>> live = pages->rowsInKeyOrder();
    ASSERT_OK(live);
    for (RowPointer r : *live) {
        std::string line;
        for (int c = 0; c < 6; ++c) line += text(pages->readValue(r, c)) + "|";
        after.push_back(line);
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ((*db->table("配置表"))->rowCount(), 1u);
    ASSERT_OK(db->beginStatement());
    Result<RowPointer> next = pages->insertRow({{1, Value{std::string("after")}}});
    ASSERT_OK(next);
    ASSERT_OK(db->commitStatement());
    // The 60 inserts took IDs 1 to 60, so the next insert must get 61.
    EXPECT_EQ(std::get<std::int64_t>(*pages->readValue(*next, 0)), 61);
    EXPECT_EQ(db->check(), std::vector<std::string>{});
}

TEST_F(DatabaseTest, FailedCompactLeavesTheBookAlone)
{
    const auto bytes = *fs.fileBytes("book.qwb");
    // A wrong password fails before any change: the file bytes are unchanged and no temporary file
    // is left.
    EXPECT_EQ(Database::compact(fs, "book.qwb", "wrong").code(), StatusCode::WrongPassword);
    EXPECT_EQ(*fs.fileBytes("book.qwb"), bytes);
    EXPECT_FALSE(fs.exists("book.qwb.compact-tmp"));
}

TEST_F(DatabaseTest, CreateRefusesBadTables)
{
    struct Case { const char* name; std::vector<NewTable> tables; };
    // Duplicate names are found regardless of case, as with A and a or T and t, and a Text column
    // may not be an autonumber.
    const Case cases[] = {
        {"two autonumbers", {{"T", {{"A", ColumnType::Long, 0, true}, {"B", ColumnType::Long, 0, true}}}}},
        {"text without length", {{"T", {{"A", ColumnType::Text, 0}}}}},
        {"duplicate column", {{"T", {{"A", ColumnType::Long}, {"a", ColumnType::Long}}}}},
        {"duplicate table", {{"T", {{"A", ColumnType::Long}}}, {"t", {{"A", ColumnType::Long}}}}},
        {"system name", {{"MSysObjects", {{"A", ColumnType::Long}}}}},
        {"autonumber text", {{"T", {{"A", ColumnType::Text, 10, true}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Database::create(fs, "x.qwb", "", c.tables, kCreated).code(), StatusCode::InvalidArgument);
        // A refused create must leave no file behind.
        EXPECT_FALSE(fs.exists("x.qwb"));
    }
    // Creating over the existing book.qwb is refused as well.
    EXPECT_EQ(Database::create(fs, "book.qwb", "", {}, kCreated).code(), StatusCode::InvalidArgument);
}

}  // namespace
}  // namespace qw::jet
