// The Qt backend's own filler of a polygon with a turned picture and a shade over it (the back of
// the turning page and its shadow): the shade lies on the picture before the polygon's smoothed
// edges are blended, so an edge the two share shows nothing of what lay there unshaded.
#include <gtest/gtest.h>

#include <QImage>

#include <random>
#include <utility>
#include <sstream>

#include "drawing/backend.h"
#include "drawing/qt/qt_row_filler.h"
#include "drawing/row_filler.h"
#include "qt_row_filler_reference.h"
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
        ShadeEdges edges;
    } cases[] = {{"solid shade", solid.get(), ShadeEdges::Smoothed},
                 {"gradient shade", ramp->get(), ShadeEdges::Smoothed},
                 {"sharp solid shade", solid.get(), ShadeEdges::Sharp},
                 {"sharp gradient shade", ramp->get(), ShadeEdges::Sharp}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = makeCanvas(240, 200);
        canvas.graphics->clear(kShadedWhite);
        canvas.graphics->fillPathShaded(**picture, *path, *c.shade, *path, c.edges);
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
    canvas.graphics->fillPathShaded(**picture, *path, *shade, *area, ShadeEdges::Smoothed);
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

// Premultiplied noise with some translucent and some transparent pixels, so that every channel
// of every sample and every blend counts.
QImage noise(int width, int height, std::uint32_t seed)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int kind = static_cast<int>(random() % 8);
            const int a = kind == 0 ? 0 : kind == 1 ? static_cast<int>(random() % 256) : 255;
            row[x] = qRgba(static_cast<int>(random() % (a + 1)), static_cast<int>(random() % (a + 1)),
                           static_cast<int>(random() % (a + 1)), a);
        }
    }
    return image;
}

// The filler's runs, four and eight pixels at a time, give the pixels of the one-pixel-at-a-time
// filler it replaced, on every kind of placement, edge and shade, over a background it blends
// with; opaque pictures take the runs that store without blending.
TEST(QtRowFillerTest, SamplingFourAtATimeKeepsThePixelsOfOneAtATime)
{
    const QImage picture = noise(137, 93, 7);
    QImage opaque = noise(137, 93, 13);
    for (int y = 0; y < opaque.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(opaque.scanLine(y));
        for (int x = 0; x < opaque.width(); ++x)
            row[x] = qRgb(qRed(row[x]), qGreen(row[x]), qBlue(row[x]));
    }
    const QImage background = noise(220, 170, 11);
    const QPolygonF slanted({{12.3, 8.6}, {205.2, 30.1}, {180.7, 160.4}, {3.5, 120.9}});
    const QPolygonF beyond({{-40, -30}, {260, -10}, {240, 200}, {-20, 190}});  // past the target
    const QPolygonF notch({{20, 20}, {200, 20}, {110, 80}, {200, 150}, {20, 150}});  // concave
    const QPolygonF band({{0, 40.5}, {220, 70.25}, {220, 100.5}, {0, 70.75}});
    const qt::RowShade solid{{0, 0}, {1, 0}, 0x80200000, 0x80200000, true, band};
    const qt::RowShade ramp{{30.5, 40}, {60.25, 75}, 0xA0000000, 0, true, band};
    const qt::RowShade mirrored{{100, 10}, {100, 41.5}, 0x58101010, 0x08010101, false, slanted};
    const qt::RowShade over{{0, 0}, {1, 0}, 0x58000000, 0x58000000, true, slanted};  // the polygon's own
    // Taken by pixel centres: across the fill, and over the polygon's own edges.
    const qt::RowShade sharpRamp{{30.5, 40}, {60.25, 75}, 0xA0000000, 0, true, band, true};
    const qt::RowShade sharpOver{{100, 10}, {100, 41.5}, 0x58101010, 0x08010101, false, slanted, true};
    struct Case {
        const char* name;
        QTransform place;
        const QPolygonF* polygon;
        const qt::RowShade* shade;
        const QImage* picture = nullptr;  // else `picture`
    } cases[] = {
        {"turned", QTransform().translate(60, -20).rotate(23), &slanted, &ramp},
        {"turned back, steep", QTransform().translate(30, 150).rotate(-78), &slanted, &mirrored},
        {"quarter turn", QTransform().translate(150, 10).rotate(90), &beyond, nullptr},
        {"scaled up, past the picture", QTransform().translate(-5.3, 4.7).scale(1.7, 1.9), &beyond, &solid},
        {"scaled down and mirrored", QTransform().translate(190.4, 7.2).scale(-0.6, 0.8), &notch, &ramp},
        {"sub-pixel offset", QTransform::fromTranslate(40.37, 30.61), &notch, &mirrored},
        {"whole pixels", QTransform::fromTranslate(41, 29), &slanted, &ramp},
        {"whole pixels, past the picture", QTransform::fromTranslate(-30, 90), &beyond, &solid},
        {"turned, opaque", QTransform().translate(60, -20).rotate(23), &slanted, &ramp, &opaque},
        {"whole pixels, opaque", QTransform::fromTranslate(41, 29), &slanted, &ramp, &opaque},
        {"whole pixels, opaque, shaded all over", QTransform::fromTranslate(41, 29), &slanted, &over, &opaque},
        {"turned, shaded all over", QTransform().translate(60, -20).rotate(23), &slanted, &over},
        {"turned, sharp shade", QTransform().translate(60, -20).rotate(23), &slanted, &sharpRamp},
        {"sub-pixel offset, sharp shade all over", QTransform::fromTranslate(40.37, 30.61), &slanted, &sharpOver},
        {"turned, opaque, sharp shade", QTransform().translate(60, -20).rotate(23), &slanted, &sharpRamp, &opaque},
    };
    // Eight at a time where the processor can, and four at a time.
    const bool wide = allowWideVectorsForTesting(true);
    for (const Case& c : cases) {
        for (const auto& [smooth, eight] : {std::pair{true, true}, {false, true}, {true, false}, {false, false}}) {
            SCOPED_TRACE(testing::Message() << c.name << (smooth ? ", smoothed" : ", unsmoothed")
                                            << (eight ? "" : ", four at a time"));
            (void)allowWideVectorsForTesting(eight);
            const QImage& from = c.picture != nullptr ? *c.picture : picture;
            QImage fast = background.copy();
            QImage reference = background.copy();
            ASSERT_TRUE(qt::fillPolygonWithPicture(fast, *c.polygon, smooth, from, c.place, c.shade));
            ASSERT_TRUE(qt::reference::fillPolygonWithPicture(reference, *c.polygon, smooth, from, c.place, c.shade));
            int wrong = 0;
            std::ostringstream first;
            for (int y = 0; y < fast.height(); ++y) {
                for (int x = 0; x < fast.width(); ++x) {
                    const QRgb got = fast.pixel(x, y);
                    const QRgb want = reference.pixel(x, y);
                    if (!test::near(got, want, 2) && wrong++ == 0)
                        first << "(" << x << "," << y << ") 0x" << std::hex << got << " instead of 0x" << want;
                }
            }
            EXPECT_EQ(wrong, 0) << first.str();
            EXPECT_NE(fast, background);
        }
    }
    (void)allowWideVectorsForTesting(wide);
}

// A sharp shade is its area grown by half a pixel's diagonal; an area that cannot be grown so
// (not convex, or with a corner that would reach far out) is laid on smoothed instead.
TEST(QtRowFillerTest, ASharpShadeThatCannotBeGrownIsSmoothed)
{
    const QImage picture = noise(137, 93, 5);
    const QImage background = noise(220, 170, 3);
    const QPolygonF fill({{10.3, 5.6}, {210.2, 12.1}, {200.7, 160.4}, {6.5, 150.9}});
    const QPolygonF notch({{20, 20}, {200, 20}, {110, 80}, {200, 150}, {20, 150}});
    const QPolygonF needle({{15.2, 30.4}, {205.7, 34.1}, {15.9, 37.3}});  // a corner of about 2 degrees
    const QTransform place = QTransform().translate(60, -20).rotate(23);
    for (const QPolygonF* area : {&notch, &needle}) {
        SCOPED_TRACE(area == &notch ? "not convex" : "a sharp corner");
        qt::RowShade smoothed{{30.5, 40}, {60.25, 75}, 0xA0000000, 0, true, *area, false};
        qt::RowShade sharp = smoothed;
        sharp.sharp = true;
        QImage a = background.copy();
        QImage b = background.copy();
        ASSERT_TRUE(qt::fillPolygonWithPicture(a, fill, true, picture, place, &smoothed));
        ASSERT_TRUE(qt::fillPolygonWithPicture(b, fill, true, picture, place, &sharp));
        EXPECT_EQ(a, b);
    }
}

}  // namespace
}  // namespace qw::drawing
