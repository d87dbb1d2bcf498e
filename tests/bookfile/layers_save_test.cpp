// The image editor's save through the book session: the flattened picture lands where page p
// keeps its picture (its row, the back cover, a new row), the page's illustration row goes with
// it, and a refused or failed save leaves both as they were.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <memory>
#include <string>

#include "bookfile/blank_book.h"
#include "bookfile/book_schema.h"
#include "bookfile/book_session.h"
#include "common/bytes.h"
#include "drawing/qt_test_env.h"
#include "jet/memory_file_system.h"
#include "support/fault_file_system.h"

namespace qw::bookfile {
namespace {

using test::qtBackend;

// Inserts an illustration row; the parameters are the page number, the position text and the
// picture bytes, in that order.
constexpr const char* kInsertIllustration = "insert into 插图表([页数],[位置],[插图]) values (?,?,?)";

// Serialises the image into an in-memory buffer in the given format (BMP unless told otherwise)
// and copies those bytes out.
common::Bytes encoded(const QImage& image, const char* format = "BMP")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    const auto* b = reinterpret_cast<const std::byte*>(bytes.constData());
    return common::Bytes(b, b + bytes.size());
}

// A one-colour picture, 40 by 60 unless given a size, encoded as BMP.
common::Bytes solid(QColor colour, int w = 40, int h = 60)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return encoded(image);
}

// QImage::fromData works out the format from the bytes themselves; bytes it cannot read give a
// null image.
QImage decoded(const common::Bytes& bytes)
{
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Within JPEG's error of `expected` at the centre of the picture.
bool centreNear(const common::Bytes& picture, QColor expected)
{
    // A null image counts as not near, so bytes that are no picture fail the check.
    const QImage image = decoded(picture);
    if (image.isNull())
        return false;
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    // Each channel must lie within 11 of the expected value: pure red read back as (245, 6, 3)
    // passes, (240, 0, 0) does not.
    return std::abs(c.red() - expected.red()) < 12 && std::abs(c.green() - expected.green()) < 12 &&
           std::abs(c.blue() - expected.blue()) < 12;
}

int illustrationRows(BookDatabase& db, int page)
{
    auto rs = db.query("select count(*) from 插图表 where 页数=" + std::to_string(page));
    if (!rs.ok())
        return -1;
    // Expr1000 is the name Jet gives an unnamed expression column such as count(*); -1 marks a
    // failed query or read, kept apart from a real count of 0.
    auto n = rs->integer("Expr1000");
    return n.ok() ? static_cast<int>(*n) : -1;
}

// A book of the cover and three further rows (pages 2 … 5; the blank book has one), with illustrations on pages 3 and 4.
class LayerSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A scratch directory per test, so each test builds its own book on disk.
        make(jet::defaultFileSystem(),
             (test::scratchDir(std::string("layers-save-") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
              "book.qwb")
                 .string());
    }
    void make(jet::FileSystem& fs, const std::string& path)
    {
        m_path = path;
        ASSERT_OK(writeBlankBook(fs, m_path));
        open(fs);
        // Two addPage calls on the blank book make 5 the last row page, which the first test
        // asserts.
        for (int i = 0; i < 2; ++i)
            ASSERT_OK(m_session->addPage());
        // Illustrations go straight into the table through the session's database; the reload
        // afterwards makes the session read them.
        for (int page : {3, 4})
            ASSERT_OK(m_session->database().execute(
                kInsertIllustration, {Parameter(std::to_string(page)), Parameter(std::string("10,20,30,40")),
                                      Parameter(solid(Qt::blue, 8, 8))}));
        ASSERT_OK(m_session->reload());
    }
    void open(jet::FileSystem& fs)
    {
        // The session goes before the engine it was built on is replaced.
        m_session.reset();
        m_engine = std::make_unique<engine::BookEngine>(qtBackend());
        m_session = std::make_unique<BookSession>(qtBackend(), *m_engine, fs);
        ASSERT_OK(m_session->open(m_path));
    }

    std::string m_path;
    std::unique_ptr<engine::BookEngine> m_engine;
    std::unique_ptr<BookSession> m_session;
};

TEST_F(LayerSaveTest, ThePictureReplacesThePageAndItsIllustrationRowGoes)
{
    ASSERT_EQ(m_session->lastRowPage(), 5);
    const int rows = m_session->lastRowPage();
    // Saving page 3 must replace its row: the row count stays the same and only page 3's
    // illustration row is removed.
    ASSERT_OK(m_session->saveLayeredPicture(3, solid(Qt::red), 99));

    // A new session on the same file, so what follows is read from disk.
    open(jet::defaultFileSystem());
    EXPECT_EQ(m_session->lastRowPage(), rows);
    const QImage stored = decoded(m_session->pagePicture(3));
    EXPECT_EQ(stored.size(), QSize(m_session->pictureWidth(), m_session->pictureHeight()))
        << "stretched to the page size";
    EXPECT_TRUE(centreNear(m_session->pagePicture(3), Qt::red));
    EXPECT_EQ(illustrationRows(m_session->database(), 3), 0);
    EXPECT_EQ(illustrationRows(m_session->database(), 4), 1) << "only page 3's illustration is flattened";
    // Here overlay index 2 stands for page 3; its illustration is gone from the engine's memory as
    // well as from the table.
    EXPECT_TRUE(m_engine->content().pageOverlays[2].illustration.empty());
}

TEST_F(LayerSaveTest, WhereEachPageKeepsItsPicture)
{
    const int n = m_session->pageCount();
    ASSERT_EQ(n, 8);  // blank, cover, 3 rows, back cover position n-1 = 7 after a filler (6)
    const common::Bytes cover = m_session->pagePicture(2);

    // The back cover position: 配置表.默认, no new row.
    ASSERT_OK(m_session->saveLayeredPicture(n - 1, solid(Qt::green), 99));
    EXPECT_EQ(m_session->lastRowPage(), 5);
    EXPECT_TRUE(centreNear(m_session->settings().backCover, Qt::green));
    EXPECT_TRUE(centreNear(m_session->pagePicture(n - 1), Qt::green));

    // The closing blank page on the last spread: a new row.
    ASSERT_OK(m_session->saveLayeredPicture(n, solid(Qt::yellow), 50));
    EXPECT_EQ(m_session->lastRowPage(), 6);
    EXPECT_TRUE(centreNear(m_session->pagePicture(6), Qt::yellow));
    EXPECT_EQ(m_session->pagePicture(2), cover);
}

TEST_F(LayerSaveTest, RefusedSavesChangeNothing)
{
    const int n = m_session->pageCount();
    const common::Bytes before = m_session->pagePicture(3);
    // Pages 1, 6 and n + 1 = 9 lie outside the pages a picture can be saved to and give
    // InvalidArgument; page 3 with bytes that do not decode gives Corruption.
    const struct {
        const char* what;
        int page;
        common::Bytes picture;
        StatusCode code;
    } cases[] = {
        {"the blank page before the cover", 1, solid(Qt::red), StatusCode::InvalidArgument},
        {"the filler page, outside the last spread", 6, solid(Qt::red), StatusCode::InvalidArgument},
        {"a page past the book", n + 1, solid(Qt::red), StatusCode::InvalidArgument},
        {"bytes that are no picture", 3, common::toBytes("not a picture"), StatusCode::Corruption},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_session->saveLayeredPicture(c.page, c.picture, 99).code(), c.code);
    }
    // None of the refusals touched page 3's picture or its illustration row.
    EXPECT_EQ(m_session->pagePicture(3), before);
    EXPECT_EQ(illustrationRows(m_session->database(), 3), 1);

    ASSERT_OK(m_session->changeEditPassword("", "pw", "pw"));
    // After a password is set, reload locks the book, and a save on a locked book is refused with
    // PermissionDenied, leaving the illustration row in place.
    ASSERT_OK(m_session->reload());
    EXPECT_EQ(m_session->saveLayeredPicture(3, solid(Qt::red), 99).code(), StatusCode::PermissionDenied);
    EXPECT_EQ(illustrationRows(m_session->database(), 3), 1);
}

TEST(LayerSaveFaults, AFailedWriteLeavesPictureAndIllustrationAsTheyWere)
{
    jet::MemoryFileSystem mem;
    const std::string path = "/book.qwb";
    common::Bytes before;
    {
        ASSERT_OK(writeBlankBook(mem, path));
        engine::BookEngine engine(qtBackend());
        BookSession session(qtBackend(), engine, mem);
        ASSERT_OK(session.open(path));
        ASSERT_OK(session.addPage());
        ASSERT_OK(session.database().execute(kInsertIllustration, {Parameter(std::string("3")),
                                                                   Parameter(std::string("1,2,3,4")),
                                                                   Parameter(solid(Qt::blue, 8, 8))}));
        ASSERT_OK(session.reload());
        before = session.pagePicture(3);
    }
    bool saved = false;
    int failures = 0;
    // k picks the write that fails, once. A failed save leaves the file as it was, so the next
    // attempt starts from the same bytes; the first k the save survives ends the loop.
    for (int k = 1; k < 200 && !saved; ++k) {
        SCOPED_TRACE(k);
        test::FaultFileSystem faults(mem);
        engine::BookEngine engine(qtBackend());
        BookSession session(qtBackend(), engine, faults);
        ASSERT_OK(session.open(path));
        faults.failWrite(k, test::FaultFileSystem::Persistence::Once);
        const Status st = session.saveLayeredPicture(3, solid(Qt::red), 99);
        saved = st.ok();
        if (!saved) {
            ++failures;
            // Faults are cleared so that no armed fault remains for the reads below.
            faults.clearFaults();
            EXPECT_EQ(session.pagePicture(3), before) << "the shown book stays";
            // A fresh reader on mem, past the fault layer, sees the file as a new program would.
            engine::BookEngine fresh(qtBackend());
            BookSession reader(qtBackend(), fresh, mem);
            ASSERT_OK(reader.open(path));
            EXPECT_EQ(reader.pagePicture(3), before) << st.toString();
            EXPECT_EQ(illustrationRows(reader.database(), 3), 1) << st.toString();
        }
    }
    EXPECT_TRUE(saved) << "some write count lets the save through";
    // At least one attempt must have failed, or the loop would show nothing about failed writes.
    EXPECT_GT(failures, 0);
}

// A picture stored as two halves is one change too: a write failing on the way leaves both pages
// as they were, in the file and in what the session shows.
TEST(LayerSaveFaults, AFailedWriteStoresNeitherHalf)
{
    jet::MemoryFileSystem mem;
    const std::string path = "/book.qwb";
    common::Bytes page3, page4;
    {
        ASSERT_OK(writeBlankBook(mem, path));
        engine::BookEngine engine(qtBackend());
        BookSession session(qtBackend(), engine, mem);
        ASSERT_OK(session.open(path));
        ASSERT_OK(session.addPage());
        ASSERT_OK(session.addPage());
        // Setup gives pages 3 and 4 separate pictures with both flags false.
        ASSERT_OK(session.replacePicture(3, solid(Qt::blue), false, false));
        ASSERT_OK(session.replacePicture(4, solid(Qt::green), false, false));
        page3 = session.pagePicture(3);
        page4 = session.pagePicture(4);
    }
    bool saved = false;
    int failures = 0;
    for (int k = 1; k < 200 && !saved; ++k) {
        SCOPED_TRACE(k);
        test::FaultFileSystem faults(mem);
        engine::BookEngine engine(qtBackend());
        BookSession session(qtBackend(), engine, faults);
        ASSERT_OK(session.open(path));
        faults.failWrite(k, test::FaultFileSystem::Persistence::Once);
        // The only changes from setup are the first flag, true here, and an 80 by 60 picture; the
        // test treats this as the picture stored in two halves, so a failure must leave pages 3
        // and 4 both unchanged.
        const Status st = session.replacePicture(3, solid(Qt::red, 80, 60), true, false);
        saved = st.ok();
        if (!saved) {
            ++failures;
            faults.clearFaults();
            EXPECT_EQ(session.pagePicture(3), page3) << "the shown book stays";
            EXPECT_EQ(session.pagePicture(4), page4) << "the shown book stays";
            engine::BookEngine fresh(qtBackend());
            BookSession reader(qtBackend(), fresh, mem);
            ASSERT_OK(reader.open(path));
            EXPECT_EQ(reader.pagePicture(3), page3) << st.toString();
            EXPECT_EQ(reader.pagePicture(4), page4) << st.toString();
        }
    }
    EXPECT_TRUE(saved) << "some write count lets the save through";
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace qw::bookfile
