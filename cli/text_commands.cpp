// set-text: the text editor's two saves without a window, through the same session calls.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bookfile/novel_import.h"
#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "cli/commands.h"

namespace qw::cli {
namespace {

// Larger texts than any book holds are refused before they fill the memory.
constexpr std::size_t kMaxInput = 256u << 20;

// Reads all of standard input, up to kMaxInput, in 64 KiB chunks. ferror tells a read failure
// apart from a normal end. Any NUL byte is refused with its offset.
Result<std::string> readStandardInput()
{
    std::string all;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
        all.append(buf, n);
        if (all.size() > kMaxInput)
            return Status::invalidArgument("standard input is larger than 256 MiB");
    }
    if (std::ferror(stdin))
        return Status::ioError("cannot read standard input");
    if (const std::size_t at = all.find('\0'); at != std::string::npos)
        return Status::invalidArgument("standard input holds a NUL byte at offset " + std::to_string(at) +
                                       "; nothing was saved");
    // decodeNovelText detects the encoding itself, so the bytes are checked here before being
    // taken as UTF-8.
    const auto* p = reinterpret_cast<const std::byte*>(all.data());
    bookfile::NovelText text = bookfile::decodeNovelText(common::ByteSpan(p, all.size()));
    // Pure ASCII is the same in GBK and UTF-8, so only a GBK result that contains bytes of 0x80 or
    // more is refused as not UTF-8.
    const bool ascii = std::all_of(all.begin(), all.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (text.encoding == bookfile::NovelEncoding::Gbk && !ascii)
        return Status::invalidArgument("standard input is not UTF-8; nothing was saved");
    return std::move(text.utf8);
}

// Needs exactly one of --page or --from-page. Its number is parsed, the book is opened for editing
// and the page checked, and only then is standard input read, so a bad page leaves the text
// unread.
int runSetText(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--page", "--from-page", "--password"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("set-text", args.error.empty() ? "expected one BOOK" : args.error);
    const bool single = args.option("--page").has_value();
    const bool multi = args.option("--from-page").has_value();
    // Giving both options or neither makes single equal multi, and both cases are refused.
    if (single == multi)
        return usageError("set-text", "give either --page N or --from-page N");
    int page = 0;
    if (std::string e = readWholeNumber(args, single ? "--page" : "--from-page", page); !e.empty())
        return usageError("set-text", e);
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("set-text", e);

    auto book = openForEditing(args.positional[0]);
    if (!book.ok())
        return fail(book.status().toString());
    if (Status st = requirePage(**book, page); !st.ok())
        return fail(st.toString());
    auto text = readStandardInput();
    if (!text.ok())
        return fail(text.status().toString());

    bookfile::BookSession& s = *(*book)->session;
    bookfile::BookSession::TextSave report;
    // --page saves only that page; --from-page saves the text across pages N onward. report is
    // filled in either way.
    const Status saved = single ? s.saveEditedPage(page, *text, &report) : s.saveEditedText(page, *text, &report);
    if (!saved.ok())
        return fail(saved.toString());
    // Characters with no GBK form are only warned about on stderr; the save itself has already
    // succeeded.
    if (report.outsideGbk > 0)
        std::fprintf(stderr, "qwbook-cli: warning: %zu characters have no GBK form and are stored as '?'\n",
                     report.outsideGbk);
    std::printf("%d pages written (%d new), %d later pages emptied\n", report.pagesWritten, report.pagesAdded,
                report.pagesEmptied);
    return 0;
}

}  // namespace

const std::vector<Command>& textCommands()
{
    // Built once on first call, so the c_str pointer stored in the command table stays valid for
    // the run.
    static const std::string setText =
        "usage: qwbook-cli set-text BOOK (--page N | --from-page N) [--password P] < TEXT\n\n"
        "Stores the UTF-8 text on standard input as the text editor saves it. Each line is wrapped\n"
        "in the book's font at the width of its text rectangle, trailing blanks removed, and stored\n"
        "as hard lines ending in CR LF.\n"
        "  --page N       the text of page N alone (a page without a row gets a new last page)\n"
        "  --from-page N  the text of pages N, N+1, ...: cut into pages of the book's lines per\n"
        "                 page, new pages appended where the book ends, and the texts of the later\n"
        "                 pages emptied (their pictures stay). All pages are written or none.\n"
        "Characters GBK cannot hold are stored as '?' and counted on stderr. A text holding a NUL\n"
        "byte, or not UTF-8, is refused. Refuses a book with an edit password.\n"
        "  --password P   the book's database password (six digits) instead of the build's\n";
    static const std::vector<Command> all = {
        {"set-text", "store a page's text, or the text of the pages from one on", setText.c_str(), runSetText},
    };
    return all;
}

}  // namespace qw::cli
