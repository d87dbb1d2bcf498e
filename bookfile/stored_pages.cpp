/*
 * Serves page pictures to the engine, either from bytes held in memory or read from the open
 * book's page rows. A row picture is read by its recorded place while the database's rewrite count
 * still matches the count noted when the places were taken. Otherwise it is read by querying the
 * row's 编号. Both ways end in unpackedRowPicture. m_mutex guards only the database pointer and the
 * count, which are copied out before any read.
 */
#include "bookfile/stored_pages.h"

#include "bookfile/book_schema.h"
#include "common/packed_blob.h"

namespace qw::bookfile {

namespace {

// A page row's picture column this short is no picture (the loader's rule).
constexpr std::size_t kEmptyPictureLimit = 100;

std::string pageName(int page) { return "page " + std::to_string(page); }

}  // namespace

Result<common::Bytes> unpackedRowPicture(common::Bytes stored, int page)
{
    // The length is checked before the packing test, so a short column counts as no picture even
    // if it is packed.
    if (stored.size() <= kEmptyPictureLimit)
        return common::Bytes();
    if (!common::isPackedBlob(stored))
        return Status::corruption(pageName(page) + ": the stored picture is not packed");
    common::Bytes unpacked = common::unpackBlob(stored);
    // A blob holding only its header unpacks to nothing, which is accepted; a longer blob that
    // unpacks empty is corruption.
    if (unpacked.empty() && stored.size() > common::kPackedBlobHeaderSize)
        return Status::corruption(pageName(page) + ": the stored picture does not unpack");
    return unpacked;
}

StoredPages::StoredPages(std::shared_ptr<BookDatabase> db, std::vector<Page> pages)
    : m_pages(std::move(pages)), m_db(std::move(db))
{
    // With no database there is no count, so placesCurrent stays false.
    if (m_db)
        m_rewriteCount = m_db->rewriteCount();
}

bool StoredPages::placesCurrent() const
{
    std::lock_guard lock(m_mutex);
    return m_db && m_rewriteCount && m_db->rewriteCount() == *m_rewriteCount;
}

void StoredPages::useDatabase(std::shared_ptr<BookDatabase> db, bool placesWereCurrent)
{
    std::lock_guard lock(m_mutex);
    m_db = std::move(db);
    // A stale count stays reset; only a current one is taken again from the new database.
    if (m_db && placesWereCurrent && m_rewriteCount)
        m_rewriteCount = m_db->rewriteCount();
    else
        m_rewriteCount.reset();
}

Result<common::Bytes> StoredPages::picture(int page)
{
    if (page < 1 || page > pageCount())
        return Status::invalidArgument(pageName(page) + " is not a page of the book");
    const Page& p = m_pages[static_cast<std::size_t>(page - 1)];
    if (!p.fromRow) {
        // A held picture that is not packed is already encoded and is returned as it is.
        if (!common::isPackedBlob(p.held))
            return p.held;
        return unpackedRowPicture(p.held, page);
    }
    return rowPicture(page, p);
}

Result<common::Bytes> StoredPages::rowPicture(int page, const Page& p)
{
    // Decided from the recorded length alone, without reading the file.
    if (p.located.length <= kEmptyPictureLimit)
        return common::Bytes();
    std::shared_ptr<BookDatabase> db;
    std::optional<std::uint64_t> count;
    {
        std::lock_guard lock(m_mutex);
        db = m_db;
        // Copied under the lock so that the read below runs without holding it.
        count = m_rewriteCount;
    }
    if (!db)
        return Status::invalidArgument("the book is closed");
    // With no count, a NotFound is made up here, which sends the read down the same row query as a
    // moved value.
    auto stored = count ? db->readLongValue(schema::kPagesTable, p.located, *count)
                        : Result<common::Bytes>(Status::notFound("the places read are stale"));
    if (stored.status().code() == StatusCode::NotFound) {
        // Moved since the book was read: by its row, as it is now.
        auto rs = db->query(std::string(schema::kSelectPagePicture) + std::to_string(p.recordId));
        if (!rs.ok())
            return rs.status().code() == StatusCode::Corruption ? rs.status() : Status::notFound(rs.status().message());
        rs->moveFirst();
        if (rs->isAtEnd())
            return Status::notFound(pageName(page) + ": its row is gone");
        stored = rs->takeBytes(schema::kPagePicture);
    }
    if (!stored.ok()) {
        if (stored.status().code() == StatusCode::Corruption)
            return Status::corruption(pageName(page) + ": " + stored.status().message());
        return stored.status();
    }
    return unpackedRowPicture(std::move(*stored), page);
}

}  // namespace qw::bookfile
