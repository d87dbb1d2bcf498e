// The page commands of qwbook-cli on real books: what each writes, the pages they refuse, and
// that a refused or failed command leaves the book byte for byte as it was.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bookfile/book_lock.h"
#include "cli/cli_run.h"
#include "common/gbk.h"
#include "common/md5.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using qw::test::cli;
using qw::test::CliRun;

// The tables dumpAll reads; together they hold everything the tests compare.
const char* const kTables[] = {"配置表", "数据表", "标题表", "插图表"};

// The blank book: window 800 x 588, so pictures are stored at 400 x 588. Its pages are 1 the
// blank page, 2 the cover (row 1), 3 row 2, 4 the filler, 5 the back cover, 6 the blank page.
constexpr int kFillerPage = 4;
constexpr int kBackCoverPage = 5;
// The size pages reports for a picture that the commands stored; the blank book's own cover and
// back cover report 399x588 instead.
const char* const kStoredSize = "400x588";

// JPEG decoding goes through an image plugin, which wants an application object.
void ensureQtApplication()
{
    // argc and argv are static because Qt keeps using them after the constructor; the instance
    // check makes later calls do nothing.
    static int argc = 1;
    static char name[] = "qw_cli_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);  // lives until the process ends
}

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string fileText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the text byte for byte, in binary mode, so CR LF pairs and GBK bytes reach the command
// unchanged.
void writeText(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Lowercase hex with two digits per byte, high half first: byte 0xA5 gives "a5".
std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One line of pages output: page number, row (or "-" when the page is no row), picture size (or
// "-" when it has none) and character count.
struct PageLine {
    int page = 0;
    std::string row;
    std::string picture;
    int chars = -1;
};

// Reads groups of four fields until one fails to parse, so a chars field that is not a number ends
// the list; l is reused, and each full group overwrites all four fields before it is pushed.
std::vector<PageLine> parsePages(const std::string& out)
{
    std::vector<PageLine> lines;
    std::istringstream in(out);
    PageLine l;
    while (in >> l.page >> l.row >> l.picture >> l.chars)
        lines.push_back(l);
    return lines;
}

// Red, green or blue: the strongest channel of a pixel, so a JPEG's loss does not matter.
char dominant(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    // A channel must beat both others by more than 60: (230, 40, 35) gives 'r', while grey (128,
    // 128, 128) or a mix such as (200, 180, 20) gives '?'.
    if (r > g + 60 && r > b + 60)
        return 'r';
    if (g > r + 60 && g > b + 60)
        return 'g';
    if (b > r + 60 && b > g + 60)
        return 'b';
    return '?';
}

// Lines of Chinese and Latin text mixed, some long enough to wrap, some with trailing spaces,
// some empty; every character exists in GBK.
std::string novelText()
{
    const char* const pieces[] = {"第一章 风起", "The quick brown fox jumps over the lazy dog.", "春眠不觉晓，处处闻啼鸟。",
                                  "Lorem ipsum dolor sit amet, consectetur adipiscing elit", "夜来风雨声，花落知多少。",
                                  "qwbook 把文本小说排成书页 and keeps every character", "１２３４５６７８９０",
                                  "“引号”与（括号）、顿号；分号：冒号！"};
    std::string text;
    for (int i = 0; i < 220; ++i) {
        std::string line;
        for (int k = 0; k <= i % 4; ++k)
            line += pieces[(i * 3 + k) % std::size(pieces)];
        if (i % 7 == 0)
            line += "   ";
        if (i % 11 == 0)
            line += "\xe3\x80\x80";  // a full-width space at the end
        if (i % 13 == 5)
            line.clear();
        // Odd lines end in CR LF and even lines in LF, so the novel command is fed both kinds of
        // break.
        text += line + (i % 2 ? "\r\n" : "\n");
    }
    return text;
}

// The text without the whitespace that pagination may move or drop: line breaks, and the spaces
// at the ends of lines (wrapping at a space leaves it at a line's end).
std::string withoutBreaksAndSpaces(const std::string& text)
{
    // Drops every ASCII space, CR and LF wherever it stands, and each three-byte full-width space
    // as a unit; "a b\r\n" becomes "ab". The source and the text read back both pass through it.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' || text[i] == '\r' || text[i] == '\n')
            continue;
        if (text.compare(i, 3, "\xe3\x80\x80") == 0) {
            // Together with the loop's ++i, this steps over all three bytes.
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

class PageCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test runs in its own scratch folder named after it; books are made inside it by
        // newBook.
        ensureQtApplication();
        m_dir = qw::test::scratchDir(std::string("pages-") +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // Makes a new blank book in the test's folder and returns its path; a failure is reported but
    // does not stop the test.
    std::string newBook(const std::string& name)
    {
        const std::string book = path(name);
        EXPECT_EQ(cli({"new", book}).exitCode, 0);
        return book;
    }

    // A picture of w x h, the left half in one colour and the right half in another.
    std::string picture(const std::string& name, int w, int h, QColor left, QColor right, const char* format)
    {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, (x < w / 2 ? left : right).rgb());
        const std::string p = path(name);
        EXPECT_TRUE(image.save(QString::fromStdString(p), format)) << p;
        return p;
    }
    // A one-colour 120 × 90 picture, saved as PNG unless another format is named.
    std::string picture(const std::string& name, QColor colour, const char* format = "PNG")
    {
        return picture(name, 120, 90, colour, colour, format);
    }

    // Every row of every table, binary values whole: equal means the book did not change.
    std::string dumpAll(const std::string& book)
    {
        std::string all;
        for (const char* table : kTables) {
            CliRun r = cli({"dump", book, table, "--full"});
            EXPECT_EQ(r.exitCode, 0) << r.out;
            all += r.out;
        }
        return all;
    }

    // Parses the output of pages into PageLine records; an exit code other than 0 is reported.
    std::vector<PageLine> pages(const std::string& book)
    {
        CliRun r = cli({"pages", book});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return parsePages(r.out);
    }

    // Each page gets its own page-N.jpg, so several exports can exist side by side; a failed
    // decode returns a null image.
    QImage exported(const std::string& book, int page)
    {
        const std::string out = path("page-" + std::to_string(page) + ".jpg");
        CliRun r = cli({"export-page", book, "--page", std::to_string(page), "-o", out});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        QImage image;
        image.load(QString::fromStdString(out), "JPEG");
        return image;
    }

    // Fails the test, naming the book, when check exits with anything but 0.
    void expectChecks(const std::string& book)
    {
        CliRun r = cli({"check", book});
        EXPECT_EQ(r.exitCode, 0) << book << ": " << r.out;
    }

    fs::path m_dir;
};

TEST_F(PageCommandsTest, PagesListsTheBookAndAddPageAppendsARow)
{
    const std::string book = newBook("b.qwb");
    // A new book has six pages, and only pages 2 and 3 are rows.
    std::vector<PageLine> before = pages(book);
    ASSERT_EQ(before.size(), 6u);
    EXPECT_EQ(before[0].row, "-");
    EXPECT_EQ(before[1].row, "1");
    EXPECT_EQ(before[1].picture, "399x588");  // the blank book's cover
    EXPECT_EQ(before[2].row, "2");
    EXPECT_EQ(before[2].picture, "-");  // shows the default background
    EXPECT_EQ(before[kFillerPage - 1].row, "-");
    EXPECT_EQ(before[kBackCoverPage - 1].picture, "399x588");

    // With two rows the filler sits at page 4; a third row takes that place and the filler goes,
    // so the count stays at 6.
    CliRun added = cli({"add-page", book});
    ASSERT_EQ(added.exitCode, 0) << added.out;
    EXPECT_EQ(added.out, "page 4 added\n");
    std::vector<PageLine> after = pages(book);
    ASSERT_EQ(after.size(), 6u);  // the new row takes the filler's place
    EXPECT_EQ(after[3].page, 4);
    EXPECT_EQ(after[3].row, "3");
    EXPECT_EQ(after[3].picture, "-");
    EXPECT_EQ(after[3].chars, 0);
    expectChecks(book);

    // After a fourth row a filler comes back: the book has one with 2 or 4 rows and none with 3.
    ASSERT_EQ(cli({"add-page", book}).exitCode, 0);
    after = pages(book);
    ASSERT_EQ(after.size(), 8u);  // rows 1 … 4 are pages 2 … 5, a filler follows
    EXPECT_EQ(after[4].row, "4");
    EXPECT_EQ(after[5].row, "-");
}

TEST_F(PageCommandsTest, RefusedCommandsSayWhyAndLeaveTheBookAlone)
{
    const std::string book = newBook("b.qwb");
    const std::string pic = picture("red.png", Qt::red);
    const std::string before = dumpAll(book);
    // Each case gives the exact exit code (1 for a refusal, 2 for misused options) and a piece of
    // the one message expected.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {"delete the cover", {"delete-page", book, "--page", "2"}, 1, "can only be replaced"},
        {"delete the back cover", {"delete-page", book, "--page", "5"}, 1, "can only be replaced"},
        {"delete the closing blank page", {"delete-page", book, "--page", "6"}, 1, "can only be replaced"},
        {"delete the filler", {"delete-page", book, "--page", "4"}, 1, "add a page first"},
        {"delete the first blank page", {"delete-page", book, "--page", "1"}, 1, "blank page before the cover"},
        {"delete past the end", {"delete-page", book, "--page", "7"}, 1, "not a page"},
        {"delete page 0", {"delete-page", book, "--page", "0"}, 1, "not a page"},
        {"delete the cover's picture", {"delete-picture", book, "--page", "2"}, 1, "can only be replaced"},
        {"delete the back cover's picture", {"delete-picture", book, "--page", "5"}, 1, "can only be replaced"},
        {"delete the filler's picture", {"delete-picture", book, "--page", "4"}, 1, "add a page first"},
        {"picture of the first blank page", {"set-picture", book, "--page", "1", pic}, 1, "blank page before"},
        {"picture past the end", {"set-picture", book, "--page", "9", pic}, 1, "not a page"},
        {"picture file missing", {"set-picture", book, "--page", "3", path("none.png")}, 1, "none.png"},
        {"page not a number", {"delete-page", book, "--page", "three"}, 2, "--page"},
        {"page missing", {"text", book}, 2, "--page"},
        {"no files", {"add-pictures", book}, 2, "FILE"},
        {"password not six digits", {"pages", book, "--password", "12345"}, 2, "six digits"},
        {"wrong password", {"add-page", book, "--password", "000000"}, 1, "password"},
        {"export over the book", {"export-page", book, "--page", "2", "-o", book}, 1, "the book itself"},
        {"text past the end", {"text", book, "--page", "7"}, 1, "not a page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliRun r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        // Every refusal must print exactly one line, the message itself.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    // After all twenty cases the tables must match the snapshot and the book must still pass
    // check.
    EXPECT_EQ(dumpAll(book), before);
    expectChecks(book);
}

TEST_F(PageCommandsTest, DeleteCommandsActOnRowPages)
{
    const std::string book = newBook("b.qwb");
    // Two new rows, red and then green, fill the filler's place and extend the book to 8 pages.
    ASSERT_EQ(cli({"add-pictures", book, picture("red.png", Qt::red), picture("green.png", Qt::green)}).exitCode, 0);
    // Pages 4 and 5 are rows 3 and 4.
    CliRun r = cli({"delete-picture", book, "--page", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::vector<PageLine> p = pages(book);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[3].row, "3");
    EXPECT_EQ(p[3].picture, "-");
    // Deleting the picture keeps the row: page 4 is still row 3, now without a picture, and the
    // green row next to it is untouched.
    EXPECT_EQ(p[4].picture, kStoredSize);

    r = cli({"delete-page", book, "--page", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "page 4 (row 3) deleted\n");
    p = pages(book);
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[3].row, "4");  // the green page moved up; row numbers are never reused
    // The point 200,294 is the middle of a 400 × 588 page.
    EXPECT_EQ(dominant(exported(book, 4).pixel(200, 294)), 'g');
    expectChecks(book);
}

TEST_F(PageCommandsTest, SetPictureReplacesARowAddsAPageOrWritesTheBackCover)
{
    // Per case: the page to set, the exact message, the page count afterwards, the page that then
    // shows the picture, and whether 配置表 changes instead of 数据表.
    const struct {
        const char* name;
        int page;
        const char* says;
        int pagesAfter;
        int pictureAt;  // the page that then holds the picture
        bool settingsChange;
    } cases[] = {
        {"row page", 3, "page 3 replaced\n", 6, 3, false},
        {"filler page", kFillerPage, "added as page 4\n", 6, 4, false},
        {"closing blank page", 6, "added as page 4\n", 6, 4, false},
        {"back cover", kBackCoverPage, "back cover replaced\n", 6, kBackCoverPage, true},
    };
    // One blue BMP serves all four cases; each case makes its own book, so no case shifts the
    // pages of another.
    const std::string pic = picture("blue.bmp", Qt::blue, "BMP");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string book = newBook(std::string("b-") + std::to_string(c.page) + ".qwb");
        // Both tables are dumped first, so the test can tell which of them the command wrote.
        CliRun settingsBefore = cli({"dump", book, "配置表", "--full"});
        CliRun rowsBefore = cli({"dump", book, "数据表", "--full"});
        CliRun r = cli({"set-picture", book, "--page", std::to_string(c.page), pic});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, c.says);
        std::vector<PageLine> p = pages(book);
        ASSERT_EQ(static_cast<int>(p.size()), c.pagesAfter);
        // The picture is stored at the page size, whatever the 120 × 90 source.
        EXPECT_EQ(p[c.pictureAt - 1].picture, kStoredSize);
        EXPECT_EQ(dominant(exported(book, c.pictureAt).pixel(200, 294)), 'b');
        // The back cover lives in 配置表.默认; every other case is a page row.
        EXPECT_EQ(cli({"dump", book, "配置表", "--full"}).out != settingsBefore.out, c.settingsChange);
        EXPECT_EQ(cli({"dump", book, "数据表", "--full"}).out != rowsBefore.out, !c.settingsChange);
        expectChecks(book);
    }
}

TEST_F(PageCommandsTest, SetPictureHalvesAndCoverEffect)
{
    const std::string book = newBook("b.qwb");
    // A 240 × 90 picture, red on the left half and blue on the right.
    const std::string wide = picture("wide.png", 240, 90, Qt::red, Qt::blue, "PNG");
    // Page 3 is the last row: the left half replaces it, the right half becomes page 4.
    CliRun r = cli({"set-picture", book, "--page", "3", wide, "--halves"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "page 3 replaced, the right half added as page 4\n");
    EXPECT_EQ(dominant(exported(book, 3).pixel(200, 294)), 'r');
    EXPECT_EQ(dominant(exported(book, 4).pixel(200, 294)), 'b');

    // The cover's band darkens its spine edge (the left one) and nothing in the middle.
    const std::string white = picture("white.png", Qt::white);
    ASSERT_EQ(cli({"set-picture", book, "--page", "2", white}).exitCode, 0);
    // The same white picture is set twice, first without the band and then with it, so any grey
    // difference comes from the effect alone; x 2 is at the left edge and x 200 in the middle.
    const QImage plain = exported(book, 2);
    ASSERT_EQ(cli({"set-picture", book, "--page", "2", white, "--cover-effect"}).exitCode, 0);
    const QImage banded = exported(book, 2);
    // The edge must darken by more than 40 grey levels, while the middle stays within 3, the slack
    // that JPEG loss needs.
    EXPECT_LT(qGray(banded.pixel(2, 294)), qGray(plain.pixel(2, 294)) - 40);
    EXPECT_NEAR(qGray(banded.pixel(200, 294)), qGray(plain.pixel(200, 294)), 3);
    expectChecks(book);
}

TEST_F(PageCommandsTest, SetPictureOfAFileThatIsNoPictureChangesNothing)
{
    const std::string book = newBook("b.qwb");
    const fs::path notes = m_dir / "notes.txt";
    writeText(notes, "these are notes, not a picture\n");
    const std::string before = dumpAll(book);
    // Cover, row, filler and back cover pages all reject a file that is no picture and name it in
    // the message.
    for (int page : {2, 3, kFillerPage, kBackCoverPage}) {
        SCOPED_TRACE(page);
        CliRun r = cli({"set-picture", book, "--page", std::to_string(page), notes.string()});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find("notes.txt"), std::string::npos) << r.out;
    }
    EXPECT_EQ(dumpAll(book), before);
}

TEST_F(PageCommandsTest, AddPicturesAppendsInOrderAndNamesWhatItSkips)
{
    const std::string book = newBook("b.qwb");
    const fs::path notes = m_dir / "notes.txt";
    writeText(notes, "not a picture");
    // One of the four files is no picture: it is skipped by name, and the other three still go in,
    // in the order given.
    CliRun r = cli({"add-pictures", book, picture("red.png", Qt::red), notes.string(),
                    picture("green.bmp", 64, 200, Qt::green, Qt::green, "BMP"), picture("blue.png", Qt::blue),
                    "--cover-effect"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("skipped " + notes.string()), std::string::npos) << r.out;
    // Three files become pages 4 to 6: the filler's place and two new pages.
    EXPECT_NE(r.out.find("3 of 4 files added as pages 4 to 6"), std::string::npos) << r.out;

    std::vector<PageLine> p = pages(book);
    ASSERT_EQ(p.size(), 8u);
    const char expected[] = {'r', 'g', 'b'};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Rows 3 to 5 hold the three pictures, each stored at 400 × 588 even though the green one
        // was 64 × 200.
        EXPECT_EQ(p[3 + i].row, std::to_string(3 + i));
        EXPECT_EQ(p[3 + i].picture, kStoredSize);
        // Appended pages never get the cover band, whatever the flag.
        const QImage page = exported(book, 4 + i);
        // x 2 and x 397 lie near the left and right edges; both keep the picture's colour, which a
        // darkened band would change.
        EXPECT_EQ(dominant(page.pixel(2, 294)), expected[i]);
        EXPECT_EQ(dominant(page.pixel(397, 294)), expected[i]);
    }
    expectChecks(book);

    // Nothing to add: exit 1, every file named, the book as it was.
    const std::string before = dumpAll(book);
    // When no file can be used, exit 1 names both the non-picture and the missing file.
    r = cli({"add-pictures", book, notes.string(), path("missing.png")});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("notes.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("missing.png"), std::string::npos) << r.out;
    EXPECT_EQ(dumpAll(book), before);
}

TEST_F(PageCommandsTest, AddPicturesAsHalvesAddsTwoPagesPerFile)
{
    const std::string book = newBook("b.qwb");
    // Each 240 × 90 file is split into two pages, left half first: red, blue, then green, red.
    CliRun r = cli({"add-pictures", book, picture("a.png", 240, 90, Qt::red, Qt::blue, "PNG"),
                    picture("b.png", 240, 90, Qt::green, Qt::red, "PNG"), "--halves"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("2 of 2 files added as pages 4 to 7"), std::string::npos) << r.out;
    const char expected[] = {'r', 'b', 'g', 'r'};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dominant(exported(book, 4 + i).pixel(200, 294)), expected[i]);
    }
    expectChecks(book);
}

TEST_F(PageCommandsTest, ExportPageWritesThePagePictureWhole)
{
    const std::string book = newBook("b.qwb");
    const std::string out = path("cover.jpg");
    // A 500000-byte placeholder at the output path must be replaced by the export.
    writeText(out, std::string(500000, 'x'));  // an older, larger file is replaced whole
    CliRun r = cli({"export-page", book, "--page", "2", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string jpeg = fileText(out);
    ASSERT_GE(jpeg.size(), 2u);
    // The output must begin with FF D8, the JPEG start marker, and decode as a whole.
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    QImage cover;
    ASSERT_TRUE(cover.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()), static_cast<int>(jpeg.size()), "JPEG"));
    // The cover is exported at its stored 399 × 588.
    EXPECT_EQ(cover.width(), 399);
    EXPECT_EQ(cover.height(), 588);
    // A page without a picture of its own gives its side's default background (left: 默认左).
    const QImage background = exported(book, 3);
    // The default background comes out at 401 × 590, not at the page's stored size.
    EXPECT_EQ(background.width(), 401);
    EXPECT_EQ(background.height(), 590);
    // Only the exported pictures and the book may remain in the folder; any temporary file that
    // export-page left behind would fail this.
    for (const auto& entry : fs::directory_iterator(m_dir))
        EXPECT_EQ(entry.path().extension() == ".jpg" || entry.path().extension() == ".qwb", true)
            << "left behind: " << entry.path();
}

TEST_F(PageCommandsTest, ABookWithAnEditPasswordIsReadButNotChanged)
{
    const std::string book = newBook("b.qwb");
    // The cover row's digest of another password than the empty one.
    const std::string digest = qw::common::md5Hex("secret");
    // hexOf turns the digest bytes into the hex that --hex takes, and sql writes them into 字段3 of
    // row 编号 1.
    ASSERT_EQ(cli({"sql", book, "update 数据表 set [字段3]=? where 编号=1", "--hex", hexOf(digest)}).exitCode, 0);
    const std::string pic = picture("red.png", Qt::red);
    const std::string before = dumpAll(book);
    // Every command that writes pages is refused with exit 1 and the edit-password message.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"add-page", book},
                                               {"delete-page", book, "--page", "3"},
                                               {"delete-picture", book, "--page", "3"},
                                               {"set-picture", book, "--page", "3", pic},
                                               {"add-pictures", book, pic}}) {
        SCOPED_TRACE(args[0]);
        CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find("the book has an edit password"), std::string::npos) << r.out;
    }
    // Nothing changed, yet the reading commands still succeed and info reports the password as
    // set.
    EXPECT_EQ(dumpAll(book), before);
    EXPECT_EQ(cli({"pages", book}).exitCode, 0);
    EXPECT_EQ(cli({"text", book, "--page", "3"}).exitCode, 0);
    CliRun info = cli({"info", book});
    EXPECT_NE(info.out.find("edit password = set\n"), std::string::npos) << info.out;
}

// While another program holds the book open, every command that would write it is refused with
// who holds it, and the book is left as it was; reading goes on. Once let go, writes go through.
TEST_F(PageCommandsTest, ABookOpenElsewhereIsReadButNotChanged)
{
    const std::string book = newBook("b.qwb");
    const std::string pic = picture("red.png", Qt::red);
    ASSERT_EQ(cli({"add-page", book}).exitCode, 0);
    const std::string before = dumpAll(book);
    {
        // The test process takes the book's lock itself, so the holder the commands name is this
        // process's pid.
        auto held = qw::bookfile::BookLock::acquire(book);
        ASSERT_TRUE(held.ok()) << held.status().toString();
        const std::string who = "(process " + std::to_string(::getpid()) + ")";
        // Seven writing commands, raw sql delete and compact among them, are each refused with
        // exit 1 and name the holder.
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"add-page", book},
                                                   {"delete-page", book, "--page", "3"},
                                                   {"delete-picture", book, "--page", "3"},
                                                   {"set-picture", book, "--page", "3", pic},
                                                   {"add-pictures", book, pic},
                                                   {"sql", book, "delete from 数据表"},
                                                   {"compact", book}}) {
            SCOPED_TRACE(args[0]);
            CliRun r = cli(args);
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_NE(r.out.find(" is open in "), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(who), std::string::npos) << r.out;
        }
        // While the lock is held nothing changed, and listing, selecting and exporting still
        // succeed.
        EXPECT_EQ(dumpAll(book), before);
        EXPECT_EQ(cli({"pages", book}).exitCode, 0);
        EXPECT_EQ(cli({"sql", book, "select * from 数据表"}).exitCode, 0);
        EXPECT_EQ(cli({"export-page", book, "--page", "2", "-o", path("cover.png")}).exitCode, 0);
    }
    // Outside the block held no longer exists, and the same add-page now succeeds and changes the
    // dump.
    EXPECT_EQ(cli({"add-page", book}).exitCode, 0);
    EXPECT_NE(dumpAll(book), before);
}

TEST_F(PageCommandsTest, NovelRoundTripsItsTextInUtf8AndGbk)
{
    const std::string text = novelText();
    writeText(m_dir / "utf8.txt", text);
    // The same text is also written in GBK; the novel command must read both files as the same
    // characters.
    writeText(m_dir / "gbk.txt", qw::common::toGbk(text));
    for (const char* name : {"utf8", "gbk"}) {
        SCOPED_TRACE(name);
        const std::string book = path(std::string(name) + "-novel.qwb");
        // The output path has no extension; the command makes name.qwb and starts its report with
        // that path followed by ": ".
        CliRun made = cli({"novel", path(std::string(name) + ".txt"), "-o", path(std::string(name) + "-novel")});
        ASSERT_EQ(made.exitCode, 0) << made.out;
        EXPECT_EQ(made.out.rfind(book + ": ", 0), 0u) << made.out;
        expectChecks(book);

        const std::vector<PageLine> p = pages(book);
        // More than ten pages shows that the 220 lines were spread over many pages.
        ASSERT_GT(p.size(), 10u);
        std::string back;
        // The text of every listed page, joined in page order, must give back the source once the
        // whitespace that pagination moves is removed.
        for (const PageLine& line : p) {
            CliRun page = cli({"text", book, "--page", std::to_string(line.page)});
            ASSERT_EQ(page.exitCode, 0) << page.out;
            back += page.out;
        }
        EXPECT_EQ(withoutBreaksAndSpaces(back), withoutBreaksAndSpaces(text));
        // Every text line is a line of the page: no line of a page ends in a space.
        EXPECT_EQ(back.find(" \r\n"), std::string::npos);
    }
}

TEST_F(PageCommandsTest, NovelTakesTheLookOfTheFromBookAndNeverReplacesIt)
{
    writeText(m_dir / "n.txt", novelText());
    const std::string from = newBook("narrow.qwb");
    ASSERT_EQ(cli({"sql", from, "update 配置表 set [矩形1]=? where 编号=1", "--text", "25.40.175.500"}).exitCode, 0);
    const std::string before = dumpAll(from);

    CliRun wide = cli({"novel", path("n.txt"), "-o", path("wide.qwb")});
    CliRun narrow = cli({"novel", path("n.txt"), "-o", path("narrow-novel.qwb"), "--from", from});
    ASSERT_EQ(wide.exitCode, 0) << wide.out;
    ASSERT_EQ(narrow.exitCode, 0) << narrow.out;
    EXPECT_GT(pages(path("narrow-novel.qwb")).size(), pages(path("wide.qwb")).size());
    CliRun info = cli({"info", path("narrow-novel.qwb")});
    EXPECT_NE(info.out.find("矩形1 = 25.40.175.500\n"), std::string::npos) << info.out;

    // Writing the novel over the from book itself is refused with exit 1, the message names
    // --from, and the from book keeps every row.
    CliRun over = cli({"novel", path("n.txt"), "-o", from, "--from", from});
    EXPECT_EQ(over.exitCode, 1) << over.out;
    EXPECT_NE(over.out.find("--from"), std::string::npos) << over.out;
    EXPECT_EQ(dumpAll(from), before);
    expectChecks(path("narrow-novel.qwb"));
}

TEST_F(PageCommandsTest, EveryPageCommandHasHelp)
{
    // Each of the nine page commands must answer --help with exit 0, its usage line and the
    // --password P option.
    for (const char* command : {"pages", "text", "add-page", "delete-page", "set-picture", "delete-picture",
                                "add-pictures", "export-page", "novel"}) {
        SCOPED_TRACE(command);
        CliRun r = cli({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find(std::string("usage: qwbook-cli ") + command), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--password P"), std::string::npos) << r.out;
    }
}

}  // namespace
