#include "drawing/line_breaker.h"

#include <string>
#include <utility>

namespace qw::drawing {
namespace {

constexpr std::size_t kNoBreak = static_cast<std::size_t>(-1);

// One code point and its length in bytes; a malformed sequence counts as one byte of U+FFFD so
// that bad text still lays out and every byte lands on some line.
std::pair<char32_t, std::size_t> decodeAt(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return {b0, 1};
    std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || b0 > 0xF4 || i + len > s.size())
        return {0xFFFD, 1};
    char32_t cp = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return {0xFFFD, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0xFFFD, 1};
    return {cp, len};
}

bool isCjk(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool isSpace(char32_t c) { return c == ' ' || c == '\t'; }

// Each character's width and script, measured once per call: an open-addressed table keyed by
// code point, as a hash map per character costs more than the rest of the breaking (a page meets
// a few hundred distinct characters, a whole novel a few thousand).
class CharacterCache {
public:
    struct Entry {
        char32_t key = kNoKey;
        bool cjk = false;
        double width = 0;
    };

    explicit CharacterCache(const MeasureText& measure) : m_measure(measure), m_entries(kInitialSize) {}

    const Entry& of(std::string_view s, std::size_t i, std::pair<char32_t, std::size_t> ch)
    {
        std::size_t k = slotOf(ch.first);
        if (m_entries[k].key == ch.first)
            return m_entries[k];
        if (2 * (m_used + 1) > m_entries.size()) {
            grow();
            k = slotOf(ch.first);
        }
        Entry& e = m_entries[k];
        e.key = ch.first;
        e.cjk = isCjk(ch.first);
        e.width = ch.first == 0xFFFD && ch.second == 1 ? m_measure("\xEF\xBF\xBD") : m_measure(s.substr(i, ch.second));
        ++m_used;
        return e;
    }

private:
    static constexpr char32_t kNoKey = 0xFFFFFFFF;  // no code point
    static constexpr std::size_t kInitialSize = 256;

    // The slot holding c, or the empty one where it goes.
    std::size_t slotOf(char32_t c) const
    {
        const std::size_t mask = m_entries.size() - 1;
        std::size_t k = (static_cast<std::size_t>(c) * 0x9E3779B97F4A7C15ull >> 40) & mask;
        while (m_entries[k].key != c && m_entries[k].key != kNoKey)
            k = (k + 1) & mask;
        return k;
    }

    void grow()
    {
        std::vector<Entry> old(2 * m_entries.size());
        old.swap(m_entries);
        for (const Entry& e : old) {
            if (e.key != kNoKey)
                m_entries[slotOf(e.key)] = e;
        }
    }

    const MeasureText& m_measure;
    std::vector<Entry> m_entries;  // a power of two long, at most half full
    std::size_t m_used = 0;
};

}  // namespace

std::vector<TextLine> breakLines(std::string_view s, const MeasureText& measure, double maxWidth)
{
    std::vector<TextLine> lines;
    CharacterCache characters(measure);
    const bool limited = maxWidth > 0;

    std::size_t lineStart = 0;
    std::size_t breakAt = kNoBreak;  // where the current line may end, if it must
    double width = 0;                // of [lineStart, i), spaces included
    bool prevCjk = false;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '\r' || s[i] == '\n') {
            lines.push_back({lineStart, i - lineStart});
            i += (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
            lineStart = i;
            breakAt = kNoBreak;
            width = 0;
            prevCjk = false;
            continue;
        }
        const auto ch = decodeAt(s, i);
        const CharacterCache::Entry& c = characters.of(s, i, ch);
        const double w = c.width;
        if (isSpace(ch.first)) {
            width += w;  // hangs: never the reason for a break
            i += ch.second;
            breakAt = i;
            prevCjk = false;
            continue;
        }
        const bool cjk = c.cjk;
        if (i > lineStart && (cjk || prevCjk))
            breakAt = i;
        if (limited && i > lineStart && width + w > maxWidth + 1e-7) {
            const std::size_t end = breakAt != kNoBreak && breakAt > lineStart ? breakAt : i;
            lines.push_back({lineStart, end - lineStart});
            // Lay the carried-over part out again on the new line.
            lineStart = i = end;
            breakAt = kNoBreak;
            width = 0;
            prevCjk = false;
            continue;
        }
        width += w;
        i += ch.second;
        prevCjk = cjk;
    }
    lines.push_back({lineStart, s.size() - lineStart});
    return lines;
}

}  // namespace qw::drawing
