#include "bookfile/overlay_placement.h"

#include <algorithm>
#include <cstdio>

#include "common/number_text.h"

namespace qw::bookfile {

namespace {

double spineOf(int canvasWidth) { return canvasWidth / 2.0; }

}  // namespace

TitlePlacement placeTitle(const BoxRect& box, int canvasWidth, int spread)
{
    const double h = spineOf(canvasWidth);
    TitlePlacement t;
    const bool right = box.left - h > kPlacementTolerance;
    t.page = right ? 2 * spread : 2 * spread - 1;
    t.x = right ? box.left - h : box.left;
    t.y = box.top - kTitleAboveBox;
    return t;
}

IllustrationPlacement placeIllustration(const BoxRect& box, int canvasWidth, int spread)
{
    const double h = spineOf(canvasWidth);
    const double l = box.left;
    IllustrationPlacement p;
    p.boxWidth = box.width;
    p.boxHeight = box.height;
    p.splitAt = box.width;
    const bool right = l - h > kPlacementTolerance;
    p.left = {right ? 2 * spread : 2 * spread - 1, right ? l - h : l, double(box.top), double(box.width),
              double(box.height)};
    const bool crosses = l + box.width - h > kPlacementTolerance && l - h < -kPlacementTolerance;
    // A part narrower than a pixel cannot be cut off: a box starting less than a pixel before
    // the spine goes to the right page, one ending less than a pixel after it stays left.
    if (crosses && static_cast<int>(h - l) < 1) {
        p.left.page = 2 * spread;
        p.left.x = 0;
        return p;
    }
    if (crosses && static_cast<int>(box.width - (h - l)) >= 1) {
        const double leftWidth = h - l;
        p.left.width = leftWidth;
        p.splitAt = static_cast<int>(leftWidth);
        p.right = IllustrationPart{p.left.page + 1, 0, double(box.top), box.width - leftWidth, double(box.height)};
    }
    return p;
}

IllustrationPlacement illustrationOnPage(int page, int x, int y, int width, int height)
{
    IllustrationPlacement p;
    p.left = {page, double(x), double(y), double(width), double(height)};
    p.boxWidth = width;
    p.boxHeight = height;
    p.splitAt = width;
    return p;
}

std::string titlePositionText(const TitlePlacement& title)
{
    return common::realText(title.x) + "," + common::realText(title.y);
}

std::string illustrationPositionText(const IllustrationPart& part)
{
    return common::realText(part.x) + "," + common::realText(part.y) + "," + common::realText(part.width) + "," +
           common::realText(part.height);
}

std::string fontSizeText(double points)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", points);
    return text;
}

std::string titleStyleText(const std::string& family, double points, int styleBits)
{
    return family + "," + fontSizeText(points) + "," + std::to_string(styleBits);
}

int fontStyleBits(bool bold, bool italic, bool underline, bool strikeOut)
{
    return (bold ? 1 : 0) + (italic ? 2 : 0) + (underline ? 4 : 0) + (strikeOut ? 8 : 0);
}

HandleLayout layoutHandles(int w, int h)
{
    constexpr int t = kHandleThickness;
    HandleLayout l;
    auto at = [&](Handle which, BoxRect r) { l.handles[static_cast<std::size_t>(which)] = r; };
    at(Handle::Left, {0, t, t, h - 2 * t});
    at(Handle::Right, {w - t, t, t, h - 2 * t});
    at(Handle::Top, {t, 0, w - 2 * t, t});
    at(Handle::Bottom, {t, h - t, w - 2 * t, t});
    at(Handle::TopLeft, {0, 0, t, t});
    at(Handle::TopRight, {w - t, 0, t, t});
    at(Handle::BottomLeft, {0, h - t, t, t});
    at(Handle::BottomRight, {w - t, h - t, t, t});
    l.okLeft = w / 2 - 20;
    l.okTop = h / 2 - 12;
    l.cancelLeft = w / 2 + 28;
    l.cancelTop = h / 2 - 12;
    return l;
}

BoxRect resizedBox(const BoxRect& box, Handle handle, int dx, int dy, int minSide)
{
    const bool left = handle == Handle::Left || handle == Handle::TopLeft || handle == Handle::BottomLeft;
    const bool right = handle == Handle::Right || handle == Handle::TopRight || handle == Handle::BottomRight;
    const bool top = handle == Handle::Top || handle == Handle::TopLeft || handle == Handle::TopRight;
    const bool bottom = handle == Handle::Bottom || handle == Handle::BottomLeft || handle == Handle::BottomRight;
    BoxRect r = box;
    if (left) {
        const int move = std::min(dx, box.width - minSide);
        r.left += move;
        r.width -= move;
    }
    if (right)
        r.width = std::max(minSide, box.width + dx);
    if (top) {
        const int move = std::min(dy, box.height - minSide);
        r.top += move;
        r.height -= move;
    }
    if (bottom)
        r.height = std::max(minSide, box.height + dy);
    return r;
}

}  // namespace qw::bookfile
