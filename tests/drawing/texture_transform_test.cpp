// Texture brushes that carry a transform, and texture brushes as snapshots of their picture.
#include <gtest/gtest.h>

#include "drawing/backend.h"
#include "qt_test_env.h"

namespace qw::drawing {
namespace {

using test::makeCanvas;
using test::qtBackend;

constexpr Argb kRed = 0xFFFF0000;
constexpr Argb kBlue = 0xFF0000FF;
constexpr Argb kGreen = 0xFF00FF00;

// 20 × 10: the left half red, the right half blue.
std::unique_ptr<Image> halves()
{
    auto c = makeCanvas(20, 10);
    c.graphics->fillRectangle(*qtBackend().createSolidBrush(kRed), {0, 0, 10, 10});
    c.graphics->fillRectangle(*qtBackend().createSolidBrush(kBlue), {10, 0, 10, 10});
    c.graphics.reset();
    return std::move(c.image);
}

TEST(TextureTransformTest, TheTransformPlacesThePictureAndItsClampedArea)
{
    auto picture = halves();
    auto brush = qtBackend().createTextureBrush(*picture, WrapMode::Clamp);
    ASSERT_OK(brush);
    // Turned a quarter clockwise, then moved right: the picture stands in x 20 … 30, y 0 … 20,
    // its left (red) half on top.
    ASSERT_TRUE((*brush)->setTransform(Transform::rotation(90) * Transform::translation(30, 0)));
    auto c = makeCanvas(40, 40);
    c.graphics->setSmoothing(false);
    c.graphics->fillRectangle(**brush, {0, 0, 40, 40});
    EXPECT_EQ(c.image->pixel(25, 5), kRed);
    EXPECT_EQ(c.image->pixel(25, 15), kBlue);
    EXPECT_EQ(c.image->pixel(10, 10), 0u);  // clamped: nothing beside the picture
    EXPECT_EQ(c.image->pixel(25, 30), 0u);

    // Tiled, the same transform repeats the picture beyond it.
    auto tiled = qtBackend().createTextureBrush(*picture, WrapMode::Tile);
    ASSERT_OK(tiled);
    ASSERT_TRUE((*tiled)->setTransform(Transform::rotation(90) * Transform::translation(30, 0)));
    auto t = makeCanvas(40, 40);
    t.graphics->fillRectangle(**tiled, {0, 0, 40, 40});
    EXPECT_EQ(t.image->pixel(15, 5), kRed);
    EXPECT_EQ(t.image->pixel(25, 25), kRed);

    EXPECT_FALSE((*tiled)->setTransform(Transform::scaling(0, 1)));
}

// The brush keeps the picture as it was when the brush was made, whether or not something was
// drawing on the picture at that moment.
// Unsmoothed, on whole pixels (the page the curl uncovers): exactly the pixels whose centres lie
// inside the shape take the picture, blended over what is there where it is not opaque.
TEST(TextureTransformTest, UnsmoothedWholePixelFillCoversThePixelCentresInside)
{
    auto c0 = makeCanvas(20, 10);
    c0.graphics->fillRectangle(*qtBackend().createSolidBrush(kRed), {0, 0, 10, 10});
    c0.graphics->fillRectangle(*qtBackend().createSolidBrush(0x800000FF), {10, 0, 10, 10});
    c0.graphics.reset();
    auto brush = qtBackend().createTextureBrush(*c0.image, WrapMode::Clamp);
    ASSERT_OK(brush);
    ASSERT_TRUE((*brush)->setTransform(Transform::translation(7, 3)));
    const PointF shape[] = {{4.3, 1.2}, {33.6, 6.7}, {12.2, 19.4}};
    auto path = qtBackend().createPath();
    path->addPolygon(shape);
    auto c = makeCanvas(40, 30);
    c.graphics->clear(kGreen);
    c.graphics->setSmoothing(false);
    c.graphics->translateTransform(2, 1);
    c.graphics->fillPath(**brush, *path);
    auto side = [](PointF a, PointF b, PointF p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    int inside = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const PointF p{x + 0.5 - 2, y + 0.5 - 1};  // the pixel centre in the shape's space
            const double s1 = side(shape[0], shape[1], p);
            const double s2 = side(shape[1], shape[2], p);
            const double s3 = side(shape[2], shape[0], p);
            const bool in = s1 > 0 && s2 > 0 && s3 > 0;
            const int px = x - 9;  // picture pixel: moved by (7, 3) and the world's (2, 1)
            const int py = y - 4;
            Argb want = kGreen;
            if (in && px >= 0 && px < 20 && py >= 0 && py < 10)
                want = px < 10 ? kRed : 0xFF0000FF;
            if (want == 0xFF0000FF)
                want = 0xFF008080;  // half blue over green
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_TRUE(test::near(c.image->pixel(x, y), want, 2))
                << std::hex << c.image->pixel(x, y) << " vs " << want;
            inside += in && want != kGreen;
        }
    }
    EXPECT_GT(inside, 60);
}

TEST(TextureTransformTest, ABrushKeepsThePictureItWasMadeFrom)
{
    for (bool drawingWhileMade : {false, true}) {
        SCOPED_TRACE(drawingWhileMade);
        auto c = makeCanvas(8, 8);
        c.graphics->clear(kGreen);
        if (!drawingWhileMade)
            c.graphics.reset();
        auto brush = qtBackend().createTextureBrush(*c.image, WrapMode::Tile);
        ASSERT_OK(brush);
        if (!drawingWhileMade) {
            auto again = qtBackend().createGraphics(*c.image);
            ASSERT_OK(again);
            c.graphics = std::move(again).value();
        }
        c.graphics->clear(kRed);
        auto out = makeCanvas(8, 8);
        out.graphics->fillRectangle(**brush, {0, 0, 8, 8});
        EXPECT_EQ(out.image->pixel(4, 4), kGreen);
        EXPECT_EQ(c.image->pixel(4, 4), kRed);
    }
}

}  // namespace
}  // namespace qw::drawing
