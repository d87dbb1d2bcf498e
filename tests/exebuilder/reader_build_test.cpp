// Building a reader from a book and unpacking it back, through the book session on real files:
// the round trip keeps every page picture byte for byte, every text, setting, title and
// illustration; failures leave nothing under the chosen name.
#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

#include "bookfile/blank_book.h"
#include "bookfile/book_session.h"
#include "bookfile/book_session_exe.h"
#include "common/gbk.h"
#include "drawing/qt_test_env.h"
#include "exebuilder/pe_resources.h"
#include "pe_test_support.h"
#include "resources/default_icon.h"

namespace qw::bookfile {
namespace {

namespace fs = std::filesystem;
using common::Bytes;
using test::qtBackend;

// Fills each pixel from a linear congruential step. The picture is therefore the same for a given
// seed, yet noisy enough that the JPEG does not shrink to almost nothing; seed >> 8 supplies the
// colour bits. The image is saved at quality 80 into memory and copied out as bytes.
Bytes noisyJpeg(int w, int h, std::uint32_t seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y, seed >> 8);
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    const auto* p = reinterpret_cast<const std::byte*>(bytes.constData());
    return Bytes(p, p + bytes.size());
}

// Both objects live on the heap, so moving an OpenBook does not move the engine the session was
// built with. The session is declared after the engine, so it is destroyed first.
struct OpenBook {
    std::unique_ptr<engine::BookEngine> engine;
    std::unique_ptr<BookSession> session;
};

OpenBook openBook(const std::string& path)
{
    OpenBook b;
    b.engine = std::make_unique<engine::BookEngine>(qtBackend());
    b.session = std::make_unique<BookSession>(qtBackend(), *b.engine);
    // A failed open is recorded as a failure, but the OpenBook is still returned.
    EXPECT_OK(b.session->open(path));
    return b;
}

class ReaderBuildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One scratch folder per test, named after the test, holding a fresh blank book opened
        // through the session.
        m_dir = test::scratchDir(std::string("reader-build-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_book = (m_dir / "book.qwb").string();
        ASSERT_OK(writeBlankBook(jet::defaultFileSystem(), m_book));
        m_open = openBook(m_book);
    }

    BookSession& session() { return *m_open.session; }

    // Pictures, a novel over several pages, a title, an illustration and a music list.
    void fillBook()
    {
        // Three pictures with different seeds, so every picture page has different bytes.
        std::vector<std::string> files;
        for (int i = 0; i < 3; ++i) {
            const fs::path f = m_dir / ("p" + std::to_string(i) + ".jpg");
            test::writeFile(f, noisyJpeg(300, 200, 7 + i));
            files.push_back(f.string());
        }
        ASSERT_OK(session().importPictures(files, false));
        std::string novel;
        // 200 lines of text given to page 3, enough to flow over several pages; the round trip
        // asserts at least 8 pages in all.
        for (int i = 0; i < 200; ++i)
            novel += "第" + std::to_string(i) + "行,小说的文字。\n";
        ASSERT_OK(session().saveEditedText(3, novel));
        ASSERT_OK(session().storeTitle({3, 40, 60}, "第一章", 255, {"宋体", 16, 1}, {}));
        ASSERT_OK(session().storeIllustration({{4, 10, 20, 60, 40}, std::nullopt, 60, 40, 0}, noisyJpeg(60, 40, 99), {}));
        // The music list is stored as GBK bytes with CRLF between the URLs, and one URL carries a
        // Chinese character, so the encoding is part of what must survive.
        const std::string music = common::toGbk("http://a.example/1.mp3\r\nhttp://b.example/二.mp3");
        ASSERT_OK(session().setMusicList(common::asBytes(music)));
        ASSERT_OK(session().reload());
    }

    fs::path m_dir;
    std::string m_book;
    OpenBook m_open;
};

TEST(ReaderPath, ExtensionRule)
{
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"/tmp/book", "/tmp/book.exe"},
        {"/tmp/book.EXE", "/tmp/book.EXE"},
        {"/tmp/book.exe.old", "/tmp/book.exe.old"},
        {"/tmp/.exe", "/tmp/.exe.exe"},
        {"/tmp/my.exe.d/book", "/tmp/my.exe.d/book.exe"},  // folders are not searched
    };
    // The cases fit adding ".exe" only when the file name has no extension as std::filesystem sees
    // one. ".exe" alone counts as a name with none, "book.exe.old" has ".old", and a dot in a
    // folder name is not looked at.
    for (const auto& c : cases)
        EXPECT_EQ(readerPathFor(c.chosen), c.written) << c.chosen;
}

TEST(ReaderFieldsDefaults, AboutTextEndsWithTheKeyHelp)
{
    // Defaults start at version 1,0,0,0 with a non-empty name, and the about text ends with the
    // keyboard help line after a CRLF.
    const ReaderFields f = defaultReaderFields();
    EXPECT_EQ(f.version.version, "1,0,0,0");
    EXPECT_TRUE(f.about.ends_with("\r\n可用键盘方向键,←、 →进行快捷翻页,按下相应数字键+回车 可直达相应页数。"));
    EXPECT_FALSE(f.version.name.empty());
}

TEST_F(ReaderBuildTest, RoundTripKeepsTheWholeBook)
{
    const Bytes stub = test::stubReader();
    QW_SKIP_WITHOUT_STUB(stub);
    fillBook();
    const BookSettings before = session().settings();
    const int pages = session().pageCount();
    ASSERT_GE(pages, 8);

    ReaderFields fields = defaultReaderFields();
    fields.password = "读书";
    fields.version.author.clear();
    // Each callback stores done * 1000 + total in one int, so with 9 pages the last entry is 9009.
    std::vector<int> progress;
    ReaderBuildReport report;
    ASSERT_OK(buildReader(session(), fields, resources::defaultIcon(), (m_dir / "reader").string(), stub,
                          [&](int done, int total) { progress.push_back(done * 1000 + total); }, &report));
    EXPECT_EQ(report.path, (m_dir / "reader.exe").string());
    EXPECT_FALSE(report.customIcon);
    // One progress call per page, and the last one reports every page done.
    EXPECT_EQ(progress.size(), static_cast<std::size_t>(pages));
    EXPECT_EQ(progress.back(), pages * 1000 + pages);
    // report.bytes must equal the size on disk, and no ".part" file may be left beside the result.
    EXPECT_EQ(report.bytes, fs::file_size(report.path));
    EXPECT_FALSE(fs::exists(report.path + ".part"));

    const Bytes exe = test::readFileBytes(report.path);
    // The default icon is not written; the program's own stays.
    EXPECT_EQ(exebuilder::findPeResource(exe, exebuilder::kRtIcon, 1, exebuilder::kLanguageChinesePrc).status().code(),
              StatusCode::NotFound);
    // The book is read straight from the executable's bytes. Each page picture must equal the
    // engine's stored bytes exactly.
    auto carried = readReaderBook(exe);
    ASSERT_OK(carried);
    ASSERT_EQ(carried->pagePictures.size(), static_cast<std::size_t>(pages));
    for (int i = 1; i <= pages; ++i)
        EXPECT_EQ(carried->pagePictures[i - 1], session().engine().storedPagePicture(i)) << "page " << i;
    // Only a digest of the password is carried, and it must equal readingPasswordDigest of the
    // same text.
    EXPECT_EQ(carried->settings.passwordDigest, exebuilder::readingPasswordDigest("读书"));
    EXPECT_EQ(carried->settings.author, "");
    EXPECT_EQ(carried->titles.size(), 1u);
    EXPECT_EQ(carried->illustrations.size(), 1u);

    const std::string unpacked = (m_dir / "unpacked.qwb").string();
    // Unpacking into a new .qwb and opening it must give back the same pages, texts and overlays.
    ASSERT_OK(unpackReader(report.path, unpacked));
    OpenBook back = openBook(unpacked);
    ASSERT_EQ(back.session->pageCount(), pages);
    for (int i = 1; i <= pages; ++i) {
        SCOPED_TRACE("page " + std::to_string(i));
        EXPECT_EQ(back.engine->storedPagePicture(i), session().engine().storedPagePicture(i));
        EXPECT_EQ(back.engine->content().pageTexts[i - 1], session().engine().content().pageTexts[i - 1]);
        const auto& o = session().engine().content().pageOverlays[i - 1];
        const auto& n = back.engine->content().pageOverlays[i - 1];
        EXPECT_EQ(n.title, o.title);
        EXPECT_EQ(n.titlePosition, o.titlePosition);
        EXPECT_EQ(n.titleColour, o.titleColour);
        EXPECT_EQ(n.titleFontName, o.titleFontName);
        EXPECT_EQ(n.titleFontSize, o.titleFontSize);
        EXPECT_EQ(n.titleFontStyle, o.titleFontStyle);
        EXPECT_EQ(n.illustration, o.illustration);
        EXPECT_EQ(n.illustrationPosition, o.illustrationPosition);
    }
    const BookSettings& after = back.session->settings();
    EXPECT_EQ(after.windowWidth, before.windowWidth);
    EXPECT_EQ(after.windowHeight, before.windowHeight);
    EXPECT_EQ(after.flipSpeed, before.flipSpeed);
    EXPECT_EQ(after.dragSpeed, before.dragSpeed);
    EXPECT_EQ(after.numberOffset, before.numberOffset);
    EXPECT_EQ(after.shadowColour, before.shadowColour);
    EXPECT_EQ(after.textRect, before.textRect);
    EXPECT_EQ(after.numberX, before.numberX);
    EXPECT_EQ(after.numberY, before.numberY);
    EXPECT_EQ(after.font, before.font);
    EXPECT_EQ(after.numberPattern, before.numberPattern);
    EXPECT_EQ(after.musicList, before.musicList);
    EXPECT_EQ(after.backCover, before.backCover);
    EXPECT_EQ(after.leftBackground, before.leftBackground);
    EXPECT_EQ(after.rightBackground, before.rightBackground);
    // The unpacked book opens with editing unlocked, even though the reader had a password.
    EXPECT_TRUE(back.session->editUnlocked());

    // Opened as a book directly.
    std::string temp;
    // openReader points the session at a temporary book file and returns its path; the test
    // removes that file afterwards.
    ASSERT_OK(openReader(*back.session, report.path, &temp));
    EXPECT_EQ(back.session->path(), temp);
    EXPECT_EQ(back.session->pageCount(), pages);
    fs::remove(temp);
}

TEST_F(ReaderBuildTest, ChosenIconAndRebuildOverAnExistingFile)
{
    const Bytes stub = test::stubReader();
    QW_SKIP_WITHOUT_STUB(stub);
    const std::string target = (m_dir / "Reader.EXE").string();
    // A 1 MiB file already sits under the target name; a smaller result shows the file was
    // replaced, not written over in place.
    test::writeFile(target, common::asBytes(std::string(1 << 20, 'x')));  // a larger file there before

    Bytes icon(resources::defaultIcon().begin(), resources::defaultIcon().end());
    // Byte 100 lies inside the image, which starts at 22, so the layout stays valid but the
    // picture differs.
    icon[100] = std::byte{0x12};  // another picture, same layout
    ReaderBuildReport report;
    ASSERT_OK(buildReader(session(), defaultReaderFields(), icon, target, stub, {}, &report));
    EXPECT_EQ(report.path, target);
    EXPECT_TRUE(report.customIcon);
    EXPECT_OK(report.iconStatus);
    const Bytes exe = test::readFileBytes(target);
    EXPECT_EQ(exe.size(), fs::file_size(target));
    EXPECT_LT(exe.size(), std::size_t{1} << 20);  // replaced entirely
    auto written = exebuilder::findPeResource(exe, exebuilder::kRtIcon, 1, exebuilder::kLanguageChinesePrc);
    ASSERT_OK(written);
    // The icon resource written must be the icon file's image, from byte 22 to the end.
    EXPECT_TRUE(std::equal(written->begin(), written->end(), icon.begin() + 22, icon.end()));

    // An icon that is no icon: the book is in, the icon is not, and the cause is told.
    Bytes broken = icon;
    // An image count of 0: the icon is refused with Corruption, but the build still succeeds and
    // the book stays readable.
    broken[4] = std::byte{0};
    ASSERT_OK(buildReader(session(), defaultReaderFields(), broken, target, stub, {}, &report));
    EXPECT_TRUE(report.customIcon);
    EXPECT_EQ(report.iconStatus.code(), StatusCode::Corruption);
    EXPECT_OK(readReaderBook(test::readFileBytes(target)));
}

TEST_F(ReaderBuildTest, FailuresLeaveNothingUnderTheChosenName)
{
    // Runs even without the stub, since the first two cases need no real program.
    const Bytes stub = test::stubReader();
    const std::string fresh = (m_dir / "fresh.exe").string();
    const std::string existing = (m_dir / "existing.exe").string();
    const std::string old = "the file that was there";
    test::writeFile(existing, common::asBytes(old));

    struct Case {
        const char* name;
        Bytes program;
        StatusCode code;
    };
    // An empty program gives NotSupported; a file that is no program gives Corruption.
    std::vector<Case> cases = {
        {"no reader program carried", {}, StatusCode::NotSupported},
        {"program that is no program", common::toBytes("MZ but nothing else"), StatusCode::Corruption},
    };
    if (!stub.empty()) {
        // Only the first 0x200 bytes of the stub, so the program is cut short.
        Bytes cut(stub.begin(), stub.begin() + 0x200);
        cases.push_back({"truncated program", cut, StatusCode::Corruption});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh path must end with neither the file nor a ".part" beside it, and an existing
        // file must keep its old content.
        Status st = buildReader(session(), defaultReaderFields(), {}, fresh, c.program);
        EXPECT_EQ(st.code(), c.code) << st.toString();
        EXPECT_FALSE(fs::exists(fresh));
        EXPECT_FALSE(fs::exists(fresh + ".part"));
        st = buildReader(session(), defaultReaderFields(), {}, existing, c.program);
        EXPECT_FALSE(st.ok());
        EXPECT_EQ(test::readFileBytes(existing), common::toBytes(old));
    }
    // A folder that does not exist cannot be written.
    if (!stub.empty()) {
        // A folder that does not exist gives IoError, not Corruption.
        const Status st = buildReader(session(), defaultReaderFields(), {}, (m_dir / "no" / "such.exe").string(), stub);
        EXPECT_EQ(st.code(), StatusCode::IoError) << st.toString();
    }
}

TEST_F(ReaderBuildTest, UnpackRefusesWhatIsNoReader)
{
    const Bytes stub = test::stubReader();
    const std::string target = (m_dir / "out.qwb").string();
    const fs::path empty = m_dir / "empty.exe";
    test::writeFile(empty, {});
    // Each input must give Corruption with a message and leave neither the target nor a ".part"
    // behind.
    std::vector<std::pair<std::string, fs::path>> inputs = {{"0-byte file", empty}, {"a book", m_book}};
    if (!stub.empty()) {
        test::writeFile(m_dir / "plain.exe", stub);
        inputs.push_back({"program without a book", m_dir / "plain.exe"});
        Bytes badBook = common::toBytes("not packed");
        // A real program carrying plain bytes as RcData 100 in language 2052, so only the
        // unpacking step can fail.
        auto exe = exebuilder::withResources(
            stub, {{exebuilder::ResourceKey::of(exebuilder::kRtRcData), exebuilder::ResourceKey::of(100), 2052, 0, badBook, {}}});
        ASSERT_OK(exe);
        test::writeFile(m_dir / "bad.exe", *exe);
        inputs.push_back({"book data that does not unpack", m_dir / "bad.exe"});
    }
    for (const auto& [name, path] : inputs) {
        SCOPED_TRACE(name);
        const Status st = unpackReader(path.string(), target);
        EXPECT_EQ(st.code(), StatusCode::Corruption) << st.toString();
        EXPECT_FALSE(st.message().empty());
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(target + ".part"));
    }
    // A missing file is an IoError, told apart from a file that exists but is no reader.
    EXPECT_EQ(unpackReader((m_dir / "missing.exe").string(), target).code(), StatusCode::IoError);
}

}  // namespace
}  // namespace qw::bookfile
