// Interop: Jet files made by other programs read as mdbtools reads them, and files we write
// read in mdbtools. Skips without the shared fixtures or without mdbtools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>

#include "jet/database.h"
#include "jet/table.h"
#include "support/test_util.h"

namespace qw::jet {
namespace {

const std::string kSep = "|~|";  // a column separator no fixture text contains

bool haveMdbtools()
{
    return std::system("mdb-export --version >/dev/null 2>&1") == 0;
}

std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::vector<std::string> split(const std::string& s, const std::string& sep)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + sep.size();
    }
}

// The text mdb-export -Q -e -b hex -0 NULL -T '%Y-%m-%d %H:%M:%S' prints for a value.
std::string exportText(const Value& v, ColumnType type)
{
    if (isNull(v)) return type == ColumnType::Boolean ? "0" : "NULL";
    if (const bool* b = std::get_if<bool>(&v)) return *b ? "1" : "0";
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const double* d = std::get_if<double>(&v)) {
        if (type != ColumnType::DateTime) return std::to_string(*d);
        // Days since 1899-12-30 and the rounded seconds of the fraction, computed the way
        // mdbtools computes them (its floating-point path decides the ties).
        const auto day = static_cast<long>(*d);
        const auto time = static_cast<long>(std::fabs(*d - static_cast<double>(day)) * 86400.0 + 0.5);
        const std::int64_t seconds = (static_cast<std::int64_t>(day) - 25569) * 86400 + time;
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[64];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
        return buf;
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        // mdbtools hands text to C string functions, so it ends at the first NUL.
        std::string out;
        for (char c : s->substr(0, s->find('\0'))) {
            switch (c) {
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
            }
        }
        return out;
    }
    const Bytes& b = std::get<Bytes>(v);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (std::byte x : b) {
        // ... and so does a short binary value.
        if (type == ColumnType::Binary && x == std::byte{0}) break;
        out += hex[static_cast<unsigned>(x) >> 4];
        out += hex[static_cast<unsigned>(x) & 15];
    }
    return out;
}

bool comparable(ColumnType t)
{
    switch (t) {
    case ColumnType::Boolean: case ColumnType::Byte: case ColumnType::Integer: case ColumnType::Long:
    case ColumnType::DateTime: case ColumnType::Binary: case ColumnType::Text: case ColumnType::Ole:
    case ColumnType::Memo:
        return true;
    default:
        return false;  // GUID, decimal and Access's own types print in forms of mdbtools' choosing
    }
}

// Rows of a table as sorted lines of the comparable columns, from us and from mdb-export.
std::vector<std::string> ourRows(TableAccess& t)
{
    std::vector<std::string> lines;
    Result<std::vector<RowPointer>> rows = t.rowsInKeyOrder();
    EXPECT_OK(rows);
    if (!rows.ok()) return lines;
    for (RowPointer r : *rows) {
        std::string line;
        for (std::size_t c = 0; c < t.columns().size(); ++c) {
            if (!comparable(t.columns()[c].type)) continue;
            Result<Value> v = t.readValue(r, static_cast<int>(c));
            EXPECT_OK(v);
            line += (v.ok() ? exportText(*v, t.columns()[c].type) : "?") + "|";
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> mdbtoolsRows(const std::string& file, TableAccess& t)
{
    const std::string out = run("mdb-export -H -Q -e -b hex -0 NULL -T '%Y-%m-%d %H:%M:%S' -d '" + kSep + "' " +
                                quoted(file) + " " + quoted(t.name()) + " 2>/dev/null");
    std::vector<std::string> lines;
    for (const std::string& raw : split(out, "\n")) {
        if (raw.empty()) continue;
        std::vector<std::string> cells = split(raw, kSep);
        EXPECT_EQ(cells.size(), t.columns().size()) << raw;
        std::string line;
        for (std::size_t c = 0; c < cells.size() && c < t.columns().size(); ++c)
            if (comparable(t.columns()[c].type)) line += cells[c] + "|";
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Says where two sorted row lists first differ, briefly (rows can be kilobytes of hex).
::testing::AssertionResult sameRows(const std::vector<std::string>& ours, const std::vector<std::string>& theirs)
{
    if (ours == theirs) return ::testing::AssertionSuccess();
    auto brief = [](const std::string& s, std::size_t at) {
        const std::size_t from = at > 60 ? at - 60 : 0;
        return "..." + s.substr(from, 160) + "...";
    };
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        if (ours[i] == theirs[i]) continue;
        std::size_t at = 0;
        while (at < ours[i].size() && at < theirs[i].size() && ours[i][at] == theirs[i][at]) ++at;
        return ::testing::AssertionFailure() << "row " << i << " differs at " << at << ":\n ours   "
                                             << brief(ours[i], at) << "\n theirs " << brief(theirs[i], at);
    }
    return ::testing::AssertionFailure() << ours.size() << " rows against " << theirs.size();
}

std::string passwordOf(const std::string& file)
{
    if (file == "mdbreader_V2003_with-password.mdb") return "password";
    if (file == "ucanaccess_password.mdb") return "ucanaccess";
    return "";
}

std::vector<std::filesystem::path> fixtures()
{
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(test::sharedDir() / "jet/fixtures"))
        if (e.path().extension() == ".mdb") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FixturesTest, EveryTableReadsAsMdbtoolsExportsIt)
{
    QW_SKIP_WITHOUT_SHARED();
    if (!haveMdbtools()) GTEST_SKIP() << "mdbtools is not installed";
    int tables = 0;
    for (const auto& path : fixtures()) {
        const std::string file = path.filename().string();
        SCOPED_TRACE(file);
        Result<std::unique_ptr<Database>> db = Database::open(defaultFileSystem(), path.string(), passwordOf(file));
        ASSERT_OK(db);
        for (const TableSummary& s : (*db)->tables()) {
            SCOPED_TRACE(s.name);
            Result<TableAccess*> t = (*db)->table(s.name);
            ASSERT_OK(t);
            EXPECT_EQ((*t)->rowCount(), s.rowCount);
            EXPECT_TRUE(sameRows(ourRows(**t), mdbtoolsRows(path.string(), **t)));
            ++tables;
        }
    }
    EXPECT_GT(tables, 60);
}

// Rows read with a long value located come in the order rowsInKeyOrder gives, with the values a
// row-by-row read gives, whatever the table's key: whole numbers, texts, several columns or none.
TEST(FixturesTest, LocatedRowsReadAsRowByRowInKeyOrder)
{
    QW_SKIP_WITHOUT_SHARED();
    int tables = 0;
    for (const auto& path : fixtures()) {
        const std::string file = path.filename().string();
        SCOPED_TRACE(file);
        Result<std::unique_ptr<Database>> db = Database::open(defaultFileSystem(), path.string(), passwordOf(file));
        ASSERT_OK(db);
        for (const TableSummary& s : (*db)->tables()) {
            SCOPED_TRACE(s.name);
            TableAccess& t = **(*db)->table(s.name);
            std::vector<int> columns;
            std::optional<int> located;
            for (std::size_t c = 0; c < t.columns().size(); ++c) {
                const ColumnType type = t.columns()[c].type;
                if (type == ColumnType::Memo || type == ColumnType::Ole)
                    located = located.value_or(static_cast<int>(c));
                else
                    columns.push_back(static_cast<int>(c));
            }
            if (!located)
                continue;
            Result<std::vector<RowPointer>> order = t.rowsInKeyOrder();
            ASSERT_OK(order);
            Result<LocatedRows> rows = t.readRowsLocating(columns, *located);
            ASSERT_OK(rows);
            ASSERT_EQ(rows->size(), order->size());
            for (std::size_t r = 0; r < order->size(); ++r) {
                Result<std::vector<Value>> values = t.readValues((*order)[r], columns);
                ASSERT_OK(values);
                const std::span<Value> got = rows->row(r);
                EXPECT_TRUE(std::equal(got.begin(), got.end(), values->begin(), values->end())) << "row " << r;
                Result<Value> value = t.readValue((*order)[r], *located);
                ASSERT_OK(value);
                Result<Bytes> read = t.readLocatedValue(rows->located[r]);
                ASSERT_OK(read);
                if (const auto* bytes = std::get_if<Bytes>(&*value)) {  // a memo reads as text, not its bytes
                    EXPECT_EQ(*read, *bytes) << "row " << r;
                } else if (isNull(*value)) {
                    EXPECT_TRUE(read->empty()) << "row " << r;
                }
            }
            ++tables;
        }
    }
    EXPECT_GT(tables, 5);
}

// Files made by Access and Jet pass our own integrity check.
TEST(FixturesTest, AccessMadeFilesPassTheCheck)
{
    QW_SKIP_WITHOUT_SHARED();
    for (const auto& path : fixtures()) {
        const std::string file = path.filename().string();
        SCOPED_TRACE(file);
        Result<std::unique_ptr<Database>> db = Database::open(defaultFileSystem(), path.string(), passwordOf(file));
        ASSERT_OK(db);
        EXPECT_EQ((*db)->check(), std::vector<std::string>{});
    }
}

// A compacted copy of every fixture passes the check and still reads as mdbtools reads it.
TEST(FixturesTest, CompactedCopiesKeepEveryRow)
{
    QW_SKIP_WITHOUT_SHARED();
    if (!haveMdbtools()) GTEST_SKIP() << "mdbtools is not installed";
    const auto scratch = test::scratchDir("fixtures-compacted");
    for (const auto& path : fixtures()) {
        const std::string file = path.filename().string();
        SCOPED_TRACE(file);
        const auto copy = scratch / file;
        std::filesystem::copy_file(path, copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        ASSERT_OK(Database::compact(defaultFileSystem(), copy.string(), passwordOf(file)));
        EXPECT_FALSE(std::filesystem::exists(copy.string() + ".compact-tmp"));
        Result<std::unique_ptr<Database>> db = Database::open(defaultFileSystem(), copy.string(), passwordOf(file));
        ASSERT_OK(db);
        EXPECT_EQ((*db)->check(), std::vector<std::string>{});
        for (const TableSummary& s : (*db)->tables()) {
            SCOPED_TRACE(s.name);
            Result<TableAccess*> t = (*db)->table(s.name);
            ASSERT_OK(t);
            EXPECT_TRUE(sameRows(ourRows(**t), mdbtoolsRows(copy.string(), **t)));
            // Catalog Ids and security rows name renumbered pages; user rows are as before.
            if (!s.system) {
                EXPECT_TRUE(sameRows(ourRows(**t), mdbtoolsRows(path.string(), **t)));
            }
        }
    }
}

TEST(FixturesTest, PasswordsAreChecked)
{
    QW_SKIP_WITHOUT_SHARED();
    const auto dir = test::sharedDir() / "jet/fixtures";
    struct Case { const char* file; const char* password; bool opens; };
    const Case cases[] = {
        {"mdbreader_V2003_with-password.mdb", "password", true},
        {"mdbreader_V2003_with-password.mdb", "Password", false},
        {"mdbreader_V2003_with-password.mdb", "", false},
        {"ucanaccess_password.mdb", "ucanaccess", true},
        {"ucanaccess_password.mdb", "password", false},
        {"mdbreader_V2003_no-password.mdb", "", true},
        {"mdbreader_V2003_no-password.mdb", "password", false},
        {"jackcessencrypt_db-enc.mdb", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.password);
        Result<std::unique_ptr<Database>> db = Database::open(defaultFileSystem(), (dir / c.file).string(), c.password);
        EXPECT_EQ(db.ok(), c.opens) << db.status().toString();
        if (!c.opens) {
            EXPECT_EQ(db.status().code(), StatusCode::WrongPassword);
        }
    }
}

TEST(FixturesTest, DamagedCopiesAreRefusedCleanly)
{
    QW_SKIP_WITHOUT_SHARED();
    const auto scratch = test::scratchDir("fixtures-damaged");
    const auto source = test::sharedDir() / "jet/fixtures/mdbreader_V2003_no-password.mdb";
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case { const char* name; std::string bytes; StatusCode code; };
    const Case cases[] = {
        {"not a database", std::string(8192, 'x'), StatusCode::NotADatabase},
        {"half a header page", bytes.substr(0, 2048), StatusCode::NotADatabase},
        {"cut inside the catalog", bytes.substr(0, 2 * 4096), StatusCode::Corruption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = scratch / "damaged.mdb";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        Result<std::unique_ptr<Database>> db = Database::open(defaultFileSystem(), file.string(), "");
        ASSERT_FALSE(db.ok());
        EXPECT_EQ(db.status().code(), c.code) << db.status().toString();
    }
}

TEST(FixturesTest, CreatedBookReadsInMdbtools)
{
    if (!haveMdbtools()) GTEST_SKIP() << "mdbtools is not installed";
    const auto file = (test::scratchDir("fixtures-created") / "book.qwb").string();
    const std::vector<NewTable> tables = {
        {"配置表", {{"ID", ColumnType::Long, 0, true}, {"Name", ColumnType::Text, 50}, {"Data", ColumnType::Memo},
                   {"Picture", ColumnType::Ole}, {"Stamp", ColumnType::DateTime}, {"Flag", ColumnType::Boolean},
                   {"Small", ColumnType::Integer}}},
        {"Empty", {{"ID", ColumnType::Long, 0, true}}},
    };
    ASSERT_OK(Database::create(defaultFileSystem(), file, "608251", tables, 46000.25));
    {
        Result<std::unique_ptr<Database>> db = Database::open(defaultFileSystem(), file, "608251");
        ASSERT_OK(db);
        TableAccess* t = *(*db)->table("配置表");
        ASSERT_OK((*db)->beginStatement());
        for (int i = 0; i < 300; ++i) {
            Bytes picture(static_cast<std::size_t>(i * 97 % 9000), std::byte(i));
            ColumnValues v = {{1, Value{"名字 " + std::to_string(i)}}, {2, Value{std::string(static_cast<std::size_t>(i * 31 + 1), 'm')}},
                              {3, Value{picture}}, {4, Value{46000.5 + i}}, {5, Value{i % 2 == 0}},
                              {6, Value{std::int64_t{i - 150}}}};
            ASSERT_OK(t->insertRow(v));
        }
        ASSERT_OK((*db)->commitStatement());
        EXPECT_EQ((*db)->check(), std::vector<std::string>{});
    }
    const std::string list = run("mdb-tables -1 " + quoted(file));
    EXPECT_NE(list.find("配置表"), std::string::npos) << list;
    EXPECT_NE(list.find("Empty"), std::string::npos) << list;
    const std::string schema = run("mdb-schema " + quoted(file) + " 2>&1");
    EXPECT_NE(schema.find("CREATE TABLE [配置表]"), std::string::npos) << schema;
    const std::string system = run("mdb-tables -1 -S " + quoted(file));
    EXPECT_NE(system.find("MSysACEs"), std::string::npos) << system;

    Result<std::unique_ptr<Database>> db = Database::open(defaultFileSystem(), file, "608251");
    ASSERT_OK(db);
    for (const TableSummary& s : (*db)->tables()) {
        SCOPED_TRACE(s.name);
        TableAccess* t = *(*db)->table(s.name);
        EXPECT_TRUE(sameRows(ourRows(*t), mdbtoolsRows(file, *t)));
    }
}

}  // namespace
}  // namespace qw::jet
