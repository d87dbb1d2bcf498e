/*
 * Registers book files with this program for the current user by writing a MIME package, hicolor
 * icons, a desktop entry and a default in mimeapps.list, then running the freedesktop refresh
 * tools. A caller first resolves the data and config folders with userPlacesFromEnvironment and
 * passes them to associateBookFiles, which writes each file through writeFileAtomically in turn
 * and stops at the first error. desktopEntryFor checks the program path and quotes it through
 * execArgument. withOurDefault merges our line into the mimeapps.list text that readTextIfAny
 * returns. runTool spawns each refresh tool and reports its exit status, which associateBookFiles
 * then checks.
 */
#include "services/file_association.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "resources/desktop_files.h"

// The process environment, handed to posix_spawnp so the refresh tools see the same PATH, HOME and
// XDG variables.
extern char** environ;

namespace qw::services {
namespace {

namespace fs = std::filesystem;

// Every I/O error message starts with the path it concerns, in the form "path: reason".
Status ioFailure(const std::string& path, const std::string& what)
{
    return Status::ioError(path + ": " + what);
}

// Replaced whole or not at all: a half-written mimeapps.list would lose the user's defaults.
Status writeFileAtomically(const std::string& path, std::string_view text)
{
    std::error_code ec;
    // Parent folders are created first, so a fresh account without the mime or icon folders still
    // works; a folder that already exists is not an error.
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec)
        return ioFailure(fs::path(path).parent_path().string(), ec.message());
    // The temporary file sits beside the target, so the rename below stays on one file system.
    // O_TRUNC overwrites any leftover from an interrupted run, and the umask further narrows the
    // 0644 mode.
    const std::string temp = path + ".qwbook-new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return ioFailure(path, std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        // write may accept only part of the text, so the loop resumes from `done`. EINTR retries,
        // and a zero return is reported as EIO so the loop cannot spin forever.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string why = std::strerror(n < 0 ? errno : EIO);
            ::close(fd);
            ::unlink(temp.c_str());
            return ioFailure(path, why);
        }
        done += static_cast<std::size_t>(n);
    }
    // The data reaches the disk before the rename, so after a crash the name points to either the
    // old file or the complete new one. Any failure deletes the temporary.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return ioFailure(path, why);
    }
    // rename replaces the target in one step; if it fails, the old file stays untouched.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return ioFailure(path, why);
    }
    return Status();
}

// A missing file reads as empty text, so a first mimeapps.list is built from nothing. Any other
// open or read error is returned with the path. Reads loop until end of file, retrying on EINTR.
Result<std::string> readTextIfAny(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::string();
        return ioFailure(path, std::strerror(errno));
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            return ioFailure(path, why);
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// An absolute XDG value, else HOME + fallback.
Result<std::string> baseDirectory(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return std::string(value);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/" + fallback;
    return Status::invalidArgument(std::string("neither ") + variable +
                                   " nor HOME names an absolute folder");
}

// Walks the UTF-8 sequences. The lead byte sets how many continuation bytes follow (0 to 3), each
// must match 10xxxxxx, and C0/C1 leads are refused. Example: C3 A9 passes, but a lone C3 at the
// end fails because i + 1 reaches the size.
bool validUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra == 1 && c < 0xC2) || i + static_cast<std::size_t>(extra) >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80)
                return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Strips spaces and tabs at both ends, and a trailing CR as well, so lines of a CRLF file compare
// equal to their LF form. All-blank input gives an empty string.
std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

}  // namespace

Result<UserPlaces> userPlacesFromEnvironment()
{
    auto data = baseDirectory("XDG_DATA_HOME", ".local/share");
    if (!data.ok())
        return data.status();
    auto config = baseDirectory("XDG_CONFIG_HOME", ".config");
    if (!config.ok())
        return config.status();
    return UserPlaces{*data, *config};
}

Result<int> runTool(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tools' chatter is of no use in a window; their exit status says what matters.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The p variant searches PATH for argv[0]. ENOENT means the tool was not found and becomes -1
    // rather than an error. stdout goes to /dev/null while stderr is inherited.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == ENOENT)
        return -1;
    if (rc != 0)
        return Status::ioError(argv[0] + ": " + std::strerror(rc));
    int status = 0;
    // Waits for the child, retrying when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return Status::ioError(argv[0] + ": " + std::strerror(errno));
    }
    // A child ended by a signal is an error; otherwise its exit code is returned as it is.
    if (!WIFEXITED(status))
        return Status::ioError(argv[0] + " was stopped by signal " + std::to_string(WTERMSIG(status)));
    return WEXITSTATUS(status);
}

// Examples: /opt/qw/qwbook is returned bare, and /opt/a%b becomes /opt/a%%b. /opt/a$b needs
// quoting: it becomes "/opt/a\$b", then its backslash is doubled for the key's string form, giving
// "/opt/a\\$b".
std::string execArgument(std::string_view program)
{
    // A plain path goes bare: xdg-open's generic launcher takes the first word of Exec as the
    // program without undoing quotes.
    if (program.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string_view::npos) {
        std::string value;
        for (char c : program)
            value += c == '%' ? std::string("%%") : std::string(1, c);
        return value;
    }
    // Inside double quotes the launcher takes \ " ` $ literally only when escaped.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // Then the key is a string value (\\ for a backslash) in which % starts a field code.
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

Result<std::string> desktopEntryFor(const std::string& program)
{
    if (program.empty() || program[0] != '/')
        return Status::invalidArgument("the program path '" + program + "' is not absolute");
    for (char c : program)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return Status::invalidArgument("the program path holds a control character");
    if (!validUtf8(program))
        return Status::invalidArgument("the program path is not valid UTF-8");
    // The %f after the program asks the launcher to pass one local file path; the MimeType line
    // ties the entry to the book type.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=qwbook\n"
           "GenericName=E-book reader\n"
           "GenericName[zh_CN]=电子书阅读器\n"
           "Comment=Make and read flip-page e-books and photo albums\n"
           "Exec=" + execArgument(program) + " %f\n"
           "Icon=qwbook\n"
           "Terminal=false\n"
           "MimeType=application/x-qwbook;\n"
           "Categories=Office;Viewer;\n";
}

// Lines are split on LF only, so a last line without LF is kept and a trailing LF adds no empty
// line. Our key goes right after the first [Default Applications] header, and every such group
// drops any existing key for the book type. Without such a group, one is appended after a blank
// line. Example: text holding only an [Added Associations] group gains a blank line, the header
// and our key.
std::string withOurDefault(std::string_view list)
{
    const std::string group = "[Default Applications]";
    const std::string ours = std::string(kBookMimeType) + "=" + kDesktopEntryName;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string_view::npos)
            end = list.size();
        lines.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> out;
    bool inGroup = false;
    bool written = false;
    for (const std::string& line : lines) {
        const std::string t = trimmed(line);
        if (!t.empty() && t.front() == '[') {
            inGroup = t == group;
            out.push_back(line);
            if (inGroup && !written) {
                out.push_back(ours);
                written = true;
            }
            continue;
        }
        if (inGroup) {
            const auto eq = t.find('=');
            if (eq != std::string::npos && trimmed(t.substr(0, eq)) == kBookMimeType)
                continue;
        }
        out.push_back(line);
    }
    if (!written) {
        if (!out.empty() && !trimmed(out.back()).empty())
            out.emplace_back();
        out.push_back(group);
        out.push_back(ours);
    }
    std::string text;
    for (const std::string& line : out)
        text += line + "\n";
    return text;
}

Status associateBookFiles(const AssociationRequest& request, const UserPlaces& places)
{
    auto entry = desktopEntryFor(request.program);
    if (!entry.ok())
        return entry.status();
    const std::string mime = places.dataHome + "/mime";
    const std::string applications = places.dataHome + "/applications";

    QW_RETURN_IF_ERROR(writeFileAtomically(mime + "/packages/qwbook.xml", resources::mimeTypeXml()));
    // One PNG per size in the theme's NxN folder; size 48 goes to
    // icons/hicolor/48x48/apps/qwbook.png.
    for (const resources::AppIcon& icon : resources::appIcons()) {
        const std::string side = std::to_string(icon.size);
        const std::string path = places.dataHome + "/icons/hicolor/" + side + "x" + side + "/apps/qwbook.png";
        QW_RETURN_IF_ERROR(writeFileAtomically(
            path, {reinterpret_cast<const char*>(icon.png.data()), icon.png.size()}));
    }
    QW_RETURN_IF_ERROR(writeFileAtomically(applications + "/" + kDesktopEntryName, *entry));

    // Written through a link, so a mimeapps.list kept elsewhere (a dotfiles folder) stays linked.
    std::string list = places.configHome + "/mimeapps.list";
    std::error_code ec;
    // If canonical fails, ec is set and the link's own path is kept.
    if (fs::is_symlink(list, ec)) {
        const fs::path target = fs::canonical(list, ec);
        if (!ec)
            list = target.string();
    }
    auto old = readTextIfAny(list);
    if (!old.ok())
        return old.status();
    // The old text is read and rewritten as a whole; nothing else in the file changes.
    QW_RETURN_IF_ERROR(writeFileAtomically(list, withOurDefault(*old)));

    const std::vector<std::vector<std::string>> refreshes = {
        {"update-mime-database", mime},
        {"update-desktop-database", applications},
    };
    // A tool missing from PATH returns -1 and is passed over, as is exit status 0. Only a positive
    // exit status or a failure to spawn ends the association.
    for (const auto& argv : refreshes) {
        auto rc = request.runTool(argv);
        if (!rc.ok())
            return rc.status();
        if (*rc > 0)
            return Status::ioError(argv[0] + " " + argv[1] + " failed with exit status " + std::to_string(*rc));
    }
    return Status();
}

}  // namespace qw::services
