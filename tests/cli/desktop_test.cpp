// The desktop side of qwbook-cli: the cover thumbnail file managers show, and the association
// of book files as the freedesktop tools (xdg-mime) see it.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli_run.h"
#include "support/test_util.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;

// Runs a shell command, optionally storing its exit status, and returns the combined output with
// trailing newlines removed. For example, "application/x-qwbook\n" becomes "application/x-qwbook",
// so single-line answers compare directly.
std::string run(const std::string& cmd, int* exitCode = nullptr)
{
    CliRun r = runShell(cmd);
    if (exitCode)
        *exitCode = r.exitCode;
    while (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r.out;
}

std::string readText(const fs::path& p)
{
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ThumbnailTest, DrawsTheCoverFittedIntoTheSize)
{
    const fs::path dir = scratchDir("cli-thumbnail");
    const std::string book = (dir / "b.qwb").string();
    ASSERT_EQ(cli({"new", book}).exitCode, 0);
    QImage cover;
    // The reference cover is page 2, exported as a JPEG through the CLI itself.
    ASSERT_EQ(cli({"export-page", book, "--page", "2", "-o", (dir / "cover.jpg").string()}).exitCode, 0);
    ASSERT_TRUE(cover.load(QString::fromStdString((dir / "cover.jpg").string())));

    const std::string out = (dir / "t.png").string();
    const CliRun r = cli({"thumbnail", book, out, "--size", "64"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    QImage thumb;
    ASSERT_TRUE(thumb.load(QString::fromStdString(out), "png"));
    // The longer side must equal --size, and the aspect ratio must stay within 0.03 of the
    // cover's.
    EXPECT_EQ(std::max(thumb.width(), thumb.height()), 64);
    EXPECT_NEAR(double(thumb.width()) / thumb.height(), double(cover.width()) / cover.height(), 0.03);
    // It is the cover: pixel by pixel close to the cover scaled the same way.
    const QImage expected = cover.scaled(thumb.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB32);
    const QImage got = thumb.convertToFormat(QImage::Format_RGB32);
    double diff = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QColor a = got.pixelColor(x, y), b = expected.pixelColor(x, y);
            diff += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        }
    // The mean absolute difference per channel, on a 0 to 255 scale, must stay under 12. That
    // covers small differences from JPEG and scaling, but not a different picture.
    EXPECT_LT(diff / (3.0 * got.width() * got.height()), 12.0);
}

TEST(ThumbnailTest, BadInputFailsAndWritesNothing)
{
    const fs::path dir = scratchDir("cli-thumbnail-bad");
    const std::string book = (dir / "b.qwb").string();
    ASSERT_EQ(cli({"new", book}).exitCode, 0);
    std::ofstream(dir / "text.qwb") << "not a book";
    const std::string out = (dir / "t.png").string();
    struct Row {
        std::vector<std::string> args;
        int exitCode;
    };
    // Exit 1 is for a book that cannot be read or an output path that cannot be written. Exit 2 is
    // for a bad or missing argument; both "0" and "12x" are refused as sizes.
    const Row rows[] = {
        {{"thumbnail", (dir / "text.qwb").string(), out}, 1},
        {{"thumbnail", (dir / "missing.qwb").string(), out}, 1},
        {{"thumbnail", book, out, "--password", "000000"}, 1},
        {{"thumbnail", book, out, "--size", "0"}, 2},
        {{"thumbnail", book, out, "--size", "12x"}, 2},
        {{"thumbnail", book}, 2},
        {{"thumbnail", book, (dir / "no-such-dir" / "t.png").string()}, 1},
    };
    for (const Row& row : rows) {
        const CliRun r = cli(row.args);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.out;
        // The same output path is checked after every row, so no failure may leave even a partial
        // file.
        EXPECT_FALSE(fs::exists(out)) << r.out;
    }
}

// A file manager runs the thumbnailer entry's Exec with %i, %o and %s filled in.
TEST(ThumbnailTest, ThumbnailerEntryMakesTheThumbnail)
{
    const fs::path dir = scratchDir("cli-thumbnailer");
    const std::string book = (dir / "my book.qwb").string();
    ASSERT_EQ(cli({"new", book}).exitCode, 0);
    std::string exec;
    // Every Exec= line overwrites the last one, so the last Exec= line in the shipped entry is the
    // one used.
    std::ifstream entry(fs::path(QW_SOURCE_DIR) / "desktop/qwbook.thumbnailer");
    for (std::string line; std::getline(entry, line);)
        if (line.rfind("Exec=", 0) == 0)
            exec = line.substr(5);
    // The entry must call the program by its bare name; that name is swapped for the quoted path
    // of the built binary.
    ASSERT_EQ(exec.rfind("qwbook-cli ", 0), 0u) << exec;
    std::string cmd = shellQuote(QW_CLI_PATH);
    std::size_t from = std::string("qwbook-cli").size();
    const std::string out = (dir / "thumb.png").string();
    // Copies the text between placeholders and replaces each %x: %i with the quoted book path
    // (which contains a space), %o with the quoted output path, %s with 128, and any other code
    // with ?. Setting from to at + 2 skips the two-character placeholder.
    for (std::size_t at; (at = exec.find('%', from)) != std::string::npos; from = at + 2) {
        cmd += exec.substr(from, at - from);
        const char code = exec[at + 1];
        cmd += code == 'i' ? shellQuote(book) : code == 'o' ? shellQuote(out) : code == 's' ? "128" : "?";
    }
    // Appends whatever follows the last placeholder.
    cmd += exec.substr(from);
    int rc = -1;
    const std::string said = run(cmd, &rc);
    ASSERT_EQ(rc, 0) << cmd << "\n" << said;
    QImage thumb;
    ASSERT_TRUE(thumb.load(QString::fromStdString(out), "png"));
    // %s was 128, so the longer side of the thumbnail must be 128.
    EXPECT_EQ(std::max(thumb.width(), thumb.height()), 128);
}

// As a desktop sees it: the user's own MIME and config folders, no desktop environment of its
// own (so xdg-mime uses the shared-mime-info database and mimeapps.list).
class AssociationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The whole fixture is skipped when any of the freedesktop tools it calls is not on PATH.
        for (const char* tool : {"xdg-mime", "update-mime-database", "mimetype"})
            if (run(std::string("command -v ") + tool).empty())
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
        // ctest runs the tests of this fixture side by side: a folder each.
        m_dir = scratchDir(std::string("cli-associate-") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::string env() const
    {
        // Unsets the variables that make xdg-mime pick a desktop-specific method, and points the
        // user data and config folders into the scratch folder so nothing outside it is read or
        // changed. The trailing space lets a command follow directly.
        return "env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID"
               " XDG_DATA_HOME=" + shellQuote((m_dir / "data").string()) +
               " XDG_CONFIG_HOME=" + shellQuote((m_dir / "config").string()) + " ";
    }

    // Creates a real executable at folder/qwbook for associate to point at: a shell script with
    // only a shebang line, with owner read, write and execute. Folder names with spaces exercise
    // quoting.
    fs::path fakeProgram(const std::string& folder)
    {
        const fs::path p = m_dir / folder / "qwbook";
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }

    // Runs associate in the scratch environment, keeps its output in m_out for failure messages,
    // and returns the exit status.
    int associate(const fs::path& program)
    {
        int rc = -1;
        m_out = run(env() + shellQuote(QW_CLI_PATH) + " associate --program " + shellQuote(program.string()), &rc);
        return rc;
    }

    fs::path m_dir;
    std::string m_out;
};

TEST_F(AssociationTest, BooksAreOurTypeByNameAndByContentAndOpenWithUs)
{
    const std::string book = (m_dir / "album.qwb").string();
    ASSERT_EQ(cli({"new", book}).exitCode, 0);
    // This copy has no extension, so it must be recognized by its content.
    fs::copy_file(book, m_dir / "album");
    // Here .qwb is inside the name but not at its end, so the file must not be taken for a book.
    std::ofstream(m_dir / "notes.qwb.txt") << "plain text";
    fs::create_directories(m_dir / "config");
    // An existing default for another type, which associate must keep.
    std::ofstream(m_dir / "config/mimeapps.list") << "[Default Applications]\ntext/plain=gedit.desktop\n";

    const fs::path first = fakeProgram("first place");
    ASSERT_EQ(associate(first), 0) << m_out;
    EXPECT_EQ(run(env() + "xdg-mime query filetype " + shellQuote(book)), "application/x-qwbook");
    EXPECT_EQ(run(env() + "xdg-mime query filetype " + shellQuote((m_dir / "album").string())), "application/x-qwbook");
    EXPECT_NE(run(env() + "xdg-mime query filetype " + shellQuote((m_dir / "notes.qwb.txt").string())),
              "application/x-qwbook");
    EXPECT_EQ(run(env() + "xdg-mime query default application/x-qwbook"), "qwbook.desktop");
    // The other type's default line must still be present after associating.
    EXPECT_NE(readText(m_dir / "config/mimeapps.list").find("\ntext/plain=gedit.desktop\n"), std::string::npos);

    const fs::path entry = m_dir / "data/applications/qwbook.desktop";
    // The first path contains a space, so it appears quoted in Exec.
    EXPECT_NE(readText(entry).find("Exec=\"" + first.string() + "\" %f"), std::string::npos);

    // The program moved: associating again names the new place only.
    const fs::path moved = fakeProgram("moved/elsewhere");
    fs::remove(first);
    ASSERT_EQ(associate(moved), 0) << m_out;
    const std::string text = readText(entry);
    // The new path has no space and appears unquoted. The old path must not appear anywhere in the
    // entry.
    EXPECT_NE(text.find("Exec=" + moved.string() + " %f"), std::string::npos) << text;
    EXPECT_EQ(text.find(first.string()), std::string::npos) << text;
    EXPECT_EQ(run(env() + "xdg-mime query default application/x-qwbook"), "qwbook.desktop");
}

TEST_F(AssociationTest, DesktopEntriesAreValid)
{
    if (run("command -v desktop-file-validate").empty())
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    const fs::path program = fakeProgram("a place");
    ASSERT_EQ(associate(program), 0) << m_out;
    // Both the written entry and the one in the source tree must pass validation with no output at
    // all, so even a warning fails.
    for (const fs::path& entry : {m_dir / "data/applications/qwbook.desktop", fs::path(QW_SOURCE_DIR) / "desktop/qwbook.desktop"}) {
        int rc = -1;
        const std::string said = run("desktop-file-validate " + shellQuote(entry.string()), &rc);
        EXPECT_EQ(rc, 0) << entry << "\n" << said;
        EXPECT_EQ(said, "") << entry;
    }
}

TEST_F(AssociationTest, RefusesAProgramThatIsNotThere)
{
    // The program does not exist: associate exits 1 and the data folder is never created, so
    // nothing was written.
    EXPECT_EQ(associate(m_dir / "nowhere/qwbook"), 1) << m_out;
    EXPECT_FALSE(fs::exists(m_dir / "data"));
}

}  // namespace
}  // namespace qw::test
