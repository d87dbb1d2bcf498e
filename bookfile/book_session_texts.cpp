// The text editor's saves: one page as the page shows it, or a run of pages cut from one text.
#include <algorithm>

#include "bookfile/book_schema.h"
#include "bookfile/book_session.h"
#include "bookfile/page_text.h"
#include "bookfile/text_pages.h"
#include "engine/page_text.h"

namespace qw::bookfile {
namespace {

Status refuseNul(std::string_view utf8)
{
    // Reports the byte offset of the first NUL; nothing is written.
    if (const std::size_t at = utf8.find('\0'); at != std::string_view::npos)
        return Status::invalidArgument("the text holds a NUL character at byte " + std::to_string(at) +
                                       "; nothing was saved");
    return Status();
}

}  // namespace

std::unique_ptr<drawing::Font> BookSession::pageTextFont() const
{
    return engine::createPageTextFont(m_backend, lookOf(m_settings));
}

double BookSession::pageTextWidth() const
{
    // Width of the engine's page text rectangle for the current look, shared by the wrapping,
    // cutting and joining below.
    return engine::pageTextRect(lookOf(m_settings), 3, 0).width;
}

// The range is clamped to the loaded pages: firstPage 0 and lastPage 99 in a 40-page book give
// pages 1 to 40, and an empty range gives "". The pages are joined with the font, width and line
// count the saves cut with.
std::string BookSession::editedText(int firstPage, int lastPage) const
{
    const std::vector<std::string>& texts = m_engine.content().pageTexts;
    const int first = std::max(firstPage, 1);
    const int last = std::min(lastPage, static_cast<int>(texts.size()));
    if (first > last)
        return {};
    const std::vector<std::string> pages(texts.begin() + (first - 1), texts.begin() + last);
    return joinPages(pages, *pageTextFont(), pageTextWidth(), m_settings.linesPerPage);
}

Status BookSession::saveEditedPage(int page, std::string_view utf8, TextSave* report)
{
    QW_RETURN_IF_ERROR(requireUnlocked());
    QW_RETURN_IF_ERROR(refuseNul(utf8));
    if (page < 1 || page > pageCount())
        return Status::invalidArgument("page " + std::to_string(page) + " is not a page of this book (1 … " +
                                       std::to_string(pageCount()) + ")");
    // Wrapped to the page width before storing, so the page shows the lines as they were edited.
    const std::string text = hardWrappedText(utf8, *pageTextFont(), pageTextWidth());
    // Page 1 or a page past the last row counts as added; this is worked out before the store and
    // reload.
    const bool added = page > lastRowPage() || page == 1;
    QW_RETURN_IF_ERROR(storePageText(page, text));
    if (report) {
        *report = TextSave{};
        report->pagesWritten = 1;
        report->pagesAdded = added ? 1 : 0;
        report->outsideGbk = charactersOutsideGbk(text);
    }
    return loadInto(*m_db);
}

Status BookSession::saveEditedText(int firstPage, std::string_view utf8, TextSave* report)
{
    QW_RETURN_IF_ERROR(requireUnlocked());
    QW_RETURN_IF_ERROR(refuseNul(utf8));
    // Page 2's text column holds the edit-password digest; page 1 has no row.
    if (firstPage < 3 || firstPage > pageCount())
        return Status::invalidArgument("the pages to save must start at a text page (3 … " +
                                       std::to_string(pageCount()) + "), not at " + std::to_string(firstPage));
    // Cut with the same font, width and lines per page that editedText joins with.
    const std::vector<std::string> pages =
        cutIntoPages(utf8, *pageTextFont(), pageTextWidth(), m_settings.linesPerPage);
    const std::vector<std::string>& old = m_engine.content().pageTexts;
    const int rows = lastRowPage();

    TextSave done;
    std::vector<std::pair<std::string, Parameter>> statements;
    // Room for one statement per cut page plus up to rows − firstPage blanking statements.
    statements.reserve(pages.size() + static_cast<std::size_t>(std::max(0, rows - firstPage)));
    int page = firstPage;
    for (const std::string& text : pages) {
        done.outsideGbk += charactersOutsideGbk(text);
        Parameter scrambled(encodePageText(text));
        // Pages with a row are updated through their record id; later pages are inserted in order
        // as new rows.
        if (page <= rows) {
            statements.emplace_back(numberedStatement(schema::kUpdatePageText, recordIdOf(page)), std::move(scrambled));
        } else {
            statements.emplace_back(schema::kInsertPageText, std::move(scrambled));
            ++done.pagesAdded;
        }
        ++done.pagesWritten;
        ++page;
    }
    // A shorter text must not leave the old end of the book after it.
    for (; page <= rows; ++page) {
        const std::size_t index = static_cast<std::size_t>(page - 1);
        // Only old pages with non-empty loaded text are blanked. For example, with 20 rows,
        // firstPage 3 and 10 cut pages, pages 13 to 20 are checked.
        if (index < old.size() && !old[index].empty()) {
            statements.emplace_back(numberedStatement(schema::kUpdatePageText, recordIdOf(page)),
                                    Parameter(common::Bytes()));
            ++done.pagesEmptied;
        }
    }
    // All writes run in one transaction; the report is filled only after it commits.
    QW_RETURN_IF_ERROR(executeAtomically(statements));
    if (report)
        *report = done;
    return loadInto(*m_db);
}

}  // namespace qw::bookfile
