// The settings window's fields as the user left them, and the check they pass before anything is
// written: the window and qwbook-cli fill a SettingsForm, checkSettingsForm gives either the
// values BookSession::updateSettings writes or the first field refused, with the text to show.
//
// Every number box takes a whole decimal number: surrounding spaces and tabs and one sign are
// allowed, nothing else (no fraction: "." separates the parts of 矩形1 and 矩形2). Ranges:
//
//   field                      column    range                 why
//   window width, height       宽, 高    16 … 8192             a book outside it does not load
//   flip speed                 程序速度  1 … 1000              a curl at speed 0 never ends
//   drag speed                 鼠标速度  10 … 50               the window's own hint "(10-50)"
//   start page                 开始页数  0 … 9999
//   shadow colour, font colour 渐变色    0 … 16777215          a COLORREF: 0x00BBGGRR
//   font size                  字体      1 … 200               size 0 gives no lines per page
//   text left, top             矩形1     0 … 8192
//   text width, height         矩形1     1 … 8192
//   page-number x, y           矩形2     0 … 8192
//
// The font name is not empty and holds no "|" (the separator of 字体); the style is "普通",
// "加粗" or "倾斜"; 字体 as stored and 页数样式 fit their text(50) columns (UTF-16 units). Texts
// must be valid UTF-8. Characters outside GBK are allowed: the columns are Unicode.
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bookfile/book_settings.h"

namespace qw::bookfile {

// The fields in the order the check visits them (the order Apply writes their columns).
enum class SettingsField {
    WindowWidth,   // 编辑框_界宽
    WindowHeight,  // 编辑框_界高
    TextLeft,      // 编辑框_正左
    TextTop,       // 编辑框_正顶
    TextWidth,     // 编辑框_正宽
    TextHeight,    // 编辑框_正高
    FlipSpeed,     // 编辑框_速度
    DragSpeed,     // 编辑框_速度2
    StartPage,     // 编辑框_页数
    ShadowColour,  // 标签_颜色
    FontName,      // the working font text's parts
    FontSize,
    FontColour,
    FontStyle,
    NumberX,       // 编辑框_左
    NumberY,       // 编辑框_顶
    NumberPattern, // 编辑框_样式
};

// What the window holds: box texts, colours as decimal COLORREF text, the working font text's
// four parts and the check box.
struct SettingsForm {
    std::string windowWidth;
    std::string windowHeight;
    std::string textLeft;
    std::string textTop;
    std::string textWidth;
    std::string textHeight;
    std::string flipSpeed;
    std::string dragSpeed;
    std::string startPage;     // 开始页数 as stored, without the offset of 2
    std::string shadowColour;
    std::string fontName;
    std::string fontSize;
    std::string fontColour;
    std::string fontStyle;
    bool pageShadow = true;    // 是否显示分页阴影
    std::string numberX;
    std::string numberY;
    std::string numberPattern;
    bool operator==(const SettingsForm&) const = default;
};

// The checked values, as the columns take them.
struct SettingsValues {
    int windowWidth = 0;
    int windowHeight = 0;
    TextRect textRect;
    int flipSpeed = 0;
    int dragSpeed = 0;
    int startPage = 0;
    std::int32_t shadowColour = 0;
    BookFont font;
    int numberX = 0;
    int numberY = 0;
    std::string numberPattern;
};

struct SettingsRefusal {
    SettingsField field = SettingsField::WindowWidth;
    std::string message;  // the text the window shows, e.g. "错误：鼠标翻页速度应为 10 到 50 的整数! "
};

// values when every field passed; otherwise refusal names the first field that did not.
struct SettingsFormCheck {
    std::optional<SettingsValues> values;
    SettingsRefusal refusal;
};

SettingsFormCheck checkSettingsForm(const SettingsForm& form);
// The same rules for values that did not come from a form; nullopt when they pass.
std::optional<SettingsRefusal> checkSettingsValues(const SettingsValues& values);

// The window filled from the loaded settings (开始页数 is numberOffset - 2).
SettingsForm settingsFormOf(const BookSettings& settings);

// 编辑框_页数 after its text changed: "0" when the text is empty or reads as a number below 0,
// else the text unchanged.
std::string startPageBoxText(std::string_view text);

}  // namespace qw::bookfile
