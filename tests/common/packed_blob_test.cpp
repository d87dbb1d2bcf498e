#include "common/packed_blob.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace qw::common {
namespace {

Bytes header(std::uint32_t magic, std::uint32_t length)
{
    Bytes b;
    for (std::uint32_t v : {magic, length})
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::byte>(v >> (8 * i)));
    return b;
}

Bytes zlibStream(const Bytes& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9),
        Z_OK);
    out.resize(size);
    return out;
}

// A blob whose header claims storedLength for the given content.
Bytes blobClaiming(std::uint32_t storedLength, const Bytes& content)
{
    Bytes b = header(kPackedBlobMagic, storedLength);
    Bytes z = zlibStream(content);
    b.insert(b.end(), z.begin(), z.end());
    return b;
}

Bytes pattern(std::size_t n, unsigned seed, bool compressible)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::byte>(compressible ? "JFIF page "[i % 10] : rng());
    return b;
}

TEST(PackedBlobTest, PackingEmptyGivesTheHeaderAlone)
{
    const Bytes expected = {std::byte{0x0D}, std::byte{0x0F}, std::byte{0x3E}, std::byte{0x03},
                            std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}};
    EXPECT_EQ(packBlob({}), expected);
    EXPECT_TRUE(unpackBlob(expected).empty());
}

TEST(PackedBlobTest, RoundTripsAndWritesHeaderAndDefaultLevelStream)
{
    for (std::size_t n : {1, 100, 65536, 65537, 300000}) {
        for (bool compressible : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << (compressible ? " compressible" : " random"));
            Bytes data = pattern(n, static_cast<unsigned>(n), compressible);
            Bytes packed = packBlob(data);
            ASSERT_GT(packed.size(), 10u);
            EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 8), header(kPackedBlobMagic, static_cast<std::uint32_t>(n)));
            // 78 9C is the zlib header of the default compression level.
            EXPECT_EQ(packed[8], std::byte{0x78});
            EXPECT_EQ(packed[9], std::byte{0x9C});
            EXPECT_EQ(unpackBlob(packed), data);
        }
    }
}

TEST(PackedBlobTest, UnpackingFollowsTheStoredLengthRules)
{
    const Bytes content = pattern(5000, 1, false);
    Bytes good = packBlob(content);
    Bytes badMagic = good;
    badMagic[3] = std::byte{0x04};
    Bytes truncated(good.begin(), good.end() - 5);
    Bytes damaged = good;
    damaged[20] ^= std::byte{0xFF};
    Bytes trailing = good;
    trailing.push_back(std::byte{0x55});
    // No stream inflates to more than 1032 times its length, so a claim up to that still unpacks.
    const auto ratioBound = static_cast<std::uint32_t>(1032 * zlibStream(content).size());

    struct Case {
        const char* name;
        Bytes packed;
        bool yieldsContent;
    };
    const Case cases[] = {
        {"empty input", {}, false},
        {"seven bytes", Bytes(good.begin(), good.begin() + 7), false},
        {"header alone", Bytes(good.begin(), good.begin() + 8), false},
        {"wrong magic", badMagic, false},
        {"stored length 0", blobClaiming(0, content), false},
        {"stream cut short", truncated, false},
        {"damaged stream", damaged, false},
        {"bytes after the stream are ignored", trailing, true},
        {"stored length exact", blobClaiming(5000, content), true},
        {"inflates to exactly twice the stored length", blobClaiming(2500, content), true},
        {"inflates to one byte more than twice", blobClaiming(2499, content), false},
        {"stored length larger than the data", blobClaiming(9000, content), true},
        {"stored length exactly 1032 times the stream", blobClaiming(ratioBound, content), true},
        {"stored length one past 1032 times the stream", blobClaiming(ratioBound + 1, content), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unpackBlob(c.packed), c.yieldsContent ? content : Bytes());
    }
}

TEST(PackedBlobTest, HugeClaimedLengthGivesEmptyWithoutTrustingIt)
{
    // Zeros compress about 1000:1, so this stream is small but inflates to 8 MiB.
    const Bytes zeros(8u << 20, std::byte{0});
    Bytes bomb = blobClaiming(1000, zeros);
    ASSERT_LT(bomb.size(), 20000u);
    // Big enough that the cap, not the ratio bound, decides.
    const Bytes noise = pattern(300000, 3, false);

    struct Case {
        const char* name;
        Bytes packed;
    };
    const Case cases[] = {
        {"4 GiB claimed by a tiny stream", blobClaiming(0xFFFFFFFF, pattern(10, 2, false))},
        {"claim beyond what the stream could hold", blobClaiming(static_cast<std::uint32_t>(1032 * 20 + 1000), pattern(10, 2, false))},
        {"claim above the cap", blobClaiming(static_cast<std::uint32_t>(kMaxUnpackedBytes + 1), noise)},
        {"small claim, stream inflating far beyond it", bomb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(unpackBlob(c.packed).empty());
    }
    // A large honest blob within the cap still unpacks.
    EXPECT_EQ(unpackBlob(blobClaiming(static_cast<std::uint32_t>(zeros.size()), zeros)), zeros);
}

}  // namespace
}  // namespace qw::common
