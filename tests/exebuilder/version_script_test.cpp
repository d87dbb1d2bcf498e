// The version script as the builder writes it, and the numbers its compiler reads from it. What
// the compiled record holds is checked against pefile in pe_resources_test.cpp.
#include <gtest/gtest.h>

#include "exebuilder/version_script.h"
#include "support/test_util.h"

namespace qw::exebuilder {
namespace {

VersionFields sampleFields()
{
    VersionFields f;
    f.version = "1,2,3,4";
    f.name = "我的书";
    f.author = "作者";
    f.link = "http://example.org";
    f.description = "描述";
    f.copyright = "版权所有";
    return f;
}

TEST(VersionScript, ChineseScriptLinesInOrder)
{
    const std::string expected =
        "FILEVERSION 1,2,3,4\r\n"
        "PRODUCTVERSION \r\n"
        "FILEOS 0x4\r\n"
        "FILETYPE 0x1\r\n"
        "{\r\n"
        "BLOCK \"StringFileInfo\"\r\n"
        "{\r\n"
        "BLOCK \"080404b0\"\r\n"
        "{\r\n"
        "VALUE \"Comments\", \"http://example.org\"\r\n"
        "VALUE \"CompanyName\", \"作者\"\r\n"
        "VALUE \"FileDescription\", \"描述\"\r\n"
        "VALUE \"FileVersion\", \"1,2,3,4\"\r\n"
        "VALUE \"LegalCopyright\", \"版权所有\"\r\n"
        "VALUE \"ProductName\", \"我的书\"\r\n"
        "}\r\n"
        "}\r\n"
        "BLOCK \"VarFileInfo\"\r\n"
        "{\r\n"
        "VALUE \"Translation\", 0x0804 0x04B0\r\n"
        "}\r\n"
        "}";
    EXPECT_EQ(versionScript(sampleFields()), expected);

    const std::string english = versionScript(sampleFields(), ScriptLanguage::English);
    EXPECT_NE(english.find("BLOCK \"040904b0\"\r\n"), std::string::npos);
    EXPECT_NE(english.find("VALUE \"Translation\", 0x0409 0x04B0\r\n"), std::string::npos);

    VersionFields noAuthor = sampleFields();
    noAuthor.author.clear();
    EXPECT_EQ(versionScript(noAuthor).find("CompanyName"), std::string::npos);
    noAuthor.description = "say \"hi\"\r\nbye";
    EXPECT_NE(versionScript(noAuthor).find("VALUE \"FileDescription\", \"say \"\"hi\"\"  bye\"\r\n"), std::string::npos);
}

TEST(VersionScript, VersionNumbersFromFourCommaParts)
{
    const struct {
        const char* text;
        std::uint32_t ms, ls;
    } cases[] = {
        {"1,2,3,4", 1 * 65536 + 2, 3 * 65536 + 4},
        {"1.2.3.4", 0, 0},
        {"1,0,0", 0, 0},
        {"", 0, 0},
        {" 2, 5 ,0,1", 2 * 65536 + 5, 1},
        {"1,2,3,4,5", 1 * 65536 + 2, 3 * 65536 + 4},
        {"65535,65535,65535,65535", 0xFFFFFFFF, 0xFFFFFFFF},
        {"a,b,c,d", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = versionNumbers(c.text);
        EXPECT_EQ(v[0], c.ms);
        EXPECT_EQ(v[1], c.ls);
    }
}

std::uint16_t u16(const common::Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned>(b[at]) | static_cast<unsigned>(b[at + 1]) << 8);
}

TEST(VersionScript, CompiledRecordNodesAddUp)
{
    auto record = compileVersionScript(versionScript(sampleFields()));
    ASSERT_OK(record);
    EXPECT_EQ(u16(*record, 0), record->size());
    EXPECT_EQ(u16(*record, 2), 52);
    EXPECT_EQ(u16(*record, 4), 1);
    // "VS_VERSION_INFO" + NUL is 32 bytes: the fixed info starts at 6 + 32 + 2 padding = 40.
    EXPECT_EQ(u16(*record, 40), 0x04BD);
    EXPECT_EQ(u16(*record, 42), 0xFEEF);
    // Padded to 4 bytes as a whole.
    EXPECT_EQ(record->size() % 4, 0u);

    // FILEOS is hexadecimal with or without "0x"; the fixed info's dwFileOS is its ninth field.
    const auto fileOs = [](const char* line) {
        auto r = compileVersionScript(std::string(line) + "\r\nFILETYPE 0x1\r\n{\r\n}");
        return r.ok() ? static_cast<std::uint32_t>(u16(*r, 40 + 32)) | static_cast<std::uint32_t>(u16(*r, 42 + 32)) << 16
                      : 0xDEADu;
    };
    EXPECT_EQ(fileOs("FILEOS 0x4"), 4u);
    EXPECT_EQ(fileOs("FILEOS 10"), 16u);
    EXPECT_EQ(fileOs("FILEOS 0x40004"), 0x40004u);

    for (const char* bad : {"FILEVERSION 1\r\n{\r\nBLOCK \"x\"\r\n", "}\r\n", "{\r\nVALUE x\r\n}", "HELLO\r\n"}) {
        SCOPED_TRACE(bad);
        auto r = compileVersionScript(bad);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.status().code(), StatusCode::InvalidArgument);
    }
}

}  // namespace
}  // namespace qw::exebuilder
