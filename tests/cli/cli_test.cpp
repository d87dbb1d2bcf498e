// Drives qwbook-cli as a script would: exit codes, one-line errors, and the book it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli_run.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;

using qw::test::cli;
using qw::test::CliRun;

// Each test gets a scratch folder named after the test; path() joins a file name onto that folder.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = qw::test::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

TEST_F(CliTest, NewBookIsTheBlankBookAndPassesCheck)
{
    CliRun made = cli({"new", path("mybook")});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    // `new` adds .qwb to a name that has none, and prints the resulting path as its only output
    // line.
    EXPECT_EQ(made.out, path("mybook.qwb") + "\n");
    // The blank book has an exact expected size, so any change to what `new` writes fails here.
    EXPECT_EQ(fs::file_size(path("mybook.qwb")), 335872u);

    CliRun info = cli({"info", path("mybook.qwb")});
    ASSERT_EQ(info.exitCode, 0) << info.out;
    // Each expected line keeps its trailing newline, so a value cannot match as the prefix of a
    // longer one. For example, "pages = 6" would otherwise also match "pages = 60".
    for (const char* line : {"table 数据表 rows 2\n", "宽 = 800\n", "高 = 588\n", "矩形1 = 25.40.350.500\n",
                             "字体 = 宋体|11|0|普通|真\n", "页数样式 = 第*页/总#页\n", "pages = 6\n",
                             "edit password = none\n"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << " missing in\n" << info.out;

    CliRun check = cli({"check", path("mybook.qwb")});
    EXPECT_EQ(check.exitCode, 0) << check.out;
}

TEST_F(CliTest, StatementsChangeTheBookAndBadParametersChangeNothing)
{
    ASSERT_EQ(cli({"new", path("b.qwb")}).exitCode, 0);
    const std::string book = path("b.qwb");
    // --text supplies the value for the ? placeholder as a bound parameter, so it is not pasted
    // into the statement text.
    CliRun ins = cli({"sql", book, "insert into 标题表([页数]) values (?)", "--text", "7"});
    ASSERT_EQ(ins.exitCode, 0) << ins.out;
    // This value would end the statement and drop 数据表 if it were pasted into the SQL. Bound as a
    // parameter, it must be stored verbatim, as the dump below shows.
    CliRun upd = cli({"sql", book, "update 标题表 set [标题]=? where 页数=7", "--text", "'); drop table 数据表; --"});
    ASSERT_EQ(upd.exitCode, 0) << upd.out;
    // "seven" cannot go into the numeric 页数 column, so the command exits 1. The dump below shows
    // only one row, so the failed insert wrote nothing.
    CliRun bad = cli({"sql", book, "insert into 标题表([页数]) values (?)", "--text", "seven"});
    EXPECT_EQ(bad.exitCode, 1) << bad.out;

    CliRun dump = cli({"dump", book, "标题表"});
    ASSERT_EQ(dump.exitCode, 0) << dump.out;
    // The dump prints one object per row with the columns in table order and unset columns as
    // null. 编号 is 1 because the table holds one row.
    EXPECT_EQ(dump.out, "{\"编号\": 1, \"页数\": 7, \"位置\": null, \"标题\": \"'); drop table 数据表; --\", "
                        "\"颜色\": null, \"样式\": null}\n");
    EXPECT_EQ(cli({"check", book}).exitCode, 0);
}

TEST_F(CliTest, FailuresAreOneLineWithExitCodeOne)
{
    ASSERT_EQ(cli({"new", path("b.qwb")}).exitCode, 0);
    {
        // 9000 bytes of 'x': a file that exists but is not a database.
        std::ofstream junk(path("junk.qwb"), std::ios::binary);
        junk << std::string(9000, 'x');
    }
    fs::copy_file(path("b.qwb"), path("short.qwb"));
    // A copy of a valid book truncated to 100000 bytes.
    fs::resize_file(path("short.qwb"), 100000);

    // Exit 1 means the book or statement could not be used; exit 2 means the command line could
    // not be parsed.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {"missing file", {"info", path("none.qwb")}, 1},
        {"not a database", {"info", path("junk.qwb")}, 1},
        {"truncated book", {"dump", path("short.qwb"), "数据表"}, 1},
        {"wrong password", {"info", path("b.qwb"), "--password", "000000"}, 1},
        {"unknown table", {"dump", path("b.qwb"), "nosuch"}, 1},
        {"unsupported statement", {"sql", path("b.qwb"), "drop table 数据表"}, 1},
        {"parameter count", {"sql", path("b.qwb"), "insert into 数据表([字段4]) values (?)"}, 1},
        {"unknown option", {"info", path("b.qwb"), "--bogus"}, 2},
        {"unknown command", {"frobnicate"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliRun r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        // Every failure must print exactly one line, counted as newlines in the combined stdout
        // and stderr.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    // b.qwb was the target of the password, table, statement and parameter cases, and it must
    // still pass check.
    EXPECT_EQ(cli({"check", path("b.qwb")}).exitCode, 0) << "a failed command changed the book";
}

TEST_F(CliTest, EveryCommandHasHelp)
{
    // Each command's help must exit 0 and name that command in its usage line.
    for (const char* command : {"new", "info", "dump", "sql", "export", "check", "compact", "render", "animate"}) {
        SCOPED_TRACE(command);
        CliRun r = cli({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find(std::string("usage: qwbook-cli ") + command), std::string::npos) << r.out;
    }
}

TEST_F(CliTest, ExportWritesPicturesAndTexts)
{
    ASSERT_EQ(cli({"new", path("b.qwb")}).exitCode, 0);
    CliRun r = cli({"export", path("b.qwb"), path("out")});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The blank book's only page picture is its cover, a JPEG.
    std::ifstream cover(path("out/page-0002.jpg"), std::ios::binary);
    ASSERT_TRUE(cover);
    // Every JPEG file starts with the bytes FF D8, so these two bytes show the cover was written
    // as a JPEG.
    unsigned char soi[2] = {};
    cover.read(reinterpret_cast<char*>(soi), 2);
    EXPECT_EQ(soi[0], 0xFF);
    EXPECT_EQ(soi[1], 0xD8);
}

}  // namespace
