/*
 * Exercises the data-page layer. initDataPage lays out an empty page. appendRow stores rows from
 * the page end downward, each with a two-byte slot entry. setSlotFlags and packRows change slot
 * flags and reclaim bytes. DataPageView::decode reads the header, slots and rows back, and rejects
 * damaged headers. Tests build pages in memory and check that the view, the stored free-space
 * figure and computeFreeSpace agree; two tests replay pages from fixture files.
 */
#include "jet/data_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/test_util.h"

namespace qw::jet {
namespace {

using qw::test::readFixture;

// Returns n bytes that all hold the low byte of value, so a row's content tells which row it is.
Bytes filled(std::size_t n, int value)
{
    return Bytes(n, static_cast<std::byte>(value));
}

// Packing frees the bytes of deleted rows and keeps every other row, slot number and flag.
TEST(DataPage, PackingShrinksDeletedRowsOnly)
{
    PageBuffer page;
    initDataPage(page, kLongValueOwner);
    // Row i is 100 + 10i bytes of 0x10 + i, so rows 0 and 3 hold 100 and 130 bytes and row 4 holds
    // 140.
    auto row = [](int i) { return filled(100 + 10 * static_cast<std::size_t>(i), 0x10 + i); };
    for (int i = 0; i < 5; ++i) ASSERT_OK(appendRow(page, 7, row(i), 0));
    setSlotFlags(page, 0, kSlotRemoved);
    setSlotFlags(page, 3, kSlotRemoved);
    // Slot 4 gets kSlotDeleted rather than kSlotRemoved, and the test expects its bytes to stay.
    setSlotFlags(page, 4, kSlotDeleted);
    // The figure is taken after the flags change, so the gain measured below is packing's alone.
    const std::uint16_t before = computeFreeSpace(page);
    packRows(page);

    auto view = DataPageView::decode(page, 7);
    ASSERT_OK(view);
    ASSERT_EQ(view->slotCount(), 5);
    // Only the two removed rows give up their bytes, 100 + 130 = 230; row 4's 140 bytes are kept.
    EXPECT_EQ(view->freeSpace(), before + 100 + 130);
    EXPECT_EQ(view->freeSpace(), computeFreeSpace(page));
    EXPECT_TRUE(view->slot(0).deleted());
    EXPECT_EQ(view->row(0).size(), 0u);
    EXPECT_TRUE(view->slot(3).deleted());
    EXPECT_EQ(view->row(3).size(), 0u);
    EXPECT_TRUE(view->slot(4).target());
    // Kept rows must read back byte for byte after packing.
    for (int i : {1, 2, 4}) EXPECT_TRUE(std::ranges::equal(view->row(i), row(i))) << i;
    // A 3000-byte row appended after packing must land in slot 5 and read back whole, so the
    // repacked offsets leave a usable free area.
    ASSERT_OK(appendRow(page, 7, filled(3000, 0x77), 0));
    EXPECT_TRUE(std::ranges::equal(DataPageView::decode(page, 7)->row(5), filled(3000, 0x77)));
}

TEST(DataPage, AppendKeepsSlotsAndFreeSpaceExact)
{
    PageBuffer page;
    // initDataPage records the owner, which owner() reads back.
    initDataPage(page, 24);
    ASSERT_OK(appendRow(page, 7, filled(10, 0xAA), 0));
    ASSERT_OK(appendRow(page, 7, filled(20, 0xBB), kSlotDeleted));
    ASSERT_OK(appendRow(page, 7, {}, 0));

    auto view = DataPageView::decode(page, 7);
    ASSERT_OK(view);
    EXPECT_EQ(view->owner(), 24u);
    ASSERT_EQ(view->slotCount(), 3);
    // An empty page offers 4082 bytes, the page less a 14-byte header; each row costs its length
    // plus a 2-byte slot: 10+2, 20+2 and 0+2.
    EXPECT_EQ(view->freeSpace(), 4082 - 12 - 22 - 2);
    EXPECT_EQ(view->freeSpace(), computeFreeSpace(page));
    // Rows are stored from the page end downward: the 10-byte row starts at 4086 and the 20-byte
    // one 20 lower, at 4066.
    EXPECT_EQ(view->slot(0).start, 4086);
    EXPECT_EQ(view->slot(1).start, 4066);
    // The flags passed to appendRow come back through the slot's accessors.
    EXPECT_TRUE(view->slot(1).target());
    EXPECT_EQ(view->row(0).size(), 10u);
    EXPECT_TRUE(std::ranges::equal(view->row(1), filled(20, 0xBB)));
    EXPECT_EQ(view->row(2).size(), 0u);

    // Changing flags must not move the row, so slot 0 still starts at 4086.
    setSlotFlags(page, 0, kSlotRemoved);
    auto again = DataPageView::decode(page, 7);
    EXPECT_TRUE(again->slot(0).deleted());
    EXPECT_EQ(again->slot(0).start, 4086);
}

TEST(DataPage, RefusesRowsThatDoNotFitAndLeavesThePage)
{
    PageBuffer page;
    initDataPage(page, 3);
    // 4060 bytes plus a 2-byte slot leave 4082 - 4062 = 20 bytes free.
    ASSERT_OK(appendRow(page, 9, filled(4060, 1), 0));
    const PageBuffer before = page;
    // 19 bytes need 21 with their slot, one more than is left.
    auto full = appendRow(page, 9, filled(19, 2), 0);
    EXPECT_EQ(full.status().code(), StatusCode::InvalidArgument);
    // A refused append must leave every byte of the page as it was.
    EXPECT_EQ(page, before);
    EXPECT_OK(appendRow(page, 9, filled(18, 2), 0));  // exactly the 20 bytes left
    EXPECT_EQ(computeFreeSpace(page), 0);

    PageBuffer many;
    initDataPage(many, 3);
    // Every slot holds a 1-byte row; once kMaxSlotsPerPage slots exist, both hasRoomFor and
    // appendRow must refuse another.
    for (int i = 0; i < kMaxSlotsPerPage; ++i)
        ASSERT_OK(appendRow(many, 9, filled(1, i), 0));
    EXPECT_FALSE(DataPageView::decode(many, 9)->hasRoomFor(1));
    EXPECT_FALSE(appendRow(many, 9, filled(1, 0), 0).ok());
}

TEST(DataPage, RejectsDamagedHeaders)
{
    PageBuffer good;
    initDataPage(good, 3);
    ASSERT_OK(appendRow(good, 5, filled(30, 1), 0));
    ASSERT_OK(appendRow(good, 5, filled(30, 2), 0));
    // Each case overwrites one 16-bit header field in a copy of a good page: offset 0 the page
    // type, 12 the slot count, 14 and 16 the two slot entries. The second row starts at 4036, so
    // 4090 puts it above the first.
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint16_t value;
    } cases[] = {
        {"not a data page", 0, 0x0102},
        {"too many slots", 12, 300},
        {"slot inside the slot table", 14, 10},
        {"slot past the page", 14, 0x1FFF},
        {"rows out of order", 16, 4090},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageBuffer bad = good;
        writeU16(bad, c.offset, c.value);
        auto view = DataPageView::decode(bad, 5);
        EXPECT_EQ(view.status().code(), StatusCode::Corruption);
        // The message must name the page number passed to decode, here 5.
        EXPECT_NE(view.status().message().find("data page 5"), std::string::npos);
    }
}

// Rebuilding every data page of Access-made files from its rows and slot flags must give the
// same header, slot table and rows, and our free-space figure must match theirs.
TEST(DataPage, FixturePagesRebuildIdentically)
{
    QW_SKIP_WITHOUT_SHARED();
    int checked = 0;
    for (const char* name : {"jackcess_overflowTestV2000.mdb", "jackcess_delColTestV2000.mdb",
                             "jackcess_testUnicodeCompV2003.mdb", "jackcess_adox_jet4.mdb"}) {
        SCOPED_TRACE(name);
        MemoryPageStore store(readFixture(name));
        // Page 0 is skipped; every later page whose first byte is kDataPageType is rebuilt.
        for (PageNumber n = 1; n < store.pageCount(); ++n) {
            const PageBuffer& page = **store.readPage(n);
            if (page[0] != std::byte{kDataPageType})
                continue;
            SCOPED_TRACE(n);
            auto view = DataPageView::decode(page, n);
            ASSERT_OK(view);
            EXPECT_EQ(view->freeSpace(), computeFreeSpace(page));
            PageBuffer rebuilt;
            // The rebuilt page gets the same owner, and the four bytes at offset 8 are copied as
            // they stand, since nothing in the rows rebuilds them.
            initDataPage(rebuilt, view->owner());
            std::copy_n(page.begin() + 8, 4, rebuilt.begin() + 8);
            bool packed = true;
            for (int s = 0; s < view->slotCount(); ++s) {
                // A zero-length row marks a shrunk row; such a page is still appended, but it is
                // not compared.
                packed = packed && view->row(s).size() > 0;
                ASSERT_OK(appendRow(rebuilt, n, view->row(s), view->slot(s).flags));
            }
            if (!packed)
                continue;  // Access shrank deleted rows; their slots cannot be re-created
            // Rows grow downward, so the last slot's start is the lowest row byte; with no slots
            // the row area is empty and low is the page size.
            const std::size_t low = view->slotCount() ? view->slot(view->slotCount() - 1).start : kPageSize;
            // The header and slot table are compared from byte 0 to 14 plus 2 per slot, and the
            // row area from low to the page end; the free gap between them is not compared.
            EXPECT_TRUE(std::equal(page.begin(), page.begin() + 14 + 2 * view->slotCount(), rebuilt.begin()));
            EXPECT_TRUE(std::equal(page.begin() + static_cast<std::ptrdiff_t>(low), page.end(),
                                   rebuilt.begin() + static_cast<std::ptrdiff_t>(low)));
            ++checked;
        }
    }
    // More than 20 pages must have been compared, so skipped pages cannot leave the test with
    // nothing checked.
    EXPECT_GT(checked, 20);
}

TEST(DataPage, ReadsOverflowSlotsOfAccessFile)
{
    QW_SKIP_WITHOUT_SHARED();
    MemoryPageStore store(readFixture("jackcess_overflowTestV2000.mdb"));
    auto view = DataPageView::decode(**store.readPage(27), 27);
    ASSERT_OK(view);
    // Slots 2 and 4 of page 27 are forwarding slots, while slot 0 is an ordinary row.
    EXPECT_TRUE(view->slot(2).forward());
    EXPECT_TRUE(view->slot(4).forward());
    EXPECT_TRUE(view->slot(0).live());
    const ByteSpan pointer = view->row(2);
    // A forwarding row holds a 32-bit row pointer at offset 0; here it names row 0 of page 28,
    // whose slot must be marked as a target.
    EXPECT_EQ(RowPointer::fromU32(*readU32(pointer, 0)), (RowPointer{28, 0}));
    auto target = DataPageView::decode(**store.readPage(28), 28);
    ASSERT_OK(target);
    EXPECT_TRUE(target->slot(0).target());
}

}  // namespace
}  // namespace qw::jet
