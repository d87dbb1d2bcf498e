// Shared by database*.cpp: the open database's state and the pieces that lay out a new file
// (used by create and by compact).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jet/catalog.h"
#include "jet/database.h"
#include "jet/pager.h"
#include "jet/system_tables.h"
#include "jet/table.h"

namespace qw::jet {

struct Database::Impl {
    FileSystem* fs = nullptr;
    std::string path;
    std::unique_ptr<Pager> pager;
    std::vector<CatalogEntry> catalog;
    std::map<std::int32_t, std::unique_ptr<Table>> tables;  // by catalog Id
    bool inTransaction = false;
    bool transactionFailed = false;  // a statement failed: everything was rolled back

    Status loadCatalog();
    Result<Table*> openTable(const CatalogEntry& entry);
};

namespace detail {

// The page-1 row 0 global map of a new file: every page free; callers mark pages used as they
// append them. Row 1 is the second, all-zero map-sized row Jet keeps there.
PageBuffer emptyGlobalMapPage();

// An empty index leaf page owned by `tdefPage`.
PageBuffer emptyIndexLeaf(PageNumber tdefPage);

// Appends a zero page and marks it used in the global map.
Result<PageNumber> appendUsedPage(PageStore& store);

// Lays out a new table on fresh pages: definition page, a usage-map page holding its map rows,
// one empty root leaf per real index (each added to its index map). `def` is filled in from
// `spec` and written. Requires: a write is open.
Status layOutNewTable(PageStore& store, const TableSpec& spec, TableDefinition& def);

// The same for a copy of an existing definition (compaction): columns, indexes and unknown
// fields are kept; pages, maps and counters are new. Requires: a write is open.
Status layOutCopiedTable(PageStore& store, const TableDefinition& old, TableDefinition& def);

// Writes every page of `store` to a new file at `path` through a pager (journal and sync).
// On failure the file is removed.
Status writeStoreToFile(FileSystem& fs, const std::string& path, MemoryPageStore& store);

}  // namespace detail
}  // namespace qw::jet
