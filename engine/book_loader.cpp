/*
 * Builds the engine's page list and per-page side lists from rows already read, and makes and
 * recognises the blank page picture. loadBook lays out the pages in a fixed order: the blank page,
 * the cover row, the remaining rows, an optional filler, the back cover, then the blank page
 * again. It records damaged pages by their 1-based position, then attaches title and illustration
 * rows to per-page overlays by page number. makeBlankPagePicture and blankPageColour share a
 * mutex-guarded list of encoded blank pages, so blankPageColour only recognises bytes that
 * makeBlankPagePicture has made and still keeps.
 */
#include "engine/book_loader.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "common/number_text.h"
#include "common/packed_blob.h"

namespace qw::engine {

namespace {

constexpr std::size_t kEmptyPictureLimit = 100;
constexpr drawing::Argb kColourKey = drawing::makeArgb(255, 230, 230, 255);

// Empty parts are kept: "a,,b" gives three parts, "" gives one empty part, and a trailing
// separator gives a final empty part.
std::vector<std::string> splitAt(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// Falls back when parsing fails or the parsed value does not fit a 32-bit int.
int truncatedOr(const std::string& text, int fallback)
{
    const auto v = common::parseTruncatedInteger(text);
    if (!v || *v < INT32_MIN || *v > INT32_MAX)
        return fallback;
    return static_cast<int>(*v);
}

// NaN and far-out pages index nothing.
std::optional<std::size_t> overlaySlot(double page, std::size_t pageCount)
{
    if (!std::isfinite(page))
        return std::nullopt;
    // trunc drops the fraction toward zero. Page 2.9 gives slot 1, page 0.5 becomes 0 and is
    // rejected, and with 10 pages page 10 is slot 9.
    const double i = std::trunc(page);
    if (i < 1 || i > static_cast<double>(pageCount))
        return std::nullopt;
    return static_cast<std::size_t>(i) - 1;
}

void applyTitle(const TitleRow& row, PageOverlay& o)
{
    o.titlePosition = row.position;
    o.title = row.title;
    // Going through uint32 keeps the low 32 bits of the 64-bit value and reads them as signed, so
    // 0xFFFFFFFF becomes -1.
    o.titleColour = static_cast<std::int32_t>(static_cast<std::uint32_t>(row.colour));
    const auto parts = splitAt(row.style, ',');
    // Only an exact three-part style is used, with unparsable size or style parts becoming 0. Any
    // other part count gets the fixed default font at size 16, style 1.
    if (parts.size() == 3) {
        o.titleFontName = parts[0];
        o.titleFontSize = truncatedOr(parts[1], 0);
        o.titleFontStyle = truncatedOr(parts[2], 0);
    } else {
        o.titleFontName = "宋体";
        o.titleFontSize = 16;
        o.titleFontStyle = 1;
    }
}

// What does not unpack is an empty picture; the rest is unpacked when shown.
common::Bytes storedForm(common::Bytes picture)
{
    return common::isPackedBlob(picture) ? std::move(picture) : common::Bytes();
}

bool damaged(const PageRow& row)
{
    // Bytes of at most kEmptyPictureLimit count as an empty picture, not damage, even when they
    // are not a packed blob.
    return row.pictureUnreadable ||
           (row.picture.size() > kEmptyPictureLimit && !common::isPackedBlob(row.picture));
}

// Any image or graphics failure returns its status. The inner scope ends the graphics object
// before the image is encoded.
Result<common::Bytes> encodeBlankPage(drawing::Backend& backend, int width, int height)
{
    auto image = backend.createImage(width, height);
    if (!image.ok())
        return image.status();
    {
        auto g = backend.createGraphics(**image);
        if (!g.ok())
            return g.status();
        (*g)->clear(kColourKey);
    }
    return (*image)->encode(drawing::ImageFormat::Png);
}

}  // namespace

namespace {

// The blank page pictures made so far. Every load asks for one and a window keeps its size, so
// they are kept: encoding one costs more than the rest of a load. They also let a blank page be
// told by its bytes and filled with its colour instead of decoded, which at a canvas's size costs
// more than the rest of opening the book. The read-ahead thread asks too, hence the lock.
struct MadeBlankPage {
    int width = 0;
    int height = 0;
    common::Bytes png;
};
// When all four slots are full, the front (oldest) entry is dropped to make room for a new size.
constexpr std::size_t kKeptBlankPages = 4;  // window sizes, newest last

std::mutex& madeBlankPagesMutex()
{
    static std::mutex m;
    return m;
}

std::vector<MadeBlankPage>& madeBlankPages()
{
    static std::vector<MadeBlankPage> made;
    return made;
}

}  // namespace

Result<common::Bytes> makeBlankPagePicture(drawing::Backend& backend, int width, int height)
{
    {
        // The lookup holds the lock, but encoding runs outside it, so another thread is not held
        // up while one page is encoded.
        std::lock_guard lock(madeBlankPagesMutex());
        for (const MadeBlankPage& m : madeBlankPages())
            if (m.width == width && m.height == height)
                return m.png;
    }
    auto png = encodeBlankPage(backend, width, height);
    if (!png.ok())
        return png;
    std::lock_guard lock(madeBlankPagesMutex());
    auto& made = madeBlankPages();
    if (made.size() == kKeptBlankPages)
        made.erase(made.begin());
    // The list keeps its own copy of the bytes; the result is still returned to the caller.
    made.push_back({width, height, *png});
    return png;
}

std::optional<drawing::Argb> blankPageColour(common::ByteSpan bytes)
{
    std::lock_guard lock(madeBlankPagesMutex());
    for (const MadeBlankPage& m : madeBlankPages())
        if (m.png.size() == bytes.size() && std::equal(m.png.begin(), m.png.end(), bytes.begin()))
            return kColourKey;
    return std::nullopt;
}

Result<LoadedBook> loadBook(std::vector<PageRow> rows, const std::vector<TitleRow>& titles,
                            const std::vector<IllustrationRow>& illustrations,
                            const BookPictures& pictures)
{
    if (rows.empty())
        return Status::invalidArgument("the book has no cover row");
    LoadedBook book;
    auto& texts = book.content.pageTexts;
    // The rows, at most a filler, the back cover and the blank page behind them.
    book.pages.reserve(rows.size() + 4);
    book.content.pageRecordIds.reserve(rows.size() + 1);
    texts.reserve(rows.size() + 4);
    // Page 1 is the blank page with record id 0. The two empty texts belong to the blank page and
    // the cover, whose row text becomes editDigest instead.
    book.pages.push_back(pictures.blankPage);
    book.content.pageRecordIds.push_back(0);
    texts = {std::string(), std::string()};

    if (damaged(rows.front()))
        book.content.damagedPages.push_back(2);
    book.pages.push_back(storedForm(std::move(rows.front().picture)));
    book.content.pageRecordIds.push_back(rows.front().recordId);
    book.editDigest = rows.front().text;

    for (std::size_t r = 1; r < rows.size(); ++r) {
        PageRow& row = rows[r];
        if (damaged(row))
            book.content.damagedPages.push_back(static_cast<int>(book.pages.size()) + 1);
        // The cover keeps its picture whatever its size, while later rows of at most 100 bytes get
        // no picture. pageRecordIds covers only the blank page, the cover and the rows.
        book.pages.push_back(row.picture.size() > kEmptyPictureLimit ? storedForm(std::move(row.picture))
                                                                     : common::Bytes());
        book.content.pageRecordIds.push_back(row.recordId);
        texts.push_back(std::move(row.text));
    }
    // Worked example: a cover plus 3 rows gives 5 pages, which is odd, so a filler makes 6. The
    // back cover and blank page then bring it to 8, keeping the count even.
    if (book.pages.size() % 2 == 1) {
        book.pages.push_back(pictures.rightBackground);
        texts.emplace_back();
    }
    book.pages.push_back(pictures.backCover);
    texts.emplace_back();
    book.pages.push_back(pictures.blankPage);
    texts.emplace_back();

    // One overlay per page, so a slot from overlaySlot indexes both lists. A later row for the
    // same page overwrites an earlier one.
    book.content.pageOverlays.assign(book.pages.size(), PageOverlay{});
    for (const TitleRow& row : titles) {
        if (const auto slot = overlaySlot(row.page, book.pages.size()))
            applyTitle(row, book.content.pageOverlays[*slot]);
    }
    for (const IllustrationRow& row : illustrations) {
        if (const auto slot = overlaySlot(row.page, book.pages.size())) {
            book.content.pageOverlays[*slot].illustrationPosition = row.position;
            book.content.pageOverlays[*slot].illustration = row.picture;
        }
    }
    return book;
}

std::string pageNumberFormatFor(const std::string& style, int pageCount)
{
    std::string s = style;
    if (const auto at = s.find('#'); at != std::string::npos)
        s.replace(at, 1, std::to_string(pageCount - 4));
    return s;
}

}  // namespace qw::engine
