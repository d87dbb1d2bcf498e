#include "drawing/picture_header.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace qw::drawing {
namespace {

class Reader {
public:
    explicit Reader(common::ByteSpan bytes) : m_bytes(bytes) {}

    bool has(std::size_t at, std::size_t n) const { return at <= m_bytes.size() && n <= m_bytes.size() - at; }
    std::uint32_t u8(std::size_t at) const { return static_cast<std::uint32_t>(m_bytes[at]); }
    std::uint32_t be16(std::size_t at) const { return u8(at) << 8 | u8(at + 1); }
    std::uint32_t le16(std::size_t at) const { return u8(at) | u8(at + 1) << 8; }
    std::uint32_t be32(std::size_t at) const { return be16(at) << 16 | be16(at + 2); }
    std::uint32_t le32(std::size_t at) const { return le16(at) | le16(at + 2) << 16; }
    std::size_t size() const { return m_bytes.size(); }

private:
    common::ByteSpan m_bytes;
};

// Sides beyond int are clamped: they are refused as too large all the same.
ImageSize sides(std::int64_t w, std::int64_t h)
{
    constexpr std::int64_t kMax = 0x7FFFFFFF;
    return {static_cast<int>(std::min<std::int64_t>(std::llabs(w), kMax)), static_cast<int>(std::min<std::int64_t>(std::llabs(h), kMax))};
}

std::optional<ImageSize> png(const Reader& r)
{
    // Signature, then the IHDR chunk: length, "IHDR", width, height.
    if (!r.has(0, 24) || r.be32(12) != 0x49484452)
        return std::nullopt;
    return sides(r.be32(16), r.be32(20));
}

std::optional<ImageSize> gif(const Reader& r)
{
    if (!r.has(0, 10))
        return std::nullopt;
    return sides(r.le16(6), r.le16(8));
}

std::optional<ImageSize> bmp(const Reader& r)
{
    if (!r.has(14, 4))
        return std::nullopt;
    const std::uint32_t header = r.le32(14);
    if (header == 12 && r.has(18, 4))  // BITMAPCOREHEADER
        return sides(r.le16(18), r.le16(20));
    if (header >= 40 && r.has(18, 8))
        return sides(static_cast<std::int32_t>(r.le32(18)), static_cast<std::int32_t>(r.le32(22)));
    return std::nullopt;
}

std::optional<ImageSize> jpeg(const Reader& r)
{
    std::size_t at = 2;
    while (r.has(at, 4)) {
        if (r.u8(at) != 0xFF)
            return std::nullopt;
        const std::uint32_t marker = r.u8(at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::uint32_t length = r.be16(at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (!r.has(at + 5, 4))
                return std::nullopt;
            return sides(r.be16(at + 7), r.be16(at + 5));
        }
        if (marker == 0xDA || length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<ImageSize> tiff(const Reader& r, bool little)
{
    auto u16 = [&](std::size_t at) { return little ? r.le16(at) : r.be16(at); };
    auto u32 = [&](std::size_t at) { return little ? r.le32(at) : r.be32(at); };
    const std::size_t ifd = u32(4);
    if (!r.has(ifd, 2))
        return std::nullopt;
    const std::uint32_t count = u16(ifd);
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::size_t entry = ifd + 2 + 12 * std::size_t{k};
        if (!r.has(entry, 12))
            return std::nullopt;
        const std::uint32_t tag = u16(entry);
        const std::uint32_t type = u16(entry + 2);
        const std::uint32_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
        if (tag == 256)
            width = value;
        else if (tag == 257)
            height = value;
    }
    if (!width || !height)
        return std::nullopt;
    return sides(*width, *height);
}

}  // namespace

std::optional<ImageSize> declaredPictureSize(common::ByteSpan bytes)
{
    const Reader r(bytes);
    if (!r.has(0, 8))
        return std::nullopt;
    if (r.be32(0) == 0x89504E47 && r.be32(4) == 0x0D0A1A0A)
        return png(r);
    if (r.u8(0) == 0xFF && r.u8(1) == 0xD8)
        return jpeg(r);
    if (r.u8(0) == 'B' && r.u8(1) == 'M')
        return bmp(r);
    if (r.u8(0) == 'G' && r.u8(1) == 'I' && r.u8(2) == 'F')
        return gif(r);
    if (r.be32(0) == 0x49492A00)
        return tiff(r, true);
    if (r.be32(0) == 0x4D4D002A)
        return tiff(r, false);
    return std::nullopt;
}

}  // namespace qw::drawing
