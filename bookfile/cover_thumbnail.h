// The front cover of a book without loading the book: file managers ask for a thumbnail of every
// book they list, so only the first page row's picture is read (by its key), never the pages.
#pragma once

#include "bookfile/book_database.h"
#include "common/bytes.h"
#include "common/status.h"
#include "drawing/backend.h"

namespace qw::bookfile {

constexpr int kMinThumbnailSize = 8;
constexpr int kMaxThumbnailSize = 1024;

// The cover's picture file (JPEG as stored), unpacked. NotFound when the book has no page row or
// its cover row holds no picture; Corruption when the stored picture does not unpack.
Result<common::Bytes> readCoverPicture(BookDatabase& db);

// The cover fitted into size x size (the longer side is `size`, never enlarged), as PNG.
// InvalidArgument for a size outside kMinThumbnailSize … kMaxThumbnailSize.
Result<common::Bytes> coverThumbnail(BookDatabase& db, drawing::Backend& backend, int size);

}  // namespace qw::bookfile
