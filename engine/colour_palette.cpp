/*
 * Lays out the 70-colour picker palette as a table of cell positions and colours, built once, and
 * answers hit tests, arrow-key moves and decimal-box input against it. makeCells turns each
 * palette index into a ColorRef and a window position; cells() caches that table, and paletteCell
 * and cellAt read it. cellAfterStep works on kRowStarts, the on-screen row order, and not on the
 * table.
 */
#include "engine/colour_palette.h"

namespace qw::engine {

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// Palette order: the base row, five tint rows, the standard row.
constexpr std::array<Rgb, kPaletteSize> kPalette{{
    {255, 255, 255}, {0, 0, 0},       {238, 236, 225}, {31, 73, 125},   {79, 129, 189},
    {192, 80, 77},   {155, 187, 89},  {128, 100, 162}, {75, 172, 198},  {247, 150, 70},
    {242, 242, 242}, {127, 127, 127}, {221, 217, 195}, {198, 217, 240}, {219, 229, 241},
    {242, 220, 219}, {235, 241, 221}, {229, 224, 236}, {219, 238, 243}, {253, 234, 218},
    {216, 216, 216}, {89, 89, 89},    {196, 189, 151}, {141, 179, 226}, {184, 204, 228},
    {229, 185, 183}, {215, 227, 188}, {204, 193, 217}, {183, 221, 232}, {251, 213, 181},
    {191, 191, 191}, {63, 63, 63},    {147, 137, 83},  {84, 141, 212},  {149, 179, 215},
    {217, 150, 148}, {195, 214, 155}, {178, 162, 199}, {146, 205, 220}, {250, 192, 143},
    {165, 165, 165}, {38, 38, 38},    {73, 68, 41},    {23, 54, 93},    {54, 96, 146},
    {149, 55, 52},   {118, 146, 60},  {95, 73, 122},   {49, 133, 155},  {227, 108, 9},
    {127, 127, 127}, {12, 12, 12},    {29, 27, 16},    {15, 36, 62},    {36, 64, 97},
    {99, 36, 35},    {79, 97, 40},    {63, 49, 81},    {32, 88, 103},   {151, 72, 6},
    {192, 0, 0},     {255, 0, 0},     {255, 192, 0},   {255, 255, 0},   {146, 208, 80},
    {0, 176, 80},    {0, 176, 240},   {0, 112, 192},   {0, 128, 128},   {112, 48, 160},
}};

constexpr int kStandardRowY = 28;
constexpr int kBaseRowY = 44;
constexpr int kTintRowY = 58;  // plus 12 per tint row, counted from 1
constexpr int kTintRowPitch = 12;
constexpr int kLeft = 4;

std::array<PaletteCell, kPaletteSize> makeCells()
{
    std::array<PaletteCell, kPaletteSize> cells{};
    for (int i = 1; i <= kPaletteSize; ++i) {
        PaletteCell& cell = cells[i - 1];
        const Rgb& rgb = kPalette[i - 1];
        cell.colour = colorRefFromRgb(rgb.r, rgb.g, rgb.b);
        if (i <= 10) {
            cell.x = kLeft + kColumnPitch * (i - 1);
            cell.y = kBaseRowY;
        } else if (i <= 60) {
            // Worked example: i = 25 gives j = 15, row (15 + 9) / 10 = 2 and column 14 % 10 = 4,
            // so x = 4 + 17 * 4 = 72 and y = 58 + 12 * 2 = 82.
            const int j = i - 10;
            const int row = (j + 9) / 10;
            cell.x = kLeft + kColumnPitch * ((j - 1) % 10);
            cell.y = kTintRowY + kTintRowPitch * row;
        } else {
            // Cells 61..70 take columns 0..9 in the top row, so cell 61 sits at x = 4.
            cell.x = kLeft + kColumnPitch * (i - 61);
            cell.y = kStandardRowY;
        }
    }
    return cells;
}

const std::array<PaletteCell, kPaletteSize>& cells()
{
    // A function-local static is initialised once, even with several threads calling.
    static const auto table = makeCells();
    return table;
}

// Visual rows, top to bottom, as the first cell of each row of ten.
constexpr std::array<int, 7> kRowStarts{61, 1, 11, 21, 31, 41, 51};

}  // namespace

const PaletteCell& paletteCell(int index)
{
    // There is no bounds check, so index 0 or above 70 reads outside the table.
    return cells()[static_cast<std::size_t>(index - 1)];
}

int cellAt(int x, int y)
{
    for (int i = 1; i <= kPaletteSize; ++i) {
        const PaletteCell& cell = paletteCell(i);
        // Each square spans kCellSize + 1 pixels inclusive. Tint rows are 12 apart, so y = 82 or
        // 83 hits both cell 11 (70..83) and cell 21 (82..95), and cell 11 wins by coming first.
        // Columns are 17 apart, so x = 18..20 hits nothing.
        if (cell.x <= x && x <= cell.x + kCellSize && cell.y <= y && y <= cell.y + kCellSize)
            return i;
    }
    return 0;
}

int cellAfterStep(int index, CellStep step, int fallback)
{
    // An out-of-range fallback is ignored and the top-left cell, 61, is used.
    if (index < 1 || index > kPaletteSize)
        return (fallback >= 1 && fallback <= kPaletteSize) ? fallback : kRowStarts[0];
    int row = 0;
    // Always ends here, because each index from 1 to 70 lies in exactly one of the seven ranges.
    while (!(index >= kRowStarts[row] && index < kRowStarts[row] + 10))
        ++row;
    // Worked example: index 25 is in the row starting at 21, column 4. Up moves to the row
    // starting at 11, giving 15, while Up from 63 stays on 63.
    int column = index - kRowStarts[row];
    switch (step) {
    case CellStep::Left: column = column > 0 ? column - 1 : 0; break;
    case CellStep::Right: column = column < 9 ? column + 1 : 9; break;
    case CellStep::Up: row = row > 0 ? row - 1 : 0; break;
    case CellStep::Down: row = row < 6 ? row + 1 : 6; break;
    }
    return kRowStarts[row] + column;
}

bool isAcceptableDecimalText(std::string_view text)
{
    // Empty text passes this check; colourFromDecimalText then reads it as no colour.
    if (text.size() > 8)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::optional<ColorRef> colourFromDecimalText(std::string_view text)
{
    // Only spaces are trimmed; any other blank character makes the text none.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Saturate early: a long run of digits never overflows.
        value = value * 10 + (c - '0');
        // Worked example: "99999999" passes 16777215 after its eighth digit and is held at
        // 16777216, then clamped below to 16777215.
        if (value > kMaxColorRef)
            value = kMaxColorRef + 1;
    }
    return static_cast<ColorRef>(value > kMaxColorRef ? kMaxColorRef : value);
}

}  // namespace qw::engine
