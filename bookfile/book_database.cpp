#include "bookfile/book_database.h"
#include "jet/object_name.h"

#include <utility>

namespace qw::bookfile {

namespace {


bool isSelect(const jet::sql::Statement& st)
{
    return st.kind == jet::sql::StatementKind::Select ||
           st.kind == jet::sql::StatementKind::SelectCount;
}

}  // namespace

Result<int> Recordset::find(std::string_view column) const
{
    const auto& names = m_rows.columns;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == column) return static_cast<int>(i);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (jet::sameObjectName(names[i], column)) return static_cast<int>(i);
    return Status::notFound("no column " + std::string(column));
}

Result<jet::Value> Recordset::value(std::string_view column) const
{
    auto index = find(column);
    if (!index.ok()) return index.status();
    if (isAtEnd()) return Status::invalidArgument("the recordset is at its end");
    const auto i = static_cast<std::size_t>(*index);
    const jet::Value& v = m_rows.rows[m_position][i];
    const jet::ColumnType type = m_rows.columnTypes[i];
    if (jet::isNull(v) && (type == jet::ColumnType::Binary || type == jet::ColumnType::Ole))
        return jet::Value(jet::Bytes{});
    return v;
}

Result<std::int64_t> Recordset::integer(std::string_view column) const
{
    auto v = value(column);
    if (!v.ok()) return v.status();
    if (const auto* n = std::get_if<std::int64_t>(&*v)) return *n;
    return Status::invalidArgument("column " + std::string(column) + " holds no integer");
}

Result<std::string> Recordset::text(std::string_view column) const
{
    auto v = value(column);
    if (!v.ok()) return v.status();
    if (auto* s = std::get_if<std::string>(&*v)) return std::move(*s);
    const auto type = m_rows.columnTypes[static_cast<std::size_t>(*find(column))];
    if (jet::isNull(*v) && (type == jet::ColumnType::Text || type == jet::ColumnType::Memo))
        return std::string();
    return Status::invalidArgument("column " + std::string(column) + " holds no text");
}

Result<jet::Bytes> Recordset::bytes(std::string_view column) const
{
    auto v = value(column);
    if (!v.ok()) return v.status();
    if (auto* b = std::get_if<jet::Bytes>(&*v)) return std::move(*b);
    return Status::invalidArgument("column " + std::string(column) + " holds no bytes");
}

Result<jet::Bytes> Recordset::takeBytes(std::string_view column)
{
    auto index = find(column);
    if (!index.ok()) return index.status();
    if (isAtEnd()) return Status::invalidArgument("the recordset is at its end");
    jet::Value& v = m_rows.rows[m_position][static_cast<std::size_t>(*index)];
    if (auto* b = std::get_if<jet::Bytes>(&v)) return std::exchange(*b, jet::Bytes{});
    return bytes(column);
}

BookDatabase::BookDatabase(jet::FileSystem& fs) : m_fs(fs) {}

BookDatabase::~BookDatabase() = default;

Status BookDatabase::open(const std::string& path, std::string_view password)
{
    auto opened = jet::Database::open(m_fs, path, password);
    if (!opened.ok()) return opened.status();
    std::lock_guard lock(m_mutex);
    m_database = std::move(*opened);
    m_path = path;
    m_transactionThread = {};
    ++m_rewrites;
    return {};
}

void BookDatabase::close()
{
    std::lock_guard lock(m_mutex);
    m_database.reset();
    m_path.clear();
    m_transactionThread = {};
    ++m_rewrites;
}

Status BookDatabase::readable() const
{
    if (m_transactionThread != std::thread::id() && m_transactionThread != std::this_thread::get_id())
        return Status::notFound("the book is being changed");
    return {};
}

std::uint64_t BookDatabase::rewriteCount() const
{
    std::lock_guard lock(m_mutex);
    return m_rewrites;
}

namespace {

// Finishes under the database's lock, as every other read: the pager's cache is shared with the
// read-ahead.
class LockedLocatedRows final : public jet::PendingLocatedRows {
public:
    LockedLocatedRows(std::mutex& mutex, std::unique_ptr<jet::PendingLocatedRows> rows)
        : m_mutex(mutex), m_rows(std::move(rows))
    {
    }
    Result<jet::LocatedRows> finish() override
    {
        std::lock_guard lock(m_mutex);
        return m_rows->finish();
    }

private:
    std::mutex& m_mutex;
    std::unique_ptr<jet::PendingLocatedRows> m_rows;
};

}  // namespace

Result<std::unique_ptr<jet::PendingLocatedRows>> BookDatabase::beginReadRowsLocating(
    std::string_view table, std::span<const std::string_view> columns, std::string_view located)
{
    std::lock_guard lock(m_mutex);
    if (!m_database) return Status::invalidArgument("no book is open");
    QW_RETURN_IF_ERROR(readable());
    auto t = m_database->table(table);
    if (!t.ok()) return t.status();
    std::vector<int> indexes;
    for (std::string_view name : columns) {
        auto i = (*t)->columnIndex(name);
        if (!i) return Status::invalidArgument("table " + std::string(table) + " has no column " + std::string(name));
        indexes.push_back(*i);
    }
    auto l = (*t)->columnIndex(located);
    if (!l) return Status::invalidArgument("table " + std::string(table) + " has no column " + std::string(located));
    auto pending = (*t)->beginReadRowsLocating(indexes, *l);
    if (!pending.ok()) return pending.status();
    return std::unique_ptr<jet::PendingLocatedRows>(std::make_unique<LockedLocatedRows>(m_mutex, std::move(*pending)));
}

Result<jet::Bytes> BookDatabase::readLongValue(std::string_view table, const jet::LongValueRef& ref,
                                               std::uint64_t rewriteCount)
{
    std::lock_guard lock(m_mutex);
    if (!m_database) return Status::invalidArgument("no book is open");
    QW_RETURN_IF_ERROR(readable());
    if (rewriteCount != m_rewrites) return Status::notFound("the book has changed since the value was located");
    auto t = m_database->table(table);
    if (!t.ok()) return t.status();
    return (*t)->readLocatedValue(ref);
}

Result<Recordset> BookDatabase::query(std::string_view select,
                                      std::span<const Parameter> parameters)
{
    std::lock_guard lock(m_mutex);
    if (!m_database) return Status::invalidArgument("no book is open");
    QW_RETURN_IF_ERROR(readable());
    auto st = jet::sql::parse(select);
    if (!st.ok()) return st.status();
    if (!isSelect(*st)) return Status::invalidArgument("query runs select statements only");
    auto rows = jet::sql::execute(*m_database, *st, parameters);
    if (!rows.ok()) return rows.status();
    return Recordset(std::move(*rows));
}

Result<int> BookDatabase::executeCounting(std::string_view sql,
                                          std::span<const Parameter> parameters)
{
    if (m_writeGuard) QW_RETURN_IF_ERROR(m_writeGuard());
    std::lock_guard lock(m_mutex);
    if (!m_database) return Status::invalidArgument("no book is open");
    auto st = jet::sql::parse(sql);
    if (!st.ok()) return st.status();
    if (isSelect(*st)) return Status::invalidArgument("a select goes through query");
    // Inserts add values without moving any; updates and deletes may free or reuse their space.
    if (st->kind != jet::sql::StatementKind::Insert) ++m_rewrites;
    auto result = jet::sql::execute(*m_database, *st, parameters);
    if (!result.ok()) return result.status();
    return result->rowsAffected;
}

Status BookDatabase::execute(std::string_view sql, std::span<const Parameter> parameters)
{
    auto n = executeCounting(sql, parameters);
    return n.ok() ? Status() : n.status();
}

Status BookDatabase::beginTransaction()
{
    if (m_writeGuard) QW_RETURN_IF_ERROR(m_writeGuard());
    std::lock_guard lock(m_mutex);
    if (!m_database) return Status::invalidArgument("no book is open");
    QW_RETURN_IF_ERROR(m_database->beginTransaction());
    m_transactionThread = std::this_thread::get_id();
    return {};
}

// Both end the transaction whatever they return (jet::Database does).
Status BookDatabase::commitTransaction()
{
    std::lock_guard lock(m_mutex);
    if (!m_database) return Status::invalidArgument("no book is open");
    m_transactionThread = {};
    return m_database->commitTransaction();
}

Status BookDatabase::rollbackTransaction()
{
    std::lock_guard lock(m_mutex);
    if (!m_database) return Status::invalidArgument("no book is open");
    m_transactionThread = {};
    ++m_rewrites;
    return m_database->rollbackTransaction();
}

}  // namespace qw::bookfile
