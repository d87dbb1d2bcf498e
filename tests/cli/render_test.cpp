// qwbook-cli render and animate on real books: the spread the window would show, every frame
// of a turn, and the refusals that must leave no picture behind.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bookfile/book_reader.h"
#include "cli/cli_run.h"
#include "engine/book_engine.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using qw::test::cli;
using qw::test::CliRun;

// The colour expected wherever no page is drawn, such as the half of spread 1 before the cover;
// page pixels are checked to be opaque and different from it.
constexpr QRgb kKey = qRgba(230, 230, 255, 255);

// The blank book's window is 800 x 588; the canvas adds a pixel on every side.
constexpr int kBlankCanvasWidth = qw::bookfile::canvasSideFor(800);
// With a pixel added on every side, 800 x 588 gives 802 x 590, so half the canvas width, 401, is
// one page.
constexpr int kBlankCanvasHeight = qw::bookfile::canvasSideFor(588);

// Returns a null image when the file is missing or is not a PNG. Converting to ARGB32 makes
// pixel() values comparable between frames and renders, whatever format each PNG was stored in.
QImage loadPng(const fs::path& p)
{
    QImage image;
    if (!image.load(QString::fromStdString(p.string()), "PNG"))
        return QImage();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Returning -1 on a size mismatch makes both EXPECT_EQ(..., 0) and EXPECT_GT(..., 0) fail, so
// pictures of different sizes never count as equal or as different.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The error_code overload turns a missing folder into an empty list instead of an exception.
// Sorting puts the zero-padded frame names in frame order and gives the refusal test a fixed
// listing to compare.
std::vector<fs::path> framesIn(const fs::path& dir)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The count of "N frames written to DIR", or -1.
int framesPrinted(const std::string& out)
{
    const std::size_t at = out.find(" frames written to ");
    if (at == std::string::npos)
        return -1;
    // Searches back from the phrase to the start of its line, so stoi reads the count at its head:
    // "done\n5 frames written to d" gives 5. A phrase on the first line is read from position 0.
    const std::size_t lineStart = out.rfind('\n', at);
    return std::stoi(out.substr(lineStart == std::string::npos ? 0 : lineStart + 1));
}

std::string fileText(const fs::path& p)
{
    // Binary mode and istreambuf_iterator keep every byte, so frames and planted files compare
    // byte for byte.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PictureCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a scratch folder named after the test, so books and pictures of different
        // tests never meet.
        m_dir = qw::test::scratchDir(std::string("pictures-") +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // A new book with `extraPages` more page rows and the settings columns changed.
    std::string makeBook(const std::string& name, int extraPages,
                         const std::vector<std::pair<std::string, std::string>>& settings = {})
    {
        const std::string book = path(name);
        EXPECT_EQ(cli({"new", book}).exitCode, 0);
        for (int i = 0; i < extraPages; ++i)
            EXPECT_EQ(cli({"sql", book, "insert into 数据表([字段3]) values (?)", "--hex", ""}).exitCode, 0);
        for (const auto& [column, value] : settings) {
            // The value is bound as text to the placeholder; a failing column is printed with the
            // command's output.
            CliRun r = cli({"sql", book, "update 配置表 set [" + column + "]=? where 编号=1", "--text", value});
            EXPECT_EQ(r.exitCode, 0) << column << ": " << r.out;
        }
        return book;
    }

    // Four spreads (blank, cover | 2 pages | 2 pages | back cover, blank), so that spreads 2
    // and 3 turn without opening or closing the book. Small and without the gutter shadow, so
    // that a transition's last frame is the resting spread to the pixel.
    std::string smallFourSpreadBook(const std::string& name)
    {
        // The last 字体 field, 假, is the stored form that page-shadow=off produces in the settings
        // test.
        return makeBook(name, 2, {{"宽", "120"}, {"高", "100"}, {"字体", "宋体|11|0|普通|假"}});
    }

    QImage render(const std::string& book, int spread)
    {
        // The name carries the spread and the book's stem, so renders of different spreads or
        // books in one test do not overwrite each other.
        const std::string out = path("rest-" + std::to_string(spread) + "-" + fs::path(book).stem().string() + ".png");
        CliRun r = cli({"render", book, "--spread", std::to_string(spread), "-o", out});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        // A failed render leaves no file, and loadPng then returns a null image.
        return loadPng(out);
    }

    fs::path m_dir;
};

TEST_F(PictureCommandsTest, RenderShowsTheSpreadWithTheColourKeyWhereNoPageIs)
{
    const std::string book = makeBook("blank.qwb", 0);
    const struct {
        int spread;
        bool leftSeeThrough;
        bool rightSeeThrough;
    } cases[] = {{1, true, false}, {2, false, false}, {3, false, true}};
    // One page's width, 401; sampling at w / 2 and w + w / 2 hits the middle of each half, away
    // from edges and the gutter.
    const int w = kBlankCanvasWidth / 2;
    for (const auto& c : cases) {
        SCOPED_TRACE("spread " + std::to_string(c.spread));
        const QImage image = render(book, c.spread);
        ASSERT_EQ(image.size(), QSize(kBlankCanvasWidth, kBlankCanvasHeight));
        for (const auto& [x, seeThrough] : {std::pair{w / 2, c.leftSeeThrough}, std::pair{w + w / 2, c.rightSeeThrough}}) {
            const QRgb p = image.pixel(x, kBlankCanvasHeight / 2);
            if (seeThrough) {
                EXPECT_EQ(p, kKey) << "x " << x;
            } else {
                EXPECT_NE(p, kKey) << "x " << x;
                // A page must be opaque as well as unlike the key, so a page blended over the key
                // colour would also fail.
                EXPECT_EQ(qAlpha(p), 255) << "x " << x;
            }
        }
    }
}

TEST_F(PictureCommandsTest, RenderRefusalsLeaveNoPictureAndKeepAnOldOne)
{
    const std::string book = makeBook("blank.qwb", 0);
    {
        // A file that exists but is not a book, so the refusal must come from reading it, not from
        // a missing path.
        std::ofstream junk(path("junk.qwb"), std::ios::binary);
        junk << std::string(9000, 'x');
        // A picture from before, which a later render that fails must not replace.
        std::ofstream old(path("old.png"), std::ios::binary);
        old << "an older picture";
    }
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {"past the last spread", {book, "--spread", "4", "-o", path("a.png")}, 1, "spreads 1 to 3"},
        {"spread 0", {book, "--spread", "0", "-o", path("a.png")}, 1, "spreads 1 to 3"},
        {"not a book", {path("junk.qwb"), "--spread", "1", "-o", path("a.png")}, 1, "junk.qwb"},
        {"missing book", {path("none.qwb"), "--spread", "1", "-o", path("a.png")}, 1, "none.qwb"},
        {"wrong password", {book, "--spread", "1", "-o", path("a.png"), "--password", "000000"}, 1, "password"},
        {"not a number", {book, "--spread", "one", "-o", path("a.png")}, 2, "--spread"},
        {"no output", {book, "--spread", "1"}, 2, "-o"},
        {"over an old picture", {book, "--spread", "9", "-o", path("old.png")}, 1, "spreads 1 to 3"},
        {"over the book itself", {book, "--spread", "1", "-o", book}, 1, "the book itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        // Every refusal prints exactly one line, whether it is a usage error (exit code 2) or a
        // failure (exit code 1).
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // The "over an old picture" case asked for spread 9 with old.png as the target; the refusal
    // must leave its text as it was.
    EXPECT_EQ(fileText(path("old.png")), "an older picture");
    // Naming the book itself as the output must not have damaged the book.
    EXPECT_EQ(cli({"check", book}).exitCode, 0);
    std::vector<std::string> left;
    for (const fs::path& p : framesIn(m_dir))
        left.push_back(p.filename().string());
    // Only the three files made above may remain: no a.png and no partial picture from any
    // refusal.
    EXPECT_EQ(left, (std::vector<std::string>{"blank.qwb", "junk.qwb", "old.png"}));
}

// The curl advances by the speed each step; the step that reaches the page width ends the turn
// and draws the book at rest, so a turn takes ceil(pageWidth / speed) frames.
TEST_F(PictureCommandsTest, CurlTakesOneFramePerSpeedStepAndEndsAtRest)
{
    const std::string blank = makeBook("blank.qwb", 0);
    // Two extra pages give four spreads, so spreads 2 and 3 turn inside the book at its own speed
    // of 100.
    const std::string four = makeBook("four.qwb", 2, {{"程序速度", "100"}});
    const int w = kBlankCanvasWidth / 2;
    const struct {
        const char* name;
        std::string book;
        int from, to, mode, speed;
    } cases[] = {
        // The window opens and closes the book with the curl at the engine's speed after a load.
        {"opening the book", blank, 1, 2, 0, qw::engine::kDefaultFlipSpeed},
        {"a transition asked for on opening the book", blank, 1, 2, 5, qw::engine::kDefaultFlipSpeed},
        {"closing the book", blank, 2, 3, 0, qw::engine::kDefaultFlipSpeed},
        {"forward inside the book, at its speed", four, 2, 3, 0, 100},
        {"back inside the book", four, 3, 2, 0, 100},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // run numbers the folders, so each case writes into a new one.
        const fs::path dir = m_dir / ("curl" + std::to_string(++run));
        CliRun r = cli({"animate", c.book, "--spread", std::to_string(c.from), "--to", std::to_string(c.to),
                        "--mode", std::to_string(c.mode), "-o", dir.string()});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // Integer ceiling of w / speed: with w 401 and speed 100, (401 + 99) / 100 gives 5 frames.
        const int expected = (w + c.speed - 1) / c.speed;
        EXPECT_EQ(framesPrinted(r.out), expected) << r.out;
        const std::vector<fs::path> frames = framesIn(dir);
        ASSERT_EQ(static_cast<int>(frames.size()), expected);
        // Frames are numbered from 1 and padded to four digits, so 5 frames end with
        // frame-0005.png.
        EXPECT_EQ(frames.back().filename(), "frame-" + std::string(4 - std::to_string(expected).size(), '0') +
                                                std::to_string(expected) + ".png");
        EXPECT_EQ(differingPixels(loadPng(frames.back()), render(c.book, c.to)), 0);
        // The first frame must differ from the target's rest picture, so a turn that jumps
        // straight to the end fails.
        EXPECT_GT(differingPixels(loadPng(frames.front()), render(c.book, c.to)), 0);
    }
}

TEST_F(PictureCommandsTest, EveryTransitionEndsOnTheTargetSpreadBothWays)
{
    const std::string book = smallFourSpreadBook("small.qwb");
    const QImage rest2 = render(book, 2);
    const QImage rest3 = render(book, 3);
    // Stops before any frame is compared with a null picture if rendering the rest spreads failed.
    ASSERT_FALSE(rest2.isNull());
    // Each mode from 1 to 12 turns both ways between the two inner spreads, each run into its own
    // folder.
    for (int mode = 1; mode <= 12; ++mode) {
        for (const auto& [from, to] : {std::pair{2, 3}, std::pair{3, 2}}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " from " + std::to_string(from));
            const fs::path dir = m_dir / ("m" + std::to_string(mode) + "-" + std::to_string(from));
            CliRun r = cli({"animate", book, "--spread", std::to_string(from), "--to", std::to_string(to),
                            "--mode", std::to_string(mode), "-o", dir.string()});
            ASSERT_EQ(r.exitCode, 0) << r.out;
            const std::vector<fs::path> frames = framesIn(dir);
            ASSERT_GE(frames.size(), 1u);
            EXPECT_EQ(framesPrinted(r.out), static_cast<int>(frames.size())) << r.out;
            // Every frame, not only the last, must have the canvas size of a rest picture.
            for (const fs::path& f : frames)
                EXPECT_EQ(loadPng(f).size(), rest2.size()) << f;
            EXPECT_EQ(differingPixels(loadPng(frames.back()), to == 3 ? rest3 : rest2), 0);
        }
    }
}

TEST_F(PictureCommandsTest, RandomModeRepeatsWithTheSameSeed)
{
    const std::string book = smallFourSpreadBook("small.qwb");
    // Each call writes into its own folder and returns the frames' bytes in frame order, so two
    // runs compare file by file.
    auto animate = [&](const std::string& name, const std::vector<std::string>& seed) {
        // Mode 88 is the random mode; the runs are expected to match only because the seed is the
        // same.
        std::vector<std::string> args = {"animate", book, "--spread", "2", "--to", "3", "--mode", "88",
                                         "-o", path(name)};
        args.insert(args.end(), seed.begin(), seed.end());
        CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::vector<std::string> bytes;
        for (const fs::path& f : framesIn(path(name)))
            bytes.push_back(fileText(f));
        return bytes;
    };
    const auto a = animate("a", {"--seed", "7"});
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == animate("b", {"--seed", "7"}));
    const auto c = animate("c", {});
    ASSERT_FALSE(c.empty());
    EXPECT_TRUE(c == animate("d", {})) << "the default seed must be fixed";
}

TEST_F(PictureCommandsTest, TurnsThatCannotStartWriteNothing)
{
    const std::string book = smallFourSpreadBook("small.qwb");
    // used already holds one frame file, which a refused turn must neither overwrite nor add to.
    fs::create_directories(path("used"));
    {
        std::ofstream frame(path("used/frame-0001.png"), std::ios::binary);
        frame << "an earlier frame";
    }
    // Every case is refused before a frame is drawn: a turn onto the same spread, a target outside
    // 1 to 4, an unknown mode, or a folder that already holds frames.
    const struct {
        const char* name;
        std::string book;
        int from, to;
        const char* mode;
        std::string dir;
        int exitCode;
        const char* says;
    } cases[] = {
        {"no turn", book, 2, 2, "4", path("x"), 1, "already rests on spread 2"},
        {"past the last spread", book, 2, 5, "4", path("x"), 1, "spreads 1 to 4"},
        {"before the first spread", book, 2, 0, "4", path("x"), 1, "spreads 1 to 4"},
        {"no such mode", book, 2, 3, "13", path("x"), 2, "--mode"},
        {"a folder with frames", book, 2, 3, "4", path("used"), 1, "already holds frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliRun r = cli({"animate", c.book, "--spread", std::to_string(c.from), "--to", std::to_string(c.to),
                        "--mode", c.mode, "-o", c.dir});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        // Each refusal prints exactly one line.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // Refused turns aimed at x must not even create the folder.
    EXPECT_FALSE(fs::exists(path("x")));
    EXPECT_EQ(framesIn(path("used")).size(), 1u);
    EXPECT_EQ(fileText(path("used/frame-0001.png")), "an earlier frame");
}

}  // namespace
