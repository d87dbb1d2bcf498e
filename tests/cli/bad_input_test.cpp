// Bad pictures and bad novels through qwbook-cli, end to end: each gets a clear message or a
// sound result, and the book file passes its check afterwards.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli_run.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using qw::test::cli;
using qw::test::CliRun;

void writeBytes(const fs::path& p, const std::string& bytes)
{
    // The stream is a temporary, so it flushes and closes at the end of this statement and the
    // file is complete before the CLI reads it; an empty string leaves a zero-byte file.
    std::ofstream(p, std::ios::binary) << bytes;
}

// Encodes the image in memory in the named Qt format, such as "JPEG" or "PNG", and returns the
// bytes; if saving fails nothing is written and the result is an empty string.
std::string encoded(const QImage& image, const char* format)
{
    // These are static because QCoreApplication keeps referring to argc and argv for as long as it
    // exists, and here it exists until the process ends.
    static int argc = 1;
    static char name[] = "qw_cli_tests";
    static char* argv[] = {name, nullptr};
    // Only the first call creates the application object; each later call finds it and goes
    // straight to encoding.
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);  // lives until the process ends
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// Appends v as four bytes, most significant first, which is the byte order PNG uses for lengths,
// sizes and CRCs. For example, 20000 (0x00004E20) appends 00 00 4E 20.
void putBigEndian(std::string& s, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((v >> shift) & 0xFF);
}

// A PNG that declares width x height and carries one tiny compressed row: a decoder that trusts
// the header would allocate the whole picture first.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    // Each chunk is its data length, its four-letter type, the data, and then a CRC-32 over type
    // plus data without the length. With a correct CRC a decoder accepts the chunk and acts on the
    // header.
    auto chunk = [&](const char* type, const std::string& data) {
        putBigEndian(png, static_cast<std::uint32_t>(data.size()));
        const std::string body = std::string(type, 4) + data;
        png += body;
        // zlib's crc32 started from 0 gives the standard CRC-32 that PNG readers check.
        putBigEndian(png, static_cast<std::uint32_t>(
                              crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string ihdr;
    // Width and height go in unchecked. For 20000 x 20000 that declares 400 million pixels, about
    // 1.2 GB as 8-bit RGB, while the file stays a few dozen bytes.
    putBigEndian(ihdr, width);
    putBigEndian(ihdr, height);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    chunk("IHDR", ihdr);
    chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    // An IEND chunk with no data closes the file, so the structure is complete and only the sizes
    // disagree.
    chunk("IEND", "");
    return png;
}

// Gives each test its own scratch folder, plus helpers to make a fresh book and to run `check` on
// it.
class BadInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name includes the running test's name, so tests of this fixture never share
        // files.
        m_dir = qw::test::scratchDir(std::string("cli-bad-") +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Makes a blank book inside the scratch folder with `new` and returns its path. A failed `new`
    // is recorded, but the test goes on with that path.
    std::string newBook(const std::string& name)
    {
        const std::string p = (m_dir / name).string();
        EXPECT_EQ(cli({"new", p}).exitCode, 0);
        return p;
    }
    void expectSound(const std::string& book)
    {
        // A book that fails `check` marks the test failed and prints the check output. Because the
        // check is non-fatal, later cases still run.
        const CliRun check = cli({"check", book});
        EXPECT_EQ(check.exitCode, 0) << check.out;
    }
    fs::path m_dir;
};

TEST_F(BadInputTest, PicturesAreStoredOrRefusedByName)
{
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(qRgb(20, 120, 220));
    const std::string jpeg = encoded(photo, "JPEG");
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(qRgb(250, 10, 10));
    struct Case {
        const char* name;
        std::string bytes;
        bool stored;  // else refused with a message naming the file
    };
    // Only dot.png is a readable picture. The others are a JPEG cut to its first third, a PNG
    // whose header claims 20000 x 20000, an empty file, and plain text.
    const Case cases[] = {
        {"truncated.jpg", jpeg.substr(0, jpeg.size() / 3), false},
        {"dot.png", encoded(dot, "PNG"), true},
        {"bomb.png", pngHeaderOnly(20000, 20000), false},
        {"empty.jpg", std::string(), false},
        {"notes.txt", "not a picture at all\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_dir / c.name;
        writeBytes(file, c.bytes);
        // Each case gets a new book, so a result from one case cannot show up in the next.
        const std::string book = newBook(std::string("set-") + c.name + ".qwb");
        const CliRun set = cli({"set-picture", book, "--page", "3", file.string()});
        const CliRun pages = cli({"pages", book});
        if (c.stored) {
            EXPECT_EQ(set.exitCode, 0) << set.out;
            // The pattern starts with a newline so it matches the start of page 3's line. Once a
            // picture is stored, the third column changes from "-" to a size.
            EXPECT_NE(pages.out.find("\n3 2 400x588"), std::string::npos) << pages.out;
        } else {
            // A refusal means exit status 1 and the file's name in the message. Page 3 keeps "-",
            // so a refused picture leaves the page as it was.
            EXPECT_EQ(set.exitCode, 1) << set.out;
            EXPECT_NE(set.out.find(c.name), std::string::npos) << set.out;
            EXPECT_NE(pages.out.find("\n3 2 - "), std::string::npos) << pages.out;
        }
        // Adding the same file as new pages must give the same verdict as setting it on a page.
        const CliRun add = cli({"add-pictures", book, file.string()});
        EXPECT_EQ(add.exitCode, c.stored ? 0 : 1) << add.out;
        if (!c.stored) {
            EXPECT_NE(add.out.find(c.name), std::string::npos) << add.out;
        }
        // This runs after both commands, so neither a stored nor a refused picture may leave the
        // book failing its check.
        expectSound(book);
    }
}

TEST_F(BadInputTest, OddNovelsStillMakeSoundBooks)
{
    // The UTF-16 little-endian bytes are built by hand: the FF FE byte-order mark, then each code
    // unit low byte first. For example, 第 (U+7B2C) becomes 2C 7B.
    std::string utf16 = "\xFF\xFE";
    for (char16_t u : std::u16string(u"第一章 风起\r\n山路很长。\r\n")) {
        utf16 += static_cast<char>(u & 0xFF);
        utf16 += static_cast<char>(u >> 8);
    }
    struct Case {
        const char* name;
        std::string bytes;
        const char* firstPageStarts;
    };
    // firstPageStarts is the expected start of page 4's text. The UTF-16 novel comes back as its
    // text with CRLF kept. The empty novel gives a page starting with two CRLFs. The 2 MiB file
    // with no line break must still give a page 4 that begins with x.
    const Case cases[] = {
        {"utf16.txt", utf16, "第一章 风起\r\n山路很长。\r\n"},
        {"empty.txt", std::string(), "\r\n\r\n"},
        {"one-long-line.txt", std::string(2 * 1024 * 1024, 'x'), "xxxxxxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path novel = m_dir / c.name;
        writeBytes(novel, c.bytes);
        const std::string book = (m_dir / (std::string(c.name) + ".qwb")).string();
        const CliRun made = cli({"novel", novel.string(), "-o", book});
        // ASSERT ends the whole test here, because without a book the steps that follow have
        // nothing to read.
        ASSERT_EQ(made.exitCode, 0) << made.out;
        const CliRun text = cli({"text", book, "--page", "4"});  // page 3 is the blank page after the cover
        EXPECT_EQ(text.exitCode, 0) << text.out;
        // rfind with position 0 only tries position 0, so it returns 0 exactly when the output
        // starts with the prefix. Only 80 bytes are printed on failure because the long-line page
        // can be very large.
        EXPECT_EQ(text.out.rfind(c.firstPageStarts, 0), 0u) << text.out.substr(0, 80);
        expectSound(book);
    }
}

}  // namespace
