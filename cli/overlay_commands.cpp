// title, illustration, bake: a page's title and illustration without a window, through the
// same session calls as the box over the spread.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bookfile/overlay_placement.h"
#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "cli/commands.h"

namespace qw::cli {
namespace {

const char* const kPasswordLine =
    "  --password P   the book's database password (six digits) instead of the build's\n";

// "X,Y,W,H" (or "X,Y" when `pointOnly`) of whole numbers.
std::optional<std::vector<int>> parseRect(const std::string& text, bool pointOnly)
{
    std::vector<int> numbers;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view part = std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos
                                                                                                        : comma - start);
        int value = 0;
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || ec != std::errc() || ptr != part.data() + part.size())
            return std::nullopt;
        numbers.push_back(value);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (numbers.size() == 4 || (pointOnly && numbers.size() == 2))
        return numbers;
    return std::nullopt;
}

// A COLORREF in decimal, or #RRGGBB.
std::optional<std::int32_t> parseColour(const std::string& text)
{
    if (text.size() == 7 && text[0] == '#') {
        std::uint32_t rgb = 0;
        auto [ptr, ec] = std::from_chars(text.data() + 1, text.data() + 7, rgb, 16);
        if (ec != std::errc() || ptr != text.data() + 7)
            return std::nullopt;
        return static_cast<std::int32_t>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
    }
    std::int32_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

Result<std::unique_ptr<CliSession>> openPageForEditing(const std::string& path, int page)
{
    auto book = openForEditing(path);
    if (!book.ok())
        return book;
    QW_RETURN_IF_ERROR(requirePage(**book, page));
    return book;
}

// Whole pixels inside the page; a title's point may lie anywhere on it.
Status requireOnPage(const CliSession& book, int x, int y, std::optional<std::pair<int, int>> size)
{
    const int pw = book.engine->pageWidthOf();
    const int ph = book.engine->pageHeightOf();
    const std::string page = std::to_string(pw) + " x " + std::to_string(ph);
    if (x < 0 || y < 0 || x >= pw || y >= ph)
        return Status::invalidArgument("--rect: the point " + std::to_string(x) + "," + std::to_string(y) +
                                       " is not on the page (" + page + " pixels)");
    if (!size)
        return Status();
    const auto [w, h] = *size;
    if (w < 1 || h < 1)
        return Status::invalidArgument("--rect: the width and height must be at least 1");
    if (x + w > pw || y + h > ph)
        return Status::invalidArgument("--rect: the rectangle reaches past the page (" + page + " pixels)");
    return Status();
}

// The replace question, answered by --replace; *refused says it was asked and answered no.
bookfile::BookSession::ReplaceQuestion replaceAnswer(bool replace, bool* refused)
{
    return [replace, refused](int) {
        if (!replace)
            *refused = true;
        return replace;
    };
}

int runDeleteOverlay(const std::string& path, int page, bool title)
{
    auto book = openPageForEditing(path, page);
    if (!book.ok())
        return fail(book.status().toString());
    bookfile::BookSession& s = *(*book)->session;
    const bool had = title ? s.hasTitle(page) : s.hasIllustration(page);
    if (Status st = title ? s.deleteTitle(page) : s.deleteIllustration(page); !st.ok())
        return fail(st.toString());
    if (had)
        std::printf("%s of page %d deleted\n", title ? "title" : "illustration", page);
    else
        std::printf("page %d had no %s; nothing deleted\n", page, title ? "title" : "illustration");
    return 0;
}

int runTitle(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1,
                                {"--page", "--text", "--text-file", "--font", "--size", "--style", "--colour",
                                 "--rect", "--password"},
                                {"--delete", "--replace"});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("title", args.error.empty() ? "expected one BOOK" : args.error);
    int page = 0;
    if (std::string e = readPage(args, page); !e.empty())
        return usageError("title", e);
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("title", e);
    const bool remove = args.flag("--delete");
    const bool hasText = args.option("--text").has_value();
    const bool hasFile = args.option("--text-file").has_value();
    if (remove && (hasText || hasFile))
        return usageError("title", "--delete takes no --text");
    if (remove)
        return runDeleteOverlay(args.positional[0], page, true);
    if (hasText == hasFile)
        return usageError("title", "give the title as --text T or --text-file FILE (or --delete)");

    std::string text;
    if (hasFile) {
        auto bytes = readWholeFile(*args.option("--text-file"));
        if (!bytes.ok())
            return fail(bytes.status().toString());
        text.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();  // the line end an editor leaves
    } else {
        text = *args.option("--text");
    }

    bookfile::BookSession::TitleFont font;
    if (auto family = args.option("--font")) {
        if (family->empty() || family->find(',') != std::string::npos)
            return usageError("title", "--font needs a family name without ','");
        font.family = *family;
    }
    if (auto size = args.option("--size")) {
        double points = 0;
        auto [ptr, ec] = std::from_chars(size->data(), size->data() + size->size(), points);
        if (size->empty() || ec != std::errc() || ptr != size->data() + size->size() || !(points >= 1 && points <= 500))
            return usageError("title", "--size needs a number of points from 1 to 500, not '" + *size + "'");
        font.points = points;
    }
    if (auto style = args.option("--style")) {
        int bits = -1;
        auto [ptr, ec] = std::from_chars(style->data(), style->data() + style->size(), bits);
        if (style->empty() || ec != std::errc() || ptr != style->data() + style->size() || bits < 0 || bits > 15)
            return usageError("title", "--style needs a number from 0 to 15, not '" + *style + "'");
        font.styleBits = bits;
    }
    std::optional<std::int32_t> colour;
    if (auto c = args.option("--colour")) {
        colour = parseColour(*c);
        if (!colour)
            return usageError("title", "--colour needs a COLORREF in decimal or #RRGGBB, not '" + *c + "'");
    }
    int x = 52;
    int y = 274;
    if (auto r = args.option("--rect")) {
        const auto numbers = parseRect(*r, true);
        if (!numbers)
            return usageError("title", "--rect needs X,Y or X,Y,W,H of whole numbers, not '" + *r + "'");
        x = (*numbers)[0];
        y = (*numbers)[1];
    }

    auto book = openPageForEditing(args.positional[0], page);
    if (!book.ok())
        return fail(book.status().toString());
    bookfile::BookSession& s = *(*book)->session;
    if (Status st = requireOnPage(**book, x, y, std::nullopt); !st.ok())
        return fail(st.toString());
    bool refused = false;
    bool stored = false;
    const Status st = s.storeTitle({page, double(x), double(y)}, text, colour.value_or(s.settings().font.colour), font,
                                   replaceAnswer(args.flag("--replace"), &refused), &stored);
    if (!st.ok())
        return fail(st.toString());
    if (refused)
        return fail("page " + std::to_string(page) + " already has a title; give --replace to replace it");
    std::printf("title of page %d stored\n", page);
    return 0;
}

int runIllustration(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--page", "--rect", "--password"}, {"--delete", "--replace"});
    if (!args.error.empty() || args.positional.empty() || args.positional.size() > 2)
        return usageError("illustration", args.error.empty() ? "expected BOOK and FILE" : args.error);
    int page = 0;
    if (std::string e = readPage(args, page); !e.empty())
        return usageError("illustration", e);
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("illustration", e);
    if (args.flag("--delete")) {
        if (args.positional.size() != 1)
            return usageError("illustration", "--delete takes no FILE");
        return runDeleteOverlay(args.positional[0], page, false);
    }
    if (args.positional.size() != 2)
        return usageError("illustration", "expected BOOK and FILE");
    const auto r = args.option("--rect");
    if (!r)
        return usageError("illustration", "--rect X,Y,W,H is required");
    const auto numbers = parseRect(*r, false);
    if (!numbers)
        return usageError("illustration", "--rect needs X,Y,W,H of whole numbers, not '" + *r + "'");
    const auto& n = *numbers;

    const std::string& file = args.positional[1];
    auto bytes = readWholeFile(file);
    if (!bytes.ok())
        return fail(bytes.status().toString());
    auto book = openPageForEditing(args.positional[0], page);
    if (!book.ok())
        return fail(book.status().toString());
    if (Status st = requireOnPage(**book, n[0], n[1], std::make_pair(n[2], n[3])); !st.ok())
        return fail(st.toString());
    bool refused = false;
    const Status st = (*book)->session->storeIllustration(bookfile::illustrationOnPage(page, n[0], n[1], n[2], n[3]),
                                                          *bytes, replaceAnswer(args.flag("--replace"), &refused));
    if (!st.ok())
        return fail(file + ": " + st.toString());
    if (refused)
        return fail("page " + std::to_string(page) + " already has an illustration; give --replace to replace it");
    std::printf("illustration of page %d stored\n", page);
    return 0;
}

int runBake(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--page", "--password"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("bake", args.error.empty() ? "expected one BOOK" : args.error);
    int page = 0;
    if (std::string e = readPage(args, page); !e.empty())
        return usageError("bake", e);
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("bake", e);
    auto book = openPageForEditing(args.positional[0], page);
    if (!book.ok())
        return fail(book.status().toString());
    bookfile::BookSession& s = *(*book)->session;
    const bool backCover = page >= s.pageCount() - 1;
    const bool ownRow = page <= s.lastRowPage();
    if (Status st = s.bakeOverlays(page); !st.ok())
        return fail(st.toString());
    if (backCover)
        std::printf("page %d merged into the back cover\n", page);
    else if (ownRow)
        std::printf("page %d merged into its picture\n", page);
    else
        std::printf("page %d merged into a new last page %d\n", page, s.lastRowPage());
    return 0;
}

}  // namespace

const std::vector<Command>& overlayCommands()
{
    static const std::string title = std::string(
        "usage: qwbook-cli title BOOK --page N (--text T | --text-file FILE) [--font F] [--size S]\n"
        "                        [--style BITS] [--colour C] [--rect X,Y[,W,H]] [--replace] [--password P]\n"
        "       qwbook-cli title BOOK --page N --delete [--password P]\n\n"
        "Stores the title of page N (a row of 标题表), drawn over the page in its font and colour;\n"
        "or deletes it with --delete. A title holds at most 50 characters (UTF-16 units); longer\n"
        "text, text with a NUL and text that is not UTF-8 are refused. Characters without a GBK form\n"
        "are kept. Refuses a book with an edit password.\n"
        "  --page N          the page, numbered as 'pages' lists them\n"
        "  --text T          the title (UTF-8); --text-file FILE reads it from a UTF-8 file\n"
        "                    (line ends at its end are dropped)\n"
        "  --font F          the font family (default 宋体); it may not hold ','\n"
        "  --size S          the size in points, 1 to 500 (default 16; fractions such as 10.5 kept)\n"
        "  --style BITS      bold 1 + italic 2 + underline 4 + strikeout 8 (default 1)\n"
        "  --colour C        a COLORREF (0x00BBGGRR) in decimal, or #RRGGBB (default the book's\n"
        "                    text colour)\n"
        "  --rect X,Y[,W,H]  where the text starts, in page pixels from the page's top left\n"
        "                    (default 52,274); the point must lie on the page. W and H are\n"
        "                    accepted and ignored: a title is as wide as its text\n"
        "  --replace         replace the title the page already has; without it such a page is\n"
        "                    refused and the book left as it was\n") + kPasswordLine;
    static const std::string illustration = std::string(
        "usage: qwbook-cli illustration BOOK --page N FILE --rect X,Y,W,H [--replace] [--password P]\n"
        "       qwbook-cli illustration BOOK --page N --delete [--password P]\n\n"
        "Stores FILE (BMP, JPEG, GIF, PNG, ...) as the illustration of page N (a row of 插图表),\n"
        "drawn into the rectangle; or deletes it with --delete. A file of at most 15888 bytes is\n"
        "stored as it is; a larger one is re-encoded at quality 50 (PNG stays PNG, the rest\n"
        "becomes JPEG), scaled down to the rectangle when it has more pixels. A FILE that is not a\n"
        "picture, or declares more than 100 million pixels, is refused and the book left as it\n"
        "was. Refuses a book with an edit password.\n"
        "  --page N          the page, numbered as 'pages' lists them\n"
        "  --rect X,Y,W,H    the rectangle in page pixels; it must lie wholly on the page (a picture\n"
        "                    across the spine is placed from the window)\n"
        "  --replace         replace the illustration the page already has; without it such a\n"
        "                    page is refused and the book left as it was\n") + kPasswordLine;
    static const std::string bake = std::string(
        "usage: qwbook-cli bake BOOK --page N [--password P]\n\n"
        "Merges the title and the illustration of page N into its picture and deletes both rows,\n"
        "as one change. The back cover and the closing blank page write the book's back cover\n"
        "(配置表.默认); a page with a row gets a new picture in that row; the filler page becomes a\n"
        "new last page. Refused for a page with neither, and for page 1 (it has no row). Refuses a\n"
        "book with an edit password.\n"
        "  --page N          the page, numbered as 'pages' lists them\n") + kPasswordLine;
    static const std::vector<Command> all = {
        {"title", "store or delete the title of a page", title.c_str(), runTitle},
        {"illustration", "store or delete the illustration of a page", illustration.c_str(), runIllustration},
        {"bake", "merge a page's title and illustration into its picture", bake.c_str(), runBake},
    };
    return all;
}

}  // namespace qw::cli
