// The book subcommands: new, info, dump, sql, export, check, compact; and the table of all
// subcommands, with render and animate from render_commands.cpp, the page commands from
// page_commands.cpp and settings and password from settings_commands.cpp. info and export read
// the book through the session; dump, sql, check and compact are tools for any Jet file.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bookfile/blank_book.h"
#include "bookfile/book_lock.h"
#include "bookfile/book_path.h"
#include "bookfile/book_schema.h"
#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/music_command.h"
#include "cli/page_commands.h"
#include "cli/render_commands.h"
#include "cli/settings_commands.h"
#include "common/app_settings.h"
#include "jet/database.h"
#include "jet/file_system.h"
#include "jet/sql/sql_executor.h"
#include "jet/sql/sql_parser.h"

namespace qw::cli {
namespace {

using jet::Bytes;
using jet::Value;

// The --password option wins; without it the build's database password from the common settings is
// used.
std::string passwordOf(const ParsedArgs& args)
{
    return args.option("--password").value_or(common::databasePassword());
}

// Opens any Jet file with the chosen password, turning a wrong-password failure into one that
// names the path; other failures pass through unchanged.
Result<std::unique_ptr<jet::Database>> openBook(const std::string& path, const ParsedArgs& args)
{
    auto db = jet::Database::open(jet::defaultFileSystem(), path, passwordOf(args));
    if (!db.ok())
        return Status(db.status().code() == StatusCode::WrongPassword
                          ? Status::wrongPassword(path + ": the database password does not match")
                          : db.status());
    return db;
}

// Renders one Jet value as JSON text: null, booleans and integers plainly, doubles with 15
// significant digits, strings quoted through jsonString, and binary values as an object holding
// their length and either base64 of the whole (fullBytes) or a SHA-256 hex digest.
std::string jsonValue(const Value& v, bool fullBytes)
{
    struct Visitor {
        bool full;
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const
        {
            char buf[40];
            // %.15g keeps 15 significant digits, so 0.1 prints as 0.1 rather than the 17-digit
            // round-trip form; a 40-byte buffer holds any such output.
            std::snprintf(buf, sizeof buf, "%.15g", d);
            return buf;
        }
        std::string operator()(const std::string& s) const { return jsonString(s); }
        std::string operator()(const Bytes& b) const
        {
            const std::string head = "{\"bytes\": " + std::to_string(b.size());
            return head + (full ? ", \"base64\": " + jsonString(base64(b))
                                : ", \"sha256\": " + jsonString(sha256Hex(b))) + "}";
        }
    };
    return std::visit(Visitor{fullBytes}, v);
}

// One JSON object per row, columns in table order.
Status printRows(jet::TableAccess& table, bool fullBytes)
{
    // Every row pointer is gathered before any line is printed.
    auto rows = table.rowsInKeyOrder();
    if (!rows.ok())
        return rows.status();
    const auto& columns = table.columns();
    for (const jet::RowPointer& row : *rows) {
        std::string line = "{";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            auto value = table.readValue(row, static_cast<int>(c));
            // A value that cannot be read ends the listing; rows printed before it stay on stdout
            // and the half-built line is dropped.
            if (!value.ok())
                return value.status();
            if (c)
                line += ", ";
            line += jsonString(columns[c].name) + ": " + jsonValue(*value, fullBytes);
        }
        // puts adds the newline, giving one JSON object per line.
        std::puts((line + "}").c_str());
    }
    return {};
}

// Formats a settings value for the info listing: binary as its length only, text as is without
// quotes, null as the word null, anything else as JSON.
std::string settingText(const Value& v)
{
    if (const auto* b = std::get_if<Bytes>(&v))
        return "<" + std::to_string(b->size()) + " bytes>";
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (jet::isNull(v))
        return "null";
    return jsonValue(v, false);
}

// Creates or truncates the file and writes all bytes; false when the stream failed while opening
// or writing.
bool writeFile(const std::filesystem::path& path, std::span<const std::byte> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Decodes pairs of hex digits into bytes, e.g. "0aFF" gives 0x0A, 0xFF; an odd length or any
// non-hex character is an invalid argument.
Result<Bytes> parseHex(const std::string& hex)
{
    if (hex.size() % 2)
        return Status::invalidArgument("--hex needs an even number of digits");
    Bytes out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        // %2x by itself would take a sign, skip a leading space or stop after one digit, e.g. "a-"
        // reads as 0x0a, so both characters must also pass isxdigit.
        if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1 || !std::isxdigit(hex[i]) ||
            !std::isxdigit(hex[i + 1]))
            return Status::invalidArgument("--hex: '" + hex.substr(i, 2) + "' is not hexadecimal");
        out.push_back(static_cast<std::byte>(v));
    }
    return out;
}

// Writes a blank book and prints the path actually used, which withBookExtension may have
// extended.
int runNew(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("new", args.error.empty() ? "expected one BOOK" : args.error);
    const std::string path = bookfile::withBookExtension(args.positional[0]);
    if (Status st = bookfile::writeBlankBook(jet::defaultFileSystem(), path); !st.ok())
        return fail(st.toString());
    std::puts(path.c_str());
    return 0;
}

// Lists a book's tables, its whole settings row, page count, edit-password state and damaged
// pages; the session supplies the book view and a second raw handle supplies the table-level
// listing.
int runInfo(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--password"}, {"--system"});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("info", args.error.empty() ? "expected one BOOK" : args.error);
    // A non-empty message from applyPasswordOption is reported as a usage error, exit 2, before
    // the session opens.
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("info", e);
    auto book = openSession(args.positional[0]);
    if (!book.ok())
        return fail(book.status().toString());
    bookfile::BookSession& session = *(*book)->session;
    // A handle of its own for the raw listing: the session's read-ahead thread reads through the
    // session's handle, and jet's pages are not shared between threads.
    auto raw = openBook(args.positional[0], args);
    if (!raw.ok())
        return fail(raw.status().toString());
    jet::Database& db = **raw;
    // Stays 0 when the file has no table named as the pages table.
    std::uint32_t pageRows = 0;
    for (const jet::TableSummary& t : db.tables()) {
        if (t.name == bookfile::schema::kPagesTable)
            pageRows = t.rowCount;
        // System tables are listed only with --system, but the pages table's count is taken either
        // way.
        if (!t.system || args.flag("--system"))
            std::printf("table %s rows %" PRIu32 "%s\n", t.name.c_str(), t.rowCount,
                        t.system ? " (system)" : "");
    }

    // The settings row whole, every column as stored, including those the program never reads.
    auto settings = db.table(bookfile::schema::kSettingsTable);
    if (!settings.ok())
        return fail(settings.status().toString());
    auto settingRows = (*settings)->rowsInKeyOrder();
    if (!settingRows.ok())
        return fail(settingRows.status().toString());
    // An empty settings table means the file is not a book; only the first row in key order is
    // printed.
    if (settingRows->empty())
        return fail("not a book: the settings row is missing");
    for (std::size_t c = 0; c < (*settings)->columns().size(); ++c) {
        auto v = (*settings)->readValue(settingRows->front(), static_cast<int>(c));
        if (!v.ok())
            return fail(v.status().toString());
        std::printf("%s = %s\n", (*settings)->columns()[c].name.c_str(), settingText(*v).c_str());
    }
    // The session's page count and the pages table's row count are printed side by side; they come
    // from different sources.
    std::printf("pages = %d\npage rows = %" PRIu32 "\n", session.pageCount(), pageRows);
    std::printf("edit password = %s\n", session.editUnlocked() ? "none" : "set");
    // findDamagedPages reads every picture, so this is the slow part on a large book.
    const std::vector<int> damaged = session.findDamagedPages();
    std::printf("damaged pages = %s\n", damaged.empty() ? "none" : pageListText(damaged).c_str());
    return 0;
}

// Prints one table of any Jet file; --full swaps each binary value's hash for its whole content in
// base64.
int runDump(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--password"}, {"--full"});
    if (!args.error.empty() || args.positional.size() != 2)
        return usageError("dump", args.error.empty() ? "expected BOOK TABLE" : args.error);
    auto db = openBook(args.positional[0], args);
    if (!db.ok())
        return fail(db.status().toString());
    auto table = (*db)->table(args.positional[1]);
    if (!table.ok())
        return fail(table.status().toString());
    if (Status st = printRows(**table, args.flag("--full")); !st.ok())
        return fail(st.toString());
    return 0;
}

int runSql(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--password", "--text", "--hex", "--file"}, {"--full"});
    if (!args.error.empty() || args.positional.size() != 2)
        return usageError("sql", args.error.empty() ? "expected BOOK 'STATEMENT'" : args.error);
    std::vector<jet::sql::Parameter> params;
    // Each --text, --hex or --file option becomes one bound parameter, in the order args.options
    // holds them; other options such as --password are skipped here.
    for (const auto& [name, value] : args.options) {
        if (name == "--text") {
            params.emplace_back(value);
        } else if (name == "--hex") {
            auto bytes = parseHex(value);
            // A malformed --hex is the user's mistake and exits 2, while an unreadable --file
            // exits 1 through fail.
            if (!bytes.ok())
                return usageError("sql", bytes.status().message());
            params.emplace_back(std::move(*bytes));
        } else if (name == "--file") {
            auto bytes = readWholeFile(value);
            if (!bytes.ok())
                return fail(bytes.status().toString());
            params.emplace_back(std::move(*bytes));
        }
    }
    // Parsing comes before the lock and the open, so a statement with a syntax error touches
    // nothing.
    auto statement = jet::sql::parse(args.positional[1]);
    if (!statement.ok())
        return fail(statement.status().toString());
    // A change waits for no one: refused while qwbook or another qwbook-cli has the book.
    bookfile::BookLock lock;
    // Select and SelectCount take no lock; every other kind takes the write lock first and fails
    // if it cannot. lock lives until the function returns, so it covers the open and the
    // execution.
    if (statement->kind != jet::sql::StatementKind::Select && statement->kind != jet::sql::StatementKind::SelectCount) {
        auto held = bookfile::BookLock::forWriting(args.positional[0]);
        if (!held.ok())
            return fail(held.status().toString());
        lock = std::move(*held);
    }
    auto db = openBook(args.positional[0], args);
    if (!db.ok())
        return fail(db.status().toString());
    auto result = jet::sql::execute(**db, *statement, params);
    if (!result.ok())
        return fail(result.status().toString());
    // A result without columns is a change, reported by its count of affected rows.
    if (result->columns.empty()) {
        std::printf("%" PRId64 " rows affected\n", static_cast<std::int64_t>(result->rowsAffected));
        return 0;
    }
    for (const auto& row : result->rows) {
        std::string line = "{";
        // A row longer or shorter than the column list prints only the columns both have.
        for (std::size_t c = 0; c < row.size() && c < result->columns.size(); ++c)
            line += (c ? ", " : "") + jsonString(result->columns[c]) + ": " +
                    jsonValue(row[c], args.flag("--full"));
        std::puts((line + "}").c_str());
    }
    return 0;
}

// Everything readable was written; only the damaged pictures are missing.
constexpr int kExitSomePicturesDamaged = 3;

// Writes each page's stored JPEG and text for pages 2 to lastRowPage, skipping damaged pictures
// and empty texts; page numbers name the files, e.g. page 12 gives page-0012.jpg and
// page-0012.txt.
int runExport(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--password"}, {});
    if (!args.error.empty() || args.positional.size() != 2)
        return usageError("export", args.error.empty() ? "expected BOOK DIR" : args.error);
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("export", e);
    auto book = openSession(args.positional[0]);
    if (!book.ok())
        return fail(book.status().toString());
    bookfile::BookSession& session = *(*book)->session;
    const engine::BookEngine& engine = *(*book)->engine;
    const std::vector<std::string>& texts = engine.content().pageTexts;
    // findDamagedPages must return its pages in ascending order for the binary_search below.
    const std::vector<int> damaged = session.findDamagedPages();
    std::vector<int> damagedRows;

    const std::filesystem::path dir = args.positional[1];
    std::error_code ec;
    // create_directories succeeds on an existing folder, and files already in it with the same
    // names are overwritten.
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return fail("cannot create " + dir.string() + ": " + ec.message());
    int written = 0;
    auto name = [&](int page, const char* ext) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "page-%04d.%s", page, ext);
        return dir / buf;
    };
    // The pages that have rows: the cover and the pages after it.
    for (int page = 2; page <= session.lastRowPage(); ++page) {
        const bool pictureDamaged = std::binary_search(damaged.begin(), damaged.end(), page);
        if (pictureDamaged)
            damagedRows.push_back(page);
        // A damaged page's picture is not read at all; an empty stored picture likewise writes no
        // file.
        const Bytes jpeg = pictureDamaged ? Bytes() : engine.storedPagePicture(page);
        if (!jpeg.empty()) {
            if (!writeFile(name(page, "jpg"), jpeg))
                return fail("cannot write " + name(page, "jpg").string());
            ++written;
        }
        // Page texts are indexed from page 1, so page 2's text is texts[1]; a page beyond the list
        // gets no text file.
        const std::size_t index = static_cast<std::size_t>(page - 1);
        if (index < texts.size() && !texts[index].empty()) {
            if (!writeFile(name(page, "txt"), std::as_bytes(std::span(texts[index]))))
                return fail("cannot write " + name(page, "txt").string());
            ++written;
        }
    }
    std::printf("%d files written to %s\n", written, dir.c_str());
    if (!damagedRows.empty()) {
        std::fprintf(stderr, "qwbook-cli: damaged pictures not written, pages: %s\n",
                     pageListText(damagedRows).c_str());
        // Exit 3 only when everything else was written; a write failure has already returned 1.
        return kExitSomePicturesDamaged;
    }
    return 0;
}

// Runs the database's structural check and prints each problem; any problem makes the exit status
// 1.
int runCheck(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--password"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("check", args.error.empty() ? "expected one BOOK" : args.error);
    auto db = openBook(args.positional[0], args);
    if (!db.ok())
        return fail(db.status().toString());
    const std::vector<std::string> problems = (*db)->check();
    for (const std::string& p : problems)
        std::printf("problem: %s\n", p.c_str());
    // Problems found exit 1, the same status as a file that does not open.
    if (!problems.empty())
        return fail(std::to_string(problems.size()) + " problems found");
    std::puts("ok");
    return 0;
}

int runCompact(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--password"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("compact", args.error.empty() ? "expected one BOOK" : args.error);
    // Compaction takes the write lock first, so it is refused while another program has the book;
    // the lock is released when it goes out of scope after compact.
    auto lock = bookfile::BookLock::forWriting(args.positional[0]);
    if (!lock.ok())
        return fail(lock.status().toString());
    if (Status st = jet::Database::compact(jet::defaultFileSystem(), args.positional[0], passwordOf(args));
        !st.ok())
        return fail(st.toString());
    std::puts("ok");
    return 0;
}

// The two password help texts: tools for any Jet file take an arbitrary database password, the
// book commands the book's own.
const char* const kPasswordHelp =
    "  --password P   open the file with database password P instead of the book password\n";
const char* const kBookPasswordHelp =
    "  --password P   the book's database password (six digits) instead of the build's\n";

}  // namespace

// Prints the message on stderr with the program prefix; exit status 1 means the command ran and
// failed.
int fail(const std::string& message)
{
    std::fprintf(stderr, "qwbook-cli: error: %s\n", message.c_str());
    return 1;
}

// Status 2 marks wrong usage and points to the command's help.
int usageError(const std::string& command, const std::string& message)
{
    std::fprintf(stderr, "qwbook-cli %s: %s (see qwbook-cli %s --help)\n", command.c_str(),
                 message.c_str(), command.c_str());
    return 2;
}

const std::vector<Command>& commands()
{
    // The help texts are built once and kept static, since the Command table holds only their
    // c_str pointers.
    static const std::string info = std::string(
        "usage: qwbook-cli info BOOK [--password P] [--system]\n\n"
        "Prints the tables with their row counts, the settings as 'key = value', the number of\n"
        "pages, whether an edit password is set and the pages whose picture is damaged (every\n"
        "picture is read for that).\n") + kBookPasswordHelp +
        "  --system       list the system tables too\n";
    static const std::string dump = std::string(
        "usage: qwbook-cli dump BOOK TABLE [--password P] [--full]\n\n"
        "Prints the rows of TABLE as JSON lines in key order. Binary values are shown as\n"
        "{\"bytes\": N, \"sha256\": \"...\"}.\n") + kPasswordHelp +
        "  --full         show binary values whole, as {\"bytes\": N, \"base64\": \"...\"}\n";
    static const std::string sql = std::string(
        "usage: qwbook-cli sql BOOK 'STATEMENT' [--text T | --hex H | --file F]... [--password P]\n\n"
        "Executes one statement. Each '?' in it takes the next parameter in order: a text, bytes\n"
        "given in hexadecimal, or the bytes of a file. Values are always bound, never spliced\n"
        "into the statement. A select prints its rows as JSON lines.\n") + kPasswordHelp +
        "  --full         show binary values whole (base64)\n";
    static const std::string exportHelp = std::string(
        "usage: qwbook-cli export BOOK DIR [--password P]\n\n"
        "Writes every page picture as page-NNNN.jpg and every page text as page-NNNN.txt\n"
        "(UTF-8) into DIR, numbered as the book's pages (2 is the cover). A page whose picture is\n"
        "damaged gets no picture file, but its text is written; such pages are named on stderr and\n"
        "the exit status is then 3 (1 when the book does not open or a file cannot be written).\n") +
        kBookPasswordHelp;
    static const std::string check = std::string(
        "usage: qwbook-cli check BOOK [--password P]\n\n"
        "Verifies the structure of the file: every row decodes, long values, usage maps, the\n"
        "indexes against the rows, autonumbers and free-space counts. Prints each problem;\n"
        "exits with 1 when there is any.\n") + kPasswordHelp;
    static const std::string compact = std::string(
        "usage: qwbook-cli compact BOOK [--password P]\n\n"
        "Copies the live rows into a new file and replaces BOOK by it atomically.\n") + kPasswordHelp;
    // Built once on first call, in this order: the book commands, then render and animate, the
    // page, settings and music commands, and the overlay, text, thumbnail and exe groups.
    static const std::vector<Command> all = [] {
        std::vector<Command> list = {
            {"new", "write a new blank book",
             "usage: qwbook-cli new BOOK\n\n"
             "Writes the blank book to BOOK (\".qwb\" is added unless the name holds it).\n",
             runNew},
            {"info", "show a book's tables, settings and pages", info.c_str(), runInfo},
            {"dump", "print the rows of one table as JSON lines", dump.c_str(), runDump},
            {"sql", "execute one statement with bound parameters", sql.c_str(), runSql},
            {"export", "write the page pictures and texts to a folder", exportHelp.c_str(), runExport},
            {"check", "verify the structure of a book file", check.c_str(), runCheck},
            {"compact", "compact a book file", compact.c_str(), runCompact},
            {"render", kRenderSummary, kRenderUsage, runRender},
            {"animate", kAnimateSummary, kAnimateUsage, runAnimate},
        };
        const std::vector<Command>& pages = pageCommands();
        list.insert(list.end(), pages.begin(), pages.end());
        const std::vector<Command>& settings = settingsCommands();
        list.insert(list.end(), settings.begin(), settings.end());
        list.push_back(musicCommand());
        for (const std::vector<Command>* more : {&overlayCommands(), &textCommands(), &thumbnailCommands(), &exeCommands()})
            list.insert(list.end(), more->begin(), more->end());
        return list;
    }();
    return all;
}

}  // namespace qw::cli
