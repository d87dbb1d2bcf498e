// The book session on real files: the page commands with their target pages and guards, the
// edit gate, open failures that keep the previous book, and the imported novel's save.
#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

#include "bookfile/blank_book.h"
#include "bookfile/book_schema.h"
#include "bookfile/book_session.h"
#include "common/app_settings.h"
#include "common/edit_password.h"
#include "common/packed_blob.h"
#include "drawing/qt_test_env.h"
#include "resources/default_icon.h"

namespace qw::bookfile {
namespace {

namespace fs = std::filesystem;
using test::qtBackend;

common::Bytes pictureBytes(int width, int height, QRgb colour, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    const auto* p = reinterpret_cast<const std::byte*>(bytes.constData());
    return common::Bytes(p, p + bytes.size());
}

common::Bytes textBytes(std::string_view s)
{
    const auto* p = reinterpret_cast<const std::byte*>(s.data());
    return common::Bytes(p, p + s.size());
}

struct PageRowState {
    std::int64_t id = 0;
    std::size_t textBytes = 0;
    std::size_t pictureBytes = 0;
};

// The rows of 数据表 as stored.
std::vector<PageRowState> pageRows(const std::string& book)
{
    BookDatabase db;
    EXPECT_OK(db.open(book, common::databasePassword()));
    auto rs = db.query(schema::kSelectPages);
    EXPECT_OK(rs);
    std::vector<PageRowState> rows;
    for (rs->moveFirst(); !rs->isAtEnd(); rs->moveNext()) {
        PageRowState r;
        r.id = *rs->integer(schema::kId);
        r.textBytes = rs->bytes(schema::kPageText)->size();
        r.pictureBytes = rs->bytes(schema::kPagePicture)->size();
        rows.push_back(r);
    }
    return rows;
}

std::vector<std::int64_t> ids(const std::vector<PageRowState>& rows)
{
    std::vector<std::int64_t> out;
    for (const PageRowState& r : rows)
        out.push_back(r.id);
    return out;
}

class BookSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = test::scratchDir(std::string("session-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_engine = std::make_unique<engine::BookEngine>(qtBackend());
        m_session = std::make_unique<BookSession>(qtBackend(), *m_engine);
    }
    std::string book(const std::string& name)
    {
        const std::string p = (m_dir / name).string();
        EXPECT_OK(writeBlankBook(jet::defaultFileSystem(), p));
        return p;
    }
    std::string openBlank(const std::string& name = "book.qwb")
    {
        const std::string p = book(name);
        EXPECT_OK(m_session->open(p));
        return p;
    }

    fs::path m_dir;
    std::unique_ptr<engine::BookEngine> m_engine;
    std::unique_ptr<BookSession> m_session;
};

TEST_F(BookSessionTest, GuardsFollowTheSpreadAndTheRows)
{
    openBlank();
    // Blank book: pages 1 blank, 2 cover, 3 row 2, 4 filler, 5 back cover, 6 blank.
    ASSERT_EQ(m_session->pageCount(), 6);
    ASSERT_EQ(m_session->lastRowPage(), 3);
    struct Case {
        int spread;
        int page;
        PageGuard guard;
    };
    const Case cases[] = {
        {1, 1, PageGuard::Ok},  // page 1 maps to 编号 0: a delete deletes nothing
        {1, 2, PageGuard::CoverOrBackCover},
        {2, 3, PageGuard::Ok},
        {2, 4, PageGuard::AppendedPage},
        {3, 5, PageGuard::CoverOrBackCover},
        {3, 6, PageGuard::CoverOrBackCover},
    };
    for (const Case& c : cases) {
        m_engine->jumpToSpread(c.spread);
        EXPECT_EQ(m_session->pageGuard(c.page), c.guard) << "spread " << c.spread << " page " << c.page;
    }
    EXPECT_EQ(m_session->targetPage(true), 6);
    EXPECT_EQ(m_session->coverKindOf(2), CoverKind::LeftEdge);
    EXPECT_EQ(m_session->coverKindOf(1), CoverKind::RightEdge);
    EXPECT_EQ(m_session->coverKindOf(5), CoverKind::RightEdge);
    EXPECT_EQ(m_session->coverKindOf(3), CoverKind::None);
}

TEST_F(BookSessionTest, AddAndDeletePages)
{
    const std::string p = openBlank();
    ASSERT_OK(m_session->addPage());
    std::vector<PageRowState> rows = pageRows(p);
    ASSERT_EQ(ids(rows), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(rows[2].textBytes, 0u);
    EXPECT_EQ(rows[2].pictureBytes, 0u);
    EXPECT_EQ(m_engine->targetSpreadNumber(), 2);  // the spread holding the new page

    m_engine->jumpToSpread(1);
    ASSERT_OK(m_session->deletePage(1));  // 编号 0: nothing deleted
    EXPECT_EQ(ids(pageRows(p)), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(m_session->deletePage(2).code(), StatusCode::InvalidArgument);
    ASSERT_OK(m_session->deletePage(4));  // row 3
    EXPECT_EQ(ids(pageRows(p)), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(m_session->deletePage(99).code(), StatusCode::InvalidArgument);
}

TEST_F(BookSessionTest, PicturesGoWhereThePageSays)
{
    const std::string p = openBlank();
    const common::Bytes wide = pictureBytes(300, 100, qRgb(200, 10, 10));

    // The filler page has no row: its new picture is a new last page.
    ASSERT_OK(m_session->replacePicture(4, wide, false, false));
    std::vector<PageRowState> rows = pageRows(p);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_GT(rows[2].pictureBytes, 100u);
    auto decoded = qtBackend().decodeImage(m_engine->storedPagePicture(4));
    ASSERT_OK(decoded);
    EXPECT_EQ((*decoded)->width(), 400);  // ⌊800 / 2⌋ × 588
    EXPECT_EQ((*decoded)->height(), 588);

    // The back cover is the settings row's picture, not a page row.
    const common::Bytes backBefore = m_session->settings().backCover;
    ASSERT_OK(m_session->replacePicture(m_session->pageCount() - 1, wide, false, true));
    EXPECT_EQ(pageRows(p).size(), 3u);
    EXPECT_NE(m_session->settings().backCover, backBefore);

    // Halves on the last row page: the left half there, the right half as a new page.
    ASSERT_OK(m_session->replacePicture(m_session->lastRowPage(), wide, true, false));
    EXPECT_EQ(pageRows(p).size(), 4u);

    // A file that is no picture changes nothing.
    const auto before = test::readFileBytes(p);
    for (const common::Bytes& bad : {textBytes("just some text\n"), common::Bytes()}) {
        EXPECT_FALSE(m_session->replacePicture(3, bad, false, false).ok());
        EXPECT_FALSE(m_session->replacePicture(3, bad, true, false).ok());
    }
    EXPECT_EQ(test::readFileBytes(p), before);

    ASSERT_OK(m_session->deletePicture(3));
    EXPECT_EQ(pageRows(p)[1].pictureBytes, 0u);
}

TEST_F(BookSessionTest, ImportKeepsTheOrderAndNamesWhatItSkipped)
{
    const std::string p = openBlank();
    std::vector<std::string> files;
    const QRgb colours[] = {qRgb(250, 0, 0), qRgb(0, 250, 0), qRgb(0, 0, 250)};
    for (int i = 0; i < 3; ++i) {
        const fs::path f = m_dir / ("p" + std::to_string(i) + ".png");
        const common::Bytes bytes = pictureBytes(40, 30, colours[i]);
        std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        files.push_back(f.string());
        if (i == 0) {
            files.push_back((m_dir / "missing.png").string());
        }
    }
    std::vector<int> progress;
    auto report = m_session->importPictures(files, false, [&](int done) { progress.push_back(done); });
    ASSERT_OK(report);
    EXPECT_EQ(report->filesImported, 3);
    EXPECT_EQ(report->rowsAdded, 3);
    ASSERT_EQ(report->skipped.size(), 1u);
    EXPECT_NE(report->skipped[0].find("missing.png"), std::string::npos);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 3);
    ASSERT_EQ(pageRows(p).size(), 5u);
    // In the order of the list: page 4 red, 5 green, 6 blue.
    for (int i = 0; i < 3; ++i) {
        auto image = qtBackend().decodeImage(m_engine->storedPagePicture(4 + i));
        ASSERT_OK(image);
        EXPECT_COLOUR((*image)->pixel(200, 300), drawing::makeArgb(255, qRed(colours[i]), qGreen(colours[i]),
                                                                  qBlue(colours[i])));
    }
}

TEST_F(BookSessionTest, ALockedBookRefusesEveryEdit)
{
    const std::string p = book("locked.qwb");
    {
        BookDatabase db;
        ASSERT_OK(db.open(p, common::databasePassword()));
        const common::Bytes block = common::makeCheckBlock(resources::defaultIcon(), "abc");
        const std::string digest = common::editPasswordDigest("abc");
        ASSERT_OK(db.execute(std::string(schema::kUpdateSettingPrefix) + schema::kCheckBlock +
                                 schema::kUpdateSettingSuffix,
                             {Parameter(block)}));
        ASSERT_OK(db.execute(std::string(schema::kUpdatePageText) + "1", {Parameter(textBytes(digest))}));
    }
    ASSERT_OK(m_session->open(p));
    EXPECT_FALSE(m_session->editUnlocked());
    const auto before = test::readFileBytes(p);
    const common::Bytes picture = pictureBytes(8, 8, qRgb(1, 2, 3));
    EXPECT_EQ(m_session->addPage().code(), StatusCode::PermissionDenied);
    EXPECT_EQ(m_session->replacePicture(3, picture, false, false).code(), StatusCode::PermissionDenied);
    EXPECT_EQ(m_session->deletePage(3).code(), StatusCode::PermissionDenied);
    EXPECT_EQ(m_session->storePageText(3, "x").code(), StatusCode::PermissionDenied);
    EXPECT_EQ(test::readFileBytes(p), before);
    EXPECT_FALSE(m_session->tryEditPassword("abd"));
    EXPECT_TRUE(m_session->tryEditPassword("abc"));
    ASSERT_OK(m_session->addPage());
    EXPECT_TRUE(m_session->editUnlocked());  // a reload after an edit keeps the book unlocked
}

TEST_F(BookSessionTest, PageTextsAreStoredScrambledAndTheCoverIsSpared)
{
    const std::string p = openBlank();
    EXPECT_EQ(m_session->storePageText(2, "x").code(), StatusCode::InvalidArgument);
    ASSERT_OK(m_session->storePageText(3, "第一页 text"));
    ASSERT_OK(m_session->storePageText(9, "appended"));
    ASSERT_OK(m_session->reload());
    ASSERT_EQ(pageRows(p).size(), 3u);
    EXPECT_EQ(m_engine->content().pageTexts[2], "第一页 text");
    EXPECT_EQ(m_engine->content().pageTexts[3], "appended");
}

TEST_F(BookSessionTest, AFailedOpenKeepsThePreviousBook)
{
    const std::string p = openBlank();
    ASSERT_OK(m_session->addPage());
    const int spread = m_engine->currentSpreadNumber();
    const fs::path junk = m_dir / "junk.qwb";
    std::ofstream(junk) << std::string(8192, 'x');
    for (const std::string& bad : {junk.string(), (m_dir / "absent.qwb").string(), m_dir.string()}) {
        EXPECT_FALSE(m_session->open(bad).ok()) << bad;
        EXPECT_EQ(m_session->path(), p);
        EXPECT_TRUE(m_session->isOpen());
        EXPECT_EQ(m_engine->currentSpreadNumber(), spread);
    }
    ASSERT_OK(m_session->addPage());  // the previous database is still the open one
    EXPECT_EQ(pageRows(p).size(), 4u);
}

TEST_F(BookSessionTest, ANovelTellsWhatGbkCannotStore)
{
    openBlank();
    ASSERT_OK(m_session->importNovel(textBytes("\xEF\xBB\xBF" "Émile 说 🌊? ok\n")));
    EXPECT_EQ(m_session->novelCharactersOutsideGbk(), 2u);  // É and the wave; the '?' was there
}

TEST_F(BookSessionTest, SaveAsCopiesOrBuildsTheNovel)
{
    const std::string p = openBlank();
    ASSERT_OK(m_session->addPage());
    std::string target;
    ASSERT_OK(m_session->saveAs((m_dir / "copy").string(), &target));
    EXPECT_EQ(target, (m_dir / "copy.qwb").string());
    EXPECT_EQ(m_session->path(), target);
    EXPECT_EQ(test::readFileBytes(target), test::readFileBytes(p));

    std::string novel;
    for (int i = 1; i <= 95; ++i)
        novel += "line " + std::to_string(i) + "   \r\n";
    ASSERT_OK(m_session->importNovel(textBytes(novel)));
    EXPECT_TRUE(m_session->novelPending());
    EXPECT_EQ(m_session->novelCharactersOutsideGbk(), 0u);
    EXPECT_EQ(m_session->pageCount(), 8);  // 4 text pages between the covers
    // Editing waits for the novel to be saved; the file is untouched.
    EXPECT_FALSE(m_session->addPage().ok());
    EXPECT_FALSE(m_session->saveAs(target).ok());  // never over the book it came from
    EXPECT_TRUE(m_session->novelPending());

    ASSERT_OK(m_session->saveAs((m_dir / "novel.qwb").string(), &target));
    EXPECT_FALSE(m_session->novelPending());
    EXPECT_FALSE(fs::exists(target + ".part"));
    const std::vector<PageRowState> rows = pageRows(target);
    ASSERT_EQ(ids(rows), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(m_session->settings().numberOffset, 2);  // 开始页数 stays 0
    EXPECT_EQ(m_engine->content().pageTexts[3].substr(0, 14), "line 1\r\nline 2");
    EXPECT_TRUE(m_session->settings().musicList.empty());
    EXPECT_TRUE(m_session->editUnlocked());
}

}  // namespace
}  // namespace qw::bookfile
