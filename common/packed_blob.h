// PackedBlob: the stored form of every picture in a book and of a reader's book data.
//
//   offset  size  field
//        0     4  magic 0x033E0F0D (bytes 0D 0F 3E 03)
//        4     4  uncompressed length in bytes, unsigned
//        8  rest  the uncompressed data as one zlib stream (RFC 1950, default level)
//
// Little-endian. Packing empty data gives the 8-byte header alone.
//
// Unpacking gives empty data when the input is shorter than 8 bytes, the magic differs, the
// stored length is 0, or the stream does not inflate completely within twice the stored length;
// otherwise exactly the inflated bytes. Bytes after the end of the stream are ignored. The stored
// length is never trusted for allocation: a header claiming more than kMaxUnpackedBytes, or more
// than the rest of the input could inflate to, gives empty data at once; the output grows only
// as inflation produces bytes, and output beyond kMaxUnpackedBytes gives empty data too.
// Pure functions; thread-safe.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace qw::common {

constexpr std::uint32_t kPackedBlobMagic = 0x033E0F0D;
constexpr std::size_t kPackedBlobHeaderSize = 8;
constexpr std::size_t kMaxUnpackedBytes = 256u << 20;
// Deflate's best case is one 258-byte match per 2 bits, so n stream bytes never inflate to more
// than 1032 * n.
constexpr std::size_t kMaxInflateRatio = 1032;

// Requires: data.size() < 4 GiB (the length field is 32 bits).
Bytes packBlob(ByteSpan data);
Bytes unpackBlob(ByteSpan packed);
// True when `data` starts with the PackedBlob header; no picture format starts so.
bool isPackedBlob(ByteSpan data);
// The Adler-32 that ends a zlib stream, continued from `adler` (1 to start).
std::uint32_t adler32(std::uint32_t adler, ByteSpan data);

}  // namespace qw::common
