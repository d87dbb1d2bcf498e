/*
 * Checks novel import in two parts: decodeNovelText, which guesses a byte stream's encoding and
 * turns it into UTF-8, and paginateNovel, which cuts that UTF-8 into pages of exactly linesPerPage
 * CR LF-ended lines that fit the page text width. The fixture reads a blank book once per suite
 * from an in-memory file system and keeps only its settings and page width. Its paginate helper
 * turns settings into a look, a font and the width of page index 3's text rectangle before
 * cutting. The tests check line counts per page, trimming, encoding guesses, degenerate input and,
 * last, that the engine's own text layout draws every page line for line.
 */
#include "bookfile/novel_import.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bookfile/blank_book.h"
#include "bookfile/book_database.h"
#include "bookfile/book_reader.h"
#include "common/app_settings.h"
#include "common/gbk.h"
#include "drawing/qt_test_env.h"
#include "drawing/text_layout.h"
#include "engine/page_text.h"
#include "jet/memory_file_system.h"

namespace qw::bookfile {
namespace {

constexpr const char* kFullWidthSpace = "\xE3\x80\x80";

// Splits a page at each CR LF, dropping the terminators: "a", CR LF, CR LF gives the lines "a" and
// "". Text after the last CR LF is not returned and fails the check below.
std::vector<std::string> linesOf(const std::string& page)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = page.find("\r\n", start)) != std::string::npos; start = at + 2)
        out.push_back(page.substr(start, at - start));
    EXPECT_EQ(start, page.size()) << "a page ends in CR LF";
    return out;
}

std::string repeated(const std::string& s, std::size_t times)
{
    std::string out;
    out.reserve(s.size() * times);
    for (std::size_t k = 0; k < times; ++k)
        out += s;
    return out;
}

// A deterministic novel in the shapes real ones come in: indented Chinese paragraphs of every
// length (some far longer than a line), punctuation, Latin words and numbers, blank lines,
// trailing spaces, LF-only and CR LF line ends.
std::string makeNovel(std::size_t bytes)
{
    static const char* const kWords[] = {
        "天", "地", "玄", "黄", "宇", "宙", "洪", "荒", "日", "月", "盈", "昃", "辰", "宿", "列", "张",
        "寒", "来", "暑", "往", "秋", "收", "冬", "藏", "他", "说", "我们", "一个", "时候", "没有",
        "，", "。", "、", "：", "“", "”", "！", "？", "……", "——", "《", "》", "（", "）",
        " Hello ", "world", " iPhone", "2024年", " OK", "Mr. Smith", " e-mail: a@b.cn ", "3.14159",
        "supercalifragilisticexpialidocious", "ａｂｃ", "１２３", "ア", "한",
    };
    constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
    // A linear congruential generator with a fixed seed, so every run builds the same text;
    // next(n) returns a value in [0, n) taken from the bits above the lowest eight.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::string out;
    // The loop stops only once the size reaches bytes, so the text can run past it by up to one
    // paragraph.
    while (out.size() < bytes) {
        if (next(12) == 0)
            out += "\r\n";  // a blank line
        if (next(4) != 0)
            out += "\xE3\x80\x80\xE3\x80\x80";  // the indent
        // One paragraph in ten is 200 to 799 words long; the rest are 5 to 124.
        const std::uint32_t length = next(10) == 0 ? 200 + next(600) : 5 + next(120);
        for (std::uint32_t k = 0; k < length; ++k)
            out += kWords[next(next(3) == 0 ? kWordCount : 30)];
        if (next(8) == 0)
            out += next(2) == 0 ? "   " : kFullWidthSpace;
        // One line end in ten is a bare LF.
        out += next(10) == 0 ? "\n" : "\r\n";
    }
    return out;
}

class NovelImportTest : public ::testing::Test {
protected:
    // Built once for the suite: a blank book in memory, read with default settings, of which only
    // the settings and page width are kept.
    static void SetUpTestSuite()
    {
        drawing::Backend& backend = test::qtBackend();
        jet::MemoryFileSystem fs;
        ASSERT_OK(writeBlankBook(fs, "/blank.qwb"));
        BookDatabase db(fs);
        ASSERT_OK(db.open("/blank.qwb", common::databasePassword()));
        auto book = readBook(db, backend, BookSettings{});
        ASSERT_OK(book);
        // If an assertion above fails, s_blank stays null, and SetUp then fails each test with a
        // message instead of dereferencing it.
        s_blank = new Book{book->settings, book->pageWidth};
    }
    static void TearDownTestSuite()
    {
        delete s_blank;
        s_blank = nullptr;
    }

    struct Book {
        BookSettings settings;
        int pageWidth = 0;
    };

    void SetUp() override { ASSERT_NE(s_blank, nullptr) << "the blank book did not read"; }

    static const Book& blank() { return *s_blank; }

    // The pages of `utf8` for a book, in the font and width its pages are drawn with.
    static std::vector<std::string> paginate(std::string_view utf8, const BookSettings& settings)
    {
        // The width comes from the text rectangle of engine page index 3.
        const engine::BookLook look = lookOf(settings);
        const auto font = engine::createPageTextFont(test::qtBackend(), look);
        return paginateNovel(utf8, *font, engine::pageTextRect(look, 3, blank().pageWidth).width,
                             settings.linesPerPage);
    }

    static inline Book* s_blank = nullptr;
};

TEST_F(NovelImportTest, BlankBookPagesHoldThirtyLines)
{
    const BookSettings& s = blank().settings;
    // The figures the other tests rest on: a 350 by 500 text box, an 11-point font and 30 lines a
    // page.
    EXPECT_EQ(s.textRect.width, 350);
    EXPECT_EQ(s.textRect.height, 500);
    EXPECT_EQ(s.font.name, "宋体");
    EXPECT_EQ(s.font.sizePoints, 11);
    EXPECT_EQ(s.linesPerPage, 30);
}

TEST_F(NovelImportTest, CutsWrappedLinesIntoPagesWithEmptyLinesAfterTheEnd)
{
    const engine::BookLook look = lookOf(blank().settings);
    const auto font = engine::createPageTextFont(test::qtBackend(), look);
    const double width = engine::pageTextRect(look, 3, blank().pageWidth).width;
    // How many ideographs a line takes: they are all one em wide in a Chinese font.
    const std::string ideograph = "永";
    // Ideographs all measure the same, so the count per line is the width divided by one
    // ideograph's width, rounded down.
    const auto perLine = static_cast<std::size_t>(width / font->measureWidth(ideograph));
    ASSERT_GT(perLine, 5u);
    const std::string line = repeated(ideograph, perLine);
    // A paragraph that wraps to three lines, the last one short.
    const std::string paragraph = repeated(ideograph, 2 * perLine + 3) + "\r\n";

    struct Case {
        const char* name;
        std::size_t wrappedLines;  // 3 per paragraph, the rest single short lines
        std::vector<std::size_t> linesPerPage;
    } cases[] = {
        {"95 lines: three full pages and 5 lines", 95, {30, 30, 30, 5}},
        {"90 lines: the fourth page is all empty lines", 90, {30, 30, 30, 0}},
        {"29 lines: one page", 29, {29}},
        {"30 lines: a page and an empty page", 30, {30, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = repeated(paragraph, c.wrappedLines / 3);
        for (std::size_t k = 0; k < c.wrappedLines % 3; ++k)
            text += "第" + std::to_string(k) + "行\r\n";
        // The final CR LF is cut so the text does not end in an empty line that would count as one
        // more.
        text.resize(text.size() - 2);  // no empty line after the last
        const std::vector<std::string> pages = paginate(text, blank().settings);
        ASSERT_EQ(pages.size(), c.linesPerPage.size());
        std::vector<std::string> all;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const std::vector<std::string> lines = linesOf(pages[p]);
            // Every page, the last one too, holds all 30 lines; those past the text are empty.
            ASSERT_EQ(lines.size(), 30u) << "page " << p + 1;
            for (std::size_t k = 0; k < lines.size(); ++k) {
                EXPECT_EQ(lines[k].empty(), k >= c.linesPerPage[p]) << "page " << p + 1 << " line " << k + 1;
                if (k < c.linesPerPage[p])
                    all.push_back(lines[k]);
            }
        }
        ASSERT_EQ(all.size(), c.wrappedLines);
        // Compares each paragraph's three lines in turn: two full lines, then three ideographs.
        for (std::size_t k = 0; k + 2 < 3 * (c.wrappedLines / 3); k += 3) {
            EXPECT_EQ(all[k], line);
            EXPECT_EQ(all[k + 1], line);
            EXPECT_EQ(all[k + 2], repeated(ideograph, 3));
        }
    }
}

TEST_F(NovelImportTest, LinesLoseTrailingSpacesAndFullWidthSpaces)
{
    const std::string fw = kFullWidthSpace;
    const std::string text = "abc   \r\n"
                             "一二" + fw + fw + "\r\n"
                             "   \r\n" +
                             fw + " " + fw + "\r\n"
                             "a  b " + fw + " \r\n" +
                             fw + fw + "indented\r\n"
                             "tab\t\r\n"
                             "last ";
    // Trailing ASCII and full-width spaces go, while leading ones and inner runs stay; a tab at
    // the end stays, and a line of spaces alone becomes empty.
    const std::vector<std::string> lines = linesOf(paginate(text, blank().settings).at(0));
    const std::vector<std::string> expected = {
        "abc", "一二", "", "", "a  b", fw + fw + "indented", "tab\t", "last",
    };
    ASSERT_EQ(lines.size(), 30u);
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(lines[k], expected[k]) << "line " << k + 1;

    // The spaces a wrapped line ends in go too.
    const std::string latin = repeated("lorem ipsum dolor sit amet ", 40);
    for (const std::string& page : paginate(latin, blank().settings)) {
        for (const std::string& l : linesOf(page))
            EXPECT_TRUE(l.empty() || l.back() != ' ') << l;
    }
}

// UTF-16 code units with a byte-order mark.
std::string utf16(std::initializer_list<std::uint16_t> units, bool bigEndian)
{
    // The mark comes first in the chosen byte order, then each unit high byte first for big-endian
    // or low byte first for little-endian.
    std::string s = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (std::uint16_t u : units) {
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        s += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return s;
}

TEST(NovelDecodeTest, GuessesTheEncoding)
{
    const std::string chapter = "第一章 风起云涌";
    const std::string gbk = common::toGbk(chapter);
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes;
        NovelEncoding encoding;
        std::string utf8;
    } cases[] = {
        {"GBK", gbk + "\r\n", NovelEncoding::Gbk, chapter + "\r\n"},
        {"UTF-8 without a mark", chapter, NovelEncoding::Utf8, chapter},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + chapter, NovelEncoding::Utf8Bom, chapter},
        {"UTF-16 LE with a mark", utf16({0x7B2C, 0x4E00, 0x0020, 0x0041, 0xD834, 0xDD1E}, false),
         NovelEncoding::Utf16Le, "第一 A\xF0\x9D\x84\x9E"},
        {"UTF-16 BE with a mark", utf16({0x7B2C, 0x4E00, 0x0020, 0x0041, 0xD834, 0xDD1E}, true),
         NovelEncoding::Utf16Be, "第一 A\xF0\x9D\x84\x9E"},
        {"plain ASCII", "Chapter 1\r\nIt was dark.", NovelEncoding::Gbk, "Chapter 1\r\nIt was dark."},
        {"empty", "", NovelEncoding::Gbk, ""},
        {"a mark alone", "\xEF\xBB\xBF", NovelEncoding::Utf8Bom, ""},
        {"GBK ends at a zero byte", gbk + std::string(1, '\0') + gbk, NovelEncoding::Gbk, chapter},
        {"zero bytes only", std::string(4096, '\0'), NovelEncoding::Gbk, ""},
        {"UTF-8 ends at a zero byte", chapter + std::string(1, '\0') + "\xFF", NovelEncoding::Utf8, chapter},
        {"UTF-16 ends at a zero unit", utf16({0x0041, 0x0000, 0x0042}, false), NovelEncoding::Utf16Le, "A"},
        {"UTF-16 of odd length", utf16({0x0041}, false) + "B", NovelEncoding::Utf16Le, "A" + replacement},
        {"UTF-16 lone high surrogate", utf16({0xD800, 0x0041}, true), NovelEncoding::Utf16Be, replacement + "A"},
        {"UTF-16 lone low surrogate", utf16({0x0041, 0xDC00}, false), NovelEncoding::Utf16Le, "A" + replacement},
        {"bad UTF-8 after a mark", "\xEF\xBB\xBF" "a\xFF" "b\xE4\xB8" "c\xC0\x80", NovelEncoding::Utf8Bom,
         "a" + replacement + "b" + replacement + replacement + "c" + replacement + replacement},
        {"overlong UTF-8 is not UTF-8", "abc\xC0\x80", NovelEncoding::Gbk, common::fromGbk("abc\xC0\x80")},
        {"surrogate in UTF-8 is not UTF-8", "\xED\xA0\x80", NovelEncoding::Gbk, common::fromGbk("\xED\xA0\x80")},
        {"GBK cut inside a character", gbk + "\xB5", NovelEncoding::Gbk, chapter + replacement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NovelText text = decodeNovelText(common::asBytes(c.bytes));
        EXPECT_EQ(text.encoding, c.encoding);
        EXPECT_EQ(text.utf8, c.utf8);
    }
}

TEST_F(NovelImportTest, DegenerateNovelsStillGivePages)
{
    // Nothing readable: one page of empty lines, two when a page holds one line.
    const NovelText zeros = decodeNovelText(common::asBytes(std::string(1000, '\0')));
    // A thousand zero bytes decode to empty text, which still gives one page of 30 empty lines.
    EXPECT_EQ(paginate(zeros.utf8, blank().settings), std::vector<std::string>{repeated("\r\n", 30)});
    BookSettings oneLine = blank().settings;
    oneLine.linesPerPage = 1;
    // With one line a page, empty text gives two pages of one empty line each; a linesPerPage of 0
    // behaves as 1.
    EXPECT_EQ(paginate("", oneLine), (std::vector<std::string>{"\r\n", "\r\n"}));
    oneLine.linesPerPage = 0;  // kept at one
    EXPECT_EQ(paginate("", oneLine), (std::vector<std::string>{"\r\n", "\r\n"}));

    // One 2 MB line that never offers a break: cut wherever the width ends, nothing lost.
    const std::string word = repeated("abcdefghij", 200 * 1024);
    const std::vector<std::string> pages = paginate(decodeNovelText(common::asBytes(word)).utf8, blank().settings);
    EXPECT_GT(pages.size(), 100u);
    std::string joined;
    for (const std::string& page : pages) {
        for (const std::string& l : linesOf(page))
            joined += l;
    }
    // Joining the lines of all pages gives back the input exactly, so no character is dropped or
    // added at the cuts.
    EXPECT_EQ(joined, word);
}

// The promise pagination makes to composition: every page, drawn by the engine's own layout in
// the engine's font and rectangle, shows each of its lines whole, one drawn line per line.
TEST_F(NovelImportTest, EveryPageShowsAllItsLinesWhenDrawn)
{
    const std::string novel = makeNovel(400 * 1024);
    struct Look {
        const char* name;
        int width;
        int height;
        int size;
        const char* style;
    } looks[] = {
        {"the blank book", 0, 0, 0, nullptr},
        {"bold", 0, 0, 0, "加粗"},
        {"italic, narrow and large", 203, 431, 16, "倾斜"},
    };
    for (const Look& l : looks) {
        SCOPED_TRACE(l.name);
        BookSettings settings = blank().settings;
        // Looks with width 0 keep the blank book's box and size; the others change the box and
        // font size and, through linesPerPage, how many lines a page holds.
        if (l.width > 0) {
            settings.textRect.width = l.width;
            settings.textRect.height = l.height;
            settings.font.sizePoints = l.size;
            settings.linesPerPage = linesPerPage(l.height, l.size);
        }
        if (l.style != nullptr)
            settings.font.style = l.style;
        const engine::BookLook look = lookOf(settings);
        const auto font = engine::createPageTextFont(test::qtBackend(), look);
        const auto pages = paginate(novel, settings);
        const auto perPage = static_cast<std::size_t>(settings.linesPerPage);
        ASSERT_GT(pages.size(), 50u);
        std::size_t lineCount = 0;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const std::vector<std::string> lines = linesOf(pages[p]);
            ASSERT_EQ(lines.size(), perPage);
            // Odd engine indices are left pages, even ones right pages.
            const int index = static_cast<int>(p) + 3;
            const drawing::TextLayout drawn =
                drawing::layoutText(pages[p], *font, engine::pageTextRect(look, index, blank().pageWidth),
                                    drawing::StringFormat::genericDefault());
            // The page's lines, and the empty one after its last CR LF.
            ASSERT_EQ(drawn.totalLines, static_cast<int>(perPage) + 1) << "page " << p + 1;
            ASSERT_GE(drawn.lines.size(), perPage) << "page " << p + 1 << " loses lines at the bottom";
            for (std::size_t k = 0; k < perPage; ++k) {
                const drawing::TextLine& t = drawn.lines[k].text;
                // Each drawn line's offset and length cut out exactly the page's own line, so the
                // layout breaks the page nowhere but at its CR LFs.
                ASSERT_EQ(pages[p].substr(t.offset, t.length), lines[k]) << "page " << p + 1 << " line " << k + 1;
            }
            for (const std::string& line : lines)
                lineCount += line.empty() ? 0 : 1;
        }
        // More than 1000 non-empty lines make sure real text was checked, not mostly empty pages.
        EXPECT_GT(lineCount, 1000u);
    }
}

}  // namespace
}  // namespace qw::bookfile
