#include "common/gbk.h"

#include <algorithm>
#include <cstdint>

#include "common/gbk_table.h"

namespace qw::common {
namespace {

namespace t = gbk_table;

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kInvalid = 0xFFFFFFFF;

char32_t doubleByteCharacter(unsigned lead, unsigned trail)
{
    if (lead < t::kFirstLead || lead > t::kLastLead || trail < t::kFirstTrail || trail > t::kLastTrail)
        return 0;
    return t::kDoubleByte[(lead - t::kFirstLead) * t::kTrailCount + (trail - t::kFirstTrail)];
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads one UTF-8 sequence at s[i]; on success advances i past it, else advances i by one byte
// and returns kInvalid.
char32_t nextUtf8(std::string_view s, std::size_t& i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1, c = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2, c = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3, c = b0 & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return kInvalid;
    }
    if (s.size() - i <= static_cast<std::size_t>(extra)) {
        ++i;
        return kInvalid;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kInvalid;
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kInvalid;
    }
    i += extra + 1;
    return c;
}

// The pair (lead << 8 | trail) for c, or 0 when CP936 has none.
unsigned codeForCharacter(char32_t c)
{
    if (c > 0xFFFF)
        return 0;
    std::size_t lo = 0;
    std::size_t hi = t::kMappedCount;
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        unsigned code = t::kCodesByCharacter[mid];
        char32_t atMid = doubleByteCharacter(code >> 8, code & 0xFF);
        if (atMid == c)
            return code;
        if (atMid < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0;
}

}  // namespace

std::string toGbk(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = nextUtf8(utf8, i);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == t::kEuro) {
            out += static_cast<char>(t::kEuroByte);
        } else if (c == t::kFfCharacter) {
            out += static_cast<char>(t::kFfByte);
        } else if (unsigned code = c == kInvalid ? 0 : codeForCharacter(c); code != 0) {
            out += static_cast<char>(code >> 8);
            out += static_cast<char>(code & 0xFF);
        } else {
            out += '?';
        }
    }
    return out;
}

std::string fromGbk(std::string_view gbk)
{
    std::string out;
    out.reserve(gbk.size() + gbk.size() / 2);
    std::size_t i = 0;
    while (i < gbk.size()) {
        unsigned b = static_cast<unsigned char>(gbk[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else if (b == t::kEuroByte) {
            appendUtf8(out, t::kEuro);
            ++i;
        } else if (b == t::kFfByte) {
            appendUtf8(out, t::kFfCharacter);
            ++i;
        } else if (char32_t c = i + 1 < gbk.size()
                       ? doubleByteCharacter(b, static_cast<unsigned char>(gbk[i + 1])) : 0;
                   c != 0) {
            appendUtf8(out, c);
            i += 2;
        } else {
            appendUtf8(out, kReplacement);
            ++i;
        }
    }
    return out;
}

std::size_t charactersOutsideGbk(std::string_view utf8)
{
    const auto marks = [](std::string_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '?')); };
    const std::size_t after = marks(toGbk(utf8));
    const std::size_t before = marks(utf8);
    return after > before ? after - before : 0;
}

}  // namespace qw::common
