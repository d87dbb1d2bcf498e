// The open book's pictures stay in its file and are read when shown: a picture damaged after
// the book was opened shows its side's default background and is named, and the book goes on;
// a second program's session cannot write a book that a window holds, and says who holds it.
#include <QImage>
#include <QBuffer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "bookfile/blank_book.h"
#include "bookfile/book_schema.h"
#include "bookfile/book_session.h"
#include "common/app_settings.h"
#include "common/packed_blob.h"
#include "drawing/qt/qt_backend.h"
#include "drawing/qt_test_env.h"
#include "support/damaged_book.h"
#include "support/test_util.h"

namespace qw::bookfile {
namespace {

namespace fs = std::filesystem;
using test::qtBackend;

// A noisy picture: its stored form spans many file pages, so pictures lie apart in the file.
common::Bytes noisyPng(int seed)
{
    QImage image(100, 100, QImage::Format_RGB32);
    std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, qRgb(static_cast<int>(state >> 24), seed * 20 % 256, static_cast<int>(state >> 16) & 0xff));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const auto* p = reinterpret_cast<const std::byte*>(bytes.constData());
    return common::Bytes(p, p + bytes.size());
}

struct Shown {
    std::unique_ptr<engine::BookEngine> engine = std::make_unique<engine::BookEngine>(qtBackend());
    std::unique_ptr<BookSession> session;

    explicit Shown(LockPolicy policy = LockPolicy::WhileOpen)
        : session(std::make_unique<BookSession>(qtBackend(), *engine, jet::defaultFileSystem(), policy))
    {
    }

    QImage spreadAt(int spread)
    {
        engine->goToSpread(spread);
        for (int i = 0; i < 100000 && engine->step() != 1; ++i) {
        }
        return drawing::qt::toQImage(*engine->canvas()).convertToFormat(QImage::Format_ARGB32);
    }
};

// Pages 3 … 12 with pictures of their own.
std::string makeAlbum(const fs::path& dir)
{
    const std::string path = (dir / "album.qwb").string();
    EXPECT_OK(writeBlankBook(jet::defaultFileSystem(), path));
    BookDatabase db;
    EXPECT_OK(db.open(path, common::databasePassword()));
    for (int page = 3; page <= 12; ++page) {
        const Parameter picture = common::packBlob(noisyPng(page));
        EXPECT_OK(db.execute(schema::kInsertPagePicture, std::span<const Parameter>(&picture, 1)));
    }
    return path;
}

TEST(StoredPagesTest, APictureDamagedAfterOpeningShowsTheDefaultBackgroundAndIsNamed)
{
    const fs::path dir = test::scratchDir("stored-pages-damaged-after-open");
    const std::string book = makeAlbum(dir);
    const std::string reference = (dir / "reference.qwb").string();
    fs::copy_file(book, reference);

    Shown shown;
    ASSERT_OK(shown.session->open(book));
    shown.engine->pictures().waitForReadAhead();
    // Page 11 (spread 6, left) has not been read: spreads 1 and 2 have.
    ASSERT_FALSE(shown.engine->pictures().cached(11));
    const std::int32_t row = shown.session->recordIdOf(11);
    // Behind the session: the row gets a value whose pieces are then zeroed in the file.
    ASSERT_TRUE(test::breakPictureRow(book, row));

    const QImage damaged = shown.spreadAt(6);
    EXPECT_EQ(shown.session->damagedPages(), std::vector<int>{11});
    // The book goes on: other spreads show their pictures, and the page keeps its place.
    const QImage next = shown.spreadAt(5);
    EXPECT_EQ(shown.session->pageCount(), 16);

    // What the page shows is what a page without a picture shows.
    Shown expected;
    ASSERT_OK(expected.session->open(reference));
    ASSERT_OK(expected.session->deletePicture(11));
    const QImage withoutPicture = expected.spreadAt(6);
    const int half = damaged.width() / 2;
    EXPECT_EQ(damaged.copy(0, 0, half, damaged.height()), withoutPicture.copy(0, 0, half, damaged.height()));
    EXPECT_EQ(damaged.copy(half, 0, half, damaged.height()), withoutPicture.copy(half, 0, half, damaged.height()));
    EXPECT_EQ(next, expected.spreadAt(5));
}

TEST(StoredPagesTest, PicturesReadAfterAChangeWithoutReloadAreTheStoredOnes)
{
    const fs::path dir = test::scratchDir("stored-pages-after-change");
    const std::string book = makeAlbum(dir);
    Shown shown;
    ASSERT_OK(shown.session->open(book));
    const QImage before = shown.spreadAt(4);
    // A write that moves nothing the pages need, and no reload: the pages still read.
    ASSERT_OK(shown.session->setMusicList({}));
    shown.engine->pictures().setLimit(0);
    shown.spreadAt(1);
    EXPECT_EQ(shown.spreadAt(4), before);
    EXPECT_TRUE(shown.session->damagedPages().empty());
}

// A picture moved by a write the pages were not read again after, then Save As: the copy holds
// the rows as they are now, so the page still shows its row's picture, not what lay at its old
// place (which the write gave back for reuse).
TEST(StoredPagesTest, PlacesMadeStaleBeforeSaveAsStayStaleInTheCopy)
{
    const fs::path dir = test::scratchDir("stored-pages-stale-save-as");
    const std::string book = makeAlbum(dir);
    Shown shown;
    ASSERT_OK(shown.session->open(book));
    shown.engine->pictures().waitForReadAhead();
    const std::int32_t row = shown.session->recordIdOf(9);
    const std::string update = std::string(schema::kUpdatePagePicture) + std::to_string(row);
    const Parameter moved = common::packBlob(noisyPng(40));
    ASSERT_OK(shown.session->database().execute(update, std::span<const Parameter>(&moved, 1)));
    // Another picture takes the pages the old one gave back.
    const Parameter filler = common::packBlob(noisyPng(41));
    ASSERT_OK(shown.session->database().execute(schema::kInsertPagePicture, std::span<const Parameter>(&filler, 1)));
    ASSERT_OK(shown.session->saveAs((dir / "copy.qwb").string()));
    shown.engine->pictures().setLimit(0);
    shown.spreadAt(1);
    const QImage after = shown.spreadAt(5);

    // What spread 5 shows when the copy is opened afresh.
    Shown fresh(LockPolicy::WhenWriting);
    ASSERT_OK(fresh.session->open((dir / "copy.qwb").string()));
    EXPECT_EQ(after, fresh.spreadAt(5));
    EXPECT_TRUE(shown.session->damagedPages().empty());
}

TEST(StoredPagesTest, ASecondSessionCannotWriteAHeldBookAndSaysWhoHoldsIt)
{
    const fs::path dir = test::scratchDir("stored-pages-lock");
    const std::string book = makeAlbum(dir);
    auto window = std::make_unique<Shown>();
    ASSERT_OK(window->session->open(book));

    for (LockPolicy policy : {LockPolicy::WhileOpen, LockPolicy::WhenWriting}) {
        Shown other(policy);
        ASSERT_OK(other.session->open(book));  // reading goes on
        EXPECT_EQ(other.session->pageCount(), 16);
        const std::string who = "(process " + std::to_string(::getpid()) + ")";
        EXPECT_NE(other.session->lockHolder().find(who), std::string::npos) << other.session->lockHolder();
        const Status refused = other.session->addPage();
        EXPECT_EQ(refused.code(), StatusCode::IoError);
        EXPECT_NE(refused.message().find(" is open in "), std::string::npos) << refused.toString();
        EXPECT_NE(refused.message().find(who), std::string::npos) << refused.toString();
        EXPECT_EQ(other.session->setMusicList({}).code(), StatusCode::IoError);
    }
    // Nothing was written underneath.
    {
        Shown check(LockPolicy::WhenWriting);
        ASSERT_OK(check.session->open(book));
        EXPECT_EQ(check.session->pageCount(), 16);
    }

    window.reset();  // the window closes: the book is free
    Shown other(LockPolicy::WhenWriting);
    ASSERT_OK(other.session->open(book));
    EXPECT_TRUE(other.session->lockHolder().empty());
    ASSERT_OK(other.session->addPage());
    EXPECT_EQ(other.session->pageCount(), 16);
}

}  // namespace
}  // namespace qw::bookfile
