#include "bookfile/novel_import.h"

#include <algorithm>
#include <cstdint>

#include "common/gbk.h"
#include "drawing/line_breaker.h"
#include "jet/text_codec.h"

namespace qw::bookfile {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool startsWith(common::ByteSpan b, std::initializer_list<unsigned char> prefix)
{
    if (b.size() < prefix.size())
        return false;
    std::size_t k = 0;
    for (unsigned char p : prefix) {
        if (b[k++] != std::byte{p})
            return false;
    }
    return true;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when none starts there (stray
// continuation, truncated, overlong, surrogate, above U+10FFFF).
std::size_t sequenceAt(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return 1;
    const std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
    if (len == 0 || b0 > 0xF4 || i + len > s.size())
        return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    const unsigned char low = b0 == 0xE0 ? 0xA0 : b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < low || b1 > high)
        return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    return len;
}

// Whether s is well-formed UTF-8 with at least one character outside ASCII.
bool isUtf8BeyondAscii(std::string_view s)
{
    bool beyondAscii = false;
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = sequenceAt(s, i);
        if (len == 0)
            return false;
        beyondAscii = true;
        i += len;
    }
    return beyondAscii;
}

// s with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string repairedUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t run = i;
        while (run < s.size()) {
            const std::size_t len = sequenceAt(s, run);
            if (len == 0)
                break;
            run += len;
        }
        out.append(s.substr(i, run - i));
        if (run < s.size()) {
            out.append(kReplacement);
            ++run;
        }
        i = run;
    }
    return out;
}

// The text ends at its first NUL whatever the encoding: past it there is only padding or
// damage, and a page text is never cut short by one.
std::string_view beforeNul(std::string_view s)
{
    return s.substr(0, s.find('\0'));
}

// UTF-16 code units up to the first zero unit, as little-endian bytes; an odd last byte stays
// (and decodes as U+FFFD).
std::string utf16ToUtf8(common::ByteSpan units, bool bigEndian)
{
    std::size_t end = 0;
    while (end + 1 < units.size() && (units[end] != std::byte{0} || units[end + 1] != std::byte{0}))
        end += 2;
    if (end + 1 >= units.size())
        end = units.size();
    const common::ByteSpan text = units.first(end);
    if (!bigEndian)
        return jet::ucs2ToUtf8(text);
    common::Bytes swapped(text.begin(), text.end());
    for (std::size_t k = 0; k + 1 < swapped.size(); k += 2)
        std::swap(swapped[k], swapped[k + 1]);
    return jet::ucs2ToUtf8(swapped);
}

// A line as stored on a page: without trailing spaces and full-width spaces.
std::string_view trimmedLine(std::string_view line)
{
    constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";
    for (;;) {
        if (!line.empty() && line.back() == ' ')
            line.remove_suffix(1);
        else if (line.ends_with(kFullWidthSpace))
            line.remove_suffix(kFullWidthSpace.size());
        else
            return line;
    }
}

}  // namespace

NovelText decodeNovelText(common::ByteSpan bytes)
{
    NovelText out;
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        out.encoding = NovelEncoding::Utf8Bom;
        out.utf8 = repairedUtf8(beforeNul(common::asText(bytes.subspan(3))));
    } else if (startsWith(bytes, {0xFF, 0xFE})) {
        out.encoding = NovelEncoding::Utf16Le;
        out.utf8 = utf16ToUtf8(bytes.subspan(2), false);
    } else if (startsWith(bytes, {0xFE, 0xFF})) {
        out.encoding = NovelEncoding::Utf16Be;
        out.utf8 = utf16ToUtf8(bytes.subspan(2), true);
    } else {
        const std::string_view text = beforeNul(common::asText(bytes));
        if (isUtf8BeyondAscii(text)) {
            out.encoding = NovelEncoding::Utf8;
            out.utf8 = std::string(text);
        } else {
            out.encoding = NovelEncoding::Gbk;
            out.utf8 = common::fromGbk(text);
        }
    }
    return out;
}

std::vector<std::string> paginateNovel(std::string_view utf8, const drawing::Font& font, double width,
                                       int linesPerPage)
{
    const std::size_t perPage = static_cast<std::size_t>(std::max(linesPerPage, 1));
    // The breaker measures each distinct character once, as the drawing of a page does, so the
    // two agree to the last bit on every width.
    const std::vector<drawing::TextLine> lines = drawing::breakLines(
        utf8, [&font](std::string_view run) { return font.measureWidth(run); }, width);

    const std::size_t pageCount = lines.size() / perPage + 1;
    std::vector<std::string> pages(pageCount);
    for (std::size_t p = 0; p < pageCount; ++p) {
        const std::size_t first = p * perPage;
        const std::size_t end = std::min(first + perPage, lines.size());
        std::size_t bytes = 2 * perPage;
        for (std::size_t k = first; k < end; ++k)
            bytes += lines[k].length;
        std::string& page = pages[p];
        page.reserve(bytes);
        for (std::size_t k = first; k < first + perPage; ++k) {
            if (k < end)
                page.append(trimmedLine(utf8.substr(lines[k].offset, lines[k].length)));
            page.append("\r\n");
        }
    }
    return pages;
}

}  // namespace qw::bookfile
