// Memo and OLE values ("long values"). The row holds a 12-byte header in its variable area:
//
//   off  size  field
//   0    3     total length in bytes (low 30 bits of the u32 at 0)
//   3    1     kind, top two bits: 0x80 inline, 0x40 one LVAL row, 0x00 chain of LVAL rows
//   4    4     row pointer (row byte + 3-byte page) of the first LVAL row; 0 when inline
//   8    4     preserved (Access sometimes stores the LVAL pages' bytes 8..11 here; we write 0)
//   12   ...   inline data (kind 0x80 only)
//
// LVAL rows live on data pages whose owner field reads "LVAL" (data_page.h). A single row holds
// the value from its first byte (it may be longer than the value). A chain row is
//
//   off  size  field
//   0    4     row pointer of the next piece, 0 on the last
//   4    ...   up to 4072 data bytes
//
// Writing follows what Jet accepts: inline only up to 64 bytes, one row up to 4076 bytes, else a
// chain with one full page per 4072-byte piece and the shorter last piece as a row on a page shared
// with other values (as single rows are), so a value's tail never takes a page of its own. New
// LVAL pages join the column's owned-pages map, and its free-space map while they have room.
// Releasing a value packs the rows of the pages it leaves and gives back every LVAL page left
// with no live row; a shared page with room again rejoins the free-space map.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "jet/bytes.h"
#include "jet/page_store.h"
#include "jet/row_pointer.h"
#include "jet/table_definition.h"

namespace qw::jet {

inline constexpr std::size_t kLongValueHeaderSize = 12;
inline constexpr std::size_t kMaxInlineLongValue = 64;
inline constexpr std::size_t kMaxSingleRowLongValue = 4076;
inline constexpr std::size_t kLongValuePieceData = 4072;
inline constexpr std::uint32_t kMaxLongValueLength = 0x3FFFFFFF;

enum class LongValueKind : std::uint8_t { Chain = 0x00, SingleRow = 0x40, Inline = 0x80 };

struct LongValueHeader {
    std::uint32_t length = 0;
    LongValueKind kind = LongValueKind::Inline;
    RowPointer first;
    std::uint32_t preserved8 = 0;

    // Corruption when the field is shorter than 12 bytes or the kind bits are 0xC0.
    static Result<LongValueHeader> decode(ByteSpan field);
    void appendTo(Bytes& out) const;
};

// Reads a whole value from its stored field. Corruption, naming the page and slot, when a piece
// is missing, too short, not on an LVAL page, or the chain loops or ends early.
Result<Bytes> readLongValue(PageStore& store, ByteSpan field);

// The stored field for a value kept inside the row. Requires: data.size() <= 64.
Bytes makeInlineLongValue(ByteSpan data);

// Writes values of one memo/OLE column into LVAL rows.
class LongValueWriter {
public:
    // `maps` are the column's owned-pages and free-space usage maps.
    LongValueWriter(PageStore& store, const LongValueColumnMaps& maps) : m_store(store), m_maps(maps) {}

    // Requires: a write is open. Stores `data` in LVAL rows (never inline) and returns the
    // 12-byte field for the row. InvalidArgument for a value past the format's length limit.
    Result<Bytes> write(ByteSpan data);

private:
    Result<RowPointer> writeSingleRow(ByteSpan row);
    Result<PageNumber> newPage();

    PageStore& m_store;
    LongValueColumnMaps m_maps;
};

// Requires: a write is open. Marks the LVAL rows of a stored value deleted, once the row that
// held it is gone or holds a new value. Inline values have none. Damaged chains stop quietly:
// the value is unreachable either way.
Status releaseLongValue(PageStore& store, ByteSpan field);
// The same, and each page touched is packed: one left without a live row leaves `maps` (the
// column's owned-pages and free-space maps) for the global free-page map, to serve later
// allocations; one with room again rejoins the free-space map.
Status releaseLongValue(PageStore& store, ByteSpan field, const LongValueColumnMaps& maps);

}  // namespace qw::jet
