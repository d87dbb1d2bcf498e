#include "drawing/line_breaker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qw::drawing {
namespace {

// A monospaced stand-in: 1 unit per Latin character, 2 per character of three or more bytes
// (all CJK here), as a Chinese font is about twice as wide there.
double fakeWidth(std::string_view s)
{
    double w = 0;
    for (unsigned char b : s) {
        if ((b & 0xC0) != 0x80)
            w += b >= 0xE0 ? 2 : 1;
    }
    return w;
}

std::vector<std::string> lineTexts(std::string_view text, double maxWidth)
{
    std::vector<std::string> out;
    for (const TextLine& l : breakLines(text, fakeWidth, maxWidth))
        out.emplace_back(text.substr(l.offset, l.length));
    return out;
}

TEST(LineBreakerTest, BreaksAsAWordWrappingEditBox)
{
    struct Case {
        const char* name;
        std::string text;
        double width;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty text is one empty line", "", 10, {""}},
        {"fits", "abc", 10, {"abc"}},
        {"CR LF always breaks", "ab\r\ncd", 10, {"ab", "cd"}},
        {"lone LF breaks", "ab\ncd", 10, {"ab", "cd"}},
        {"lone CR breaks", "ab\rcd", 10, {"ab", "cd"}},
        {"text ending in CR LF has an empty last line", "ab\r\n", 10, {"ab", ""}},
        {"empty lines are kept", "a\r\n\r\n\r\nb", 10, {"a", "", "", "b"}},
        {"LF CR is two breaks", "a\n\rb", 10, {"a", "", "b"}},
        {"Chinese breaks between any two characters", "一二三四五", 6, {"一二三", "四五"}},
        {"Chinese punctuation counts as Chinese", "一，二。三", 6, {"一，二", "。三"}},
        {"Latin breaks at spaces, spaces hang", "the quick brown", 10, {"the quick ", "brown"}},
        {"a run of spaces hangs whole", "ab     cd", 3, {"ab     ", "cd"}},
        {"a word longer than the line breaks anywhere", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"long word after a short one moves down first", "ab abcdefgh", 4, {"ab ", "abcd", "efgh"}},
        {"Latin then Chinese breaks at the script change", "hello世界", 6, {"hello", "世界"}},
        {"Chinese then Latin breaks at the script change", "ab一二cd", 5, {"ab一", "二cd"}},
        // 中a fits (3) and 中ab does not (4): the break goes after 中, not inside the word.
        {"a Latin word wraps whole after a Chinese character", "中ab", 3.5, {"中", "ab"}},
        {"one character wider than the line still takes a line", "一二", 1, {"一", "二"}},
        {"width 0 means no limit", "a long line that never wraps 一二三四五六七八九十", 0,
         {"a long line that never wraps 一二三四五六七八九十"}},
        {"no limit still breaks at CR LF", "x\r\ny", 0, {"x", "y"}},
        {"full-width indent is part of the line", "　　一二三", 6, {"　　一", "二三"}},
        {"width exactly filled", "abcd", 4, {"abcd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineTexts(c.text, c.width), c.lines);
    }
}

TEST(LineBreakerTest, EveryByteLandsOnALineAndNoLineOverflows)
{
    // Malformed UTF-8 included: it must neither be lost nor stop the layout.
    const std::string texts[] = {
        "第一章 风起\r\n  他说：“Hello, world!” 然后走了。\nA verylongwordthatcannotfit here",
        std::string("\xFF\xFE" "ab\xE4\xB8" "cd\xF0\x9F\x98\x80" "e f", 14),
        "   \r\n\t\tindented text with\ttabs",
    };
    for (const std::string& text : texts) {
        for (double width : {1.0, 3.0, 7.0, 20.0}) {
            SCOPED_TRACE(text + " @" + std::to_string(width));
            const std::vector<TextLine> lines = breakLines(text, fakeWidth, width);
            std::size_t expectedOffset = 0;
            for (const TextLine& l : lines) {
                // Only line breaks may lie between consecutive lines.
                ASSERT_GE(l.offset, expectedOffset);
                for (std::size_t k = expectedOffset; k < l.offset; ++k)
                    ASSERT_TRUE(text[k] == '\r' || text[k] == '\n');
                std::string_view shown(text.data() + l.offset, l.length);
                while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t'))
                    shown.remove_suffix(1);
                if (fakeWidth(shown) > width) {
                    // Only a single character too wide for any line may overflow.
                    EXPECT_LE(fakeWidth(shown), 2) << shown;
                }
                expectedOffset = l.offset + l.length;
            }
            EXPECT_EQ(expectedOffset, text.size());
        }
    }
}

TEST(LineBreakerTest, MeasuresEachCharacterOnce)
{
    // Pagination of a whole novel goes through here; a measure per character and line would
    // be far too slow with a real font.
    int calls = 0;
    const MeasureText counting = [&calls](std::string_view s) {
        ++calls;
        return fakeWidth(s);
    };
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "一二三四五 abc ";
    const auto lines = breakLines(text, counting, 9);
    EXPECT_GT(lines.size(), 100u);
    EXPECT_LE(calls, 10);
}

}  // namespace
}  // namespace qw::drawing
