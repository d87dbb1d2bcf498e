/*
 * Drives a BookEngine built on the Qt backend through page turns, full-spread transitions, page
 * composition, overlays and previews, and checks the results through the reached-spread callback
 * and the pixels of the spread image, page images and canvas. The fixture opens a generated book,
 * records every reported spread and runs the engine until idle. Tests then call goToSpread or
 * startTransition and advance with step(), which returns 0 while work remains and 1 once idle.
 * Tests that need a given starting spread call jumpToSpread before initEngine, so the book opens
 * there.
 */
#include "engine/book_engine.h"

#include <gtest/gtest.h>

#include "engine/page_curl.h"
#include "engine_test_book.h"

namespace qw::engine {
namespace {

using test::kPageHeight;
using test::kPageWidth;
using test::qtBackend;

// Short aliases for the single page size; the spread is two pages side by side, so a right-page
// pixel sits at W + x.
constexpr int W = kPageWidth;
constexpr int H = kPageHeight;

// Each test gets a fresh engine and an empty reached list.
struct EngineFixture : ::testing::Test {
    BookEngine engine{qtBackend()};
    // Spread numbers in the order the engine reports them; tests clear it before a turn so that
    // only that turn's report is checked.
    std::vector<int> reached;

    // The handler is installed after init and the run to idle, so reached stays empty until the
    // test itself turns a page.
    void open(int innerRows, bool shadow = true, const std::string& style = "*")
    {
        // Kept in the fixture so that tests can re-init with the same book or compare against its
        // pages.
        book = test::makeTestBook(innerRows);
        ASSERT_OK(test::initEngine(engine, book, shadow, style));
        engine.setSpreadReachedHandler([this](int s) { reached.push_back(s); });
        test::runToIdle(engine);
    }
    // Turns with the curl at a speed that finishes in one step.
    void turnTo(int spread)
    {
        // From CurlStepCountFollowsTheSpeed, 316 and faster finish in one step, so 888 completes
        // the curl at once.
        engine.setFlipSpeed(888);
        engine.goToSpread(spread);
        test::runToIdle(engine);
    }
    // Reads the composed two-page spread image, not the canvas, so previews drawn on the canvas do
    // not show here.
    drawing::Argb spreadPixel(int x, int y) const { return engine.spreadImage()->pixel(x, y); }

    test::TestBook book;
};

// --- spreads and turning ---------------------------------------------------------------------

TEST_F(EngineFixture, GoToSpreadRefusesOutOfRangeAndDuringATurn)
{
    // Blank, cover, four inner pages, back cover and blank give 8 pages; spread 1 holds pages 1
    // and 2 and spread 4 holds pages 7 and 8.
    open(4);  // 8 pages, 4 spreads
    ASSERT_EQ(engine.pageCount(), 8);
    // None of these is accepted, not even a value a hair above the last spread; the target stays 1
    // and no turn starts.
    for (double a : {0.0, 0.5, 4.0000002, 5.0, -1.0}) {
        SCOPED_TRACE(a);
        engine.goToSpread(a);
        EXPECT_EQ(engine.targetSpreadNumber(), 1);
        EXPECT_TRUE(engine.idle());
    }
    // 3.6 rounds to 4, and the accepted target is returned.
    EXPECT_EQ(engine.goToSpread(3.6), 4);  // rounded
    // One step starts the curl, so the next request arrives mid-turn.
    engine.step();
    EXPECT_EQ(engine.goToSpread(2), 1);  // a turn runs: the answer is the current spread
    EXPECT_EQ(engine.targetSpreadNumber(), 4);
    // Only the accepted turn is reported; the refused request is not queued.
    test::runToIdle(engine);
    EXPECT_EQ(engine.currentSpreadNumber(), 4);
    EXPECT_EQ(reached, std::vector<int>{4});
}

TEST_F(EngineFixture, CurlStepCountFollowsTheSpeed)
{
    struct Case {
        int speed;
        int steps;
    } cases[] = {{58, 6}, {888, 1}, {316, 1}, {315, 2}};
    open(4);
    int spread = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        int corners = 0;
        // The corner handler fires once per curl step, so its count must equal the step count.
        engine.setCornerHandler([&](double, double) { ++corners; });
        engine.setFlipSpeed(c.speed);
        engine.goToSpread(spread + 1);
        reached.clear();
        int steps = 0;
        // The bound of 100 ends the loop if the reached handler never fires.
        while (reached.empty() && steps < 100) {
            // Even the step that finishes the turn returns 0; only the following one reports idle.
            EXPECT_EQ(engine.step(), 0);
            ++steps;
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(corners, c.steps);
        EXPECT_EQ(reached, std::vector<int>{spread + 1});
        EXPECT_EQ(engine.step(), 1);
        // Targets run 2, 3, 4, then after spread 4 the book jumps back to 1 so that the fourth
        // case turns to 2 again instead of asking for a spread past the end.
        spread = spread + 1 == 4 ? 0 : spread + 1;
        if (spread == 0) {
            engine.jumpToSpread(1);
            spread = 1;
        }
    }
}

TEST_F(EngineFixture, NegativeSpeedCancelsTheTurnAndReportsTheOldSpread)
{
    open(4);
    // Starting on spread 2 makes the turn to 3 a forward turn from an open spread.
    turnTo(2);
    reached.clear();
    engine.setFlipSpeed(58);
    engine.goToSpread(3);
    engine.step();
    engine.step();  // 116 pixels in
    // A negative speed moves the curl back: 116 − 100 = 16 after one step, below 0 after the next,
    // which cancels the turn and reports the spread it started from.
    engine.setFlipSpeed(-100);
    engine.step();  // 16
    EXPECT_TRUE(reached.empty());
    engine.step();  // below 0
    EXPECT_EQ(reached, std::vector<int>{2});
    EXPECT_EQ(engine.currentSpreadNumber(), 2);
    EXPECT_EQ(engine.targetSpreadNumber(), 2);
    EXPECT_EQ(engine.step(), 1);
    // The next turn starts its curl from the beginning again.
    engine.setFlipSpeed(58);
    engine.goToSpread(3);
    // Six steps, as for a fresh turn at 58, so the curl position was reset rather than kept below
    // zero.
    EXPECT_EQ(test::runToIdle(engine), 6);
}

TEST_F(EngineFixture, StopCancelsWithoutReportingAndBackwardTurnsWork)
{
    open(4);
    turnTo(3);
    reached.clear();
    engine.setFlipSpeed(58);
    engine.goToSpread(2);
    engine.step();
    // Unlike a reversed curl, stop() cancels silently: no report, and the spread stays 3.
    engine.stop();
    EXPECT_EQ(engine.step(), 1);
    EXPECT_EQ(engine.currentSpreadNumber(), 3);
    EXPECT_TRUE(reached.empty());
    // Backward to the closed front cover.
    engine.setFlipSpeed(888);
    engine.goToSpread(2);
    test::runToIdle(engine);
    engine.goToSpread(1);
    test::runToIdle(engine);
    EXPECT_EQ(reached, (std::vector<int>{2, 1}));
    // On spread 1 the right half of the spread shows the closed front cover.
    EXPECT_COLOUR(spreadPixel(W + 50, 300), test::kCover);
}

TEST_F(EngineFixture, ReloadKeepsTheSpreadUnlessJumpedAndStaysInsideASmallerBook)
{
    // Blank, cover, eight inner pages, back cover and blank.
    open(8);  // 12 pages, 6 spreads
    turnTo(5);
    // Re-init with the same book keeps spread 5 but resets the flip speed that turnTo raised.
    ASSERT_OK(test::initEngine(engine, book));
    EXPECT_EQ(engine.currentSpreadNumber(), 5);
    EXPECT_EQ(engine.flipSpeed(), kDefaultFlipSpeed);
    // A jump before re-init decides the spread the reloaded book opens on, with no turn pending.
    engine.jumpToSpread(2);
    ASSERT_OK(test::initEngine(engine, book));
    EXPECT_EQ(engine.currentSpreadNumber(), 2);
    EXPECT_TRUE(engine.idle());

    turnTo(6);
    // Two inner rows give 6 pages and 3 spreads, so spread 6 is clamped to 3, whose left page is
    // the back cover.
    auto smaller = test::makeTestBook(2);  // 6 pages
    ASSERT_OK(test::initEngine(engine, smaller));
    EXPECT_EQ(engine.currentSpreadNumber(), 3);
    EXPECT_EQ(engine.step(), 1);
    EXPECT_COLOUR(spreadPixel(50, 300), test::kBackCover);
}

TEST_F(EngineFixture, InitRefusesAnOddOrEmptyPageList)
{
    open(2);
    // An empty list, a single page (odd) or a zero width are refused, and the six-page book from
    // open(2) stays loaded and idle.
    EXPECT_EQ(engine.init(W, H, {common::Bytes()}, {}, {}, true).code(), StatusCode::InvalidArgument);
    EXPECT_EQ(engine.init(W, H, {}, {}, {}, true).code(), StatusCode::InvalidArgument);
    EXPECT_EQ(engine.init(0, H, book.loaded.pages, {}, {}, true).code(), StatusCode::InvalidArgument);
    EXPECT_EQ(engine.pageCount(), 6);  // the previous book stays
    EXPECT_EQ(engine.step(), 1);
}

TEST_F(EngineFixture, CurlShowsTheNewPageUnderTheFoldAndTheBackOfTheTurningPage)
{
    open(4);
    turnTo(2);
    engine.setFlipSpeed(58);
    engine.goToSpread(3);
    engine.step();
    engine.step();  // q = 116
    // Near the lifted corner the new right page (page 6, even) shows; the old right page
    // (page 4) elsewhere; the flap carries the new left page (page 5, odd).
    EXPECT_COLOUR(spreadPixel(2 * W - 5, H - 5), test::kRightDefault);
    EXPECT_COLOUR(spreadPixel(W + 40, 100), test::kRightDefault);
    EXPECT_COLOUR(spreadPixel(40, 100), test::kLeftDefault);
    // A point on the flap, well away from the fold's shadow.
    const FoldGeometry f = forwardFold(W, H, 116);
    const drawing::PointF onFlap{f.d1.x + 0.7 * (f.kFolded.x - f.d1.x), f.d1.y + 0.7 * (f.kFolded.y - f.d1.y)};
    EXPECT_COLOUR(spreadPixel(static_cast<int>(onFlap.x), static_cast<int>(onFlap.y)), test::kLeftDefault);
}

TEST_F(EngineFixture, RevealedPageShadowExceptWhenClosingOnTheBackCover)
{
    // Each case records the colour expected near the lifted corner and whether that spot is
    // darkened by the revealed-page shadow.
    struct Case {
        const char* name;
        int from;
        int to;
        drawing::Argb revealed;  // the page uncovered near the lifted corner
        bool shaded;
    } cases[] = {
        {"forward to an open spread", 2, 3, test::kRightDefault, true},
        {"forward onto the back cover", 3, 4, kColourKey, false},
        {"backward onto the front cover", 2, 1, kColourKey, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate engine per case lets the starting spread be set before init.
        BookEngine e{qtBackend()};
        auto b = test::makeTestBook(4);
        e.jumpToSpread(c.from);
        ASSERT_OK(test::initEngine(e, b));
        e.setFlipSpeed(58);
        e.goToSpread(c.to);
        e.step();
        e.step();  // q = 116
        FoldGeometry f = forwardFold(W, H, 116);
        // A backward turn curls from the other side, so its geometry is the forward fold mirrored
        // at the page width.
        if (c.to < c.from)
            f = mirroredFold(f, W);
        // Samples 5/30 of the way from d1 towards revealedShadowEnd.
        const double k = 5.0 / 30.0;
        const int x = static_cast<int>(f.d1.x + k * (f.revealedShadowEnd.x - f.d1.x));
        const int y = static_cast<int>(f.d1.y + k * (f.revealedShadowEnd.y - f.d1.y));
        // Shaded means the pixel differs from the uncovered colour by more than 6; closing forward
        // onto the back cover shows kColourKey unshaded, while closing backward onto the front
        // cover shows it shaded.
        EXPECT_EQ(!test::near(e.spreadImage()->pixel(x, y), c.revealed, 6), c.shaded);
    }
}

TEST_F(EngineFixture, EveryTransitionEndsShowingTheNewSpread)
{
    // Pages 5 and 6 get solid, clearly different colours so that spread 3 can be told apart from
    // spread 2, whose pages keep the side defaults.
    constexpr drawing::Argb kPage5 = drawing::makeArgb(255, 30, 30, 30);
    constexpr drawing::Argb kPage6 = drawing::makeArgb(255, 240, 240, 240);
    struct Case {
        FlipMode mode;
        bool forward;
    } cases[] = {
        {FlipMode::DissolveFine, true}, {FlipMode::WipeFromEdges, true}, {FlipMode::WipeFromSpine, true},
        {FlipMode::FadeIn, true},       {FlipMode::Blinds, true},        {FlipMode::WipeLeftToRight, true},
        {FlipMode::WipeTopToBottom, true}, {FlipMode::Swing, true},     {FlipMode::Swing, false},
        {FlipMode::SpinZoom, true},     {FlipMode::ZoomIn, true},        {FlipMode::DissolveTiles, true},
        {FlipMode::Slide, true},        {FlipMode::Slide, false},
    };
    auto b = test::makeTestBook(4);
    // Indices are zero-based: entries 4 and 5 are pages 5 and 6.
    b.loaded.pages[4] = test::solidPicture(kPage5);
    b.loaded.pages[5] = test::solidPicture(kPage6);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << (c.forward ? " forward" : " backward"));
        BookEngine e{qtBackend()};
        e.jumpToSpread(c.forward ? 2 : 3);
        // Shadow off, so spine shading cannot alter the samples taken 3 pixels from the spine.
        ASSERT_OK(test::initEngine(e, b, false));
        e.step();
        e.startTransition(c.mode, c.forward ? 3 : 2, c.forward);
        ASSERT_TRUE(e.transitionPlaying());
        test::runToIdle(e);
        const drawing::Argb left = c.forward ? kPage5 : test::kLeftDefault;
        const drawing::Argb right = c.forward ? kPage6 : test::kRightDefault;
        // Samples near both corners and at the centre of each page.
        for (const drawing::Point p : {drawing::Point{3, 3}, drawing::Point{W / 2, H / 2}, drawing::Point{W - 3, H - 3}}) {
            EXPECT_COLOUR(e.canvas()->pixel(p.x, p.y), left);
            EXPECT_COLOUR(e.canvas()->pixel(W + p.x, p.y), right);
        }
        // A further idle redraw still shows the new spread on the canvas.
        EXPECT_EQ(e.step(), 1);
        EXPECT_COLOUR(e.canvas()->pixel(W / 2, H / 2), left);
        EXPECT_COLOUR(e.canvas()->pixel(W + W / 2, H / 2), right);
    }
}

// --- composition -----------------------------------------------------------------------------

int darkPixels(const drawing::Image& image, int x0, int y0, int x1, int y1)
{
    // Counts pixels in the half-open rectangle [x0, x1) × [y0, y1) whose red, green and blue are
    // all below 100; a count above zero is read as something drawn there.
    int dark = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (const drawing::Argb c = image.pixel(x, y);
                drawing::redOf(c) < 100 && drawing::greenOf(c) < 100 && drawing::blueOf(c) < 100)
                ++dark;
    return dark;
}

TEST_F(EngineFixture, BackgroundsByIndexAndPageNumbersAnchoredOnBothSides)
{
    open(4);  // number offset 2: page 3 shows 1, page 4 shows 2
    turnTo(2);
    const drawing::Image& left = *engine.pageImage(1);
    const drawing::Image& right = *engine.pageImage(2);
    EXPECT_COLOUR(left.pixel(100, 100), test::kLeftDefault);
    EXPECT_COLOUR(right.pixel(100, 100), test::kRightDefault);
    // The band that holds the page numbers at the bottom of the page.
    const int y0 = 535;
    const int y1 = 570;
    // Left numbers start at x = 28; right numbers end at W - 28.
    EXPECT_GT(darkPixels(left, 28, y0, 60, y1), 0);
    EXPECT_EQ(darkPixels(left, 0, y0, 27, y1), 0);
    EXPECT_GT(darkPixels(right, W - 60, y0, W - 28, y1), 0);
    EXPECT_EQ(darkPixels(right, W - 27, y0, W, y1), 0);
    // Nothing dark on the rest of the right page, so the number is right-aligned against W − 28.
    EXPECT_EQ(darkPixels(right, 0, y0, W - 70, y1), 0);

    // The cover, the back cover and the blank pages carry no number.
    engine.jumpToSpread(1);
    ASSERT_OK(test::initEngine(engine, book));
    EXPECT_EQ(darkPixels(*engine.pageImage(2), 0, y0, W, y1), 0);
    engine.jumpToSpread(4);
    ASSERT_OK(test::initEngine(engine, book));
    // The left page of spread 4 is the back cover.
    EXPECT_EQ(darkPixels(*engine.pageImage(1), 0, y0, W, y1), 0);
    EXPECT_COLOUR(engine.pageImage(1)->pixel(100, 100), test::kBackCover);
}

TEST_F(EngineFixture, PageTextFillsTheTextRectangleMirroredOnRightPages)
{
    book = test::makeTestBook(4);
    book.look.textLeft = 25;
    book.look.textTop = 40;
    book.look.textWidth = 200;
    book.look.textHeight = 100;
    std::string longText;
    // Sixty repetitions of four characters overflow the rectangle, so both the width and the
    // height limits show.
    for (int k = 0; k < 60; ++k)
        longText += "书页文字";
    book.loaded.content.pageTexts[2] = longText;  // page 3, left
    book.loaded.content.pageTexts[3] = longText;  // page 4, right
    engine.jumpToSpread(2);
    // The empty number style draws no page number, so every dark pixel here comes from the text.
    ASSERT_OK(test::initEngine(engine, book, true, ""));
    const drawing::Image& left = *engine.pageImage(1);
    const drawing::Image& right = *engine.pageImage(2);
    // Left: x from 25 + 3, 18 pixels wider than the setting; right: mirrored, ending at W - 25 + 18.
    EXPECT_GT(darkPixels(left, 28, 40, 60, 140), 0);
    EXPECT_GT(darkPixels(left, 180, 40, 246, 140), 0);  // lines run the whole width
    EXPECT_EQ(darkPixels(left, 0, 0, 27, H), 0);
    EXPECT_EQ(darkPixels(left, 247, 0, W, H), 0);
    EXPECT_EQ(darkPixels(left, 0, 142, W, H), 0);  // cut at the rectangle's height
    EXPECT_EQ(darkPixels(left, 0, 0, W, 39), 0);
    // The right page mirrors the rectangle, 25 pixels in from its outer edge: it starts at W −
    // 225.
    const int x0 = W - 200 - 25;
    EXPECT_GT(darkPixels(right, x0, 40, x0 + 30, 140), 0);
    EXPECT_EQ(darkPixels(right, 0, 0, x0 - 1, H), 0);
    EXPECT_EQ(darkPixels(right, 0, 142, W, H), 0);
}

TEST_F(EngineFixture, NumberOffsetAndTotalInThePattern)
{
    book = test::makeTestBook(6);  // 10 pages: "#" is 6
    book.look.numberOffset = 7;   // pages 3 … 7 show none, page 8 shows 1
    ASSERT_OK(test::initEngine(engine, book, true, "#"));
    // Default speed; runToIdle completes the turn.
    engine.goToSpread(3);  // pages 5, 6
    test::runToIdle(engine);
    EXPECT_EQ(darkPixels(*engine.pageImage(1), 0, 535, W, 570), 0);
    EXPECT_EQ(darkPixels(*engine.pageImage(2), 0, 535, W, 570), 0);
    engine.setFlipSpeed(888);
    engine.goToSpread(4);  // pages 7, 8
    test::runToIdle(engine);
    EXPECT_EQ(darkPixels(*engine.pageImage(1), 0, 535, W, 570), 0);
    EXPECT_GT(darkPixels(*engine.pageImage(2), 0, 535, W, 570), 0);
}

TEST_F(EngineFixture, GutterShadowOnlyOnOpenSpreadsAndWhenSwitchedOn)
{
    struct Case {
        const char* name;
        int spread;
        bool shadow;
        bool shaded;
    } cases[] = {
        {"front cover", 1, true, false},
        {"open", 2, true, true},
        {"back cover", 4, true, false},
        {"switched off", 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookEngine e{qtBackend()};
        auto b = test::makeTestBook(4);
        e.jumpToSpread(c.spread);
        ASSERT_OK(test::initEngine(e, b, c.shadow));
        EXPECT_EQ(e.step(), 1);
        const drawing::Image& s = *e.spreadImage();
        // Compares a pixel 3 pixels from the spine with one 60 pixels away on each side; a
        // difference beyond 6 counts as spine shadow.
        const drawing::Argb far = s.pixel(W - 60, 300);
        const bool leftShaded = !test::near(s.pixel(W - 3, 300), far, 6);
        const bool rightShaded = !test::near(s.pixel(W + 3, 300), s.pixel(W + 60, 300), 6);
        EXPECT_EQ(leftShaded, c.shaded);
        EXPECT_EQ(rightShaded, c.shaded);
        // The canvas shows the spread.
        EXPECT_COLOUR(e.canvas()->pixel(W - 3, 300), s.pixel(W - 3, 300));
    }
}

TEST_F(EngineFixture, PagePicturesFallBackToTheDefaultOfTheirSide)
{
    book = test::makeTestBook(4);
    // 88 bytes cannot hold a picture, so page 3 shows the left default.
    book.loaded.pages[2] = common::Bytes(88, std::byte{1});  // too short for a picture
    book.loaded.pages[3] = test::solidPicture(test::kCover, 60, 60);
    ASSERT_OK(test::initEngine(engine, book));
    // Odd pages are left pages and fall back to the left background; even pages fall back to the
    // right one.
    EXPECT_EQ(engine.pagePicture(3), book.look.leftBackground);
    EXPECT_EQ(engine.pagePicture(4), book.loaded.pages[3]);
    EXPECT_EQ(engine.pagePicture(5), book.look.leftBackground);  // empty, odd
    EXPECT_EQ(engine.pagePicture(6), book.look.rightBackground);
    // The stored bytes are returned unchanged, even though they cannot be shown.
    EXPECT_EQ(engine.storedPagePicture(3), book.loaded.pages[2]);
    // Page numbers are 1-based; 0 and numbers past the end give an empty result.
    EXPECT_TRUE(engine.pagePicture(0).empty());
    EXPECT_TRUE(engine.pagePicture(99).empty());
}

TEST_F(EngineFixture, OverlaysAreComposedAndBaked)
{
    book = test::makeTestBook(4);
    PageOverlay& o = book.loaded.content.pageOverlays[3];  // page 4, right
    o.illustration = test::solidPicture(test::kCover);
    // x, y, width, height: the illustration covers x 20–70 and y 30–70, so (40, 50) is inside and
    // (80, 50) is outside.
    o.illustrationPosition = "20,30,50,40";
    o.title = "标题";
    o.titlePosition = "150,300";
    o.titleColour = 0;
    o.titleFontName = "宋体";
    o.titleFontSize = 20;
    o.titleFontStyle = 1;
    // With only two numbers, page 3's illustration is not drawn and its page keeps the left
    // default.
    book.loaded.content.pageOverlays[2].illustrationPosition = "1,2";  // too few numbers
    book.loaded.content.pageOverlays[2].illustration = test::solidPicture(test::kCover);
    engine.jumpToSpread(2);
    ASSERT_OK(test::initEngine(engine, book));
    const drawing::Image& right = *engine.pageImage(2);
    EXPECT_COLOUR(right.pixel(40, 50), test::kCover);
    EXPECT_COLOUR(right.pixel(80, 50), test::kRightDefault);
    EXPECT_GT(darkPixels(right, 150, 300, 220, 340), 0);
    EXPECT_COLOUR(engine.pageImage(1)->pixel(5, 5), test::kLeftDefault);

    struct Case {
        bool illustration;
        bool title;
    } cases[] = {{true, false}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.illustration << c.title);
        // Each baked page decodes to a full-width image containing only the chosen layers.
        auto baked = engine.bakeOverlays(false, c.illustration, c.title);
        ASSERT_OK(baked);
        auto image = qtBackend().decodeImage(*baked);
        ASSERT_OK(image);
        EXPECT_EQ((*image)->width(), W);
        EXPECT_COLOUR((*image)->pixel(40, 50), c.illustration ? test::kCover : test::kRightDefault);
        EXPECT_EQ(darkPixels(**image, 150, 300, 220, 340) > 0, c.title);
        // Baked images never carry the page number.
        EXPECT_EQ(darkPixels(**image, 0, 535, W, 570), 0);  // no page number
    }
}

TEST_F(EngineFixture, DamagedOverlaysAreLeftOutAndTheRestIsDrawn)
{
    // Empty, too few numbers, non-numeric, huge, NaN, negative and empty fields; each must leave
    // the page drawable.
    const char* positions[] = {"", "1,2,3", "a,b,c,d", "1e300,0,50,50", "0,0,1e300,1e300", "nan,0,5,5",
                               "-5,-5,-10,-10", ",,,,"};
    for (const char* position : positions) {
        SCOPED_TRACE(position);
        BookEngine e{qtBackend()};
        auto b = test::makeTestBook(4);
        PageOverlay& o = b.loaded.content.pageOverlays[2];  // page 3
        o.illustration = test::solidPicture(test::kCover);
        o.illustrationPosition = position;
        o.title = "标题";
        o.titlePosition = position;
        // An unknown font and a negative size must not stop the page from being drawn.
        o.titleFontName = "no such font";
        o.titleFontSize = -3;
        e.jumpToSpread(2);
        ASSERT_OK(test::initEngine(e, b));
        // Away from any overlay the page still shows its default, and baking still succeeds.
        EXPECT_COLOUR(e.pageImage(1)->pixel(200, 20), test::kLeftDefault);
        ASSERT_OK(e.bakeOverlays(true, true, true));
    }
    // A broken illustration is left out; a broken page picture gives way to the side's default
    // background, and the page is named.
    BookEngine e{qtBackend()};
    auto b = test::makeTestBook(4);
    // 500 bytes that are not a picture make page 3 fall back to the left default and be listed in
    // damagedPages.
    b.loaded.pages[2] = common::Bytes(500, std::byte{0x42});
    b.loaded.content.pageOverlays[2].illustration = common::toBytes("not a picture");
    b.loaded.content.pageOverlays[2].illustrationPosition = "0,0,50,50";
    e.jumpToSpread(2);
    ASSERT_OK(test::initEngine(e, b));
    EXPECT_COLOUR(e.pageImage(1)->pixel(100, 100), test::kLeftDefault);
    EXPECT_COLOUR(e.pageImage(2)->pixel(100, 100), test::kRightDefault);
    EXPECT_EQ(e.damagedPages(), std::vector<int>{3});
}

TEST_F(EngineFixture, TextPreviewOnARightPageUsesItsEditBackgroundAndMirroredRectangle)
{
    book = test::makeTestBook(4);
    book.look.textWidth = 200;
    // The stored text must be replaced by the preview, not drawn beneath it.
    book.loaded.content.pageTexts[3] = "旧的文字不应出现";
    engine.jumpToSpread(2);
    ASSERT_OK(test::initEngine(engine, book));
    // The edit background of page 4 is prepared before the preview is drawn onto it.
    engine.prepareEditBackground(4);
    engine.previewPageText("新的文字新的文字", 4);
    const drawing::Surface& canvas = *engine.canvas();
    auto dark = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += drawing::redOf(canvas.pixel(x, y)) < 100 && drawing::greenOf(canvas.pixel(x, y)) < 100 &&
                     drawing::blueOf(canvas.pixel(x, y)) < 100;
        return n;
    };
    // On the canvas the right page starts at W, so the mirrored 200-wide rectangle starts at 2W −
    // 225.
    const int x0 = 2 * W - 200 - 25;
    EXPECT_GT(dark(x0, x0 + 40, 40, 70), 0);
    EXPECT_EQ(dark(W + 31, x0 - 1, 40, 70), 0);
    // The right page's spine shadow of the edit background; no page number on it.
    EXPECT_FALSE(test::near(canvas.pixel(W + 1, 300), canvas.pixel(W + 60, 300), 6));
    EXPECT_EQ(dark(W + 31, 2 * W, 535, 570), 0);
}

TEST_F(EngineFixture, PreviewsDrawOnTheCanvasOnly)
{
    open(4);
    turnTo(2);
    // Previews page 3, the left page of spread 2.
    engine.prepareEditBackground(3);
    engine.previewPageText("预览文字预览文字", 3);
    const drawing::Surface& canvas = *engine.canvas();
    EXPECT_GT([&] {
        int dark = 0;
        for (int x = 28; x < 200; ++x)
            for (int y = 40; y < 70; ++y)
                dark += drawing::redOf(canvas.pixel(x, y)) < 100 ? 1 : 0;
        return dark;
    }(), 0);
    EXPECT_EQ(engine.spreadImage()->pixel(100, 100), 0u);  // cleared after the preview

    // A redraw clears the text preview before the placement box is drawn.
    engine.step();
    engine.showPlacementBox(100, 200, 500.0, 50.0);  // cut at the spine on both pages
    const drawing::Argb frame = drawing::makeArgb(255, 128, 0, 0);
    // Cut to 216 pixels: (100, 200, 216, 50) and its mirror (316, 200, 216, 50).
    EXPECT_TRUE(test::near(canvas.pixel(150, 200), frame, 40));
    EXPECT_TRUE(test::near(canvas.pixel(W + 100, 200), frame, 40));
    // The right edge of the mirrored box at x = W + 216, half-way down its 50-pixel height.
    EXPECT_TRUE(test::near(canvas.pixel(W + 216, 225), frame, 60));
    EXPECT_FALSE(test::near(canvas.pixel(W + 250, 200), frame, 40));
    EXPECT_FALSE(test::near(canvas.pixel(60, 200), frame, 40));
    // Inside the left box but away from its border.
    EXPECT_FALSE(test::near(canvas.pixel(200, 225), frame, 40));  // an outline, not a fill
}

TEST_F(EngineFixture, TitlePreviewLandsOnThePageItStartsOn)
{
    open(4);
    turnTo(2);
    auto font = qtBackend().createFont("宋体", 20, 0, drawing::FontUnit::Point);
    ASSERT_OK(font);
    const auto brush = qtBackend().createSolidBrush(0xFF000000);
    const drawing::Surface& canvas = *engine.canvas();
    auto darkOnCanvas = [&](int x0, int x1) {
        int dark = 0;
        for (int y = 100; y < 140; ++y)
            for (int x = x0; x < x1; ++x)
                dark += drawing::redOf(canvas.pixel(x, y)) < 100 && drawing::greenOf(canvas.pixel(x, y)) < 100;
        return dark;
    };
    // Starts at W + 40, so the whole title stays on the right page.
    engine.previewTitle("标题标题", W + 40, 100, *brush, **font);
    EXPECT_GT(darkOnCanvas(W + 40, W + 200), 0);
    EXPECT_EQ(darkOnCanvas(0, W), 0);
    engine.step();
    EXPECT_EQ(darkOnCanvas(W + 40, W + 200), 0);  // a preview lasts until the next redraw
}

}  // namespace
}  // namespace qw::engine
