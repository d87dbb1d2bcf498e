// The engine's read-ahead reads pictures on its own thread while the window's thread changes the
// book: pages added, deleted and given new pictures, texts stored, the music list written, the
// book saved under another name. Whatever the read-ahead hands the engine must be the picture
// the page's row holds, or be reported unreadable: never another row's bytes, never a half-written
// value, never a page named damaged in an undamaged book. scripts/tsan.sh runs these under
// ThreadSanitizer as well, where the same steps must show no data race.
#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "bookfile/blank_book.h"
#include "bookfile/book_schema.h"
#include "bookfile/book_session.h"
#include "bookfile/stored_pages.h"
#include "common/app_settings.h"
#include "common/packed_blob.h"
#include "drawing/qt_test_env.h"
#include "support/test_util.h"

namespace qw::bookfile {
namespace {

namespace fs = std::filesystem;
using test::qtBackend;

// A noisy JPEG: pictures are told apart by their bytes, and each takes a while to decode.
common::Bytes noisyJpeg(std::uint32_t seed, int width = 200, int height = 294)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, qRgb(static_cast<int>(state >> 24), static_cast<int>(seed * 37 % 256),
                                      static_cast<int>(state >> 16) & 0xff));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    const auto* p = reinterpret_cast<const std::byte*>(bytes.constData());
    return common::Bytes(p, p + bytes.size());
}

std::string writeFile(const fs::path& path, const common::Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

// The blank book with `rows` more page rows, each with a picture of its own.
std::string makeAlbum(const fs::path& dir, int rows)
{
    const std::string path = (dir / "album.qwb").string();
    EXPECT_OK(writeBlankBook(jet::defaultFileSystem(), path));
    BookDatabase db;
    EXPECT_OK(db.open(path, common::databasePassword()));
    EXPECT_OK(db.beginTransaction());
    for (int i = 0; i < rows; ++i)
        EXPECT_OK(db.execute(schema::kInsertPagePicture, {Parameter(common::packBlob(noisyJpeg(1000 + i)))}));
    EXPECT_OK(db.commitTransaction());
    return path;
}

class ReadAheadRaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = test::scratchDir(std::string("read-ahead-race-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_engine = std::make_unique<engine::BookEngine>(qtBackend());
        m_session = std::make_unique<BookSession>(qtBackend(), *m_engine);
    }

    // What page p's row holds now, as the engine is to show it.
    common::Bytes stored(int page)
    {
        auto rs = m_session->database().query(std::string(schema::kSelectPagePicture) +
                                              std::to_string(m_session->recordIdOf(page)));
        EXPECT_OK(rs);
        if (!rs.ok())
            return {};
        rs->moveFirst();
        if (rs->isAtEnd())
            return {};
        auto picture = unpackedRowPicture(*rs->takeBytes(schema::kPagePicture), page);
        EXPECT_OK(picture);
        return picture.ok() ? *picture : common::Bytes();
    }

    // Shows spread s at once, as a tick of the window's timer does: its pages are read here, its
    // neighbours' on the read-ahead thread.
    void show(int spread)
    {
        m_engine->jumpToSpread(spread);
        m_engine->composeSpreads(spread);
        m_engine->step();
    }
    int randomSpread() { return std::uniform_int_distribution<int>(1, m_engine->pageCount() / 2)(m_random); }
    // A page with a row of its own after the cover.
    int randomRowPage() { return std::uniform_int_distribution<int>(3, m_session->lastRowPage())(m_random); }

    // Every page picture the engine holds is its row's, and nothing was named damaged.
    void expectCachedPicturesRight(const std::string& after)
    {
        SCOPED_TRACE(after);
        engine::PagePictures& pictures = m_engine->pictures();
        for (int page = 2; page <= m_session->lastRowPage(); ++page) {
            if (!pictures.cached(page))
                continue;
            const auto held = pictures.picture(page);
            ASSERT_TRUE(held);
            if (held->unreadable)
                continue;
            EXPECT_TRUE(held->bytes == stored(page)) << "page " << page << " holds another picture";
            ++m_checked;
        }
        EXPECT_EQ(m_session->damagedPages(), std::vector<int>{});
    }

    fs::path m_dir;
    std::unique_ptr<engine::BookEngine> m_engine;
    std::unique_ptr<BookSession> m_session;
    std::mt19937 m_random{20261214};
    int m_checked = 0;
};

TEST_F(ReadAheadRaceTest, PicturesReadWhileTheSessionWritesAreTheRowsOwnOrUnreadable)
{
    const std::string album = makeAlbum(m_dir, 60);
    ASSERT_OK(m_session->open(album));
    ASSERT_TRUE(m_session->editUnlocked());
    m_engine->setFlipSpeed(200);  // turns of a few frames
    std::vector<std::string> files;
    for (std::uint32_t i = 0; i < 4; ++i)
        files.push_back(writeFile(m_dir / ("new" + std::to_string(i) + ".jpg"), noisyJpeg(5000 + i, 300, 441)));
    const std::string saved[] = {(m_dir / "saved-a.qwb").string(), (m_dir / "saved-b.qwb").string()};

    for (int round = 0; round < 60; ++round) {
        show(randomSpread());
        // The read-ahead is busy with the neighbours while each of these writes.
        const int action = m_session->lastRowPage() < 50 ? 0 : round % 10;
        std::string what;
        switch (action) {
        case 0:
            what = "adding a page";
            ASSERT_OK(m_session->addPage());
            break;
        case 1: {
            const int page = randomRowPage();
            what = "deleting page " + std::to_string(page);
            ASSERT_OK(m_session->deletePage(page));
            break;
        }
        case 2: {
            const int page = randomRowPage();
            what = "storing the text of page " + std::to_string(page);
            ASSERT_OK(m_session->storePageText(page, "第" + std::to_string(round) + "页"));
            break;
        }
        case 3: {
            const int page = randomRowPage();
            what = "replacing the picture of page " + std::to_string(page);
            const common::Bytes file = noisyJpeg(7000 + static_cast<std::uint32_t>(round));
            ASSERT_OK(m_session->replacePicture(page, file, false, false));
            break;
        }
        case 4:
            what = "saving as " + saved[round % 2];
            ASSERT_OK(m_session->saveAs(saved[round % 2]));
            break;
        case 5: {
            what = "importing pictures";
            // The window turns spreads between the rows of an import.
            auto turning = [&](int) {
                show(randomSpread());
                expectCachedPicturesRight("a row of the import");
            };
            auto report = m_session->importPictures({files[round % 4], files[(round + 1) % 4]}, false, turning);
            ASSERT_OK(report);
            EXPECT_EQ(report->rowsAdded, 2);
            break;
        }
        case 6: {
            const int page = randomRowPage();
            what = "deleting the picture of page " + std::to_string(page);
            ASSERT_OK(m_session->deletePicture(page));
            break;
        }
        case 7:
            what = "writing the music list";
            ASSERT_OK(m_session->setMusicList(common::Bytes(40, std::byte{'a'})));
            break;
        case 8: {
            // One transaction over the texts of several pages.
            const int page = randomRowPage();
            what = "saving the texts from page " + std::to_string(page);
            ASSERT_OK(m_session->saveEditedText(page, "一\r\n二\r\n三"));
            break;
        }
        default: {
            // A whole turn with a write in the middle of it.
            what = "a turn with a stored text";
            const int from = m_engine->currentSpreadNumber();
            m_engine->goToSpread(from > 1 ? from - 1 : from + 1);
            m_engine->step();
            ASSERT_OK(m_session->storePageText(randomRowPage(), "翻页中"));
            for (int i = 0; i < 1000 && m_engine->step() != 1; ++i) {
            }
            break;
        }
        }
        expectCachedPicturesRight("round " + std::to_string(round) + ": " + what);
        if (HasFatalFailure())
            return;
    }
    // The pictures the read-ahead left were checked too, not only those read here.
    m_engine->pictures().waitForReadAhead();
    expectCachedPicturesRight("the end");
    EXPECT_GT(m_checked, 200);
}

// The session's atomic changes are transactions; the read-ahead must not see their statements
// before the commit: a rollback takes them back, and a picture read in between would stay in
// the engine, shown although the file never held it.
TEST_F(ReadAheadRaceTest, TheReadAheadNeverKeepsAPictureThatARollbackTookBack)
{
    ASSERT_OK(m_session->open(makeAlbum(m_dir, 10)));
    const int page = 9;
    ASSERT_FALSE(m_engine->pictures().cached(page));
    const common::Bytes before = stored(page);
    ASSERT_FALSE(before.empty());

    BookDatabase& db = m_session->database();
    ASSERT_OK(db.beginTransaction());
    ASSERT_OK(db.execute(std::string(schema::kUpdatePagePicture) + std::to_string(m_session->recordIdOf(page)),
                         {Parameter(common::packBlob(noisyJpeg(99)))}));
    m_engine->pictures().readAhead({page});
    m_engine->pictures().waitForReadAhead();
    ASSERT_OK(db.rollbackTransaction());

    EXPECT_TRUE(stored(page) == before);
    const auto shown = m_engine->pictures().picture(page);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->unreadable);
    EXPECT_TRUE(shown->bytes == before) << "the engine holds the picture the rollback took back";
    EXPECT_EQ(m_session->damagedPages(), std::vector<int>{});
}

}  // namespace
}  // namespace qw::bookfile
