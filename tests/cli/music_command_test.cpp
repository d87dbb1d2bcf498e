// qwbook-cli music on real books: the list stored as GBK lines joined by CR LF, read back the
// same, unplayable entries named on stderr, and the refusals that leave the book as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli_run.h"
#include "common/gbk.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using qw::test::cli;
using qw::test::CliRun;

// Writes the bytes exactly as given, in binary mode, so the CR, LF and leading bytes of a list
// file reach the command unchanged.
void writeText(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::string base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        // When the last group holds only one or two input bytes, the sextets with no input behind
        // them become '=' instead of a digit.
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

class MusicCommandTest : public ::testing::Test {
protected:
    // Each test gets its own scratch folder, named after the test, and a freshly made book, so
    // rows written by one test never show up in another.
    void SetUp() override
    {
        dir = qw::test::scratchDir(std::string("cli-music-") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        book = (dir / "book.qwb").string();
        ASSERT_EQ(cli({"new", book}).exitCode, 0);
    }

    // 背景音乐 as `dump --full` shows it: null, or {"bytes": N, "base64": "..."}.
    std::string storedList()
    {
        const std::string row = cli({"dump", book, "配置表", "--full"}).out;
        const std::string key = "\"背景音乐\": ";
        const std::size_t at = row.find(key);
        // Returns a readable marker with the start of the row instead of failing, so a missing
        // column shows up as a plain mismatch in the comparison.
        if (at == std::string::npos)
            return "(no column in: " + row.substr(0, 200) + ")";
        const std::size_t from = at + key.size();
        // A null value is taken as its four letters; otherwise the value runs to the first closing
        // brace, so the whole {"bytes": N, "base64": "..."} object comes back.
        const std::size_t end = row.compare(from, 4, "null") == 0 ? from + 4 : row.find('}', from) + 1;
        return row.substr(from, end - from);
    }

    fs::path dir;
    std::string book;
};

TEST_F(MusicCommandTest, StoresTheLinesAsGbkAndPrintsThemBack)
{
    // A new book has no list: printing it succeeds and prints nothing.
    CliRun empty = cli({"music", book});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "");

    const fs::path list = dir / "list.txt";
    writeText(list, "\xEF\xBB\xBFhttp://例子.cn/歌.mp3\r\n\nfile:///etc/passwd\nhttps://b/2.wma\n");
    CliRun set = cli({"music", book, "--set-file", list.string()});
    ASSERT_EQ(set.exitCode, 0) << set.out;
    EXPECT_NE(set.out.find("2 of 4 entries are never played"), std::string::npos) << set.out;
    EXPECT_NE(set.out.find("line 2 (empty line)"), std::string::npos) << set.out;
    EXPECT_NE(set.out.find("line 3 (not an http or https address): file:///etc/passwd"), std::string::npos)
        << set.out;

    // The expected stored form: the leading bytes dropped, the first line in GBK, and lines joined
    // by CR LF with no break after the last; the empty line stays as an empty entry.
    const std::string stored = qw::common::toGbk("http://例子.cn/歌.mp3") + "\r\n\r\nfile:///etc/passwd\r\nhttps://b/2.wma";
    EXPECT_EQ(storedList(), "{\"bytes\": " + std::to_string(stored.size()) + ", \"base64\": \"" + base64(stored) + "\"}");

    CliRun shown = cli({"music", book});
    EXPECT_EQ(shown.exitCode, 0);
    // The listing is cut at the first note line, or taken whole if there is none, so only the
    // printed entries are compared, converted back from GBK and each ended by LF.
    EXPECT_EQ(shown.out.substr(0, shown.out.find("qwbook-cli: note")),
              "http://例子.cn/歌.mp3\n\nfile:///etc/passwd\nhttps://b/2.wma\n");
    EXPECT_EQ(cli({"check", book}).exitCode, 0);

    // Clearing removes the list, so printing it again gives nothing.
    ASSERT_EQ(cli({"music", book, "--clear"}).exitCode, 0);
    EXPECT_EQ(cli({"music", book}).out, "");
}

TEST_F(MusicCommandTest, RefusalsLeaveTheBookAsItWas)
{
    const fs::path list = dir / "list.txt";
    writeText(list, "http://a/1.mp3\n");
    ASSERT_EQ(cli({"music", book, "--set-file", list.string()}).exitCode, 0);
    // Snapshot of the one-entry list; every refusal below must leave it unchanged.
    const std::string before = storedList();

    const fs::path gbkFile = dir / "gbk.txt";
    writeText(gbkFile, qw::common::toGbk("http://例/歌.mp3\r\n"));
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
    };
    // Exit 1 is for a list file that cannot be read as a list (GBK bytes, a missing path, a
    // folder), and exit 2 is for misuse of the command line.
    const Row rows[] = {
        {"a GBK list file", {"music", book, "--set-file", gbkFile.string()}, 1},
        {"a missing list file", {"music", book, "--set-file", (dir / "none.txt").string()}, 1},
        {"a folder as list file", {"music", book, "--set-file", dir.string()}, 1},
        {"both options", {"music", book, "--set-file", list.string(), "--clear"}, 2},
        {"no book", {"music"}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cli(row.args).exitCode, row.exitCode);
        EXPECT_EQ(storedList(), before);
    }
    // A book path that does not exist is refused with exit 1, the same code as an unreadable list
    // file.
    EXPECT_EQ(cli({"music", (dir / "none.qwb").string()}).exitCode, 1);
}

}  // namespace
