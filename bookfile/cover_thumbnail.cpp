#include "bookfile/cover_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "bookfile/book_schema.h"
#include "common/packed_blob.h"

namespace qw::bookfile {
namespace {

// Qt's PNG quality picks the zlib level; 85 is a fast one, for a few more bytes.
constexpr int kPngQuality = 85;

Result<Recordset> pictureRow(BookDatabase& db, std::int64_t id)
{
    return db.query(std::string(schema::kSelectPagePicture) + std::to_string(id));
}

}  // namespace

Result<common::Bytes> readCoverPicture(BookDatabase& db)
{
    // The cover is row 1 in every book the program writes; a book whose first rows were
    // removed by another tool still has its cover first in key order.
    auto rs = pictureRow(db, 1);
    if (!rs.ok())
        return rs.status();
    if (rs->isAtEnd()) {
        auto ids = db.query(schema::kSelectPageIds);
        if (!ids.ok())
            return ids.status();
        if (ids->isAtEnd())
            return Status::notFound("the book has no pages");
        auto first = ids->integer(schema::kId);
        if (!first.ok())
            return first.status();
        rs = pictureRow(db, *first);
        if (!rs.ok())
            return rs.status();
        if (rs->isAtEnd())
            return Status::notFound("the book has no pages");
    }
    auto packed = rs->takeBytes(schema::kPagePicture);
    if (!packed.ok())
        return packed.status();
    if (packed->empty())
        return Status::notFound("the cover has no picture");
    if (!common::isPackedBlob(*packed))
        return Status::corruption("the cover picture is not a packed picture");
    common::Bytes picture = common::unpackBlob(*packed);
    if (picture.empty())
        return Status::corruption("the cover picture does not unpack");
    return picture;
}

Result<common::Bytes> coverThumbnail(BookDatabase& db, drawing::Backend& backend, int size)
{
    if (size < kMinThumbnailSize || size > kMaxThumbnailSize)
        return Status::invalidArgument("a thumbnail size is " + std::to_string(kMinThumbnailSize) + " to " +
                                       std::to_string(kMaxThumbnailSize) + " pixels, not " + std::to_string(size));
    auto picture = readCoverPicture(db);
    if (!picture.ok())
        return picture.status();
    auto header = backend.imageSize(*picture);
    if (!header.ok())
        return header.status();
    // A JPEG decoded at a fraction of its size costs a fraction of the time; keep at least twice
    // the thumbnail's side so the final scaling still smooths.
    int factor = 1;
    const int longer = std::max(header->width, header->height);
    while (factor < 8 && longer / (factor * 2) >= 2 * size)
        factor *= 2;
    auto image = backend.decodeImageReduced(*picture, factor);
    if (!image.ok() && image.status().code() == StatusCode::NotSupported)
        image = backend.decodeImage(*picture);
    if (!image.ok())
        return image.status();
    const int w = (*image)->width();
    const int h = (*image)->height();
    const double scale = std::min(1.0, static_cast<double>(size) / std::max(w, h));
    const int tw = std::max(1, static_cast<int>(std::lround(w * scale)));
    const int th = std::max(1, static_cast<int>(std::lround(h * scale)));
    if (tw == w && th == h)
        return (*image)->encode(drawing::ImageFormat::Png, kPngQuality);
    auto thumb = backend.createImage(tw, th);
    if (!thumb.ok())
        return thumb.status();
    {
        auto g = backend.createGraphics(**thumb);
        if (!g.ok())
            return g.status();
        (*g)->setSmoothing(true);
        (*g)->drawImage(**image, drawing::RectF{0, 0, static_cast<double>(tw), static_cast<double>(th)});
    }
    return (*thumb)->encode(drawing::ImageFormat::Png, kPngQuality);
}

}  // namespace qw::bookfile
