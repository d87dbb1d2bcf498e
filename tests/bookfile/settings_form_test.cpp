// The settings window's check (each field's range and text, the first refusal wins) and the
// session's write of the settings row: every field read back by a fresh session, only changed
// columns written, and a refused value, a bad background or a failed write leaving the file as
// it was.
#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "bookfile/blank_book.h"
#include "bookfile/book_schema.h"
#include "bookfile/book_session.h"
#include "bookfile/settings_form.h"
#include "common/app_settings.h"
#include "common/bytes.h"
#include "drawing/qt_test_env.h"
#include "jet/memory_file_system.h"
#include "support/fault_file_system.h"

namespace qw::bookfile {
namespace {

using test::qtBackend;

// Draws a width x height picture filled with one colour, encodes it as PNG into a QByteArray
// through a QBuffer, and returns those bytes as common::Bytes; the update tests use it as
// background pictures.
common::Bytes pngOf(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // QByteArray holds char, so its data is viewed as std::byte to build the returned Bytes from
    // the pointer range.
    const auto* p = reinterpret_cast<const std::byte*>(bytes.constData());
    return common::Bytes(p, p + bytes.size());
}

// The blank book's window, as the dialog shows it when opened.
SettingsForm blankForm() { return settingsFormOf(BookSettings{}); }

// A form built from default BookSettings must pass the check unchanged, and its values must match
// the blank book's: width 800, start page 0, text rect 25, 40, 350, 500.
TEST(SettingsFormTest, TheBlankBooksWindowPassesAsItIs)
{
    const SettingsFormCheck check = checkSettingsForm(blankForm());
    ASSERT_TRUE(check.values) << check.refusal.message;
    EXPECT_EQ(check.values->windowWidth, 800);
    EXPECT_EQ(check.values->startPage, 0);
    EXPECT_EQ(check.values->textRect, (TextRect{25, 40, 350, 500}));
    // The font text joins name, size, colour, style and a flag with "|"; EdgesThatPass shows the
    // flag turning to 假 when pageShadow is false.
    EXPECT_EQ(fontText(check.values->font), "宋体|11|0|普通|真");
    // The page-number position is x and y joined by a dot: 28 and 555 give "28.555".
    EXPECT_EQ(numberPositionText(check.values->numberX, check.values->numberY), "28.555");
}

// The window-width box passes only if it has optional surrounding blanks, at most one plus sign
// and ASCII digits, and its value lies in 16..8192. Leading zeros are allowed. Signs, decimals,
// exponents, hex, full-width digits and values beyond int or 64 bits are refused. "-1024" and "15"
// are refused as well, and every refusal gives the same message.
TEST(SettingsFormTest, NumbersTakeBlanksAndOneSignAndNothingElse)
{
    // Each case pairs the typed text with the width it should yield, or nullopt where the check
    // must refuse it.
    const struct {
        const char* typed;
        std::optional<int> width;
    } cases[] = {
        {"1024", 1024}, {" 1024\t", 1024}, {"+1024", 1024}, {"01024", 1024}, {"16", 16}, {"8192", 8192},
        {"", std::nullopt}, {" ", std::nullopt}, {"abc", std::nullopt}, {"1024px", std::nullopt},
        {"10 24", std::nullopt}, {"1024.0", std::nullopt}, {"1e3", std::nullopt}, {"0x400", std::nullopt},
        {"+-1024", std::nullopt}, {"--1024", std::nullopt}, {"-1024", std::nullopt}, {"15", std::nullopt},
        {"8193", std::nullopt}, {"４００", std::nullopt},  // full-width digits
        {"2147483648", std::nullopt}, {"-2147483649", std::nullopt},
        {"99999999999999999999999999", std::nullopt},  // beyond 64 bits
    };
    for (const auto& c : cases) {
        // The typed text is traced in quotes so that blanks and the empty string can be told apart
        // in a failure report.
        SCOPED_TRACE(std::string("'") + c.typed + "'");
        // Each case starts from the blank form, so only the width box can cause a refusal.
        SettingsForm form = blankForm();
        form.windowWidth = c.typed;
        const SettingsFormCheck check = checkSettingsForm(form);
        if (c.width) {
            ASSERT_TRUE(check.values) << check.refusal.message;
            EXPECT_EQ(check.values->windowWidth, *c.width);
        } else {
            EXPECT_FALSE(check.values);
            EXPECT_EQ(check.refusal.field, SettingsField::WindowWidth);
            // The message is exact, including its trailing space, and is the same whether the text
            // fails to parse or falls out of range.
            EXPECT_EQ(check.refusal.message, "错误：界面宽度应为 16 到 8192 的整数! ");
        }
    }
}

// One table row: a label for the trace, an edit applied to the blank form, the field that must be
// named, and the exact message expected.
struct Refusal {
    const char* name;
    std::function<void(SettingsForm&)> edit;
    SettingsField field;
    const char* message;
};

// One bad field each; the form is otherwise the blank book's.
const std::vector<Refusal>& refusals()
{
    // Built once on first call. Each lambda changes exactly one box and leaves the rest valid.
    static const std::vector<Refusal> all = {
        {"height below 16", [](SettingsForm& f) { f.windowHeight = "0"; }, SettingsField::WindowHeight,
         "错误：界面高度应为 16 到 8192 的整数! "},
        {"text left negative", [](SettingsForm& f) { f.textLeft = "-1"; }, SettingsField::TextLeft,
         "错误：正文位置的左应为 0 到 8192 的整数! "},
        {"text top letters", [](SettingsForm& f) { f.textTop = "top"; }, SettingsField::TextTop,
         "错误：正文位置的顶应为 0 到 8192 的整数! "},
        {"text width 0", [](SettingsForm& f) { f.textWidth = "0"; }, SettingsField::TextWidth,
         "错误：正文位置的宽应为 1 到 8192 的整数! "},
        {"text height empty", [](SettingsForm& f) { f.textHeight = ""; }, SettingsField::TextHeight,
         "错误：正文位置的高应为 1 到 8192 的整数! "},
        {"flip speed 0", [](SettingsForm& f) { f.flipSpeed = "0"; }, SettingsField::FlipSpeed,
         "错误：程序翻页速度应为 1 到 1000 的整数! "},
        {"flip speed huge", [](SettingsForm& f) { f.flipSpeed = "4294967346"; }, SettingsField::FlipSpeed,
         "错误：程序翻页速度应为 1 到 1000 的整数! "},
        {"drag speed 9", [](SettingsForm& f) { f.dragSpeed = "9"; }, SettingsField::DragSpeed,
         "错误：鼠标翻页速度应为 10 到 50 的整数! "},
        {"drag speed 51", [](SettingsForm& f) { f.dragSpeed = "51"; }, SettingsField::DragSpeed,
         "错误：鼠标翻页速度应为 10 到 50 的整数! "},
        {"start page negative", [](SettingsForm& f) { f.startPage = "-1"; }, SettingsField::StartPage,
         "错误：页数开始显示应为 0 到 9999 的整数! "},
        {"shadow colour above 0xFFFFFF", [](SettingsForm& f) { f.shadowColour = "16777216"; },
         SettingsField::ShadowColour, "错误：阴影颜色应为 0 到 16777215 的整数! "},
        {"font name empty", [](SettingsForm& f) { f.fontName = ""; }, SettingsField::FontName,
         "错误：字体名称不能为空，也不能含有“|”! "},
        {"font name with the separator", [](SettingsForm& f) { f.fontName = "宋|体"; }, SettingsField::FontName,
         "错误：字体名称不能为空，也不能含有“|”! "},
        {"font name bad UTF-8", [](SettingsForm& f) { f.fontName = "\xC3"; }, SettingsField::FontName,
         "错误：字体名称不能为空，也不能含有“|”! "},
        {"font name too long for 字体", [](SettingsForm& f) { f.fontName = std::string(41, 'F'); },
         SettingsField::FontName, "错误：字体名称太长! "},
        {"font size 0", [](SettingsForm& f) { f.fontSize = "0"; }, SettingsField::FontSize,
         "错误：字体大小应为 1 到 200 的整数! "},
        {"font colour negative", [](SettingsForm& f) { f.fontColour = "-1"; }, SettingsField::FontColour,
         "错误：字体颜色应为 0 到 16777215 的整数! "},
        {"font style not one of three", [](SettingsForm& f) { f.fontStyle = "bold"; }, SettingsField::FontStyle,
         "错误：字体样式应为 普通、加粗 或 倾斜! "},
        {"page-number x beyond 8192", [](SettingsForm& f) { f.numberX = "8193"; }, SettingsField::NumberX,
         "错误：页数显示位置的左应为 0 到 8192 的整数! "},
        {"page-number y letters", [](SettingsForm& f) { f.numberY = "y"; }, SettingsField::NumberY,
         "错误：页数显示位置的顶应为 0 到 8192 的整数! "},
        {"pattern of 51 characters", [](SettingsForm& f) { f.numberPattern = std::string(51, '*'); },
         SettingsField::NumberPattern, "错误：页数样式不能超过 50 个字符! "},
        // Outside the BMP a character takes two UTF-16 units of the column.
        {"pattern of 26 emoji", [](SettingsForm& f) {
             // The blank pattern is cleared first so that the pattern holds exactly 26 emoji. That
             // is 26 characters but 52 UTF-16 units, over the 50-unit limit.
             f.numberPattern.clear();
             for (int i = 0; i < 26; ++i)
                 f.numberPattern += "\xF0\x9F\x8C\x8A";
         },
         SettingsField::NumberPattern, "错误：页数样式不能超过 50 个字符! "},
        {"pattern bad UTF-8", [](SettingsForm& f) { f.numberPattern = "第*页\xFF"; }, SettingsField::NumberPattern,
         "错误：页数样式不能超过 50 个字符! "},
    };
    // The reference stays valid across tests because the table is a function-local static.
    return all;
}

// Each row's single bad box must make the check return no values and name that box with its own
// message.
TEST(SettingsFormTest, EachBadFieldIsRefusedWithItsMessage)
{
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        SettingsForm form = blankForm();
        // The one bad edit is applied to a fresh blank form.
        r.edit(form);
        const SettingsFormCheck check = checkSettingsForm(form);
        EXPECT_FALSE(check.values);
        EXPECT_EQ(check.refusal.field, r.field);
        EXPECT_EQ(check.refusal.message, r.message);
    }
}

// Values sitting exactly on their upper limits must still pass, together with the other two font
// styles' neighbour 倾斜 and an unticked page shadow.
TEST(SettingsFormTest, EdgesThatPass)
{
    SettingsForm form = blankForm();
    form.fontName = std::string(40, 'F');  // "F…F|11|0|普通|真" is exactly 50 units
    form.numberPattern = std::string(25, '*') + "页\xF0\x9F\x8C\x8A" + std::string(22, '#');  // 50 units
    // 16777215 is the top of the shadow colour range; one more is refused in the refusals table.
    form.shadowColour = "16777215";
    // 9999 is the highest start page that passes.
    form.startPage = "9999";
    form.fontStyle = "倾斜";
    // The unticked page shadow shows up as the trailing 假 in the font text checked below.
    form.pageShadow = false;
    const SettingsFormCheck check = checkSettingsForm(form);
    ASSERT_TRUE(check.values) << check.refusal.message;
    EXPECT_EQ(fontText(check.values->font), std::string(40, 'F') + "|11|0|倾斜|假");
}

// Three boxes are bad at once. The check names the text width because it comes first in window
// order, ahead of drag speed and the pattern. The order in which the test sets them does not
// matter.
TEST(SettingsFormTest, TheFirstBadFieldInWindowOrderIsNamed)
{
    SettingsForm form = blankForm();
    form.numberPattern = std::string(60, '*');
    form.dragSpeed = "x";
    form.textWidth = "0";
    EXPECT_EQ(checkSettingsForm(form).refusal.field, SettingsField::TextWidth);
}

// The start-page box is rewritten to "0" when its text is empty or reads as negative, as with "-1"
// and "-0.5". Per this table, "-0.00000001", non-numbers and a lone minus are left as typed.
TEST(SettingsFormTest, TheStartPageBoxBecomesZeroWhenNegativeOrEmpty)
{
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"-1", "0"}, {"", "0"}, {"-0.5", "0"}, {"5", "5"}, {"0", "0"}, {"-0.00000001", "-0.00000001"},
                 {"abc", "abc"}, {"-", "-"}};
    // The typed text is streamed as the failure message so a failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(startPageBoxText(c.typed), c.shown) << c.typed;
}

// --- the session's write ---------------------------------------------------------------------

class UpdateSettingsTest : public ::testing::Test {
protected:
    // Each test gets its own scratch directory named after the test, a freshly written blank book,
    // and an open session on it.
    void SetUp() override
    {
        m_dir = test::scratchDir(std::string("settings-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_path = (m_dir / "book.qwb").string();
        // ASSERT_OK in a void SetUp ends the setup on failure, so the test body does not run on a
        // missing book.
        ASSERT_OK(writeBlankBook(jet::defaultFileSystem(), m_path));
        reopen();
    }
    // The old session is dropped before the engine it was given is replaced. The new session is
    // then built on the new engine, so it reads the file afresh.
    void reopen()
    {
        m_session.reset();
        m_engine = std::make_unique<engine::BookEngine>(qtBackend());
        m_session = std::make_unique<BookSession>(qtBackend(), *m_engine);
        ASSERT_OK(m_session->open(m_path));
    }
    // Checks a form that the test expects to pass. On refusal it records a failure and returns
    // default values so that the test can go on.
    SettingsValues valuesOf(const SettingsForm& form)
    {
        const SettingsFormCheck check = checkSettingsForm(form);
        EXPECT_TRUE(check.values) << check.refusal.message;
        return check.values.value_or(SettingsValues{});
    }
    // The stored settings row, each column as text.
    std::map<std::string, std::string> storedRow()
    {
        // The file is opened through its own BookDatabase with the app's password, apart from the
        // session, so the row is seen as it is stored.
        BookDatabase db;
        EXPECT_OK(db.open(m_path, common::databasePassword()));
        auto rs = db.query(schema::kSelectSettings);
        EXPECT_OK(rs);
        std::map<std::string, std::string> row;
        // Integers become decimal text, strings are kept as they are, and byte columns become
        // their size. Values of any other kind leave their column out of the map.
        for (const std::string& column : rs->columns()) {
            auto v = rs->value(column);
            if (const auto* i = std::get_if<std::int64_t>(&*v))
                row[column] = std::to_string(*i);
            else if (const auto* s = std::get_if<std::string>(&*v))
                row[column] = *s;
            else if (const auto* b = std::get_if<jet::Bytes>(&*v))
                row[column] = std::to_string(b->size()) + " bytes";
        }
        return row;
    }

    std::filesystem::path m_dir;
    std::string m_path;
    // The session is given *m_engine. Declared before m_session, the engine is destroyed after it.
    std::unique_ptr<engine::BookEngine> m_engine;
    std::unique_ptr<BookSession> m_session;
};

// Every box is changed from the blank book's value and saved with both backgrounds. The row is
// then checked column by column as stored text, and again through a reopened session.
TEST_F(UpdateSettingsTest, EveryFieldIsWrittenAndReadBack)
{
    SettingsForm form = blankForm();
    form.windowWidth = "1000";
    form.windowHeight = "700";
    form.textLeft = "30";
    form.textTop = "45";
    form.textWidth = "400";
    form.textHeight = "600";
    form.flipSpeed = "77";
    form.dragSpeed = "35";
    form.startPage = "3";
    form.shadowColour = "255";
    form.fontName = "黑体";
    form.fontSize = "14";
    form.fontColour = "16711680";
    form.fontStyle = "加粗";
    form.pageShadow = false;
    form.numberX = "40";
    form.numberY = "660";
    form.numberPattern = "- * / # -";
    // The two pictures differ in size and colour (red left, blue right), so their sides can be
    // told apart after the write.
    const common::Bytes left = pngOf(64, 48, qRgb(250, 0, 0));
    const common::Bytes right = pngOf(48, 64, qRgb(0, 0, 250));
    ASSERT_OK(m_session->updateSettings(valuesOf(form), left, right));

    const std::map<std::string, std::string> row = storedRow();
    EXPECT_EQ(row.at("宽"), "1000");
    EXPECT_EQ(row.at("高"), "700");
    // 矩形1 stores the text rectangle as left.top.width.height joined by dots.
    EXPECT_EQ(row.at("矩形1"), "30.45.400.600");
    EXPECT_EQ(row.at("程序速度"), "77");
    EXPECT_EQ(row.at("鼠标速度"), "35");
    EXPECT_EQ(row.at("开始页数"), "3");
    EXPECT_EQ(row.at("渐变色"), "255");
    EXPECT_EQ(row.at("字体"), "黑体|14|16711680|加粗|假");
    EXPECT_EQ(row.at("矩形2"), "40.660");
    EXPECT_EQ(row.at("页数样式"), "- * / # -");

    reopen();
    // The reopened session's settings must turn back into exactly the form that was saved.
    EXPECT_TRUE(settingsFormOf(m_session->settings()) == form) << "the reopened window differs";
    // Lines per page is derived from the new text height 600 and font size 14 rather than read
    // from the form.
    EXPECT_EQ(m_session->settings().linesPerPage, linesPerPage(600, 14));
    // Backgrounds are page pictures of the new window: ⌊(1000 + 2) / 2⌋ x (700 + 2).
    for (const common::Bytes* picture : {&m_session->settings().leftBackground, &m_session->settings().rightBackground}) {
        auto size = qtBackend().imageSize(*picture);
        ASSERT_OK(size);
        // Both inputs, 64x48 and 48x64, come out at the same 501 x 702, whatever size they had.
        EXPECT_EQ(size->width, 501);
        EXPECT_EQ(size->height, 702);
    }
    auto leftImage = qtBackend().decodeImage(m_session->settings().leftBackground);
    ASSERT_OK(leftImage);
    // A strong red at (10, 10) shows that the left background came from the red picture, not the
    // blue one.
    EXPECT_GT(qRed((*leftImage)->pixel(10, 10)), 200);
}

// Saving the window unchanged must leave the file byte for byte. Changing one box must change only
// its own column.
TEST_F(UpdateSettingsTest, AnUnchangedWindowWritesNothing)
{
    const auto before = test::readFileBytes(m_path);
    ASSERT_OK(m_session->updateSettings(valuesOf(settingsFormOf(m_session->settings()))));
    EXPECT_EQ(test::readFileBytes(m_path), before);

    // One changed box, one column: the rest of the row keeps its stored form.
    SettingsForm form = settingsFormOf(m_session->settings());
    form.dragSpeed = "30";
    // The row is read after the no-op update, so the only expected difference is the drag-speed
    // column.
    const std::map<std::string, std::string> rowBefore = storedRow();
    ASSERT_OK(m_session->updateSettings(valuesOf(form)));
    std::map<std::string, std::string> expected = rowBefore;
    expected["鼠标速度"] = "30";
    EXPECT_EQ(storedRow(), expected);
}

// updateSettings checks values itself, even when they do not come through the form. A refused
// value returns InvalidArgument, and a bad background fails. In every case the file and the
// session's in-memory settings stay as they were.
TEST_F(UpdateSettingsTest, RefusedValuesAndBadBackgroundsLeaveTheFileAsItWas)
{
    const auto before = test::readFileBytes(m_path);
    SettingsValues good = valuesOf(blankForm());
    good.windowWidth = 1200;  // would be written, were the rest sound
    const struct {
        const char* name;
        std::function<void(SettingsValues&)> edit;
    } cases[] = {
        {"width 0", [](SettingsValues& v) { v.windowWidth = 0; }},
        {"height beyond 8192", [](SettingsValues& v) { v.windowHeight = 100000; }},
        {"start page at the int limit", [](SettingsValues& v) { v.startPage = 2147483647; }},
        {"negative colour", [](SettingsValues& v) { v.shadowColour = -1; }},
        {"font size 0", [](SettingsValues& v) { v.font.sizePoints = 0; }},
        {"font name with the separator", [](SettingsValues& v) { v.font.name = "a|b"; }},
        {"pattern too long", [](SettingsValues& v) { v.numberPattern = std::string(51, '#'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the good values, so exactly one value is wrong.
        SettingsValues v = good;
        c.edit(v);
        EXPECT_EQ(m_session->updateSettings(v).code(), StatusCode::InvalidArgument);
        EXPECT_EQ(test::readFileBytes(m_path), before);
    }
    // These bytes are not an image, so decoding the right background must fail.
    const common::Bytes text = common::toBytes("not a picture at all");
    EXPECT_FALSE(m_session->updateSettings(good, pngOf(8, 8, qRgb(1, 2, 3)), text).ok());
    // An empty left picture with no right one must also fail.
    EXPECT_FALSE(m_session->updateSettings(good, common::Bytes(), std::nullopt).ok());
    EXPECT_EQ(test::readFileBytes(m_path), before);
    // The session still holds width 800, not the 1200 it was given.
    EXPECT_EQ(m_session->settings().windowWidth, 800);
}

// While an imported novel is pending, the settings update is refused with InvalidArgument. The
// novel stays pending and the file is unchanged.
TEST_F(UpdateSettingsTest, APendingNovelIsNotDroppedByTheReload)
{
    ASSERT_OK(m_session->importNovel(common::toBytes("第一行\r\n")));
    const auto before = test::readFileBytes(m_path);
    EXPECT_EQ(m_session->updateSettings(valuesOf(blankForm())).code(), StatusCode::InvalidArgument);
    EXPECT_TRUE(m_session->novelPending());
    EXPECT_EQ(test::readFileBytes(m_path), before);
}

// Several columns change in one go; a write failing anywhere leaves the whole row as it was.
TEST(UpdateSettingsFaults, AFailedWriteLeavesTheWholeRow)
{
    // An in-memory file system, so that each round can reset the file and inject a failing write.
    jet::MemoryFileSystem mem;
    const std::string path = "/book.qwb";
    ASSERT_OK(writeBlankBook(mem, path));
    // The blank book's bytes are kept so that every round starts from the same file.
    const auto original = *mem.fileBytes(path);
    SettingsForm form = blankForm();
    form.windowWidth = "900";
    form.fontSize = "12";
    form.numberPattern = "p*";
    const SettingsValues values = *checkSettingsForm(form).values;
    // Reads the stored settings back through a fresh session on the plain memory file system,
    // without faults.
    auto stored = [&] {
        engine::BookEngine engine(qtBackend());
        BookSession session(qtBackend(), engine, mem);
        EXPECT_OK(session.open(path));
        return settingsFormOf(session.settings());
    };
    const SettingsForm blank = stored();
    // Round k fails the k-th write once. The loop ends at the first round whose update succeeds,
    // so every write position of the update gets a turn to fail.
    for (int k = 1;; ++k) {
        SCOPED_TRACE("failed write " + std::to_string(k));
        // The cap stops the loop if the update never succeeds.
        ASSERT_LT(k, 200) << "the update never succeeded";
        mem.setFile(path, original);
        test::FaultFileSystem faults(mem);
        Status result;
        {
            // The inner scope destroys the session and engine before the file is read back.
            engine::BookEngine engine(qtBackend());
            BookSession session(qtBackend(), engine, faults);
            ASSERT_OK(session.open(path));
            // The fault is armed only after open, so the open runs without a failing write. Once
            // means just that one write fails.
            faults.failWrite(k, test::FaultFileSystem::Persistence::Once);
            result = session.updateSettings(values);
        }
        const SettingsForm seen = stored();
        if (result.ok()) {
            EXPECT_EQ(seen.windowWidth, "900");
            EXPECT_EQ(seen.fontSize, "12");
            EXPECT_EQ(seen.numberPattern, "p*");
            // Success on the first round would mean no round ever saw a failing write.
            EXPECT_GT(k, 1) << "no write failed on the way";
            break;
        }
        // After a failed update all three changed fields must still show the blank book's values.
        // No column may be half written.
        EXPECT_EQ(seen.windowWidth, blank.windowWidth) << result.toString();
        EXPECT_EQ(seen.fontSize, blank.fontSize);
        EXPECT_EQ(seen.numberPattern, blank.numberPattern);
    }
}

}  // namespace
}  // namespace qw::bookfile
