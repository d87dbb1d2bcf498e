// One table of an open database: its rows on data pages, its memo/OLE values on LVAL pages and
// its indexes, behind TableAccess.
//
// Row slots and moves (data_page.h): a row that grows on update is written elsewhere with slot
// flag 0x8000 and its original (header) slot becomes a 0x4000 pointer to it, so index entries
// and callers keep the header's RowPointer for the row's whole life. Deleting sets 0xC000 on the
// header and on any target.
//
// Invariants after every public write that returns OK:
//   1. definition().rowCount equals the number of live header slots on the owned pages.
//   2. definition().autonumber is at least every autonumber value stored.
//   3. each real index holds exactly one entry (key, header RowPointer) per live row, except rows
//      whose key columns are all null in an ignore-nulls index.
//   4. every data page's free-space field is exact, and the free-space map lists only owned pages.
// A write that fails returns before touching any page when it can tell in advance (bad value,
// key that cannot be encoded, duplicate key); otherwise the caller's rollback undoes the pages,
// and the in-memory definition is restored here.
//
// Not thread-safe; owned by the Database that opened it.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "jet/page_store.h"
#include "jet/row.h"
#include "jet/table_access.h"
#include "jet/table_definition.h"

namespace qw::jet {

class Table final : public TableAccess {
public:
    // Reads the definition at `tdefPage`. `name` is the catalog's name for the table.
    static Result<std::unique_ptr<Table>> open(PageStore& store, PageNumber tdefPage, std::string name);

    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Re-reads the definition, e.g. after the statement that changed it was rolled back.
    Status reload();
    const TableDefinition& definition() const { return m_def; }

    // Every live row in physical order: `visit` gets the header pointer and the row's bytes
    // decoded against the definition; it returns false to stop.
    Status scan(const std::function<bool(RowPointer, const RowView&)>& visit);

    // A large table's rows are located on two threads (table_locate.cpp); tests have the second
    // take its share before this one starts, so that its part is always exercised.
    static void letHelperGoFirstForTesting(bool first);

    const std::string& name() const override { return m_name; }
    const std::vector<ColumnInfo>& columns() const override { return m_columns; }
    std::optional<int> columnIndex(std::string_view name) const override;
    std::uint32_t rowCount() const override { return m_def.rowCount; }

    Result<std::vector<RowPointer>> rowsInKeyOrder() override;
    Result<std::optional<RowPointer>> findByPrimaryKey(std::int64_t key) override;
    Result<Value> readValue(RowPointer row, int columnIndex) override;
    // Finds and decodes the row once for all the columns.
    Result<std::vector<Value>> readValues(RowPointer row, std::span<const int> columnIndexes) override;
    // One pass over the row pages, shared with a second thread for a large table (table_locate.cpp).
    Result<std::unique_ptr<PendingLocatedRows>> beginReadRowsLocating(std::span<const int> columns,
                                                                      int locatedColumn) override;
    Result<Bytes> readLocatedValue(const LongValueRef& ref) override;

    Result<RowPointer> insertRow(const ColumnValues& values) override;
    Status updateRow(RowPointer row, const ColumnValues& values) override;
    Status deleteRow(RowPointer row) override;

private:
    struct Located;
    struct Pending;
    class RowsLocating;

    Table(PageStore& store, TableDefinition def, std::string name);
    void describeColumns();

    Result<Located> locate(RowPointer row);
    // How a pass over one owned page ended.
    enum class PageScan { Done, Stopped, NeedsStore };
    // The live rows of owned page `p`, whose bytes are `page`, in slot order; `visit` as for
    // scan (Stopped when it returned false). `alone`: on a thread of its own, which must not
    // touch the store, so a moved row ends the page with NeedsStore.
    Result<PageScan> scanPage(const PageBuffer& page, PageNumber p, bool alone,
                              const std::function<bool(RowPointer, const RowView&)>& visit);
    Result<Value> columnValue(const RowView& row, int columnIndex);
    // The column indexes of `pk`'s key columns; none without a primary key.
    std::vector<int> keyColumnIndexes(const RealIndexDefinition* pk) const;
    // `row`'s primary-key key as the index builds it (`scratch`: one value per column); empty
    // without a primary key or when the key cannot be built. The error of a column that does not read.
    Result<Bytes> rowKey(const RealIndexDefinition* pk, std::span<const int> keyColumns, const RowView& row,
                         std::vector<Value>& scratch);
    Result<Bytes> indexKey(const RealIndexDefinition& index, const std::vector<Value>& values,
                           bool& allNull, bool& anyNull) const;

    Result<RowPointer> insertImpl(const ColumnValues& values);
    Status updateImpl(RowPointer row, const ColumnValues& values);
    Status deleteImpl(RowPointer row);

    Status applyValues(const ColumnValues& values, std::vector<Value>& keyValues, Pending& pending);
    Result<Bytes> finishRow(Pending& pending, std::size_t minLength);
    LongValueColumnMaps longValueMaps(int columnIndex) const;
    Result<RowPointer> placeRow(ByteSpan row, std::uint16_t flags, std::optional<PageNumber> prefer);
    struct KeyChange;
    Result<std::vector<KeyChange>> planKeys(const std::vector<Value>* newValues,
                                            const std::vector<Value>* oldValues, RowPointer self,
                                            const ColumnValues* touched = nullptr);
    Status applyKeys(const std::vector<KeyChange>& changes, RowPointer row);
    Result<std::vector<Value>> keyValues(const RowView& row);

    PageStore& m_store;
    TableDefinition m_def;
    std::string m_name;
    std::vector<ColumnInfo> m_columns;
};

}  // namespace qw::jet
