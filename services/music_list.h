// The background-music play list as a book stores it (its 背景音乐 value: GBK text, one address a
// line, lines separated by CR LF) and the rule that decides which entries may reach the player.
//
// Splitting, for stored text t:
//   - every piece before a CR LF is an entry, empty pieces included;
//   - the piece after the last CR LF is an entry only when it is not empty;
//   - an empty text is an empty list.
//     "a\r\n\r\nb" -> a, "", b        "a\r\n" -> a        "\r\n" -> ""        "" -> (none)
// A lone CR or LF is no separator and stays in its entry. GBK trail bytes are 0x40..0xFE, so a CR
// or LF byte is never the second half of a character: a byte search for CR LF cannot cut one, and
// a lead byte right before CR LF is a damaged character (U+FFFD), not a swallowed line break.
//
// Only http and https addresses are played. Whatever else a book carries (file:, javascript:,
// relative paths, empty lines, binary garbage) stays in the list, so the order and the pauses of
// the list are as stored, but is never handed to the player.
//
// Pure functions; no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qw::services {

// Entries of stored text, each as UTF-8.
std::vector<std::string> splitPlayList(std::string_view gbkText);

// Stored text (GBK) for a list: entries joined by CR LF, and one more CR LF when the last entry
// is empty, so that splitPlayList gives the same list back. Entries must hold no CR LF.
std::string joinPlayList(const std::vector<std::string>& entries);

// Stored text for what the list editor's box holds: its line breaks (LF or CR LF) become CR LF,
// then every CR LF CR LF becomes CR LF in one pass from the left (three breaks keep two).
std::string storedTextFromEditor(std::string_view utf8Text);

enum class SkipReason : std::uint8_t {
    None,          // playable
    Empty,         // an empty line
    NotHttp,       // another scheme or none: file:, javascript:, ftp:, a relative path
    NoHost,        // "http://" with nothing, or only a user, before the path
    BadCharacter,  // a control character (a lone CR or LF included) or a byte that is not UTF-8
    TooLong,       // longer than kMaxAddressBytes
};

// Longer addresses are refused rather than handed to the network stack.
inline constexpr std::size_t kMaxAddressBytes = 4096;

struct AddressCheck {
    SkipReason reason = SkipReason::None;
    std::string_view address;  // the entry without surrounding spaces and tabs; set when playable
};

AddressCheck checkAddress(std::string_view entry);

// What the list editor tells the user about a list: how many entries would never play, and the
// first few of them, shortened, so that a list of any size gives a note of bounded size.
struct SkippedEntry {
    int line = 0;      // 1-based
    SkipReason reason = SkipReason::None;
    std::string text;  // at most kShownEntryChars characters, "…" appended when cut
};

inline constexpr int kShownSkippedEntries = 10;
inline constexpr int kShownEntryChars = 60;

struct PlayListReport {
    int entries = 0;
    int playable = 0;
    int skipped = 0;
    std::vector<SkippedEntry> shown;  // the first kShownSkippedEntries of the skipped
};

PlayListReport checkPlayList(const std::vector<std::string>& entries);

}  // namespace qw::services
