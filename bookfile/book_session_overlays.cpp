// The titles and illustrations of pages (标题表, 插图表): storing them from a placement, deleting
// them, and burning them into the page picture.
#include <optional>

#include "bookfile/book_reader.h"
#include "bookfile/book_schema.h"
#include "bookfile/book_session.h"
#include "common/packed_blob.h"

namespace qw::bookfile {

namespace {

// Pictures up to this size are stored as the file holds them when they need no cut.
constexpr std::size_t kStoredAsIs = 15888;
// 标题表.标题 is a Jet text column of 50 characters (UTF-16 units).
constexpr std::size_t kTitleUnits = 50;
// The loader counts a page as having a title (an illustration) from this 位置 length on.
constexpr std::size_t kMinPositionText = 4;

// One statement of a batch run by runAtomically, with at most one bound value; a step without a
// value runs with no parameters, as the deletes in bakeOverlays do.
struct Step {
    std::string sql;
    std::optional<Parameter> value;
};

// UTF-16 units of UTF-8 text; nullopt when it is not UTF-8.
std::optional<std::size_t> utf16Units(std::string_view s)
{
    // Counts UTF-16 units while checking the UTF-8 strictly, so the title's length is measured the
    // way the text column measures it.
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
        // 11110xxx is 4; continuation bytes and 0xF8–0xFF give 0 and reject the text. For example
        // 0xE4 >> 4 is 14, so it starts a 3-byte sequence.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Also rejects a sequence that would run past the end of the text.
        if (n == 0 || i + n > s.size())
            return std::nullopt;
        // Keeps only the lead byte's payload bits: 0x7F >> n is 0x1F, 0x0F and 0x07 for n = 2, 3
        // and 4.
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest code point each length may carry; anything below it is an overlong form and
        // is refused, as are values past U+10FFFF and the surrogate range.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        // Code points above U+FFFF need a surrogate pair, so a 4-byte character counts 2 units
        // towards the limit, while a 3-byte CJK character counts 1.
        units += cp > 0xFFFF ? 2 : 1;
        i += n;
    }
    return units;
}

// Checks run in order: embedded NUL, then UTF-8 validity, then a length of at most 50 UTF-16
// units, so an invalid text is never reported by its length.
Status checkTitleText(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return Status::invalidArgument("the title contains a NUL character");
    const auto units = utf16Units(text);
    if (!units)
        return Status::invalidArgument("the title is not UTF-8 text");
    if (*units > kTitleUnits)
        return Status::invalidArgument("the title is " + std::to_string(*units) +
                                       " characters long; a title holds at most " + std::to_string(kTitleUnits));
    return Status();
}

Status pageInBook(int page, int pageCount)
{
    // Pages run from 1 to pageCount inclusive; with a page count of 0 no page passes.
    if (page < 1 || page > pageCount)
        return Status::invalidArgument("page " + std::to_string(page) + " is not a page of this book (1 … " +
                                       std::to_string(pageCount) + ")");
    return Status();
}

// Runs the steps in order inside one transaction; the first failing step rolls back and its own
// status is returned, while the rollback's status is discarded. An empty list still begins and
// commits a transaction.
Status runAtomically(BookDatabase& db, const std::vector<Step>& steps)
{
    QW_RETURN_IF_ERROR(db.beginTransaction());
    for (const Step& step : steps) {
        const Status st = step.value ? db.execute(step.sql, {*step.value}) : db.execute(step.sql);
        if (!st.ok()) {
            (void)db.rollbackTransaction();
            return st;
        }
    }
    return db.commitTransaction();
}

}  // namespace

// --- reading -----------------------------------------------------------------------------------

bool BookSession::hasTitle(int page) const
{
    // Reads the content loaded at the last loadInto, not the database, so it goes stale until the
    // next reload. Out-of-range pages give false, and a position text shorter than four characters
    // counts as no title.
    const auto& overlays = m_engine.content().pageOverlays;
    return page >= 1 && static_cast<std::size_t>(page) <= overlays.size() &&
           overlays[static_cast<std::size_t>(page - 1)].titlePosition.size() >= kMinPositionText;
}

bool BookSession::hasIllustration(int page) const
{
    const auto& overlays = m_engine.content().pageOverlays;
    return page >= 1 && static_cast<std::size_t>(page) <= overlays.size() &&
           overlays[static_cast<std::size_t>(page - 1)].illustrationPosition.size() >= kMinPositionText;
}

namespace {

// Returns the first column of the first row of a counting query; a result with no columns or no
// rows is reported as corruption rather than read as zero.
Result<std::int64_t> rowsOnPage(BookDatabase& db, const std::string& countStatement)
{
    auto rs = db.query(countStatement);
    if (!rs.ok())
        return rs.status();
    if (rs->columns().empty() || rs->rowCount() == 0)
        return Status::corruption("no count from: " + countStatement);
    rs->moveFirst();
    return rs->integer(rs->columns().front());
}

// The insert (when the page has no row yet) and the updates of one page's row.
void appendRowSteps(std::vector<Step>& steps, bool exists, const std::string& insert, int page,
                    std::vector<Step> updates)
{
    // A new row is inserted with the page number as decimal text before the updates run, so the
    // same updates keyed by page fill both a new row and an existing one.
    if (!exists)
        steps.push_back({insert, Parameter(std::to_string(page))});
    for (Step& s : updates)
        steps.push_back(std::move(s));
}

}  // namespace

// --- storing -----------------------------------------------------------------------------------

Status BookSession::storeTitle(const TitlePlacement& placement, std::string_view text, std::int32_t colour,
                               const TitleFont& font, const ReplaceQuestion& replace, bool* stored)
{
    // Cleared first, so every early return, including a declined replacement, leaves it false.
    if (stored)
        *stored = false;
    QW_RETURN_IF_ERROR(requireUnlocked());
    QW_RETURN_IF_ERROR(pageInBook(placement.page, pageCount()));
    QW_RETURN_IF_ERROR(checkTitleText(text));
    const int page = placement.page;
    auto existing = rowsOnPage(*m_db, numberedStatement(schema::kCountTitles, page));
    if (!existing.ok())
        return existing.status();
    // One or more title rows for the page means it already has a title.
    const bool exists = *existing >= 1;
    // With no replace callback, or one that declines, the existing title is kept; this is not an
    // error, and the session is still reloaded.
    if (exists && !(replace && replace(page)))
        return loadInto(*m_db);

    std::vector<Step> steps;
    // The insert, when needed, and the four updates for position, text, colour and style run as
    // one transaction, so a failure leaves no partly written title.
    appendRowSteps(steps, exists, schema::kInsertTitle, page,
                   {{numberedStatement(schema::kUpdateTitlePosition, page), Parameter(titlePositionText(placement))},
                    {numberedStatement(schema::kUpdateTitleText, page), Parameter(std::string(text))},
                    {numberedStatement(schema::kUpdateTitleColour, page), Parameter(std::to_string(colour))},
                    {numberedStatement(schema::kUpdateTitleStyle, page),
                     Parameter(titleStyleText(font.family, font.points, font.styleBits))}});
    QW_RETURN_IF_ERROR(runAtomically(*m_db, steps));
    if (stored)
        *stored = true;
    return loadInto(*m_db);
}

// The placement may cross the spine into a right part; every picture is prepared in full before
// any replace question is asked or anything is written.
Status BookSession::storeIllustration(const IllustrationPlacement& placement, common::ByteSpan file,
                                      const ReplaceQuestion& replace, int* pagesStored)
{
    // Zeroed first, so every early return reports that no page was stored.
    if (pagesStored)
        *pagesStored = 0;
    QW_RETURN_IF_ERROR(requireUnlocked());
    QW_RETURN_IF_ERROR(pageInBook(placement.left.page, pageCount()));
    if (placement.right)
        QW_RETURN_IF_ERROR(pageInBook(placement.right->page, pageCount()));
    if (placement.boxWidth < 1 || placement.boxHeight < 1)
        return Status::invalidArgument("the illustration's rectangle is empty");

    // What would be stored is worked out whole before anything is asked or written.
    if (file.empty())
        return Status::corruption("not a picture: the file is empty");
    // Anything not sniffed as PNG is handled as JPEG from here on.
    const std::string format = SniffPictureFormat(file) == "png" ? "png" : "jpg";
    auto size = checkedPictureSize(m_backend, file);
    // A size check that fails with InvalidArgument is passed through as it is; any other failure
    // is reported as a file that is not a picture.
    if (!size.ok())
        return size.status().code() == StatusCode::InvalidArgument ? size.status()
                                                                    : Status::corruption("not a picture: " +
                                                                                         size.status().message());
    const int w = placement.boxWidth;
    const int h = placement.boxHeight;
    // Compares pixel areas in double, so large sizes cannot overflow an int. For example, a
    // 1000×800 picture in a 400×300 box exceeds the box by 680000 square pixels, and counts as
    // larger when that is above kPlacementTolerance.
    const bool larger = double(size->width) * size->height - double(w) * h > kPlacementTolerance;

    common::Bytes left(file.begin(), file.end());
    common::Bytes right;
    // Across the spine, the whole picture is first scaled to the box and then cut at splitAt into
    // a left half and a right half.
    if (placement.right) {
        auto scaled = ReencodePicture(m_backend, file, PictureSize{w, h}, kPagePictureQuality, format);
        if (!scaled.ok())
            return scaled.status();
        auto halves = SplitPicture(m_backend, *scaled, placement.splitAt, format);
        if (!halves.ok())
            return halves.status();
        left = std::move(halves->left);
        right = std::move(halves->right);
    }
    // Only a left part over kStoredAsIs bytes is re-encoded: a split left part to splitAt × box
    // height, a single picture larger than the box to the box, and otherwise with no target size.
    if (left.size() > kStoredAsIs) {
        std::optional<PictureSize> to;
        if (placement.right)
            to = PictureSize{placement.splitAt, h};
        else if (larger)
            to = PictureSize{w, h};
        auto smaller = ReencodePicture(m_backend, left, to, kPagePictureQuality, format);
        if (!smaller.ok())
            return smaller.status();
        left = std::move(*smaller);
    } else if (!placement.right) {
        // Stored as it is, so it must at least be a picture the book can draw.
        auto decoded = m_backend.decodeImage(left);
        // A small single picture is stored byte for byte, so decoding it here is its only check; a
        // split picture has already been decoded by the scaling.
        if (!decoded.ok())
            return Status::corruption("not a picture: " + decoded.status().message());
    }
    // The right part is shrunk to its own width and the box height only when it is over the size
    // limit.
    if (placement.right && right.size() > kStoredAsIs) {
        const int rightWidth = static_cast<int>(placement.right->width);
        auto smaller = ReencodePicture(m_backend, right, PictureSize{rightWidth, h}, kPagePictureQuality, format);
        if (!smaller.ok())
            return smaller.status();
        right = std::move(*smaller);
    }

    std::vector<Step> steps;
    int parts = 0;
    // Decides one page and only queues its steps; it returns false when the page already has an
    // illustration and replace declines, so nothing is written until every part has been decided.
    auto addPart = [&](const IllustrationPart& part, common::Bytes picture) -> Result<bool> {
        auto existing = rowsOnPage(*m_db, numberedStatement(schema::kCountIllustrations, part.page));
        if (!existing.ok())
            return existing.status();
        const bool exists = *existing >= 1;
        if (exists && !(replace && replace(part.page)))
            return false;
        appendRowSteps(
            steps, exists, schema::kInsertIllustration, part.page,
            {{numberedStatement(schema::kUpdateIllustrationPosition, part.page),
              Parameter(illustrationPositionText(part))},
             {numberedStatement(schema::kUpdateIllustrationPicture, part.page), Parameter(std::move(picture))}});
        ++parts;
        return true;
    };
    auto first = addPart(placement.left, std::move(left));
    if (!first.ok())
        return first.status();
    // Declining the page the box starts on stores nothing, not even the part across the spine.
    if (*first && placement.right) {
        // The right page is asked about only after the left part has been accepted.
        auto second = addPart(*placement.right, std::move(right));
        if (!second.ok())
            return second.status();
    }
    // When every part is declined no transaction runs, but the session still reloads and
    // pagesStored stays 0.
    if (!steps.empty())
        QW_RETURN_IF_ERROR(runAtomically(*m_db, steps));
    // parts counts the accepted pages: 0, 1 or 2.
    if (pagesStored)
        *pagesStored = parts;
    return loadInto(*m_db);
}

// --- deleting and merging ----------------------------------------------------------------------

Status BookSession::deleteTitle(int page)
{
    QW_RETURN_IF_ERROR(requireUnlocked());
    QW_RETURN_IF_ERROR(pageInBook(page, pageCount()));
    // Runs the delete without checking that the page has a title, then reloads.
    QW_RETURN_IF_ERROR(m_db->execute(numberedStatement(schema::kDeleteTitle, page)));
    return loadInto(*m_db);
}

Status BookSession::deleteIllustration(int page)
{
    QW_RETURN_IF_ERROR(requireUnlocked());
    QW_RETURN_IF_ERROR(pageInBook(page, pageCount()));
    // Runs the delete without checking that the page has an illustration, then reloads.
    QW_RETURN_IF_ERROR(m_db->execute(numberedStatement(schema::kDeleteIllustration, page)));
    return loadInto(*m_db);
}

// Renders the page with its title and/or illustration drawn in, stores that as the page's picture,
// and deletes the merged rows, all in one transaction.
Status BookSession::bakeOverlays(int page)
{
    QW_RETURN_IF_ERROR(requireUnlocked());
    QW_RETURN_IF_ERROR(pageInBook(page, pageCount()));
    const bool illustration = hasIllustration(page);
    const bool title = hasTitle(page);
    if (!illustration && !title)
        return Status::notFound("page " + std::to_string(page) + " has neither a title nor an illustration");
    const int n = pageCount();
    // The last two pages both count as the back cover, which lives in the settings row; with 10
    // pages, pages 9 and 10 take this path.
    const bool backCover = page >= n - 1;
    // Pages past lastRowPage that are not back cover get a new picture row through the insert.
    const bool ownRow = !backCover && page <= lastRowPage();
    // Its 编号 would be 0: an update would change nothing while the deletes went through.
    if (ownRow && recordIdOf(page) == 0)
        return Status::invalidArgument("page " + std::to_string(page) +
                                       " is the blank page before the cover; it has no picture to merge into");

    // Pages 2k−1 and 2k form spread k, so pages 5 and 6 are spread 3. The engine is moved to that
    // spread before baking, and odd pages pass true.
    const int spread = (page + 1) / 2;
    if (m_engine.targetSpreadNumber() != spread)
        m_engine.jumpToSpread(spread);
    auto baked = m_engine.bakeOverlays(page % 2 == 1, illustration, title);
    if (!baked.ok())
        return baked.status();

    // The back cover and appended pictures are encoded at half the canvas width and the full
    // canvas height; a page with its own row uses pictureWidth and pictureHeight.
    const int canvasWidth = canvasSideFor(m_settings.windowWidth);
    const int canvasHeight = canvasSideFor(m_settings.windowHeight);
    std::vector<Step> steps;
    if (backCover) {
        auto jpeg = EncodePagePicture(m_backend, *baked, canvasWidth / 2, canvasHeight, kPagePictureQuality,
                                      CoverKind::RightEdge, m_settings.shadowColour);
        if (!jpeg.ok())
            return jpeg.status();
        steps.push_back({std::string(schema::kUpdateSettingPrefix) + schema::kBackCover + schema::kUpdateSettingSuffix,
                         Parameter(common::packBlob(*jpeg))});
    } else if (ownRow) {
        // Page 1 gets right-edge cover shading, page 2 left-edge shading, and every other page
        // none.
        const CoverKind kind = page == 1 ? CoverKind::RightEdge : page == 2 ? CoverKind::LeftEdge : CoverKind::None;
        auto jpeg = EncodePagePicture(m_backend, *baked, pictureWidth(), pictureHeight(), kPagePictureQuality, kind,
                                      m_settings.shadowColour);
        if (!jpeg.ok())
            return jpeg.status();
        steps.push_back({numberedStatement(schema::kUpdatePagePicture, recordIdOf(page)),
                         Parameter(common::packBlob(*jpeg))});
    } else {
        auto jpeg = EncodePagePicture(m_backend, *baked, canvasWidth / 2, canvasHeight, kPagePictureQuality,
                                      CoverKind::None, m_settings.shadowColour);
        if (!jpeg.ok())
            return jpeg.status();
        steps.push_back({schema::kInsertPagePicture, Parameter(common::packBlob(*jpeg))});
    }
    // The deletes are queued after the picture write in the same batch, so if the write fails the
    // title and illustration stay as rows.
    if (illustration)
        steps.push_back({numberedStatement(schema::kDeleteIllustration, page), std::nullopt});
    if (title)
        steps.push_back({numberedStatement(schema::kDeleteTitle, page), std::nullopt});
    QW_RETURN_IF_ERROR(runAtomically(*m_db, steps));
    return loadInto(*m_db);
}

}  // namespace qw::bookfile
