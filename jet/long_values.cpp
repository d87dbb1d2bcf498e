#include "jet/long_values.h"

#include <algorithm>
#include <string>

#include "jet/data_page.h"
#include "jet/usage_map.h"

namespace qw::jet {
namespace {

constexpr std::size_t kKeepInFreeMap = 64;  // an LVAL page with less room leaves the free map
constexpr std::size_t kCandidates = 4;      // pages of the free map tried before a fresh one

std::string where(RowPointer p)
{
    return pageName(p.page) + ": slot " + std::to_string(p.row);
}

// The bytes of one LVAL row; `page` keeps them alive. The page `page` held before is dropped
// first, so the store can reuse its buffer.
Result<ByteSpan> lvalRow(PageStore& store, RowPointer p, PageRef& page)
{
    page.reset();
    auto ref = store.readPageOnce(p.page);
    if (!ref.ok())
        return Status::corruption("long value at " + where(p) + ": " + ref.status().message());
    page = std::move(*ref);
    auto view = DataPageView::decode(*page, p.page);
    if (!view.ok())
        return view.status();
    if (view->owner() != kLongValueOwner)
        return Status::corruption(where(p) + ": long value on a page that is not an LVAL page");
    if (p.row >= view->slotCount())
        return Status::corruption(where(p) + ": long-value row past the " +
                                  std::to_string(view->slotCount()) + " slots");
    if (view->slot(p.row).flags & kSlotDeleted)
        return Status::corruption(where(p) + ": long-value row is deleted");
    return view->row(p.row);
}

}  // namespace

Result<LongValueHeader> LongValueHeader::decode(ByteSpan field)
{
    if (field.size() < kLongValueHeaderSize)
        return Status::corruption("long-value field of " + std::to_string(field.size()) + " bytes");
    LongValueHeader h;
    const std::uint32_t word = *readU32(field, 0);
    h.length = word & kMaxLongValueLength;
    const auto kind = static_cast<std::uint8_t>(word >> 24 & 0xC0);
    if (kind == 0xC0)
        return Status::corruption("long-value field of unknown kind 0xC0");
    h.kind = static_cast<LongValueKind>(kind);
    h.first = RowPointer::fromU32(*readU32(field, 4));
    h.preserved8 = *readU32(field, 8);
    return h;
}

void LongValueHeader::appendTo(Bytes& out) const
{
    appendU32(out, (length & kMaxLongValueLength) | (std::uint32_t{static_cast<std::uint8_t>(kind)} << 24));
    appendU32(out, first.toU32());
    appendU32(out, preserved8);
}

Result<Bytes> readLongValue(PageStore& store, ByteSpan field)
{
    auto h = LongValueHeader::decode(field);
    if (!h.ok())
        return h.status();
    if (h->kind == LongValueKind::Inline) {
        if (field.size() - kLongValueHeaderSize < h->length)
            return Status::corruption("inline long value of " + std::to_string(h->length) +
                                      " bytes in a field of " + std::to_string(field.size()));
        return Bytes(field.begin() + kLongValueHeaderSize,
                     field.begin() + static_cast<std::ptrdiff_t>(kLongValueHeaderSize + h->length));
    }
    PageRef page;
    if (h->kind == LongValueKind::SingleRow) {
        auto row = lvalRow(store, h->first, page);
        if (!row.ok())
            return row.status();
        if (row->size() < h->length)
            return Status::corruption(where(h->first) + ": long-value row of " +
                                      std::to_string(row->size()) + " bytes for a value of " +
                                      std::to_string(h->length));
        return Bytes(row->begin(), row->begin() + h->length);
    }
    // The stored length is only a claim; a chain cannot hold more than the file's pages do.
    if (h->length / kLongValuePieceData >= store.pageCount())
        return Status::corruption(where(h->first) + ": long value of " + std::to_string(h->length) +
                                  " bytes in a file of " + std::to_string(store.pageCount()) + " pages");
    Bytes out;
    out.reserve(h->length);
    RowPointer next = h->first;
    std::vector<RowPointer> visited;
    while (out.size() < h->length) {
        if (std::find(visited.begin(), visited.end(), next) != visited.end())
            return Status::corruption(where(next) + ": long-value chain loops");
        visited.push_back(next);
        if (next.isNull())
            return Status::corruption("long-value chain ends after " + std::to_string(out.size()) +
                                      " of " + std::to_string(h->length) + " bytes");
        auto row = lvalRow(store, next, page);
        if (!row.ok())
            return row.status();
        if (row->size() <= 4)
            return Status::corruption(where(next) + ": long-value piece without data");
        const std::size_t take = std::min(row->size() - 4, h->length - out.size());
        out.insert(out.end(), row->begin() + 4, row->begin() + 4 + static_cast<std::ptrdiff_t>(take));
        next = RowPointer::fromU32(*readU32(*row, 0));
    }
    return out;
}

Bytes makeInlineLongValue(ByteSpan data)
{
    Bytes out;
    out.reserve(kLongValueHeaderSize + data.size());
    LongValueHeader{static_cast<std::uint32_t>(data.size()), LongValueKind::Inline, {}, 0}.appendTo(out);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Result<PageNumber> LongValueWriter::newPage()
{
    MapPageAllocator allocator(m_store, m_maps.ownedPages);
    auto n = allocator.allocatePage();
    if (!n.ok())
        return n.status();
    PageBuffer page;
    initDataPage(page, kLongValueOwner);
    QW_RETURN_IF_ERROR(m_store.writePage(*n, page));
    return *n;
}

Result<RowPointer> LongValueWriter::writeSingleRow(ByteSpan row)
{
    auto freeMap = UsageMap::read(m_store, m_maps.freeSpacePages);
    if (!freeMap.ok())
        return freeMap.status();
    std::optional<PageNumber> target;
    PageBuffer page;
    // A few pages of the map, the newest and the oldest (where deletes made room): a page too
    // full for this row may still take the next, shorter one, so it leaves the map only once it
    // is nearly full.
    const std::vector<PageNumber> listed = freeMap->pages();
    std::vector<PageNumber> candidates;
    for (std::size_t i = 0; i < listed.size() && i < kCandidates; ++i)
        candidates.push_back(listed[listed.size() - 1 - i]);
    for (std::size_t i = 0; i + kCandidates < listed.size() && i < kCandidates; ++i)
        candidates.push_back(listed[i]);
    for (std::size_t i = 0; i < candidates.size() && !target; ++i) {
        const PageNumber candidate = candidates[i];
        auto ref = m_store.readPage(candidate);
        if (!ref.ok())
            return ref.status();
        auto view = DataPageView::decode(**ref, candidate);
        const bool lval = view.ok() && view->owner() == kLongValueOwner;
        if (lval && view->hasRoomFor(row.size())) {
            target = candidate;
            page = **ref;
        } else if (!lval || computeFreeSpace(**ref) < kKeepInFreeMap || !view->hasRoomFor(0)) {
            QW_RETURN_IF_ERROR(freeMap->remove(m_store, candidate));
        }
    }
    const bool fresh = !target;
    if (fresh) {
        auto n = newPage();
        if (!n.ok())
            return n.status();
        target = *n;
        initDataPage(page, kLongValueOwner);
    }
    auto slot = appendRow(page, *target, row, 0);
    if (!slot.ok())
        return slot.status();
    QW_RETURN_IF_ERROR(m_store.writePage(*target, page));
    const bool roomy = computeFreeSpace(page) >= kKeepInFreeMap;
    if (fresh && roomy)
        QW_RETURN_IF_ERROR(freeMap->add(m_store, *target));
    else if (!fresh && !roomy)
        QW_RETURN_IF_ERROR(freeMap->remove(m_store, *target));
    return RowPointer{*target, static_cast<std::uint8_t>(*slot)};
}

Result<Bytes> LongValueWriter::write(ByteSpan data)
{
    if (data.size() > kMaxLongValueLength)
        return Status::invalidArgument("long value of " + std::to_string(data.size()) +
                                       " bytes is too long");
    LongValueHeader h;
    h.length = static_cast<std::uint32_t>(data.size());
    if (data.size() <= kMaxSingleRowLongValue) {
        auto at = writeSingleRow(data);
        if (!at.ok())
            return at.status();
        h.kind = LongValueKind::SingleRow;
        h.first = *at;
    } else {
        // Full pieces get pages of their own; a shorter last piece would waste most of a page,
        // so it goes, as a short row, onto an LVAL page with room, shared with other values.
        const std::size_t fullPieces = data.size() / kLongValuePieceData;
        const std::size_t tailBytes = data.size() % kLongValuePieceData;
        std::vector<PageNumber> pages;
        pages.reserve(fullPieces);
        for (std::size_t i = 0; i < fullPieces; ++i) {
            auto n = newPage();
            if (!n.ok())
                return n.status();
            pages.push_back(*n);
        }
        Bytes row;
        row.reserve(4 + kLongValuePieceData);
        RowPointer next;
        if (tailBytes != 0) {
            appendU32(row, 0);
            row.insert(row.end(), data.end() - static_cast<std::ptrdiff_t>(tailBytes), data.end());
            auto tail = writeSingleRow(row);
            if (!tail.ok())
                return tail.status();
            next = *tail;
        }
        PageBuffer page;
        for (std::size_t i = fullPieces; i-- > 0;) {
            const std::size_t off = i * kLongValuePieceData;
            row.clear();
            appendU32(row, next.toU32());
            row.insert(row.end(), data.begin() + static_cast<std::ptrdiff_t>(off),
                       data.begin() + static_cast<std::ptrdiff_t>(off + kLongValuePieceData));
            initDataPage(page, kLongValueOwner);
            auto slot = appendRow(page, pages[i], row, 0);
            if (!slot.ok())
                return slot.status();
            QW_RETURN_IF_ERROR(m_store.writePage(pages[i], page));
            next = RowPointer{pages[i], 0};
        }
        h.kind = LongValueKind::Chain;
        h.first = next;
    }
    Bytes field;
    field.reserve(kLongValueHeaderSize);
    h.appendTo(field);
    return field;
}

namespace {

// After a row of LVAL page `n` was deleted (and the page packed): a page left with no live row
// leaves the column's maps for the global free-page map; a shared page with room again goes back
// into the column's free-space map. A page the column's map does not name is left alone.
Status giveBackSpace(PageStore& store, PageNumber n, const PageBuffer& page, const LongValueColumnMaps& maps)
{
    auto view = DataPageView::decode(page, n);
    if (!view.ok())
        return {};
    bool empty = true;
    for (int i = 0; i < view->slotCount() && empty; ++i)
        empty = view->slot(i).deleted();
    const bool roomy = computeFreeSpace(page) >= kKeepInFreeMap && view->hasRoomFor(0);
    if (!empty && !roomy)
        return {};
    auto owned = mapContains(store, maps.ownedPages, n);
    if (!owned.ok() || !*owned)
        return owned.status();
    std::optional<UsageMap> freeMap;
    bool listed = false;
    if (!maps.freeSpacePages.isNull()) {
        auto has = mapContains(store, maps.freeSpacePages, n);
        if (!has.ok())
            return has.status();
        listed = *has;
        if (listed == empty) {  // to be taken out, or put in
            auto read = UsageMap::read(store, maps.freeSpacePages);
            if (!read.ok())
                return read.status();
            freeMap = std::move(*read);
        }
    }
    if (!empty)
        return freeMap ? freeMap->add(store, n) : Status{};
    if (freeMap)
        QW_RETURN_IF_ERROR(freeMap->remove(store, n));
    return MapPageAllocator(store, maps.ownedPages).freePage(n);
}

Status release(PageStore& store, ByteSpan field, const LongValueColumnMaps* maps)
{
    auto h = LongValueHeader::decode(field);
    if (!h.ok() || h->kind == LongValueKind::Inline)
        return {};
    RowPointer next = h->first;
    std::size_t seen = 0;
    const std::size_t maxPieces = h->length / kLongValuePieceData + 2;
    while (!next.isNull() && seen++ < maxPieces) {
        PageRef ref;
        auto row = lvalRow(store, next, ref);
        if (!row.ok())
            return {};
        const RowPointer current = next;
        next = h->kind == LongValueKind::Chain && row->size() >= 4
                   ? RowPointer::fromU32(*readU32(*row, 0))
                   : RowPointer{};
        PageBuffer page = *ref;
        ref.reset();
        setSlotFlags(page, current.row, kSlotRemoved);
        if (maps)
            packRows(page);
        QW_RETURN_IF_ERROR(store.writePage(current.page, page));
        if (maps)
            QW_RETURN_IF_ERROR(giveBackSpace(store, current.page, page, *maps));
    }
    return {};
}

}  // namespace

Status releaseLongValue(PageStore& store, ByteSpan field)
{
    return release(store, field, nullptr);
}

Status releaseLongValue(PageStore& store, ByteSpan field, const LongValueColumnMaps& maps)
{
    return release(store, field, &maps);
}

}  // namespace qw::jet
