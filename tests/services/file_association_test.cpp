#include "services/file_association.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace qw::services {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool onPath(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

AssociationRequest withTools(std::string program, std::vector<std::vector<std::string>>* ran = nullptr,
                             Result<int> answer = 0)
{
    AssociationRequest r;
    r.program = std::move(program);
    r.runTool = [ran, answer](const std::vector<std::string>& argv) -> Result<int> {
        if (ran)
            ran->push_back(argv);
        return answer;
    };
    return r;
}

TEST(FileAssociationTest, DefaultIsSetKeepingTheUsersOtherEntries)
{
    struct Row {
        const char* name;
        std::string before;
        std::string after;
    };
    const std::string ours = "application/x-qwbook=qwbook.desktop\n";
    const Row rows[] = {
        {"no file yet", "", "[Default Applications]\n" + ours},
        {"other groups only", "[Added Associations]\ntext/plain=gedit.desktop;\n",
         "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + ours},
        {"replaces an old default, keeps the rest and comments",
         "# mine\n[Default Applications]\ntext/html=firefox.desktop\napplication/x-qwbook = old.desktop\n"
         "[Removed Associations]\napplication/x-qwbook=other.desktop;\n",
         "# mine\n[Default Applications]\n" + ours +
             "text/html=firefox.desktop\n[Removed Associations]\napplication/x-qwbook=other.desktop;\n"},
        {"no final newline", "[Default Applications]\nimage/png=eog.desktop",
         "[Default Applications]\n" + ours + "image/png=eog.desktop\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(withOurDefault(row.before), row.after) << row.name;
        EXPECT_EQ(withOurDefault(withOurDefault(row.before)), row.after) << row.name << " (twice)";
    }
}

TEST(FileAssociationTest, ProgramPathIsOneQuotedExecArgument)
{
    EXPECT_EQ(execArgument("/usr/bin/qwbook"), "/usr/bin/qwbook");
    EXPECT_EQ(execArgument("/opt/100%/qwbook"), "/opt/100%%/qwbook");
    EXPECT_EQ(execArgument("/opt/my apps/qw$HOME`x`\"q\"/100%/a\\b"),
              "\"/opt/my apps/qw\\\\$HOME\\\\`x\\\\`\\\\\"q\\\\\"/100%%/a\\\\\\\\b\"");

    auto entry = desktopEntryFor("/opt/q w/qwbook");
    ASSERT_OK(entry);
    EXPECT_NE(entry->find("\nExec=\"/opt/q w/qwbook\" %f\n"), std::string::npos) << *entry;
    EXPECT_NE(entry->find("\nMimeType=application/x-qwbook;\n"), std::string::npos);

    for (const char* bad : {"qwbook", "", "/opt/a\nExec=evil", "/opt/\xff/qwbook"})
        EXPECT_EQ(desktopEntryFor(bad).status().code(), StatusCode::InvalidArgument) << bad;
}

// The launcher that file managers use hands the program back exactly its path and the book's,
// whatever characters they hold.
TEST(FileAssociationTest, LauncherStartsTheProgramAtAnAwkwardPathWithTheBook)
{
    if (!onPath("gio"))
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    const fs::path dir = test::scratchDir("assoc-launch");
    // No '%': GLib looks for the program before it undoes "%%", so it cannot start one whose
    // path holds it (the entry itself is right, as ProgramPathIsOneQuotedExecArgument shows).
    const fs::path programDir = dir / "my apps $HOME `id` \"q\" 'x' a\\b";
    fs::create_directories(programDir);
    const fs::path program = programDir / "qwbook";
    const fs::path record = dir / "argv.txt";
    {
        std::ofstream s(program);
        s << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string() << "'\n";
    }
    ::chmod(program.c_str(), 0755);
    const fs::path book = dir / "a book; $(x).qwb";
    std::ofstream(book) << "x";

    const UserPlaces places{(dir / "data").string(), (dir / "config").string()};
    ASSERT_OK(associateBookFiles(withTools(program.string()), places));
    const fs::path entry = dir / "data/applications/qwbook.desktop";
    const std::string cmd = "gio launch " + std::string("'") + entry.string() + "' '" + book.string() +
                            "' >/dev/null 2>&1";
    // The launch is asynchronous: the record appears when the child has run.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readText(entry);
    for (int i = 0; i < 100 && !fs::exists(record); ++i)
        ::usleep(20000);
    ::usleep(50000);
    EXPECT_EQ(readText(record), program.string() + "\n" + book.string() + "\n") << readText(entry);
}

TEST(FileAssociationTest, WritesEveryFileThenRefreshesBothDatabases)
{
    const fs::path dir = test::scratchDir("assoc-files");
    const UserPlaces places{(dir / "data").string(), (dir / "config").string()};
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config/mimeapps.list") << "[Default Applications]\ntext/plain=gedit.desktop\n";
    std::vector<std::vector<std::string>> ran;
    ASSERT_OK(associateBookFiles(withTools("/opt/qwbook/qwbook", &ran), places));

    EXPECT_NE(readText(dir / "data/mime/packages/qwbook.xml").find("Standard Jet DB"), std::string::npos);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string side = std::to_string(size);
        const std::string png = readText(dir / ("data/icons/hicolor/" + side + "x" + side + "/apps/qwbook.png"));
        EXPECT_EQ(png.substr(1, 3), "PNG") << size;
    }
    EXPECT_NE(readText(dir / "data/applications/qwbook.desktop").find("Exec=/opt/qwbook/qwbook %f"),
              std::string::npos);
    EXPECT_EQ(readText(dir / "config/mimeapps.list"),
              "[Default Applications]\napplication/x-qwbook=qwbook.desktop\ntext/plain=gedit.desktop\n");
    const std::vector<std::vector<std::string>> expected = {
        {"update-mime-database", (dir / "data/mime").string()},
        {"update-desktop-database", (dir / "data/applications").string()},
    };
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(fs::exists(dir / "config/mimeapps.list.qwbook-new"));
}

TEST(FileAssociationTest, FailuresStopAtOnceAndNameTheCause)
{
    const fs::path dir = test::scratchDir("assoc-fail");
    const UserPlaces places{(dir / "data").string(), (dir / "config").string()};

    // A file where the MIME folder belongs: the first write fails and nothing after it is made.
    fs::create_directories(dir / "data");
    std::ofstream(dir / "data/mime") << "not a folder";
    std::vector<std::vector<std::string>> ran;
    Status st = associateBookFiles(withTools("/opt/qwbook", &ran), places);
    EXPECT_EQ(st.code(), StatusCode::IoError);
    EXPECT_NE(st.message().find((dir / "data/mime").string()), std::string::npos) << st.toString();
    EXPECT_FALSE(fs::exists(dir / "data/applications"));
    EXPECT_FALSE(fs::exists(dir / "config"));
    EXPECT_TRUE(ran.empty());
    fs::remove(dir / "data/mime");

    // A refresh tool that is missing is skipped; one that fails is a failure.
    EXPECT_OK(associateBookFiles(withTools("/opt/qwbook", nullptr, -1), places));
    st = associateBookFiles(withTools("/opt/qwbook", nullptr, 3), places);
    EXPECT_EQ(st.code(), StatusCode::IoError);
    EXPECT_NE(st.message().find("update-mime-database"), std::string::npos) << st.toString();

    // A relative program path is refused before anything is written.
    const fs::path other = test::scratchDir("assoc-fail-relative");
    EXPECT_EQ(associateBookFiles(withTools("qwbook"), {(other / "d").string(), (other / "c").string()}).code(),
              StatusCode::InvalidArgument);
    EXPECT_FALSE(fs::exists(other / "d"));
}

TEST(FileAssociationTest, RunToolReportsMissingToolsAndExitStatus)
{
    auto missing = runTool({"qwbook-no-such-tool-here"});
    ASSERT_OK(missing);
    EXPECT_EQ(*missing, -1);
    auto failing = runTool({"sh", "-c", "exit 4"});
    ASSERT_OK(failing);
    EXPECT_EQ(*failing, 4);
}

TEST(FileAssociationTest, PlacesFollowTheBaseDirectoryRules)
{
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_DATA_HOME", "/x/data", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    auto places = userPlacesFromEnvironment();
    ASSERT_OK(places);
    EXPECT_EQ(places->dataHome, "/x/data");
    EXPECT_EQ(places->configHome, "/home/u/.config");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "", 1);
    EXPECT_EQ(userPlacesFromEnvironment().status().code(), StatusCode::InvalidArgument);
    ::setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
}  // namespace qw::services
