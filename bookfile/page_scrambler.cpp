/*
 * Implements the stored-text transform of the header. scramble draws a and a tick from the entropy
 * source, writes the check word and P, then XORs the data. unscramble rebuilds a and T from those
 * 8 bytes and runs the same stream. detectTextKeyByte votes across a book's texts for a
 * four-letter key byte, which unscrambleWithKeyByte then uses in place of a key.
 */
#include "bookfile/page_scrambler.h"

#include <array>
#include <chrono>
#include <map>
#include <random>
#include <string>

#include "common/app_settings.h"
#include "common/gbk.h"
#include "common/xor_fold.h"

namespace qw::bookfile {
namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

using Quad = std::array<std::uint8_t, 4>;

std::string keyBytes(std::string_view key)
{
    return common::toGbk(key.empty() ? std::string_view(common::defaultTextKey()) : key);
}

// Little-endian: the bytes 01 02 03 04 at offset give 0x04030201.
std::uint32_t readU32(ByteSpan b, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(b[offset + i]);
    return v;
}

Quad quadOf(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// The header of a stored value: the a of the write (as the check word gives it) and T.
struct Header {
    std::uint32_t a;
    Quad p;
    Quad t;
};

Header readHeader(ByteSpan value)
{
    // check XOR P32 is NOT a, so complementing it gives a back; T follows because each P[i] is
    // T[i] XOR the low byte of a.
    std::uint32_t a = ~(readU32(value, 0) ^ readU32(value, 4));
    Quad p = quadOf(readU32(value, 4));
    Quad t;
    for (int i = 0; i < 4; ++i)
        t[i] = p[i] ^ static_cast<std::uint8_t>(a);
    return {a, p, t};
}

// X: the XOR of the key bytes after each K[j] ^= P[c].
std::uint8_t mixedKeyByte(std::string_view key, const Quad& p)
{
    std::string mixed(key);
    for (std::size_t j = 0; j < mixed.size(); ++j)
        mixed[j] = static_cast<char>(static_cast<std::uint8_t>(mixed[j]) ^ p[j % 4]);
    return common::xorFold<1>(std::span<const char>(mixed))[0];
}

// data[k] ^ X ^ T[(m + k) mod 4], k from 0: both directions are this one transform.
void applyStream(ByteSpan in, std::uint8_t* out, std::uint8_t x, const Quad& t, std::size_t m)
{
    // The T index starts at m, continuing the key-mixing counter: with a 5-byte key, data byte 0
    // uses t[1] and byte 1 uses t[2].
    for (std::size_t k = 0; k < in.size(); ++k)
        out[k] = static_cast<std::uint8_t>(in[k]) ^ x ^ t[(m + k) % 4];
}

Bytes unscrambleWith(ByteSpan value, std::uint8_t x, const Quad& t, std::size_t m)
{
    // Callers return early for values of 8 bytes or fewer, so this subtraction cannot wrap.
    Bytes out(value.size() - kHeaderSize);
    applyStream(value.subspan(kHeaderSize), reinterpret_cast<std::uint8_t*>(out.data()), x, t, m);
    return out;
}

ScrambleEntropy systemEntropy(std::mt19937& rng)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    return {static_cast<std::uint8_t>(std::uniform_int_distribution<int>(2, 255)(rng)),
            static_cast<std::uint32_t>(ms)};
}

}  // namespace

PageScrambler::PageScrambler()
{
    // XORing in the object's address separates scramblers created at different addresses within
    // the same clock tick.
    auto seed = static_cast<std::uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
    m_source = [rng = std::mt19937(seed)]() mutable { return systemEntropy(rng); };
}

PageScrambler::PageScrambler(EntropySource source) : m_source(std::move(source)) {}

Bytes PageScrambler::scramble(ByteSpan data, std::string_view key)
{
    std::string k = keyBytes(key);
    if (data.empty() || k.empty())
        return {};
    ScrambleEntropy e = m_source();
    // Keeps a within 2..255, the range detectTextKeyByte accepts.
    std::uint32_t a = e.a < 2 ? 2 : e.a;
    Quad t = quadOf(e.tick);
    Quad p;
    for (int i = 0; i < 4; ++i)
        p[i] = t[i] ^ static_cast<std::uint8_t>(a);
    // P32 is read exactly as readHeader will read the stored P, so the check word round-trips.
    std::uint32_t p32 = readU32(std::as_bytes(std::span(p)), 0);
    std::uint32_t check = ~a ^ p32;

    Bytes out(kHeaderSize + data.size());
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::byte>(check >> (8 * i));
        out[4 + i] = static_cast<std::byte>(p[i]);
    }
    // The key length is the stream offset, so reading needs the same length;
    // unscrambleWithKeyByte, lacking the key, assumes four.
    applyStream(data, reinterpret_cast<std::uint8_t*>(out.data() + kHeaderSize), mixedKeyByte(k, p), t, k.size());
    return out;
}

Bytes PageScrambler::unscramble(ByteSpan value, std::string_view key)
{
    if (value.size() <= kHeaderSize)  // most pages of an album: no text, so no key to look up
        return {};
    std::string k = keyBytes(key);
    if (k.empty())
        return {};
    Header h = readHeader(value);
    return unscrambleWith(value, mixedKeyByte(k, h.p), h.t, k.size());
}

Bytes PageScrambler::unscrambleWithKeyByte(ByteSpan value, std::uint8_t keyByte)
{
    if (value.size() <= kHeaderSize)
        return {};
    Header h = readHeader(value);
    // For a four-letter key, X is the key byte XOR the fold of P, so this rebuilds X without the
    // key text.
    std::uint8_t x = keyByte ^ common::xorFold<1>(std::span<const std::uint8_t>(h.p))[0];
    return unscrambleWith(value, x, h.t, 4);
}

std::uint8_t textKeyByte(std::string_view key)
{
    std::string k = keyBytes(key);
    return common::xorFold<1>(std::span<const char>(k))[0];
}

std::optional<std::uint8_t> detectTextKeyByte(std::span<const Bytes> storedTexts)
{
    std::map<std::uint8_t, int> votes;
    for (const Bytes& value : storedTexts) {
        if (value.size() < kHeaderSize + 2)
            continue;
        Header h = readHeader(value);
        if (h.a < 2 || h.a > 255)
            continue;
        std::size_t last = value.size() - kHeaderSize - 1;
        auto keyByteFor = [&](std::size_t k, std::uint8_t plain) {
            // Inverts the stream at data index k with m = 4, then removes the fold of P to leave
            // the key byte.
            std::uint8_t x = static_cast<std::uint8_t>(value[kHeaderSize + k]) ^ plain ^ h.t[(4 + k) % 4];
            return static_cast<std::uint8_t>(x ^ common::xorFold<1>(std::span<const std::uint8_t>(h.p))[0]);
        };
        std::uint8_t fromLf = keyByteFor(last, kLf);
        // A vote needs the CR and LF positions to name the same key byte.
        if (keyByteFor(last - 1, kCr) == fromLf)
            ++votes[fromLf];
    }
    std::optional<std::uint8_t> best;
    int bestVotes = 0;
    bool tie = false;
    // Keys are walked in ascending order; an equal count marks a tie, cleared only by a larger
    // one. Votes {0x10: 3, 0x20: 3} give nullopt, and {0x10: 2, 0x20: 3} give 0x20.
    for (const auto& [keyByte, count] : votes) {
        if (count > bestVotes) {
            best = keyByte, bestVotes = count, tie = false;
        } else if (count == bestVotes) {
            tie = true;
        }
    }
    return tie ? std::nullopt : best;
}

}  // namespace qw::bookfile
