// Database::check against page ownership: maps crossing the reach of their inline form, and
// files damaged so that a page loses its owner, gains a second one or is marked free.
#include "jet/database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "jet/memory_file_system.h"
#include "jet/table.h"
#include "jet/usage_map.h"
#include "support/test_util.h"

namespace qw::jet {
namespace {

constexpr double kCreated = 46000.5;
// The first 5 bytes of an inline map row are its type byte and 32-bit start page; each remaining
// byte covers 8 pages.
constexpr std::size_t kInlineReach = (kInlineMapRowSize - 5) * 8;  // 512 pages

// Grow has an autonumber ID, four 255-character text columns at indexes 1 to 4 and a memo Body at
// index 5; Other is a small second table whose maps must stay apart from Grow's.
std::vector<NewTable> growTables()
{
    return {{"Grow", {{"ID", ColumnType::Long, 0, true}, {"A", ColumnType::Text, 255}, {"B", ColumnType::Text, 255},
                      {"C", ColumnType::Text, 255}, {"D", ColumnType::Text, 255}, {"Body", ColumnType::Memo}}},
            {"Other", {{"ID", ColumnType::Long, 0, true}, {"Value", ColumnType::Text, 50}}}};
}

// 255 characters that do not compress, so four of them fill most of a page.
std::string wideText(std::int64_t id, char column)
{
    // For id 1 and column 'A' the prefix is 2 bytes. Three-byte characters are added while the
    // length stays at most 745, giving 2 + 247 × 3 = 743 bytes, or 249 characters.
    std::string s = std::to_string(id) + column;
    while (s.size() + 3 <= 255 * 3 - 20) s += "页";
    return s;
}

std::string longBody(std::int64_t id)
{
    // The id digits, then 3000 copies of one letter picked by id % 26; for example, id 27 gives
    // "27" followed by 3000 'b'.
    return std::to_string(id) + std::string(3000, static_cast<char>('a' + id % 26));
}

// The form of one usage map as the file holds it.
struct MapForm {
    // 0 for an inline bitmap map and 1 for a reference map, as the test reads them.
    std::uint8_t type = 0;
    PageNumber start = 0;
    PageNumber highest = 0;  // inline maps: the highest page named
    bool operator==(const MapForm&) const = default;
};

// Reads the map row straight from the stored file, not through the open database. Byte 0 is the
// type and bytes 1 to 4 the start page. For inline maps the bitmap runs from byte 5, lowest bit
// first, and set bit k names start + k: bit 3 of byte 6 is k = 11, so highest = start + 11. On
// failure it records a test failure and returns an all-zero form.
MapForm readForm(MemoryFileSystem& fs, RowPointer where)
{
    PageBuffer page{};
    Result<std::unique_ptr<File>> file = fs.open("grow.qwb", OpenMode::ReadOnly);
    EXPECT_OK(file);
    if (!file.ok()) return {};
    EXPECT_OK((*file)->read(std::uint64_t{where.page} * kPageSize, page));
    Result<ByteSpan> row = dataPageRow(page, where.page, where.row);
    EXPECT_OK(row);
    if (!row.ok()) return {};
    MapForm form{static_cast<std::uint8_t>((*row)[0]), *readU32(*row, 1), 0};
    if (form.type == 0)
        for (std::size_t k = 0; k < (row->size() - 5) * 8; ++k)
            if (static_cast<unsigned>((*row)[5 + k / 8]) & (1u << (k % 8)))
                form.highest = form.start + static_cast<PageNumber>(k);
    return form;
}

// A table grows until the map it follows has passed the reach of its inline form: filled to
// exactly 512 pages from its start, moved to a later start, filled again, turned into a
// reference map and grown in that form. At each step the file checks clean and every row reads
// back; the global map of page 1 crosses its own reach on the way, and compaction crosses them
// all again.
TEST(DatabaseCheckTest, MapsCrossTheirInlineReach)
{
    struct Case {
        const char* name;
        bool longValues;  // follow the memo column's map; else the table's data map
    };
    for (const Case& c : {Case{"data pages", false}, Case{"long-value pages", true}}) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem fs;
        ASSERT_OK(Database::create(fs, "grow.qwb", "", growTables(), kCreated));
        Result<std::unique_ptr<Database>> opened = Database::open(fs, "grow.qwb", "");
        ASSERT_OK(opened);
        Database* db = opened->get();
        auto* table = dynamic_cast<Table*>(*db->table("Grow"));
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->definition().longValueMaps.size(), 1u);
        // Picks the map the loop watches: the memo column's long-value map or the table's own data
        // map.
        const RowPointer followed =
            c.longValues ? table->definition().longValueMaps[0].ownedPages : table->definition().ownedPages;

        std::int64_t rows = 0;
        // Runs after each change of map form. The file must check clean and hold exactly rows
        // rows, read back in key order with ID i+1 at position i, using columns 0, 1, 4 and 5.
        auto verify = [&](const std::string& when) {
            SCOPED_TRACE(when + " after " + std::to_string(rows) + " rows");
            EXPECT_EQ(db->check(), std::vector<std::string>{});
            Result<std::vector<RowPointer>> all = table->rowsInKeyOrder();
            ASSERT_OK(all);
            ASSERT_EQ(all->size(), static_cast<std::size_t>(rows));
            const int columns[] = {0, 1, 4, 5};
            for (std::size_t i = 0; i < all->size(); ++i) {
                const auto id = static_cast<std::int64_t>(i + 1);
                Result<std::vector<Value>> v = table->readValues((*all)[i], columns);
                ASSERT_OK(v);
                // The long-value case fills only columns 1 and 5, so D reads null; the data case
                // fills 1 to 4, so Body reads null.
                const std::vector<Value> want =
                    c.longValues ? std::vector<Value>{id, std::to_string(id), std::monostate{}, longBody(id)}
                                 : std::vector<Value>{id, wideText(id, 'A'), wideText(id, 'D'), std::monostate{}};
                ASSERT_EQ(*v, want) << "row " << id;
            }
        };

        MapForm form = readForm(fs, followed);
        // A new table starts with an inline map.
        ASSERT_EQ(form.type, 0);
        const PageNumber firstStart = form.start;
        std::uint8_t globalType = 0;
        bool atReach = false, moved = false, reference = false, globalReference = false;
        int pastReference = 0;
        // The loop ends after three changes seen in reference form, or at 2000 rows.
        while (pastReference < 3 && rows < 2000) {
            // Each row is its own statement, committed before readForm reads the file.
            ASSERT_OK(db->beginStatement());
            const std::int64_t id = rows + 1;
            ColumnValues values = c.longValues
                ? ColumnValues{{1, Value{std::to_string(id)}}, {5, Value{longBody(id)}}}
                : ColumnValues{{1, Value{wideText(id, 'A')}}, {2, Value{wideText(id, 'B')}},
                               {3, Value{wideText(id, 'C')}}, {4, Value{wideText(id, 'D')}}};
            ASSERT_OK(table->insertRow(values));
            ASSERT_OK(db->commitStatement());
            ++rows;
            const MapForm now = readForm(fs, followed);
            // Row 0 of page 1 holds the global map; its type is followed to see it turn into a
            // reference map too.
            const std::uint8_t nowGlobal = readForm(fs, RowPointer{1, 0}).type;
            // Rows that change neither map are skipped without a full verify.
            if (now == form && nowGlobal == globalType) continue;
            if (nowGlobal != globalType) {
                globalReference = nowGlobal == 1;
                globalType = nowGlobal;
                verify("global map type " + std::to_string(nowGlobal));
            }
            if (now.type == 1) {
                reference = true;
                ++pastReference;
                form = now;
                verify("reference map");
                continue;
            }
            // The bitmap is full to its last bit: highest - start + 1 = 512 means page start + 511
            // is named.
            if (now.highest - now.start + 1 == kInlineReach) {
                atReach = true;
                moved = moved || now.start != firstStart;
                form = now;
                verify("inline map at its reach, start " + std::to_string(now.start));
                continue;
            }
            // A new start without a full bitmap means the inline map was moved to cover later
            // pages.
            if (now.start != form.start) {
                moved = true;
                form = now;
                verify("inline map moved to start " + std::to_string(now.start));
                continue;
            }
            // Other changes only update the remembered form.
            form = now;
        }
        // Which of its starts the map is full at depends on how other pages interleave.
        EXPECT_TRUE(atReach);
        EXPECT_TRUE(moved);
        EXPECT_TRUE(reference);
        EXPECT_TRUE(globalReference);
        verify("end");

        // Compaction writes every page again in one pass, across the same reaches.
        opened->reset();
        ASSERT_OK(Database::compact(fs, "grow.qwb", ""));
        opened = Database::open(fs, "grow.qwb", "");
        ASSERT_OK(opened);
        db = opened->get();
        table = dynamic_cast<Table*>(*db->table("Grow"));
        ASSERT_NE(table, nullptr);
        verify("compacted");
    }
}

// Each kind of broken ownership is reported with the page it concerns.
TEST(DatabaseCheckTest, ReportsPagesWithoutOrWithTwoOwners)
{
    MemoryFileSystem fs;
    ASSERT_OK(Database::create(fs, "book.qwb", "", growTables(), kCreated));
    TableDefinition grow, other;
    {
        Result<std::unique_ptr<Database>> db = Database::open(fs, "book.qwb", "");
        ASSERT_OK(db);
        auto* table = dynamic_cast<Table*>(*(*db)->table("Grow"));
        auto* small = dynamic_cast<Table*>(*(*db)->table("Other"));
        ASSERT_OK((*db)->beginStatement());
        for (std::int64_t id = 1; id <= 3; ++id)
            ASSERT_OK(table->insertRow({{1, Value{wideText(id, 'A')}}, {5, Value{longBody(id)}}}));
        ASSERT_OK(small->insertRow({{1, Value{std::string("x")}}}));
        ASSERT_OK((*db)->commitStatement());
        // The undamaged file must check clean, so the problems found later come from the damage.
        ASSERT_EQ((*db)->check(), std::vector<std::string>{});
        grow = table->definition();
        other = small->definition();
    }
    const std::vector<std::byte> good = *fs.fileBytes("book.qwb");
    MemoryPageStore probe(good);
    // The first page of Grow's data map, the first page of its long-value map and the root of its
    // first index are the pages damaged below.
    const PageNumber dataPage = UsageMap::read(probe, grow.ownedPages)->pages().front();
    const PageNumber lvPage = UsageMap::read(probe, grow.longValueMaps[0].ownedPages)->pages().front();
    const PageNumber indexRoot = grow.realIndexes[0].rootPage;
    // Three pages beyond the file's page count.
    const PageNumber pastEnd = probe.pageCount() + 3;
    const std::string d = std::to_string(dataPage), l = std::to_string(lvPage), r = std::to_string(indexRoot);

    struct Case {
        const char* name;
        std::function<void(MemoryPageStore&)> damage;
        std::string expect;
    };
    // remove and add return damage steps that read the map at map in the damaged store and drop or
    // add page p.
    auto remove = [](RowPointer map, PageNumber p) {
        return [=](MemoryPageStore& s) { EXPECT_OK(UsageMap::read(s, map)->remove(s, p)); };
    };
    auto add = [](RowPointer map, PageNumber p) {
        return [=](MemoryPageStore& s) { EXPECT_OK(UsageMap::read(s, map)->add(s, p)); };
    };
    const Case cases[] = {
        {"data page dropped from its map", remove(grow.ownedPages, dataPage),
         "data page " + d + " names table page " + std::to_string(grow.firstPage) + " but is not in its map"},
        {"long-value page dropped from its map", remove(grow.longValueMaps[0].ownedPages, lvPage),
         "page " + l + " (type 1) is in use but has no owner"},
        {"index page dropped from its map", remove(grow.realIndexes[0].usageMap, indexRoot),
         "page " + r + " is in the tree but not in its map"},
        {"data page in a second table's map", add(other.ownedPages, dataPage),
         "page " + d + " is claimed by table Grow data and by table Other data"},
        {"long-value page in the table's data map", add(grow.ownedPages, lvPage),
         "page " + l + " is claimed by table Grow data and by table Grow long-value column"},
        {"index page in a long-value map", add(grow.longValueMaps[0].ownedPages, indexRoot),
         "page " + r + " is claimed by table Grow long-value column"},
        {"definition page in a data map", add(other.ownedPages, grow.firstPage),
         "page " + std::to_string(grow.firstPage) + " is claimed by table Grow definition and by table Other data"},
        {"map names a page past the end", add(other.ownedPages, pastEnd),
         "names page " + std::to_string(pastEnd) + ", past the end of the file"},
        {"map with every bit set",
         [&](MemoryPageStore& s) {
             // Sets every bitmap byte of Other's map row, from offset 5 to the row's end, so the
             // map names pages past the end of the file.
             PageBuffer b = **s.readPage(other.ownedPages.page);
             const ByteSpan row = *dataPageRow(b, other.ownedPages.page, other.ownedPages.row);
             // The row's offset is found from its span, which points into b.
             const auto off = static_cast<std::ptrdiff_t>(row.data() - b.data());
             std::fill(b.begin() + off + 5, b.begin() + off + static_cast<std::ptrdiff_t>(row.size()), std::byte{0xFF});
             EXPECT_OK(s.writePage(other.ownedPages.page, b));
         },
         "more, past the end of the file"},
        {"used data page marked free", [&](MemoryPageStore& s) { EXPECT_OK(markPageFree(s, dataPage)); },
         "page " + d + " (table Grow data) is in use but marked free"},
        {"used long-value page marked free", [&](MemoryPageStore& s) { EXPECT_OK(markPageFree(s, lvPage)); },
         "page " + l + " (table Grow long-value column"},
        {"map row page marked free",
         [&](MemoryPageStore& s) { EXPECT_OK(markPageFree(s, grow.ownedPages.page)); },
         "page " + std::to_string(grow.ownedPages.page) + " (usage-map rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the undamaged bytes, damages them inside one write and opens the
        // result as a separate file.
        MemoryPageStore store(good);
        ASSERT_OK(store.beginWrite());
        c.damage(store);
        ASSERT_OK(store.commit());
        fs.setFile("damaged.qwb", store.fileBytes());
        Result<std::unique_ptr<Database>> db = Database::open(fs, "damaged.qwb", "");
        ASSERT_OK(db);
        const std::vector<std::string> problems = (*db)->check();
        // Other problems may be reported as well; one of them must contain the expected text.
        EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                                [&](const std::string& p) { return p.find(c.expect) != std::string::npos; }))
            << "want: " << c.expect << "\nhave: " << ::testing::PrintToString(problems);
    }
}

}  // namespace
}  // namespace qw::jet
