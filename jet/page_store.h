// The page-level view of a Jet 4 file that every layer above the pager works on. The pager
// (pager.h) is the real implementation: cache, rollback journal, page encryption. MemoryPageStore
// below is a plain in-memory one for tests of the layers above.
//
// Page n covers file bytes [n * 4096, (n + 1) * 4096). Page 0 is the database header and is
// returned decoded of nothing: callers decode it with header_page.h. Every other page is returned
// in clear (a page-encrypted file is decrypted by the pager).
//
// Invariants: (1) between beginWrite() and commit()/rollback() every change is atomic: after a
// rollback, or a crash and reopen, readPage returns exactly what it returned before beginWrite();
// (2) a PageRef stays valid and unchanged after later writes to the same page (copy on write).
//
// Not thread-safe; one instance per open file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/status.h"

namespace qw::jet {

inline constexpr std::size_t kPageSize = 4096;

using PageNumber = std::uint32_t;
using PageBuffer = std::array<std::byte, kPageSize>;
// Co-owned by the store's cache and by every reader still looking at the page.
using PageRef = std::shared_ptr<const PageBuffer>;
// Reads page n as readPage gives it into the buffer, without the store's cache.
using AsideReader = std::function<Status(PageNumber n, PageBuffer& out)>;

class PageStore {
public:
    virtual ~PageStore() = default;

    virtual PageNumber pageCount() const = 0;
    // Corruption when n >= pageCount(); IoError when the file cannot be read.
    virtual Result<PageRef> readPage(PageNumber n) = 0;
    // The same page as readPage, for a reader that looks at it once and drops the PageRef before
    // the next read (long-value pieces): a store with a cache need not keep it, so a pass over
    // a large file neither holds the file in memory nor pushes out the pages that are reused.
    virtual Result<PageRef> readPageOnce(PageNumber n) { return readPage(n); }
    // A reader for one other thread, so that a long pass over pages can be shared: it may run
    // while this store's own thread only reads, and must be done with before the next write.
    // Empty when the store has none, or a write is open.
    virtual AsideReader asideReader() { return {}; }

    // Starts one atomic change (one SQL statement). Nested calls are InvalidArgument.
    virtual Status beginWrite() = 0;
    // Requires: a write is open and n < pageCount().
    virtual Status writePage(PageNumber n, const PageBuffer& bytes) = 0;
    // Requires: a write is open. Appends a zero-filled page and returns its number.
    virtual Result<PageNumber> appendPage() = 0;
    // Makes the change durable. On failure the change is rolled back.
    virtual Status commit() = 0;
    // Undoes every change since beginWrite().
    virtual Status rollback() = 0;
    virtual bool inWrite() const = 0;
};

// Pages held in memory, with a snapshot for rollback. For tests and for building a file in memory.
class MemoryPageStore final : public PageStore {
public:
    MemoryPageStore() = default;
    explicit MemoryPageStore(const std::vector<std::byte>& fileBytes);

    PageNumber pageCount() const override { return static_cast<PageNumber>(m_pages.size()); }
    Result<PageRef> readPage(PageNumber n) override;
    Status beginWrite() override;
    Status writePage(PageNumber n, const PageBuffer& bytes) override;
    Result<PageNumber> appendPage() override;
    Status commit() override;
    Status rollback() override;
    bool inWrite() const override { return m_inWrite; }

    std::vector<std::byte> fileBytes() const;

private:
    std::vector<PageRef> m_pages;
    std::vector<PageRef> m_snapshot;
    bool m_inWrite = false;
};

}  // namespace qw::jet
