// The open book's page pictures for the engine (engine::PageSource): the pictures of page rows
// stay in the book file and are read when the engine asks for a page, the others (the blank
// pages, the filler and the back cover, which come from the settings row) are held.
//
// A row's picture is read by where it lives in the file (jet::LongValueRef), taken when the book
// was read. A statement that may move stored values (BookDatabase::rewriteCount) makes those
// places unsafe; the picture is then read by its row's 编号 instead, until the next load takes
// new places. Reading goes through the BookDatabase, whose lock serialises it with the
// statements of the window's thread.
//
// Safe on several threads (the engine's read-ahead reads from it).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "bookfile/book_database.h"
#include "common/bytes.h"
#include "engine/page_source.h"
#include "jet/table_access.h"

namespace qw::bookfile {

class StoredPages final : public engine::PageSource {
public:
    // One page: a held picture (encoded, or a PackedBlob unpacked when asked for) or a page row's.
    struct Page {
        common::Bytes held;
        bool fromRow = false;
        std::int32_t recordId = 0;
        jet::LongValueRef located;
    };

    StoredPages(std::shared_ptr<BookDatabase> db, std::vector<Page> pages);

    int pageCount() const override { return static_cast<int>(m_pages.size()); }
    Result<common::Bytes> picture(int page) override;

    // True while nothing was written since the places were read, so they still hold.
    bool placesCurrent() const;
    // The book was copied byte for byte to `db` (save as): places that were current when it was
    // copied stay right there; places already stale stay stale (pictures are read by their rows).
    void useDatabase(std::shared_ptr<BookDatabase> db, bool placesWereCurrent);

private:
    Result<common::Bytes> rowPicture(int page, const Page& p);

    const std::vector<Page> m_pages;
    mutable std::mutex m_mutex;  // the two below
    std::shared_ptr<BookDatabase> m_db;
    // The database's count when the places were read; none once they are stale for good.
    std::optional<std::uint64_t> m_rewriteCount;
};

// A page row's stored picture as the engine shows it: empty for 100 bytes or fewer (no picture),
// else unpacked. Corruption when it is no PackedBlob or does not unpack.
Result<common::Bytes> unpackedRowPicture(common::Bytes stored, int page);

}  // namespace qw::bookfile
