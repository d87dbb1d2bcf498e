/*
 * Turns the settings window's box texts into checked values, and loaded settings back into box
 * texts. checkSettingsForm runs each field through a FormChecker in SettingsField's order. The
 * checker keeps only the first refusal, so later fields are still visited but cannot replace it,
 * and any refusal drops the values. checkSettingsValues writes values back to text with formOf and
 * runs the same check, so both paths share one set of rules. settingsFormOf fills the form from
 * BookSettings and derives the start page from the stored offset.
 */
#include "bookfile/settings_form.h"

#include <charconv>
#include <system_error>

#include "bookfile/book_reader.h"
#include "common/number_text.h"
#include "jet/text_codec.h"

namespace qw::bookfile {
namespace {

constexpr std::int64_t kMaxColour = 0xFFFFFF;
// Counted in UTF-16 units as jet::ucs2Length gives them, not in UTF-8 bytes.
constexpr std::size_t kTextColumnUnits = 50;  // 字体 and 页数样式 are text(50)
// Page positions share the window side's upper bound.
constexpr int kMaxPagePosition = kMaxWindowSide;

struct IntegerRule {
    SettingsField field;
    const char* label;  // as the window names the box
    std::int64_t min;
    std::int64_t max;
};

// The message names the box and both bounds, and it is the same whether the text was no number or
// out of range.
std::string rangeMessage(const IntegerRule& rule)
{
    return std::string("错误：") + rule.label + "应为 " + std::to_string(rule.min) + " 到 " + std::to_string(rule.max) +
        " 的整数! ";
}

// A whole decimal number with optional blanks around it and one sign; nullopt for anything else,
// including numbers beyond 64 bits.
std::optional<std::int64_t> wholeNumber(std::string_view s)
{
    // Only spaces and tabs are trimmed, so any other whitespace makes the text fail.
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // A digit must follow the sign, so "+", "--1" and "- 1" are refused.
    if (s.empty() || s.front() < '0' || s.front() > '9')
        return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    // The digits must run to the end, so "12.5" stops at the dot and is refused. Magnitudes above
    // 2^62 are refused, which keeps the negation below within int64.
    if (ec != std::errc() || end != s.data() + s.size() || magnitude > (std::uint64_t{1} << 62))
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

class FormChecker {
public:
    // False once a field was refused; later checks then do nothing.
    bool ok() const { return m_refusal.message.empty(); }
    const SettingsRefusal& refusal() const { return m_refusal; }

    template <typename T>
    void integer(const IntegerRule& rule, const std::string& text, T& out)
    {
        if (!ok())
            return;
        // Bounds are checked on the 64-bit value before the cast, so the cast to T only sees
        // values inside the rule's range. On refusal, out keeps its old value.
        const std::optional<std::int64_t> v = wholeNumber(text);
        if (!v || *v < rule.min || *v > rule.max)
            return refuse(rule.field, rangeMessage(rule));
        out = static_cast<T>(*v);
    }

    // Only the first refusal is kept, so callers can refuse without testing ok() and still report
    // the earliest failing field.
    void refuse(SettingsField field, std::string message)
    {
        if (ok())
            m_refusal = {field, std::move(message)};
    }

private:
    SettingsRefusal m_refusal;
};

// Writes the UTF-16 length to *units, or returns false and leaves *units alone when
// jet::ucs2Length yields no count.
bool fitsTextColumn(std::string_view utf8, std::size_t* units)
{
    const std::optional<std::size_t> n = jet::ucs2Length(utf8);
    if (!n)
        return false;
    *units = *n;
    return true;
}

}  // namespace

SettingsFormCheck checkSettingsForm(const SettingsForm& f)
{
    using F = SettingsField;
    const int side = kMaxWindowSide;
    // Each rule pairs a field with the label the window shows and its inclusive bounds.
    const IntegerRule width{F::WindowWidth, "界面宽度", kMinWindowSide, side};
    const IntegerRule height{F::WindowHeight, "界面高度", kMinWindowSide, side};
    const IntegerRule left{F::TextLeft, "正文位置的左", 0, kMaxPagePosition};
    const IntegerRule top{F::TextTop, "正文位置的顶", 0, kMaxPagePosition};
    const IntegerRule textWidth{F::TextWidth, "正文位置的宽", 1, kMaxPagePosition};
    const IntegerRule textHeight{F::TextHeight, "正文位置的高", 1, kMaxPagePosition};
    const IntegerRule flip{F::FlipSpeed, "程序翻页速度", 1, 1000};
    const IntegerRule drag{F::DragSpeed, "鼠标翻页速度", 10, 50};
    const IntegerRule start{F::StartPage, "页数开始显示", 0, 9999};
    const IntegerRule shadow{F::ShadowColour, "阴影颜色", 0, kMaxColour};
    const IntegerRule fontSize{F::FontSize, "字体大小", 1, 200};
    const IntegerRule fontColour{F::FontColour, "字体颜色", 0, kMaxColour};
    const IntegerRule numberX{F::NumberX, "页数显示位置的左", 0, kMaxPagePosition};
    const IntegerRule numberY{F::NumberY, "页数显示位置的顶", 0, kMaxPagePosition};

    SettingsValues v;
    // The calls below follow SettingsField's order, which is what makes the kept refusal the first
    // failing field.
    FormChecker c;
    c.integer(width, f.windowWidth, v.windowWidth);
    c.integer(height, f.windowHeight, v.windowHeight);
    c.integer(left, f.textLeft, v.textRect.left);
    c.integer(top, f.textTop, v.textRect.top);
    c.integer(textWidth, f.textWidth, v.textRect.width);
    c.integer(textHeight, f.textHeight, v.textRect.height);
    c.integer(flip, f.flipSpeed, v.flipSpeed);
    c.integer(drag, f.dragSpeed, v.dragSpeed);
    c.integer(start, f.startPage, v.startPage);
    c.integer(shadow, f.shadowColour, v.shadowColour);

    std::size_t units = 0;
    // Here fitsTextColumn only tests that the name can be measured; its length is checked further
    // down as part of the stored font text.
    if (f.fontName.empty() || f.fontName.find('|') != std::string::npos || !fitsTextColumn(f.fontName, &units))
        c.refuse(F::FontName, "错误：字体名称不能为空，也不能含有“|”! ");
    // Values are copied even after a refusal, since they are discarded in that case.
    v.font.name = f.fontName;
    c.integer(fontSize, f.fontSize, v.font.sizePoints);
    c.integer(fontColour, f.fontColour, v.font.colour);
    if (f.fontStyle != "普通" && f.fontStyle != "加粗" && f.fontStyle != "倾斜")
        c.refuse(F::FontStyle, "错误：字体样式应为 普通、加粗 或 倾斜! ");
    v.font.style = f.fontStyle;
    v.font.pageShadow = f.pageShadow;
    // The limit applies to the whole stored 字体 text that fontText builds from all four font parts.
    // A name that fits on its own can still be too long once its size, colour and style are added.
    // The text is built only after every earlier field has passed.
    if (c.ok() && (!fitsTextColumn(fontText(v.font), &units) || units > kTextColumnUnits))
        c.refuse(F::FontName, "错误：字体名称太长! ");

    c.integer(numberX, f.numberX, v.numberX);
    c.integer(numberY, f.numberY, v.numberY);
    // This is not gated on ok(): if a refusal is already recorded, refuse ignores this one.
    if (!fitsTextColumn(f.numberPattern, &units) || units > kTextColumnUnits)
        c.refuse(F::NumberPattern, "错误：页数样式不能超过 50 个字符! ");
    v.numberPattern = f.numberPattern;

    if (!c.ok())
        return {std::nullopt, c.refusal()};
    return {std::move(v), {}};
}

namespace {

// A form holding `v`, with 开始页数 given apart (the loaded settings keep it with its offset).
SettingsForm formOf(const SettingsValues& v, std::int64_t startPage)
{
    using common::integerText;
    SettingsForm f;
    f.windowWidth = integerText(v.windowWidth);
    f.windowHeight = integerText(v.windowHeight);
    f.textLeft = integerText(v.textRect.left);
    f.textTop = integerText(v.textRect.top);
    f.textWidth = integerText(v.textRect.width);
    f.textHeight = integerText(v.textRect.height);
    f.flipSpeed = integerText(v.flipSpeed);
    f.dragSpeed = integerText(v.dragSpeed);
    f.startPage = integerText(startPage);
    f.shadowColour = integerText(v.shadowColour);
    f.fontName = v.font.name;
    f.fontSize = integerText(v.font.sizePoints);
    f.fontColour = integerText(v.font.colour);
    f.fontStyle = v.font.style;
    f.pageShadow = v.font.pageShadow;
    f.numberX = integerText(v.numberX);
    f.numberY = integerText(v.numberY);
    f.numberPattern = v.numberPattern;
    return f;
}

}  // namespace

std::optional<SettingsRefusal> checkSettingsValues(const SettingsValues& v)
{
    // Round-trips the values through text so the one set of rules applies, with the start page
    // passed through unchanged.
    SettingsFormCheck check = checkSettingsForm(formOf(v, v.startPage));
    if (check.values)
        return std::nullopt;
    return check.refusal;
}

SettingsForm settingsFormOf(const BookSettings& s)
{
    SettingsValues v;
    v.windowWidth = s.windowWidth;
    v.windowHeight = s.windowHeight;
    v.textRect = s.textRect;
    v.flipSpeed = s.flipSpeed;
    v.dragSpeed = s.dragSpeed;
    v.shadowColour = s.shadowColour;
    v.font = s.font;
    v.numberX = s.numberX;
    v.numberY = s.numberY;
    v.numberPattern = s.numberPattern;
    // The stored offset is the start page plus 2, so an offset of 3 shows 1. An offset below 2
    // shows a negative number, which the check then refuses.
    return formOf(v, static_cast<std::int64_t>(s.numberOffset) - 2);
}

std::string startPageBoxText(std::string_view text)
{
    if (text.empty())
        return "0";
    // Unreadable text passes through unchanged and is left for checkSettingsForm to refuse. "-3"
    // becomes "0", but "-0.00000001" stays as typed because of the small tolerance.
    const std::optional<double> v = common::parseNumberText(text);
    if (v && *v < -1e-7)
        return "0";
    return std::string(text);
}

}  // namespace qw::bookfile
