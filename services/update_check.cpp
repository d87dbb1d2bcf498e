/*
 * Implements the header's update-check rules without any network access. It builds the two
 * Upgrade.txt addresses from a base address and decodes fetched GBK bytes to UTF-8. It then pulls
 * the version and download-address values out by key and compares versions by their leading
 * numbers. It also checks an address's scheme and formats download progress. Key search and scheme
 * checks share one ASCII-only case fold, so the Chinese keys are matched byte for byte. Progress
 * and size texts share one integer rounding helper and one tenths formatter, so no floating point
 * enters them.
 */
#include "services/update_check.h"

#include <cstdint>

#include "common/gbk.h"

namespace qw::services {
namespace {

constexpr std::string_view kPrimaryPath = "/qwsk//Upgrade.txt";
constexpr std::string_view kMirrorPath = "/qwsk/Upgrade.txt";
constexpr std::string_view kProductKey = "软件名称";
constexpr std::string_view kVersionKey = "版本：";
constexpr std::string_view kAddressKey = "下载地址：";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kProgress = "正在下载,请稍后 ";
// Both minimums are counted in characters by utf8Length, not in bytes, so a two-character Chinese
// version passes.
constexpr std::size_t kMinVersionChars = 2;
constexpr std::size_t kMinAddressChars = 9;
// Absorbs floating-point error from leadingNumber's digit-by-digit sums: versions whose leading
// numbers differ by at most 1e-7 count as equal.
constexpr double kTolerance = 1e-7;

char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Position of key in text, ASCII letters compared without case; npos when absent.
std::size_t findFolded(std::string_view text, std::string_view key)
{
    // With an empty key the loop below matches at 0, which valueOf then treats as absent.
    if (key.size() > text.size())
        return std::string_view::npos;
    for (std::size_t i = 0; i + key.size() <= text.size(); ++i) {
        std::size_t k = 0;
        // Only A to Z are folded, so every byte of a multi-byte UTF-8 key must match exactly.
        while (k < key.size() && foldAscii(text[i + k]) == foldAscii(key[k]))
            ++k;
        if (k == key.size())
            return i;
    }
    return std::string_view::npos;
}

std::string valueOf(std::string_view text, std::string_view key)
{
    const std::size_t at = findFolded(text, key);
    if (at == std::string_view::npos || at == 0)
        return {};
    const std::size_t from = at + key.size();
    // The value ends only at CR LF. A lone LF stays inside the value, and a value on a last line
    // without CR LF comes back empty.
    const std::size_t end = text.find(kCrLf, from);
    if (end == std::string_view::npos)
        return {};
    return std::string(text.substr(from, end - from));
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), that is, one per code point:
// the 6 bytes of "版本" give 2.
std::size_t utf8Length(std::string_view s)
{
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string withoutTrailingSlashes(std::string_view base)
{
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return std::string(base);
}

// value / 10 as text with one decimal and no trailing zero: 123 -> "12.3", 120 -> "12".
std::string tenthsText(std::int64_t tenths)
{
    std::string s = std::to_string(tenths / 10);
    if (tenths % 10 != 0)
        s += "." + std::to_string(tenths % 10);
    return s;
}

// scale * num / den rounded half up; num >= 0, den > 0. In 128 bits: a length is any 64-bit
// number a server sends.
std::int64_t roundedRatio(std::int64_t num, std::int64_t scale, std::int64_t den)
{
    // Adding den before dividing by 2*den rounds half up. For example (1536, 10, 1024) gives
    // (30720 + 1024) / 2048 = 15. The product cannot overflow 128 bits, and a result past
    // INT64_MAX is clamped.
    const __int128 r = (static_cast<__int128>(num) * scale * 2 + den) / (static_cast<__int128>(den) * 2);
    return r > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(r);
}

std::string sizeText(std::int64_t bytes)
{
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024)
        return std::to_string(bytes) + "B";
    std::int64_t unit = 1024;
    int u = 0;
    // The bound u + 1 < 4 stops at TB, so anything of 1024 TB or more is still written in TB. unit
    // never exceeds 1024^4, so it cannot overflow.
    while (u + 1 < 4 && bytes >= unit * 1024) {
        unit *= 1024;
        ++u;
    }
    // Tenths of the unit, rounded: 1536 bytes gives 15 tenths of a KB, which prints as "1.5KB".
    return tenthsText(roundedRatio(bytes, 10, unit)) + units[u];
}

}  // namespace

std::string primaryUpgradeAddress(std::string_view base)
{
    return withoutTrailingSlashes(base) + std::string(kPrimaryPath);
}

std::string mirrorUpgradeAddress(std::string_view base)
{
    return withoutTrailingSlashes(base) + std::string(kMirrorPath);
}

bool namesProduct(std::string_view gbkText)
{
    return findFolded(common::fromGbk(gbkText), kProductKey) != std::string_view::npos;
}

double leadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    double value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        // Each further fractional digit is worth a tenth of the one before: "3.21" adds 0.2, then
        // 0.01.
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
            value += (text[i] - '0') * scale;
    }
    return negative ? -value : value;
}

UpgradeNotice readUpgradeNotice(std::string_view gbkText, std::string_view programVersion)
{
    const std::string text = common::fromGbk(gbkText);
    UpgradeNotice notice;
    notice.version = valueOf(text, kVersionKey);
    notice.address = valueOf(text, kAddressKey);
    // A version or address that is too short makes the notice unreadable whatever the versions
    // say. The values are still returned for the caller.
    if (utf8Length(notice.version) < kMinVersionChars || utf8Length(notice.address) < kMinAddressChars)
        notice.verdict = UpgradeVerdict::Unreadable;
    else if (leadingNumber(programVersion) - leadingNumber(notice.version) >= -kTolerance)
        notice.verdict = UpgradeVerdict::UpToDate;
    else
        notice.verdict = UpgradeVerdict::Newer;
    return notice;
}

bool isDownloadAddress(std::string_view address)
{
    const std::size_t colon = address.find("://");
    if (colon == std::string_view::npos)
        return false;
    std::string scheme;
    for (char c : address.substr(0, colon))
        scheme += foldAscii(c);
    return (scheme == "http" || scheme == "https") && address.size() > colon + 3;
}

std::string downloadProgressText(std::int64_t total, std::int64_t received)
{
    // A negative count is shown as 0 rather than as a negative size or percentage.
    if (received < 0)
        received = 0;
    std::string s(kProgress);
    if (total <= 0)
        return s + sizeText(received);
    // Per mille rounded half up: total 1000 and received 123 give 123, shown as "12.3%". received
    // above total gives more than 100%.
    return s + tenthsText(roundedRatio(received, 1000, total)) + "%";
}

}  // namespace qw::services
