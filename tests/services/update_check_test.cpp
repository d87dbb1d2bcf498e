// The network-free rules of the update check: reading Upgrade.txt, the version comparison, the
// progress text, the addresses and the host settings.
#include "services/update_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/app_settings.h"
#include "common/gbk.h"

namespace qw::services {
namespace {

std::string upgradeText(const std::string& version, const std::string& addressLine)
{
    return common::toGbk("软件名称：青梧图书库\r\n版本：" + version + "\r\n" + addressLine);
}

TEST(UpdateCheckTest, ReadsVersionAndAddressAgainstTheProgram)
{
    const std::string address = "下载地址：http://www.qwbook.example/qwsk/setup.exe\r\n";
    struct Case {
        const char* name;
        std::string gbk;
        UpgradeVerdict verdict;
        std::string version;
    };
    const Case cases[] = {
        {"same version", upgradeText("3.2", address), UpgradeVerdict::UpToDate, "3.2"},
        {"3.20 is the same number", upgradeText("3.20", address), UpgradeVerdict::UpToDate, "3.20"},
        {"older", upgradeText("3.1", address), UpgradeVerdict::UpToDate, "3.1"},
        {"3.21 is higher than 3.2", upgradeText("3.21", address), UpgradeVerdict::Newer, "3.21"},
        {"trailing words", upgradeText("3.3 正式版", address), UpgradeVerdict::Newer, "3.3 正式版"},
        {"no leading number", upgradeText("v4.0", address), UpgradeVerdict::UpToDate, "v4.0"},
        {"one character, though higher", upgradeText("4", address), UpgradeVerdict::Unreadable, "4"},
        {"address is the last line without CR LF",
         upgradeText("3.21", "下载地址：http://www.qwbook.example/qwsk/setup.exe"), UpgradeVerdict::Unreadable, "3.21"},
        {"address shorter than 9", upgradeText("3.21", "下载地址：http://a\r\n"), UpgradeVerdict::Unreadable, "3.21"},
        {"no address key", upgradeText("3.21", ""), UpgradeVerdict::Unreadable, "3.21"},
        {"version key at the first character",
         common::toGbk("版本：3.3\r\n下载地址：http://www.qwbook.example/a.exe\r\n"), UpgradeVerdict::Unreadable, ""},
        {"an error page", "<html><body>404 Not Found</body></html>", UpgradeVerdict::Unreadable, ""},
        {"nothing", "", UpgradeVerdict::Unreadable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UpgradeNotice n = readUpgradeNotice(c.gbk, "3.2");
        EXPECT_EQ(n.verdict, c.verdict);
        EXPECT_EQ(n.version, c.version);
    }
    const UpgradeNotice n = readUpgradeNotice(upgradeText("3.21", address), "3.2");
    EXPECT_EQ(n.address, "http://www.qwbook.example/qwsk/setup.exe");
}

TEST(UpdateCheckTest, ProductNameDecidesBetweenPrimaryAndMirror)
{
    EXPECT_TRUE(namesProduct(upgradeText("3.2", "")));
    EXPECT_TRUE(namesProduct(common::toGbk("软件名称：x")));  // the natural first line counts
    EXPECT_FALSE(namesProduct("<html><body>500 Internal Server Error</body></html>"));
    EXPECT_FALSE(namesProduct(""));
    // The same characters in UTF-8 are not the GBK the site serves.
    EXPECT_FALSE(namesProduct("软件名称"));
}

TEST(UpdateCheckTest, KeysIgnoreAsciiCase)
{
    // The keys are Chinese, but the search folds ASCII, so a key is found inside mixed text.
    const std::string gbk = common::toGbk("软件名称：QW\r\n版本：3.5\r\n下载地址：HTTP://WWW.QWBOOK.EXAMPLE/A.EXE\r\n");
    const UpgradeNotice n = readUpgradeNotice(gbk, "3.2");
    EXPECT_EQ(n.verdict, UpgradeVerdict::Newer);
    EXPECT_EQ(n.address, "HTTP://WWW.QWBOOK.EXAMPLE/A.EXE");
}

TEST(UpdateCheckTest, ProgressText)
{
    struct Case {
        std::int64_t total, received;
        const char* text;
    };
    const Case cases[] = {
        {1000, 0, "正在下载,请稍后 0%"},
        {1000, 500, "正在下载,请稍后 50%"},
        {3, 1, "正在下载,请稍后 33.3%"},
        {3, 2, "正在下载,请稍后 66.7%"},
        {10000, 9996, "正在下载,请稍后 100%"},
        {10000, 10000, "正在下载,请稍后 100%"},
        {std::int64_t{1} << 40, std::int64_t{1} << 39, "正在下载,请稍后 50%"},  // no overflow
        // No announced length: what has arrived.
        {-1, 0, "正在下载,请稍后 0B"},
        {0, 512, "正在下载,请稍后 512B"},
        {-1, 1536, "正在下载,请稍后 1.5KB"},
        {-1, 1048576, "正在下载,请稍后 1MB"},
        {-1, 1073741824LL * 3 / 2, "正在下载,请稍后 1.5GB"},
        // Any length a server may send: no overflow.
        {INT64_MAX, INT64_MAX, "正在下载,请稍后 100%"},
        {-1, std::int64_t{5} << 40, "正在下载,请稍后 5TB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.total << " " << c.received);
        EXPECT_EQ(downloadProgressText(c.total, c.received), c.text);
    }
}

TEST(UpdateCheckTest, AddressesAndSchemes)
{
    EXPECT_EQ(primaryUpgradeAddress("https://www.qwbook.example/"), "https://www.qwbook.example/qwsk//Upgrade.txt");
    EXPECT_EQ(mirrorUpgradeAddress("http://127.0.0.1:8080"), "http://127.0.0.1:8080/qwsk/Upgrade.txt");
    for (const char* good : {"http://a.example/x.exe", "HTTPS://a.example/x.exe"})
        EXPECT_TRUE(isDownloadAddress(good)) << good;
    for (const char* bad : {"file:///etc/passwd", "ftp://a.example/x.exe", "http://", "javascript:alert(1)",
                            "setup.exe", "/tmp/setup.exe", ""})
        EXPECT_FALSE(isDownloadAddress(bad)) << bad;
}

TEST(UpdateCheckTest, HostSettings)
{
    struct Case {
        const char* value;
        bool valid;
    };
    const Case cases[] = {
        {"http://www.qwbook.example", true},
        {"https://127.0.0.1:8443/base/", true},
        {"ftp://www.qwbook.example", false},
        {"www.qwbook.example", false},
        {"http://", false},
        {"http:///path", false},
        {"http://user:secret@host", false},
        {"http://host/a b", false},
        {"http://host/?q=1", false},
        {"", false},
    };
    const char* names[] = {"QWBOOK_UPDATE_PRIMARY", "QWBOOK_UPDATE_MIRROR"};
    std::optional<std::string> saved[2];
    for (int i = 0; i < 2; ++i) {
        if (const char* v = std::getenv(names[i]))
            saved[i] = v;
        unsetenv(names[i]);
    }
    const std::string primary = common::updatePrimaryBase();
    const std::string mirror = common::updateMirrorBase();
    EXPECT_TRUE(common::isValidUpdateBase(primary));
    EXPECT_TRUE(common::isValidUpdateBase(mirror));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(common::isValidUpdateBase(c.value), c.valid);
        setenv("QWBOOK_UPDATE_PRIMARY", c.value, 1);
        setenv("QWBOOK_UPDATE_MIRROR", c.value, 1);
        EXPECT_EQ(common::updatePrimaryBase(), c.valid ? c.value : primary);
        EXPECT_EQ(common::updateMirrorBase(), c.valid ? c.value : mirror);
    }
    for (int i = 0; i < 2; ++i) {
        if (saved[i])
            setenv(names[i], saved[i]->c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

}  // namespace
}  // namespace qw::services
