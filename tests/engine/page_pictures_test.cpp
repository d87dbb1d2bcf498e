// Pictures read when a spread needs them: the engine asks its source only for the pages it shows
// and their neighbours, the cache keeps to its bound through a whole book, the neighbours are
// read on the worker so a turn asks the source for nothing, and a picture that stops reading
// shows the default background.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "engine/book_loader.h"
#include "engine/page_pictures.h"
#include "engine_test_book.h"

namespace qw::engine {
namespace {

using test::kPageHeight;
using test::kPageWidth;

// Every page a distinct solid colour; remembers which pages were asked for and on which thread,
// and fails the pages it is told to.
class CountingSource final : public PageSource {
public:
    explicit CountingSource(int pages)
    {
        for (int i = 1; i <= pages; ++i)
            m_pictures.push_back(test::solidPicture(colourOf(i), kPageWidth, kPageHeight));
    }
    static drawing::Argb colourOf(int page)
    {
        return drawing::makeArgb(255, static_cast<std::uint8_t>(page * 3), static_cast<std::uint8_t>(page * 7), 90);
    }

    int pageCount() const override { return static_cast<int>(m_pictures.size()); }
    Result<common::Bytes> picture(int page) override
    {
        std::lock_guard lock(m_mutex);
        m_asked.push_back(page);
        if (std::this_thread::get_id() == m_engineThread)
            m_askedOnEngineThread.insert(page);
        if (auto it = m_failures.find(page); it != m_failures.end())
            return it->second;
        return m_pictures[static_cast<std::size_t>(page - 1)];
    }

    void fail(int page, Status why)
    {
        std::lock_guard lock(m_mutex);
        m_failures[page] = std::move(why);
    }
    void heal(int page)
    {
        std::lock_guard lock(m_mutex);
        m_failures.erase(page);
    }
    std::set<int> asked()
    {
        std::lock_guard lock(m_mutex);
        return {m_asked.begin(), m_asked.end()};
    }
    std::set<int> askedOnEngineThread()
    {
        std::lock_guard lock(m_mutex);
        return m_askedOnEngineThread;
    }
    void forget()
    {
        std::lock_guard lock(m_mutex);
        m_asked.clear();
        m_askedOnEngineThread.clear();
    }

private:
    std::vector<common::Bytes> m_pictures;
    std::mutex m_mutex;
    std::vector<int> m_asked;
    std::set<int> m_askedOnEngineThread;
    std::map<int, Status> m_failures;
    const std::thread::id m_engineThread = std::this_thread::get_id();
};

class PagePicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = std::make_shared<CountingSource>(kPages);
        look.leftBackground = test::solidPicture(test::kLeftDefault);
        look.rightBackground = test::solidPicture(test::kRightDefault);
    }
    Status init()
    {
        BookContent content;
        content.pageTexts.assign(kPages, std::string());
        return engine.init(kPageWidth, kPageHeight, source, content, look, false, "");
    }
    void turnTo(int spread)
    {
        engine.goToSpread(spread);
        test::runToIdle(engine);
    }
    drawing::Argb leftPixel() { return engine.canvas()->pixel(kPageWidth / 2, kPageHeight / 2); }
    drawing::Argb rightPixel() { return engine.canvas()->pixel(kPageWidth + kPageWidth / 2, kPageHeight / 2); }

    static constexpr int kPages = 40;
    std::shared_ptr<CountingSource> source;
    BookLook look;
    BookEngine engine{test::qtBackend()};
};

TEST_F(PagePicturesTest, OpeningReadsOnlyTheShownSpreadAndItsNeighbour)
{
    ASSERT_OK(init());
    engine.pictures().waitForReadAhead();
    // Nothing is read ahead before the first frame is drawn.
    EXPECT_EQ(source->asked(), (std::set<int>{1, 2}));
    engine.step();
    EXPECT_EQ(rightPixel(), CountingSource::colourOf(2));
    engine.pictures().waitForReadAhead();
    // Spread 1 (pages 1, 2) and spread 2 (pages 3, 4), nothing else.
    EXPECT_EQ(source->asked(), (std::set<int>{1, 2, 3, 4}));
}

TEST_F(PagePicturesTest, ATurnToANeighbourFindsItsPicturesReadAhead)
{
    ASSERT_OK(init());
    turnTo(5);
    engine.pictures().waitForReadAhead();
    source->forget();
    engine.goToSpread(6);  // composes spread 6 and the current spread 5
    EXPECT_TRUE(source->askedOnEngineThread().empty()) << "the turn read pages itself";
    test::runToIdle(engine);
    EXPECT_EQ(leftPixel(), CountingSource::colourOf(11));
    EXPECT_EQ(rightPixel(), CountingSource::colourOf(12));
}

TEST_F(PagePicturesTest, TheCacheKeepsItsBoundThroughTheWholeBook)
{
    const std::size_t picture = static_cast<std::size_t>(kPageWidth) * kPageHeight * 4;
    engine.pictures().setLimit(6 * picture);
    ASSERT_OK(init());
    for (int s = 2; s <= kPages / 2; ++s) {
        turnTo(s);
        ASSERT_EQ(leftPixel(), CountingSource::colourOf(2 * s - 1)) << "spread " << s;
    }
    for (int s = kPages / 2 - 1; s >= 1; --s)
        turnTo(s);
    engine.pictures().waitForReadAhead();
    EXPECT_LE(engine.pictures().peakCachedBytes(), 6 * picture + 6 * 1024);
    EXPECT_GE(engine.pictures().peakCachedBytes(), 4 * picture);  // it did cache
    EXPECT_TRUE(engine.damagedPages().empty());
}

TEST_F(PagePicturesTest, APictureThatStopsReadingShowsTheDefaultBackgroundAndIsNamed)
{
    engine.pictures().setLimit(0);  // nothing kept: every spread is read again
    ASSERT_OK(init());
    engine.pictures().waitForReadAhead();
    source->fail(7, Status::corruption("page 7: the stored picture does not unpack"));
    source->fail(8, Status::invalidArgument("the book is closed"));
    turnTo(4);
    EXPECT_EQ(leftPixel(), test::kLeftDefault);
    EXPECT_EQ(rightPixel(), test::kRightDefault);
    // Damage is named; a picture that cannot be read just now is not, and is read again.
    EXPECT_EQ(engine.damagedPages(), std::vector<int>{7});
    source->heal(8);
    turnTo(3);
    turnTo(4);
    EXPECT_EQ(rightPixel(), CountingSource::colourOf(8));
    EXPECT_EQ(engine.damagedPages(), std::vector<int>{7});
}

TEST_F(PagePicturesTest, StoredPicturesStreamWithoutFillingTheCache)
{
    ASSERT_OK(init());
    engine.pictures().waitForReadAhead();
    const std::size_t before = engine.pictures().cachedBytes();
    for (int i = 1; i <= kPages; ++i)
        ASSERT_FALSE(engine.storedPagePicture(i).empty());
    EXPECT_EQ(engine.pictures().cachedBytes(), before);
}

TEST_F(PagePicturesTest, AReloadOrShutdownWhileTheWorkerReadsIsSafe)
{
    const auto first = source;
    const auto second = std::make_shared<CountingSource>(kPages);
    for (int round = 0; round < 6; ++round) {
        source = round % 2 == 0 ? first : second;
        ASSERT_OK(init());
        engine.goToSpread(round + 2);
        engine.step();  // the first curl frame, after which the neighbours are read ahead
    }
    BookEngine other(test::qtBackend());
    BookContent content;
    ASSERT_OK(other.init(kPageWidth, kPageHeight, source, content, look, false, ""));
    other.goToSpread(3);
    other.step();  // destroyed with its read-ahead queued
}

// The blank page the loader makes is filled with its colour, not decoded, and looks exactly as
// the same picture decoded and drawn; its twin in another encoding is decoded as any picture.
TEST(BlankPageTest, IsFilledNotDecodedAndDrawsTheSamePixelsAsItsPicture)
{
    drawing::Backend& backend = test::qtBackend();
    auto blank = makeBlankPagePicture(backend, 2 * kPageWidth, kPageHeight);
    ASSERT_OK(blank.status());
    auto twin = backend.decodeImage(*blank);
    ASSERT_OK(twin.status());
    auto bmp = (*twin)->encode(drawing::ImageFormat::Bmp);
    ASSERT_OK(bmp.status());
    EXPECT_EQ(blankPageColour(*blank), kColourKey);
    EXPECT_FALSE(blankPageColour(*bmp).has_value());

    BookEngine engine(backend);
    BookContent content;
    content.pageTexts.assign(4, std::string());
    BookLook look;
    ASSERT_OK(engine.init(kPageWidth, kPageHeight, std::vector<common::Bytes>{*blank, *bmp, *bmp, *blank}, content,
                          look, false, ""));
    const auto filled = engine.pictures().picture(1);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->image, nullptr);
    EXPECT_EQ(filled->plain, kColourKey);
    EXPECT_NE(engine.pictures().picture(2)->image, nullptr);
    EXPECT_EQ(engine.pagePicture(1), *blank);  // drawable, so its own bytes

    const drawing::Image& left = *engine.pageImage(1);
    const drawing::Image& right = *engine.pageImage(2);
    for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x)
            ASSERT_EQ(left.pixel(x, y), right.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(left.pixel(0, 0), kColourKey);
}

TEST(MemoryPageSourceTest, UnpacksPackedPicturesAndNamesOnesThatDoNot)
{
    common::Bytes broken = common::packBlob(common::Bytes(2000, std::byte{7}));
    std::fill(broken.begin() + 10, broken.end(), std::byte{0x5a});
    const common::Bytes plain = test::solidPicture(test::kCover);
    MemoryPageSource source({plain, common::packBlob(plain), broken, {}});
    EXPECT_EQ(*source.picture(1), plain);
    EXPECT_EQ(*source.picture(2), plain);
    EXPECT_EQ(source.picture(3).status().code(), StatusCode::Corruption);
    EXPECT_TRUE(source.picture(4)->empty());
}

}  // namespace
}  // namespace qw::engine
