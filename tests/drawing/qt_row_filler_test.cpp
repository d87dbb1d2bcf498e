// The Qt backend's own filler of a polygon with a turned picture and a shade over it (the back of
// the turning page and its shadow): the shade lies on the picture before the polygon's smoothed
// edges are blended, so an edge the two share shows nothing of what lay there unshaded.
#include <gtest/gtest.h>

#include <sstream>

#include "drawing/backend.h"
#include "qt_test_env.h"

namespace qw::drawing {
namespace {

using test::makeCanvas;
using test::qtBackend;

// White shaded by black at alpha 128 is this grey; on a background of it, a shaded white fill
// must not show at all, neither inside nor along its smoothed edges.
constexpr Argb kShadedWhite = 0xFF7F7F7F;

TEST(QtRowFillerTest, AShadeOverTheWholeFillLeavesNoEdge)
{
    auto white = makeCanvas(200, 150);
    white.graphics->clear(0xFFFFFFFF);
    white.graphics.reset();
    auto picture = qtBackend().createTextureBrush(*white.image, WrapMode::Clamp);
    ASSERT_OK(picture);
    ASSERT_TRUE((*picture)->setTransform(Transform::rotation(20) * Transform::translation(60, -10)));
    const PointF slanted[] = {{70.3, 20.6}, {180.2, 60.1}, {120.7, 170.4}, {50.5, 110.9}};
    auto path = qtBackend().createPath();
    path->addPolygon(slanted);
    auto solid = qtBackend().createSolidBrush(0x80000000);
    auto ramp = qtBackend().createLinearGradientBrush({0, 0}, {400, 0}, 0x80000000, 0x80000000, WrapMode::Tile);
    ASSERT_OK(ramp);
    struct Case {
        const char* name;
        const Brush* shade;
    } cases[] = {{"solid shade", solid.get()}, {"gradient shade", ramp->get()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = makeCanvas(240, 200);
        canvas.graphics->clear(kShadedWhite);
        canvas.graphics->fillPathShaded(**picture, *path, *c.shade, *path);
        canvas.graphics.reset();
        int wrong = 0;
        std::ostringstream first;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 240; ++x) {
                if (!test::near(canvas.image->pixel(x, y), kShadedWhite, 2) && wrong++ == 0)
                    first << "(" << x << "," << y << ") 0x" << std::hex << canvas.image->pixel(x, y);
            }
        }
        EXPECT_EQ(wrong, 0) << first.str();
    }
}

// Where the shade covers only part of the fill, the rest shows the picture and the shade's own
// edge inside the fill is smoothed; nothing is drawn beyond the picture.
TEST(QtRowFillerTest, TheShadeStaysInItsAreaAndThePictureInItsOutline)
{
    auto white = makeCanvas(100, 100);
    white.graphics->clear(0xFFFFFFFF);
    white.graphics.reset();
    auto picture = qtBackend().createTextureBrush(*white.image, WrapMode::Clamp);
    ASSERT_OK(picture);
    ASSERT_TRUE((*picture)->setTransform(Transform::translation(20.5, 20)));  // x 20.5 … 120.5
    const PointF square[] = {{10, 30}, {150, 30}, {150, 90}, {10, 90}};
    const PointF left[] = {{10, 30}, {60.5, 30}, {60.5, 90}, {10, 90}};
    auto path = qtBackend().createPath();
    path->addPolygon(square);
    auto area = qtBackend().createPath();
    area->addPolygon(left);
    auto shade = qtBackend().createSolidBrush(0xFF000000);
    auto canvas = makeCanvas(160, 120);
    canvas.graphics->clear(0xFF0000FF);
    canvas.graphics->fillPathShaded(**picture, *path, *shade, *area);
    canvas.graphics.reset();
    EXPECT_EQ(canvas.image->pixel(40, 60), 0xFF000000u);   // shaded
    EXPECT_EQ(canvas.image->pixel(90, 60), 0xFFFFFFFFu);   // picture
    EXPECT_EQ(canvas.image->pixel(130, 60), 0xFF0000FFu);  // beyond the picture
    EXPECT_EQ(canvas.image->pixel(15, 60), 0xFF0000FFu);
    EXPECT_EQ(canvas.image->pixel(40, 25), 0xFF0000FFu);   // outside the polygon
    EXPECT_TRUE(test::near(canvas.image->pixel(60, 60), 0xFF808080, 3))  // the shade's edge, half
        << std::hex << canvas.image->pixel(60, 60);
    EXPECT_TRUE(test::near(canvas.image->pixel(120, 60), 0xFF8080FF, 3))  // the picture's edge, half
        << std::hex << canvas.image->pixel(120, 60);
}

}  // namespace
}  // namespace qw::drawing
