#include "cli/music_command.h"

#include <QStringDecoder>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "common/gbk.h"
#include "services/music_list.h"

namespace qw::cli {
namespace {

const char* reasonText(services::SkipReason reason)
{
    switch (reason) {
    case services::SkipReason::None:
        return "playable";
    case services::SkipReason::Empty:
        return "empty line";
    case services::SkipReason::NotHttp:
        return "not an http or https address";
    case services::SkipReason::NoHost:
        return "no host";
    case services::SkipReason::BadCharacter:
        return "control character";
    case services::SkipReason::TooLong:
        return "too long";
    }
    return "";
}

// Which entries the player will pass over, on stderr: the list is stored or shown whole anyway.
void noteSkipped(const std::vector<std::string>& entries)
{
    std::fflush(stdout);  // after what was printed, when both go to one place
    const services::PlayListReport report = services::checkPlayList(entries);
    if (report.skipped == 0)
        return;
    std::fprintf(stderr, "qwbook-cli: note: %d of %d entries are never played:\n", report.skipped, report.entries);
    for (const services::SkippedEntry& e : report.shown)
        std::fprintf(stderr, "  line %d (%s)%s%s\n", e.line, reasonText(e.reason), e.text.empty() ? "" : ": ",
                     e.text.c_str());
    if (report.skipped > static_cast<int>(report.shown.size()))
        std::fprintf(stderr, "  and %d more\n", report.skipped - static_cast<int>(report.shown.size()));
}

// One entry a line; control characters inside an entry would break the lines, so they show as '?'.
void printEntries(const std::vector<std::string>& entries)
{
    for (std::string e : entries) {
        for (char& c : e)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '?';
        std::printf("%s\n", e.c_str());
    }
}

// Lines of a UTF-8 text file: LF or CR LF ends a line; a final line end adds no empty entry.
Result<std::vector<std::string>> readListFile(const std::string& path)
{
    auto bytes = readWholeFile(path);
    if (!bytes.ok())
        return bytes.status();
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder is lazy: only the conversion to QString runs it.
    const QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (utf8.hasError())
        return Status::invalidArgument(path + ": not UTF-8 text");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        start = next;
    }
    return lines;
}

// Characters the book's GBK text cannot hold; each is stored as '?'.
std::size_t charactersOutsideGbk(const std::vector<std::string>& entries)
{
    std::size_t lost = 0;
    for (const std::string& e : entries)
        lost += common::charactersOutsideGbk(e);
    return lost;
}

int runMusic(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--password", "--set-file"}, {"--clear"});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("music", args.error.empty() ? "expected one BOOK" : args.error);
    const std::optional<std::string> listFile = args.option("--set-file");
    if (listFile && args.flag("--clear"))
        return usageError("music", "--set-file and --clear exclude each other");
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("music", e);

    std::vector<std::string> entries;
    if (listFile) {
        auto lines = readListFile(*listFile);
        if (!lines.ok())
            return fail(lines.status().toString());
        entries = std::move(*lines);
    }
    auto book = openSession(args.positional[0]);
    if (!book.ok())
        return fail(book.status().toString());
    bookfile::BookSession& s = *(*book)->session;

    if (!listFile && !args.flag("--clear")) {
        const common::Bytes& stored = s.settings().musicList;
        entries = services::splitPlayList(common::asText(stored));
        printEntries(entries);
        noteSkipped(entries);
        return 0;
    }
    if (Status st = requireEditable(**book); !st.ok())
        return fail(st.toString());
    if (const std::size_t lost = charactersOutsideGbk(entries); lost > 0)
        std::fprintf(stderr, "qwbook-cli: warning: %zu characters have no GBK form and are stored as '?'\n", lost);
    const std::string stored = services::joinPlayList(entries);
    if (Status st = s.setMusicList(common::asBytes(stored)); !st.ok())
        return fail(st.toString());
    std::printf("%s: %zu entries\n", s.path().c_str(), entries.size());
    noteSkipped(entries);
    return 0;
}

}  // namespace

const Command& musicCommand()
{
    static const Command command = {
        "music", "print or store a book's background-music list",
        "usage: qwbook-cli music BOOK [--set-file LIST.txt | --clear] [--password P]\n\n"
        "Without an option, prints the entries of the book's music list, one a line (control\n"
        "characters inside an entry shown as '?'). On stderr, a note names the entries that are\n"
        "never played: only http and https addresses are.\n"
        "  --set-file LIST.txt  store the lines of LIST.txt (UTF-8; LF or CR LF) as the list\n"
        "  --clear              store an empty list\n"
        "  --password P         the book's database password (six digits) instead of the build's\n",
        runMusic};
    return command;
}

}  // namespace qw::cli
