/*
 * Decoding asks detectTextKeyByte once for the whole book, then unscrambles every stored value
 * with that key byte, or with the default key when no key byte wins. Encoding converts to GBK and
 * scrambles with the default key.
 */
#include "bookfile/page_text.h"

#include "bookfile/page_scrambler.h"
#include "common/gbk.h"

namespace qw::bookfile {

std::vector<std::string> decodePageTexts(std::span<const common::Bytes> stored)
{
    const std::optional<std::uint8_t> keyByte = detectTextKeyByte(stored);
    std::vector<std::string> texts;
    texts.reserve(stored.size());
    for (const common::Bytes& value : stored) {
        const common::Bytes plain = keyByte ? PageScrambler::unscrambleWithKeyByte(value, *keyByte)
                                            : PageScrambler::unscramble(value);
        texts.push_back(common::fromGbk(
            std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size())));
    }
    return texts;
}

common::Bytes encodePageText(std::string_view utf8)
{
    const std::string gbk = common::toGbk(utf8);
    // A new scrambler per call, seeded from the clock and its own address.
    PageScrambler scrambler;
    return scrambler.scramble(common::ByteSpan(reinterpret_cast<const std::byte*>(gbk.data()), gbk.size()));
}

}  // namespace qw::bookfile
