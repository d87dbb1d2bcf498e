/*
 * Implements two subcommands: settings, which shows or changes a book's settings row, and
 * password, which sets or removes the edit password. settings gathers the --set options into a
 * name-to-value map and opens the book. With no --set it prints the current form; otherwise it
 * copies the given values over the current form, checks the form, reads any background files, and
 * makes one updateSettings call. password reads one or two lines from standard input, prompting
 * without echo on a terminal, and hands them to changeEditPassword. settingsCommands builds each
 * usage text once in a function-local static, so the c_str pointers it hands out stay valid for
 * the whole run.
 */
#include "cli/settings_commands.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bookfile/picture_ops.h"
#include "bookfile/settings_form.h"
#include "cli/cli_options.h"
#include "cli/cli_session.h"

namespace qw::cli {
namespace {

using bookfile::SettingsForm;

// Appended to both usage texts, so the --password wording is the same in each.
const char* const kPasswordLine =
    "  --password P   the book's database password (six digits) instead of the build's\n";

// The settings window's text fields under their command-line names, in the window's order.
struct TextField {
    // The name used both in --set NAME=VALUE and in the printed 'NAME = VALUE' lines.
    const char* name;
    // Pointer to the SettingsForm string this name edits, used as form.*member for both reading
    // and writing.
    std::string SettingsForm::*member;
};
// The array order is the print order of printSettings, and textField searches it from the start.
const TextField kTextFields[] = {
    {"width", &SettingsForm::windowWidth},
    {"height", &SettingsForm::windowHeight},
    {"text-left", &SettingsForm::textLeft},
    {"text-top", &SettingsForm::textTop},
    {"text-width", &SettingsForm::textWidth},
    {"text-height", &SettingsForm::textHeight},
    {"flip-speed", &SettingsForm::flipSpeed},
    {"drag-speed", &SettingsForm::dragSpeed},
    {"start-page", &SettingsForm::startPage},
    {"shadow-colour", &SettingsForm::shadowColour},
    {"font-name", &SettingsForm::fontName},
    {"font-size", &SettingsForm::fontSize},
    {"font-colour", &SettingsForm::fontColour},
    {"font-style", &SettingsForm::fontStyle},
    {"number-x", &SettingsForm::numberX},
    {"number-y", &SettingsForm::numberY},
    {"number-pattern", &SettingsForm::numberPattern},
};
// These four names are handled outside kTextFields: page-shadow is a bool field, and the
// background names take picture files rather than text.
constexpr const char* kPageShadow = "page-shadow";
constexpr const char* kLeftBackground = "left-background";
constexpr const char* kRightBackground = "right-background";
constexpr const char* kBackgrounds = "backgrounds";

// Linear search by exact, case-sensitive name. Returns nullptr for the four special names too, so
// callers test those separately.
const TextField* textField(std::string_view name)
{
    for (const TextField& f : kTextFields)
        if (name == f.name)
            return &f;
    return nullptr;
}

// The full set of names --set accepts; readAssignments refuses anything else before the book is
// opened.
bool knownName(std::string_view name)
{
    return textField(name) || name == kPageShadow || name == kLeftBackground || name == kRightBackground ||
        name == kBackgrounds;
}

// The --set options as name -> value; "" when they are well formed, else the usage error.
std::string readAssignments(const ParsedArgs& args, std::map<std::string, std::string>& out)
{
    // Options other than --set (for example --password) are skipped here and handled by their own
    // code.
    for (const auto& [option, assignment] : args.options) {
        if (option != "--set")
            continue;
        // Only the first '=' splits the pair, so "number-pattern=a=b" gives the value "a=b". An
        // empty value such as "font-name=" is accepted here and left for checkSettingsForm to
        // judge.
        const std::size_t eq = assignment.find('=');
        if (eq == std::string::npos)
            return "--set needs NAME=VALUE, not '" + assignment + "'";
        const std::string name = assignment.substr(0, eq);
        if (!knownName(name))
            return "unknown setting '" + name + "'";
        // emplace does not overwrite, so a second --set with the same name is refused rather than
        // silently winning.
        if (!out.emplace(name, assignment.substr(eq + 1)).second)
            return "setting '" + name + "' is given twice";
    }
    // backgrounds fills both halves, so combining it with either single side would give two
    // sources for one picture.
    if (out.count(kBackgrounds) && (out.count(kLeftBackground) || out.count(kRightBackground)))
        return "backgrounds=FILE sets both backgrounds; it does not go with left-background or right-background";
    return {};
}

// Matching is exact and case-sensitive: "On" or "yes" give nullopt, and runSettings turns that
// into a refusal.
std::optional<bool> onOff(std::string_view v)
{
    if (v == "on" || v == "true" || v == "1")
        return true;
    if (v == "off" || v == "false" || v == "0")
        return false;
    return std::nullopt;
}

// Prints "-" for no stored picture and "?" when the backend cannot read the bytes; otherwise
// WIDTHxHEIGHT, e.g. "400x600".
std::string pictureSize(drawing::Backend& backend, const common::Bytes& picture)
{
    if (picture.empty())
        return "-";
    auto size = backend.imageSize(picture);
    return size.ok() ? std::to_string(size->width) + "x" + std::to_string(size->height) : "?";
}

void printSettings(CliSession& book)
{
    const bookfile::BookSettings& s = book.session->settings();
    const SettingsForm form = bookfile::settingsFormOf(s);
    for (const TextField& f : kTextFields) {
        // Prints each field from the form the window would show, not the raw settings row.
        std::printf("%s = %s\n", f.name, (form.*f.member).c_str());
        // page-shadow is printed right after font-style, matching its place in the usage table.
        if (f.member == &SettingsForm::fontStyle)
            std::printf("%s = %s\n", kPageShadow, form.pageShadow ? "on" : "off");
    }
    std::printf("%s = %s\n", kLeftBackground, pictureSize(*book.backend, s.leftBackground).c_str());
    std::printf("%s = %s\n", kRightBackground, pictureSize(*book.backend, s.rightBackground).c_str());
}

// The background pictures the --set options name, read (and split) before anything is written.
struct Backgrounds {
    std::optional<common::Bytes> left;
    std::optional<common::Bytes> right;
};

// Reads every named file before any change is written, so an unreadable file leaves the book
// untouched. A side that is not named stays nullopt.
Result<Backgrounds> readBackgrounds(CliSession& book, const std::map<std::string, std::string>& set)
{
    Backgrounds out;
    auto read = [](const std::string& file) -> Result<common::Bytes> { return readWholeFile(file); };
    if (auto it = set.find(kBackgrounds); it != set.end()) {
        auto bytes = read(it->second);
        if (!bytes.ok())
            return bytes.status();
        // Splits one picture into its left and right halves; a failure is reported with the file
        // name in front.
        auto halves = bookfile::SplitPicture(*book.backend, *bytes, std::nullopt, "");
        if (!halves.ok())
            return Status::invalidArgument(it->second + ": " + halves.status().toString());
        out.left = std::move(halves->left);
        out.right = std::move(halves->right);
    }
    // readAssignments has already refused backgrounds together with either side, so this loop
    // never overwrites the halves set above.
    for (auto [name, target] : {std::pair{kLeftBackground, &out.left}, std::pair{kRightBackground, &out.right}}) {
        if (auto it = set.find(name); it != set.end()) {
            auto bytes = read(it->second);
            if (!bytes.ok())
                return bytes.status();
            *target = std::move(*bytes);
        }
    }
    return out;
}

// The order is: parse and check the arguments, open the book, then either print or write. Nothing
// is read from or written to the book until every command-line error has been reported.
int runSettings(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--set", "--password"}, {});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("settings", args.error.empty() ? "expected one BOOK" : args.error);
    std::map<std::string, std::string> set;
    if (std::string e = readAssignments(args, set); !e.empty())
        return usageError("settings", e);
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("settings", e);
    auto book = openSession(args.positional[0]);
    if (!book.ok())
        return fail(book.status().toString());
    // With no --set this only reads, so requireEditable is not applied.
    if (set.empty()) {
        printSettings(**book);
        return 0;
    }
    if (Status st = requireEditable(**book); !st.ok())
        return fail(st.toString());

    bookfile::BookSession& session = *(*book)->session;
    // Starting from the current form means every field not given keeps its present value in the
    // checked form.
    SettingsForm form = bookfile::settingsFormOf(session.settings());
    // The map is in alphabetical order, but each name sets only its own field, so the order has no
    // effect.
    for (const auto& [name, value] : set) {
        if (const TextField* f = textField(name))
            form.*(f->member) = value;
    }
    // page-shadow is parsed here because the form holds it as a bool, not as text.
    if (auto it = set.find(kPageShadow); it != set.end()) {
        const std::optional<bool> on = onOff(it->second);
        if (!on)
            return fail("page-shadow takes on or off, not '" + it->second + "'");
        form.pageShadow = *on;
    }
    // Runs the window's own validation; check.values is empty when a field is refused, and
    // refusal.message then holds the text shown to the user.
    const bookfile::SettingsFormCheck check = bookfile::checkSettingsForm(form);
    if (!check.values)
        return fail(check.refusal.message);
    // Files are read only after the form passes the check, so a refused value causes no file
    // reads.
    auto backgrounds = readBackgrounds(**book, set);
    if (!backgrounds.ok())
        return fail(backgrounds.status().toString());
    if (Status st = session.updateSettings(*check.values, backgrounds->left, backgrounds->right); !st.ok())
        return fail(st.toString());
    std::puts("settings written");
    return 0;
}

// --- password ----------------------------------------------------------------------------------

// Keeps typed passwords off the screen while standard input is a terminal.
class EchoOff {
public:
    // m_saved is declared before m_active, so it is already initialized when this initializer
    // makes tcgetattr write into it. m_active is true only when stdin is a terminal whose
    // attributes could be read.
    EchoOff() : m_active(::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &m_saved) == 0)
    {
        if (!m_active)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // If turning echo off fails, m_active becomes false and the destructor does not touch the
        // terminal.
        m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        // TCSAFLUSH discards any input not yet read both when echo is turned off and when it is
        // restored.
        if (m_active)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    // Copying is deleted so the saved attributes are restored once, by one owner.
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios m_saved{};
    bool m_active;
};

// Sized for a few password lines; a pipe that delivers more is refused rather than buffered.
constexpr std::size_t kMaxPasswordInput = 64 * 1024;

std::string withoutLineEnd(std::string line)
{
    // getline and the split below already drop the '\n', so only the CR of a CR LF ending remains
    // to be removed.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Exactly `count` lines from standard input (a last line may lack its line end). From a
// terminal each is asked for on stderr without echo; from a pipe the input must hold no more.
Result<std::vector<std::string>> readPasswordLines(const std::vector<const char*>& prompts)
{
    std::vector<std::string> lines;
    // Terminal branch: each prompt goes to stderr, and EchoOff's destructor restores echo on every
    // return path, including errors.
    if (::isatty(STDIN_FILENO) == 1) {
        EchoOff quiet;
        for (const char* prompt : prompts) {
            std::fprintf(stderr, "%s: ", prompt);
            std::string line;
            const bool got = static_cast<bool>(std::getline(std::cin, line));
            // With echo off the user's Enter does not appear, so a newline is written to end the
            // prompt line.
            std::fputc('\n', stderr);
            if (!got)
                return Status::invalidArgument(std::string("no ") + prompt + " was given");
            lines.push_back(withoutLineEnd(std::move(line)));
        }
        return lines;
    }
    std::string all;
    char buf[4096];
    std::size_t n;
    // The size is checked after each append, so up to one buffer beyond the limit is read before
    // the refusal.
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
        all.append(buf, n);
        if (all.size() > kMaxPasswordInput)
            return Status::invalidArgument("standard input is longer than a few passwords");
    }
    // A final '\n' starts no further line: "old\nnew\n" and "old\nnew" both give two lines.
    // "\nnew\n" gives an empty first line (no old password). Empty input gives zero lines.
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\n', start);
        lines.push_back(withoutLineEnd(all.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    // A pipe must hold exactly one line per prompt. With two prompts and one line the message
    // reads "...must hold 2 lines: the old edit password, then the new edit password; it holds 1".
    if (lines.size() != prompts.size()) {
        std::string expected;
        for (const char* p : prompts)
            expected += std::string(expected.empty() ? "" : ", then ") + "the " + p;
        return Status::invalidArgument("standard input must hold " + std::to_string(prompts.size()) +
                                       (prompts.size() == 1 ? " line: " : " lines: ") + expected + "; it holds " +
                                       std::to_string(lines.size()));
    }
    return lines;
}

int runPassword(int argc, char** argv)
{
    ParsedArgs args = parseArgs(argc, argv, 1, {"--password"}, {"--set", "--remove"});
    if (!args.error.empty() || args.positional.size() != 1)
        return usageError("password", args.error.empty() ? "expected one BOOK" : args.error);
    const bool set = args.flag("--set");
    // Giving both flags or neither makes set equal the --remove flag, and both cases are refused.
    if (set == args.flag("--remove"))
        return usageError("password", "give one of --set and --remove");
    if (std::string e = applyPasswordOption(args); !e.empty())
        return usageError("password", e);
    // The book is opened before standard input is read, so a book that fails to open leaves the
    // piped passwords unread.
    auto book = openSession(args.positional[0]);
    if (!book.ok())
        return fail(book.status().toString());

    auto lines = set ? readPasswordLines({"old edit password", "new edit password"})
                     : readPasswordLines({"old edit password"});
    if (!lines.ok())
        return fail(lines.status().toString());
    const std::string& old = (*lines)[0];
    // For --remove the new password is the empty string.
    const std::string next = set ? (*lines)[1] : std::string();
    if (set && next.empty())
        return fail("the new edit password is empty; password --remove removes the protection");

    // Starts at NotWritten and is passed as a pointer for changeEditPassword to fill in.
    // passwordChangeText(outcome) then gives the window's message; when that text is empty, the
    // status text is used instead.
    bookfile::PasswordChange outcome = bookfile::PasswordChange::NotWritten;
    const Status st = (*book)->session->changeEditPassword(old, next, next, &outcome);
    if (!st.ok()) {
        const std::string_view text = bookfile::passwordChangeText(outcome);
        return fail(text.empty() ? st.toString() : std::string(text));
    }
    std::puts(set ? "edit password set" : "edit password removed");
    return 0;
}

}  // namespace

const std::vector<Command>& settingsCommands()
{
    // Function-local statics are built on first call and live until exit, so the settings.c_str()
    // and password.c_str() pointers stored in all below stay valid.
    static const std::string settings = std::string(
        "usage: qwbook-cli settings BOOK [--set NAME=VALUE]... [--password P]\n\n"
        "Without --set, prints the book's settings as the settings window shows them, one\n"
        "'NAME = VALUE' per line. With --set, changes them as the window's OK does: the values\n"
        "are checked as the window checks them, and a refused one prints the window's message,\n"
        "exits with 1 and writes nothing. Only the columns that change are written, as one\n"
        "change, and the book is read back. Refuses a book with an edit password.\n\n"
        "NAME              column    value\n"
        "width, height     宽, 高    window size in pixels, 16 to 8192\n"
        "text-left         矩形1     text rectangle on a page: left and top 0 to 8192,\n"
        "text-top, text-width, text-height    width and height 1 to 8192\n"
        "flip-speed        程序速度  page-turn speed, 1 to 1000\n"
        "drag-speed        鼠标速度  mouse-drag speed, 10 to 50\n"
        "start-page        开始页数  pages after the cover without a number, 0 to 9999\n"
        "shadow-colour     渐变色    colour as a decimal COLORREF (0x00BBGGRR), 0 to 16777215\n"
        "font-name         字体      font name, not empty, without '|'\n"
        "font-size                   1 to 200 points\n"
        "font-colour                 decimal COLORREF, 0 to 16777215\n"
        "font-style                  普通, 加粗 or 倾斜\n"
        "page-shadow                 on or off: the shadow between the pages\n"
        "number-x, number-y  矩形2   page-number position, 0 to 8192\n"
        "number-pattern    页数样式  up to 50 characters; * is the page number, # the page count\n"
        "left-background   默认左    --set takes a picture FILE, stored at half the window's\n"
        "right-background  默认右    width by its height; printed as WIDTHxHEIGHT\n"
        "backgrounds                 --set only: one picture FILE split down the middle, the\n"
        "                            left half for left pages, the right half for right pages\n\n"
        "  --set NAME=VALUE  change one setting (repeatable; each NAME once)\n") + kPasswordLine;
    static const std::string password = std::string(
        "usage: qwbook-cli password BOOK (--set | --remove) [--password P]\n\n"
        "Sets, changes or removes the book's edit password, as the window \"修改密码!\" does. The\n"
        "passwords are read from standard input, one per line (UTF-8; a line may end in CR LF),\n"
        "and never printed; from a terminal each is asked for without echo.\n"
        "  --set      two lines: the old password (an empty line for a book without one), then\n"
        "             the new one, which must not be empty\n"
        "  --remove   one line: the old password; the book then opens without one\n"
        "The old password may also be the master password, when the program has one. A new\n"
        "password may only hold characters GBK can store (a book hashes its GBK bytes). On a\n"
        "wrong old password it prints the window's message \"错误：原编辑密码错误! \" and exits\n"
        "with 1, writing nothing.\n") + kPasswordLine;

    static const std::vector<Command> all = {
        {"settings", "show or change a book's settings (the settings window)", settings.c_str(), runSettings},
        {"password", "set, change or remove a book's edit password", password.c_str(), runPassword},
    };
    return all;
}

}  // namespace qw::cli
