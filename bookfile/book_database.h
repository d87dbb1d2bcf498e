// BookDatabase: the one open book file, through which every book operation reads and writes.
// It opens a Jet 4 file with the database password, runs select texts into recordsets and runs
// the change statements with '?' bound to texts or byte strings (jet/sql/sql_executor.h gives
// the conversions; integers are passed as decimal text).
//
// A Recordset is a snapshot of the rows its select returned, in ascending 编号: later statements
// and closing the database do not change or invalidate it.
//
// Safe on several threads: each call holds the database's lock, so the engine's read-ahead may
// read pictures while the window's thread runs statements. A Recordset belongs to one thread.
// A transaction is seen only by the thread that began it: until its commit or rollback, another
// thread's reads are refused (NotFound), since a rollback takes back what they would have read.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "common/status.h"
#include "jet/database.h"
#include "jet/file_system.h"
#include "jet/sql/sql_executor.h"
#include "jet/value.h"

namespace qw::bookfile {

using Parameter = jet::sql::Parameter;

class Recordset {
public:
    Recordset() = default;
    explicit Recordset(jet::sql::ResultSet rows) : m_rows(std::move(rows)) {}

    void moveFirst() { m_position = 0; }
    void moveNext()
    {
        if (!isAtEnd()) ++m_position;
    }
    bool isAtEnd() const { return m_position >= m_rows.rows.size(); }
    std::size_t rowCount() const { return m_rows.rows.size(); }
    // Drops the rows; the recordset is then empty and at its end.
    void close() { *this = Recordset(); }

    const std::vector<std::string>& columns() const { return m_rows.columns; }

    // The current row's value in the named column (exact name first, then ASCII
    // case-insensitive), with a null binary value read as empty bytes. NotFound for an unknown
    // column; InvalidArgument at the end.
    Result<jet::Value> value(std::string_view column) const;
    // Integer columns (Byte, Integer, Long); InvalidArgument for another kind or a null value.
    Result<std::int64_t> integer(std::string_view column) const;
    // Text and memo columns; a null value reads as the empty text.
    Result<std::string> text(std::string_view column) const;
    // Binary and OLE columns; a null value reads as empty bytes.
    Result<jet::Bytes> bytes(std::string_view column) const;
    // As bytes(), moving the value out of the row (it then reads as empty): pictures are large
    // and a book's loader reads each once.
    Result<jet::Bytes> takeBytes(std::string_view column);

private:
    Result<int> find(std::string_view column) const;

    jet::sql::ResultSet m_rows;
    std::size_t m_position = 0;
};

class BookDatabase {
public:
    explicit BookDatabase(jet::FileSystem& fs = jet::defaultFileSystem());
    ~BookDatabase();
    BookDatabase(const BookDatabase&) = delete;
    BookDatabase& operator=(const BookDatabase&) = delete;

    // Opens `path` as a Jet 4 database with `password`. On success the previously open
    // database is closed; on failure it stays open and the status says why (NotADatabase,
    // WrongPassword, IoError, ...).
    Status open(const std::string& path, std::string_view password);
    void close();
    bool isOpen() const { return m_database != nullptr; }
    const std::string& path() const { return m_path; }  // empty when none is open

    // Runs a select text. InvalidArgument for any other statement or when no book is open.
    Result<Recordset> query(std::string_view select, std::span<const Parameter> parameters = {});

    // Runs an insert, update or delete; each is one atomic change. InvalidArgument for a
    // select or when no book is open.
    Status execute(std::string_view sql, std::span<const Parameter> parameters);
    Status execute(std::string_view sql, std::initializer_list<Parameter> parameters = {})
    {
        return execute(sql, std::span<const Parameter>(parameters.begin(), parameters.size()));
    }
    // As execute, and says how many rows the statement inserted, changed or deleted.
    Result<int> executeCounting(std::string_view sql, std::span<const Parameter> parameters);

    // Asked before every change statement and transaction: a failure refuses it with that status
    // (the book session's advisory lock). None by default.
    void setWriteGuard(std::function<Status()> guard) { m_writeGuard = std::move(guard); }

    // Statements between these are one atomic change (jet::Database::beginTransaction).
    Status beginTransaction();
    Status commitTransaction();
    Status rollbackTransaction();

    // Begins reading `columns` of every row of `table` in ascending 编号 and where the value of the
    // OLE or memo column `located` lives, without reading those values
    // (jet::TableAccess::beginReadRowsLocating): a large table's rows are read meanwhile on
    // another thread, while this one goes on with other reads. The book must stay open and
    // unchanged until the rows are finished or the pending read is dropped; the read-ahead may
    // go on meanwhile.
    Result<std::unique_ptr<jet::PendingLocatedRows>> beginReadRowsLocating(std::string_view table,
                                                                           std::span<const std::string_view> columns,
                                                                           std::string_view located);
    // Counts what may have moved or freed a stored long value since: opens, closes, updates,
    // deletes and rollbacks. A jet::LongValueRef read at one count is safe to read at that count.
    std::uint64_t rewriteCount() const;
    // The value `ref` of `table` names, when the count is still `rewriteCount`; NotFound when it
    // is not (read the value by its row instead), InvalidArgument when no book is open.
    Result<jet::Bytes> readLongValue(std::string_view table, const jet::LongValueRef& ref,
                                     std::uint64_t rewriteCount);

    // The open database, for the integrity check and the like; null when none is open. Not
    // locked: only for the thread that runs the statements, with no read-ahead running.
    jet::Database* database() { return m_database.get(); }

private:
    // NotFound on a thread other than the one inside a transaction. Requires: m_mutex is held.
    Status readable() const;

    std::function<Status()> m_writeGuard;
    mutable std::mutex m_mutex;
    std::thread::id m_transactionThread;  // the thread inside a transaction; none outside one
    std::uint64_t m_rewrites = 0;
    jet::FileSystem& m_fs;
    std::unique_ptr<jet::Database> m_database;
    std::string m_path;
};

}  // namespace qw::bookfile
