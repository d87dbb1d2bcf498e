// Usage maps: which pages belong to an object (owned-pages maps), which of those have room
// (free-space maps), and, in page 1, which pages of the file are free (the global map, where a
// set bit means free). A map is the content of one row on a data page, named by a row pointer;
// inline maps (type 0) carry the bitmap in the row, reference maps (type 1) point to type-0x05
// bitmap pages. The byte layout is documented in usage_map.cpp.
#pragma once

#include <optional>
#include <vector>

#include "common/status.h"
#include "jet/bytes.h"
#include "jet/page_allocator.h"
#include "jet/page_store.h"
#include "jet/row_pointer.h"

namespace qw::jet {

class UsageMap {
public:
    // Reads the map row at `where`.
    static Result<UsageMap> read(PageStore& store, RowPointer where);

    // The pages whose bit is set, ascending.
    const std::vector<PageNumber>& pages() const { return m_pages; }
    bool contains(PageNumber page) const;
    bool isInline() const { return m_type == 0; }
    // Inline maps: the first page the bitmap describes. Reference maps: the 0x05 bitmap pages.
    PageNumber startPage() const { return m_start; }
    const std::vector<PageNumber>& bitmapPages() const { return m_bitmapPages; }

    // Requires: a write is open. Set or clear one page's bit and write the map row back,
    // widening an inline map or turning it into a reference map as needed.
    Status add(PageStore& store, PageNumber page);
    Status remove(PageStore& store, PageNumber page);

private:
    Status setBit(PageStore& store, PageNumber page, bool on, bool global);
    Status writeInline(PageStore& store);
    Status convertToReference(PageStore& store, bool global);
    Status writeBitmapBit(PageStore& store, std::size_t slot, PageNumber page, bool on, bool global);
    friend Status markPageUsed(PageStore& store, PageNumber page);
    friend Status markPageFree(PageStore& store, PageNumber page);

    RowPointer m_where;
    std::uint8_t m_type = 0;
    PageNumber m_start = 0;
    std::size_t m_rowLength = 0;                // bytes of the map row
    std::vector<PageNumber> m_bitmapPages;      // reference maps: pointer slots (0 = none)
    std::vector<PageNumber> m_pages;
};

// A fresh inline map row of the usual 69 bytes (type 0, start page 0, no pages).
Bytes emptyInlineMapRow();
inline constexpr std::size_t kInlineMapRowSize = 69;
inline constexpr PageNumber kPagesPerBitmapPage = 32736;

// The row bytes of row `row` on a data page, checked against the page's slot table.
Result<ByteSpan> dataPageRow(const PageBuffer& page, PageNumber pageNumber, int row);

// The global page map of page 1, row 0 (set bit = free page). Pages outside the range it
// describes count as used. When a page past an inline map's range is marked used, the map
// becomes a reference map whose bitmap pages start all free except for the existing pages.
// Requires: a write is open. Marks `page` used (allocate) or free (release).
Status markPageUsed(PageStore& store, PageNumber page);
Status markPageFree(PageStore& store, PageNumber page);

// The lowest page inside the file that the global map calls free (pages 0 and 1 never are), or
// nullopt when every page is in use and the next one must be appended.
Result<std::optional<PageNumber>> findFreePage(PageStore& store);

// Whether the map at `where` names `page`, reading only the bits that describe it.
Result<bool> mapContains(PageStore& store, RowPointer where, PageNumber page);

// Allocates a page for an object: takes the lowest free page of the global map (zeroed), or else
// appends a zero page at the end of the file; marks it used in the global map and adds it to
// `owned`. Freeing is the reverse, so a freed page serves the next allocation of any object.
class MapPageAllocator final : public PageAllocator {
public:
    MapPageAllocator(PageStore& store, RowPointer ownedMap) : m_store(store), m_ownedMap(ownedMap) {}
    Result<PageNumber> allocatePage() override;
    Status freePage(PageNumber page) override;

private:
    PageStore& m_store;
    RowPointer m_ownedMap;
};

}  // namespace qw::jet
