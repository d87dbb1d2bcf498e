#include "services/music_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/gbk.h"

namespace qw::services {
namespace {

using Entries = std::vector<std::string>;

TEST(MusicListTest, SplitsAtCrLfKeepingInnerEmptyPiecesAndDroppingAnEmptyLastOne)
{
    const std::string song = common::toGbk("http://例子.cn/歌.mp3");
    struct Row {
        const char* name;
        std::string stored;
        Entries expected;
    };
    const Row rows[] = {
        {"empty text", "", {}},
        {"one line", "http://a/1.mp3", {"http://a/1.mp3"}},
        {"two lines", "a\r\nb", {"a", "b"}},
        {"trailing separator", "a\r\n", {"a"}},
        {"empty piece between", "a\r\n\r\nb", {"a", "", "b"}},
        {"empty piece at the end", "a\r\n\r\n", {"a", ""}},
        {"only a separator", "\r\n", {""}},
        {"empty first piece", "\r\nb", {"", "b"}},
        {"lone CR and LF stay", "a\nb\rc", {"a\nb\rc"}},
        {"CR before CR LF", "a\r\r\nb", {"a\r", "b"}},
        {"GBK entries", song + "\r\n" + common::toGbk("http://b/曲"), {"http://例子.cn/歌.mp3", "http://b/曲"}},
        {"character right before the separator", common::toGbk("啊") + "\r\nb", {"啊", "b"}},
        // A lead byte with no trail byte is a damaged character: the line break after it holds.
        {"lead byte before the separator", "\x81\r\nb", {"\xEF\xBF\xBD", "b"}},
        {"lead byte before LF of the separator", "a\r\x81\nb", {"a\r\xEF\xBF\xBD\nb"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(splitPlayList(row.stored), row.expected);
    }
}

TEST(MusicListTest, JoinGivesBackTheSameListOnSplit)
{
    const Entries lists[] = {
        {},
        {""},
        {"", ""},
        {"a", ""},
        {"http://例子.cn/歌.mp3", "", "http://b/2.wma"},
        {"", "x", "", ""},
    };
    for (const Entries& list : lists) {
        const std::string stored = joinPlayList(list);
        EXPECT_EQ(splitPlayList(stored), list) << '"' << stored << '"';
    }
    EXPECT_EQ(joinPlayList({"http://例/1", "b"}), common::toGbk("http://例/1") + "\r\nb");
}

TEST(MusicListTest, EditorTextCollapsesDoubleBreaksInOnePass)
{
    struct Row {
        const char* name;
        std::string editor;
        std::string stored;
    };
    const Row rows[] = {
        {"two breaks become one", "a\r\n\r\nb", "a\r\nb"},
        {"three keep two", "a\r\n\r\n\r\nb", "a\r\n\r\nb"},
        {"four keep two", "a\r\n\r\n\r\n\r\nb", "a\r\n\r\nb"},
        {"LF breaks as Qt's edit box gives them", "a\n\n\nb\n", "a\r\n\r\nb\r\n"},
        {"mixed breaks", "a\r\n\nb", "a\r\nb"},
        {"Chinese to GBK", "http://例/歌", common::toGbk("http://例/歌")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(storedTextFromEditor(row.editor), row.stored);
    }
    // An address, three line breaks and another address play as three entries, one of them empty.
    EXPECT_EQ(splitPlayList(storedTextFromEditor("a\r\n\r\n\r\nb")), (Entries{"a", "", "b"}));
}

TEST(MusicListTest, OnlyHttpAndHttpsAddressesWithAHostArePlayable)
{
    const std::string longAddress = "http://a/" + std::string(100 * 1024, 'x');
    const std::string atLimit = "http://a/" + std::string(kMaxAddressBytes - 9, 'x');
    struct Row {
        std::string entry;
        SkipReason reason;
    };
    const Row rows[] = {
        {"http://a/1.mp3", SkipReason::None},
        {"HTTPS://Example.com:8080/x.wma?y=1#z", SkipReason::None},
        {"http://例子.cn/歌 曲.mp3", SkipReason::None},
        {"http://user:pw@host/x", SkipReason::None},
        {atLimit, SkipReason::None},
        {"", SkipReason::Empty},
        {" \t ", SkipReason::Empty},
        {"file:///etc/passwd", SkipReason::NotHttp},
        {"javascript:alert(1)", SkipReason::NotHttp},
        {"ftp://a/x.mp3", SkipReason::NotHttp},
        {"mms://a/x.wma", SkipReason::NotHttp},
        {"music/a.mp3", SkipReason::NotHttp},
        {"//a/x.mp3", SkipReason::NotHttp},
        {"http:/a/x.mp3", SkipReason::NotHttp},
        {"httpx://a", SkipReason::NotHttp},
        {"C:\\music\\a.mp3", SkipReason::NotHttp},
        {"http://", SkipReason::NoHost},
        {"http:///etc/passwd", SkipReason::NoHost},
        {"https://user@/x", SkipReason::NoHost},
        {"http://:80/x", SkipReason::NoHost},
        {"http://a/x\ny", SkipReason::BadCharacter},
        {"http://a/\x1b[2J", SkipReason::BadCharacter},
        {std::string("http://a/\0x", 11), SkipReason::BadCharacter},
        {"http://a/\xFF\xFE", SkipReason::BadCharacter},
        {"http://a/\xED\xA0\x80", SkipReason::BadCharacter},
        {longAddress, SkipReason::TooLong},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry.substr(0, 40));
        const AddressCheck check = checkAddress(row.entry);
        EXPECT_EQ(check.reason, row.reason);
        EXPECT_EQ(check.address.empty(), row.reason != SkipReason::None);
    }
    EXPECT_EQ(checkAddress("  http://a/1.mp3\t").address, "http://a/1.mp3");
}

TEST(MusicListTest, ReportOfAHugeListIsBounded)
{
    // 10,000 lines, every other one unplayable, one of them a 100 KB address with control bytes.
    Entries list;
    for (int i = 0; i < 10000; ++i)
        list.push_back(i % 2 == 0 ? "http://h/" + std::to_string(i) + ".mp3" : "file:///" + std::to_string(i));
    list[1] = "http://a/\x1b" + std::string(100 * 1024, 'x');
    const std::string stored = joinPlayList(list);
    ASSERT_EQ(splitPlayList(stored), list);

    const PlayListReport report = checkPlayList(list);
    EXPECT_EQ(report.entries, 10000);
    EXPECT_EQ(report.playable, 5000);
    EXPECT_EQ(report.skipped, 5000);
    ASSERT_EQ(report.shown.size(), static_cast<std::size_t>(kShownSkippedEntries));
    EXPECT_EQ(report.shown[0].line, 2);
    EXPECT_EQ(report.shown[0].reason, SkipReason::TooLong);
    EXPECT_EQ(report.shown[0].text, "http://a/?" + std::string(kShownEntryChars - 10, 'x') + "…");
    EXPECT_EQ(report.shown[1].line, 4);
    EXPECT_EQ(report.shown[1].reason, SkipReason::NotHttp);
    EXPECT_EQ(report.shown[1].text, "file:///3");
    EXPECT_EQ(report.shown.back().line, 20);
}

TEST(MusicListTest, ShownEntriesAreCutOnCharacters)
{
    std::string chinese = "ftp://";
    for (int i = 0; i < kShownEntryChars; ++i)
        chinese += "歌";
    const PlayListReport report = checkPlayList({std::string(kShownEntryChars + 5, 'x'), chinese});
    ASSERT_EQ(report.shown.size(), 2u);
    EXPECT_EQ(report.shown[0].text, std::string(kShownEntryChars, 'x') + "…");
    // 6 ASCII characters, then three bytes for each character up to the limit.
    EXPECT_EQ(report.shown[1].text, chinese.substr(0, 6 + (kShownEntryChars - 6) * 3) + "…");
}

}  // namespace
}  // namespace qw::services
