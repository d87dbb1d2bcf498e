// Reading a table's rows with one memo/OLE column left in the file: a book opens by reading its
// page rows' small columns and where each picture lives, and reads a picture when it is shown.
// A LongValueRef is the column's stored field itself (long_values.h), so reading it later costs
// no search for the row.
#include <algorithm>
#include <numeric>

#include "jet/long_values.h"
#include "jet/table.h"

namespace qw::jet {

Result<LocatedRows> Table::readRowsLocating(std::span<const int> columns, int locatedColumn)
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
    const std::vector<int> keyColumns = keyColumnIndexes(pk);
    // One ascending whole-number column among those asked for (a book's record id): its key
    // orders as the number does, so the rows sort by the value read, without a key built for each.
    const auto isWholeNumber = [](ColumnType t) {
        return t == ColumnType::Byte || t == ColumnType::Integer || t == ColumnType::Long;
    };
    const auto asked = keyColumns.size() == 1 ? std::find(columns.begin(), columns.end(), keyColumns.front())
                                              : columns.end();
    const bool numberKey = pk && pk->keyColumns.size() == 1 && asked != columns.end() &&
                           pk->keyColumns.front().order == 0x01 &&
                           isWholeNumber(m_def.columns[static_cast<std::size_t>(keyColumns.front())].type);

    LocatedRows rows;
    rows.width = columns.size();
    const std::size_t expected = std::min<std::size_t>(m_def.rowCount, std::size_t{m_store.pageCount()} * 255);
    rows.values.reserve(expected * columns.size());
    rows.located.reserve(expected);
    std::vector<Bytes> keys;
    std::vector<Value> keyValues(m_def.columns.size());
    Status failed;
    Status scanned = scan([&](RowPointer, const RowView& row) {
        for (int i : columns) {
            auto v = columnValue(row, i);
            if (!v.ok()) {
                failed = v.status();
                return false;
            }
            rows.values.push_back(std::move(*v));
        }
        auto field = row.field(located);
        if (!field.ok()) {
            failed = field.status();
            return false;
        }
        LongValueRef& ref = rows.located.emplace_back();
        if (*field) {
            auto header = LongValueHeader::decode(**field);
            if (!header.ok()) {
                failed = Status::corruption("column " + located.name + ": " + header.status().message());
                return false;
            }
            ref.length = header->length;
            ref.field.assign(**field);
        }
        if (!numberKey) {
            auto key = rowKey(pk, keyColumns, row, keyValues);
            if (!key.ok()) {
                failed = key.status();
                return false;
            }
            keys.push_back(std::move(*key));
        }
        return true;
    });
    QW_RETURN_IF_ERROR(scanned);
    QW_RETURN_IF_ERROR(failed);

    // The order rowsInKeyOrder gives: by key, ties in physical order. Rows written in key order
    // (the usual case) are already in it; `order` stays empty then.
    std::vector<std::size_t> order;
    const auto orderBy = [&](const auto& less) {
        for (std::size_t r = 1; r < rows.size(); ++r)
            if (less(r, r - 1)) {
                order.resize(rows.size());
                std::iota(order.begin(), order.end(), std::size_t{0});
                std::stable_sort(order.begin(), order.end(), less);
                return;
            }
    };
    const auto number = [&](std::size_t r) -> const Value& {
        return rows.values[r * rows.width + static_cast<std::size_t>(asked - columns.begin())];
    };
    bool allNumbers = numberKey;
    for (std::size_t r = 0; allNumbers && r < rows.size(); ++r)
        allNumbers = std::holds_alternative<std::int64_t>(number(r));
    if (allNumbers) {
        orderBy([&](std::size_t a, std::size_t b) {
            return std::get<std::int64_t>(number(a)) < std::get<std::int64_t>(number(b));
        });
    } else {
        if (numberKey) {  // a null or odd value among them: the keys as the index builds them
            keys.reserve(rows.size());
            for (std::size_t r = 0; r < rows.size(); ++r) {
                keyValues[static_cast<std::size_t>(keyColumns.front())] = number(r);
                bool allNull = false, anyNull = false;
                auto k = indexKey(*pk, keyValues, allNull, anyNull);
                keys.push_back(k.ok() ? std::move(*k) : Bytes());
            }
        }
        orderBy([&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    }
    if (order.empty())
        return rows;
    LocatedRows sorted;
    sorted.width = rows.width;
    sorted.values.reserve(rows.values.size());
    sorted.located.reserve(rows.size());
    for (std::size_t i : order) {
        for (Value& v : rows.row(i))
            sorted.values.push_back(std::move(v));
        sorted.located.push_back(std::move(rows.located[i]));
    }
    return sorted;
}

Result<Bytes> Table::readLocatedValue(const LongValueRef& ref)
{
    if (ref.field.empty())
        return Bytes();
    return jet::readLongValue(m_store, ref.field);
}

}  // namespace qw::jet
