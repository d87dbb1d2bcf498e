// The colour picker's palette and its arithmetic, apart from the window: the 70 colours, where
// each cell sits, which cell a point hits, where an arrow key leads, and what the decimal box
// means. Pure functions.
//
// Cells are numbered 1..70 in palette order; 0 means no cell. On screen the palette is seven
// rows of ten: the standard row (61-70) on top at y = 28, the base row (1-10) at y = 44, then
// five tint rows (11-60) from y = 70, 12 pixels apart, so neighbouring tint cells share a line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qw::engine {

// A colour as stored everywhere: 0x00BBGGRR in a signed 32-bit integer.
using ColorRef = std::int32_t;
inline constexpr ColorRef kNoColour = -1;
inline constexpr ColorRef kMaxColorRef = 0x00FFFFFF;

constexpr ColorRef colorRefFromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return static_cast<ColorRef>(std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16));
}
constexpr std::uint8_t redOf(ColorRef c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t greenOf(ColorRef c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t blueOf(ColorRef c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }

inline constexpr int kPaletteSize = 70;
inline constexpr int kCellSize = 13;
inline constexpr int kColumnPitch = 17;
inline constexpr int kTintColumnHeight = 61;  // five tint cells sharing their edges

struct PaletteCell {
    int x = 0;  // window coordinates of the top-left corner
    int y = 0;
    ColorRef colour = 0;
};

// Cell `index` (1..70). Requires: 1 <= index <= kPaletteSize.
const PaletteCell& paletteCell(int index);

// The first cell in palette order whose square, edges included (x .. x + 13), holds the point;
// 0 for none. On the line two tint rows share, the upper cell wins.
int cellAt(int x, int y);

// Cells 1-10 and 61-70 stand alone and get a frame of their own; tint cells are framed by
// column.
constexpr bool isSingleRowCell(int index) { return (index >= 1 && index <= 10) || index >= 61; }

enum class CellStep { Left, Right, Up, Down };

// The cell an arrow key moves to, through the rows as they are seen; it stops at the edges.
// From no cell (0) it starts on `fallback` (the cell picked last), or the top-left cell when
// that is 0 too.
int cellAfterStep(int index, CellStep step, int fallback = 0);

// The decimal box accepts digits only, at most eight of them (no sign: -1 is what an empty box
// means, never a typed colour).
bool isAcceptableDecimalText(std::string_view text);

// The colour a decimal box holds: empty (or blanks only) is none; digits are clamped to
// 0x00FFFFFF; anything else is none as well.
std::optional<ColorRef> colourFromDecimalText(std::string_view text);

}  // namespace qw::engine
