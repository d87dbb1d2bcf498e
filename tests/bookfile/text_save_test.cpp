// The text editor's saves on a real ten-page book: one page made of hard lines, a run of pages
// cut from one text that grows or shrinks the book, and the all-or-nothing multi-page save.
#include <gtest/gtest.h>

#include <filesystem>

#include "bookfile/blank_book.h"
#include "bookfile/book_session.h"
#include "bookfile/text_pages.h"
#include "drawing/qt_test_env.h"
#include "engine/page_text.h"
#include "jet/memory_file_system.h"
#include "support/fault_file_system.h"

namespace qw::bookfile {
namespace {

namespace fs = std::filesystem;
using test::qtBackend;

common::Bytes textBytes(std::string_view s)
{
    const auto* p = reinterpret_cast<const std::byte*>(s.data());
    return common::Bytes(p, p + s.size());
}

// Page 4 + k holds "p<k> l<i>" on each of its lines, k = 0 … 9 (page 3 is the blank book's
// empty row); the last page lacks its last line, so no empty page follows.
std::string writeTenPageBook(const fs::path& dir)
{
    engine::BookEngine engine(qtBackend());
    BookSession session(qtBackend(), engine);
    const std::string blank = (dir / "blank.qwb").string();
    EXPECT_OK(writeBlankBook(jet::defaultFileSystem(), blank));
    EXPECT_OK(session.open(blank));
    const int lines = session.settings().linesPerPage;
    std::string novel;
    for (int k = 0; k < 10; ++k)
        for (int i = 0; i < lines; ++i)
            if (k < 9 || i < lines - 1)
                novel += "p" + std::to_string(k) + " l" + std::to_string(i) + (k == 9 && i == lines - 2 ? "" : "\r\n");
    EXPECT_OK(session.importNovel(textBytes(novel)));
    std::string target;
    EXPECT_OK(session.saveAs((dir / "ten.qwb").string(), &target));
    return target;
}

class TextSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = test::scratchDir(std::string("text-save-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_path = writeTenPageBook(m_dir);
        m_engine = std::make_unique<engine::BookEngine>(qtBackend());
        m_session = std::make_unique<BookSession>(qtBackend(), *m_engine);
        ASSERT_OK(m_session->open(m_path));
        ASSERT_EQ(m_session->lastRowPage(), 13);
        L = m_session->settings().linesPerPage;
    }
    // The texts as a fresh open of the file reads them.
    std::vector<std::string> storedTexts() const
    {
        engine::BookEngine engine(qtBackend());
        BookSession session(qtBackend(), engine);
        EXPECT_OK(session.open(m_path));
        return engine.content().pageTexts;
    }
    std::string text(int page) const { return m_engine->content().pageTexts[static_cast<std::size_t>(page - 1)]; }

    fs::path m_dir;
    std::string m_path;
    std::unique_ptr<engine::BookEngine> m_engine;
    std::unique_ptr<BookSession> m_session;
    int L = 0;
};

TEST_F(TextSaveTest, OnePageIsStoredAsTheLinesItShows)
{
    const std::vector<std::string> before = storedTexts();
    std::string paragraph = "  ";
    for (int i = 0; i < 60; ++i)
        paragraph += "word" + std::to_string(i) + " ";
    const std::string typed = "first line   \r\n" + paragraph + "\r\n\xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x80\r\n";

    BookSession::TextSave report;
    ASSERT_OK(m_session->saveEditedPage(4, typed, &report));
    EXPECT_EQ(report.pagesWritten, 1);
    EXPECT_EQ(report.pagesAdded, 0);

    const auto font = m_session->pageTextFont();
    const std::string saved = text(4);
    EXPECT_EQ(saved, hardWrappedText(typed, *font, m_session->pageTextWidth()));
    EXPECT_EQ(saved.substr(0, 12), "first line\r\n");  // trailing blanks go
    EXPECT_TRUE(saved.ends_with("\xE4\xB8\xAD\xE6\x96\x87\r\n"));
    // The paragraph became several hard lines, each within the page's text width.
    const std::vector<std::string> lines = shownLines(saved, *font, 0);
    EXPECT_GT(lines.size(), 4u);
    for (const std::string& line : lines)
        EXPECT_LE(font->measureWidth(line), m_session->pageTextWidth()) << line;
    // Saving what the page shows changes nothing more: no line is added on each save.
    ASSERT_OK(m_session->saveEditedPage(4, saved));
    EXPECT_EQ(text(4), saved);

    // Read back from the file, and nothing else moved.
    std::vector<std::string> after = storedTexts();
    EXPECT_EQ(after[3], saved);
    after[3] = before[3];
    EXPECT_EQ(after, before);
}

TEST_F(TextSaveTest, FromPageFourOnFortyMoreLinesMakeNewPages)
{
    std::string edited = m_session->editedText(4, m_session->lastRowPage());
    EXPECT_TRUE(edited.starts_with("p0 l0\r\np0 l1\r\n"));
    for (int i = 0; i < 40; ++i)
        edited += "more " + std::to_string(i) + "\r\n";

    BookSession::TextSave report;
    ASSERT_OK(m_session->saveEditedText(4, edited, &report));
    const int extraPages = (40 + L - 1) / L;
    EXPECT_EQ(report.pagesWritten, 10 + extraPages);
    EXPECT_EQ(report.pagesAdded, extraPages);
    EXPECT_EQ(report.pagesEmptied, 0);
    EXPECT_EQ(m_session->lastRowPage(), 13 + extraPages);

    const std::vector<std::string> stored = storedTexts();
    EXPECT_EQ(stored, m_engine->content().pageTexts);
    EXPECT_EQ(text(3), "");  // before the edit: untouched
    EXPECT_TRUE(text(4).starts_with("p0 l0\r\n"));
    EXPECT_TRUE(text(13).starts_with("p9 l0\r\n"));
    EXPECT_TRUE(text(14).starts_with("more 0\r\n"));
    // Every page holds exactly the lines it shows: L lines, the last padded.
    for (int page = 4; page <= 13 + extraPages; ++page) {
        SCOPED_TRACE(page);
        const std::string t = text(page);
        EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), L);
    }
    EXPECT_NE(text(13 + extraPages).find("more 39\r\n"), std::string::npos);
}

TEST_F(TextSaveTest, AShorterWholeTextEmptiesTheLaterPagesAndKeepsTheirPictures)
{
    // A picture on page 8 that must outlive its text.
    const common::Bytes picture = m_engine->pagePicture(2);
    ASSERT_FALSE(picture.empty());
    ASSERT_OK(m_session->replacePicture(8, picture, false, false));
    const common::Bytes kept = m_engine->storedPagePicture(8);
    ASSERT_FALSE(kept.empty());

    std::string whole = m_session->editedText(3, m_session->lastRowPage());
    whole = whole.substr(0, whole.find("p1 l0"));  // the empty page 3 and page 4 remain
    BookSession::TextSave report;
    ASSERT_OK(m_session->saveEditedText(3, whole, &report));
    EXPECT_EQ(report.pagesWritten, 2);
    EXPECT_EQ(report.pagesEmptied, 9);

    EXPECT_EQ(m_session->lastRowPage(), 13);  // no row removed
    EXPECT_TRUE(text(4).starts_with("p0 l0"));
    for (int page = 5; page <= 13; ++page)
        EXPECT_EQ(text(page), "") << "page " << page << " still holds an old text";
    EXPECT_EQ(m_engine->storedPagePicture(8), kept);
    EXPECT_EQ(storedTexts(), m_engine->content().pageTexts);
}

TEST_F(TextSaveTest, BadTextIsRefusedOrCounted)
{
    const std::vector<std::string> before = storedTexts();
    // A NUL would cut the text short where the page is read: nothing is written.
    const std::string withNul("ab\0cd", 5);
    Status st = m_session->saveEditedPage(4, withNul);
    EXPECT_EQ(st.code(), StatusCode::InvalidArgument) << st.toString();
    st = m_session->saveEditedText(4, withNul);
    EXPECT_EQ(st.code(), StatusCode::InvalidArgument) << st.toString();
    // Page 2's text column holds the edit digest; page 1 has no row.
    EXPECT_FALSE(m_session->saveEditedText(2, "x").ok());
    EXPECT_EQ(storedTexts(), before);

    // Characters GBK cannot hold are stored as '?', and the save says how many.
    BookSession::TextSave report;
    ASSERT_OK(m_session->saveEditedPage(5, "Émile 说 \xF0\x9F\x8C\x8A? ok", &report));
    EXPECT_EQ(report.outsideGbk, 2u);  // É and the wave
    EXPECT_EQ(text(5), "?mile 说 ?? ok\r\n");

    // One very long line without a break opportunity is cut by width into whole pages.
    const std::string longLine(20000, 'x');
    ASSERT_OK(m_session->saveEditedText(4, longLine, &report));
    const auto font = m_session->pageTextFont();
    const int lines = static_cast<int>(shownLines(longLine, *font, m_session->pageTextWidth()).size());
    EXPECT_EQ(report.pagesWritten, (lines + L - 1) / L);
    std::string back;
    for (int page = 4; page < 4 + report.pagesWritten; ++page)
        for (const std::string& line : shownLines(text(page), *font, 0))
            back += line;
    EXPECT_EQ(back, longLine);
}

// Every failed write of the multi-page save leaves all texts as they were; the one that
// succeeds stores all of them.
TEST_F(TextSaveTest, AFailedMultiPageSaveChangesNoPage)
{
    jet::MemoryFileSystem mem;
    const common::Bytes original = test::readFileBytes(m_path);
    std::string edited = m_session->editedText(4, m_session->lastRowPage());
    std::string changed;
    for (std::size_t at = 0; at < edited.size(); at += 97)
        changed += edited.substr(at, 97) + "+";
    changed += "\r\nthe end\r\n";
    const std::vector<std::string> before = storedTexts();

    auto textsIn = [&](jet::FileSystem& fsys) {
        engine::BookEngine engine(qtBackend());
        BookSession session(qtBackend(), engine, fsys);
        EXPECT_OK(session.open("/book.qwb"));
        return engine.content().pageTexts;
    };
    std::vector<std::string> after;
    for (int k = 1;; ++k) {
        SCOPED_TRACE("failed write " + std::to_string(k));
        ASSERT_LT(k, 300) << "the save never succeeded";
        mem.setFile("/book.qwb", original);
        test::FaultFileSystem faults(mem);
        Status result;
        {
            engine::BookEngine engine(qtBackend());
            BookSession session(qtBackend(), engine, faults);
            ASSERT_OK(session.open("/book.qwb"));
            faults.failWrite(k, test::FaultFileSystem::Persistence::Once);
            result = session.saveEditedText(4, changed);
            if (result.ok())
                after = engine.content().pageTexts;
        }
        if (result.ok()) {
            EXPECT_GT(k, 1) << "no write failed on the way";
            EXPECT_EQ(textsIn(mem), after);
            break;
        }
        EXPECT_EQ(result.code(), StatusCode::IoError) << result.toString();
        EXPECT_EQ(textsIn(mem), before);
    }
    EXPECT_NE(after, before);
    EXPECT_NE(after[3].find('+'), std::string::npos);
}

}  // namespace
}  // namespace qw::bookfile
