// What the SQL executor and the book layer need from an open database: find a table by name,
// read and change its rows, and make one statement one atomic change.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/status.h"
#include "jet/row_pointer.h"
#include "jet/value.h"

namespace qw::jet {

struct ColumnInfo {
    std::string name;  // UTF-8, as stored
    ColumnType type = ColumnType::Long;
    bool autonumber = false;
    std::uint16_t lengthBytes = 0;  // declared length; 0 for memo and OLE
};

using ColumnValues = std::vector<std::pair<int, Value>>;  // column index -> value

// Where a memo or OLE value lives, taken from its row without reading the value, so that a large
// value is read only when it is needed (TableAccess::readLocatedValue). It names the value's pieces
// as they were when it was taken: once the row's value is replaced or the row deleted, those
// pieces may be freed or hold another value, so a holder must stop using it after such a change.
//
// The field is held in place when it is the header of a value kept outside its row (12 bytes),
// as a book's pictures are: a book of 10,000 pages takes 10,000 of them at every open.
class LongValueField {
public:
    LongValueField() = default;
    explicit LongValueField(ByteSpan bytes) { assign(bytes); }
    LongValueField(const LongValueField& other) { assign(other.bytes()); }
    LongValueField(LongValueField&&) noexcept = default;
    LongValueField& operator=(const LongValueField& other)
    {
        if (this != &other)
            assign(other.bytes());
        return *this;
    }
    LongValueField& operator=(LongValueField&&) noexcept = default;

    void assign(ByteSpan bytes)
    {
        m_size = static_cast<std::uint32_t>(bytes.size());
        if (m_size <= kHeld) {
            std::copy(bytes.begin(), bytes.end(), m_held.begin());
            m_heap.reset();
        } else {
            m_heap = std::make_unique_for_overwrite<std::byte[]>(m_size);
            std::copy(bytes.begin(), bytes.end(), m_heap.get());
        }
    }
    ByteSpan bytes() const { return ByteSpan(m_size <= kHeld ? m_held.data() : m_heap.get(), m_size); }
    operator ByteSpan() const { return bytes(); }
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }

private:
    static constexpr std::size_t kHeld = 12;
    // A row's field is at most a page long, so its size fits; 24 bytes in all.
    std::uint32_t m_size = 0;
    std::array<std::byte, kHeld> m_held{};
    std::unique_ptr<std::byte[]> m_heap;
};

struct LongValueRef {
    std::uint32_t length = 0;  // bytes of the value; 0 also for null
    LongValueField field;      // the row's stored field (header, and the data when inline); empty: null
};

// The rows TableAccess::readRowsLocating reads: row r's values (the columns asked for, in the
// order asked) are values[r * width …], and located[r] is where its located column lives. One
// list for all rows, not one per row: a large table is read at every open.
struct LocatedRows {
    std::size_t width = 0;
    std::vector<Value> values;
    std::vector<LongValueRef> located;

    std::size_t size() const { return located.size(); }
    std::span<Value> row(std::size_t r) { return std::span<Value>(values).subspan(r * width, width); }
};

// A readRowsLocating under way (TableAccess::beginReadRowsLocating).
class PendingLocatedRows {
public:
    virtual ~PendingLocatedRows() = default;
    // The rows as readRowsLocating gives them; once.
    virtual Result<LocatedRows> finish() = 0;
};

class TableAccess {
public:
    virtual ~TableAccess() = default;

    virtual const std::string& name() const = 0;
    virtual const std::vector<ColumnInfo>& columns() const = 0;  // in column-number order
    virtual std::optional<int> columnIndex(std::string_view name) const = 0;  // ASCII case-insensitive
    virtual std::uint32_t rowCount() const = 0;

    // Live rows in ascending primary-key order (physical order for a table without one).
    virtual Result<std::vector<RowPointer>> rowsInKeyOrder() = 0;
    // The row whose single-column Long primary key equals `key`; nullopt when there is none.
    virtual Result<std::optional<RowPointer>> findByPrimaryKey(std::int64_t key) = 0;
    // Long values are read whole; a null column reads as std::monostate.
    virtual Result<Value> readValue(RowPointer row, int columnIndex) = 0;
    // The values of several columns of one row, in the order given, as readValue reads them.
    virtual Result<std::vector<Value>> readValues(RowPointer row, std::span<const int> columnIndexes)
    {
        std::vector<Value> values;
        values.reserve(columnIndexes.size());
        for (int i : columnIndexes) {
            Result<Value> v = readValue(row, i);
            if (!v.ok())
                return v.status();
            values.push_back(std::move(*v));
        }
        return values;
    }

    // Every live row in ascending primary-key order (as rowsInKeyOrder) with the values of
    // `columns` (as readValues reads them) and where the value of the memo or OLE column
    // `locatedColumn` lives, without reading that value: only the row pages are read.
    Result<LocatedRows> readRowsLocating(std::span<const int> columns, int locatedColumn)
    {
        auto pending = beginReadRowsLocating(columns, locatedColumn);
        if (!pending.ok())
            return pending.status();
        return (*pending)->finish();
    }
    // readRowsLocating begun: a large table's pages may be read meanwhile on another thread,
    // while this one goes on reading the database. Nothing may change the database, and it must
    // stay open, until the rows are finished or the pending read is dropped.
    virtual Result<std::unique_ptr<PendingLocatedRows>> beginReadRowsLocating(std::span<const int> columns,
                                                                              int locatedColumn)
    {
        (void)columns;
        (void)locatedColumn;
        return Status::notSupported("table " + name() + " does not locate long values");
    }
    // The value `ref` names (see LongValueRef for how long it stays valid). Corruption when its
    // pieces are missing or not long-value rows.
    virtual Result<Bytes> readLocatedValue(const LongValueRef& ref)
    {
        (void)ref;
        return Status::notSupported("table " + name() + " does not locate long values");
    }

    // Requires: a write is open (SqlTarget::beginStatement). Columns not named are null, except
    // an autonumber column, which takes the next number. Values already have the column's kind.
    virtual Result<RowPointer> insertRow(const ColumnValues& values) = 0;
    virtual Status updateRow(RowPointer row, const ColumnValues& values) = 0;
    virtual Status deleteRow(RowPointer row) = 0;
};

class SqlTarget {
public:
    virtual ~SqlTarget() = default;
    // User and system tables; names compare ASCII case-insensitively.
    virtual Result<TableAccess*> table(std::string_view name) = 0;
    virtual Status beginStatement() = 0;
    virtual Status commitStatement() = 0;
    virtual Status rollbackStatement() = 0;
};

}  // namespace qw::jet
