#include "jet/long_values.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "jet/data_page.h"
#include "jet/usage_map.h"
#include "support/test_util.h"

namespace qw::jet {
namespace {

using qw::test::readFixture;

Bytes pattern(std::size_t n, unsigned seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::byte>((i * 31 + seed * 7 + i / 251) & 0xFF);
    return b;
}

// A Jet-made file; values go into a memo column of its catalog, whose usage maps exist.
class LongValues : public testing::Test {
protected:
    void SetUp() override
    {
        QW_SKIP_WITHOUT_SHARED();
        store = std::make_unique<MemoryPageStore>(readFixture("jackcess_adox_jet4.mdb"));
        auto def = readTableDefinition(*store, 2);
        ASSERT_OK(def);
        ASSERT_FALSE(def->longValueMaps.empty());
        maps = def->longValueMaps.front();
        ASSERT_OK(store->beginWrite());
    }

    Bytes write(ByteSpan data)
    {
        auto field = LongValueWriter(*store, maps).write(data);
        EXPECT_OK(field);
        return field.ok() ? *field : Bytes{};
    }

    PageBuffer page(PageNumber n) { return **store->readPage(n); }

    std::unique_ptr<MemoryPageStore> store;
    LongValueColumnMaps maps;
};

TEST_F(LongValues, EachSizeTakesTheRightFormAndReadsBack)
{
    struct Case {
        std::size_t size;
        LongValueKind kind;
        std::size_t pieces;
    } cases[] = {{0, LongValueKind::SingleRow, 1},   {65, LongValueKind::SingleRow, 1},
                 {4076, LongValueKind::SingleRow, 1}, {4077, LongValueKind::Chain, 2},
                 {8144, LongValueKind::Chain, 2},     {8145, LongValueKind::Chain, 3},
                 {40000, LongValueKind::Chain, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes data = pattern(c.size, static_cast<unsigned>(c.size));
        const Bytes field = write(data);
        auto h = LongValueHeader::decode(field);
        ASSERT_OK(h);
        EXPECT_EQ(h->kind, c.kind);
        EXPECT_EQ(h->length, c.size);
        auto back = readLongValue(*store, field);
        ASSERT_OK(back);
        EXPECT_EQ(*back, data);

        std::size_t pieces = 0;
        for (RowPointer p = h->first; !p.isNull(); ++pieces) {
            const PageBuffer bytes = page(p.page);
            auto view = DataPageView::decode(bytes, p.page);
            ASSERT_OK(view);
            EXPECT_EQ(view->owner(), kLongValueOwner);
            EXPECT_LE(view->row(p.row).size(), kMaxSingleRowLongValue);
            p = c.kind == LongValueKind::Chain ? RowPointer::fromU32(*readU32(view->row(p.row), 0)) : RowPointer{};
        }
        EXPECT_EQ(pieces, c.pieces);
    }

    // Every LVAL page is the column's, and its header is exact.
    auto owned = UsageMap::read(*store, maps.ownedPages);
    ASSERT_OK(owned);
    int lvalPages = 0;
    for (PageNumber n = 1; n < store->pageCount(); ++n) {
        const PageBuffer p = page(n);
        auto view = DataPageView::decode(p, n);
        if (!view.ok() || view->owner() != kLongValueOwner)
            continue;
        ++lvalPages;
        EXPECT_TRUE(owned->contains(n)) << n;
        EXPECT_EQ(view->freeSpace(), computeFreeSpace(p)) << n;
    }
    // Full pieces take a page each; single rows and the chains' last pieces share pages.
    EXPECT_GE(lvalPages, 1 + 1 + 1 + 2 + 2 + 9);
}

TEST_F(LongValues, SmallValuesSharePagesThroughTheFreeSpaceMap)
{
    const Bytes a = write(pattern(300, 1));
    const Bytes b = write(pattern(500, 2));
    const auto pa = LongValueHeader::decode(a)->first;
    const auto pb = LongValueHeader::decode(b)->first;
    EXPECT_EQ(pa.page, pb.page);
    EXPECT_NE(pa.row, pb.row);
    EXPECT_EQ(*readLongValue(*store, a), pattern(300, 1));
    EXPECT_EQ(*readLongValue(*store, b), pattern(500, 2));

    const Bytes big = write(pattern(3900, 3));  // no longer fits beside them
    EXPECT_NE(LongValueHeader::decode(big)->first.page, pa.page);
}

TEST_F(LongValues, InlineValuesStayInTheField)
{
    const Bytes data = pattern(64, 9);
    const Bytes field = makeInlineLongValue(data);
    EXPECT_EQ(field.size(), kLongValueHeaderSize + 64);
    EXPECT_EQ(LongValueHeader::decode(field)->kind, LongValueKind::Inline);
    EXPECT_EQ(*readLongValue(*store, field), data);
}

TEST_F(LongValues, DamagedValuesReportCorruption)
{
    const Bytes chain = write(pattern(9000, 4));
    const RowPointer first = LongValueHeader::decode(chain)->first;
    const Bytes single = write(pattern(100, 5));

    auto withPointer = [](Bytes field, RowPointer p) {
        writeU32(field, 4, p.toU32());
        return field;
    };
    auto withLength = [](Bytes field, std::uint32_t length) {
        writeU32(field, 0, (*readU32(field, 0) & 0xC0000000u) | length);
        return field;
    };
    // The first piece pointing back at itself.
    PageBuffer looped = page(first.page);
    writeU32(looped, DataPageView::decode(looped, first.page)->slot(first.row).start, first.toU32());
    // The first piece claiming to be the last.
    Bytes shortChain = chain;
    PageBuffer ended = page(first.page);

    struct Case {
        const char* name;
        Bytes field;
    } cases[] = {
        {"field too short", Bytes(chain.begin(), chain.begin() + 8)},
        {"points at a table definition", withPointer(chain, {2, 0})},
        {"points past the slots", withPointer(single, {LongValueHeader::decode(single)->first.page, 200})},
        {"points past the file", withPointer(chain, {store->pageCount() + 5, 0})},
        {"single row shorter than the length", withLength(single, 3000)},
        {"inline data shorter than the length", withLength(makeInlineLongValue(pattern(10, 1)), 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readLongValue(*store, c.field).status().code(), StatusCode::Corruption);
    }

    ASSERT_OK(store->writePage(first.page, looped));
    EXPECT_EQ(readLongValue(*store, chain).status().code(), StatusCode::Corruption);
    writeU32(ended, DataPageView::decode(ended, first.page)->slot(first.row).start, 0);
    ASSERT_OK(store->writePage(first.page, ended));
    EXPECT_EQ(readLongValue(*store, shortChain).status().code(), StatusCode::Corruption);
}

TEST_F(LongValues, ReleaseMarksEveryPieceDeleted)
{
    const Bytes chain = write(pattern(9000, 6));
    ASSERT_OK(releaseLongValue(*store, chain));
    EXPECT_EQ(readLongValue(*store, chain).status().code(), StatusCode::Corruption);
    RowPointer p = LongValueHeader::decode(chain)->first;
    for (int i = 0; i < 3; ++i) {
        const PageBuffer bytes = page(p.page);
        auto view = DataPageView::decode(bytes, p.page);
        ASSERT_OK(view);
        EXPECT_TRUE(view->slot(p.row).deleted());
        p = RowPointer::fromU32(*readU32(view->row(p.row), 0));
    }
    EXPECT_TRUE(p.isNull());
    EXPECT_OK(releaseLongValue(*store, makeInlineLongValue(pattern(3, 1))));
}

}  // namespace
}  // namespace qw::jet
