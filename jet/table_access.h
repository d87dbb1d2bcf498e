// What the SQL executor and the book layer need from an open database: find a table by name,
// read and change its rows, and make one statement one atomic change.
#pragma once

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
