// Conversion between the program's UTF-8 text and GBK bytes: code page 936 as Windows and ICU
// (Qt's QStringDecoder("GBK")) map it. That is ASCII; the euro sign as the single byte 0x80; the
// 21791 double-byte characters exactly as glibc iconv's "CP936" maps them; and, where iconv has
// nothing, the Private Use Area: the user-defined areas and the other unassigned pairs (U+E000 to
// U+E864) and the single byte 0xFF (U+F8F5). So every lead byte 0x81..0xFE with a trail byte
// 0x40..0xFE other than 0x7F decodes, and encodes back to the same two bytes. GBK exists only
// where bytes are stored or hashed: page texts before scrambling, the music list, MD5 and DES.
//
// Bad input never fails; it has a fixed result:
//   - fromGbk: every byte at which no valid character starts (a lead byte 0x81..0xFE at the end
//     or before a byte that is no trail byte) becomes one U+FFFD, and decoding resumes at the
//     next byte, so ASCII after a damaged character is never lost.
//   - toGbk: a character code page 936 cannot encode becomes '?' (ICU would drop the invisible
//     ones, such as U+200B; we keep a mark of them); in invalid UTF-8 (stray continuation,
//     truncated, overlong, surrogate or above U+10FFFF) every byte that starts no valid
//     sequence becomes '?'.
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qw::common {

std::string toGbk(std::string_view utf8);
std::string fromGbk(std::string_view gbk);
// How many characters of the text toGbk turns into '?' (those GBK cannot hold).
std::size_t charactersOutsideGbk(std::string_view utf8);

}  // namespace qw::common
