// BookSession: the image editor's save, its flattened layers stored as a page picture.

#include "bookfile/book_schema.h"
#include "bookfile/book_session.h"
#include "common/packed_blob.h"

namespace qw::bookfile {

Status BookSession::layeredPictureGuard(int page) const
{
    QW_RETURN_IF_ERROR(requireBook());
    if (page < 2 || page > pageCount())
        return Status::invalidArgument("page " + std::to_string(page) + " has no picture the editor can replace");
    // A page past the rows is only stored from the last spread, where it becomes the next row.
    const bool lastSpread = (page + 1) / 2 == pageCount() / 2;
    if (page > lastRowPage() && !lastSpread)
        return Status::invalidArgument("page " + std::to_string(page) + " has no row of its own; add a page first");
    return Status();
}

Status BookSession::saveLayeredPicture(int page, common::ByteSpan picture, int quality)
{
    QW_RETURN_IF_ERROR(requireUnlocked());
    QW_RETURN_IF_ERROR(layeredPictureGuard(page));
    auto jpeg = EncodePagePicture(m_backend, picture, pictureWidth(), pictureHeight(), quality, CoverKind::None, 0);
    if (!jpeg.ok())
        return jpeg.status();
    Parameter packed(common::packBlob(*jpeg));

    std::string store;
    if (page == pageCount() - 1)
        store = std::string(schema::kUpdateSettingPrefix) + schema::kBackCover + schema::kUpdateSettingSuffix;
    else if (page <= lastRowPage())
        store = numberedStatement(schema::kUpdatePagePicture, recordIdOf(page));
    else
        store = schema::kInsertPagePicture;
    const std::string dropIllustration = numberedStatement(
        (std::string("delete from ") + schema::kIllustrationsTable + " where " + schema::kPageNumber + "=").c_str(),
        page);

    // The illustration is inside the new picture: keeping one without the other would show it
    // twice or lose it.
    QW_RETURN_IF_ERROR(m_db->beginTransaction());
    Status st;
    const Parameter values[] = {std::move(packed)};
    if (Result<int> stored = m_db->executeCounting(store, values); !stored.ok())
        st = stored.status();
    else if (*stored != 1)
        st = Status::notFound("the picture of page " + std::to_string(page) + " found no row to replace");
    if (st.ok())
        st = m_db->execute(dropIllustration);
    if (st.ok())
        st = m_db->commitTransaction();
    if (!st.ok()) {
        (void)m_db->rollbackTransaction();
        return st;
    }
    return loadInto(*m_db);
}

}  // namespace qw::bookfile
