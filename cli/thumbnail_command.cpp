// thumbnail: the book's front cover as a PNG, for file managers (desktop/qwbook.thumbnailer).
// associate: the file association of the window's "文件关联(.qwb)", without a window.

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <QGuiApplication>

#include "bookfile/book_database.h"
#include "bookfile/cover_thumbnail.h"
#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "cli/commands.h"
#include "common/app_settings.h"
#include "drawing/qt/qt_backend.h"
#include "services/file_association.h"

namespace qw::cli {
namespace {

namespace fs = std::filesystem;

// Used when --size is not given; it lies within the kMinThumbnailSize to kMaxThumbnailSize range
// that --size is checked against.
constexpr int kDefaultThumbnailSize = 256;

int runThumbnail(int argc, char** argv)
{
    // Expects two positionals, BOOK and OUT.png, with --size and --password optional.
    const ParsedArgs args = parseArgs(argc, argv, 1, {"--size", "--password"}, {});
    if (!args.error.empty())
        return usageError("thumbnail", args.error);
    if (args.positional.size() != 2)
        return usageError("thumbnail", "needs BOOK and OUT.png");
    int size = kDefaultThumbnailSize;
    if (auto text = args.option("--size")) {
        const char* end = text->data() + text->size();
        // The whole text must be a number: "12px" stops early (ptr != end) and "+5" fails in
        // from_chars, so both are refused, as is a value outside the range.
        auto [ptr, ec] = std::from_chars(text->data(), end, size);
        if (text->empty() || ec != std::errc() || ptr != end || size < bookfile::kMinThumbnailSize ||
            size > bookfile::kMaxThumbnailSize)
            return usageError("thumbnail", "--size needs a whole number from " +
                                               std::to_string(bookfile::kMinThumbnailSize) + " to " +
                                               std::to_string(bookfile::kMaxThumbnailSize) + ", not '" + *text + "'");
    }
    const std::string& book = args.positional[0];
    const std::string& out = args.positional[1];

    // Opens the database directly rather than a full session; only the cover is needed for the
    // thumbnail.
    bookfile::BookDatabase db;
    // An explicit --password wins; otherwise the environment or build default from
    // common::databasePassword is used.
    const std::string password = args.option("--password").value_or(common::databasePassword());
    if (Status st = db.open(book, password); !st.ok())
        return fail(st.toString());
    // The Qt backend draws through a QGuiApplication (offscreen unless the caller chose).
    const auto app = makeGuiApplication();
    auto backend = drawing::qt::createQtBackend();
    if (!backend.ok())
        return fail(backend.status().toString());
    auto png = bookfile::coverThumbnail(db, **backend, size);
    if (!png.ok())
        return fail(book + ": " + png.status().toString());
    // The PNG is written atomically, so an interrupted run does not leave a half-written OUT.png.
    if (Status st = writeFileAtomically(out, *png); !st.ok())
        return fail(st.toString());
    return 0;
}

// The window program beside this one, as an installation or a build tree lays them out.
std::string qwbookBesideUs()
{
    std::error_code ec;
    // /proc/self/exe resolves to this running executable. On failure "" is returned, which
    // runAssociate then refuses as not an executable file.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return (self.parent_path() / "qwbook").string();
}

int runAssociate(int argc, char** argv)
{
    // Accepts only --program and no positionals.
    const ParsedArgs args = parseArgs(argc, argv, 1, {"--program"}, {});
    if (!args.error.empty())
        return usageError("associate", args.error);
    if (!args.positional.empty())
        return usageError("associate", "takes no arguments");
    std::string program = args.option("--program").value_or(qwbookBesideUs());
    std::error_code ec;
    // The program must exist as a regular file and be executable by this user before anything is
    // written.
    if (program.empty() || !fs::is_regular_file(program, ec) || ::access(program.c_str(), X_OK) != 0)
        return fail("the program '" + program + "' is not an executable file");
    // The path is made absolute and normalized so the association does not depend on the current
    // folder: "./bin/../qwbook" run from /home/u becomes "/home/u/qwbook".
    program = fs::absolute(program, ec).lexically_normal().string();

    // Finds the per-user data and config folders from the environment; if they cannot be
    // determined, nothing is written.
    auto places = services::userPlacesFromEnvironment();
    if (!places.ok())
        return fail(places.status().toString());
    services::AssociationRequest request;
    request.program = program;
    if (Status st = services::associateBookFiles(request, *places); !st.ok())
        return fail(st.toString());
    std::printf("%s is the handler of %s for this user\n", program.c_str(), services::kBookMimeType);
    return 0;
}

}  // namespace

const std::vector<Command>& thumbnailCommands()
{
    // A static table built on first call; the usage strings are literals, so their pointers stay
    // valid.
    static const std::vector<Command> commands = {
        {"thumbnail", "write the book's front cover as a PNG thumbnail",
         "usage: qwbook-cli thumbnail BOOK OUT.png [--size N] [--password P]\n\n"
         "Reads only the cover row, so it is as quick for a long book as for a short one.\n"
         "  --size N       the longer side in pixels, 8 to 1024 (default 256); never enlarged\n"
         "  --password P   the book's database password (six digits) instead of the build's\n",
         runThumbnail},
        {"associate", "make qwbook the handler of .qwb files for this user",
         "usage: qwbook-cli associate [--program PATH]\n\n"
         "Writes the MIME type, the desktop entry, the icons and the default application under\n"
         "$XDG_DATA_HOME and $XDG_CONFIG_HOME (or ~/.local/share and ~/.config), then refreshes the\n"
         "MIME and desktop databases where their tools are installed.\n"
         "  --program PATH the qwbook program to start (default: the qwbook beside qwbook-cli)\n",
         runAssociate},
    };
    return commands;
}

}  // namespace qw::cli
