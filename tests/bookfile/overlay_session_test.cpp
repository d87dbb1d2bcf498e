// Titles and illustrations through the book session on real book files: the rows written for
// known placements, the replace questions, the merge into the page picture (checked by pixels)
// and the inputs that must be refused with the book unchanged.
#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

#include "bookfile/blank_book.h"
#include "bookfile/book_schema.h"
#include "bookfile/book_session.h"
#include "common/app_settings.h"
#include "common/packed_blob.h"
#include "drawing/qt_test_env.h"
#include "support/test_util.h"

namespace qw::bookfile {
namespace {

namespace fs = std::filesystem;
using test::qtBackend;

// The blank book: window 800 x 588, canvas 802 x 590 (H = 401). Pages 1 blank, 2 cover, 3 row 2,
// 4 filler, 5 back cover, 6 blank.
constexpr int kCanvasWidth = 802;

common::Bytes toBytes(const QByteArray& a)
{
    const auto* p = reinterpret_cast<const std::byte*>(a.constData());
    return common::Bytes(p, p + a.size());
}

common::Bytes pictureBytes(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return toBytes(bytes);
}

common::Bytes plainPicture(int w, int h, QRgb colour, const char* format)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return pictureBytes(image, format);
}

// Noise compresses badly: a file well over 15888 bytes.
common::Bytes noisyPicture(int w, int h, const char* format)
{
    QImage image(w, h, QImage::Format_RGB32);
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y, seed >> 8);
        }
    return pictureBytes(image, format, 95);
}

QImage decoded(const common::Bytes& bytes)
{
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    return image;
}

struct OverlayRow {
    std::int64_t page = 0;
    std::string position;
    std::string title;
    std::int64_t colour = 0;
    std::string style;
    common::Bytes picture;
};

class OverlaySessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = test::scratchDir(std::string("overlays-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_engine = std::make_unique<engine::BookEngine>(qtBackend());
        m_session = std::make_unique<BookSession>(qtBackend(), *m_engine);
        m_book = (m_dir / "book.qwb").string();
        EXPECT_OK(writeBlankBook(jet::defaultFileSystem(), m_book));
        EXPECT_OK(m_session->open(m_book));
    }

    std::vector<OverlayRow> rows(const char* select)
    {
        BookDatabase db;
        EXPECT_OK(db.open(m_book, common::databasePassword()));
        auto rs = db.query(select);
        EXPECT_OK(rs);
        std::vector<OverlayRow> out;
        const bool titles = std::string(select) == schema::kSelectTitles;
        for (rs->moveFirst(); !rs->isAtEnd(); rs->moveNext()) {
            OverlayRow r;
            r.page = rs->integer(schema::kPageNumber).value();
            r.position = rs->text(schema::kPosition).value();
            if (titles) {
                r.title = rs->text(schema::kTitle).value();
                r.colour = rs->integer(schema::kColour).value();
                r.style = rs->text(schema::kStyle).value();
            } else {
                r.picture = rs->bytes(schema::kIllustration).value();
            }
            out.push_back(std::move(r));
        }
        return out;
    }
    std::vector<OverlayRow> titles() { return rows(schema::kSelectTitles); }
    std::vector<OverlayRow> illustrations() { return rows(schema::kSelectIllustrations); }

    common::Bytes fileBytes() { return test::readFileBytes(m_book); }

    Status title(int page, double x, double y, std::string_view text, bool* stored = nullptr,
                 const BookSession::ReplaceQuestion& replace = {})
    {
        return m_session->storeTitle({page, x, y}, text, 255, {"宋体", 10.5, 3}, replace, stored);
    }

    fs::path m_dir;
    std::string m_book;
    std::unique_ptr<engine::BookEngine> m_engine;
    std::unique_ptr<BookSession> m_session;
};

TEST_F(OverlaySessionTest, TitleRowIsStoredAndLoaded)
{
    const TitlePlacement at = placeTitle({500, 50, 280, 32}, kCanvasWidth, 2);
    bool stored = false;
    ASSERT_OK(m_session->storeTitle(at, "第一章 春", 255, {"宋体", 10.5, 3}, {}, &stored));
    EXPECT_TRUE(stored);
    const auto rows = titles();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].page, 4);
    EXPECT_EQ(rows[0].position, "99,12");
    EXPECT_EQ(rows[0].title, "第一章 春");
    EXPECT_EQ(rows[0].colour, 255);
    EXPECT_EQ(rows[0].style, "宋体,10.5,3");
    // The reload hands it to the engine as the loader reads it.
    const engine::PageOverlay& o = m_engine->content().pageOverlays[3];
    EXPECT_EQ(o.title, "第一章 春");
    EXPECT_EQ(o.titleFontSize, 10);
    EXPECT_EQ(o.titleFontStyle, 3);
    EXPECT_TRUE(m_session->hasTitle(4));
    EXPECT_FALSE(m_session->hasTitle(3));
}

TEST_F(OverlaySessionTest, ReplaceQuestionDecidesAndOneRowStays)
{
    ASSERT_OK(title(3, 10, 20, "old"));
    int asked = 0;
    bool stored = true;
    ASSERT_OK(title(3, 30, 40, "new", &stored, [&](int page) {
        EXPECT_EQ(page, 3);
        ++asked;
        return false;
    }));
    EXPECT_FALSE(stored);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(titles().size(), 1u);
    EXPECT_EQ(titles()[0].title, "old");

    ASSERT_OK(title(3, 30, 40, "new", &stored, [](int) { return true; }));
    EXPECT_TRUE(stored);
    const auto rows = titles();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "new");
    EXPECT_EQ(rows[0].position, "30,40");
}

TEST_F(OverlaySessionTest, TitleTextsTheColumnCannotHoldAreRefused)
{
    const common::Bytes before = fileBytes();
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"10000 characters", std::string(10000, 'a')},
        {"51 characters", std::string(51, 'a')},
        {"26 characters outside the BMP", [] {
             std::string s;
             for (int i = 0; i < 26; ++i)
                 s += "\xF0\xA0\x80\x80";  // U+20000: two UTF-16 units each
             return s;
         }()},
        {"a NUL", std::string("ab\0cd", 5)},
        {"not UTF-8", "\xB5\xDA\xD2\xBB"},  // GBK bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Status st = title(3, 10, 20, c.text);
        EXPECT_EQ(st.code(), StatusCode::InvalidArgument) << st.toString();
    }
    EXPECT_EQ(fileBytes(), before);

    // 50 units fill the column; characters without a GBK form are kept (Jet text is UTF-16).
    ASSERT_OK(title(3, 10, 20, std::string(50, 'z')));
    const std::string wide = "标题 \xF0\x9F\x98\x80 \xE2\x82\xAC \xEA\xB0\x80";  // 😀 € 가
    ASSERT_OK(title(3, 10, 20, wide, nullptr, [](int) { return true; }));
    EXPECT_EQ(titles()[0].title, wide);
    EXPECT_EQ(m_engine->content().pageOverlays[2].title, wide);
}

TEST_F(OverlaySessionTest, FailingUpdateLeavesNoHalfRow)
{
    // 样式 holds 255 characters: the last of the four updates fails.
    const Status st = m_session->storeTitle({3, 10, 20}, "t", 0, {std::string(300, 'f'), 16, 1}, {});
    EXPECT_FALSE(st.ok());
    EXPECT_TRUE(titles().empty());
}

TEST_F(OverlaySessionTest, IllustrationBytesFollowTheSizeAndFormatRules)
{
    const common::Bytes smallBmp = plainPicture(40, 30, qRgb(255, 0, 0), "BMP");
    ASSERT_LE(smallBmp.size(), 15888u);
    const common::Bytes smallPng = plainPicture(1000, 1000, qRgb(0, 0, 255), "PNG");  // large, compresses well
    ASSERT_LE(smallPng.size(), 15888u);
    const common::Bytes bigPng = noisyPicture(200, 150, "PNG");
    const common::Bytes bigJpeg = noisyPicture(300, 200, "JPEG");
    const common::Bytes bigBmp = noisyPicture(60, 100, "BMP");
    ASSERT_GT(bigPng.size(), 15888u);
    ASSERT_GT(bigJpeg.size(), 15888u);
    struct Case {
        const char* name;
        common::Bytes file;
        bool asIs;
        const char* format;  // of the stored picture
        int width;           // of the stored picture
        int height;
    };
    const Case cases[] = {
        {"small BMP stays as it is", smallBmp, true, "BMP", 40, 30},
        {"small PNG, more pixels than the box, as it is", smallPng, true, "PNG", 1000, 1000},
        {"big PNG stays PNG, scaled to the box", bigPng, false, "PNG", 100, 80},
        {"big JPEG scaled to the box", bigJpeg, false, "JPEG", 100, 80},
        {"big BMP smaller than the box: JPEG at its own size", bigBmp, false, "JPEG", 60, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IllustrationPlacement at = placeIllustration({60, 70, 100, 80}, kCanvasWidth, 2);
        int parts = 0;
        ASSERT_OK(m_session->storeIllustration(at, c.file, [](int) { return true; }, &parts));
        EXPECT_EQ(parts, 1);
        const auto rows = illustrations();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].page, 3);
        EXPECT_EQ(rows[0].position, "60,70,100,80");
        if (c.asIs) {
            EXPECT_EQ(rows[0].picture, c.file);
        }
        EXPECT_EQ(SniffPictureFormat(rows[0].picture), std::string(c.format) == "JPEG" ? "jpg"
                                                        : std::string(c.format) == "PNG" ? "png" : "bmp");
        const QImage stored = decoded(rows[0].picture);
        EXPECT_EQ(stored.width(), c.width);
        EXPECT_EQ(stored.height(), c.height);
    }
}

TEST_F(OverlaySessionTest, BoxAcrossTheSpineStoresTwoParts)
{
    // Left half red, right half green; the box from 301 to 501 is cut at the spine (401).
    QImage image(200, 60, QImage::Format_RGB32);
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 60; ++y)
            image.setPixel(x, y, x < 100 ? qRgb(255, 0, 0) : qRgb(0, 160, 0));
    const common::Bytes png = pictureBytes(image, "PNG");
    const IllustrationPlacement at = placeIllustration({301, 15, 200, 60}, kCanvasWidth, 2);
    int parts = 0;
    ASSERT_OK(m_session->storeIllustration(at, png, {}, &parts));
    EXPECT_EQ(parts, 2);
    const auto rows = illustrations();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].page, 3);
    EXPECT_EQ(rows[0].position, "301,15,100,60");
    EXPECT_EQ(rows[1].page, 4);
    EXPECT_EQ(rows[1].position, "0,15,100,60");
    for (const OverlayRow& r : rows) {
        SCOPED_TRACE(r.page);
        EXPECT_EQ(SniffPictureFormat(r.picture), "png");
        const QImage part = decoded(r.picture);
        EXPECT_EQ(part.size(), QSize(100, 60));
        EXPECT_EQ(part.pixel(50, 30), r.page == 3 ? qRgb(255, 0, 0) : qRgb(0, 160, 0));
    }

    // Declining the right page keeps its illustration; declining the left stores nothing.
    const common::Bytes blue = plainPicture(200, 60, qRgb(0, 0, 255), "PNG");
    ASSERT_OK(m_session->storeIllustration(at, blue, [](int page) { return page == 3; }, &parts));
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(decoded(illustrations()[0].picture).pixel(50, 30), qRgb(0, 0, 255));
    EXPECT_EQ(decoded(illustrations()[1].picture).pixel(50, 30), qRgb(0, 160, 0));
    const common::Bytes before = fileBytes();
    ASSERT_OK(m_session->storeIllustration(at, png, [](int page) { return page == 4; }, &parts));
    EXPECT_EQ(parts, 0);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(OverlaySessionTest, PicturesThatCannotBeStoredAreRefused)
{
    // A PNG whose header declares 20000 x 20000 pixels, with one row of them.
    common::Bytes bomb = plainPicture(1, 1, qRgb(1, 2, 3), "PNG");
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bomb[at + i] = static_cast<std::byte>(v >> (8 * (3 - i)));
    };
    put32(16, 20000);  // IHDR width and height
    put32(20, 20000);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {  // the chunk type and data
        crc ^= static_cast<std::uint8_t>(bomb[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put32(29, ~crc);
    const std::string text = "not a picture at all";
    common::Bytes truncatedPng = plainPicture(50, 50, qRgb(1, 2, 3), "PNG");
    truncatedPng.resize(40);
    struct Case {
        const char* name;
        common::Bytes file;
        StatusCode code;
    };
    const Case cases[] = {
        {"text", common::Bytes(reinterpret_cast<const std::byte*>(text.data()),
                               reinterpret_cast<const std::byte*>(text.data()) + text.size()),
         StatusCode::Corruption},
        {"empty", {}, StatusCode::Corruption},
        {"20000 x 20000", bomb, StatusCode::InvalidArgument},
        {"truncated PNG", truncatedPng, StatusCode::Corruption},
    };
    const common::Bytes before = fileBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Status st = m_session->storeIllustration(placeIllustration({60, 70, 100, 80}, kCanvasWidth, 2), c.file, {});
        EXPECT_EQ(st.code(), c.code) << st.toString();
    }
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(OverlaySessionTest, DeleteRemovesOnlyThatPagesRow)
{
    ASSERT_OK(title(3, 10, 20, "three"));
    ASSERT_OK(title(4, 10, 20, "four"));
    ASSERT_OK(m_session->storeIllustration(illustrationOnPage(3, 1, 2, 30, 40),
                                           plainPicture(30, 40, qRgb(9, 9, 9), "PNG"), {}));
    ASSERT_OK(m_session->deleteTitle(3));
    ASSERT_EQ(titles().size(), 1u);
    EXPECT_EQ(titles()[0].page, 4);
    EXPECT_FALSE(m_session->hasTitle(3));
    EXPECT_TRUE(m_session->hasIllustration(3));
    ASSERT_OK(m_session->deleteIllustration(3));
    EXPECT_TRUE(illustrations().empty());
    EXPECT_OK(m_session->deleteTitle(5));  // none there: nothing to do, still fine
    EXPECT_EQ(m_session->deleteTitle(7).code(), StatusCode::InvalidArgument);
}

// The baked page picture as stored, decoded.
QImage storedPage(const std::string& book, const std::string& select, const char* column, std::size_t row)
{
    BookDatabase db;
    EXPECT_OK(db.open(book, common::databasePassword()));
    auto rs = db.query(select);
    EXPECT_OK(rs);
    rs->moveFirst();
    for (std::size_t i = 0; i < row; ++i)
        rs->moveNext();
    return decoded(common::unpackBlob(rs->bytes(column).value()));
}

bool anyPixel(const QImage& image, QRect area, const std::function<bool(QRgb)>& test)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixel(x, y)))
                return true;
    return false;
}

TEST_F(OverlaySessionTest, MergeBurnsBothIntoThePagePictureAndDeletesThem)
{
    ASSERT_OK(m_session->storeIllustration(illustrationOnPage(3, 100, 100, 100, 100),
                                           plainPicture(50, 50, qRgb(255, 0, 0), "PNG"), {}));
    ASSERT_OK(m_session->storeTitle({3, 60, 300}, "标题标题", 0xFF0000 /* blue */, {"宋体", 28, 1}, {}));
    ASSERT_OK(m_session->bakeOverlays(3));
    EXPECT_TRUE(titles().empty());
    EXPECT_TRUE(illustrations().empty());
    EXPECT_FALSE(m_session->hasTitle(3));

    const QImage page = storedPage(m_book, schema::kSelectPages, schema::kPagePicture, 1);  // row 2
    ASSERT_EQ(page.size(), QSize(400, 588));
    const QRgb middle = page.pixel(150, 150);
    EXPECT_GT(qRed(middle), 200);
    EXPECT_LT(qGreen(middle), 60);
    EXPECT_TRUE(anyPixel(page, QRect(60, 300, 150, 40), [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 90; }));
    EXPECT_FALSE(anyPixel(page, QRect(60, 400, 150, 40), [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 90; }));

    EXPECT_EQ(m_session->bakeOverlays(3).code(), StatusCode::NotFound);
}

TEST_F(OverlaySessionTest, MergeIsRoutedByPage)
{
    // The back cover and the closing blank page write 配置表.默认; the filler page (no row)
    // becomes a new last row.
    for (int page : {5, 6}) {
        SCOPED_TRACE(page);
        ASSERT_OK(m_session->storeIllustration(illustrationOnPage(page, 10, 10, 120, 120),
                                               plainPicture(20, 20, qRgb(0, 200, 0), "PNG"), {}));
        ASSERT_OK(m_session->bakeOverlays(page));
        const QImage back = storedPage(m_book, schema::kSelectSettings, schema::kBackCover, 0);
        ASSERT_EQ(back.size(), QSize(401, 590));
        EXPECT_GT(qGreen(back.pixel(70, 70)), 150);
        EXPECT_TRUE(illustrations().empty());
    }
    ASSERT_EQ(m_session->lastRowPage(), 3);
    ASSERT_OK(m_session->storeIllustration(illustrationOnPage(4, 10, 10, 120, 120),
                                           plainPicture(20, 20, qRgb(0, 0, 230), "PNG"), {}));
    ASSERT_OK(m_session->bakeOverlays(4));
    EXPECT_EQ(m_session->lastRowPage(), 4);
    const QImage added = storedPage(m_book, schema::kSelectPages, schema::kPagePicture, 2);
    EXPECT_GT(qBlue(added.pixel(70, 70)), 150);
    // Page 1 has no row: nothing to merge into, and its rows stay.
    ASSERT_OK(title(1, 10, 20, "one"));
    EXPECT_EQ(m_session->bakeOverlays(1).code(), StatusCode::InvalidArgument);
    EXPECT_EQ(titles().size(), 1u);
}

}  // namespace
}  // namespace qw::bookfile
