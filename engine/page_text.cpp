/*
 * Places a page's text box, mirrored between odd and even pages, and creates its font from the
 * book's look, falling back to the backend's default font.
 */
#include "engine/page_text.h"

namespace qw::engine {

drawing::RectF pageTextRect(const BookLook& look, int pageIndex, int pageWidth)
{
    // Odd indices sit textLeft + 3 from the left edge, even ones textLeft from the right. With
    // textLeft 40, textWidth 300 and width 401, x is 43 or 61.
    const double x = pageIndex % 2 != 0 ? look.textLeft + 3 : pageWidth - look.textWidth - look.textLeft;
    return drawing::RectF{x, double(look.textTop), look.textWidth + 18.0, double(look.textHeight)};
}

std::unique_ptr<drawing::Font> createPageTextFont(drawing::Backend& backend, const BookLook& look)
{
    const int style = look.fontStyle == "加粗"   ? drawing::kFontBold
                      : look.fontStyle == "倾斜" ? drawing::kFontItalic
                                                 : drawing::kFontRegular;
    auto font = backend.createFont(look.fontName, look.fontSizePoints, style, drawing::FontUnit::Point);
    return font.ok() ? std::move(font).value() : backend.createDefaultFont();
}

}  // namespace qw::engine
