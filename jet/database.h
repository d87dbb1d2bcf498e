// An open Jet 4 database: the header and its password check, the catalog (MSysObjects) and the
// tables it names. One statement is one atomic change through the pager's journal.
//
// Not thread-safe; one instance per open file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "jet/file_system.h"
#include "jet/page_store.h"
#include "jet/table_access.h"

namespace qw::jet {

struct TableSummary {
    std::string name;
    bool system = false;
    std::uint32_t rowCount = 0;
};

// A column of a table to create.
struct NewColumn {
    std::string name;
    ColumnType type = ColumnType::Long;
    std::uint16_t textLength = 0;  // characters, for Text columns
    bool autonumber = false;
    bool compressedUnicode = true;  // for Text and Memo
};

// A user table to create, with a single-column ascending primary key named "PrimaryKey"
// on its autonumber column.
struct NewTable {
    std::string name;
    std::vector<NewColumn> columns;
};

class Database final : public SqlTarget {
public:
    // Opens an existing file. NotADatabase when it is not Jet 4; WrongPassword when the
    // password stored in the header differs from `password` (exact, case-sensitive; a file
    // without password takes only the empty one).
    static Result<std::unique_ptr<Database>> open(FileSystem& fs, const std::string& path,
                                                  std::string_view password);
    // Writes a new empty Jet 4 file with the system tables, the given password and `tables`.
    static Status create(FileSystem& fs, const std::string& path, std::string_view password,
                         const std::vector<NewTable>& tables, double creationDate);

    ~Database() override;

    std::vector<TableSummary> tables() const;
    Result<TableAccess*> table(std::string_view name) override;
    Status beginStatement() override;
    Status commitStatement() override;
    Status rollbackStatement() override;

    // Several statements as one atomic change: one journal covers every statement until
    // commitTransaction, and a crash or a failed statement rolls all of them back (the
    // statements after a failed one are refused). The changed pages stay in memory until then.
    Status beginTransaction();
    Status commitTransaction();
    Status rollbackTransaction();

    // Integrity check: every row decodes, long-value chains, usage maps against pages, each
    // index against its rows, autonumber >= max key, free-space counts; every page in use has
    // exactly one owner and the global map calls free only pages nobody owns. Empty when sound.
    std::vector<std::string> check();

    // Writes the live rows into a new file "<path>.compact-tmp" (same header page, same
    // password), syncs it and renames it over `path`. On failure `path` is untouched and the
    // temporary file is removed. Requires: no Database has `path` open.
    static Status compact(FileSystem& fs, const std::string& path, std::string_view password);

    // The open file's state; defined in database_internal.h for the database*.cpp files only.
    struct Impl;

private:
    Database();
    std::unique_ptr<Impl> m_impl;
};

}  // namespace qw::jet
