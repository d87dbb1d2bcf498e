#include "jet/data_page.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qw::jet {
namespace {

std::uint16_t slotWord(const PageBuffer& page, int slot)
{
    return *readU16(page, kDataPageHeaderSize + 2 * static_cast<std::size_t>(slot));
}

std::uint16_t slotCountOf(const PageBuffer& page) { return *readU16(page, 12); }

std::uint16_t lowestStart(const PageBuffer& page)
{
    const int n = slotCountOf(page);
    if (n > kMaxSlotsPerPage)
        return 0;
    return n == 0 ? static_cast<std::uint16_t>(kPageSize)
                  : static_cast<std::uint16_t>(slotWord(page, n - 1) & kSlotOffsetMask);
}

}  // namespace

std::string pageName(PageNumber number) { return "data page " + std::to_string(number); }

Result<DataPageView> DataPageView::decode(const PageBuffer& page, PageNumber number)
{
    if (page[0] != std::byte{kDataPageType})
        return Status::corruption(pageName(number) + ": page type " +
                                  std::to_string(static_cast<int>(page[0])) + " is not a data page");
    const std::uint16_t n = slotCountOf(page);
    if (n > kMaxSlotsPerPage)
        return Status::corruption(pageName(number) + ": " + std::to_string(n) + " row slots");
    const std::size_t tableEnd = kDataPageHeaderSize + 2 * std::size_t{n};
    std::size_t end = kPageSize;
    for (int i = 0; i < n; ++i) {
        const std::size_t start = slotWord(page, i) & kSlotOffsetMask;
        if (start < tableEnd || start > end)
            return Status::corruption(pageName(number) + ": slot " + std::to_string(i) +
                                      " starts at " + std::to_string(start) + ", outside the page");
        end = start;
    }
    return DataPageView(page, number, n);
}

std::uint32_t DataPageView::owner() const { return *readU32(*m_page, 4); }

std::uint16_t DataPageView::freeSpace() const { return *readU16(*m_page, 2); }

RowSlot DataPageView::slot(int slot) const
{
    const std::uint16_t word = slotWord(*m_page, slot);
    RowSlot s;
    s.start = word & kSlotOffsetMask;
    s.end = slot == 0 ? static_cast<std::uint16_t>(kPageSize)
                      : static_cast<std::uint16_t>(slotWord(*m_page, slot - 1) & kSlotOffsetMask);
    s.flags = word & kSlotRemoved;
    return s;
}

ByteSpan DataPageView::row(int slot) const
{
    const RowSlot s = this->slot(slot);
    return ByteSpan(*m_page).subspan(s.start, s.end - s.start);
}

bool DataPageView::hasRoomFor(std::size_t length) const
{
    if (m_slotCount >= kMaxSlotsPerPage)
        return false;
    return length + 2 <= computeFreeSpace(*m_page);
}

void initDataPage(PageBuffer& page, std::uint32_t owner)
{
    page.fill(std::byte{0});
    writeU8(page, 0, kDataPageType);
    writeU8(page, 1, 0x01);
    writeU16(page, 2, kEmptyDataPageFree);
    writeU32(page, 4, owner);
}

Result<int> appendRow(PageBuffer& page, PageNumber number, ByteSpan row, std::uint16_t flags)
{
    const int n = slotCountOf(page);
    if (n >= kMaxSlotsPerPage || row.size() + 2 > computeFreeSpace(page))
        return Status::invalidArgument(pageName(number) + ": no room for a row of " +
                                       std::to_string(row.size()) + " bytes");
    const auto start = static_cast<std::uint16_t>(lowestStart(page) - row.size());
    std::copy(row.begin(), row.end(), page.begin() + start);
    writeU16(page, kDataPageHeaderSize + 2 * static_cast<std::size_t>(n),
             static_cast<std::uint16_t>(start | (flags & kSlotRemoved)));
    writeU16(page, 12, static_cast<std::uint16_t>(n + 1));
    writeU16(page, 2, computeFreeSpace(page));
    return n;
}

void setSlotFlags(PageBuffer& page, int slot, std::uint16_t flags)
{
    const std::size_t off = kDataPageHeaderSize + 2 * static_cast<std::size_t>(slot);
    const std::uint16_t word = *readU16(page, off);
    writeU16(page, off, static_cast<std::uint16_t>((word & kSlotOffsetMask) | (flags & kSlotRemoved)));
}

void overwriteRow(PageBuffer& page, int slot, ByteSpan bytes)
{
    const std::size_t start = slotWord(page, slot) & kSlotOffsetMask;
    std::copy(bytes.begin(), bytes.end(), page.begin() + static_cast<std::ptrdiff_t>(start));
}

void packRows(PageBuffer& page)
{
    const int n = slotCountOf(page);
    std::size_t end = kPageSize;  // where the old row i ends
    std::size_t to = kPageSize;   // where the packed row i ends
    for (int i = 0; i < n; ++i) {
        const std::uint16_t word = slotWord(page, i);
        const std::size_t start = word & kSlotOffsetMask;
        const std::size_t length = (word & kSlotRemoved) == kSlotRemoved ? 0 : end - start;
        // Rows only move towards the page end, over space already passed.
        std::memmove(page.data() + to - length, page.data() + start, length);
        to -= length;
        end = start;
        writeU16(page, kDataPageHeaderSize + 2 * static_cast<std::size_t>(i),
                 static_cast<std::uint16_t>(to | (word & kSlotRemoved)));
    }
    std::fill(page.begin() + static_cast<std::ptrdiff_t>(kDataPageHeaderSize + 2 * static_cast<std::size_t>(n)),
              page.begin() + static_cast<std::ptrdiff_t>(to), std::byte{0});
    writeU16(page, 2, computeFreeSpace(page));
}

std::uint16_t computeFreeSpace(const PageBuffer& page)
{
    const std::size_t used = kDataPageHeaderSize + 2 * std::size_t{slotCountOf(page)};
    const std::size_t low = lowestStart(page);
    return low > used ? static_cast<std::uint16_t>(low - used) : 0;
}

}  // namespace qw::jet
