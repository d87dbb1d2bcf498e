// Data pages: table rows, usage-map rows and long-value (LVAL) rows share one layout.
//
//   off      size  field
//   0        1     0x01 page type
//   1        1     0x01
//   2        2     free space = (lowest row start) - (14 + 2 * slot count), exact
//   4        4     owner: TDEF page of the table, or ASCII "LVAL" on long-value pages
//   8        4     preserved (0 on our pages; Access may store a long-value id here)
//   12       2     slot count n (at most 255: row numbers are one byte elsewhere)
//   14       2*n   slot words: bits 0..12 row start, 0x4000 forward pointer, 0x8000 deleted
//   ...            free space
//   ...            rows, packed from the end of the page downwards
//
// Row i spans [start_i, end_i) with end_0 = 4096 and end_i = start_{i-1}: the slot before it,
// whatever its flags. Deleted rows keep their slot (Access may shrink them to zero length).
// Live slot flag combinations: 0x0000 live row, 0x4000 header whose first 4 bytes point to the
// moved row (row byte + 3-byte page), 0x8000 target of such a pointer, 0xC000 deleted.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "jet/bytes.h"
#include "jet/page_store.h"
#include "jet/row_pointer.h"

namespace qw::jet {

inline constexpr std::uint8_t kDataPageType = 0x01;
inline constexpr std::size_t kDataPageHeaderSize = 14;
inline constexpr std::uint16_t kEmptyDataPageFree = kPageSize - kDataPageHeaderSize;  // 4082
inline constexpr int kMaxSlotsPerPage = 255;
inline constexpr std::size_t kMaxRowSize = 4060;
inline constexpr std::uint16_t kSlotOffsetMask = 0x1FFF;
inline constexpr std::uint16_t kSlotForward = 0x4000;
inline constexpr std::uint16_t kSlotDeleted = 0x8000;
inline constexpr std::uint16_t kSlotRemoved = kSlotDeleted | kSlotForward;  // 0xC000
inline constexpr std::uint32_t kLongValueOwner = 0x4C41564C;  // "LVAL" read as a u32

struct RowSlot {
    std::uint16_t start = 0;
    std::uint16_t end = 0;
    std::uint16_t flags = 0;  // kSlotForward | kSlotDeleted bits

    bool deleted() const { return flags == kSlotRemoved; }
    bool forward() const { return flags == kSlotForward; }
    bool target() const { return flags == kSlotDeleted; }
    bool live() const { return flags == 0; }
};

// A checked read-only view of one data page. The buffer must outlive the view.
class DataPageView {
public:
    // Corruption (naming the page and slot) when the type byte, slot count or any slot's bounds
    // are wrong. The free-space field is not trusted for reading.
    static Result<DataPageView> decode(const PageBuffer& page, PageNumber number);
    static Result<DataPageView> decode(const PageBuffer&& page, PageNumber number) = delete;

    PageNumber number() const { return m_number; }
    std::uint32_t owner() const;
    std::uint16_t freeSpace() const;
    int slotCount() const { return m_slotCount; }
    // Requires: 0 <= slot < slotCount().
    RowSlot slot(int slot) const;
    ByteSpan row(int slot) const;
    // Room for a new row of `length` bytes (its slot word included) and a free slot number.
    bool hasRoomFor(std::size_t length) const;

private:
    DataPageView(const PageBuffer& page, PageNumber number, int slots)
        : m_page(&page), m_number(number), m_slotCount(slots) {}
    const PageBuffer* m_page;
    PageNumber m_number;
    int m_slotCount;
};

// Makes `page` an empty data page belonging to `owner`.
void initDataPage(PageBuffer& page, std::uint32_t owner);
// Requires: `page` decodes. Appends a row with the given slot flags and returns its slot number;
// InvalidArgument when it does not fit (the page is left unchanged).
Result<int> appendRow(PageBuffer& page, PageNumber number, ByteSpan row, std::uint16_t flags);
// Requires: slot < slot count. Replaces the flag bits of one slot word.
void setSlotFlags(PageBuffer& page, int slot, std::uint16_t flags);
// Requires: `page` decodes and `bytes` is exactly as long as the slot. Overwrites the row.
void overwriteRow(PageBuffer& page, int slot, ByteSpan bytes);
// Requires: `page` decodes. Packs the live rows against the page end in slot order and shrinks
// deleted rows (0xC000) to zero length, so their bytes become free space; slot numbers and flags
// stay, so row pointers into the page stay valid.
void packRows(PageBuffer& page);
// The free-space value the header must hold for the page as it is.
std::uint16_t computeFreeSpace(const PageBuffer& page);

// Page name for error messages: "data page 118".
std::string pageName(PageNumber number);

}  // namespace qw::jet
