// render and animate: the book shown by the engine exactly as the viewer window sets it up
// (app/main_window.cpp: loadBook, turnPage), written out as PNG pictures.

#include "cli/render_commands.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bookfile/book_database.h"
#include "bookfile/book_reader.h"
#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "cli/commands.h"
#include "common/app_settings.h"
#include "drawing/qt/qt_backend.h"
#include "engine/book_engine.h"
#include "engine/viewer_rules.h"

namespace qw::cli {
namespace {

namespace fs = std::filesystem;
using engine::FlipMode;

// A turn still running after this many frames never ends by itself; four digits keep the
// frame names in order.
constexpr int kMaxFrames = 9999;
constexpr std::uint32_t kDefaultSeed = 1;
// Qt's PNG quality; 85 picks a fast zlib level: a frame takes about a third of the time of the
// default for about a fifth more bytes.
constexpr int kPngQuality = 85;

// The open book on the engine; members are destroyed engine first, application last.
struct ShownBook {
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<drawing::Backend> backend;
    std::unique_ptr<engine::BookEngine> engine;
    bookfile::BookSettings settings;

    int spreadCount() const { return engine->pageCount() / 2; }
};

QString qtPath(const fs::path& p) { return QFile::decodeName(QByteArray(p.c_str())); }

std::string spreadRangeError(int spread, const std::string& book, int spreads)
{
    return "spread " + std::to_string(spread) + " is out of range: " + book + " has spreads 1 to " +
           std::to_string(spreads);
}

// Reads the book as the window's LoadBook does and rests it on `spread`: the canvas then holds
// what the window shows. The spread is set before init, as the window does before a load, so
// that init composes it.
Status restOn(ShownBook& book, const std::string& path, const std::string& password, int spread)
{
    auto db = std::make_shared<bookfile::BookDatabase>();
    if (Status st = db->open(path, password); !st.ok())
        return st.code() == StatusCode::WrongPassword
                   ? Status::wrongPassword(path + ": the database password does not match")
                   : st;
    auto backend = drawing::qt::createQtBackend();
    if (!backend.ok())
        return backend.status();
    book.backend = std::move(*backend);
    // The pictures stay in the file; the engine reads those of the spreads it draws.
    auto read = bookfile::readBookLazily(db, *book.backend, bookfile::BookSettings{});
    if (!read.ok())
        return Status::corruption(path + " is not a readable book: " + read.status().message());
    std::shared_ptr<engine::PageSource> pages = bookfile::pageSourceOf(*read);
    const int spreads = pages->pageCount() / 2;
    if (spread < 1 || spread > spreads)
        return Status::invalidArgument(spreadRangeError(spread, path, spreads));

    book.engine = std::make_unique<engine::BookEngine>(*book.backend);
    book.engine->jumpToSpread(spread);
    QW_RETURN_IF_ERROR(book.engine->init(read->pageWidth, read->pageHeight, std::move(pages),
                                         std::move(read->loaded.content), bookfile::lookOf(read->settings),
                                         read->settings.font.pageShadow, read->settings.numberPattern));
    book.settings = read->settings;
    book.engine->step();
    return Status();
}

// Written to a temporary file beside `path` and renamed over it, so a failure leaves no half
// picture and an existing file whole.
Status writePng(const QImage& image, const fs::path& path)
{
    QSaveFile file(qtPath(path));
    if (!file.open(QIODevice::WriteOnly))
        return Status::ioError("cannot write " + path.string() + ": " + file.errorString().toStdString());
    QImageWriter writer(&file, "png");
    writer.setQuality(kPngQuality);
    if (!writer.write(image)) {
        file.cancelWriting();
        return Status::ioError("cannot write " + path.string() + ": " + writer.errorString().toStdString());
    }
    if (!file.commit())
        return Status::ioError("cannot write " + path.string() + ": " + file.errorString().toStdString());
    return Status();
}

Status writeCanvas(const ShownBook& book, const fs::path& path)
{
    const drawing::Surface* canvas = book.engine->canvas();
    if (!canvas)
        return Status::invalidArgument("the engine has no canvas");
    return writePng(drawing::qt::toQImage(*canvas), path);
}

// Spreads out of the book's range are the book's error (exit 1), not the command line's.
constexpr int kMinInt = std::numeric_limits<int>::min();
constexpr int kMaxInt = std::numeric_limits<int>::max();

// "" when `name` holds a whole number in [min, max]; else the usage error to print.
template <typename T>
std::string readNumber(const ParsedArgs& args, const char* name, T min, T max, T& out)
{
    const std::optional<std::string> text = args.option(name);
    if (!text)
        return std::string(name) + " is required";
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, out);
    if (ec != std::errc() || ptr != end || text->empty() || out < min || out > max)
        return std::string(name) + " needs a whole number" +
               (min == std::numeric_limits<T>::min() && max == std::numeric_limits<T>::max()
                    ? std::string()
                    : " from " + std::to_string(min) + " to " + std::to_string(max)) +
               ", not '" + *text + "'";
    return {};
}

std::string outputOf(const ParsedArgs& args)
{
    return args.option("-o").value_or(args.option("--output").value_or(""));
}

std::string passwordOf(const ParsedArgs& args)
{
    return args.option("--password").value_or(common::databasePassword());
}

bool isFlipMode(int k) { return (k >= 0 && k <= 12) || k == static_cast<int>(FlipMode::Random); }

// Opening the book or closing it onto a cover is the curl whatever the flip mode, as in the
// window; a jump that starts or ends on a cover counts too.
bool touchesCover(int from, int to, int pageCount)
{
    const bool forward = to > from;
    return engine::isCoverTurn(from, pageCount, forward) || engine::isCoverTurn(to + (forward ? -1 : 1), pageCount, forward);
}

// Frames written into a folder; unless kept, they and a folder made for them go again, so a
// failed run leaves no partial animation.
class FrameFolder {
public:
    explicit FrameFolder(fs::path dir) : m_dir(std::move(dir)) {}
    FrameFolder(const FrameFolder&) = delete;
    FrameFolder& operator=(const FrameFolder&) = delete;
    ~FrameFolder()
    {
        if (m_kept)
            return;
        std::error_code ec;
        for (const fs::path& p : m_written)
            fs::remove(p, ec);
        if (m_made)
            fs::remove(m_dir, ec);  // only when empty
    }

    Status prepare()
    {
        std::error_code ec;
        m_made = fs::create_directories(m_dir, ec);
        if (ec)
            return Status::ioError("cannot create " + m_dir.string() + ": " + ec.message());
        for (fs::directory_iterator it(m_dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind("frame-", 0) == 0 && name.size() > 4 && name.ends_with(".png"))
                return Status::invalidArgument(m_dir.string() + " already holds frames (" + name +
                                               "); give a new or empty folder");
        }
        if (ec)
            return Status::ioError("cannot read " + m_dir.string() + ": " + ec.message());
        return Status();
    }

    Status add(const ShownBook& book)
    {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04zu.png", m_written.size() + 1);
        const fs::path path = m_dir / name;
        QW_RETURN_IF_ERROR(writeCanvas(book, path));
        m_written.push_back(path);
        return Status();
    }

    int count() const { return static_cast<int>(m_written.size()); }
    void keep() { m_kept = true; }

private:
    fs::path m_dir;
    std::vector<fs::path> m_written;
    bool m_made = false;
    bool m_kept = false;
};

// Starts the turn as the window's turnPage does. Returns the note to show when the mode asked
// for is not the one that runs.
Result<std::string> startTurn(ShownBook& book, int to, int modeNumber, std::uint32_t seed)
{
    engine::BookEngine& e = *book.engine;
    const int from = e.currentSpreadNumber();
    const bool forward = to > from;
    const auto mode = static_cast<FlipMode>(modeNumber);
    e.seedRandom(seed);
    if (touchesCover(from, to, e.pageCount())) {
        e.goToSpread(to);
        return std::string(mode == FlipMode::Curl ? ""
                                                  : "opening or closing the book always uses the page curl");
    }
    if (mode != FlipMode::Curl) {
        e.turn(mode, to, forward);
        return std::string();
    }
    e.setFlipSpeed(engine::keptTurnSpeed(0, book.settings.flipSpeed));
    e.goToSpread(to);
    return std::string();
}

// Steps the turn to its end, one frame file per step.
Status playTurn(ShownBook& book, FrameFolder& frames)
{
    do {
        if (frames.count() == kMaxFrames)
            return Status::invalidArgument("the turn did not end within " + std::to_string(kMaxFrames) +
                                           " frames");
        book.engine->step();
        QW_RETURN_IF_ERROR(frames.add(book));
    } while (!book.engine->idle());
    return Status();
}

}  // namespace

const char* const kRenderSummary = "write the resting spread of a book as PNG";
const char* const kRenderUsage =
    "usage: qwbook-cli render BOOK --spread N -o OUT.png [--password P]\n\n"
    "Opens BOOK as the viewer does, rests it on spread N and writes what the window shows:\n"
    "both pages, 2 x page width by page height, with the colour key RGB(230,230,255) where the\n"
    "window is see-through. Spread 1 is the book closed on its front cover, the last spread the\n"
    "book closed on its back cover. OUT.png is replaced whole or not at all. A page whose picture\n"
    "is damaged shows its side's default background; it is named on stderr.\n"
    "  --spread N     the spread to show (1 = closed on the front cover)\n"
    "  -o OUT.png     the picture to write (also --output)\n"
    "  --password P   open the file with database password P instead of the book password\n";

const char* const kAnimateSummary = "write every frame of one page turn as PNG";
const char* const kAnimateUsage =
    "usage: qwbook-cli animate BOOK --spread N --to M --mode K -o DIR [--seed S] [--password P]\n\n"
    "Rests BOOK on spread N, turns to spread M as the viewer window does and writes every frame\n"
    "of the turn as DIR/frame-0001.png, frame-0002.png, ... (DIR is made when missing and must\n"
    "hold no frames yet). The last frame shows spread M as the window is left after the turn.\n"
    "Prints the number of frames. A failed run leaves no frames behind.\n"
    "Modes: 0 the page curl at the book's flip speed (程序速度), 1 ... 12 the transitions ms1 ...\n"
    "ms12, 88 one of 0 ... 12 drawn at random. As in the window, opening or closing the book (a\n"
    "turn from or to the first or last spread) is always the page curl; those turns and a random\n"
    "draw of 0 curl at the engine's default speed, which a freshly loaded book has.\n"
    "  --spread N     the spread the book rests on first\n"
    "  --to M         the spread to turn to (M < N turns back)\n"
    "  --mode K       the flip mode: 0 ... 12 or 88\n"
    "  -o DIR         the folder for the frames (also --output)\n"
    "  --seed S       seed of the random draws (mode 88, the dissolves 1 and 11); default 1, so\n"
    "                 the same command gives the same frames\n"
    "  --password P   open the file with database password P instead of the book password\n";

int runRender(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--spread", "-o", "--output", "--password"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("render", args.error.empty() ? "expected one BOOK" : args.error);
    int spread = 0;
    if (std::string e = readNumber(args, "--spread", kMinInt, kMaxInt, spread); !e.empty())
        return usageError("render", e);
    const std::string out = outputOf(args);
    if (out.empty())
        return usageError("render", "-o OUT.png is required");

    std::error_code ec;
    if (fs::equivalent(out, args.positional[0], ec))
        return fail(out + " is the book itself; the picture would replace it");

    ShownBook book;
    book.app = makeGuiApplication();
    if (Status st = restOn(book, args.positional[0], passwordOf(args), spread); !st.ok())
        return fail(st.toString());
    if (Status st = writeCanvas(book, out); !st.ok())
        return fail(st.toString());
    std::vector<int> shown;
    for (int page : book.engine->damagedPages())
        if ((page + 1) / 2 == spread)
            shown.push_back(page);
    if (!shown.empty())
        std::fprintf(stderr, "qwbook-cli: damaged pictures drawn as the default background, pages: %s\n",
                     pageListText(shown).c_str());
    return 0;
}

int runAnimate(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1,
                                {"--spread", "--to", "--mode", "--seed", "-o", "--output", "--password"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("animate", args.error.empty() ? "expected one BOOK" : args.error);
    int from = 0;
    int to = 0;
    int mode = 0;
    std::uint32_t seed = kDefaultSeed;
    if (std::string e = readNumber(args, "--spread", kMinInt, kMaxInt, from); !e.empty())
        return usageError("animate", e);
    if (std::string e = readNumber(args, "--to", kMinInt, kMaxInt, to); !e.empty())
        return usageError("animate", e);
    if (std::string e = readNumber(args, "--mode", 0, 88, mode); !e.empty() || !isFlipMode(mode))
        return usageError("animate", "--mode needs 0 ... 12 or 88");
    if (args.option("--seed")) {
        if (std::string e = readNumber(args, "--seed", std::uint32_t{0},
                                       std::numeric_limits<std::uint32_t>::max(), seed);
            !e.empty())
            return usageError("animate", e);
    }
    const std::string dir = outputOf(args);
    if (dir.empty())
        return usageError("animate", "-o DIR is required");

    ShownBook book;
    book.app = makeGuiApplication();
    const std::string& path = args.positional[0];
    if (Status st = restOn(book, path, passwordOf(args), from); !st.ok())
        return fail(st.toString());
    if (to < 1 || to > book.spreadCount())
        return fail(spreadRangeError(to, path, book.spreadCount()));
    if (to == from)
        return fail("the book already rests on spread " + std::to_string(to) + ": there is no turn to draw");

    FrameFolder frames(dir);
    if (Status st = frames.prepare(); !st.ok())
        return fail(st.toString());
    auto note = startTurn(book, to, mode, seed);
    if (!note.ok())
        return fail(note.status().toString());
    if (!note->empty())
        std::fprintf(stderr, "qwbook-cli animate: note: %s\n", note->c_str());
    if (Status st = playTurn(book, frames); !st.ok())
        return fail(st.toString());
    if (book.engine->currentSpreadNumber() != to)
        return fail("the turn was cancelled; the book stayed on spread " +
                    std::to_string(book.engine->currentSpreadNumber()));
    frames.keep();
    std::printf("%d frames written to %s\n", frames.count(), dir.c_str());
    return 0;
}

}  // namespace qw::cli
