#include "jet/table.h"

#include <algorithm>
#include <climits>
#include <string>

#include "jet/btree_index.h"
#include "jet/data_page.h"
#include "jet/index_key.h"
#include "jet/long_values.h"
#include "jet/text_codec.h"
#include "jet/usage_map.h"

namespace qw::jet {

struct Table::Located {
    PageRef headerPage;
    PageRef dataPage;
    RowPointer header;
    RowPointer data;
    std::size_t headerLength = 0;
    ByteSpan bytes;  // the row's data, inside dataPage
    bool forwarded() const { return data != header; }
};

// A row image being built: one field per column, and the long values still to be stored.
struct Table::Pending {
    std::vector<FieldImage> images;
    struct LongValue {
        int column;
        Bytes data;
    };
    std::vector<LongValue> longValues;
    struct Released {
        int column;
        Bytes field;
    };
    std::vector<Released> released;  // old long-value fields, freed once the write succeeded
};

struct Table::KeyChange {
    std::optional<Bytes> oldKey;  // entry to remove
    std::optional<Bytes> newKey;  // entry to add
    bool newValue = false;        // no entry had this key before
};

namespace {

std::string rowName(RowPointer p) { return pageName(p.page) + ": slot " + std::to_string(p.row); }

bool equalsAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool truthy(const Value& v)
{
    if (auto b = std::get_if<bool>(&v))
        return *b;
    if (auto i = std::get_if<std::int64_t>(&v))
        return *i != 0;
    if (auto d = std::get_if<double>(&v))
        return *d != 0;
    return false;
}

std::optional<std::int64_t> wholeNumber(const Value& v)
{
    if (auto i = std::get_if<std::int64_t>(&v))
        return *i;
    if (auto d = std::get_if<double>(&v); d && *d == static_cast<double>(static_cast<std::int64_t>(*d)))
        return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

}  // namespace

Table::Table(PageStore& store, TableDefinition def, std::string name)
    : m_store(store), m_def(std::move(def)), m_name(std::move(name))
{
    describeColumns();
}

Result<std::unique_ptr<Table>> Table::open(PageStore& store, PageNumber tdefPage, std::string name)
{
    auto def = readTableDefinition(store, tdefPage);
    if (!def.ok())
        return def.status();
    return std::unique_ptr<Table>(new Table(store, std::move(*def), std::move(name)));
}

Status Table::reload()
{
    auto def = readTableDefinition(m_store, m_def.firstPage);
    if (!def.ok())
        return def.status();
    m_def = std::move(*def);
    describeColumns();
    return {};
}

void Table::describeColumns()
{
    m_columns.clear();
    for (const auto& c : m_def.columns)
        m_columns.push_back({c.name, c.type, c.isAutonumber(), c.length});
}

std::optional<int> Table::columnIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < m_def.columns.size(); ++i)
        if (equalsAsciiNoCase(m_def.columns[i].name, name))
            return static_cast<int>(i);
    return std::nullopt;
}

// --- Reading ---------------------------------------------------------------------------------

Result<Table::Located> Table::locate(RowPointer row)
{
    Located at;
    at.header = row;
    auto ref = m_store.readPage(row.page);
    if (!ref.ok())
        return Status::notFound("no row at " + rowName(row) + ": " + ref.status().message());
    at.headerPage = *ref;
    if ((*at.headerPage)[0] != std::byte{kDataPageType})
        return Status::notFound("no row of table " + m_name + " at " + rowName(row));
    auto view = DataPageView::decode(*at.headerPage, row.page);
    if (!view.ok())
        return view.status();
    if (view->owner() != m_def.firstPage || row.row >= view->slotCount())
        return Status::notFound("no row of table " + m_name + " at " + rowName(row));
    const RowSlot slot = view->slot(row.row);
    if (slot.flags & kSlotDeleted)
        return Status::notFound("the row at " + rowName(row) + " is deleted");
    at.headerLength = slot.end - slot.start;
    at.bytes = view->row(row.row);
    at.dataPage = at.headerPage;
    at.data = row;
    if (!slot.forward())
        return at;
    if (at.bytes.size() < 4)
        return Status::corruption(rowName(row) + ": forward pointer of " +
                                  std::to_string(at.bytes.size()) + " bytes");
    at.data = RowPointer{*readU24(at.bytes, 1), *readU8(at.bytes, 0)};
    auto target = m_store.readPage(at.data.page);
    if (!target.ok())
        return Status::corruption(rowName(row) + ": forward pointer to a missing page " +
                                  std::to_string(at.data.page));
    at.dataPage = *target;
    auto tview = DataPageView::decode(*at.dataPage, at.data.page);
    if (!tview.ok())
        return tview.status();
    if (tview->owner() != m_def.firstPage || at.data.row >= tview->slotCount() ||
        (tview->slot(at.data.row).flags & kSlotForward))
        return Status::corruption(rowName(row) + ": forward pointer to " + rowName(at.data) +
                                  ", which is not a moved row of this table");
    at.bytes = tview->row(at.data.row);
    return at;
}

Result<Value> Table::columnValue(const RowView& row, int index)
{
    const ColumnDefinition& c = m_def.columns[static_cast<std::size_t>(index)];
    if (c.type == ColumnType::Boolean)
        return Value{row.flag(c.number)};
    auto field = row.field(c);
    if (!field.ok())
        return field.status();
    if (!*field)
        return Value{};
    if (!isLongValueType(c.type))
        return decodeScalar(c, **field);
    auto data = readLongValue(m_store, **field);
    if (!data.ok())
        return Status::corruption("column " + c.name + ": " + data.status().message());
    if (c.type == ColumnType::Memo)
        return Value{decodeText(*data)};
    return Value{std::move(*data)};
}

Result<Value> Table::readValue(RowPointer row, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_def.columns.size())
        return Status::invalidArgument("table " + m_name + " has no column " + std::to_string(index));
    auto at = locate(row);
    if (!at.ok())
        return at.status();
    auto view = RowView::decode(at->bytes, m_def, at->data.page, at->data.row);
    if (!view.ok())
        return view.status();
    return columnValue(*view, index);
}

Result<std::vector<Value>> Table::readValues(RowPointer row, std::span<const int> columnIndexes)
{
    for (int index : columnIndexes)
        if (index < 0 || static_cast<std::size_t>(index) >= m_def.columns.size())
            return Status::invalidArgument("table " + m_name + " has no column " + std::to_string(index));
    auto at = locate(row);
    if (!at.ok())
        return at.status();
    auto view = RowView::decode(at->bytes, m_def, at->data.page, at->data.row);
    if (!view.ok())
        return view.status();
    std::vector<Value> values;
    values.reserve(columnIndexes.size());
    for (int index : columnIndexes) {
        auto v = columnValue(*view, index);
        if (!v.ok())
            return v.status();
        values.push_back(std::move(*v));
    }
    return values;
}

Status Table::scan(const std::function<bool(RowPointer, const RowView&)>& visit)
{
    auto owned = UsageMap::read(m_store, m_def.ownedPages);
    if (!owned.ok())
        return owned.status();
    for (PageNumber p : owned->pages()) {
        if (p >= m_store.pageCount())
            return Status::corruption("table " + m_name + ": owned page " + std::to_string(p) +
                                      " is past the end of the file");
        auto ref = m_store.readPage(p);
        if (!ref.ok())
            return ref.status();
        auto scanned = scanPage(**ref, p, false, visit);
        if (!scanned.ok())
            return scanned.status();
        if (*scanned == PageScan::Stopped)
            return {};
    }
    return {};
}

Result<Table::PageScan> Table::scanPage(const PageBuffer& page, PageNumber p, bool alone,
                                        const std::function<bool(RowPointer, const RowView&)>& visit)
{
    if (page[0] != std::byte{kDataPageType})
        return PageScan::Done;
    auto view = DataPageView::decode(page, p);
    if (!view.ok())
        return view.status();
    if (view->owner() != m_def.firstPage)
        return PageScan::Done;
    for (int s = 0; s < view->slotCount(); ++s) {
        const RowSlot slot = view->slot(s);
        if (slot.flags & kSlotDeleted)
            continue;
        const RowPointer header{p, static_cast<std::uint8_t>(s)};
        Located at;
        if (slot.forward()) {
            if (alone)
                return PageScan::NeedsStore;
            auto found = locate(header);
            if (!found.ok())
                return found.status();
            at = std::move(*found);
        } else {
            at.bytes = view->row(s);
            at.data = header;
        }
        auto row = RowView::decode(at.bytes, m_def, at.data.page, at.data.row);
        if (!row.ok())
            return row.status();
        if (!visit(header, *row))
            return PageScan::Stopped;
    }
    return PageScan::Done;
}

Result<Bytes> Table::indexKey(const RealIndexDefinition& index, const std::vector<Value>& values,
                              bool& allNull, bool& anyNull) const
{
    Bytes key;
    allNull = true;
    anyNull = false;
    for (const auto& k : index.keyColumns) {
        auto it = std::find_if(m_def.columns.begin(), m_def.columns.end(),
                               [&](const ColumnDefinition& c) { return c.number == k.columnNumber; });
        if (it == m_def.columns.end())
            return Status::corruption("table " + m_name + ": index on missing column number " +
                                      std::to_string(k.columnNumber));
        const Value& v = values[static_cast<std::size_t>(it - m_def.columns.begin())];
        const bool null = isNull(v) && it->type != ColumnType::Boolean;
        allNull = allNull && null;
        anyNull = anyNull || null;
        const Value value = it->type == ColumnType::Boolean ? Value{truthy(v)} : v;
        if (!appendKeyColumn(key, it->type, value, k.order == 0x01))
            return Status::notSupported("column " + it->name + ": the value cannot be written " +
                                        "into an index key");
    }
    return key;
}

std::vector<int> Table::keyColumnIndexes(const RealIndexDefinition* pk) const
{
    std::vector<int> keyColumns;
    if (pk)
        for (const auto& k : pk->keyColumns)
            for (std::size_t i = 0; i < m_def.columns.size(); ++i)
                if (m_def.columns[i].number == k.columnNumber)
                    keyColumns.push_back(static_cast<int>(i));
    return keyColumns;
}

Result<Bytes> Table::rowKey(const RealIndexDefinition* pk, std::span<const int> keyColumns, const RowView& row,
                            std::vector<Value>& scratch)
{
    if (!pk)
        return Bytes();
    for (int i : keyColumns) {
        auto v = columnValue(row, i);
        if (!v.ok())
            return v.status();
        scratch[static_cast<std::size_t>(i)] = std::move(*v);
    }
    bool allNull = false, anyNull = false;
    auto k = indexKey(*pk, scratch, allNull, anyNull);
    return k.ok() ? std::move(*k) : Bytes();
}

Result<std::vector<RowPointer>> Table::rowsInKeyOrder()
{
    const RealIndexDefinition* pk = m_def.primaryKey();
    const std::vector<int> keyColumns = keyColumnIndexes(pk);
    std::vector<std::pair<Bytes, RowPointer>> rows;
    // The stored row count is only a claim; no page holds more than 255 rows.
    rows.reserve(std::min<std::size_t>(m_def.rowCount, std::size_t{m_store.pageCount()} * 255));
    std::vector<Value> values(m_def.columns.size());
    Status failed;
    Status s = scan([&](RowPointer at, const RowView& row) {
        auto key = rowKey(pk, keyColumns, row, values);
        if (!key.ok()) {
            failed = key.status();
            return false;
        }
        rows.emplace_back(std::move(*key), at);
        return true;
    });
    QW_RETURN_IF_ERROR(s);
    QW_RETURN_IF_ERROR(failed);
    std::stable_sort(rows.begin(), rows.end());
    std::vector<RowPointer> out;
    out.reserve(rows.size());
    for (auto& r : rows)
        out.push_back(r.second);
    return out;
}

Result<std::optional<RowPointer>> Table::findByPrimaryKey(std::int64_t key)
{
    const RealIndexDefinition* pk = m_def.primaryKey();
    if (!pk || pk->keyColumns.size() != 1)
        return Status::notSupported("table " + m_name + " has no single-column primary key");
    auto column = std::find_if(m_def.columns.begin(), m_def.columns.end(), [&](const ColumnDefinition& c) {
        return c.number == pk->keyColumns.front().columnNumber;
    });
    if (column == m_def.columns.end() || column->type != ColumnType::Long)
        return Status::notSupported("table " + m_name + " has no Long primary key");
    if (key < INT32_MIN || key > INT32_MAX)
        return std::optional<RowPointer>();
    Bytes keyBytes;
    appendKeyColumn(keyBytes, ColumnType::Long, Value{key}, pk->keyColumns.front().order == 0x01);
    MapPageAllocator allocator(m_store, pk->usageMap);
    BTreeIndex index(m_store, allocator, m_def.firstPage, pk->rootPage);
    auto rows = index.find(keyBytes);
    if (!rows.ok())
        return rows.status();
    if (rows->empty())
        return std::optional<RowPointer>();
    return std::optional<RowPointer>(rows->front());
}

// --- Writing ---------------------------------------------------------------------------------

namespace {

// A failed write leaves the in-memory definition as it was; the pages are rolled back by the
// statement's journal.
template <typename Write>
auto keepingDefinitionOnFailure(TableDefinition& def, Write write)
{
    const TableDefinition saved = def;
    auto result = write();
    if (!result.ok())
        def = saved;
    return result;
}

}  // namespace

Result<RowPointer> Table::insertRow(const ColumnValues& values)
{
    if (!m_store.inWrite())
        return Status::invalidArgument("insert into " + m_name + " outside a statement");
    return keepingDefinitionOnFailure(m_def, [&] { return insertImpl(values); });
}

Status Table::updateRow(RowPointer row, const ColumnValues& values)
{
    if (!m_store.inWrite())
        return Status::invalidArgument("update of " + m_name + " outside a statement");
    return keepingDefinitionOnFailure(m_def, [&] { return updateImpl(row, values); });
}

Status Table::deleteRow(RowPointer row)
{
    if (!m_store.inWrite())
        return Status::invalidArgument("delete from " + m_name + " outside a statement");
    return keepingDefinitionOnFailure(m_def, [&] { return deleteImpl(row); });
}

Status Table::applyValues(const ColumnValues& values, std::vector<Value>& keyValues, Pending& pending)
{
    for (const auto& [index, value] : values) {
        if (index < 0 || static_cast<std::size_t>(index) >= m_def.columns.size())
            return Status::invalidArgument("table " + m_name + " has no column " + std::to_string(index));
        const auto i = static_cast<std::size_t>(index);
        const ColumnDefinition& c = m_def.columns[i];
        FieldImage& image = pending.images[i];
        if (isLongValueType(c.type) && image.present && !image.bytes.empty())
            pending.released.push_back({index, image.bytes});
        pending.longValues.erase(std::remove_if(pending.longValues.begin(), pending.longValues.end(),
                                                [column = index](const Pending::LongValue& lv) { return lv.column == column; }),
                                 pending.longValues.end());
        keyValues[i] = value;
        image = FieldImage{};
        if (c.type == ColumnType::Boolean) {
            image.present = truthy(value);
            continue;
        }
        if (isNull(value))
            continue;
        if (isLongValueType(c.type)) {
            Bytes data;
            if (auto s = std::get_if<std::string>(&value)) {
                if (c.type == ColumnType::Memo) {
                    auto text = encodeText(*s, c.extFlags & kColumnExtCompressedUnicode, true);
                    if (!text.ok())
                        return Status::invalidArgument("column " + c.name + ": " + text.status().message());
                    data = std::move(*text);
                } else {
                    data.assign(reinterpret_cast<const std::byte*>(s->data()),
                                reinterpret_cast<const std::byte*>(s->data()) + s->size());
                }
            } else if (auto b = std::get_if<Bytes>(&value); b && c.type == ColumnType::Ole) {
                data = *b;
            } else {
                return Status::invalidArgument("column " + c.name + ": needs a " +
                                               (c.type == ColumnType::Memo ? "text" : "byte string"));
            }
            if (data.size() > kMaxLongValueLength)
                return Status::invalidArgument("column " + c.name + ": value is too long");
            image.present = true;
            image.bytes.assign(kLongValueHeaderSize, std::byte{0});  // placeholder until stored
            pending.longValues.push_back({index, std::move(data)});
            continue;
        }
        auto bytes = encodeScalar(c, value);
        if (!bytes.ok())
            return bytes.status();
        image.present = true;
        image.bytes = std::move(*bytes);
    }
    return {};
}

Result<Bytes> Table::finishRow(Pending& pending, std::size_t minLength)
{
    // With every new long value as a bare header the row must already fit.
    auto base = encodeRow(m_def, pending.images);
    if (!base.ok())
        return base.status();
    std::size_t size = base->size();
    for (auto& lv : pending.longValues) {
        FieldImage& image = pending.images[static_cast<std::size_t>(lv.column)];
        if (lv.data.size() <= kMaxInlineLongValue && size + lv.data.size() <= kMaxRowSize) {
            image.bytes = makeInlineLongValue(lv.data);
            size += lv.data.size();
            continue;
        }
        auto field = LongValueWriter(m_store, longValueMaps(lv.column)).write(lv.data);
        if (!field.ok())
            return field.status();
        image.bytes = std::move(*field);
    }
    pending.longValues.clear();
    return encodeRow(m_def, pending.images, minLength);
}

// Tables without maps of their own for a column keep its LVAL pages in the table's maps.
LongValueColumnMaps Table::longValueMaps(int columnIndex) const
{
    const ColumnDefinition& c = m_def.columns[static_cast<std::size_t>(columnIndex)];
    LongValueColumnMaps maps{c.number, m_def.ownedPages, m_def.freeSpacePages};
    for (const auto& m : m_def.longValueMaps)
        if (m.columnNumber == c.number)
            maps = m;
    return maps;
}

Result<RowPointer> Table::placeRow(ByteSpan row, std::uint16_t flags, std::optional<PageNumber> prefer)
{
    auto tryPage = [&](PageNumber n) -> Result<std::optional<RowPointer>> {
        auto ref = m_store.readPage(n);
        if (!ref.ok())
            return ref.status();
        auto view = DataPageView::decode(**ref, n);
        if (!view.ok() || view->owner() != m_def.firstPage || !view->hasRoomFor(row.size()))
            return std::optional<RowPointer>();
        PageBuffer page = **ref;
        auto slot = appendRow(page, n, row, flags);
        if (!slot.ok())
            return slot.status();
        QW_RETURN_IF_ERROR(m_store.writePage(n, page));
        return std::optional<RowPointer>(RowPointer{n, static_cast<std::uint8_t>(*slot)});
    };
    if (prefer) {
        auto at = tryPage(*prefer);
        if (!at.ok() || *at)
            return at.ok() ? Result<RowPointer>(**at) : Result<RowPointer>(at.status());
    }
    {
        auto freeMap = UsageMap::read(m_store, m_def.freeSpacePages);
        if (!freeMap.ok())
            return freeMap.status();
        if (!freeMap->pages().empty()) {
            const PageNumber candidate = freeMap->pages().back();
            if (candidate < m_store.pageCount() && candidate != prefer) {
                auto at = tryPage(candidate);
                if (!at.ok())
                    return at.status();
                if (*at)
                    return **at;
            }
            QW_RETURN_IF_ERROR(freeMap->remove(m_store, candidate));
        }
    }
    MapPageAllocator allocator(m_store, m_def.ownedPages);
    auto n = allocator.allocatePage();
    if (!n.ok())
        return n.status();
    PageBuffer page;
    initDataPage(page, m_def.firstPage);
    auto slot = appendRow(page, *n, row, flags);
    if (!slot.ok())
        return slot.status();
    QW_RETURN_IF_ERROR(m_store.writePage(*n, page));
    auto freeMap = UsageMap::read(m_store, m_def.freeSpacePages);
    if (!freeMap.ok())
        return freeMap.status();
    QW_RETURN_IF_ERROR(freeMap->add(m_store, *n));
    return RowPointer{*n, static_cast<std::uint8_t>(*slot)};
}

// The values of the columns that some index uses; the others stay null.
Result<std::vector<Value>> Table::keyValues(const RowView& row)
{
    std::vector<Value> values(m_def.columns.size());
    for (std::size_t i = 0; i < m_def.columns.size(); ++i) {
        const auto number = m_def.columns[i].number;
        const bool used = std::any_of(m_def.realIndexes.begin(), m_def.realIndexes.end(), [&](const auto& ix) {
            return std::any_of(ix.keyColumns.begin(), ix.keyColumns.end(),
                               [&](const auto& k) { return k.columnNumber == number; });
        });
        if (!used)
            continue;
        auto v = columnValue(row, static_cast<int>(i));
        if (!v.ok())
            return v.status();
        values[i] = std::move(*v);
    }
    return values;
}

// Works out the index entries a write removes and adds, and refuses the write, before anything
// is written, when a key cannot be encoded, a required key column is null or a unique key
// belongs to another row.
Result<std::vector<Table::KeyChange>> Table::planKeys(const std::vector<Value>* newValues,
                                                      const std::vector<Value>* oldValues,
                                                      RowPointer self, const ColumnValues* touched)
{
    const RealIndexDefinition* pk = m_def.primaryKey();
    std::vector<KeyChange> changes(m_def.realIndexes.size());
    for (std::size_t i = 0; i < m_def.realIndexes.size(); ++i) {
        const RealIndexDefinition& ix = m_def.realIndexes[i];
        // An update leaves the entries of indexes on columns it does not set alone.
        if (touched && std::none_of(touched->begin(), touched->end(), [&](const auto& change) {
                const auto number = m_def.columns[static_cast<std::size_t>(change.first)].number;
                return std::any_of(ix.keyColumns.begin(), ix.keyColumns.end(),
                                   [&](const auto& k) { return k.columnNumber == number; });
            }))
            continue;
        const bool ignoreNulls = ix.flags & kIndexIgnoreNulls;
        const bool required = (ix.flags & kIndexRequired) || &ix == pk;
        KeyChange& change = changes[i];
        bool newAllNull = false;
        if (newValues) {
            bool anyNull = false;
            auto key = indexKey(ix, *newValues, newAllNull, anyNull);
            if (!key.ok())
                return key.status();
            if (required && anyNull)
                return Status::invalidArgument("table " + m_name + ": a key column of a required " +
                                               "index is null");
            if (!(ignoreNulls && newAllNull))
                change.newKey = std::move(*key);
        }
        if (oldValues) {
            bool allNull = false, anyNull = false;
            auto key = indexKey(ix, *oldValues, allNull, anyNull);
            if (!key.ok())
                return key.status();
            if (!(ignoreNulls && allNull))
                change.oldKey = std::move(*key);
        }
        if (change.oldKey == change.newKey) {
            change = KeyChange{};
            continue;
        }
        if (!change.newKey)
            continue;
        MapPageAllocator allocator(m_store, ix.usageMap);
        BTreeIndex index(m_store, allocator, m_def.firstPage, ix.rootPage);
        auto rows = index.find(*change.newKey);
        if (!rows.ok())
            return rows.status();
        const bool others = std::any_of(rows->begin(), rows->end(), [&](RowPointer r) { return r != self; });
        if ((ix.flags & kIndexUnique) && !newAllNull && others)
            return Status::invalidArgument("table " + m_name + ": the key is already in a unique index");
        change.newValue = !others;
    }
    return changes;
}

Status Table::applyKeys(const std::vector<KeyChange>& changes, RowPointer row)
{
    for (std::size_t i = 0; i < changes.size(); ++i) {
        RealIndexDefinition& ix = m_def.realIndexes[i];
        const KeyChange& change = changes[i];
        if (!change.oldKey && !change.newKey)
            continue;
        MapPageAllocator allocator(m_store, ix.usageMap);
        BTreeIndex index(m_store, allocator, m_def.firstPage, ix.rootPage);
        if (change.oldKey) {
            Status s = index.remove({*change.oldKey, row});
            if (!s.ok() && s.code() != StatusCode::NotFound)
                return s;
        }
        if (change.newKey) {
            QW_RETURN_IF_ERROR(index.insert({*change.newKey, row}, ix.flags & kIndexUnique));
            if (change.newValue)
                ++ix.uniqueEntryCount;
        }
    }
    return {};
}

Result<RowPointer> Table::insertImpl(const ColumnValues& given)
{
    ColumnValues values(m_def.columns.size());
    for (std::size_t i = 0; i < m_def.columns.size(); ++i)
        values[i].first = static_cast<int>(i);
    for (const auto& [index, value] : given) {
        if (index < 0 || static_cast<std::size_t>(index) >= m_def.columns.size())
            return Status::invalidArgument("table " + m_name + " has no column " + std::to_string(index));
        values[static_cast<std::size_t>(index)].second = value;
    }
    for (std::size_t i = 0; i < m_def.columns.size(); ++i) {
        const ColumnDefinition& c = m_def.columns[i];
        if (!c.isAutonumber() || c.type != ColumnType::Long)
            continue;
        Value& v = values[i].second;
        if (isNull(v)) {
            if (m_def.autonumber >= static_cast<std::uint32_t>(INT32_MAX))
                return Status::invalidArgument("table " + m_name + ": the autonumber is exhausted");
            v = static_cast<std::int64_t>(++m_def.autonumber);
        } else if (auto n = wholeNumber(v); n && *n > static_cast<std::int64_t>(m_def.autonumber) &&
                                            *n <= INT32_MAX) {
            m_def.autonumber = static_cast<std::uint32_t>(*n);
        }
    }
    Pending pending;
    pending.images.resize(m_def.columns.size());
    std::vector<Value> newValues(m_def.columns.size());
    QW_RETURN_IF_ERROR(applyValues(values, newValues, pending));
    auto keys = planKeys(&newValues, nullptr, RowPointer{});
    if (!keys.ok())
        return keys.status();
    auto row = finishRow(pending, 0);
    if (!row.ok())
        return row.status();
    auto at = placeRow(*row, 0, std::nullopt);
    if (!at.ok())
        return at.status();
    QW_RETURN_IF_ERROR(applyKeys(*keys, *at));
    ++m_def.rowCount;
    QW_RETURN_IF_ERROR(writeTableCounters(m_store, m_def));
    return *at;
}

Status Table::updateImpl(RowPointer row, const ColumnValues& values)
{
    auto at = locate(row);
    if (!at.ok())
        return at.status();
    auto view = RowView::decode(at->bytes, m_def, at->data.page, at->data.row);
    if (!view.ok())
        return view.status();
    Pending pending;
    pending.images.resize(m_def.columns.size());
    for (std::size_t i = 0; i < m_def.columns.size(); ++i) {
        const ColumnDefinition& c = m_def.columns[i];
        FieldImage& image = pending.images[i];
        if (c.type == ColumnType::Boolean) {
            image.present = view->flag(c.number);
            continue;
        }
        auto field = view->field(c);
        if (!field.ok())
            return field.status();
        if (*field) {
            image.present = true;
            image.bytes.assign((*field)->begin(), (*field)->end());
        }
    }
    auto oldValues = keyValues(*view);
    if (!oldValues.ok())
        return oldValues.status();
    std::vector<Value> newValues = *oldValues;
    for (const auto& [index, value] : values) {
        if (index < 0 || static_cast<std::size_t>(index) >= m_def.columns.size())
            continue;  // applyValues reports it
        const ColumnDefinition& c = m_def.columns[static_cast<std::size_t>(index)];
        if (auto n = wholeNumber(value); c.isAutonumber() && n &&
                                         *n > static_cast<std::int64_t>(m_def.autonumber) && *n <= INT32_MAX)
            m_def.autonumber = static_cast<std::uint32_t>(*n);
    }
    QW_RETURN_IF_ERROR(applyValues(values, newValues, pending));
    auto keys = planKeys(&newValues, &*oldValues, row, &values);
    if (!keys.ok())
        return keys.status();
    auto image = finishRow(pending, 0);
    if (!image.ok())
        return image.status();
    const std::size_t oldLength = at->bytes.size();
    if (image->size() <= oldLength) {
        auto padded = encodeRow(m_def, pending.images, oldLength);
        if (!padded.ok())
            return padded.status();
        auto ref = m_store.readPage(at->data.page);  // long values may have touched the store
        if (!ref.ok())
            return ref.status();
        PageBuffer page = **ref;
        overwriteRow(page, at->data.row, *padded);
        QW_RETURN_IF_ERROR(m_store.writePage(at->data.page, page));
    } else {
        if (at->headerLength < 4)
            return Status::corruption(rowName(row) + ": row of " + std::to_string(at->headerLength) +
                                      " bytes cannot hold a forward pointer");
        auto target = placeRow(*image, kSlotDeleted, row.page);
        if (!target.ok())
            return target.status();
        auto ref = m_store.readPage(row.page);
        if (!ref.ok())
            return ref.status();
        PageBuffer page = **ref;
        Bytes pointer(at->headerLength);
        writeU8(pointer, 0, target->row);
        writeU24(pointer, 1, target->page);
        overwriteRow(page, row.row, pointer);
        setSlotFlags(page, row.row, kSlotForward);
        QW_RETURN_IF_ERROR(m_store.writePage(row.page, page));
        if (at->forwarded()) {
            auto old = m_store.readPage(at->data.page);
            if (!old.ok())
                return old.status();
            PageBuffer oldPage = **old;
            setSlotFlags(oldPage, at->data.row, kSlotRemoved);
            QW_RETURN_IF_ERROR(m_store.writePage(at->data.page, oldPage));
        }
    }
    QW_RETURN_IF_ERROR(applyKeys(*keys, row));
    for (const Pending::Released& old : pending.released)
        QW_RETURN_IF_ERROR(releaseLongValue(m_store, old.field, longValueMaps(old.column)));
    return writeTableCounters(m_store, m_def);
}

Status Table::deleteImpl(RowPointer row)
{
    auto at = locate(row);
    if (!at.ok())
        return at.status();
    auto view = RowView::decode(at->bytes, m_def, at->data.page, at->data.row);
    if (!view.ok())
        return view.status();
    auto oldValues = keyValues(*view);
    if (!oldValues.ok())
        return oldValues.status();
    auto keys = planKeys(nullptr, &*oldValues, row);
    if (!keys.ok())
        return keys.status();
    std::vector<Pending::Released> released;
    for (std::size_t i = 0; i < m_def.columns.size(); ++i) {
        const ColumnDefinition& c = m_def.columns[i];
        if (!isLongValueType(c.type))
            continue;
        auto field = view->field(c);
        if (field.ok() && *field)
            released.push_back({static_cast<int>(i), Bytes((*field)->begin(), (*field)->end())});
    }
    for (RowPointer slot : {row, at->data}) {
        auto ref = m_store.readPage(slot.page);
        if (!ref.ok())
            return ref.status();
        PageBuffer page = **ref;
        setSlotFlags(page, slot.row, kSlotRemoved);
        QW_RETURN_IF_ERROR(m_store.writePage(slot.page, page));
        if (!at->forwarded())
            break;
    }
    QW_RETURN_IF_ERROR(applyKeys(*keys, row));
    for (const Pending::Released& old : released)
        QW_RETURN_IF_ERROR(releaseLongValue(m_store, old.field, longValueMaps(old.column)));
    if (m_def.rowCount > 0)
        --m_def.rowCount;
    return writeTableCounters(m_store, m_def);
}

}  // namespace qw::jet
