/*
 * Builds what a command needs to work on a book without a window: an offscreen Qt application, the
 * Qt drawing backend, an engine on that backend and a BookSession on both. makeSession creates
 * them in that order, openSession and openForEditing add opening, password and lock checks, and
 * CliSession's destructor tears them down in reverse. The other functions are helpers shared by
 * the commands, for page checks, whole-file reads, atomic writes and path comparison.
 */
#include "cli/cli_session.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/app_settings.h"
#include "drawing/qt/qt_backend.h"

namespace qw::cli {

std::unique_ptr<QGuiApplication> makeGuiApplication()
{
    // Only an unset or empty platform is replaced, so a platform the user chose is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's notes about the session (no XDG_RUNTIME_DIR and the like) are not ours to print:
    // errors are one line each, and pictures do not depend on them.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "qwbook-cli: qt: %s\n", message.toLocal8Bit().constData());
    });
    static int argc = 1;
    static char name[] = "qwbook-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

CliSession::CliSession() = default;

CliSession::~CliSession()
{
    // The session borrows the engine and the backend, the engine the backend.
    session.reset();
    engine.reset();
    backend.reset();
    app.reset();
}

std::string applyPasswordOption(const ParsedArgs& args)
{
    const std::optional<std::string> password = args.option("--password");
    if (!password)
        return {};
    // The variable is only honoured in its valid form; anything else would silently fall back
    // to the build's password.
    if (!common::isValidDatabasePassword(*password))
        return "--password needs the six digits of a book's database password";
    ::setenv("QWBOOK_DB_PASSWORD", password->c_str(), 1);
    return {};
}

Result<std::unique_ptr<CliSession>> makeSession()
{
    auto book = std::make_unique<CliSession>();
    // The application comes before the backend because the backend lays out text through Qt.
    book->app = makeGuiApplication();
    auto backend = drawing::qt::createQtBackend();
    // On failure the partly built session is destroyed here, with only the application to release.
    if (!backend.ok())
        return backend.status();
    book->backend = std::move(*backend);
    // The engine and session keep references to the objects owned by the same CliSession.
    book->engine = std::make_unique<engine::BookEngine>(*book->backend);
    // Reading commands leave the book to a window that has it open; a write takes the lock.
    book->session = std::make_unique<bookfile::BookSession>(*book->backend, *book->engine, jet::defaultFileSystem(),
                                                            bookfile::LockPolicy::WhenWriting);
    return book;
}

Result<std::unique_ptr<CliSession>> openSession(const std::string& path)
{
    auto book = makeSession();
    if (!book.ok())
        return book.status();
    // Only a wrong password gets a message naming the path; any other failure is passed on as it
    // is.
    if (Status st = (*book)->session->open(path); !st.ok())
        return st.code() == StatusCode::WrongPassword
                   ? Status::wrongPassword(path + ": the database password does not match")
                   : st;
    return book;
}

Status requireEditable(const CliSession& book)
{
    if (!book.session->editUnlocked())
        return Status::permissionDenied(book.session->path() + ": the book has an edit password");
    return Status();
}

Status requirePage(const CliSession& book, int page)
{
    const int pages = book.session->pageCount();
    // With 12 pages, page 0 gives "page 0 is not a page of BOOK (pages 1 to 12)"; a book with no
    // pages refuses every page.
    if (page < 1 || page > pages)
        return Status::invalidArgument("page " + std::to_string(page) + " is not a page of " +
                                       book.session->path() + " (pages 1 to " + std::to_string(pages) + ")");
    return Status();
}

Status writeFileAtomically(const std::string& path, std::span<const std::byte> bytes)
{
    QSaveFile file(QFile::decodeName(QByteArray(path.c_str())));
    if (!file.open(QIODevice::WriteOnly))
        return Status::ioError("cannot write " + path + ": " + file.errorString().toStdString());
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        // Discards the temporary file, so the existing file stays untouched.
        file.cancelWriting();
        return Status::ioError("cannot write " + path + ": " + file.errorString().toStdString());
    }
    // The rename over `path` happens here; a failure leaves the old file in place.
    if (!file.commit())
        return Status::ioError("cannot write " + path + ": " + file.errorString().toStdString());
    return Status();
}

Result<common::Bytes> readWholeFile(const std::string& path)
{
    std::error_code ec;
    // The error_code form does not throw for a missing path. A folder gets its own message instead
    // of the plain one below.
    if (std::filesystem::is_directory(path, ec))
        return Status::ioError("cannot read " + path + ": it is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Status::ioError("cannot read " + path);
    common::Bytes out;
    char buf[65536];
    // The last short read fails but still reports its byte count, so the tail is kept. A
    // 70000-byte file reads 65536, then 4464, then stops.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        const auto* p = reinterpret_cast<const std::byte*>(buf);
        out.insert(out.end(), p, p + in.gcount());
    }
    // Only bad() is an I/O error; end of file sets eof and fail, which the loop expects.
    if (in.bad())
        return Status::ioError("cannot read " + path);
    return out;
}

bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    // A path that does not exist sets ec and yields false, so a new output file never counts as
    // the same file.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

Result<std::unique_ptr<CliSession>> openForEditing(const std::string& path)
{
    auto book = openSession(path);
    if (!book.ok())
        return book;
    // The edit-password check comes first, so a protected book is refused without being locked.
    QW_RETURN_IF_ERROR(requireEditable(**book));
    // Refused before any work when another program has the book open.
    QW_RETURN_IF_ERROR((*book)->session->lockForWriting());
    return book;
}

std::string pageListText(const std::vector<int>& pages)
{
    std::string text;
    // {5, 7} gives "5 7" and an empty list gives "".
    for (int page : pages)
        text += (text.empty() ? "" : " ") + std::to_string(page);
    return text;
}

}  // namespace qw::cli
