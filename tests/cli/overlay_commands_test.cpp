// title, illustration and bake of qwbook-cli on real books: the rows they write, the merge seen
// in the exported page, and the inputs they refuse with the book left byte for byte as it was.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "common/md5.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using qw::test::cli;
using qw::test::CliRun;

// Makes one QCoreApplication before any QImage save or load; argc and argv are static because Qt
// keeps referring to them after construction, and later calls find the instance and do nothing.
void ensureQtApplication()
{
    static int argc = 1;
    static char name[] = "qw_cli_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class OverlayCommandsTest : public ::testing::Test {
protected:
    // Each test starts from a new book in its own folder named after the test; the book is made
    // under EXPECT, so a failure there is reported but the test still runs.
    void SetUp() override
    {
        ensureQtApplication();
        m_dir = qw::test::scratchDir(std::string("overlay-cli-") +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_book = path("b.qwb");
        EXPECT_EQ(cli({"new", m_book}).exitCode, 0);
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // Writes a w × h picture of one colour in the given format and returns its path; a failed save
    // is reported together with that path.
    std::string picture(const std::string& name, int w, int h, QRgb colour, const char* format = "PNG")
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        const std::string p = path(name);
        EXPECT_TRUE(image.save(QString::fromStdString(p), format)) << p;
        return p;
    }
    void writeFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream out(path(name), std::ios::binary);
        out << bytes;
    }
    std::string dump(const char* table)
    {
        CliRun r = cli({"dump", m_book, table, "--full"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return r.out;
    }
    // Joins the full dumps of all four tables; two equal results mean no row of the book changed,
    // which is how every refusal below is checked.
    std::string dumpAll() { return dump("配置表") + dump("数据表") + dump("标题表") + dump("插图表"); }
    void expectChecked()
    {
        CliRun r = cli({"check", m_book});
        EXPECT_EQ(r.exitCode, 0) << r.out;
    }
    // Exports to the same page.jpg on every call and decodes it as JPEG; a failed load gives a
    // null QImage, which callers test before they read pixels.
    QImage exported(int page)
    {
        const std::string out = path("page.jpg");
        CliRun r = cli({"export-page", m_book, "--page", std::to_string(page), "-o", out});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        QImage image;
        image.load(QString::fromStdString(out), "JPEG");
        return image;
    }

    fs::path m_dir;
    std::string m_book;
};

TEST_F(OverlayCommandsTest, TitleIsStoredReplacedOnlyWhenAskedAndDeleted)
{
    CliRun r = cli({"title", m_book, "--page", "4", "--text", "第一章 春", "--font", "Noto Sans", "--size", "10.5",
                    "--style", "3", "--colour", "#FF0000", "--rect", "99,12,0,0"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Only the first two numbers of the rect are kept as the title's point, #FF0000 is stored as
    // 255, and the font, size and style are joined with commas into the one 样式 field.
    EXPECT_TRUE(contains(dump("标题表"), R"("页数": 4, "位置": "99,12", "标题": "第一章 春", "颜色": 255, "样式": "Noto Sans,10.5,3")"))
        << dump("标题表");

    // A second title for the same page without --replace must fail with exit 1 and touch no table.
    const std::string before = dumpAll();
    r = cli({"title", m_book, "--page", "4", "--text", "other"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "already has a title; give --replace")) << r.out;
    EXPECT_EQ(dumpAll(), before);

    ASSERT_EQ(cli({"title", m_book, "--page", "4", "--text", "other", "--replace"}).exitCode, 0);
    const std::string titles = dump("标题表");
    // The replacement takes the defaults for everything not given (point 52,274, colour 0, 宋体 at
    // 16, style 1), not the look of the old title.
    EXPECT_TRUE(contains(titles, R"("位置": "52,274", "标题": "other", "颜色": 0, "样式": "宋体,16,1")")) << titles;
    EXPECT_FALSE(contains(titles, "第一章"));

    r = cli({"title", m_book, "--page", "4", "--delete"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "title of page 4 deleted"));
    // Deleting again is no error: exit 0 and a note that there was no title.
    r = cli({"title", m_book, "--page", "4", "--delete"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "page 4 had no title")) << r.out;
    EXPECT_FALSE(contains(dump("标题表"), "页数"));
    expectChecked();
}

TEST_F(OverlayCommandsTest, IllustrationThenBakeShowsInThePagePicture)
{
    const std::string red = picture("red.png", 40, 40, qRgb(255, 0, 0));
    // The 40 × 40 red picture fills a 150 × 150 box at 100,100, so the point 170,170 lies well
    // inside it.
    ASSERT_EQ(cli({"illustration", m_book, "--page", "3", red, "--rect", "100,100,150,150"}).exitCode, 0);
    ASSERT_EQ(cli({"title", m_book, "--page", "3", "--text", "标题", "--size", "30", "--colour", "#0000FF",
                   "--rect", "60,400"}).exitCode, 0);
    EXPECT_TRUE(contains(dump("插图表"), R"("页数": 3, "位置": "100,100,150,150")"));

    // Baking merges both overlays into the picture of page 3 and deletes their rows, so neither
    // table has a 页数 entry afterwards.
    CliRun r = cli({"bake", m_book, "--page", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "page 3 merged into its picture")) << r.out;
    EXPECT_FALSE(contains(dump("插图表"), "页数"));
    EXPECT_FALSE(contains(dump("标题表"), "页数"));
    const QImage page = exported(3);
    ASSERT_FALSE(page.isNull());
    // JPEG loss shifts colours, so the red check uses wide bounds instead of exact values.
    EXPECT_GT(qRed(page.pixel(170, 170)), 200);
    EXPECT_LT(qGreen(page.pixel(170, 170)), 80);
    // Glyph positions are not fixed, so the 70 × 40 area to the right of and below the title point
    // 60,400 is scanned for any pixel with blue above 150 and red below 100.
    bool blue = false;
    for (int y = 400; y < 440 && !blue; ++y)
        for (int x = 60; x < 130 && !blue; ++x)
            blue = qBlue(page.pixel(x, y)) > 150 && qRed(page.pixel(x, y)) < 100;
    EXPECT_TRUE(blue);

    // With nothing left to merge, a second bake is refused.
    r = cli({"bake", m_book, "--page", "3"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "neither a title nor an illustration")) << r.out;
    expectChecked();
}

TEST_F(OverlayCommandsTest, BadInputIsRefusedAndTheBookKept)
{
    const std::string red = picture("red.png", 40, 40, qRgb(255, 0, 0));
    writeFile("text.png", "this is no picture");
    writeFile("nul.txt", std::string("ab\0cd", 5));
    // A BMP header declaring 20000 x 20000 pixels at 24 bits, without the pixels.
    std::string bomb(54, '\0');
    // Stores v lowest byte first, the little-endian order of BMP header fields.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bomb[at + i] = static_cast<char>(v >> (8 * i));
    };
    bomb[0] = 'B';
    bomb[1] = 'M';
    // The file size and the pixel-data offset are both 54, the length of the header alone.
    put32(2, 54);
    put32(10, 54);
    // Offset 14 holds the 40-byte info header size, 18 and 22 the width and height, 26 the plane
    // count and 28 the bits per pixel.
    put32(14, 40);
    put32(18, 20000);
    put32(22, 20000);
    bomb[26] = 1;
    bomb[28] = 24;
    writeFile("bomb.bmp", bomb);
    const std::string before = dumpAll();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    };
    // Each case gives an exit code (1 for refused content, 2 for a misused option) and a piece of
    // the message; the point 401,10 lies off the page, and a rectangle from x 350 that is 100 wide
    // reaches past the right edge.
    const Case cases[] = {
        {"10000 characters", {"title", m_book, "--page", "3", "--text", std::string(10000, 'a')}, 1,
         "at most 50"},
        {"a NUL in the title", {"title", m_book, "--page", "3", "--text-file", path("nul.txt")}, 1, "NUL"},
        {"not UTF-8", {"title", m_book, "--page", "3", "--text", "\xB5\xDA\xD2\xBB"}, 1, "not UTF-8"},
        {"title point off the page", {"title", m_book, "--page", "3", "--text", "t", "--rect", "401,10"}, 1,
         "not on the page"},
        {"page out of the book", {"title", m_book, "--page", "7", "--text", "t"}, 1, "not a page"},
        {"font with a comma", {"title", m_book, "--page", "3", "--text", "t", "--font", "a,b"}, 2, "','"},
        {"bad colour", {"title", m_book, "--page", "3", "--text", "t", "--colour", "red"}, 2, "--colour"},
        {"not a picture", {"illustration", m_book, "--page", "3", path("text.png"), "--rect", "0,0,10,10"}, 1,
         "not a picture"},
        {"20000 x 20000", {"illustration", m_book, "--page", "3", path("bomb.bmp"), "--rect", "0,0,10,10"}, 1,
         "bomb.bmp: "},
        {"rectangle past the page", {"illustration", m_book, "--page", "3", red, "--rect", "350,10,100,10"}, 1,
         "reaches past the page"},
        {"negative rectangle", {"illustration", m_book, "--page", "3", red, "--rect", "-5,10,100,10"}, 1,
         "not on the page"},
        {"empty rectangle", {"illustration", m_book, "--page", "3", red, "--rect", "5,10,0,10"}, 1, "at least 1"},
        {"no rectangle", {"illustration", m_book, "--page", "3", red}, 2, "--rect"},
        {"bake a page without either", {"bake", m_book, "--page", "1"}, 1, "neither"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliRun r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_TRUE(contains(r.out, c.says)) << r.out;
    }
    // All the cases together must leave every table as it was, and the book must still pass check.
    EXPECT_EQ(dumpAll(), before);
    expectChecked();

    // Characters without a GBK form are kept as typed.
    const std::string wide = "标题 \xF0\x9F\x98\x80 \xEA\xB0\x80";
    ASSERT_EQ(cli({"title", m_book, "--page", "3", "--text", wide}).exitCode, 0);
    // The stored title must show the text exactly as typed.
    EXPECT_TRUE(contains(dump("标题表"), wide));
    expectChecked();
}

TEST_F(OverlayCommandsTest, ABookWithAnEditPasswordIsNotChanged)
{
    // The digest bytes are hex-encoded by hand and written with sql into 字段3 of row 编号 1, after
    // which every overlay command sees an edit password.
    const std::string digest = qw::common::md5Hex("secret");
    std::string hex;
    for (unsigned char c : digest) {
        const char* digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    ASSERT_EQ(cli({"sql", m_book, "update 数据表 set [字段3]=? where 编号=1", "--hex", hex}).exitCode, 0);
    const std::string red = picture("red.png", 40, 40, qRgb(255, 0, 0));
    const std::string before = dumpAll();
    // Each overlay command, whether it adds or deletes, must be refused with exit 1; the book is
    // compared once after all five.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"title", m_book, "--page", "3", "--text", "t"},
             {"title", m_book, "--page", "3", "--delete"},
             {"illustration", m_book, "--page", "3", red, "--rect", "0,0,10,10"},
             {"illustration", m_book, "--page", "3", "--delete"},
             {"bake", m_book, "--page", "3"}}) {
        SCOPED_TRACE(args[0]);
        CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_TRUE(contains(r.out, "the book has an edit password")) << r.out;
    }
    EXPECT_EQ(dumpAll(), before);
}

TEST_F(OverlayCommandsTest, HelpSaysWhatTheOptionsMean)
{
    // The help of each of the three commands must exit 0 and mention both --page N and --password
    // P.
    for (const char* command : {"title", "illustration", "bake"}) {
        SCOPED_TRACE(command);
        CliRun r = cli({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(contains(r.out, "--page N")) << r.out;
        EXPECT_TRUE(contains(r.out, "--password P")) << r.out;
    }
    // The title help must contain "accepted and ignored", and the illustration help must say the
    // picture lies wholly on the page.
    EXPECT_TRUE(contains(cli({"title", "--help"}).out, "accepted and ignored"));
    EXPECT_TRUE(contains(cli({"illustration", "--help"}).out, "wholly on the page"));
}

}  // namespace
