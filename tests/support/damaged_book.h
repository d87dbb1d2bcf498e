// Books with damaged pictures, made from good ones. Header-only, so the window's QtTest program
// can use it without the gtest support library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bookfile/book_database.h"
#include "bookfile/book_schema.h"
#include "common/app_settings.h"
#include "common/packed_blob.h"

namespace qw::test {

// Bytes that neither compress nor decode as a picture, the same on every run.
inline common::Bytes noise(std::size_t size)
{
    common::Bytes bytes(size);
    std::uint32_t state = 12345;
    for (std::byte& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::byte>(state >> 24);
    }
    return bytes;
}

// Stores `picture` as page row `recordId`'s picture, as the program would.
inline bool storePicture(const std::string& book, std::int32_t recordId, const common::Bytes& picture)
{
    bookfile::BookDatabase db;
    if (!db.open(book, common::databasePassword()).ok())
        return false;
    const bookfile::Parameter value = picture;
    return db
        .execute(std::string(bookfile::schema::kUpdatePagePicture) + std::to_string(recordId),
                 std::span<const bookfile::Parameter>(&value, 1))
        .ok();
}

// Page row `recordId` keeps its row, but its picture no longer reads from the file: a value
// too long for one page is stored, then the file page holding its second piece is zeroed.
// False when the piece is not found in the file (its pages stored encrypted, say).
inline bool breakPictureRow(const std::string& book, std::int32_t recordId)
{
    const common::Bytes value = noise(12000);
    if (!storePicture(book, recordId, value))
        return false;

    std::ifstream in(book, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::string needle(reinterpret_cast<const char*>(value.data()) + 5000, 64);
    const std::size_t at = file.find(needle);
    if (at == std::string::npos || file.find(needle, at + 1) != std::string::npos)
        return false;
    constexpr std::size_t kPageSize = 4096;
    const std::size_t page = at / kPageSize * kPageSize;
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(page), kPageSize, '\0');
    std::ofstream out(book, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return out.good();
}

// A PackedBlob whose stream does not inflate, and one that inflates to bytes no decoder reads;
// both long enough to count as a picture.
inline common::Bytes packedGarbage()
{
    common::Bytes packed = common::packBlob(noise(2000));
    std::fill(packed.begin() + 10, packed.end(), std::byte{0x5a});
    return packed;
}
inline common::Bytes packedNonPicture() { return common::packBlob(noise(2000)); }

}  // namespace qw::test
