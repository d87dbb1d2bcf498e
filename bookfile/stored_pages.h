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

    // The book was copied byte for byte to `db` (save as): the places read stay right there.
    void useDatabase(std::shared_ptr<BookDatabase> db);

private:
    Result<common::Bytes> rowPicture(int page, const Page& p);

    const std::vector<Page> m_pages;
    std::mutex m_mutex;  // the two below
    std::shared_ptr<BookDatabase> m_db;
    std::uint64_t m_rewriteCount = 0;  // the database's when the places were read
};

// A page row's stored picture as the engine shows it: empty for 100 bytes or fewer (no picture),
// else unpacked. Corruption when it is no PackedBlob or does not unpack.
Result<common::Bytes> unpackedRowPicture(common::Bytes stored, int page);

}  // namespace qw::bookfile
