/*
 * Reflows edited text into the lines and pages a book stores. shownLines breaks the text with
 * drawing::breakLines, measuring with the font. It then trims each line's trailing blanks and
 * drops the empty last line that follows a final break. The three savers build on it, and
 * appendLines ends every line with CR LF.
 */
#include "bookfile/text_pages.h"

#include <algorithm>

#include "common/gbk.h"
#include "drawing/line_breaker.h"

namespace qw::bookfile {
namespace {

std::string_view trimmedLine(std::string_view line)
{
    // U+3000 in UTF-8. It is stripped in the same loop as ASCII blanks, so mixed trailing runs of
    // both are all removed.
    constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";
    for (;;) {
        if (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        else if (line.ends_with(kFullWidthSpace))
            line.remove_suffix(kFullWidthSpace.size());
        else
            return line;
    }
}

bool endsInLineBreak(std::string_view s)
{
    return !s.empty() && (s.back() == '\n' || s.back() == '\r');
}

void appendLines(std::string& out, const std::vector<std::string>& lines, std::size_t first, std::size_t count)
{
    // Indices past the end write only CR LF, which is how pages are padded.
    for (std::size_t k = first; k < first + count; ++k) {
        if (k < lines.size())
            out.append(lines[k]);
        out.append("\r\n");
    }
}

}  // namespace

std::vector<std::string> shownLines(std::string_view utf8, const drawing::Font& font, double width)
{
    const std::vector<drawing::TextLine> lines = drawing::breakLines(
        utf8, [&font](std::string_view run) { return font.measureWidth(run); }, width);
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const drawing::TextLine& line : lines)
        out.emplace_back(trimmedLine(utf8.substr(line.offset, line.length)));
    // The breaker gives a text ending in a break an empty last line; it is no line of its own.
    if (endsInLineBreak(utf8) && !out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

std::string hardWrappedText(std::string_view utf8, const drawing::Font& font, double width)
{
    const std::vector<std::string> lines = shownLines(utf8, font, width);
    std::string out;
    appendLines(out, lines, 0, lines.size());
    return out;
}

std::vector<std::string> cutIntoPages(std::string_view utf8, const drawing::Font& font, double width,
                                      int linesPerPage)
{
    const std::size_t perPage = static_cast<std::size_t>(std::max(linesPerPage, 1));
    const std::vector<std::string> lines = shownLines(utf8, font, width);
    // Rounds up: 7 lines at 3 per page gives 3 pages, the last holding one line and two empty
    // ones. No lines at all still gives one page of empty lines.
    const std::size_t count = std::max<std::size_t>(1, (lines.size() + perPage - 1) / perPage);
    std::vector<std::string> pages(count);
    for (std::size_t p = 0; p < count; ++p)
        appendLines(pages[p], lines, p * perPage, perPage);
    return pages;
}

std::string joinPages(const std::vector<std::string>& pages, const drawing::Font& font, double width,
                      int linesPerPage)
{
    const std::size_t perPage = static_cast<std::size_t>(std::max(linesPerPage, 1));
    std::string out;
    for (const std::string& page : pages) {
        const std::vector<std::string> lines = shownLines(page, font, width);
        // A short page is padded to perPage lines, while a page that reflows to more lines than
        // perPage is written whole.
        appendLines(out, lines, 0, std::max(lines.size(), perPage));
    }
    return out;
}

}  // namespace qw::bookfile
