/*
 * Checks loadBook and pageNumberFormatFor: the page list that loadBook builds from the cover and
 * inner rows (blank pages, covers, an optional filler), how packed pictures are kept or emptied,
 * how title and illustration rows become per-page overlays, that a book without a cover row is
 * refused, and how the total replaces the first hash in a number pattern.
 */
#include "engine/book_loader.h"

#include <gtest/gtest.h>

#include "common/packed_blob.h"
#include "support/test_util.h"

namespace qw::engine {
namespace {

using common::Bytes;

// Distinct bytes for the blank page, right background and back cover, so their places in the page
// list can be told apart.
const BookPictures kPictures{common::toBytes("BLANK"), common::toBytes("RIGHT"), common::toBytes("BACK")};

std::vector<PageRow> rowsWithInnerPages(int inner)
{
    // The first row is the cover, with a packed picture and the edit digest; inner rows carry no
    // picture and the text "text r".
    std::vector<PageRow> rows{{7, common::packBlob(common::toBytes("COVER")), "digest"}};
    for (int r = 0; r < inner; ++r)
        rows.push_back({10 + r, Bytes(), "text " + std::to_string(r)});
    return rows;
}

TEST(BookLoaderTest, PageListHasCoversBlanksAndAFillerWhenNeeded)
{
    struct Case {
        int innerRows;
        int pages;
        bool filler;
    } cases[] = {{0, 4, false}, {1, 6, true}, {2, 6, false}, {5, 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.innerRows);
        auto book = loadBook(rowsWithInnerPages(c.innerRows), {}, {}, kPictures);
        ASSERT_OK(book);
        const auto& pages = book->pages;
        ASSERT_EQ(static_cast<int>(pages.size()), c.pages);
        EXPECT_EQ(pages.front(), kPictures.blankPage);
        EXPECT_EQ(common::unpackBlob(pages[1]), common::toBytes("COVER"));
        EXPECT_EQ(pages[pages.size() - 2], kPictures.backCover);
        EXPECT_EQ(pages.back(), kPictures.blankPage);
        EXPECT_EQ(pages[pages.size() - 3] == kPictures.rightBackground, c.filler);
        EXPECT_EQ(book->content.pageTexts.size(), pages.size());
        EXPECT_EQ(book->content.pageOverlays.size(), pages.size());
        // Record ids: 0 for the blank page, then one per row, none for appended pages.
        EXPECT_EQ(book->content.pageRecordIds.size(), static_cast<std::size_t>(c.innerRows + 2));
        EXPECT_EQ(book->editDigest, "digest");
        if (c.innerRows > 0) {
            EXPECT_EQ(book->content.pageTexts[2], "text 0");
        }
        // The cover page has no text.
        EXPECT_EQ(book->content.pageTexts[1], "");
    }
}

// Pictures stay packed in the page list until shown; what is no PackedBlob is empty at once.
TEST(BookLoaderTest, StoredPicturesOfAHundredBytesOrLessOrNotPackedAreEmpty)
{
    const Bytes picture = common::toBytes("abcdefghij");
    Bytes packed = common::packBlob(picture);
    ASSERT_LT(packed.size(), 100u);
    auto rows = rowsWithInnerPages(3);
    rows[1].picture = packed;
    // Padding to exactly 100 bytes still empties the page, while the same stream padded to 101
    // bytes unpacks.
    rows[1].picture.resize(100, std::byte{0});  // bytes after the stream are ignored
    rows[2].picture = packed;
    rows[2].picture.resize(101, std::byte{0});
    // 101 bytes that are not a packed stream are emptied.
    rows[3].picture = Bytes(101, std::byte{0x42});
    auto book = loadBook(rows, {}, {}, kPictures);
    ASSERT_OK(book);
    EXPECT_TRUE(book->pages[2].empty());
    EXPECT_EQ(common::unpackBlob(book->pages[3]), picture);
    EXPECT_TRUE(book->pages[4].empty());
}

TEST(BookLoaderTest, OverlaysByPageWithStyleDefaultsAndLaterRowsWinning)
{
    // Two title rows for page 3 test that the later one wins; rows for pages 0 and 99 lie outside
    // the book and must not stop the load.
    std::vector<TitleRow> titles{
        {3, "10,20", "first", 255, "黑体,20,2"},
        {3, "30,40", "second", 0x00FF00, "黑体,20"},  // two parts: defaults
        {99, "1,1", "beyond the book", 0, "a,1,1"},
        {0, "1,1", "before the book", 0, "a,1,1"},
    };
    // Page 4.9 is truncated to page 4, which is index 3.
    std::vector<IllustrationRow> illustrations{{4.9, "1,2,3,4", common::toBytes("PIC")}};
    auto book = loadBook(rowsWithInnerPages(2), titles, illustrations, kPictures);
    ASSERT_OK(book);
    const PageOverlay& o = book->content.pageOverlays[2];
    EXPECT_EQ(o.title, "second");
    EXPECT_EQ(o.titlePosition, "30,40");
    EXPECT_EQ(o.titleColour, 0x00FF00);
    EXPECT_EQ(o.titleFontName, "宋体");
    // The two-part style falls back to the defaults: font 宋体, size 16, style 1.
    EXPECT_EQ(o.titleFontSize, 16);
    EXPECT_EQ(o.titleFontStyle, 1);
    EXPECT_EQ(book->content.pageOverlays[3].illustration, common::toBytes("PIC"));
    EXPECT_EQ(book->content.pageOverlays[3].illustrationPosition, "1,2,3,4");
}

TEST(BookLoaderTest, ABookWithoutItsCoverRowIsRefused)
{
    EXPECT_EQ(loadBook({}, {}, {}, kPictures).status().code(), StatusCode::InvalidArgument);
}

TEST(BookLoaderTest, PageNumberFormatReplacesOnlyTheFirstHash)
{
    // The total is the page count minus 4 (124 gives 120); "*" and any later "#" stay as they are,
    // and 4 pages give 0.
    EXPECT_EQ(pageNumberFormatFor("第 * 页 / 总#页", 124), "第 * 页 / 总120页");
    EXPECT_EQ(pageNumberFormatFor("#-#", 4), "0-#");
    EXPECT_EQ(pageNumberFormatFor("*", 10), "*");
}

}  // namespace
}  // namespace qw::engine
