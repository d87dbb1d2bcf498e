// A damaged page picture costs only its page: the book opens, the page keeps its text and shows
// its side's default background, and the session names it.
#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "bookfile/blank_book.h"
#include "bookfile/book_session.h"
#include "drawing/qt/qt_backend.h"
#include "drawing/qt_test_env.h"
#include "support/damaged_book.h"
#include "support/test_util.h"

namespace qw::bookfile {
namespace {

namespace fs = std::filesystem;
using test::qtBackend;

common::Bytes pngOf(QRgb colour)
{
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const auto* p = reinterpret_cast<const std::byte*>(bytes.constData());
    return common::Bytes(p, p + bytes.size());
}

struct Shown {
    std::unique_ptr<engine::BookEngine> engine = std::make_unique<engine::BookEngine>(qtBackend());
    std::unique_ptr<BookSession> session = std::make_unique<BookSession>(qtBackend(), *engine);

    // The left half of spread `spread` as the window shows it at rest.
    QImage leftPageAt(int spread)
    {
        engine->goToSpread(spread);
        for (int i = 0; i < 100000 && engine->step() != 1; ++i) {
        }
        const QImage& canvas = drawing::qt::toQImage(*engine->canvas());
        return canvas.copy(0, 0, canvas.width() / 2, canvas.height()).convertToFormat(QImage::Format_ARGB32);
    }
};

struct DamageCase {
    const char* name;
    std::function<bool(const std::string& book, std::int32_t recordId)> damage;
};

class DamagedPictureTest : public ::testing::TestWithParam<DamageCase> {};

// Pages 2 (cover), 3 and 4 have rows with pictures; page 3 has a text too.
std::string makeBook(const fs::path& dir, const std::string& name)
{
    const std::string path = (dir / name).string();
    EXPECT_OK(writeBlankBook(jet::defaultFileSystem(), path));
    Shown maker;
    EXPECT_OK(maker.session->open(path));
    EXPECT_OK(maker.session->replacePicture(3, pngOf(qRgb(200, 30, 30)), false, false));
    EXPECT_OK(maker.session->replacePicture(4, pngOf(qRgb(30, 200, 30)), false, false));
    EXPECT_OK(maker.session->storePageText(3, "第三页"));
    EXPECT_EQ(maker.session->lastRowPage(), 4);
    return path;
}

TEST_P(DamagedPictureTest, TheBookOpensAndOnlyThatPageShowsTheDefaultBackground)
{
    const fs::path dir = test::scratchDir(std::string("damaged-picture-") + GetParam().name);
    const std::string book = makeBook(dir, "book.qwb");
    const std::string reference = (dir / "reference.qwb").string();
    fs::copy_file(book, reference);

    Shown damaged;
    ASSERT_OK(damaged.session->open(book));
    const std::int32_t recordId = damaged.session->recordIdOf(3);
    ASSERT_OK(damaged.session->open(reference));  // lets go of the file before it is damaged
    ASSERT_TRUE(GetParam().damage(book, recordId));

    ASSERT_OK(damaged.session->open(book));
    EXPECT_EQ(damaged.session->path(), book);
    EXPECT_EQ(damaged.session->lastRowPage(), 4);
    EXPECT_EQ(damaged.engine->content().pageTexts[2], "第三页");
    const QImage shown = damaged.leftPageAt(2);
    EXPECT_EQ(damaged.session->damagedPages(), std::vector<int>{3});

    // What a page without a picture shows, text and all.
    Shown plain;
    ASSERT_OK(plain.session->open(reference));
    ASSERT_OK(plain.session->deletePicture(3));
    EXPECT_TRUE(plain.session->findDamagedPages().empty());
    EXPECT_EQ(shown, plain.leftPageAt(2));

    // The other pictures still read; nothing else is named.
    EXPECT_EQ(damaged.session->findDamagedPages(), std::vector<int>{3});
    EXPECT_OK(qtBackend().decodeImage(damaged.engine->storedPagePicture(4)));

    // The rest of the book stays editable, and so does the damaged page: a new picture mends it.
    ASSERT_OK(damaged.session->storePageText(4, "第四页"));
    ASSERT_OK(damaged.session->replacePicture(3, pngOf(qRgb(30, 30, 200)), false, false));
    EXPECT_TRUE(damaged.session->findDamagedPages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedPictureTest,
    ::testing::Values(DamageCase{"UnreadableRow", test::breakPictureRow},
                      DamageCase{"NotPacked",
                                 [](const std::string& b, std::int32_t id) {
                                     return test::storePicture(b, id, test::noise(2000));
                                 }},
                      DamageCase{"DoesNotInflate",
                                 [](const std::string& b, std::int32_t id) {
                                     return test::storePicture(b, id, test::packedGarbage());
                                 }},
                      DamageCase{"NoPictureInside",
                                 [](const std::string& b, std::int32_t id) {
                                     return test::storePicture(b, id, test::packedNonPicture());
                                 }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qw::bookfile
