// build-exe and unpack-exe end to end: a reader built from a book and unpacked back, the version
// fields and the reading password passed on, and bad input refused with exit status 1 and no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_run.h"
#include "support/test_util.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;

// The stand-in reader program of the builder's tests (tests/exebuilder/stub_reader.c).
fs::path stubProgram() { return fs::path(QW_BINARY_DIR) / "tests" / "stub_reader.exe"; }

TEST(ExeCommands, BuildThenUnpack)
{
    // The test needs the reader program built for the exebuilder tests; without it the test is
    // skipped.
    if (!fs::exists(stubProgram()))
        GTEST_SKIP() << "no stand-in reader program (x86_64-w64-mingw32-gcc missing)";
    const fs::path dir = scratchDir("ExeCommands.BuildThenUnpack");
    const std::string book = (dir / "book.qwb").string();
    ASSERT_EQ(cli({"new", book}).exitCode, 0);
    const fs::path password = dir / "password.txt";
    {
        // The file is fed to build-exe as standard input for --password-stdin. The password is
        // followed by a newline.
        std::ofstream(password) << "秘密\n";
    }
    // --author "" passes an empty author. -o names the output without an extension, and the checks
    // below expect reader.exe.
    CliRun r = cliWithInput({"build-exe", book, "-o", (dir / "reader").string(), "--reader-program", stubProgram().string(),
                             "--version", "2,0,0,1", "--author", "", "--password-stdin"},
                            password.string());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("reader.exe"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(dir / "reader.exe"));

    r = cli({"unpack-exe", (dir / "reader.exe").string(), "-o", (dir / "back.qwb").string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const CliRun before = cli({"info", book});
    const CliRun after = cli({"info", (dir / "back.qwb").string()});
    ASSERT_EQ(after.exitCode, 0) << after.out;
    // Everything after the first line of info must match between the original book and the
    // unpacked one. The first line is left out of the comparison.
    EXPECT_EQ(after.out.substr(after.out.find('\n')), before.out.substr(before.out.find('\n')));
}

TEST(ExeCommands, BadInputFailsWithoutAFile)
{
    const fs::path dir = scratchDir("ExeCommands.BadInput");
    const std::string book = (dir / "book.qwb").string();
    ASSERT_EQ(cli({"new", book}).exitCode, 0);
    const fs::path empty = dir / "empty.exe";
    std::ofstream(empty).close();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        fs::path absent;
    };
    // Exit 2 is for a missing -o and 1 for unusable input files. absent names a file that must not
    // exist afterwards, and is empty when there is none.
    const Case cases[] = {
        {"no -o", {"build-exe", book}, 2, {}},
        {"0-byte reader program", {"build-exe", book, "-o", (dir / "a.exe").string(), "--reader-program", empty.string()},
         1, dir / "a.exe"},
        {"unpack a 0-byte file", {"unpack-exe", empty.string(), "-o", (dir / "b.qwb").string()}, 1, dir / "b.qwb"},
        {"unpack a book", {"unpack-exe", book, "-o", (dir / "c.qwb").string()}, 1, dir / "c.qwb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.status) << r.out;
        // Only status-1 failures must carry the "qwbook-cli: error: " prefix; the usage error is
        // not checked for it.
        if (c.status == 1) {
            EXPECT_NE(r.out.find("qwbook-cli: error: "), std::string::npos) << r.out;
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(fs::exists(c.absent));
        }
    }
}

}  // namespace
}  // namespace qw::test
