// The settings and password commands of qwbook-cli on real books: what they write, the window's
// messages for what they refuse, a refused command leaving the book byte for byte as it was, and
// passwords read from standard input and never printed.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using qw::test::cli;
using qw::test::CliRun;

// Dumped together as one snapshot; a refused command must leave every one of these tables as it
// was.
const char* const kTables[] = {"配置表", "数据表", "标题表", "插图表"};

// Creates one QCoreApplication for the whole test process. argc and argv are static because
// QCoreApplication keeps referring to them after it is constructed.
void ensureQtApplication()
{
    static int argc = 1;
    static char name[] = "qw_cli_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);  // lives until the process ends
}

class SettingsCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApplication();
        m_dir = qw::test::scratchDir(std::string("settings-cli-") +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_book = path("b.qwb");
        // Every test starts from a new blank book at b.qwb.
        ASSERT_EQ(cli({"new", m_book}).exitCode, 0);
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // qwbook-cli with `input` on standard input.
    CliRun cliWithInput(const std::vector<std::string>& args, const std::string& input)
    {
        const fs::path in = m_dir / "stdin.txt";
        // Binary mode keeps \r\n and a missing last line end exactly as given; each call
        // overwrites the same stdin.txt.
        std::ofstream(in, std::ios::binary) << input;
        return qw::test::cliWithInput(args, in.string());
    }

    std::string dumpAll()
    {
        // Full dumps of all tables joined together, so a change to any row of any table changes
        // the result.
        std::string all;
        for (const char* table : kTables) {
            CliRun r = cli({"dump", m_book, table, "--full"});
            EXPECT_EQ(r.exitCode, 0) << r.out;
            all += r.out;
        }
        return all;
    }
    std::string settings()
    {
        CliRun r = cli({"settings", m_book});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return r.out;
    }
    void expectChecks()
    {
        CliRun r = cli({"check", m_book});
        EXPECT_EQ(r.exitCode, 0) << r.out;
    }
    // Left half one colour, right half the other, split at w / 2: a 200-wide picture is red from x
    // 0 to 99 and blue from 100.
    std::string picture(const std::string& name, int w, int h, QColor left, QColor right)
    {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, (x < w / 2 ? left : right).rgb());
        const std::string p = path(name);
        EXPECT_TRUE(image.save(QString::fromStdString(p), "PNG")) << p;
        return p;
    }
    static bool has(const std::string& out, const std::string& line) { return out.find(line) != std::string::npos; }

    fs::path m_dir;
    std::string m_book;
};

TEST_F(SettingsCommandsTest, SettingsPrintsTheWindowAndSetWritesTheRow)
{
    // The defaults of a new book, as the settings command prints them.
    const std::string blank = settings();
    for (const char* line : {"width = 800\n", "height = 588\n", "text-left = 25\n", "text-height = 500\n",
                             "flip-speed = 50\n", "drag-speed = 20\n", "start-page = 0\n", "shadow-colour = 2500134\n",
                             "font-name = 宋体\n", "font-size = 11\n", "font-style = 普通\n", "page-shadow = on\n",
                             "number-x = 28\n", "number-y = 555\n", "number-pattern = 第*页/总#页\n",
                             "left-background = 401x590\n", "right-background = 401x590\n"})
        EXPECT_TRUE(has(blank, line)) << line << " not in\n" << blank;

    // "height= 700 " checks that spaces around a value are accepted and dropped.
    CliRun set = cli({"settings", m_book, "--set", "width=1000", "--set", "height= 700 ", "--set", "text-width=400",
                      "--set", "flip-speed=80", "--set", "drag-speed=50", "--set", "start-page=2", "--set",
                      "shadow-colour=255", "--set", "font-name=黑体", "--set", "font-size=14", "--set",
                      "font-colour=16711680", "--set", "font-style=倾斜", "--set", "page-shadow=off", "--set",
                      "number-x=40", "--set", "number-y=680", "--set", "number-pattern=- * -"});
    ASSERT_EQ(set.exitCode, 0) << set.out;
    const std::string after = settings();
    for (const char* line : {"width = 1000\n", "height = 700\n", "text-width = 400\n", "flip-speed = 80\n",
                             "drag-speed = 50\n", "start-page = 2\n", "shadow-colour = 255\n", "font-name = 黑体\n",
                             "font-colour = 16711680\n", "font-style = 倾斜\n", "page-shadow = off\n",
                             "number-y = 680\n", "number-pattern = - * -\n"})
        EXPECT_TRUE(has(after, line)) << line << " not in\n" << after;
    // The stored forms, as another reader of the file sees them.
    CliRun info = cli({"info", m_book});
    EXPECT_TRUE(has(info.out, "宽 = 1000\n")) << info.out;
    // 矩形1 holds text-left 25, an unchanged 40, the new text-width 400 and text-height 500; 矩形2
    // holds the page number position.
    EXPECT_TRUE(has(info.out, "矩形1 = 25.40.400.500\n")) << info.out;
    // 字体 joins name, size, colour and style with |, and page-shadow=off is stored as its last
    // field, 假.
    EXPECT_TRUE(has(info.out, "字体 = 黑体|14|16711680|倾斜|假\n")) << info.out;
    EXPECT_TRUE(has(info.out, "矩形2 = 40.680\n")) << info.out;
    expectChecks();
}

TEST_F(SettingsCommandsTest, RefusedValuesPrintTheWindowsMessageAndWriteNothing)
{
    const std::string notPicture = path("note.txt");
    std::ofstream(notPicture) << "not a picture";
    const std::string before = dumpAll();
    // Each bad value is refused whether it is not an integer, out of range, or too large for an
    // integer; 4294967884 would wrap to the valid 588 in 32 bits.
    const struct {
        std::string set;
        int exitCode;
        std::string says;
    } cases[] = {
        {"width=abc", 1, "错误：界面宽度应为 16 到 8192 的整数! "},
        {"width=-800", 1, "错误：界面宽度应为 16 到 8192 的整数! "},
        {"width=", 1, "错误：界面宽度应为 16 到 8192 的整数! "},
        {"width=99999999999999999999999", 1, "错误：界面宽度应为 16 到 8192 的整数! "},
        {"height=4294967884", 1, "错误：界面高度应为 16 到 8192 的整数! "},  // 588 + 2^32
        {"text-left=1.5", 1, "错误：正文位置的左应为 0 到 8192 的整数! "},
        {"flip-speed=0", 1, "错误：程序翻页速度应为 1 到 1000 的整数! "},
        {"drag-speed=51", 1, "错误：鼠标翻页速度应为 10 到 50 的整数! "},
        {"start-page=-1", 1, "错误：页数开始显示应为 0 到 9999 的整数! "},
        {"shadow-colour=16777216", 1, "错误：阴影颜色应为 0 到 16777215 的整数! "},
        {"font-name=a|b", 1, "错误：字体名称不能为空，也不能含有“|”! "},
        {"font-size=0", 1, "错误：字体大小应为 1 到 200 的整数! "},
        {"font-style=bold", 1, "错误：字体样式应为 普通、加粗 或 倾斜! "},
        {"number-pattern=" + std::string(51, '#'), 1, "错误：页数样式不能超过 50 个字符! "},
        {"page-shadow=maybe", 1, "page-shadow takes on or off"},
        {"left-background=" + path("missing.png"), 1, "missing.png"},
        {"right-background=" + notPicture, 1, "right background"},
        {"backgrounds=" + notPicture, 1, "note.txt"},
        {"colour=1", 2, "unknown setting 'colour'"},
        {"width", 2, "--set needs NAME=VALUE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        // A good value beside the bad one: nothing of the command is written.
        CliRun r = cli({"settings", m_book, "--set", "number-x=99", "--set", c.set});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_TRUE(has(r.out, c.says)) << r.out;
    }
    // Naming one setting twice is a usage error with exit code 2.
    CliRun twice = cli({"settings", m_book, "--set", "width=900", "--set", "width=901"});
    EXPECT_EQ(twice.exitCode, 2) << twice.out;
    // backgrounds sets both halves, so naming left-background in the same command is refused as a
    // usage error.
    CliRun both = cli({"settings", m_book, "--set", "backgrounds=" + notPicture, "--set", "left-background=x"});
    EXPECT_EQ(both.exitCode, 2) << both.out;
    // After all the refused commands, every table still dumps exactly as before.
    EXPECT_EQ(dumpAll(), before);
    expectChecks();
}

TEST_F(SettingsCommandsTest, BackgroundsAreSplitOrSetOneByOne)
{
    const std::string redBlue = picture("rb.png", 200, 100, Qt::red, Qt::blue);
    ASSERT_EQ(cli({"settings", m_book, "--set", "width=600", "--set", "backgrounds=" + redBlue}).exitCode, 0);
    const std::string out = settings();
    // The 200 x 100 picture is split into its red and blue halves, each stored at the size of one
    // page.
    EXPECT_TRUE(has(out, "left-background = 301x590\n")) << out;  // ⌊(600 + 2) / 2⌋ x (588 + 2)
    EXPECT_TRUE(has(out, "right-background = 301x590\n")) << out;

    // Page 3 (odd) shows the left background, the filler page 4 the right one.
    auto centre = [&](int page) {
        // Exports the page as JPEG and samples its centre; the checks use a threshold above 200
        // rather than exact values, leaving room for JPEG compression.
        const std::string jpg = path("p" + std::to_string(page) + ".jpg");
        CliRun r = cli({"export-page", m_book, "--page", std::to_string(page), "-o", jpg});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        QImage image(QString::fromStdString(jpg));
        return image.pixel(image.width() / 2, image.height() / 2);
    };
    EXPECT_GT(qRed(centre(3)), 200);
    EXPECT_GT(qBlue(centre(4)), 200);

    // A 50 x 50 green picture for the right background only; the left background must stay red.
    const std::string green = picture("g.png", 50, 50, Qt::green, Qt::green);
    ASSERT_EQ(cli({"settings", m_book, "--set", "right-background=" + green}).exitCode, 0);
    EXPECT_GT(qRed(centre(3)), 200);
    EXPECT_GT(qGreen(centre(4)), 200);
    expectChecks();
}

TEST_F(SettingsCommandsTest, PasswordSetChangeAndRemove)
{
    // Two lines: the current password, empty while none is set, then the new one, which may hold a
    // space and Chinese.
    CliRun set = cliWithInput({"password", m_book, "--set"}, "\nfirst 密码\n");
    ASSERT_EQ(set.exitCode, 0) << set.out;
    EXPECT_EQ(set.out, "edit password set\n");
    CliRun info = cli({"info", m_book});
    EXPECT_TRUE(has(info.out, "edit password = set\n")) << info.out;
    expectChecks();

    // A locked book: its settings are read, not changed, and nothing edits it.
    const std::string locked = dumpAll();
    EXPECT_EQ(cli({"settings", m_book}).exitCode, 0);
    CliRun change = cli({"settings", m_book, "--set", "width=900"});
    EXPECT_EQ(change.exitCode, 1);
    EXPECT_TRUE(has(change.out, "the book has an edit password")) << change.out;
    EXPECT_EQ(cli({"add-page", m_book}).exitCode, 1);

    // The old password "first" does not match "first 密码", so the change is refused with the
    // window's message and no table changes.
    CliRun wrong = cliWithInput({"password", m_book, "--set"}, "first\nother\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.out, "qwbook-cli: error: 错误：原编辑密码错误! \n");
    EXPECT_EQ(dumpAll(), locked);

    // CRLF line ends are accepted and dropped before the old password is compared.
    CliRun second = cliWithInput({"password", m_book, "--set"}, "first 密码\r\nsecond\r\n");
    ASSERT_EQ(second.exitCode, 0) << second.out;
    // After the change, only "second" unlocks the book.
    EXPECT_EQ(cliWithInput({"password", m_book, "--remove"}, "first 密码\n").exitCode, 1);
    CliRun removed = cliWithInput({"password", m_book, "--remove"}, "second");  // no line end
    ASSERT_EQ(removed.exitCode, 0) << removed.out;
    EXPECT_EQ(removed.out, "edit password removed\n");
    info = cli({"info", m_book});
    EXPECT_TRUE(has(info.out, "edit password = none\n")) << info.out;
    EXPECT_EQ(cli({"settings", m_book, "--set", "width=900"}).exitCode, 0);
    expectChecks();
}

TEST_F(SettingsCommandsTest, PasswordInputThatIsRefusedChangesNothing)
{
    // 200 letters cycling A to Z, set as the password with an empty first line because none is set
    // yet.
    std::string long200;
    for (int i = 0; i < 200; ++i)
        long200 += static_cast<char>('A' + i % 26);
    ASSERT_EQ(cliWithInput({"password", m_book, "--set"}, "\n" + long200 + "\n").exitCode, 0);
    const std::string before = dumpAll();
    // The 199-character prefix is refused, so all 200 characters are compared. --set needs two
    // lines and --remove one, and the error reports how many were read.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::string says;
    } cases[] = {
        {"a character GBK lacks", {"--set"}, long200 + "\n密码\xF0\x9F\x8C\x8A\n", "错误：新密码含有无法保存的字符! "},
        {"bad UTF-8", {"--set"}, long200 + "\nab\xFF\n", "错误：新密码含有无法保存的字符! "},
        {"the 199-character prefix", {"--remove"}, long200.substr(0, 199) + "\n", "错误：原编辑密码错误! "},
        {"one line for --set", {"--set"}, long200 + "\n", "it holds 1"},
        {"a third line", {"--set"}, long200 + "\nnew\nnew\n", "it holds 3"},
        {"no input", {"--remove"}, "", "it holds 0"},
        {"an empty new password", {"--set"}, long200 + "\n\n", "password --remove"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"password", m_book};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun r = cliWithInput(args, c.input);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_TRUE(has(r.out, c.says)) << r.out;
        // The first 20 characters of the password must appear in no output, error or not.
        EXPECT_FALSE(has(r.out, long200.substr(0, 20))) << "a password was printed";
    }
    // Giving neither --set nor --remove, or both at once, is a usage error.
    EXPECT_EQ(cliWithInput({"password", m_book}, "").exitCode, 2);
    EXPECT_EQ(cliWithInput({"password", m_book, "--set", "--remove"}, "").exitCode, 2);
    EXPECT_EQ(dumpAll(), before);

    // The full password still removes it, so none of the refused inputs changed it.
    CliRun removed = cliWithInput({"password", m_book, "--remove"}, long200 + "\n");
    EXPECT_EQ(removed.exitCode, 0) << removed.out;
    expectChecks();
}

TEST_F(SettingsCommandsTest, BothCommandsHaveHelp)
{
    for (const char* command : {"settings", "password"}) {
        SCOPED_TRACE(command);
        // Help needs no book and exits 0; both usages must list the --password P option.
        CliRun r = cli({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(has(r.out, std::string("usage: qwbook-cli ") + command)) << r.out;
        EXPECT_TRUE(has(r.out, "--password P")) << r.out;
    }
}

}  // namespace
