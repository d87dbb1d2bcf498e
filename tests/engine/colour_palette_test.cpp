// The picker's palette: every colour in its place, the hit test on edges, gaps and the lines
// tint rows share, the arrow keys' walk, and what the decimal box makes of bad text.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "engine/colour_palette.h"

using namespace qw::engine;

namespace {

struct Rgb {
    int r, g, b;
};

// Written out again by hand, row by row as the palette is published, so a slip in the program's
// table shows here.
const Rgb kExpected[kPaletteSize] = {
    {255, 255, 255}, {0, 0, 0}, {238, 236, 225}, {31, 73, 125}, {79, 129, 189}, {192, 80, 77},
    {155, 187, 89}, {128, 100, 162}, {75, 172, 198}, {247, 150, 70},
    {242, 242, 242}, {127, 127, 127}, {221, 217, 195}, {198, 217, 240}, {219, 229, 241},
    {242, 220, 219}, {235, 241, 221}, {229, 224, 236}, {219, 238, 243}, {253, 234, 218},
    {216, 216, 216}, {89, 89, 89}, {196, 189, 151}, {141, 179, 226}, {184, 204, 228},
    {229, 185, 183}, {215, 227, 188}, {204, 193, 217}, {183, 221, 232}, {251, 213, 181},
    {191, 191, 191}, {63, 63, 63}, {147, 137, 83}, {84, 141, 212}, {149, 179, 215},
    {217, 150, 148}, {195, 214, 155}, {178, 162, 199}, {146, 205, 220}, {250, 192, 143},
    {165, 165, 165}, {38, 38, 38}, {73, 68, 41}, {23, 54, 93}, {54, 96, 146},
    {149, 55, 52}, {118, 146, 60}, {95, 73, 122}, {49, 133, 155}, {227, 108, 9},
    {127, 127, 127}, {12, 12, 12}, {29, 27, 16}, {15, 36, 62}, {36, 64, 97},
    {99, 36, 35}, {79, 97, 40}, {63, 49, 81}, {32, 88, 103}, {151, 72, 6},
    {192, 0, 0}, {255, 0, 0}, {255, 192, 0}, {255, 255, 0}, {146, 208, 80},
    {0, 176, 80}, {0, 176, 240}, {0, 112, 192}, {0, 128, 128}, {112, 48, 160},
};

}  // namespace

TEST(ColourPalette, EveryColourInOrderAsColorRef)
{
    for (int i = 1; i <= kPaletteSize; ++i) {
        SCOPED_TRACE(i);
        const Rgb& rgb = kExpected[i - 1];
        const ColorRef c = paletteCell(i).colour;
        EXPECT_EQ(c, rgb.r + rgb.g * 256 + rgb.b * 65536);  // 0x00BBGGRR
        EXPECT_EQ(redOf(c), rgb.r);
        EXPECT_EQ(blueOf(c), rgb.b);
    }
}

TEST(ColourPalette, CellPositions)
{
    const struct {
        int index, x, y;
    } rows[] = {
        {1, 4, 44},   {2, 21, 44},  {10, 157, 44},                 // base row
        {11, 4, 70},  {20, 157, 70}, {21, 4, 82},   {35, 72, 94},  // tint rows
        {41, 4, 106}, {51, 4, 118}, {60, 157, 118},
        {61, 4, 28},  {66, 89, 28}, {70, 157, 28},                 // standard row
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(paletteCell(row.index).x, row.x);
        EXPECT_EQ(paletteCell(row.index).y, row.y);
    }
    std::set<std::pair<int, int>> places;
    for (int i = 1; i <= kPaletteSize; ++i) {
        const PaletteCell& cell = paletteCell(i);
        EXPECT_EQ((cell.x - 4) % 17, 0) << i;
        EXPECT_LE(cell.x + kCellSize, 175) << i;
        places.insert({cell.x, cell.y});
    }
    EXPECT_EQ(places.size(), static_cast<std::size_t>(kPaletteSize));
}

TEST(ColourPalette, HitTest)
{
    for (int i = 1; i <= kPaletteSize; ++i)
        EXPECT_EQ(cellAt(paletteCell(i).x + 6, paletteCell(i).y + 6), i) << i;
    const struct {
        const char* name;
        int x, y, cell;
    } rows[] = {
        {"left edge", 4, 44, 1},
        {"right edge counts", 17, 44, 1},
        {"gap between columns", 19, 50, 0},
        {"left of the palette", 3, 50, 0},
        {"between base and tint rows", 10, 62, 0},
        {"title band", 10, 10, 0},
        {"shared line: the upper tint cell", 5, 82, 11},
        {"last line of the upper cell", 5, 83, 11},
        {"below it the lower cell", 5, 84, 21},
        {"bottom edge of the last row", 157, 131, 60},
        {"below the palette", 157, 132, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(cellAt(row.x, row.y), row.cell) << row.name;
}

TEST(ColourPalette, ArrowKeysWalkTheRowsAsSeen)
{
    const struct {
        const char* name;
        int from;
        CellStep step;
        int fallback, to;
    } rows[] = {
        {"none starts top-left", 0, CellStep::Down, 0, 61},
        {"none starts on the last pick", 0, CellStep::Left, 35, 35},
        {"right", 61, CellStep::Right, 0, 62},
        {"standard row down to base row", 63, CellStep::Down, 0, 3},
        {"base row up to standard row", 3, CellStep::Up, 0, 63},
        {"base row down to first tint row", 3, CellStep::Down, 0, 13},
        {"tint rows", 13, CellStep::Down, 0, 23},
        {"stops at the left edge", 21, CellStep::Left, 0, 21},
        {"stops at the right edge", 70, CellStep::Right, 0, 70},
        {"stops at the top", 65, CellStep::Up, 0, 65},
        {"stops at the bottom", 55, CellStep::Down, 0, 55},
    };
    for (const auto& row : rows)
        EXPECT_EQ(cellAfterStep(row.from, row.step, row.fallback), row.to) << row.name;
}

TEST(ColourPalette, DecimalText)
{
    const struct {
        std::string text;
        bool acceptable;
        std::optional<ColorRef> colour;
    } rows[] = {
        {"", true, std::nullopt},
        {"0", true, 0},
        {"255", true, 255},
        {"16777215", true, 0xFFFFFF},
        {"16777216", true, 0xFFFFFF},      // clamped
        {"99999999", true, 0xFFFFFF},
        {"123456789", false, 0xFFFFFF},    // too long to type, still read safely
        {std::string(400, '9'), false, 0xFFFFFF},
        {"-1", false, std::nullopt},
        {"12a", false, std::nullopt},
        {"abc", false, std::nullopt},
        {"1.5", false, std::nullopt},
        {"  42 ", false, 42},
        {"   ", false, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 20));
        EXPECT_EQ(isAcceptableDecimalText(row.text), row.acceptable);
        EXPECT_EQ(colourFromDecimalText(row.text), row.colour);
    }
}
