// qwbook-cli on a book with one damaged page picture: info names the page, render draws it as
// a page without a picture, export writes everything else and names it.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

#include "bookfile/book_database.h"
#include "bookfile/book_schema.h"
#include "cli/cli_run.h"
#include "common/app_settings.h"
#include "support/damaged_book.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using qw::test::cli;
using qw::test::CliRun;

// The record ids of the page rows in page order (page 2, the cover, first).
std::vector<std::int32_t> rowIds(const std::string& book)
{
    // Opens the book through the library itself with the application's database password, without
    // going through the CLI. Each id is read as an integer and narrowed to 32 bits.
    qw::bookfile::BookDatabase db;
    EXPECT_OK(db.open(book, qw::common::databasePassword()));
    auto rs = db.query(qw::bookfile::schema::kSelectPageIds);
    EXPECT_OK(rs);
    std::vector<std::int32_t> ids;
    for (rs->moveFirst(); !rs->isAtEnd(); rs->moveNext())
        ids.push_back(static_cast<std::int32_t>(*rs->integer(qw::bookfile::schema::kId)));
    return ids;
}

QImage rightHalf(const fs::path& png)
{
    QImage image(QString::fromStdString(png.string()), "PNG");
    // Keeps the right half of a rendered spread; with an odd width, width / 2 rounds down.
    // Converting to ARGB32 lets two images compare equal pixel for pixel, whatever format each PNG
    // loaded as.
    return image.copy(image.width() / 2, 0, image.width() / 2, image.height()).convertToFormat(QImage::Format_ARGB32);
}

TEST(DamagedPictureCliTest, InfoRenderAndExportGoOnWithoutThePicture)
{
    const fs::path dir = qw::test::scratchDir("cli-damaged-picture");
    // a.png and b.png hold the same red picture and become pages 4 and 5.
    QImage red(120, 90, QImage::Format_RGB32);
    red.fill(qRgb(220, 20, 20));
    ASSERT_TRUE(red.save(QString::fromStdString((dir / "a.png").string()), "PNG"));
    ASSERT_TRUE(red.save(QString::fromStdString((dir / "b.png").string()), "PNG"));

    const std::string book = (dir / "book.qwb").string();
    ASSERT_EQ(cli({"new", book}).exitCode, 0);
    const CliRun added = cli({"add-pictures", book, (dir / "a.png").string(), (dir / "b.png").string()});
    ASSERT_EQ(added.exitCode, 0) << added.out;
    const std::vector<std::int32_t> ids = rowIds(book);
    ASSERT_EQ(ids.size(), 4u);  // pages 2 … 5; a.png is page 4, b.png page 5
    // plain is the same book with page 4's picture removed through the CLI. It shows how a page
    // without a picture should look.
    const std::string plain = (dir / "plain.qwb").string();
    fs::copy_file(book, plain);
    ASSERT_EQ(cli({"delete-picture", plain, "--page", "4"}).exitCode, 0);

    const CliRun sound = cli({"info", plain});
    EXPECT_EQ(sound.exitCode, 0) << sound.out;
    // The copy without damage reports no damaged pages.
    EXPECT_NE(sound.out.find("damaged pages = none\n"), std::string::npos) << sound.out;

    // ids[2] is the third page row in page order, which is page 4 (a.png). That row is damaged
    // directly in the database.
    ASSERT_TRUE(qw::test::breakPictureRow(book, ids[2]));

    const CliRun info = cli({"info", book});
    EXPECT_EQ(info.exitCode, 0) << info.out;
    EXPECT_NE(info.out.find("damaged pages = 4\n"), std::string::npos) << info.out;

    // Spread 2 includes page 4. Render must still succeed, and it names the damaged page in its
    // output.
    const CliRun render = cli({"render", book, "--spread", "2", "-o", (dir / "damaged.png").string()});
    EXPECT_EQ(render.exitCode, 0) << render.out;
    EXPECT_NE(render.out.find("pages: 4\n"), std::string::npos) << render.out;
    ASSERT_EQ(cli({"render", plain, "--spread", "2", "-o", (dir / "plain.png").string()}).exitCode, 0);
    const QImage shown = rightHalf(dir / "damaged.png");
    ASSERT_FALSE(shown.isNull());
    // On the right half, the damaged page must render exactly like the page whose picture was
    // deleted.
    EXPECT_EQ(shown, rightHalf(dir / "plain.png"));
    // A spread without the damaged page says nothing.
    const CliRun other = cli({"render", book, "--spread", "3", "-o", (dir / "other.png").string()});
    EXPECT_EQ(other.exitCode, 0) << other.out;
    EXPECT_EQ(other.out, "");

    const fs::path out = dir / "export";
    const CliRun exported = cli({"export", book, out.string()});
    // Exit status 3 marks a partial export: the other pictures are written, and the damaged page
    // is listed and gets no file.
    EXPECT_EQ(exported.exitCode, 3) << exported.out;
    EXPECT_NE(exported.out.find("damaged pictures not written, pages: 4\n"), std::string::npos) << exported.out;
    EXPECT_TRUE(fs::exists(out / "page-0002.jpg"));
    EXPECT_FALSE(fs::exists(out / "page-0004.jpg"));
    EXPECT_TRUE(fs::exists(out / "page-0005.jpg"));

    const CliRun soundExport = cli({"export", plain, (dir / "plain-export").string()});
    // The clean copy exports with status 0, so the status 3 above comes from the damage alone.
    EXPECT_EQ(soundExport.exitCode, 0) << soundExport.out;
}

}  // namespace
