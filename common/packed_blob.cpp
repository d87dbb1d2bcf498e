#include "common/packed_blob.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <memory>

#if QW_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace qw::common {
namespace {

constexpr std::size_t kInflateChunk = 64 * 1024;
constexpr std::size_t kMaxInitialReserve = 8u << 20;
// Pictures barely compress and texts a few times; more than this is taken as a claim to check.
constexpr std::size_t kQuickInflateRatio = 16;

void putU32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::byte>(v >> (8 * i)));
}

std::uint32_t getU32(ByteSpan in, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint32_t>(in[offset + i]);
    return v;
}

// Owns one inflate stream.
class Inflater {
public:
    Inflater() { m_ok = inflateInit(&m_stream) == Z_OK; }
    ~Inflater()
    {
        if (m_ok)
            inflateEnd(&m_stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Appends the inflated stream to out; false when the stream is damaged, ends early, or
    // inflates to more than limit bytes.
    bool run(ByteSpan input, std::size_t limit, Bytes& out)
    {
        if (!m_ok)
            return false;
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(input.data()));
        m_stream.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), std::numeric_limits<uInt>::max()));
        for (;;) {
            // One byte of room beyond the limit shows a stream that is too long.
            std::size_t room = std::min(kInflateChunk, limit + 1 - out.size());
            std::size_t used = out.size();
            out.resize(used + room);
            m_stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            m_stream.avail_out = static_cast<uInt>(room);
            int rc = inflate(&m_stream, Z_NO_FLUSH);
            out.resize(used + room - m_stream.avail_out);
            if (out.size() > limit)
                return false;
            if (rc == Z_STREAM_END)
                return true;
            if (rc != Z_OK)
                return false;  // damaged, or Z_BUF_ERROR: input ended before the stream did
        }
    }

private:
    z_stream m_stream{};
    bool m_ok = false;
};

}  // namespace

Bytes packBlob(ByteSpan data)
{
    assert(data.size() <= std::numeric_limits<std::uint32_t>::max());
    Bytes out;
    if (data.size() > std::numeric_limits<std::uint32_t>::max())
        return out;
    putU32(out, kPackedBlobMagic);
    putU32(out, static_cast<std::uint32_t>(data.size()));
    if (data.empty())
        return out;
    uLongf compressedSize = compressBound(static_cast<uLong>(data.size()));
    out.resize(kPackedBlobHeaderSize + compressedSize);
    int rc = compress2(reinterpret_cast<Bytef*>(out.data() + kPackedBlobHeaderSize), &compressedSize,
        reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
        Z_DEFAULT_COMPRESSION);
    assert(rc == Z_OK);  // only memory can fail here, and running out of memory ends the program
    (void)rc;
    out.resize(kPackedBlobHeaderSize + compressedSize);
    return out;
}

bool isPackedBlob(ByteSpan data)
{
    return data.size() >= kPackedBlobHeaderSize && getU32(data, 0) == kPackedBlobMagic;
}

#if QW_HAVE_LIBDEFLATE
namespace {

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// libdeflate inflates a whole buffer at about twice zlib's speed. It is given exactly the stated
// length; a stream it does not take (longer than stated, or damaged) goes the zlib way, so the
// outcome is zlib's in every case.
bool quickInflate(ByteSpan stream, std::size_t length, Bytes& out)
{
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    if (!d)
        return false;
    out.resize(length);
    std::size_t used = 0;
    std::size_t made = 0;
    if (libdeflate_zlib_decompress_ex(d.get(), stream.data(), stream.size(), out.data(), length, &used, &made) !=
        LIBDEFLATE_SUCCESS) {
        out.clear();
        return false;
    }
    out.resize(made);
    return true;
}

}  // namespace
#endif

std::uint32_t adler32(std::uint32_t adler, ByteSpan data)
{
#if QW_HAVE_LIBDEFLATE
    return libdeflate_adler32(adler, data.data(), data.size());
#else
    while (!data.empty()) {
        const std::size_t n = std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max());
        adler = static_cast<std::uint32_t>(
            ::adler32(adler, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(n)));
        data = data.subspan(n);
    }
    return adler;
#endif
}

Bytes unpackBlob(ByteSpan packed)
{
    if (packed.size() < kPackedBlobHeaderSize || getU32(packed, 0) != kPackedBlobMagic)
        return {};
    std::size_t storedLength = getU32(packed, 4);
    ByteSpan stream = packed.subspan(kPackedBlobHeaderSize);
    if (storedLength == 0 || storedLength > kMaxUnpackedBytes ||
        storedLength > kMaxInflateRatio * stream.size())
        return {};
    std::size_t limit = std::min(2 * storedLength, kMaxUnpackedBytes);
    Bytes out;
#if QW_HAVE_LIBDEFLATE
    // Only where the stated length is plausible: a lying header must not size the output.
    if (storedLength <= kQuickInflateRatio * stream.size() + kInflateChunk && quickInflate(stream, storedLength, out))
        return out;
#endif
    out.reserve(std::min(storedLength, kMaxInitialReserve));
    Inflater inflater;
    if (!inflater.run(stream, limit, out))
        return {};
    return out;
}

}  // namespace qw::common
