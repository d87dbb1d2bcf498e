// Database::check: reads everything and compares what the structures say about each other.
#include <algorithm>
#include <map>

#include "jet/btree_index.h"
#include "jet/data_page.h"
#include "jet/database_internal.h"
#include "jet/index_key.h"
#include "jet/usage_map.h"

namespace qw::jet {

namespace {

// Who owns each page. Every page in use must have exactly one owner; the only pages shared are
// those holding usage-map rows (one page carries the map rows of several objects).
class Checker {
public:
    Checker(PageStore& store, std::vector<std::string>& problems)
        : m_store(store), m_problems(problems), m_ownerOf(store.pageCount(), kNobody)
    {
        claim(0, "the header page");
    }

    void problem(std::string s) { m_problems.push_back(std::move(s)); }

    // Reads a map and claims the page holding its row (shared) and its bitmap pages.
    std::optional<UsageMap> map(RowPointer where, const std::string& what)
    {
        Result<UsageMap> m = UsageMap::read(m_store, where);
        if (!m.ok()) {
            problem(what + ": " + m.status().toString());
            return std::nullopt;
        }
        claim(where.page, "usage-map rows (first: " + what + ")", true);
        for (PageNumber p : m->bitmapPages())
            if (p != 0) claim(p, what + " bitmap page");
        return std::move(*m);
    }

    // Claims every page of `pages` for `owner`.
    void claimAll(const std::vector<PageNumber>& pages, const std::string& owner)
    {
        const int id = ownerId(owner, false);
        for (PageNumber p : pages) claim(p, id);
    }
    void claim(PageNumber p, const std::string& owner, bool shared = false) { claim(p, ownerId(owner, shared)); }

    void checkTable(Table& t, const std::string& name);
    void checkPages();

private:
    static constexpr int kNobody = -1;
    struct Owner {
        std::string name;
        bool shared;
    };

    int ownerId(const std::string& name, bool shared)
    {
        m_owners.push_back({name, shared});
        return static_cast<int>(m_owners.size() - 1);
    }
    void claim(PageNumber p, int id);
    void reportClaims();
    void checkDataPages(const TableDefinition& def, const std::string& name);
    void checkIndexes(Table& t, const std::string& name,
                      const std::vector<std::vector<IndexEntry>>& expected, const std::vector<bool>& checkable);

    PageStore& m_store;
    std::vector<std::string>& m_problems;
    std::vector<Owner> m_owners;
    std::vector<int> m_ownerOf;  // per page, an index into m_owners
    std::map<int, std::vector<PageNumber>> m_pastEnd;                 // owner -> pages
    std::map<std::pair<int, int>, std::vector<PageNumber>> m_clashes;  // (first, second owner) -> pages
    std::map<PageNumber, std::vector<PageNumber>> m_tablePages;  // TDEF page -> owned data pages
};

void Checker::claim(PageNumber p, int id)
{
    if (p >= m_ownerOf.size()) {
        m_pastEnd[id].push_back(p);
        return;
    }
    int& current = m_ownerOf[p];
    if (current == kNobody) {
        current = id;
        return;
    }
    const bool bothShared =
        m_owners[static_cast<std::size_t>(current)].shared && m_owners[static_cast<std::size_t>(id)].shared;
    if (current == id || bothShared) return;
    m_clashes[{current, id}].push_back(p);
}

// One line per owner or pair of owners, so a map with every bit set gives a few lines.
void Checker::reportClaims()
{
    auto pages = [](const std::vector<PageNumber>& list) {
        std::string out = list.size() == 1 ? "page " : "pages ";
        for (std::size_t i = 0; i < list.size() && i < 5; ++i) out += (i ? ", " : "") + std::to_string(list[i]);
        if (list.size() > 5) out += " and " + std::to_string(list.size() - 5) + " more";
        return out;
    };
    for (const auto& [id, list] : m_pastEnd)
        problem("page ownership: " + m_owners[static_cast<std::size_t>(id)].name + " names " + pages(list) +
                ", past the end of the file");
    for (const auto& [ids, list] : m_clashes)
        problem("page ownership: " + pages(list) + (list.size() == 1 ? " is" : " are") + " claimed by " +
                m_owners[static_cast<std::size_t>(ids.first)].name + " and by " +
                m_owners[static_cast<std::size_t>(ids.second)].name);
}

void Checker::checkDataPages(const TableDefinition& def, const std::string& name)
{
    const std::string who = "table " + name;
    std::optional<UsageMap> owned = map(def.ownedPages, who + " owned-pages map");
    std::optional<UsageMap> freeMap = map(def.freeSpacePages, who + " free-space map");
    if (!owned) return;
    claimAll(owned->pages(), who + " data");
    m_tablePages[def.firstPage] = owned->pages();
    for (PageNumber p : owned->pages()) {
        if (p >= m_store.pageCount()) continue;  // reported by claim
        Result<PageRef> page = m_store.readPage(p);
        if (!page.ok()) { problem(who + ": owned page " + std::to_string(p) + ": " + page.status().toString()); continue; }
        Result<DataPageView> view = DataPageView::decode(**page, p);
        if (!view.ok()) { problem(who + ": " + view.status().toString()); continue; }
        if (view->owner() != def.firstPage)
            problem(who + ": data page " + std::to_string(p) + " belongs to page " + std::to_string(view->owner()));
        if (view->freeSpace() != computeFreeSpace(**page))
            problem(who + ": data page " + std::to_string(p) + " says " + std::to_string(view->freeSpace()) +
                    " free bytes, has " + std::to_string(computeFreeSpace(**page)));
    }
    if (freeMap)
        for (PageNumber p : freeMap->pages())
            if (!owned->contains(p))
                problem(who + ": free-space map names page " + std::to_string(p) + ", which it does not own");
    for (const LongValueColumnMaps& m : def.longValueMaps) {
        const std::string col = who + " long-value column " + std::to_string(m.columnNumber);
        std::optional<UsageMap> lvOwned = map(m.ownedPages, col + " owned map");
        std::optional<UsageMap> lvFree;
        if (!m.freeSpacePages.isNull()) lvFree = map(m.freeSpacePages, col + " free-space map");
        if (!lvOwned) continue;
        claimAll(lvOwned->pages(), col + " long values");
        if (lvFree)
            for (PageNumber p : lvFree->pages())
                if (!lvOwned->contains(p))
                    problem(col + ": free-space map names page " + std::to_string(p) + ", which it does not own");
        for (PageNumber p : lvOwned->pages()) {
            if (p >= m_store.pageCount()) continue;
            Result<PageRef> page = m_store.readPage(p);
            if (!page.ok() || static_cast<std::uint8_t>((**page)[0]) != kDataPageType ||
                *readU32(ByteSpan(**page), 4) != kLongValueOwner)
                problem(col + ": page " + std::to_string(p) + " is not a long-value page");
        }
    }
}

void Checker::checkTable(Table& t, const std::string& name)
{
    const TableDefinition& def = t.definition();
    const std::string who = "table " + name;
    claimAll(def.pages, who + " definition");
    checkDataPages(def, name);

    std::vector<std::vector<IndexEntry>> expected(def.realIndexes.size());
    std::vector<bool> checkable(def.realIndexes.size(), true);
    std::uint32_t live = 0;
    std::int64_t maxAutonumber = 0;
    std::optional<int> autoColumn;
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        if (def.columns[i].isAutonumber() && def.columns[i].type == ColumnType::Long) autoColumn = static_cast<int>(i);

    Status scanned = t.scan([&](RowPointer row, const RowView&) {
        ++live;
        std::vector<Value> values(def.columns.size());
        for (std::size_t c = 0; c < def.columns.size(); ++c) {
            Result<Value> v = t.readValue(row, static_cast<int>(c));
            if (!v.ok()) {
                problem(who + ": " + v.status().toString());
                continue;
            }
            values[c] = std::move(*v);
        }
        if (autoColumn)
            if (const auto* n = std::get_if<std::int64_t>(&values[static_cast<std::size_t>(*autoColumn)]))
                maxAutonumber = std::max(maxAutonumber, *n);
        for (std::size_t x = 0; x < def.realIndexes.size(); ++x) {
            const RealIndexDefinition& ix = def.realIndexes[x];
            Bytes key;
            bool allNull = true;
            for (const auto& kc : ix.keyColumns) {
                auto col = std::find_if(def.columns.begin(), def.columns.end(),
                                        [&](const ColumnDefinition& c) { return c.number == kc.columnNumber; });
                if (col == def.columns.end()) { checkable[x] = false; break; }
                const Value& v = values[static_cast<std::size_t>(col - def.columns.begin())];
                if (!isNull(v)) allNull = false;
                if (!appendKeyColumn(key, col->type, v, kc.order != 0)) checkable[x] = false;
            }
            if (allNull && (ix.flags & kIndexIgnoreNulls)) continue;
            expected[x].push_back({key, row});
        }
        return true;
    });
    if (!scanned.ok()) problem(who + ": " + scanned.toString());
    if (live != def.rowCount)
        problem(who + ": definition says " + std::to_string(def.rowCount) + " rows, " + std::to_string(live) + " are live");
    if (autoColumn && maxAutonumber > static_cast<std::int64_t>(def.autonumber))
        problem(who + ": autonumber counter " + std::to_string(def.autonumber) + " is below the key " +
                std::to_string(maxAutonumber));
    if (scanned.ok()) checkIndexes(t, name, expected, checkable);
}

void Checker::checkIndexes(Table& t, const std::string& name,
                           const std::vector<std::vector<IndexEntry>>& expected, const std::vector<bool>& checkable)
{
    const TableDefinition& def = t.definition();
    for (std::size_t x = 0; x < def.realIndexes.size(); ++x) {
        const RealIndexDefinition& ix = def.realIndexes[x];
        const std::string who = "table " + name + " index " + std::to_string(x);
        std::optional<UsageMap> pages = map(ix.usageMap, who + " map");
        if (pages) claimAll(pages->pages(), who);
        MapPageAllocator unused(m_store, ix.usageMap);
        BTreeIndex tree(m_store, unused, def.firstPage, ix.rootPage);
        std::vector<PageNumber> reached;
        Result<std::vector<IndexEntry>> entries = tree.check(&reached);
        // A tree page missing from the map is the index's all the same: claim it, report it once.
        if (pages)
            for (PageNumber p : reached)
                if (!pages->contains(p)) {
                    problem(who + ": page " + std::to_string(p) + " is in the tree but not in its map");
                    claim(p, who);
                }
        if (!entries.ok()) { problem(who + ": " + entries.status().toString()); continue; }
        std::vector<IndexEntry> want = expected[x];
        std::sort(want.begin(), want.end());
        std::vector<IndexEntry> have = *entries;
        std::sort(have.begin(), have.end());
        if (checkable[x]) {
            if (have != want)
                problem(who + ": " + std::to_string(have.size()) + " entries, the rows give " +
                        std::to_string(want.size()) + (have.size() == want.size() ? " different ones" : ""));
        } else {
            // Keys we cannot compute (characters without a sort code): check rows only.
            std::vector<RowPointer> a, b;
            for (const IndexEntry& e : have) a.push_back(e.row);
            for (const IndexEntry& e : want) b.push_back(e.row);
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            if (a != b) problem(who + ": entries do not name the live rows");
        }
    }
}

void Checker::checkPages()
{
    claim(1, "usage-map rows (first: global page map)", true);
    Result<UsageMap> global = UsageMap::read(m_store, RowPointer{1, 0});
    if (global.ok())
        for (PageNumber p : global->bitmapPages())
            if (p != 0) claim(p, "global page map bitmap page");
    reportClaims();
    if (!global.ok()) {
        problem("global page map: " + global.status().toString());
        return;
    }
    for (PageNumber p = 0; p < m_store.pageCount(); ++p) {
        const int id = m_ownerOf[p];
        if (global->contains(p)) {
            if (id != kNobody)
                problem("global page map: page " + std::to_string(p) + " (" +
                        m_owners[static_cast<std::size_t>(id)].name + ") is in use but marked free");
            continue;
        }
        // A data page naming a table must be in that table's map, or its rows are lost.
        Result<PageRef> page = m_store.readPageOnce(p);
        if (!page.ok()) continue;
        const auto type = static_cast<std::uint8_t>((**page)[0]);
        const PageNumber named = type == kDataPageType ? *readU32(ByteSpan(**page), 4) : 0;
        if (auto t = m_tablePages.find(named);
            t != m_tablePages.end() && !std::binary_search(t->second.begin(), t->second.end(), p)) {
            problem("page ownership: data page " + std::to_string(p) + " names table page " +
                    std::to_string(named) + " but is not in its map");
            continue;
        }
        if (id != kNobody) continue;
        // No exception for files of other programs: in every fixture the pages Access leaves
        // behind (old data and index pages, zero pages, type 0x09) are marked free, so a used
        // page nobody owns is damage.
        problem("page ownership: page " + std::to_string(p) + " (type " + std::to_string(type) +
                ") is in use but has no owner");
    }
}

}  // namespace

std::vector<std::string> Database::check()
{
    std::vector<std::string> problems;
    Checker checker(*m_impl->pager, problems);
    const bool catalogListed = std::any_of(m_impl->catalog.begin(), m_impl->catalog.end(), [](const CatalogEntry& e) {
        return e.isTable() && e.tablePage() == kCatalogPage;
    });
    if (!catalogListed) {
        if (Result<std::unique_ptr<Table>> t = Table::open(*m_impl->pager, kCatalogPage, "MSysObjects"); t.ok())
            checker.checkTable(**t, "MSysObjects");
        else
            problems.push_back("table MSysObjects: " + t.status().toString());
    }
    for (const CatalogEntry& e : m_impl->catalog) {
        if (!e.isTable()) continue;
        Result<Table*> t = m_impl->openTable(e);
        if (!t.ok()) {
            problems.push_back("table " + e.name + ": " + t.status().toString());
            continue;
        }
        checker.checkTable(**t, e.name);
    }
    checker.checkPages();
    return problems;
}

}  // namespace qw::jet
