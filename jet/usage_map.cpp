// Usage maps.
//
// A map is one row on a data page. Inline map (type 0):
//
//   offset  size  field
//        0     1  0x00
//        1     4  start page (a multiple of 8 when we choose it)
//        5     n  bitmap: bit k (LSB first, byte 0 first) describes page start + k
//
// Reference map (type 1):
//
//   offset  size  field
//        0     1  0x01
//        1   4*m  bitmap page per range of 32736 pages (0 = none in that range)
//
// Bitmap page (type 0x05):
//
//   offset  size  field
//        0     4  05 01 00 00
//        4  4092  bitmap for pages j*32736 .. j*32736+32735 (j = pointer slot)
//
// Little-endian. Map rows never change length: widening an inline map moves its start, and a
// map that no longer fits becomes a reference map in the same row. In the global map of page 1
// a set bit means "free"; everywhere else it means "belongs to the object".
#include "jet/usage_map.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace qw::jet {

namespace {

constexpr PageNumber kGlobalMapPage = 1;
constexpr std::size_t kBitmapPageHeader = 4;

Status corrupt(RowPointer where, const std::string& what)
{
    return Status::corruption("usage map at page " + std::to_string(where.page) + " row " +
                              std::to_string(where.row) + ": " + what);
}

// Maps of large books are mostly zero bytes or runs of full ones; go byte by byte.
void appendSetBits(ByteSpan bitmap, PageNumber first, std::vector<PageNumber>& out)
{
    for (std::size_t i = 0; i < bitmap.size(); ++i) {
        auto v = static_cast<unsigned>(bitmap[i]);
        while (v != 0) {
            out.push_back(first + static_cast<PageNumber>(i * 8 + static_cast<unsigned>(std::countr_zero(v))));
            v &= v - 1;
        }
    }
}

void putBit(MutableByteSpan bitmap, std::size_t k, bool on)
{
    auto v = static_cast<std::uint8_t>(bitmap[k / 8]);
    const auto m = static_cast<std::uint8_t>(1u << (k % 8));
    bitmap[k / 8] = std::byte(on ? (v | m) : (v & ~m));
}

// Overwrites the row bytes of `where` with `bytes` (same length).
Status writeRow(PageStore& store, RowPointer where, ByteSpan bytes)
{
    Result<PageRef> page = store.readPage(where.page);
    if (!page.ok()) return page.status();
    Result<ByteSpan> row = dataPageRow(**page, where.page, where.row);
    if (!row.ok()) return row.status();
    if (row->size() < bytes.size()) return corrupt(where, "row shorter than the map");
    PageBuffer copy = **page;
    const auto offset = static_cast<std::size_t>(row->data() - (*page)->data());
    std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(offset));
    return store.writePage(where.page, copy);
}

}  // namespace

Result<ByteSpan> dataPageRow(const PageBuffer& page, PageNumber pageNumber, int row)
{
    ByteSpan s(page);
    auto bad = [&](const std::string& what) {
        return Status::corruption("data page " + std::to_string(pageNumber) + ": " + what);
    };
    if (static_cast<std::uint8_t>(page[0]) != 0x01) return bad("not a data page");
    const std::uint16_t count = *readU16(s, 12);
    if (row < 0 || row >= count) return bad("no row " + std::to_string(row));
    if (14 + 2 * static_cast<std::size_t>(count) > kPageSize) return bad("slot table past the page");
    const std::size_t start = *readU16(s, 14 + 2 * static_cast<std::size_t>(row)) & 0x1FFF;
    const std::size_t end =
        row == 0 ? kPageSize : (*readU16(s, 14 + 2 * static_cast<std::size_t>(row - 1)) & 0x1FFF);
    if (start < 14 + 2 * static_cast<std::size_t>(count) || start > end || end > kPageSize)
        return bad("row " + std::to_string(row) + " has bad bounds");
    return s.subspan(start, end - start);
}

Bytes emptyInlineMapRow()
{
    return Bytes(kInlineMapRowSize, std::byte{0});
}

Result<UsageMap> UsageMap::read(PageStore& store, RowPointer where)
{
    Result<PageRef> page = store.readPage(where.page);
    if (!page.ok()) return page.status();
    Result<ByteSpan> row = dataPageRow(**page, where.page, where.row);
    if (!row.ok()) return row.status();
    if (row->size() < 5) return corrupt(where, "row too short");

    UsageMap map;
    map.m_where = where;
    map.m_rowLength = row->size();
    map.m_type = static_cast<std::uint8_t>((*row)[0]);
    if (map.m_type == 0) {
        map.m_start = *readU32(*row, 1);
        appendSetBits(row->subspan(5), map.m_start, map.m_pages);
        return map;
    }
    if (map.m_type != 1) return corrupt(where, "unknown map type " + std::to_string(map.m_type));
    for (std::size_t off = 1; off + 4 <= row->size(); off += 4) {
        const PageNumber mapPage = *readU32(*row, off);
        const std::size_t slot = map.m_bitmapPages.size();
        map.m_bitmapPages.push_back(mapPage);
        if (mapPage == 0) continue;
        Result<PageRef> bits = store.readPage(mapPage);
        if (!bits.ok()) return bits.status();
        if (static_cast<std::uint8_t>((**bits)[0]) != 0x05)
            return corrupt(where, "page " + std::to_string(mapPage) + " is not a bitmap page");
        appendSetBits(ByteSpan(**bits).subspan(kBitmapPageHeader),
                      static_cast<PageNumber>(slot * kPagesPerBitmapPage), map.m_pages);
    }
    return map;
}

bool UsageMap::contains(PageNumber page) const
{
    return std::binary_search(m_pages.begin(), m_pages.end(), page);
}

Status UsageMap::add(PageStore& store, PageNumber page)
{
    return setBit(store, page, true, false);
}

Status UsageMap::remove(PageStore& store, PageNumber page)
{
    return setBit(store, page, false, false);
}

Status UsageMap::writeInline(PageStore& store)
{
    Bytes row(m_rowLength, std::byte{0});
    MutableByteSpan s(row);
    writeU32(s, 1, m_start);
    MutableByteSpan bitmap = s.subspan(5);
    for (PageNumber p : m_pages)
        if (p >= m_start && p - m_start < bitmap.size() * 8) putBit(bitmap, p - m_start, true);
    return writeRow(store, m_where, row);
}

Status UsageMap::writeBitmapBit(PageStore& store, std::size_t slot, PageNumber page, bool on,
                                bool global)
{
    if (m_bitmapPages[slot] == 0) {
        if (!on && !global) return {};  // nothing there to clear
        // A new bitmap page: for the global map every page starts free except the pages that
        // exist already, which the old map could not describe and so count as used.
        Result<PageNumber> fresh = store.appendPage();
        if (!fresh.ok()) return fresh.status();
        PageBuffer bits{};
        bits[0] = std::byte{0x05};
        bits[1] = std::byte{0x01};
        MutableByteSpan bitmap = MutableByteSpan(bits).subspan(kBitmapPageHeader);
        const auto first = static_cast<PageNumber>(slot * kPagesPerBitmapPage);
        if (global) {
            for (std::size_t k = 0; k < kPagesPerBitmapPage; ++k)
                putBit(bitmap, k, first + k >= store.pageCount());
        }
        QW_RETURN_IF_ERROR(store.writePage(*fresh, bits));
        m_bitmapPages[slot] = *fresh;
        Bytes row(m_rowLength, std::byte{0});
        MutableByteSpan s(row);
        writeU8(s, 0, 0x01);
        for (std::size_t i = 0; i < m_bitmapPages.size(); ++i) writeU32(s, 1 + 4 * i, m_bitmapPages[i]);
        QW_RETURN_IF_ERROR(writeRow(store, m_where, row));
        if (!global) QW_RETURN_IF_ERROR(markPageUsed(store, *fresh));
        else if (*fresh / kPagesPerBitmapPage != slot)
            QW_RETURN_IF_ERROR(setBit(store, *fresh, false, true));
    }
    Result<PageRef> cur = store.readPage(m_bitmapPages[slot]);
    if (!cur.ok()) return cur.status();
    PageBuffer bits = **cur;
    putBit(MutableByteSpan(bits).subspan(kBitmapPageHeader), page - slot * kPagesPerBitmapPage, on);
    return store.writePage(m_bitmapPages[slot], bits);
}

Status UsageMap::convertToReference(PageStore& store, bool global)
{
    std::vector<PageNumber> keep = m_pages;
    const PageNumber oldStart = m_start;
    const std::size_t oldBits = (m_rowLength - 5) * 8;
    m_type = 1;
    m_bitmapPages.assign((m_rowLength - 1) / 4, 0);
    m_pages.clear();
    Bytes row(m_rowLength, std::byte{0});
    row[0] = std::byte{0x01};
    QW_RETURN_IF_ERROR(writeRow(store, m_where, row));
    if (global) {
        // Existing pages start as used; then the free ones the inline map knew are set again.
        for (std::size_t slot = 0; slot * kPagesPerBitmapPage < store.pageCount(); ++slot)
            QW_RETURN_IF_ERROR(writeBitmapBit(store, slot, static_cast<PageNumber>(slot * kPagesPerBitmapPage),
                                              false, true));
        for (PageNumber p : keep)
            if (p < store.pageCount() && p >= oldStart && p - oldStart < oldBits)
                QW_RETURN_IF_ERROR(setBit(store, p, true, true));
        return {};
    }
    for (PageNumber p : keep) QW_RETURN_IF_ERROR(setBit(store, p, true, false));
    return {};
}

Status UsageMap::setBit(PageStore& store, PageNumber page, bool on, bool global)
{
    auto it = std::lower_bound(m_pages.begin(), m_pages.end(), page);
    const bool present = it != m_pages.end() && *it == page;
    if (m_type == 0) {
        const std::size_t bits = (m_rowLength - 5) * 8;
        if (page >= m_start && page - m_start < bits) {
            if (on && !present) m_pages.insert(it, page);
            if (!on && present) m_pages.erase(it);
            return writeInline(store);
        }
        if (!on && !global) return {};
        if (on && global) return {};  // outside the range counts as used; freeing it is a leak
        if (!global) {
            const PageNumber lo = std::min(page, m_pages.empty() ? page : m_pages.front()) & ~PageNumber{7};
            const PageNumber hi = std::max(page, m_pages.empty() ? page : m_pages.back());
            if (hi - lo < bits) {
                m_start = lo;
                m_pages.insert(it, page);
                return writeInline(store);
            }
        }
        QW_RETURN_IF_ERROR(convertToReference(store, global));
        return setBit(store, page, on, global);
    }
    const std::size_t slot = page / kPagesPerBitmapPage;
    if (slot >= m_bitmapPages.size())
        return on && !global ? Status::notSupported("page " + std::to_string(page) + " is past what a usage map can name")
                             : Status{};
    QW_RETURN_IF_ERROR(writeBitmapBit(store, slot, page, on, global));
    // The bitmap page may have changed m_pages' neighbourhood; recompute the position.
    it = std::lower_bound(m_pages.begin(), m_pages.end(), page);
    const bool nowPresent = it != m_pages.end() && *it == page;
    if (on && !nowPresent) m_pages.insert(it, page);
    if (!on && nowPresent) m_pages.erase(it);
    return {};
}

namespace {

// Sets one bit of the map at `where` in place when the map already has a place for `page`,
// without decoding the whole map: every page allocation passes here twice (global and owned
// map), and a grown book's maps name tens of thousands of pages. nullopt when the map must
// first grow or change form.
std::optional<Status> putBitInPlace(PageStore& store, RowPointer where, PageNumber page, bool bit)
{
    Result<PageRef> map = store.readPage(where.page);
    if (!map.ok()) return map.status();
    Result<ByteSpan> row = dataPageRow(**map, where.page, where.row);
    if (!row.ok() || row->size() < 5) return std::nullopt;
    if (static_cast<std::uint8_t>((*row)[0]) == 0) {
        const PageNumber start = *readU32(*row, 1);
        if (page < start || page - start >= (row->size() - 5) * 8) return std::nullopt;
        Bytes copy(row->begin(), row->end());
        putBit(MutableByteSpan(copy).subspan(5), page - start, bit);
        return writeRow(store, where, copy);
    }
    const std::size_t slot = page / kPagesPerBitmapPage;
    if (static_cast<std::uint8_t>((*row)[0]) != 1 || 1 + 4 * slot + 4 > row->size()) return std::nullopt;
    const PageNumber bitmapPage = *readU32(*row, 1 + 4 * slot);
    if (bitmapPage == 0) return std::nullopt;
    Result<PageRef> cur = store.readPage(bitmapPage);
    if (!cur.ok()) return cur.status();
    if (static_cast<std::uint8_t>((**cur)[0]) != 0x05) return std::nullopt;
    PageBuffer bits = **cur;
    putBit(MutableByteSpan(bits).subspan(kBitmapPageHeader), page - slot * kPagesPerBitmapPage, bit);
    return store.writePage(bitmapPage, bits);
}

}  // namespace

Status markPageUsed(PageStore& store, PageNumber page)
{
    if (std::optional<Status> done = putBitInPlace(store, {kGlobalMapPage, 0}, page, false)) return *done;
    Result<UsageMap> map = UsageMap::read(store, RowPointer{kGlobalMapPage, 0});
    if (!map.ok()) return map.status();
    return map->setBit(store, page, false, true);
}

Status markPageFree(PageStore& store, PageNumber page)
{
    if (std::optional<Status> done = putBitInPlace(store, {kGlobalMapPage, 0}, page, true)) return *done;
    Result<UsageMap> map = UsageMap::read(store, RowPointer{kGlobalMapPage, 0});
    if (!map.ok()) return map.status();
    return map->setBit(store, page, true, true);
}

Result<std::optional<PageNumber>> findFreePage(PageStore& store)
{
    const PageNumber end = store.pageCount();
    // Bits come in ascending page order; the first set one at or past the end ends the search.
    // 0: nothing free in this stretch (pages 0 and 1 are never handed out); kNone: none at all.
    constexpr std::uint64_t kNone = ~std::uint64_t{0};
    auto firstFree = [end](ByteSpan bitmap, PageNumber first) -> std::uint64_t {
        for (std::size_t i = 0; i < bitmap.size(); ++i) {
            auto v = static_cast<unsigned>(bitmap[i]);
            while (v != 0) {
                const std::uint64_t p = std::uint64_t{first} + i * 8 + static_cast<unsigned>(std::countr_zero(v));
                if (p >= end) return kNone;
                if (p > kGlobalMapPage) return p;
                v &= v - 1;
            }
        }
        return 0;
    };
    auto found = [](std::uint64_t p) -> std::optional<PageNumber> {
        if (p == 0 || p == kNone) return std::nullopt;
        return static_cast<PageNumber>(p);
    };
    const RowPointer where{kGlobalMapPage, 0};
    Result<PageRef> page = store.readPage(where.page);
    if (!page.ok()) return page.status();
    Result<ByteSpan> row = dataPageRow(**page, where.page, where.row);
    if (!row.ok()) return row.status();
    if (row->size() < 5) return corrupt(where, "row too short");
    const auto type = static_cast<std::uint8_t>((*row)[0]);
    if (type == 0) return found(firstFree(row->subspan(5), *readU32(*row, 1)));
    if (type != 1) return corrupt(where, "unknown map type " + std::to_string(type));
    for (std::size_t slot = 0; 1 + 4 * slot + 4 <= row->size(); ++slot) {
        const auto first = static_cast<std::uint64_t>(slot) * kPagesPerBitmapPage;
        if (first >= end) break;
        const PageNumber bitmapPage = *readU32(*row, 1 + 4 * slot);
        if (bitmapPage == 0) continue;
        Result<PageRef> bits = store.readPage(bitmapPage);
        if (!bits.ok()) return bits.status();
        if (static_cast<std::uint8_t>((**bits)[0]) != 0x05)
            return corrupt(where, "page " + std::to_string(bitmapPage) + " is not a bitmap page");
        if (const std::uint64_t p = firstFree(ByteSpan(**bits).subspan(kBitmapPageHeader), static_cast<PageNumber>(first)))
            return found(p);
    }
    return std::optional<PageNumber>();
}

Result<bool> mapContains(PageStore& store, RowPointer where, PageNumber page)
{
    Result<PageRef> map = store.readPage(where.page);
    if (!map.ok()) return map.status();
    Result<ByteSpan> row = dataPageRow(**map, where.page, where.row);
    if (!row.ok()) return row.status();
    if (row->size() < 5) return corrupt(where, "row too short");
    auto bit = [](ByteSpan bitmap, std::size_t k) {
        return k / 8 < bitmap.size() && (static_cast<unsigned>(bitmap[k / 8]) >> (k % 8) & 1) != 0;
    };
    const auto type = static_cast<std::uint8_t>((*row)[0]);
    if (type == 0) {
        const PageNumber start = *readU32(*row, 1);
        return page >= start && bit(row->subspan(5), page - start);
    }
    if (type != 1) return corrupt(where, "unknown map type " + std::to_string(type));
    const std::size_t slot = page / kPagesPerBitmapPage;
    if (1 + 4 * slot + 4 > row->size()) return false;
    const PageNumber bitmapPage = *readU32(*row, 1 + 4 * slot);
    if (bitmapPage == 0) return false;
    Result<PageRef> bits = store.readPage(bitmapPage);
    if (!bits.ok()) return bits.status();
    if (static_cast<std::uint8_t>((**bits)[0]) != 0x05)
        return corrupt(where, "page " + std::to_string(bitmapPage) + " is not a bitmap page");
    return bit(ByteSpan(**bits).subspan(kBitmapPageHeader), page - slot * kPagesPerBitmapPage);
}

Result<PageNumber> MapPageAllocator::allocatePage()
{
    Result<std::optional<PageNumber>> reuse = findFreePage(m_store);
    if (!reuse.ok()) return reuse.status();
    Result<PageNumber> page = *reuse ? Result<PageNumber>(**reuse) : m_store.appendPage();
    if (!page.ok()) return page.status();
    if (*reuse) {
        static const PageBuffer kZeroPage{};
        QW_RETURN_IF_ERROR(m_store.writePage(*page, kZeroPage));
    }
    QW_RETURN_IF_ERROR(markPageUsed(m_store, *page));
    if (std::optional<Status> done = putBitInPlace(m_store, m_ownedMap, *page, true)) {
        QW_RETURN_IF_ERROR(*done);
        return *page;
    }
    Result<UsageMap> owned = UsageMap::read(m_store, m_ownedMap);
    if (!owned.ok()) return owned.status();
    QW_RETURN_IF_ERROR(owned->add(m_store, *page));
    return *page;
}

Status MapPageAllocator::freePage(PageNumber page)
{
    if (std::optional<Status> done = putBitInPlace(m_store, m_ownedMap, page, false)) {
        QW_RETURN_IF_ERROR(*done);
        return markPageFree(m_store, page);
    }
    Result<UsageMap> owned = UsageMap::read(m_store, m_ownedMap);
    if (!owned.ok()) return owned.status();
    QW_RETURN_IF_ERROR(owned->remove(m_store, page));
    return markPageFree(m_store, page);
}

}  // namespace qw::jet
