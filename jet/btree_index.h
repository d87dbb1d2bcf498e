// The b-tree of one real index: leaf pages (type 0x04) and node pages (type 0x03) whose entries
// are key bytes followed by a big-endian row pointer (and, on nodes, the child page). It knows
// keys and pages, nothing of tables or SQL; key bytes come from index_key.h.
// The page layout is documented in index_page.h; IndexEntry lives there too.
//
// Tree shape (as Jet and other writers keep it):
//   (1) the root page never moves; an index that fits one page is a single leaf there;
//   (2) a node's entry for a child is that child's greatest entry; the right-most child of a
//       node with two or more children is named only in the tail field, a node with one child
//       keeps it as an entry with tail 0;
//   (3) all leaves are at one depth and chained by prev/next across the whole level; pages of a
//       node level are chained only among children of the same parent;
//   (4) no page except the root is empty, and each page's entry bytes fit (index_page.h).
// Pages are read and changed in memory and written together when an operation has succeeded,
// so a refused or failed operation writes nothing (pages it allocated stay with the index until
// the caller rolls the write back).
//
// Not thread-safe; one instance per index of an open table.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "common/status.h"
#include "jet/bytes.h"
#include "jet/index_page.h"
#include "jet/page_allocator.h"
#include "jet/page_store.h"
#include "jet/row_pointer.h"

namespace qw::jet {

// Longest key we accept: two node entries of it still fit one page, so a split always works.
inline constexpr std::size_t kMaxIndexKeyBytes =
    kMaxIndexEntryBytes / 2 - kIndexRowPointerSize - kIndexChildSize;

class BTreeIndex {
public:
    // `tdefPage` is written into every index page's owner field. `allocator` gives and takes back
    // the index's own pages. The root page number never changes.
    BTreeIndex(PageStore& store, PageAllocator& allocator, PageNumber tdefPage, PageNumber rootPage);

    // Requires: a write is open. With `unique`, an entry whose key bytes equal another's is
    // refused with InvalidArgument and nothing changes; so is an entry already present, a key
    // longer than kMaxIndexKeyBytes and a row page past kMaxIndexRowPage.
    Status insert(const IndexEntry& entry, bool unique);
    // Requires: a write is open. NotFound when the entry is not there.
    Status remove(const IndexEntry& entry);
    // The rows whose key bytes equal `key`, in row-pointer order.
    Result<std::vector<RowPointer>> find(ByteSpan key);
    // Every entry in index order; `visit` returns false to stop.
    Status scan(const std::function<bool(const IndexEntry&)>& visit);
    // Checks ordering, entry bitmaps, prefixes, free-space counts, peer links and that every
    // node entry is the greatest entry of its child. Returns the entries when all is well;
    // `pages`, when given, receives every page the walk reached (also when it fails).
    Result<std::vector<IndexEntry>> check(std::vector<PageNumber>* pages = nullptr);

    // Requires: a write is open, `rootPage` is a page of the index, and `sorted` is in index
    // order. Writes a fresh tree holding exactly `sorted` (for compaction and new tables), with
    // pages filled to about nine tenths. Pages of an earlier tree below the root are not freed.
    static Status build(PageStore& store, PageAllocator& allocator, PageNumber tdefPage,
                        PageNumber rootPage, const std::vector<IndexEntry>& sorted);

private:
    PageStore& m_store;
    PageAllocator& m_allocator;
    PageNumber m_tdefPage;
    PageNumber m_rootPage;
};

}  // namespace qw::jet
