/*
 * Checks BookDatabase on an in-memory file system. Each fixture creates a password-protected
 * database with the four book tables and opens it. It then adds one 配置表 row and two 数据表 rows,
 * "digest" and empty bytes, which later counts rely on. The tests cover typed reads from result
 * sets, key order after deletes, and failed statements and opens leaving the file and the open
 * book untouched. They also cover reading a file written by Access and being read by mdb-export. A
 * fault-injecting file system shows that a multi-row update either lands completely or not at all.
 */
#include "bookfile/book_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "jet/memory_file_system.h"
#include "support/fault_file_system.h"
#include "support/test_util.h"

namespace qw::bookfile {
namespace {

using jet::ColumnType;
using jet::NewColumn;
using jet::NewTable;

// Every book created or opened here uses this password, apart from the rows that test a wrong one.
constexpr const char* kPassword = "135246";

// textLength stays 0 unless a length is given, as it is for Text columns.
NewColumn col(std::string name, ColumnType type, std::uint16_t textLength = 0)
{
    NewColumn c;
    c.name = std::move(name);
    c.type = type;
    c.textLength = textLength;
    return c;
}

// An autonumber Long named 编号 starts each table, so inserted rows get keys 1, 2, 3 and so on.
NewColumn key()
{
    NewColumn c = col("编号", ColumnType::Long);
    c.autonumber = true;
    return c;
}

// The four tables of a book, with the columns the program reads and writes.
std::vector<NewTable> bookTables()
{
    return {
        {"配置表",
         {key(), col("宽", ColumnType::Long), col("高", ColumnType::Long),
          col("渐变色", ColumnType::Long), col("默认", ColumnType::Ole),
          col("矩形1", ColumnType::Text, 50), col("字体", ColumnType::Text, 50),
          col("背景音乐", ColumnType::Ole), col("ico", ColumnType::Ole)}},
        {"数据表",
         {key(), col("text", ColumnType::Memo), col("字段3", ColumnType::Ole),
          col("字段4", ColumnType::Ole)}},
        {"标题表",
         {key(), col("页数", ColumnType::Long), col("位置", ColumnType::Text, 255),
          col("标题", ColumnType::Text, 50), col("颜色", ColumnType::Long),
          col("样式", ColumnType::Text, 255)}},
        {"插图表",
         {key(), col("页数", ColumnType::Long), col("位置", ColumnType::Text, 255),
          col("插图", ColumnType::Ole), col("透明度", ColumnType::Long)}},
    };
}

// Copies one byte per character with no terminator, so "digest" becomes 6 bytes.
jet::Bytes bytesOf(std::string_view s)
{
    jet::Bytes b;
    for (char c : s) b.push_back(static_cast<std::byte>(c));
    return b;
}

class BookDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_OK(jet::Database::create(fs, "/book.qwb", kPassword, bookTables(), 45000.0));
        ASSERT_OK(db.open("/book.qwb", kPassword));
        // Parameters are given as text even for Long columns; ReadsColumnsByKind reads this "800"
        // back as the integer 800.
        ASSERT_OK(db.execute("insert into 配置表([宽]) values (?)", {"800"}));
        ASSERT_OK(db.execute("insert into 数据表([字段3]) values (?)", {bytesOf("digest")}));
        // The second page row, key 2, holds empty bytes, which pageTexts reads back as "".
        ASSERT_OK(db.execute("insert into 数据表([字段3]) values (?)", {jet::Bytes{}}));
    }

    // 字段3 of every page row, in order, as text.
    std::vector<std::string> pageTexts()
    {
        std::vector<std::string> out;
        auto rs = db.query("select * from 数据表");
        if (!rs.ok()) return {rs.status().toString()};
        for (; !rs->isAtEnd(); rs->moveNext()) {
            auto b = rs->bytes("字段3");
            if (!b.ok()) return {b.status().toString()};
            out.emplace_back(reinterpret_cast<const char*>(b->data()), b->size());
        }
        return out;
    }

    jet::MemoryFileSystem fs;
    BookDatabase db{fs};
};

TEST_F(BookDatabaseTest, ReadsColumnsByKind)
{
    // A text parameter with spaces around the number is stored and read back as 588.
    ASSERT_OK(db.execute("update 配置表 set [高]=? where 编号=1", {" 588 "}));
    ASSERT_OK(db.execute("update 配置表 set [字体]=? where 编号=1", {"宋体|11|0|普通|真"}));
    ASSERT_OK(db.execute("update 配置表 set [默认]=? where 编号=1", {bytesOf("\x0d\x0f\x3e\x03")}));

    auto rs = db.query("select * from 配置表");
    ASSERT_OK(rs);
    ASSERT_FALSE(rs->isAtEnd());
    EXPECT_EQ(*rs->integer("宽"), 800);
    EXPECT_EQ(*rs->integer("高"), 588);
    EXPECT_EQ(*rs->text("字体"), "宋体|11|0|普通|真");
    EXPECT_EQ(*rs->text("矩形1"), "");  // null text
    EXPECT_EQ(*rs->bytes("默认"), bytesOf("\x0d\x0f\x3e\x03"));
    EXPECT_EQ(*rs->bytes("背景音乐"), jet::Bytes{});  // null binary reads as empty bytes
    EXPECT_EQ(*rs->bytes("ICO"), jet::Bytes{});       // ASCII case-insensitive
    // takeBytes moves the value out, so a second take of the same column gives empty bytes.
    EXPECT_EQ(*rs->takeBytes("默认"), bytesOf("\x0d\x0f\x3e\x03"));
    EXPECT_EQ(*rs->takeBytes("默认"), jet::Bytes{});  // taken
    EXPECT_EQ(*rs->takeBytes("背景音乐"), jet::Bytes{});
    // A column of the wrong kind gives InvalidArgument, a null Long counts the same way, and an
    // unknown column name gives NotFound.
    EXPECT_EQ(rs->takeBytes("宽").status().code(), StatusCode::InvalidArgument);
    EXPECT_EQ(rs->integer("渐变色").status().code(), StatusCode::InvalidArgument);  // null integer
    EXPECT_EQ(rs->text("宽").status().code(), StatusCode::InvalidArgument);
    EXPECT_EQ(rs->integer("无此列").status().code(), StatusCode::NotFound);
    rs->moveNext();
    EXPECT_TRUE(rs->isAtEnd());
    // Reading past the last row gives InvalidArgument, and moveFirst goes back to row one.
    EXPECT_EQ(rs->integer("宽").status().code(), StatusCode::InvalidArgument);
    rs->moveFirst();
    EXPECT_EQ(*rs->integer("宽"), 800);
}

TEST_F(BookDatabaseTest, PagesComeBackInKeyOrderAfterDeletes)
{
    // These rows get keys 3 to 6. Row 4 is then deleted, and the next insert gets key 7, not 4, so
    // deleted keys are not reused.
    for (const char* t : {"p3", "p4", "p5", "p6"})
        ASSERT_OK(db.execute("insert into 数据表([字段3]) values (?)", {bytesOf(t)}));
    auto n = db.executeCounting("delete from 数据表 where 编号=4", {});
    ASSERT_OK(n);
    EXPECT_EQ(*n, 1);
    ASSERT_OK(db.execute("insert into 数据表([text]) values (?)", {""}));
    ASSERT_OK(db.execute("update 数据表 set [字段3]=? where 编号=7", {bytesOf("p7")}));
    EXPECT_EQ(pageTexts(), (std::vector<std::string>{"digest", "", "p3", "p5", "p6", "p7"}));

    auto rs = db.query("select [编号] from 数据表");
    ASSERT_OK(rs);
    std::vector<std::int64_t> keys;
    for (; !rs->isAtEnd(); rs->moveNext()) keys.push_back(*rs->integer("编号"));
    EXPECT_EQ(keys, (std::vector<std::int64_t>{1, 2, 3, 5, 6, 7}));

    // The file holds it: a fresh open sees the same rows.
    db.close();
    ASSERT_OK(db.open("/book.qwb", kPassword));
    EXPECT_EQ(pageTexts(), (std::vector<std::string>{"digest", "", "p3", "p5", "p6", "p7"}));
}

TEST_F(BookDatabaseTest, TitlesAndIllustrationsByPageNumber)
{
    ASSERT_OK(db.execute("insert into 标题表([页数]) values (?)", {"5"}));
    ASSERT_OK(db.execute("update 标题表 set [标题]=? where 页数=5", {"第一章"}));
    ASSERT_OK(db.execute("update 标题表 set [颜色]=? where 页数=5", {"255"}));
    ASSERT_OK(db.execute("insert into 插图表([页数]) values (?)", {"5"}));
    ASSERT_OK(db.execute("update 插图表 set [插图]=? where 页数=5", {bytesOf("png")}));

    // An unnamed count(*) column is read by the name Expr1000.
    auto count = db.query("select count(*) from 插图表 where 页数=5");
    ASSERT_OK(count);
    EXPECT_EQ(*count->integer("Expr1000"), 1);
    auto titles = db.query("select * from 标题表");
    ASSERT_OK(titles);
    EXPECT_EQ(*titles->text("标题"), "第一章");
    EXPECT_EQ(*titles->integer("颜色"), 255);

    ASSERT_OK(db.execute("delete from 插图表 where 页数=5"));
    ASSERT_OK(db.execute("delete from 标题表 where 页数=5"));
    EXPECT_EQ(db.query("select * from 标题表")->rowCount(), 0u);
}

TEST_F(BookDatabaseTest, AFailedStatementLeavesTheFileAsItWas)
{
    ASSERT_OK(db.execute("insert into 标题表([页数], [标题]) values (?, ?)", {"5", "甲"}));
    ASSERT_OK(db.execute("insert into 标题表([页数], [标题]) values (?, ?)", {"5", "乙"}));
    const auto before = fs.fileBytes("/book.qwb");

    struct Row {
        const char* sql;
        std::vector<Parameter> params;
    };
    // Each row is expected to fail: "红" for the Long 颜色, 51 characters for the 50-character 标题,
    // bytes for the Text 位置, a missing parameter, a select sent to execute, and dropping a table.
    const Row rows[] = {
        {"update 标题表 set [标题]=?, [颜色]=? where 页数=5", {"丙", "红"}},
        {"update 标题表 set [标题]=? where 页数=5", {std::string(51, 'x')}},
        {"insert into 标题表([页数], [位置]) values (?, ?)", {"6", bytesOf("1,2")}},
        {"update 标题表 set [标题]=? where 页数=5", {}},
        {"select * from 标题表", {}},
        {"drop table 标题表", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sql);
        EXPECT_FALSE(db.execute(r.sql, r.params).ok());
        // The file bytes stay identical after each failure. Even the first row, whose 标题 part was
        // valid, wrote nothing, and the first row of page 5 still reads 甲.
        EXPECT_EQ(fs.fileBytes("/book.qwb"), before);
    }
    auto rs = db.query("select [标题] from 标题表");
    ASSERT_OK(rs);
    EXPECT_EQ(*rs->text("标题"), "甲");
}

TEST_F(BookDatabaseTest, AFailedOpenKeepsThePreviousBook)
{
    ASSERT_OK(jet::Database::create(fs, "/other.qwb", kPassword, bookTables(), 45000.0));
    // 8192 bytes that are no database.
    fs.setFile("/not-a-book.qwb", jet::Bytes(8192, std::byte{0x41}));

    struct Row {
        const char* path;
        const char* password;
    };
    const Row rows[] = {
        {"/missing.qwb", kPassword}, {"/not-a-book.qwb", kPassword}, {"/other.qwb", "000000"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_FALSE(db.open(r.path, r.password).ok());
        // After each failure the earlier book stays open at its path and still reads its two page
        // rows.
        EXPECT_TRUE(db.isOpen());
        EXPECT_EQ(db.path(), "/book.qwb");
        EXPECT_EQ(pageTexts().size(), 2u);
    }
    // A wrong password is reported with its own code, not as a general failure.
    EXPECT_EQ(db.open("/other.qwb", "000000").code(), StatusCode::WrongPassword);

    ASSERT_OK(db.open("/other.qwb", kPassword));
    EXPECT_EQ(db.path(), "/other.qwb");
    EXPECT_TRUE(pageTexts().empty());

    // Opening the book that is already open (the user picks the same file) keeps it usable.
    ASSERT_OK(db.open("/book.qwb", kPassword));
    // Opening the path that is already open a second time must still leave a database that accepts
    // writes.
    ASSERT_OK(db.open("/book.qwb", kPassword));
    ASSERT_OK(db.execute("insert into 数据表([字段3]) values (?)", {bytesOf("p3")}));
    EXPECT_EQ(pageTexts(), (std::vector<std::string>{"digest", "", "p3"}));
}

TEST_F(BookDatabaseTest, RefusesWhatDoesNotFit)
{
    EXPECT_EQ(db.query("delete from 数据表 where 编号=1").status().code(),
              StatusCode::InvalidArgument);
    EXPECT_EQ(db.query("select * from 无表").status().code(), StatusCode::NotFound);
    EXPECT_EQ(pageTexts().size(), 2u);

    db.close();
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(db.query("select * from 数据表").status().code(), StatusCode::InvalidArgument);
    EXPECT_EQ(db.execute("delete from 数据表 where 编号=1").code(), StatusCode::InvalidArgument);
}

TEST(BookDatabaseFiles, ReadsATableWrittenByAccess)
{
    // Skips when the shared fixture folder is not available.
    QW_SKIP_WITHOUT_SHARED();
    std::ifstream in(::qw::test::sharedDir() / "jet/fixtures/mdbreader_V2003_with-password.mdb",
                     std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(raw.empty());
    jet::MemoryFileSystem fs;
    fs.setFile("/access.mdb", bytesOf(std::string_view(raw.data(), raw.size())));

    BookDatabase db(fs);
    // The password is case-sensitive, so "Password" is refused and "password" is accepted.
    EXPECT_EQ(db.open("/access.mdb", "Password").code(), StatusCode::WrongPassword);
    ASSERT_OK(db.open("/access.mdb", "password"));
    auto rs = db.query("SELECT * FROM table1");
    ASSERT_OK(rs);
    std::vector<std::string> rows;
    for (; !rs->isAtEnd(); rs->moveNext())
        rows.push_back(std::to_string(*rs->integer("id")) + " " + *rs->text("DATA"));
    EXPECT_EQ(rows, (std::vector<std::string>{"1 One", "2 Two", "3 Three"}));
}

TEST(BookDatabaseFiles, AnotherReaderSeesWhatWasWritten)
{
    // Skips when mdbtools' mdb-export is not on the PATH.
    if (std::system("command -v mdb-export >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mdbtools is not installed";
    const std::string path =
        (::qw::test::scratchDir("book_database_interop") / "book.qwb").string();
    ASSERT_OK(
        jet::Database::create(jet::defaultFileSystem(), path, kPassword, bookTables(), 45000.0));
    {
        BookDatabase db;
        ASSERT_OK(db.open(path, kPassword));
        ASSERT_OK(db.execute("insert into 标题表([页数], [标题]) values (?, ?)", {"3", "第一章"}));
        ASSERT_OK(db.execute("insert into 标题表([页数], [标题]) values (?, ?)", {"8", "二"}));
        ASSERT_OK(db.execute("update 标题表 set [颜色]=? where 页数=8", {"-1"}));
        ASSERT_OK(db.execute("delete from 标题表 where 页数=3"));
    }
    // Exports 标题表 with no header line, '|' between fields and no quotes around text.
    const std::string command = "mdb-export -H -d '|' -Q '" + path + "' 标题表";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << out;
    // The row with key 1 was deleted, so only key 2 is left: page 8, empty 位置, 二, -1 and an empty
    // 样式.
    EXPECT_EQ(out, "2|8||二|-1|\n");
}

// 样式 of the titles on page 5, and the one title on page 6, as a fresh open sees them.
std::vector<std::string> stylesOnDisk(jet::FileSystem& fs)
{
    BookDatabase db(fs);
    if (Status s = db.open("/book.qwb", kPassword); !s.ok()) return {s.toString()};
    auto rs = db.query("select [页数], [样式] from 标题表");
    if (!rs.ok()) return {rs.status().toString()};
    std::vector<std::string> out;
    for (; !rs->isAtEnd(); rs->moveNext())
        out.push_back(std::to_string(*rs->integer("页数")) + ":" + *rs->text("样式"));
    return out;
}

// A statement that changes several rows either changes all of them or none, whichever write
// fails or wherever the power goes.
TEST(BookDatabaseFaults, AMultiRowUpdateIsAllOrNothing)
{
    // Pages 5, 6, 5 and 5, all with "old", so the update below changes three rows and leaves one
    // alone.
    jet::MemoryFileSystem mem;
    ASSERT_OK(jet::Database::create(mem, "/book.qwb", kPassword, bookTables(), 45000.0));
    {
        BookDatabase db(mem);
        ASSERT_OK(db.open("/book.qwb", kPassword));
        for (const char* page : {"5", "6", "5", "5"})
            ASSERT_OK(db.execute("insert into 标题表([页数], [样式]) values (?, ?)", {page, "old"}));
    }
    const auto original = *mem.fileBytes("/book.qwb");
    const std::string longStyle(200, 'n');
    const std::vector<std::string> before = {"5:old", "6:old", "5:old", "5:old"};
    const std::vector<std::string> after = {"5:" + longStyle, "6:old", "5:" + longStyle,
                                            "5:" + longStyle};

    // For each fault kind, k moves the fault to the k-th write or the k-th sync. The loop ends at
    // the first k where the statement succeeds, and 500 attempts count as failure.
    for (bool powerLoss : {false, true}) {
        for (int k = 1;; ++k) {
            SCOPED_TRACE((powerLoss ? "power lost at sync " : "failed write ") + std::to_string(k));
            ASSERT_LT(k, 500) << "the statement never succeeded";
            // Every attempt starts again from the same original bytes.
            mem.setFile("/book.qwb", original);
            test::FaultFileSystem faults(mem);
            Status result;
            {
                // The database is closed at the end of this block, before the crash and the fresh
                // read.
                BookDatabase db(faults);
                ASSERT_OK(db.open("/book.qwb", kPassword));
                if (powerLoss)
                    faults.losePowerAtSync(k);
                else
                    faults.failWrite(k, test::FaultFileSystem::Persistence::Once);
                result = db.execute("update 标题表 set [样式]=? where 页数=5", {longStyle});
            }
            if (powerLoss) faults.crash({});
            const auto seen = stylesOnDisk(mem);
            if (result.ok()) {
                EXPECT_EQ(seen, after);
                break;
            }
            if (powerLoss)
                EXPECT_TRUE(seen == before || seen == after) << ::testing::PrintToString(seen);
            else
                EXPECT_EQ(seen, before) << result.toString();
        }
    }
}

}  // namespace
}  // namespace qw::bookfile
