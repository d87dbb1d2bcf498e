// PageScrambler: the XOR transform that page texts pass through before they are stored in
// 数据表.字段3, and its reverse.
//
//   offset  size  field
//        0     4  check word: (NOT a) XOR P32, unsigned, little-endian
//        4     4  P[1..4] = T[i] XOR a
//        8     n  the scrambled data bytes
//
// a is the random number of the write (2..255); T[1..4] is a 32-bit tick count, little-endian.
// Empty data is stored as zero bytes, without header; a stored value of 8 bytes or fewer
// unscrambles to empty data. The key is a text whose GBK bytes K[1..m] are used; an empty key
// means defaultTextKey() (common/app_settings.h). The key is first mixed: K[j] ^= P[c], where the
// counter c runs 1, 2, 3, 4, 1, ... Then, with X the XOR of all mixed key bytes:
//   stored byte k = plain byte k XOR X XOR T[((m + k - 1) mod 4) + 1]       (k from 1)
// which is the byte-by-byte loop in closed form (the counter is not reset between the key and the
// data). There is no integrity check: another key gives other bytes, not an error.
//
// Foreign books: with a four-letter key, X = (K[1]^K[2]^K[3]^K[4]) ^ (P[1]^P[2]^P[3]^P[4]), so
// the key matters only through its "key byte" K[1]^K[2]^K[3]^K[4]. Every stored page text ends in
// CR LF, so detectTextKeyByte can find the key byte of a book written by a build with another
// default four-letter key, and unscrambleWithKeyByte reads it.
//
// Not thread-safe: scramble draws from the instance's entropy source.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace qw::bookfile {

using common::ByteSpan;
using common::Bytes;

struct ScrambleEntropy {
    std::uint8_t a = 2;       // 2..255; 0 and 1 are taken as 2
    std::uint32_t tick = 0;   // milliseconds of uptime, any value
};

class PageScrambler {
public:
    using EntropySource = std::function<ScrambleEntropy()>;

    // Random a and the steady clock's milliseconds.
    PageScrambler();
    // For tests: a fixed or scripted source.
    explicit PageScrambler(EntropySource source);

    Bytes scramble(ByteSpan data, std::string_view key = {});
    static Bytes unscramble(ByteSpan value, std::string_view key = {});
    // Unscrambles a value written with a four-letter key whose key byte is keyByte.
    static Bytes unscrambleWithKeyByte(ByteSpan value, std::uint8_t keyByte);

private:
    EntropySource m_source;
};

// The XOR of the key's GBK bytes (empty key: the default key).
std::uint8_t textKeyByte(std::string_view key);

// The key byte most stored texts agree on, assuming they were written with a four-letter key and
// end in CR LF. Values of 8 bytes or fewer, with a check word outside 2..255, or whose last two
// bytes do not give the same key byte are ignored. nullopt when no text votes or two key bytes
// tie for the most votes.
std::optional<std::uint8_t> detectTextKeyByte(std::span<const Bytes> storedTexts);

}  // namespace qw::bookfile
