// Reading a table's rows with one memo/OLE column left in the file: a book opens by reading its
// page rows' small columns and where each picture lives, and reads a picture when it is shown.
// A LongValueRef is the column's stored field itself (long_values.h), so reading it later costs
// no search for the row.
#include <algorithm>
#include <numeric>

#include "jet/long_values.h"
#include "jet/table.h"

namespace qw::jet {

Result<std::vector<LocatedRow>> Table::readRowsLocating(std::span<const int> columns, int locatedColumn)
{
    const auto inRange = [&](int i) { return i >= 0 && static_cast<std::size_t>(i) < m_def.columns.size(); };
    for (int i : columns)
        if (!inRange(i))
            return Status::invalidArgument("table " + m_name + " has no column " + std::to_string(i));
    if (!inRange(locatedColumn))
        return Status::invalidArgument("table " + m_name + " has no column " + std::to_string(locatedColumn));
    const ColumnDefinition& located = m_def.columns[static_cast<std::size_t>(locatedColumn)];
    if (!isLongValueType(located.type))
        return Status::invalidArgument("column " + located.name + " holds no long values");

    const RealIndexDefinition* pk = m_def.primaryKey();
    std::vector<int> keyColumns;
    if (pk)
        for (const auto& k : pk->keyColumns)
            for (std::size_t i = 0; i < m_def.columns.size(); ++i)
                if (m_def.columns[i].number == k.columnNumber)
                    keyColumns.push_back(static_cast<int>(i));

    std::vector<LocatedRow> rows;
    std::vector<Bytes> keys;
    std::vector<Value> keyValues(m_def.columns.size());
    Status failed;
    Status scanned = scan([&](RowPointer, const RowView& row) {
        LocatedRow out;
        out.values.reserve(columns.size());
        for (int i : columns) {
            auto v = columnValue(row, i);
            if (!v.ok()) {
                failed = v.status();
                return false;
            }
            out.values.push_back(std::move(*v));
        }
        auto field = row.field(located);
        if (!field.ok()) {
            failed = field.status();
            return false;
        }
        if (*field) {
            auto header = LongValueHeader::decode(**field);
            if (!header.ok()) {
                failed = Status::corruption("column " + located.name + ": " + header.status().message());
                return false;
            }
            out.located.length = header->length;
            out.located.field.assign((*field)->begin(), (*field)->end());
        }
        Bytes key;
        if (pk) {
            for (int i : keyColumns) {
                auto v = columnValue(row, i);
                if (!v.ok()) {
                    failed = v.status();
                    return false;
                }
                keyValues[static_cast<std::size_t>(i)] = std::move(*v);
            }
            bool allNull = false, anyNull = false;
            if (auto k = indexKey(*pk, keyValues, allNull, anyNull); k.ok())
                key = std::move(*k);
        }
        rows.push_back(std::move(out));
        keys.push_back(std::move(key));
        return true;
    });
    QW_RETURN_IF_ERROR(scanned);
    QW_RETURN_IF_ERROR(failed);

    // The order rowsInKeyOrder gives: by key, ties in physical order.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<LocatedRow> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(rows[i]));
    return sorted;
}

Result<Bytes> Table::readLocatedValue(const LongValueRef& ref)
{
    if (ref.field.empty())
        return Bytes();
    return jet::readLongValue(m_store, ref.field);
}

}  // namespace qw::jet
