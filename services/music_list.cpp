/*
 * Converts the stored play list between GBK text with CR LF separators and UTF-8 entries, and
 * sorts entries into playable addresses and skipped ones. splitPlayList and joinPlayList undo each
 * other for entries without CR LF, and storedTextFromEditor turns the editor's text into stored
 * form. checkAddress judges one entry, and checkPlayList runs it over each entry, keeping counts
 * and a bounded sample of the skipped ones. The helpers in the anonymous namespace work on bytes
 * and share no state.
 */
#include "services/music_list.h"

#include "common/gbk.h"

namespace qw::services {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Strips only spaces and tabs; a CR or LF at either end stays and is later caught by
// hasBadCharacter.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Control characters and anything that is not well-formed UTF-8.
bool hasBadCharacter(std::string_view s)
{
    // Walks one sequence at a time: the lead byte fixes how many continuation bytes follow and the
    // allowed range of the first of them.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F)
            return true;
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned lowest = 0x80;
        unsigned highest = 0xBF;  // range of the byte after the lead; the rest are 0x80..0xBF
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0)
                lowest = 0xA0;  // overlong
            else if (b == 0xED)
                highest = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0)
                lowest = 0x90;
            else if (b == 0xF4)
                highest = 0x8F;  // above U+10FFFF
        } else {
            return true;
        }
        // A truncated sequence: with size 5, i 3 and extra 2, only one byte remains after the
        // lead, and 2 <= 2 returns true.
        if (s.size() - i <= static_cast<std::size_t>(extra))
            return true;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            const unsigned lo = k == 1 ? lowest : 0x80;
            const unsigned hi = k == 1 ? highest : 0xBF;
            if (c < lo || c > hi)
                return true;
        }
        i += extra + 1;
    }
    return false;
}

// The first `chars` characters, with "…" when something was cut. Control characters become '?':
// the note may end up on a terminal.
std::string shortened(std::string_view s, int chars)
{
    // Counts characters as UTF-8 sequences: each step takes one byte and then any continuation
    // bytes, so a cut never splits a character. With chars 3 and "abcdef", end stops at 3 and the
    // result is "abc" plus the ellipsis.
    std::size_t end = 0;
    int taken = 0;
    while (end < s.size() && taken < chars) {
        ++end;
        while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            ++end;
        ++taken;
    }
    std::string out(s.substr(0, end));
    // Replacement happens after the cut and is byte for byte, so the length in bytes does not
    // change.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    // The ellipsis is added only when bytes remain, so an entry of exactly chars characters comes
    // back whole.
    if (end < s.size())
        out += "\xE2\x80\xA6";
    return out;
}

}  // namespace

std::vector<std::string> splitPlayList(std::string_view gbkText)
{
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = gbkText.find(kLineBreak, start);
        if (at == std::string_view::npos)
            break;
        entries.push_back(common::fromGbk(gbkText.substr(start, at - start)));
        start = at + kLineBreak.size();
    }
    // An empty remainder adds no entry: for "\r\n", start reaches 2, the size, so only the empty
    // piece before the separator is kept.
    if (start < gbkText.size())
        entries.push_back(common::fromGbk(gbkText.substr(start)));
    return entries;
}

std::string joinPlayList(const std::vector<std::string>& entries)
{
    // Separators go only between entries, so {"a", ""} would give "a\r\n", which splits back to
    // just "a"; the extra CR LF below makes it "a\r\n\r\n", which splits to a and "".
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            out += kLineBreak;
        out += common::toGbk(entries[i]);
    }
    // Without it a trailing empty entry would be the dropped piece after the last separator.
    if (!entries.empty() && entries.back().empty())
        out += kLineBreak;
    return out;
}

std::string storedTextFromEditor(std::string_view utf8Text)
{
    // First pass: each LF without a CR before it gets one, and an existing CR LF is copied as is,
    // so "a\nb\r\nc" becomes "a\r\nb\r\nc".
    std::string crlf;
    crlf.reserve(utf8Text.size() + utf8Text.size() / 8);
    for (std::size_t i = 0; i < utf8Text.size(); ++i) {
        if (utf8Text[i] == '\n' && (i == 0 || utf8Text[i - 1] != '\r'))
            crlf += '\r';
        crlf += utf8Text[i];
    }
    std::string collapsed;
    collapsed.reserve(crlf.size());
    constexpr std::string_view kDouble = "\r\n\r\n";
    std::size_t i = 0;
    // Second pass: each CR LF CR LF is replaced by one CR LF and scanning resumes after it, so
    // "a\r\n\r\n\r\nb" becomes "a\r\n\r\nb".
    while (i < crlf.size()) {
        if (std::string_view(crlf).substr(i, kDouble.size()) == kDouble) {
            collapsed += kLineBreak;
            i += kDouble.size();
        } else {
            collapsed += crlf[i++];
        }
    }
    // Line work is done in UTF-8; the result is converted to GBK only at the end.
    return common::toGbk(collapsed);
}

AddressCheck checkAddress(std::string_view entry)
{
    // Checks run in a fixed order and the first one that fails gives the reason. The length limit
    // applies to the trimmed entry.
    const std::string_view s = trimmed(entry);
    if (s.empty())
        return {SkipReason::Empty, {}};
    if (s.size() > kMaxAddressBytes)
        return {SkipReason::TooLong, {}};
    if (hasBadCharacter(s))
        return {SkipReason::BadCharacter, {}};
    std::string_view rest;
    if (startsWithNoCase(s, "http://"))
        rest = s.substr(7);
    else if (startsWithNoCase(s, "https://"))
        rest = s.substr(8);
    else
        return {SkipReason::NotHttp, {}};
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.empty() || authority.front() == ':' || authority.front() == ' ')
        return {SkipReason::NoHost, {}};
    // The returned view points into entry, so it is valid only while the caller's string lives.
    return {SkipReason::None, s};
}

PlayListReport checkPlayList(const std::vector<std::string>& entries)
{
    // Each entry counts as playable or as skipped, so entries equals playable plus skipped.
    PlayListReport report;
    report.entries = static_cast<int>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SkipReason reason = checkAddress(entries[i]).reason;
        if (reason == SkipReason::None) {
            ++report.playable;
            continue;
        }
        ++report.skipped;
        // With 25 skipped entries, skipped reaches 25 while shown stops at kShownSkippedEntries.
        if (static_cast<int>(report.shown.size()) < kShownSkippedEntries)
            report.shown.push_back({static_cast<int>(i) + 1, reason, shortened(entries[i], kShownEntryChars)});
    }
    return report;
}

}  // namespace qw::services
