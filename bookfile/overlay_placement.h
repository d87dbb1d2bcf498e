// Where a title or an illustration placed with the box over a spread lands, and the texts its
// row stores. Pure rules over numbers: the window converts its box through them, qwbook-cli a
// rectangle on a named page, and both hand the result to the book session.
//
// Coordinates: the box is in canvas pixels (the canvas is two pages wide); H = canvas width / 2
// is a real number, so a right page's x ends in .5 when the canvas width is odd. Spread s shows
// page 2s-1 left of H and page 2s right of it. A box counts as right of the spine when its left
// edge is more than 1e-7 past H, and crosses the spine when it starts left of H and ends right
// of it.
//
// Stored texts (标题表.位置 "x,y", 插图表.位置 "x,y,w,h", 标题表.样式 "family,size,style"):
// numbers derived from H with up to 13 significant digits, the font size with up to 6, no
// trailing zeros ("83.5", "12", "10.5").
#pragma once

#include <array>
#include <optional>
#include <string>

namespace qw::bookfile {

inline constexpr double kPlacementTolerance = 1e-7;
// A title is drawn this far above the top of its box.
inline constexpr int kTitleAboveBox = 38;
inline constexpr int kHandleThickness = 5;

struct BoxRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct TitlePlacement {
    int page = 0;
    double x = 0;  // page pixels
    double y = 0;
};

// The box of a title on spread s: the page and the point its text starts at.
TitlePlacement placeTitle(const BoxRect& box, int canvasWidth, int spread);

// One stored illustration: its page and its rectangle in page pixels.
struct IllustrationPart {
    int page = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct IllustrationPlacement {
    IllustrationPart left;  // the whole box, or its part on page 2s-1 when it crosses the spine
    std::optional<IllustrationPart> right;  // the part on page 2s of a box crossing the spine
    int boxWidth = 0;   // the picture is first scaled to the box ...
    int boxHeight = 0;
    int splitAt = 0;    // ... and cut at this column when it crosses (H - left, truncated)
    bool crosses() const { return right.has_value(); }
};

IllustrationPlacement placeIllustration(const BoxRect& box, int canvasWidth, int spread);

// A rectangle given in page pixels on a named page, not crossing the spine.
IllustrationPlacement illustrationOnPage(int page, int x, int y, int width, int height);

std::string titlePositionText(const TitlePlacement& title);
std::string illustrationPositionText(const IllustrationPart& part);
// Up to 6 significant digits, no trailing zeros: 16, 10.5.
std::string fontSizeText(double points);
// 样式: family "," size "," style bits (bold 1, italic 2, underline 4, strikeout 8).
std::string titleStyleText(const std::string& family, double points, int styleBits);
int fontStyleBits(bool bold, bool italic, bool underline, bool strikeOut);

// The eight sizing handles of a box of w x h, box-relative, and where its two buttons sit.
enum class Handle { Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };
inline constexpr int kHandleCount = 8;
struct HandleLayout {
    std::array<BoxRect, kHandleCount> handles;  // indexed by Handle
    int okLeft = 0, okTop = 0;
    int cancelLeft = 0, cancelTop = 0;
};
HandleLayout layoutHandles(int width, int height);

// The box after dragging `handle` by (dx, dy), keeping at least minSide on each side: the edges
// the handle names move, the others stay.
BoxRect resizedBox(const BoxRect& box, Handle handle, int dx, int dy, int minSide);

}  // namespace qw::bookfile
