#include "cli/page_commands.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "bookfile/blank_book.h"
#include "bookfile/book_path.h"
#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "jet/file_system.h"

namespace qw::cli {
namespace {

namespace fs = std::filesystem;

const char* const kPasswordLine =
    "  --password P   the book's database password (six digits) instead of the build's\n";

// Code points of UTF-8 text: every byte that is not a continuation byte starts one.
std::size_t characterCount(std::string_view utf8)
{
    std::size_t n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string outputOf(const ParsedArgs& args)
{
    return args.option("-o").value_or(args.option("--output").value_or(""));
}

// Page 1 is the blank page before the cover; the session maps it to no row, so a change
// aimed at it would do nothing.
Status requireChangeablePage(const CliSession& book, int page)
{
    const bookfile::BookSession& s = *book.session;
    if (page <= s.lastRowPage() && s.recordIdOf(page) == 0)
        return Status::invalidArgument("page " + std::to_string(page) +
                                       " is the blank page before the cover; it has no row to change");
    return Status();
}

// A bar on stderr while rows are written, only when someone watches it.
class ProgressBar {
public:
    explicit ProgressBar(int total) : m_total(total), m_shown(isatty(STDERR_FILENO) == 1) {}
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void show(int done)
    {
        if (!m_shown || done == m_last)
            return;
        m_last = done;
        constexpr int kWidth = 30;
        const int filled = m_total > 0 ? std::min(kWidth, done * kWidth / m_total) : kWidth;
        std::fprintf(stderr, "\r[%s%s] %d/%d pages", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), done, m_total);
        std::fflush(stderr);
    }
    void finish()
    {
        if (m_shown && m_last >= 0)
            std::fputc('\n', stderr);
        m_shown = false;
    }

private:
    int m_total;
    bool m_shown;
    int m_last = -1;
};

// --- pages, text, export-page ----------------------------------------------------------------

int runPages(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--password"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("pages", args.error.empty() ? "expected one BOOK" : args.error);
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("pages", e);
    auto book = openSession(args.positional[0]);
    if (!book.ok())
        return fail(book.status().toString());
    const bookfile::BookSession& s = *(*book)->session;
    engine::BookEngine& e = *(*book)->engine;
    const std::vector<std::string>& texts = e.content().pageTexts;
    for (int p = 1; p <= s.pageCount(); ++p) {
        const std::int32_t id = s.recordIdOf(p);
        const std::string row = id > 0 ? std::to_string(id) : "-";
        std::string picture = "-";
        if (const common::Bytes own = e.storedPagePicture(p); !own.empty()) {
            auto size = (*book)->backend->imageSize(own);
            picture = size.ok() ? std::to_string(size->width) + "x" + std::to_string(size->height) : "?";
        }
        const std::size_t index = static_cast<std::size_t>(p - 1);
        const std::size_t chars = index < texts.size() ? characterCount(texts[index]) : 0;
        std::printf("%d %s %s %zu\n", p, row.c_str(), picture.c_str(), chars);
    }
    return 0;
}

int runText(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--page", "--password"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("text", args.error.empty() ? "expected one BOOK" : args.error);
    int page = 0;
    if (std::string e = readPage(args, page); !e.empty())
        return usageError("text", e);
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("text", e);
    auto book = openSession(args.positional[0]);
    if (!book.ok())
        return fail(book.status().toString());
    if (Status st = requirePage(**book, page); !st.ok())
        return fail(st.toString());
    const std::vector<std::string>& texts = (*book)->engine->content().pageTexts;
    const std::size_t index = static_cast<std::size_t>(page - 1);
    if (index < texts.size())
        std::fwrite(texts[index].data(), 1, texts[index].size(), stdout);
    return 0;
}

int runExportPage(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--page", "-o", "--output", "--password"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("export-page", args.error.empty() ? "expected one BOOK" : args.error);
    int page = 0;
    if (std::string e = readPage(args, page); !e.empty())
        return usageError("export-page", e);
    const std::string out = outputOf(args);
    if (out.empty())
        return usageError("export-page", "-o FILE.jpg is required");
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("export-page", e);
    const std::string& path = args.positional[0];
    if (sameFile(out, path))
        return fail(out + " is the book itself; the picture would replace it");
    auto book = openSession(path);
    if (!book.ok())
        return fail(book.status().toString());
    if (Status st = requirePage(**book, page); !st.ok())
        return fail(st.toString());
    const common::Bytes picture = (*book)->session->pagePicture(page);
    if (picture.empty())
        return fail("page " + std::to_string(page) + " has no picture, nor a default background");
    if (Status st = writeFileAtomically(out, picture); !st.ok())
        return fail(st.toString());
    return 0;
}

// --- add-page, delete-page, delete-picture ---------------------------------------------------

int runAddPage(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--password"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("add-page", args.error.empty() ? "expected one BOOK" : args.error);
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("add-page", e);
    auto book = openForEditing(args.positional[0]);
    if (!book.ok())
        return fail(book.status().toString());
    bookfile::BookSession& s = *(*book)->session;
    if (Status st = s.addPage(); !st.ok())
        return fail(st.toString());
    std::printf("page %d added\n", s.lastRowPage());
    return 0;
}

// delete-page and delete-picture: the same guards, one statement each.
int runDelete(int argc, char** argv, const char* command, bool wholePage)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--page", "--password"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError(command, args.error.empty() ? "expected one BOOK" : args.error);
    int page = 0;
    if (std::string e = readPage(args, page); !e.empty())
        return usageError(command, e);
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError(command, e);
    auto book = openForEditing(args.positional[0]);
    if (!book.ok())
        return fail(book.status().toString());
    bookfile::BookSession& s = *(*book)->session;
    if (Status st = requirePage(**book, page); !st.ok())
        return fail(st.toString());
    if (Status st = requireChangeablePage(**book, page); !st.ok())
        return fail(st.toString());
    const std::int32_t id = s.recordIdOf(page);
    if (Status st = wholePage ? s.deletePage(page) : s.deletePicture(page); !st.ok())
        return fail(st.toString());
    std::printf(wholePage ? "page %d (row %d) deleted\n" : "picture of page %d (row %d) deleted\n", page,
                static_cast<int>(id));
    return 0;
}

int runDeletePage(int argc, char** argv) { return runDelete(argc, argv, "delete-page", true); }
int runDeletePicture(int argc, char** argv) { return runDelete(argc, argv, "delete-picture", false); }

// --- set-picture, add-pictures ---------------------------------------------------------------

int runSetPicture(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--page", "--password"}, {"--halves", "--cover-effect"});
    if (!args.error.empty() || args.positional.size() != 2)
        return usageError("set-picture", args.error.empty() ? "expected BOOK and one FILE" : args.error);
    int page = 0;
    if (std::string e = readPage(args, page); !e.empty())
        return usageError("set-picture", e);
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("set-picture", e);
    const std::string& file = args.positional[1];
    auto bytes = readWholeFile(file);
    if (!bytes.ok())
        return fail(bytes.status().toString());
    auto book = openForEditing(args.positional[0]);
    if (!book.ok())
        return fail(book.status().toString());
    bookfile::BookSession& s = *(*book)->session;
    if (Status st = requirePage(**book, page); !st.ok())
        return fail(st.toString());
    if (Status st = requireChangeablePage(**book, page); !st.ok())
        return fail(st.toString());

    const bool backCover = page == s.pageCount() - 1;
    const bool appended = !backCover && page > s.lastRowPage();
    const int rowsBefore = s.lastRowPage();
    if (Status st = s.replacePicture(page, *bytes, args.flag("--halves"), args.flag("--cover-effect")); !st.ok())
        return fail(file + ": " + st.toString());
    const int added = s.lastRowPage() - rowsBefore;
    if (backCover)
        std::puts("back cover replaced");
    else if (appended)
        std::printf("%s\n", added > 1 ? ("added as pages " + std::to_string(rowsBefore + 1) + " and " +
                                          std::to_string(rowsBefore + added)).c_str()
                                       : ("added as page " + std::to_string(rowsBefore + 1)).c_str());
    else if (args.flag("--halves"))
        std::printf(added > 0 ? "page %d replaced, the right half added as page %d\n" : "pages %d and %d replaced\n",
                    page, page + 1);
    else
        std::printf("page %d replaced\n", page);
    return 0;
}

int runAddPictures(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--password"}, {"--halves", "--cover-effect"});
    if (!args.error.empty() || args.positional.size() < 2)
        return usageError("add-pictures", args.error.empty() ? "expected BOOK and at least one FILE" : args.error);
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("add-pictures", e);
    auto book = openForEditing(args.positional[0]);
    if (!book.ok())
        return fail(book.status().toString());
    bookfile::BookSession& s = *(*book)->session;

    const std::vector<std::string> files(args.positional.begin() + 1, args.positional.end());
    const bool halves = args.flag("--halves");
    const int rowsBefore = s.lastRowPage();
    ProgressBar bar(static_cast<int>(files.size()) * (halves ? 2 : 1));
    auto report = s.importPictures(files, halves, [&bar](int done) { bar.show(done); });
    bar.finish();
    if (!report.ok())
        return fail(report.status().toString());
    for (const std::string& skipped : report->skipped)
        std::fprintf(stderr, "qwbook-cli add-pictures: skipped %s\n", skipped.c_str());
    if (report->filesImported == 0)
        return fail("no picture was added: every file was skipped");
    std::printf("%d of %zu files added as pages %d to %d\n", report->filesImported, files.size(), rowsBefore + 1,
                rowsBefore + report->rowsAdded);
    return 0;
}

// --- novel -----------------------------------------------------------------------------------

// The blank book the novel is laid out in when no --from book is given; removed when done.
class TemporaryBlankBook {
public:
    TemporaryBlankBook()
    {
        std::error_code ec;
        m_path = (fs::temp_directory_path(ec) / ("qwbook-cli-novel-" + std::to_string(::getpid()) + ".qwb")).string();
    }
    ~TemporaryBlankBook()
    {
        if (!m_written)
            return;
        std::error_code ec;
        fs::remove(m_path, ec);
        fs::remove(m_path + "-journal", ec);
    }
    TemporaryBlankBook(const TemporaryBlankBook&) = delete;
    TemporaryBlankBook& operator=(const TemporaryBlankBook&) = delete;

    Status write()
    {
        m_written = true;
        return bookfile::writeBlankBook(jet::defaultFileSystem(), m_path);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    bool m_written = false;
};

int runNovel(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"-o", "--output", "--from", "--password"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("novel", args.error.empty() ? "expected one NOVEL.txt" : args.error);
    const std::string out = outputOf(args);
    if (out.empty())
        return usageError("novel", "-o NEW.qwb is required");
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("novel", e);
    const std::string& novel = args.positional[0];
    const std::optional<std::string> from = args.option("--from");
    const std::string target = bookfile::withBookExtension(out);
    if (from && sameFile(target, *from))
        return fail(target + " is the --from book; the novel would replace it");
    if (sameFile(target, novel))
        return fail(target + " is the novel itself; the book would replace it");

    auto text = readWholeFile(novel);
    if (!text.ok())
        return fail(text.status().toString());
    // Declared before the session, so the session has closed it by the time it is removed.
    TemporaryBlankBook blank;
    if (!from)
        if (Status st = blank.write(); !st.ok())
            return fail(st.toString());
    auto book = openSession(from ? *from : blank.path());
    if (!book.ok())
        return fail(book.status().toString());
    bookfile::BookSession& s = *(*book)->session;
    if (Status st = s.importNovel(*text); !st.ok())
        return fail(novel + ": " + st.toString());
    const std::size_t pages = s.novelPages().size();
    if (const std::size_t lost = s.novelCharactersOutsideGbk(); lost > 0)
        std::fprintf(stderr, "qwbook-cli: warning: %zu characters have no GBK form and are stored as '?'\n", lost);
    std::string written;
    if (Status st = s.saveAs(out, &written); !st.ok())
        return fail(st.toString());
    std::printf("%s: %zu text pages\n", written.c_str(), pages);
    return 0;
}

}  // namespace

const std::vector<Command>& pageCommands()
{
    static const std::string pages = std::string(
        "usage: qwbook-cli pages BOOK [--password P]\n\n"
        "Prints one line per page as the viewer numbers them (1 the blank page before the cover,\n"
        "2 the cover, then the further rows, a filler page when needed, the back cover and a\n"
        "closing blank page):\n"
        "  PAGE ROW PICTURE CHARS\n"
        "ROW is the 编号 of the page's row in 数据表, or - for a page without a row. PICTURE is the\n"
        "width x height of the picture the page holds, - when it has none of its own (it shows\n"
        "its side's default background) and ? when it does not decode. CHARS is the length of\n"
        "the page text in characters.\n") + kPasswordLine;
    static const std::string text = std::string(
        "usage: qwbook-cli text BOOK --page N [--password P]\n\n"
        "Prints the text of page N as UTF-8, as the book shows it (the pages of a novel end each\n"
        "line with CR LF). A page without text prints nothing.\n"
        "  --page N       the page, numbered as 'pages' lists them\n") + kPasswordLine;
    static const std::string addPage = std::string(
        "usage: qwbook-cli add-page BOOK [--password P]\n\n"
        "Appends an empty page (a new row of 数据表) and prints its page number.\n"
        "Like every command that changes a book, it refuses a book with an edit password.\n") +
        kPasswordLine;
    static const std::string deletePage = std::string(
        "usage: qwbook-cli delete-page BOOK --page N [--password P]\n\n"
        "Deletes page N: its row in 数据表 with its text and picture, without asking. Titles and\n"
        "illustrations stay with their page numbers. The cover, the back cover and the closing\n"
        "blank page can only be replaced (set-picture); the filler page and the blank page before\n"
        "the cover have no row to delete. Refuses a book with an edit password.\n"
        "  --page N       the page, numbered as 'pages' lists them\n") + kPasswordLine;
    static const std::string deletePicture = std::string(
        "usage: qwbook-cli delete-picture BOOK --page N [--password P]\n\n"
        "Removes the picture of page N without asking; the page then shows its side's default\n"
        "background. The same pages as for delete-page are refused. Refuses a book with an edit\n"
        "password.\n"
        "  --page N       the page, numbered as 'pages' lists them\n") + kPasswordLine;
    static const std::string setPicture = std::string(
        "usage: qwbook-cli set-picture BOOK --page N FILE [--halves] [--cover-effect] [--password P]\n\n"
        "Replaces the picture of page N by FILE (BMP, JPEG, GIF, PNG, ...) drawn to the book's page\n"
        "size, half the window's width by its height, and stored as JPEG. Page N-1 of N (the back\n"
        "cover) writes the book's back cover (配置表.默认); a page without a row (the filler, the\n"
        "closing blank page) gets a new last page instead. A FILE that is not a picture is\n"
        "refused and the book left as it was. Refuses a book with an edit password.\n"
        "  --page N        the page, numbered as 'pages' lists them\n"
        "  --halves        split FILE down the middle: the left half on page N, the right half on\n"
        "                  page N+1, or on a new last page when N+1 has no row (the back cover\n"
        "                  takes the whole picture)\n"
        "  --cover-effect  shade the spine edge of the cover, of page 1 and of the back cover with\n"
        "                  the book's shadow colour (配置表.渐变色) over a tenth of the width\n") +
        kPasswordLine;
    static const std::string addPictures = std::string(
        "usage: qwbook-cli add-pictures BOOK FILE... [--halves] [--cover-effect] [--password P]\n\n"
        "Appends one page per picture FILE, in the order given, each drawn to the book's page size\n"
        "and stored as JPEG. Files that are not pictures (or cannot be read) are skipped and named\n"
        "on stderr at the end; the others are added. Exits with 0 when at least one file was added\n"
        "and with 1 when none was. Shows a progress bar on stderr when it is a terminal. Refuses a\n"
        "book with an edit password.\n"
        "  --halves        split each picture down the middle: the left half, then the right half,\n"
        "                  two pages per file\n"
        "  --cover-effect  accepted as set-picture takes it; appended pages never get the cover\n"
        "                  band, so it changes nothing here\n") + kPasswordLine;
    static const std::string exportPage = std::string(
        "usage: qwbook-cli export-page BOOK --page N -o FILE.jpg [--password P]\n\n"
        "Writes the picture of page N unchanged: its own picture, or its side's default background\n"
        "when it has none (no text, titles or illustrations). FILE is replaced whole or not at all\n"
        "and may not be the book.\n"
        "  --page N        the page, numbered as 'pages' lists them\n"
        "  -o FILE.jpg     the picture to write (also --output)\n") + kPasswordLine;
    static const std::string novel = std::string(
        "usage: qwbook-cli novel NOVEL.txt -o NEW.qwb [--from BOOK] [--password P]\n\n"
        "Makes a new book of a plain-text novel: the text is laid out in the book's font and text\n"
        "rectangle, cut into pages of the book's lines per page, and saved with the settings,\n"
        "backgrounds, cover and back cover of BOOK (default: the blank book). The text may be\n"
        "GBK, UTF-8, or UTF-16 with a byte-order mark. \".qwb\" is added to NEW unless its name\n"
        "holds it; NEW is replaced whole or not at all and may not be BOOK. BOOK is not changed.\n"
        "Prints the path written and the number of text pages.\n"
        "  -o NEW.qwb     the book to write (also --output)\n"
        "  --from BOOK    the book whose look the novel takes\n") + kPasswordLine;

    static const std::vector<Command> all = {
        {"pages", "list the pages of a book: row, picture size, text length", pages.c_str(), runPages},
        {"text", "print the text of one page", text.c_str(), runText},
        {"add-page", "append an empty page", addPage.c_str(), runAddPage},
        {"delete-page", "delete one page", deletePage.c_str(), runDeletePage},
        {"set-picture", "replace the picture of one page (or of the back cover)", setPicture.c_str(),
         runSetPicture},
        {"delete-picture", "remove the picture of one page", deletePicture.c_str(), runDeletePicture},
        {"add-pictures", "append one page per picture file", addPictures.c_str(), runAddPictures},
        {"export-page", "write the picture of one page to a file", exportPage.c_str(), runExportPage},
        {"novel", "make a new book of a text novel", novel.c_str(), runNovel},
    };
    return all;
}

}  // namespace qw::cli
