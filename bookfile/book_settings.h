// BookSettings: the settings row of a book (配置表, 编号=1) as the program holds it, and
// LoadSettings, which reads a row into it. LoadSettings is pure: the caller queries the row,
// applies the window size, measures the canvas and applies the result.
//
// Compound text columns:
//   矩形1  "left.top.width.height"   four parts, else the default rectangle from the canvas:
//          left = floor((canvasWidth / 2 - 350) / 2), top = floor((canvasHeight - 520) / 2),
//          width 350, height 520
//   矩形2  "x.y"                      two parts, else the previous position stays
//   字体   "name|size|colour|style|真"  five parts, else the previous font stays; style is
//          "普通", "加粗" or "倾斜"; the fifth part "真" switches the gutter shadow on
// A part is read as a number (common/number_text.h) and truncated toward zero; a part that is not
// a number makes the whole value unusable, as a wrong part count does. A font size of 0 or less is
// unusable too. Lines per page = trunc(text height / 1.5151515151515151 / font size), at least 1.
//
// Kinds: integer columns take any numeric value (integer, real, truth value, number text),
// truncated; null or a non-number keeps the previous value. Picture columns and ico must be
// bytes, the text columns text (null reads as empty); 背景音乐 may also be text (stored as its
// GBK bytes). Any other kind is Corruption, and the caller keeps the previous book.
// Pure functions; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "bookfile/book_schema.h"
#include "common/bytes.h"
#include "common/status.h"
#include "jet/value.h"

namespace qw::bookfile {

struct TextRect {
    int left = 25;
    int top = 40;
    int width = 350;
    int height = 500;
    bool operator==(const TextRect&) const = default;
};

struct BookFont {
    std::string name = "宋体";
    int sizePoints = 11;
    std::int32_t colour = 0;   // COLORREF 0x00BBGGRR
    std::string style = "普通";
    bool pageShadow = true;    // the gutter shadow between the pages
    bool operator==(const BookFont&) const = default;
};

// Defaults are the blank book's values, so a first load has a sound "previous" to fall back on.
struct BookSettings {
    common::Bytes backCover;         // 默认, unpacked JPEG
    int windowWidth = 800;           // 宽
    int windowHeight = 588;          // 高
    int flipSpeed = 50;              // 程序速度
    int dragSpeed = 20;              // 鼠标速度
    int numberOffset = 2;            // 开始页数 + 2: page i shows number i - numberOffset
    std::int32_t shadowColour = 2500134;  // 渐变色, COLORREF
    common::Bytes leftBackground;    // 默认左, unpacked JPEG; odd page numbers
    common::Bytes rightBackground;   // 默认右, unpacked JPEG; even page numbers
    TextRect textRect;               // 矩形1
    int numberX = 28;                // 矩形2
    int numberY = 555;
    BookFont font;                   // 字体
    common::Bytes musicList;         // 背景音乐, GBK lines separated by CR LF
    common::Bytes checkBlock;        // ico, the edit-password check block
    std::string numberPattern = "第*页/总#页";  // 页数样式
    int linesPerPage = 30;
};

// The columns of 配置表 that LoadSettings reads, as the database returned them.
struct SettingsRow {
    jet::Value width;           // 宽
    jet::Value height;          // 高
    jet::Value flipSpeed;       // 程序速度
    jet::Value dragSpeed;       // 鼠标速度
    jet::Value startPage;       // 开始页数
    jet::Value shadowColour;    // 渐变色
    jet::Value backCover;       // 默认, PackedBlob
    jet::Value textRect;        // 矩形1
    jet::Value numberPosition;  // 矩形2
    jet::Value leftBackground;  // 默认左, PackedBlob
    jet::Value rightBackground; // 默认右, PackedBlob
    jet::Value font;            // 字体
    jet::Value musicList;       // 背景音乐
    jet::Value checkBlock;      // ico
    jet::Value numberPattern;   // 页数样式
};

// Column name -> member, for filling a SettingsRow from a result set.
inline const std::array<std::pair<std::string_view, jet::Value SettingsRow::*>, 15> kSettingsColumns = {{
    {schema::kWidth, &SettingsRow::width},
    {schema::kHeight, &SettingsRow::height},
    {schema::kFlipSpeed, &SettingsRow::flipSpeed},
    {schema::kDragSpeed, &SettingsRow::dragSpeed},
    {schema::kStartPage, &SettingsRow::startPage},
    {schema::kShadowColour, &SettingsRow::shadowColour},
    {schema::kBackCover, &SettingsRow::backCover},
    {schema::kTextRect, &SettingsRow::textRect},
    {schema::kNumberPosition, &SettingsRow::numberPosition},
    {schema::kLeftBackground, &SettingsRow::leftBackground},
    {schema::kRightBackground, &SettingsRow::rightBackground},
    {schema::kFont, &SettingsRow::font},
    {schema::kMusicList, &SettingsRow::musicList},
    {schema::kCheckBlock, &SettingsRow::checkBlock},
    {schema::kNumberPattern, &SettingsRow::numberPattern},
}};

// Reads the row over previous. canvasWidth/Height: the canvas after the window took the row's
// 宽 and 高 (for the default text rectangle).
Result<BookSettings> LoadSettings(const SettingsRow& row, int canvasWidth, int canvasHeight,
    const BookSettings& previous);

// The stored texts of the compound columns (what the settings dialog writes).
std::string textRectText(const TextRect& rect);
std::string numberPositionText(int x, int y);
std::string fontText(const BookFont& font);

int linesPerPage(int textHeight, int fontSizePoints);

}  // namespace qw::bookfile
