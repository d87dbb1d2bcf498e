// Feeds arbitrary stored values and keys to the page scrambler. Invariants: scramble then
// unscramble gives the data back for any key and entropy; unscrambling with a four-letter key and
// with its key byte agree; GBK text made by toGbk decodes and encodes back to the same bytes.
//
// Input: byte 0 = key length (mod 9), then the key bytes, then a, four tick bytes, then data.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bookfile/page_scrambler.h"
#include "common/gbk.h"

using namespace qw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6 || size > (64u << 10))
        return 0;
    std::size_t keyLength = data[0] % 9;
    if (size < 1 + keyLength + 5)
        return 0;
    std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
    const std::uint8_t* p = data + 1 + keyLength;
    bookfile::ScrambleEntropy entropy{p[0], static_cast<std::uint32_t>(p[1] | p[2] << 8 | p[3] << 16) |
        static_cast<std::uint32_t>(p[4]) << 24};
    common::ByteSpan rest(reinterpret_cast<const std::byte*>(p + 5), size - (1 + keyLength + 5));

    // The rest as a stored value, written by anyone.
    common::Bytes plain = bookfile::PageScrambler::unscramble(rest, key);
    const std::vector<common::Bytes> texts{common::Bytes(rest.begin(), rest.end()), plain};
    (void)bookfile::detectTextKeyByte(texts);

    // The rest as page data.
    bookfile::PageScrambler scrambler([=] { return entropy; });
    common::Bytes stored = scrambler.scramble(rest, key);
    if (bookfile::PageScrambler::unscramble(stored, key) != common::Bytes(rest.begin(), rest.end()))
        abort();
    std::string keyGbk = common::toGbk(key);
    if (keyGbk.size() == 4 && !stored.empty() &&
        bookfile::PageScrambler::unscrambleWithKeyByte(stored, bookfile::textKeyByte(key)) !=
            bookfile::PageScrambler::unscramble(stored, key))
        abort();

    std::string gbk = common::toGbk(common::asText(rest));
    if (common::toGbk(common::fromGbk(gbk)) != gbk)
        abort();
    return 0;
}
