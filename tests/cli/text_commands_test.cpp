// qwbook-cli set-text on real books: the single page and the multi-page save as the editor does
// them, and the input it refuses while leaving the book byte for byte as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli_run.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using qw::test::cli;
using qw::test::cliWithInput;
using qw::test::CliRun;
using qw::test::shellQuote;

void writeText(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::string fileBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SetTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = qw::test::scratchDir("cli-set-text-" +
                                     std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::string novel;
        for (int i = 0; i < 200; ++i)
            novel += "line " + std::to_string(i) + "\r\n";
        writeText(m_dir / "novel.txt", novel);
        m_book = (m_dir / "book.qwb").string();
        const CliRun made = cli({"novel", (m_dir / "novel.txt").string(), "-o", m_book});
        ASSERT_EQ(made.exitCode, 0) << made.out;
    }
    std::string pageText(int page)
    {
        const CliRun r = cli({"text", m_book, "--page", std::to_string(page)});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return r.out;
    }
    int pageCount()
    {
        const CliRun r = cli({"pages", m_book});
        return static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n'));
    }

    fs::path m_dir;
    std::string m_book;
};

TEST_F(SetTextTest, StoresOnePageOrThePagesFromOneOn)
{
    const std::string page5 = pageText(5);
    writeText(m_dir / "one.txt", "fixed typo   \n");
    CliRun r = cliWithInput({"set-text", m_book, "--page", "4"}, m_dir / "one.txt");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(pageText(4), "fixed typo\r\n");
    EXPECT_EQ(pageText(5), page5);

    const int before = pageCount();
    writeText(m_dir / "short.txt", "only this\r\n");
    r = cliWithInput({"set-text", m_book, "--from-page", "3"}, m_dir / "short.txt");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("1 pages written (0 new)"), std::string::npos) << r.out;
    EXPECT_TRUE(pageText(3).starts_with("only this\r\n"));
    EXPECT_EQ(pageText(4), "");
    EXPECT_EQ(pageText(5), "");
    EXPECT_EQ(pageCount(), before);  // rows stay, only their texts went
}

TEST_F(SetTextTest, RefusedInputLeavesTheBookAsItWas)
{
    const std::string original = fileBytes(m_book);
    writeText(m_dir / "nul.txt", std::string("ab\0cd", 5));
    writeText(m_dir / "gbk.txt", "\xD6\xD0\xCE\xC4");  // GBK, not UTF-8
    writeText(m_dir / "ok.txt", "x");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* input;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"NUL", {"--page", "4"}, "nul.txt", 1, "NUL"},
        {"not UTF-8", {"--from-page", "4"}, "gbk.txt", 1, "not UTF-8"},
        {"no page", {}, "ok.txt", 2, "--page N or --from-page N"},
        {"both", {"--page", "4", "--from-page", "4"}, "ok.txt", 2, "either"},
        {"the cover", {"--from-page", "2"}, "ok.txt", 1, "text page"},
        {"past the book", {"--page", "999"}, "ok.txt", 1, "999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"set-text", m_book};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = cliWithInput(args, m_dir / c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(fileBytes(m_book), original);
    }
    // Characters GBK cannot hold are saved as '?' and counted.
    writeText(m_dir / "wave.txt", "sea \xF0\x9F\x8C\x8A\n");
    const CliRun r = cliWithInput({"set-text", m_book, "--page", "4"}, m_dir / "wave.txt");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("1 characters have no GBK form"), std::string::npos) << r.out;
    EXPECT_EQ(pageText(4), "sea ?\r\n");
}

TEST_F(SetTextTest, ABookWithAnEditPasswordIsRefused)
{
    writeText(m_dir / "pw.txt", "\nsecret\n");
    const CliRun set = cliWithInput({"password", m_book, "--set"}, m_dir / "pw.txt");
    ASSERT_EQ(set.exitCode, 0) << set.out;
    const std::string original = fileBytes(m_book);
    writeText(m_dir / "ok.txt", "x");
    const CliRun r = cliWithInput({"set-text", m_book, "--page", "4"}, m_dir / "ok.txt");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("the book has an edit password"), std::string::npos) << r.out;
    EXPECT_EQ(fileBytes(m_book), original);
}

}  // namespace
