// ExeBookData: the bytes the reader splits, the settings text, and bad data refused with a cause.
#include <gtest/gtest.h>

#include "common/gbk.h"
#include "common/md5.h"
#include "common/packed_blob.h"
#include "exebuilder/exe_book_data.h"
#include "support/test_util.h"

namespace qw::exebuilder {
namespace {

using common::Bytes;

// Converts between text and bytes without re-encoding; GBK text is made with toGbk first.
Bytes bytes(std::string_view s) { return common::toBytes(s); }
std::string text(const Bytes& b) { return std::string(common::asText(b)); }

// Six pages covering an empty picture, non-text picture bytes, multi-line GBK text, two titles and
// one illustration.
ExeBook sampleBook()
{
    ExeBook b;
    b.musicList = bytes(common::toGbk("http://a.example/1.mp3\r\nhttp://b.example/2.mp3"));
    // Page 3 has no picture: its item separator follows the previous one directly.
    b.pagePictures = {bytes("blank"), bytes("cover\xff\xd8"), {}, bytes("back"), bytes("p5"), bytes("blank")};
    b.pageTexts = {"", "", "第一页\r\n文字", "", "", ""};
    b.settings.author = "作者甲";
    b.settings.link = "http://example.org";
    b.settings.passwordDigest = readingPasswordDigest("秘密");
    b.leftBackground = bytes("left");
    b.rightBackground = bytes("right");
    // Page, position, text, colour and font per title; the font string's parts feed the overlay's
    // font name, size and style.
    b.titles = {{3, "10,20", "标题一", 255, "宋体,16,1"}, {5, "30,40", "T2", 0, "黑体,20,0"}};
    b.illustrations = {{4, "1,2,30,40", bytes("\x89PNG")}};
    b.about = "行一\r\n行二";
    return b;
}

TEST(ExeBookData, RoundTripsThroughBytesAndPacking)
{
    const ExeBook book = sampleBook();
    auto data = writeExeBookData(book);
    ASSERT_OK(data);
    auto back = readExeBookData(*data);
    ASSERT_OK(back);
    EXPECT_EQ(*back, book);

    PageFeed feed;
    // Pages are 1-based, hence i − 1.
    feed.picture = [&](int i) -> Result<Bytes> { return book.pagePictures[i - 1]; };
    feed.text = [&](int i) { return book.pageTexts[i - 1]; };
    // Every level must unpack to exactly the bytes the plain writer gives.
    for (int level : {0, 1, 9}) {
        auto packed = packExeBookData(book, 6, feed, level);
        ASSERT_OK(packed);
        EXPECT_EQ(common::unpackBlob(*packed), *data) << "level " << level;
        auto unpacked = unpackExeBookData(*packed);
        ASSERT_OK(unpacked);
        EXPECT_EQ(*unpacked, book);
    }
}

// Written straight to a file: stored blocks with large pictures split at the block limit and
// small pieces gathered, the length field rewritten at the end. zlib and our reader must both
// take it, and give the same bytes as the data written whole.
TEST(ExeBookData, StreamedPackingUnpacksToTheSameData)
{
    ExeBook book = sampleBook();
    // Three full block-limit pieces plus 17 bytes, so the split leaves a short tail.
    Bytes large(3 * 65535 + 17);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::byte>((i * 7919) >> 5);
    book.pagePictures[1] = large;
    // Exactly the block limit: the edge case where no split is needed.
    book.pagePictures[4] = Bytes(65535, std::byte{0x5A});
    auto data = writeExeBookData(book);
    ASSERT_OK(data);

    PageFeed feed;
    feed.picture = [&](int i) -> Result<Bytes> { return book.pagePictures[i - 1]; };
    feed.text = [&](int i) { return book.pageTexts[i - 1]; };
    // Five bytes ahead of the writer's output; the sink appends after them and rewrite adds 5 to
    // each offset.
    Bytes out = bytes("ahead");  // offsets are the writer's own, not the file's
    const auto sink = [&](common::ByteSpan b) {
        out.insert(out.end(), b.begin(), b.end());
        return Status();
    };
    const auto rewrite = [&](std::uint64_t offset, common::ByteSpan b) {
        // A rewrite may only touch bytes already written.
        EXPECT_LE(offset + b.size(), out.size() - 5);
        for (std::size_t i = 0; i < b.size(); ++i) {
            EXPECT_EQ(out[5 + offset + i], std::byte{0}) << "only zeros are rewritten";
            out[5 + offset + i] = b[i];
        }
        return Status();
    };
    ASSERT_OK(packExeBookData(book, 6, feed, sink, rewrite));
    // Drops the five leading bytes so only the writer's output is unpacked.
    const Bytes packed(out.begin() + 5, out.end());
    EXPECT_EQ(common::unpackBlob(packed), *data);
    auto unpacked = unpackExeBookData(packed);
    ASSERT_OK(unpacked);
    EXPECT_EQ(*unpacked, book);

    // A failing sink stops it with the sink's cause.
    int calls = 0;
    // The first three writes succeed and the fourth fails.
    const auto failing = [&](common::ByteSpan) { return ++calls > 3 ? Status::ioError("disk full") : Status(); };
    EXPECT_EQ(packExeBookData(book, 6, feed, failing, rewrite).code(), StatusCode::IoError);
}

TEST(ExeBookData, BlocksAreLaidOutAsTheReaderSplitsThem)
{
    ExeBook book = sampleBook();
    // Titles and illustrations cleared so their empty-list forms can be found.
    book.titles.clear();
    book.illustrations.clear();
    auto data = writeExeBookData(book);
    ASSERT_OK(data);
    const std::string s = text(*data);
    // A page without a picture: its separator right after the previous one.
    EXPECT_NE(s.find("cover\xff\xd8#$%&@#$%&@back#$%&@"), std::string::npos);
    // Texts are GBK.
    EXPECT_NE(s.find(common::toGbk("第一页\r\n文字") + "#$%&@"), std::string::npos);
    // No titles: five empty lists; no illustrations: three.
    const std::string t = common::toGbk("§标数§");
    // Each empty title list still ends with its list separator, so five lists give five in a row
    // between block separators.
    EXPECT_NE(s.find("#&%$@" + t + t + t + t + t + "#&%$@"), std::string::npos);
    // Pins the encoded separator bytes so a change in the GBK conversion fails here.
    EXPECT_EQ(t, "\xA1\xEC\xB1\xEA\xCA\xFD\xA1\xEC");
    const std::string i = common::toGbk("§图数§");
    EXPECT_NE(s.find("#&%$@" + i + i + i + "#&%$@"), std::string::npos);
    // Nine blocks, the last the about text.
    EXPECT_TRUE(s.ends_with(common::toGbk("行一\r\n行二") + "#&%$@"));
    // The music list is the first block.
    EXPECT_TRUE(s.starts_with(common::toGbk("http://a.example/1.mp3\r\nhttp://b.example/2.mp3") + "#&%$@"));
}

// Titles are written field by field: all pages, then all positions, texts, colours and fonts, each
// item ending in its own tag and each list in the list separator.
TEST(ExeBookData, TitleBlockListsInOrder)
{
    const ExeBook book = sampleBook();
    const std::string s = text(*writeExeBookData(book));
    const std::string expected = common::toGbk(
        "3#标页#5#标页#§标数§10,20#标位#30,40#标位#§标数§标题一#标容#T2#标容#§标数§"
        "255#标色#0#标色#§标数§宋体,16,1#标样#黑体,20,0#标样#§标数§");
    EXPECT_NE(s.find("#&%$@" + expected + "#&%$@"), std::string::npos);
    EXPECT_EQ(common::toGbk("#标页#"), "#\xB1\xEA\xD2\xB3#");
}

TEST(ExeBookData, SettingsTextHasTheFixedKeyOrder)
{
    ExeSettings s;
    s.passwordDigest = readingPasswordDigest("");
    s.author = "";
    s.link = "http://x";
    const std::string expected =
        "[pz]\r\n宽度=800\r\n高度=588\r\n程序速度=50\r\n鼠标速度=20\r\n开始页数=2\r\n渐变色=2500134\r\n分页阴影=真\r\n\r\n"
        "[字体]\r\n名称=宋体\r\n大小=11\r\n颜色=0\r\n样式=普通\r\n\r\n"
        "[文本矩形]\r\n左=25\r\n顶=40\r\n宽=350\r\n高=500\r\n\r\n"
        "[页数位置]\r\n左=28\r\n顶=555\r\n页数样式=第*页/总#页\r\n\r\n"
        "[图书]\r\nMD5=d47674ac2c7e54972b55dccb0338e717\r\n作者=\r\n连接地址=http://x\r\n\r\n";
    // Only the password digest, author and link differ from the defaults, which fill every other
    // key.
    EXPECT_EQ(settingsText(s), expected);
    auto back = parseSettingsText(expected);
    ASSERT_OK(back);
    // Parsing the text gives back the same settings.
    EXPECT_EQ(*back, s);

    // A line break in a value would end its line.
    s.author = "a\r\nb";
    // Each of CR and LF becomes a space, so "a\r\nb" is written "a  b".
    EXPECT_NE(settingsText(s).find("作者=a  b\r\n"), std::string::npos);
    s.pageShadow = false;
    // A false shadow flag and a colour of −1 must both survive a write and parse.
    s.shadowColour = -1;
    back = parseSettingsText(settingsText(s));
    ASSERT_OK(back);
    EXPECT_FALSE(back->pageShadow);
    EXPECT_EQ(back->shadowColour, -1);
}

TEST(ExeBookData, ReadingPasswordDigestHashesGbk)
{
    // MD5 of no bytes, the same value the settings text above carries for an empty password.
    EXPECT_EQ(readingPasswordDigest(""), "d47674ac2c7e54972b55dccb0338e717");
    // The password is hashed as GBK bytes, not as UTF-8.
    EXPECT_EQ(readingPasswordDigest("密码"), common::md5Hex(std::string_view(common::toGbk("密码"))));
}

TEST(ExeBookData, PiecesHoldingASeparatorAreRefused)
{
    struct Case {
        const char* name;
        void (*spoil)(ExeBook&);
    };
    const Case cases[] = {
        {"picture with item separator", [](ExeBook& b) { b.pagePictures[1] = bytes("a#$%&@b"); }},
        {"picture with block separator", [](ExeBook& b) { b.pagePictures[1] = bytes("a#&%$@b"); }},
        {"text with item separator", [](ExeBook& b) { b.pageTexts[2] = "x#$%&@"; }},
        {"title text ending in half a separator", [](ExeBook& b) { b.titles[0].text = "abc#标容"; }},
        {"title holding a list separator", [](ExeBook& b) { b.titles[0].text = "§标数§"; }},
        {"illustration with its separator", [](ExeBook& b) { b.illustrations[0].picture = bytes(common::toGbk("#图图#")); }},
        {"about text with block separator", [](ExeBook& b) { b.about = "#&%$@"; }},
        {"background with block separator", [](ExeBook& b) { b.leftBackground = bytes("#&%$@"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExeBook book = sampleBook();
        c.spoil(book);
        auto data = writeExeBookData(book);
        // Refused when written, with InvalidArgument, not left to fail as corruption on reading.
        ASSERT_FALSE(data.ok());
        EXPECT_EQ(data.status().code(), StatusCode::InvalidArgument);
    }
    // Separator bytes that do not line up with a separator are fine.
    ExeBook book = sampleBook();
    // Separator characters that never form a whole separator.
    book.pageTexts[2] = "#$%&#&%$##";
    // Title texts are only checked against their own tag, so this round-trips unchanged.
    book.titles[0].text = "#标页#";  // another list's separator
    auto data = writeExeBookData(book);
    ASSERT_OK(data);
    EXPECT_EQ(*readExeBookData(*data), book);
}

TEST(ExeBookData, DamagedDataIsCorruptionWithACause)
{
    const std::string good = text(*writeExeBookData(sampleBook()));
    // One well-formed title in all five lists, reused below as the good case.
    const std::string titles = common::toGbk("3#标页#§标数§1,1#标位#§标数§x#标容#§标数§0#标色#§标数§a,1,1#标样#§标数§");
    struct Case {
        const char* name;
        std::string data;
    };
    const Case cases[] = {
        {"empty", ""},
        {"eight blocks", good.substr(0, good.rfind("#&%$@"))},
        {"cut in the pictures", good.substr(0, 30)},
        {"picture without separator", "m#&%$@pic#&%$@#&%$@#&%$@#&%$@#&%$@#&%$@#&%$@#&%$@"},
        {"more pictures than texts", "#&%$@a#$%&@b#$%&@#&%$@#$%&@#&%$@#&%$@#&%$@#&%$@#&%$@#&%$@#&%$@"},
        {"four title lists", "#&%$@#&%$@#&%$@#&%$@#&%$@#&%$@" + common::toGbk("§标数§§标数§§标数§§标数§") + "#&%$@#&%$@#&%$@"},
        {"title lists of different lengths",
         "#&%$@#&%$@#&%$@#&%$@#&%$@#&%$@" + common::toGbk("1#标页#§标数§§标数§§标数§§标数§§标数§") + "#&%$@#&%$@#&%$@"},
        {"title page not a number",
         "#&%$@#&%$@#&%$@#&%$@#&%$@#&%$@" + common::toGbk("x#标页#§标数§1#标位#§标数§t#标容#§标数§0#标色#§标数§f#标样#§标数§") +
             "#&%$@#&%$@#&%$@"},
        {"settings outside a section", "#&%$@#&%$@#&%$@a=1#&%$@#&%$@#&%$@#&%$@#&%$@#&%$@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every damaged input must fail with Corruption and a message saying why.
        auto book = readExeBookData(common::asBytes(c.data));
        ASSERT_FALSE(book.ok());
        EXPECT_EQ(book.status().code(), StatusCode::Corruption);
        EXPECT_FALSE(book.status().message().empty());
    }
    // The well-formed title block reads.
    const std::string ok = "#&%$@#&%$@#&%$@#&%$@#&%$@#&%$@" + titles + "#&%$@" + common::toGbk("§图数§§图数§§图数§") + "#&%$@#&%$@";
    ASSERT_OK(readExeBookData(common::asBytes(ok)));
    // unpackExeBookData needs packed input; the plain data is refused.
    EXPECT_FALSE(unpackExeBookData(common::asBytes(good)).ok());  // not packed
    // An empty packed blob unpacks to no blocks at all and is refused.
    const Bytes emptyBlob = common::packBlob({});
    EXPECT_FALSE(unpackExeBookData(emptyBlob).ok());
}

TEST(ExeBookData, ReaderBookFeedsTheEngine)
{
    ExeBook book = sampleBook();
    book.settings.windowWidth = 801;
    // A font size of 0 gives the look the default 11 points.
    book.settings.fontSize = 0;
    // A title on page 99 of six is not refused; the book still converts.
    book.titles.push_back({99, "1,1", "beyond the book", 0, "a,1,1"});
    // A font with no size or style parts takes the default title font, whose style is 1.
    book.titles.push_back({6, "1,1", "no font parts", 0, "宋体"});
    auto r = toReaderBook(book);
    ASSERT_OK(r);
    EXPECT_EQ(r->pageWidth, 401);
    EXPECT_EQ(r->pageHeight, 590);
    EXPECT_EQ(r->pages, book.pagePictures);
    EXPECT_EQ(r->content.pageTexts, book.pageTexts);
    // One overlay per page, titles placed by page number: page 3 lands at index 2.
    ASSERT_EQ(r->content.pageOverlays.size(), 6u);
    EXPECT_EQ(r->content.pageOverlays[2].title, "标题一");
    EXPECT_EQ(r->content.pageOverlays[2].titleFontSize, 16);
    EXPECT_EQ(r->content.pageOverlays[2].titleColour, 255);
    EXPECT_EQ(r->content.pageOverlays[4].titleFontName, "黑体");
    EXPECT_EQ(r->content.pageOverlays[5].titleFontStyle, 1);  // the default title font
    EXPECT_EQ(text(r->content.pageOverlays[3].illustration), "\x89PNG");
    EXPECT_EQ(r->look.fontSizePoints, 11);
    EXPECT_EQ(text(r->look.leftBackground), "left");
    EXPECT_EQ(r->passwordDigest, readingPasswordDigest("秘密"));
    EXPECT_EQ(r->musicList, book.musicList);

    const struct {
        const char* name;
        void (*spoil)(ExeBook&);
    } bad[] = {
        {"odd page count", [](ExeBook& b) { b.pagePictures.pop_back(); b.pageTexts.pop_back(); }},
        {"two pages", [](ExeBook& b) { b.pagePictures.resize(2); b.pageTexts.resize(2); }},
        {"window too small", [](ExeBook& b) { b.settings.windowHeight = 3; }},
        {"window too large", [](ExeBook& b) { b.settings.windowWidth = 100000; }},
    };
    // Each spoiled book must be refused as Corruption: five pages, two pages, and window sizes
    // outside the accepted range.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        ExeBook b = sampleBook();
        c.spoil(b);
        auto rb = toReaderBook(b);
        ASSERT_FALSE(rb.ok());
        EXPECT_EQ(rb.status().code(), StatusCode::Corruption);
    }
}

}  // namespace
}  // namespace qw::exebuilder
