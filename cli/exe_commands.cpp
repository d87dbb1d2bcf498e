// build-exe and unpack-exe: the builder window's "确 定" and opening a reader as a book, without a
// window, through the same session calls.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bookfile/book_session_exe.h"
#include "bookfile/reader_program.h"
#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "cli/commands.h"

namespace qw::cli {
namespace {

// Lone line feeds become CR LF, as the builder window's multi-line box gives its text.
std::string withCrLf(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Existing CR LF pairs are left as they are, and a line feed at the very start gets a CR:
        // "a\nb\r\nc" becomes "a\r\nb\r\nc".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

int runBuildExe(int argc, char** argv)
{
    // Parsing starts at 1 to skip the subcommand name. Any option given more than once keeps its
    // last value.
    ParsedArgs args = parseArgs(argc, argv, 1,
                                {"-o", "--version", "--name", "--author", "--link", "--description", "--copyright",
                                 "--about-file", "--icon", "--reader-program", "--password"},
                                {"--password-stdin"});
    // A parse error is reported before the count problem, since a failed parse may leave the
    // positional list incomplete.
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("build-exe", args.error.empty() ? "expected one BOOK" : args.error);
    const auto out = args.option("-o");
    if (!out || out->empty())
        return usageError("build-exe", "give the reader's path with -o OUT.exe");
    // Applied before the book is opened below, so the given password is in place when the session
    // opens it.
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("build-exe", e);

    // Fields start from the defaults, and each text option overrides only its own field. An option
    // given with an empty value, such as --author "", sets that field empty rather than keeping
    // the default.
    bookfile::ReaderFields fields = bookfile::defaultReaderFields();
    const std::pair<const char*, std::string*> texts[] = {
        {"--version", &fields.version.version}, {"--name", &fields.version.name},
        {"--author", &fields.version.author},   {"--link", &fields.version.link},
        {"--description", &fields.version.description}, {"--copyright", &fields.version.copyright}};
    for (const auto& [name, field] : texts) {
        if (const auto v = args.option(name))
            *field = *v;
    }
    if (const auto about = args.option("--about-file")) {
        auto bytes = readWholeFile(*about);
        if (!bytes.ok())
            return fail(bytes.status().toString());
        // The about text is read as bytes and converted to text, then its lone line feeds are
        // turned into CR LF.
        fields.about = withCrLf(std::string(common::asText(*bytes)));
    }
    // Stays empty when no --icon is given.
    common::Bytes icon;
    if (const auto path = args.option("--icon")) {
        auto bytes = readWholeFile(*path);
        if (!bytes.ok())
            return fail(bytes.status().toString());
        icon = std::move(*bytes);
    }
    // Declared outside the if so the bytes that `program` points into live until buildReader has
    // run; without --reader-program, `program` stays the built-in reader.
    common::Bytes otherProgram;
    common::ByteSpan program = bookfile::readerProgram();
    if (const auto path = args.option("--reader-program")) {
        auto bytes = readWholeFile(*path);
        if (!bytes.ok())
            return fail(bytes.status().toString());
        otherProgram = std::move(*bytes);
        program = otherProgram;
    }
    if (args.flag("--password-stdin")) {
        std::string line;
        std::getline(std::cin, line);
        // Only the first line is used, and a trailing CR from a CR LF ending is dropped; empty
        // input gives an empty password.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        fields.password = line;
    }

    // Every input file and standard input are read before the book is opened, so a bad path fails
    // without creating a session.
    auto book = openSession(args.positional[0]);
    if (!book.ok())
        return fail(book.status().toString());
    bookfile::ReaderBuildReport report;
    const Status built = bookfile::buildReader(*(*book)->session, fields, icon, *out, program, {}, &report);
    if (!built.ok())
        return fail(built.toString());
    // An unusable icon only warns: the reader is still written, and the exit code stays 0.
    if (report.customIcon && !report.iconStatus.ok())
        std::fprintf(stderr, "qwbook-cli: warning: the icon was not used: %s\n", report.iconStatus.toString().c_str());
    // The path from the report is printed rather than the -o text, since ".exe" may have been
    // added; for example, "out.exe: 12 pages, 345678 bytes".
    std::printf("%s: %d pages, %llu bytes\n", report.path.c_str(), (*book)->session->pageCount(),
                static_cast<unsigned long long>(report.bytes));
    return 0;
}

int runUnpackExe(int argc, char** argv)
{
    // No session or Qt application is created for this command; unpackReader works from the two
    // paths alone.
    ParsedArgs args = parseArgs(argc, argv, 1, {"-o"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("unpack-exe", args.error.empty() ? "expected one READER.exe" : args.error);
    const auto out = args.option("-o");
    if (!out || out->empty())
        return usageError("unpack-exe", "give the new book's path with -o BOOK.qwb");
    // Refused only when both paths name the same existing file; an -o path that does not exist yet
    // passes.
    if (sameFile(args.positional[0], *out))
        return fail("the book would replace the reader it is read from");
    if (Status st = bookfile::unpackReader(args.positional[0], *out); !st.ok())
        return fail(st.toString());
    std::printf("%s\n", out->c_str());
    return 0;
}

}  // namespace

const std::vector<Command>& exeCommands()
{
    // The help texts are static so the c_str pointers stored in the static Command list stay valid
    // for the whole run.
    static const std::string buildExe =
        "usage: qwbook-cli build-exe BOOK -o OUT.exe [--version V] [--name N] [--author A] [--link L]\n"
        "                            [--description D] [--copyright C] [--about-file F] [--icon X.ico]\n"
        "                            [--password-stdin] [--reader-program P.exe] [--password P]\n\n"
        "Writes a stand-alone Windows reader of the book: the reader program with the book, a version\n"
        "record and an icon in its resources. \".exe\" is added unless the file name holds it. The\n"
        "file is written beside OUT and renamed over it at the end: a failure leaves OUT as it was.\n"
        "  --version V        file version, four numbers joined by \",\" (default 1,0,0,0)\n"
        "  --name, --author, --link, --description, --copyright\n"
        "                     the version record's texts (defaults name qwbook; an empty author\n"
        "                     leaves CompanyName out)\n"
        "  --about-file F     the reader's about text, UTF-8 (default: qwbook's three lines)\n"
        "  --icon X.ico       its first image becomes the program's icon (32 x 32, 32 bits\n"
        "                     per pixel shows best); a bad icon is named and left out\n"
        "  --password-stdin   the reading password, the first line of standard input\n"
        "  --reader-program P the reader program to carry instead of the built-in one\n"
        "  --password P       the book's database password (six digits) instead of the build's\n";
    static const std::string unpackExe =
        "usage: qwbook-cli unpack-exe READER.exe -o BOOK.qwb\n\n"
        "Writes the book a reader executable carries as a new book: its pages (pictures byte for\n"
        "byte) and texts, settings, back cover, backgrounds, titles, illustrations and music list.\n"
        "The new book has no edit password. An existing BOOK is replaced whole or not at all.\n";
    static const std::vector<Command> all = {
        {"build-exe", "write a stand-alone Windows reader of a book", buildExe.c_str(), runBuildExe},
        {"unpack-exe", "write the book a reader executable carries as a new book", unpackExe.c_str(), runUnpackExe},
    };
    return all;
}

}  // namespace qw::cli
