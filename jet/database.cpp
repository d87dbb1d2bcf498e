// Opening a database: header and password, catalog, tables, statements.
// Layout helpers shared by create and compact live here too (database_internal.h).
#include "jet/database.h"

#include <algorithm>

#include "jet/data_page.h"
#include "jet/database_internal.h"
#include "jet/header_page.h"
#include "jet/index_page.h"
#include "jet/usage_map.h"

namespace qw::jet {

Database::Database() : m_impl(std::make_unique<Impl>()) {}
Database::~Database()
{
    if (m_impl && m_impl->pager) (void)m_impl->pager->close();
}

Status Database::Impl::loadCatalog()
{
    tables.clear();
    Result<std::unique_ptr<Table>> objects = Table::open(*pager, kCatalogPage, "MSysObjects");
    if (!objects.ok()) return objects.status();
    Result<std::vector<CatalogEntry>> entries = readCatalog(**objects);
    if (!entries.ok()) return entries.status();
    catalog = std::move(*entries);
    for (const CatalogEntry& e : catalog)
        if (e.isTable() && e.tablePage() == kCatalogPage) tables[e.id] = std::move(*objects);
    return {};
}

Result<Table*> Database::Impl::openTable(const CatalogEntry& entry)
{
    auto it = tables.find(entry.id);
    if (it != tables.end()) return it->second.get();
    if (entry.tablePage() == 0 || entry.tablePage() >= pager->pageCount())
        return Status::corruption("catalog: table " + entry.name + " names page " +
                                  std::to_string(entry.tablePage()) + ", outside the file");
    Result<std::unique_ptr<Table>> t = Table::open(*pager, entry.tablePage(), entry.name);
    if (!t.ok()) return t.status();
    Table* raw = t->get();
    tables[entry.id] = std::move(*t);
    return raw;
}

Result<std::unique_ptr<Database>> Database::open(FileSystem& fs, const std::string& path,
                                                 std::string_view password)
{
    Result<std::unique_ptr<Pager>> pager = Pager::open(fs, path, false);
    if (!pager.ok() && pager.status().code() == StatusCode::IoError)
        pager = Pager::open(fs, path, true);  // a file we may only read still opens
    if (!pager.ok()) return pager.status();
    const DatabaseHeader& header = (*pager)->header();
    if (header.formatVersion != 1)
        return Status::notADatabase(path + ": not a Jet 4 database");
    Result<std::u16string> given = passwordFromUtf8(password);
    if (!given.ok() || !passwordMatches(header, *given))
        return Status::wrongPassword(path + ": the database password does not match");

    std::unique_ptr<Database> db(new Database());
    db->m_impl->fs = &fs;
    db->m_impl->path = path;
    db->m_impl->pager = std::move(*pager);
    QW_RETURN_IF_ERROR(db->m_impl->loadCatalog());
    return db;
}

std::vector<TableSummary> Database::tables() const
{
    std::vector<TableSummary> out;
    for (const CatalogEntry& e : m_impl->catalog) {
        if (!e.isTable()) continue;
        TableSummary s{e.name, e.isSystem(), 0};
        if (Result<Table*> t = m_impl->openTable(e); t.ok()) s.rowCount = (*t)->rowCount();
        out.push_back(std::move(s));
    }
    return out;
}

Result<TableAccess*> Database::table(std::string_view name)
{
    for (const CatalogEntry& e : m_impl->catalog) {
        if (!e.isTable() || !sameObjectName(e.name, name)) continue;
        Result<Table*> t = m_impl->openTable(e);
        if (!t.ok()) return t.status();
        return static_cast<TableAccess*>(*t);
    }
    return Status::notFound("no table named " + std::string(name));
}

Status Database::beginStatement()
{
    if (m_impl->inTransaction)
        return m_impl->transactionFailed ? Status::invalidArgument("the transaction failed and was rolled back")
                                         : Status();
    return m_impl->pager->beginWrite();
}

Status Database::commitStatement()
{
    if (m_impl->inTransaction)
        return Status();  // the transaction's commit makes it durable
    Status st = m_impl->pager->commit();
    if (!st.ok()) {
        // The pager has put the pages back; the cached definitions must follow them.
        for (auto& [id, t] : m_impl->tables) (void)t->reload();
    }
    return st;
}

Status Database::rollbackStatement()
{
    if (m_impl->inTransaction) {
        // The pager can only undo the whole write: the transaction fails with the statement.
        if (m_impl->transactionFailed)
            return Status();
        m_impl->transactionFailed = true;
    }
    Status st = m_impl->pager->rollback();
    for (auto& [id, t] : m_impl->tables) {
        Status reloaded = t->reload();
        if (st.ok() && !reloaded.ok()) st = reloaded;
    }
    return st;
}

Status Database::beginTransaction()
{
    if (m_impl->inTransaction)
        return Status::invalidArgument("a transaction is already open");
    QW_RETURN_IF_ERROR(m_impl->pager->beginWrite());
    m_impl->inTransaction = true;
    m_impl->transactionFailed = false;
    return Status();
}

Status Database::commitTransaction()
{
    if (!m_impl->inTransaction)
        return Status::invalidArgument("no transaction is open");
    m_impl->inTransaction = false;
    if (m_impl->transactionFailed)
        return Status::invalidArgument("the transaction failed and was rolled back");
    return commitStatement();
}

Status Database::rollbackTransaction()
{
    if (!m_impl->inTransaction)
        return Status::invalidArgument("no transaction is open");
    const bool undone = m_impl->transactionFailed;
    m_impl->inTransaction = false;
    return undone ? Status() : rollbackStatement();
}

namespace detail {

PageBuffer emptyGlobalMapPage()
{
    PageBuffer page{};
    initDataPage(page, 1);
    Bytes map = emptyInlineMapRow();
    std::fill(map.begin() + 5, map.end(), std::byte{0xFF});
    (void)appendRow(page, 1, map, 0);
    (void)appendRow(page, 1, emptyInlineMapRow(), 0);
    return page;
}

PageBuffer emptyIndexLeaf(PageNumber tdefPage)
{
    IndexPage leaf;
    leaf.leaf = true;
    leaf.owner = tdefPage;
    PageBuffer out{};
    (void)encodeIndexPage(leaf, out);
    return out;
}

Result<PageNumber> appendUsedPage(PageStore& store)
{
    Result<PageNumber> p = store.appendPage();
    if (!p.ok()) return p.status();
    QW_RETURN_IF_ERROR(markPageUsed(store, *p));
    return *p;
}

namespace {

// Writes the map page with `rows` empty inline maps and the index roots, then the definition.
Status placeTable(PageStore& store, TableDefinition& def, PageNumber tdefPage, PageNumber mapPage,
                  int rows, const std::vector<PageNumber>& roots)
{
    PageBuffer maps{};
    initDataPage(maps, 0);
    for (int i = 0; i < rows; ++i) {
        Result<int> slot = appendRow(maps, mapPage, emptyInlineMapRow(), 0);
        if (!slot.ok()) return Status::notSupported("table needs more usage maps than one page holds");
    }
    QW_RETURN_IF_ERROR(store.writePage(mapPage, maps));
    for (PageNumber r : roots) QW_RETURN_IF_ERROR(store.writePage(r, emptyIndexLeaf(tdefPage)));
    for (std::size_t i = 0; i < roots.size(); ++i) {
        Result<UsageMap> m = UsageMap::read(store, def.realIndexes[i].usageMap);
        if (!m.ok()) return m.status();
        QW_RETURN_IF_ERROR(m->add(store, roots[i]));
    }
    return writeTableDefinition(store, def);
}

}  // namespace

Status layOutNewTable(PageStore& store, const TableSpec& spec, TableDefinition& def)
{
    Result<PageNumber> tdef = appendUsedPage(store);
    if (!tdef.ok()) return tdef.status();
    Result<PageNumber> mapPage = appendUsedPage(store);
    if (!mapPage.ok()) return mapPage.status();
    std::vector<PageNumber> roots;
    for (std::size_t i = 0; i < spec.indexes.size(); ++i) {
        Result<PageNumber> r = appendUsedPage(store);
        if (!r.ok()) return r.status();
        roots.push_back(*r);
    }
    def = buildTableDefinition(spec, *tdef, *mapPage, 0, roots);
    return placeTable(store, def, *tdef, *mapPage, usageMapRowCount(spec), roots);
}

Status layOutCopiedTable(PageStore& store, const TableDefinition& old, TableDefinition& def)
{
    def = old;
    def.pages.clear();
    def.preservedSlack.clear();
    def.readLength = 0;
    def.rowCount = 0;
    Result<PageNumber> tdef = appendUsedPage(store);
    if (!tdef.ok()) return tdef.status();
    Result<PageNumber> mapPage = appendUsedPage(store);
    if (!mapPage.ok()) return mapPage.status();
    def.firstPage = *tdef;
    int row = 0;
    auto nextMap = [&] { return RowPointer{*mapPage, static_cast<std::uint8_t>(row++)}; };
    def.ownedPages = nextMap();
    def.freeSpacePages = nextMap();
    // Map rows in column-number order, as for a new table; the list keeps its stored order.
    std::vector<LongValueColumnMaps*> byColumn;
    for (LongValueColumnMaps& m : def.longValueMaps) byColumn.push_back(&m);
    std::sort(byColumn.begin(), byColumn.end(),
              [](auto* a, auto* b) { return a->columnNumber < b->columnNumber; });
    for (LongValueColumnMaps* m : byColumn) {
        m->ownedPages = nextMap();
        m->freeSpacePages = nextMap();
    }
    std::vector<PageNumber> roots;
    for (RealIndexDefinition& x : def.realIndexes) {
        Result<PageNumber> r = appendUsedPage(store);
        if (!r.ok()) return r.status();
        roots.push_back(*r);
        x.rootPage = *r;
        x.usageMap = nextMap();
        x.uniqueEntryCount = 0;
        x.preservedCounter0 = 0;
    }
    return placeTable(store, def, *tdef, *mapPage, row, roots);
}

Status writeStoreToFile(FileSystem& fs, const std::string& path, MemoryPageStore& store)
{
    Result<PageRef> page0 = store.readPage(0);
    if (!page0.ok()) return page0.status();
    Status st;
    {
        Result<std::unique_ptr<Pager>> pager = Pager::create(fs, path, **page0);
        if (!pager.ok()) return pager.status();
        st = (*pager)->beginWrite();
        for (PageNumber n = 1; st.ok() && n < store.pageCount(); ++n) {
            Result<PageNumber> appended = (*pager)->appendPage();
            if (!appended.ok()) { st = appended.status(); break; }
            Result<PageRef> bytes = store.readPage(n);
            if (!bytes.ok()) { st = bytes.status(); break; }
            st = (*pager)->writePage(*appended, **bytes);
        }
        if (st.ok()) st = (*pager)->commit();
        else if ((*pager)->inWrite()) (void)(*pager)->rollback();
        Status closed = (*pager)->close();
        if (st.ok()) st = closed;
    }
    if (!st.ok()) {
        (void)fs.remove(path);
        (void)fs.remove(Pager::journalPath(path));
    }
    return st;
}

}  // namespace detail
}  // namespace qw::jet
