// Where a box over the spread lands, and the texts its rows store.
#include <gtest/gtest.h>

#include "bookfile/overlay_placement.h"

namespace qw::bookfile {
namespace {

TEST(OverlayPlacementTest, TitlePageAndPosition)
{
    struct Case {
        const char* name;
        BoxRect box;
        int canvasWidth;
        int spread;
        int page;
        const char* position;
    };
    const Case cases[] = {
        {"right half, odd canvas", {400, 50, 280, 32}, 633, 3, 6, "83.5,12"},
        {"left half", {52, 312, 280, 32}, 802, 3, 5, "52,274"},
        {"exactly on the spine is left", {401, 100, 280, 32}, 802, 2, 3, "401,62"},
        {"a pixel past the spine", {402, 100, 280, 32}, 802, 2, 4, "1,62"},
        {"above the top", {10, 20, 280, 32}, 802, 2, 3, "10,-18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TitlePlacement t = placeTitle(c.box, c.canvasWidth, c.spread);
        EXPECT_EQ(t.page, c.page);
        EXPECT_EQ(titlePositionText(t), c.position);
    }
}

TEST(OverlayPlacementTest, IllustrationPartsAroundTheSpine)
{
    struct Case {
        const char* name;
        BoxRect box;
        int canvasWidth;
        int leftPage;
        const char* leftPosition;
        int splitAt;
        int rightPage;  // 0: no right part
        const char* rightPosition;
    };
    const Case cases[] = {
        {"left page", {52, 312, 338, 188}, 802, 5, "52,312,338,188", 338, 0, ""},
        {"right page, odd canvas", {400, 40, 100, 50}, 633, 6, "83.5,40,100,50", 100, 0, ""},
        {"crossing, even canvas", {300, 10, 200, 60}, 802, 5, "300,10,101,60", 101, 6, "0,10,99,60"},
        {"crossing, odd canvas", {300, 10, 200, 60}, 633, 5, "300,10,16.5,60", 16, 6, "0,10,183.5,60"},
        {"ends on the spine", {201, 0, 200, 60}, 802, 5, "201,0,200,60", 200, 0, ""},
        // Less than a pixel on one side: no sliver of a picture is cut off.
        {"half a pixel left of the spine", {316, 0, 100, 60}, 633, 6, "0,0,100,60", 100, 0, ""},
        {"half a pixel right of the spine", {217, 0, 100, 60}, 633, 5, "217,0,100,60", 100, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IllustrationPlacement p = placeIllustration(c.box, c.canvasWidth, 3);
        EXPECT_EQ(p.left.page, c.leftPage);
        EXPECT_EQ(illustrationPositionText(p.left), c.leftPosition);
        EXPECT_EQ(p.splitAt, c.splitAt);
        EXPECT_EQ(p.boxWidth, c.box.width);
        EXPECT_EQ(p.boxHeight, c.box.height);
        ASSERT_EQ(p.crosses(), c.rightPage != 0);
        if (p.right) {
            EXPECT_EQ(p.right->page, c.rightPage);
            EXPECT_EQ(illustrationPositionText(*p.right), c.rightPosition);
        }
    }
}

TEST(OverlayPlacementTest, NumberAndStyleTexts)
{
    EXPECT_EQ(fontSizeText(16), "16");
    EXPECT_EQ(fontSizeText(10.5), "10.5");
    EXPECT_EQ(fontSizeText(10.1234567), "10.1235");
    EXPECT_EQ(titleStyleText("宋体", 16, 1), "宋体,16,1");
    EXPECT_EQ(titleStyleText("Noto Sans", 10.5, fontStyleBits(true, true, false, true)), "Noto Sans,10.5,11");
    EXPECT_EQ(illustrationPositionText({1, 1.0 / 3, 2, 3, 4}), "0.3333333333333,2,3,4");
}

TEST(OverlayPlacementTest, HandlesFollowTheBoxSize)
{
    const HandleLayout l = layoutHandles(338, 188);
    auto at = [&](Handle h) { return l.handles[static_cast<std::size_t>(h)]; };
    EXPECT_EQ(at(Handle::Left).left, 0);
    EXPECT_EQ(at(Handle::Left).height, 178);
    EXPECT_EQ(at(Handle::Right).left, 333);
    EXPECT_EQ(at(Handle::Bottom).top, 183);
    EXPECT_EQ(at(Handle::Top).width, 328);
    EXPECT_EQ(at(Handle::BottomRight).left, 333);
    EXPECT_EQ(at(Handle::BottomRight).top, 183);
    EXPECT_EQ(l.okLeft, 149);
    EXPECT_EQ(l.okTop, 82);
    EXPECT_EQ(l.cancelLeft, 197);

    const BoxRect box{100, 100, 200, 80};
    const BoxRect grown = resizedBox(box, Handle::BottomRight, 30, 20, 20);
    EXPECT_EQ(grown.left, 100);
    EXPECT_EQ(grown.width, 230);
    EXPECT_EQ(grown.height, 100);
    const BoxRect fromLeft = resizedBox(box, Handle::TopLeft, 500, -10, 20);
    EXPECT_EQ(fromLeft.left, 280);  // stops at the smallest width, the right edge stays
    EXPECT_EQ(fromLeft.width, 20);
    EXPECT_EQ(fromLeft.top, 90);
    EXPECT_EQ(fromLeft.height, 90);
}

}  // namespace
}  // namespace qw::bookfile
