// LoadBook without pixels: reads the settings row and the page, title and illustration rows of
// the open book and turns them into what the window applies (window size, engine input). Nothing
// is applied here, so a book that fails to read leaves the window and the engine as they were.
//
// Sizes: the canvas is the window plus one pixel on every side ((W + 2) x (H + 2)); a page is
// half the canvas wide, as tall as the canvas.
#pragma once

#include <memory>
#include <string>

#include "bookfile/book_database.h"
#include "bookfile/book_settings.h"
#include "bookfile/stored_pages.h"
#include "common/status.h"
#include "drawing/backend.h"
#include "engine/book_loader.h"

namespace qw::bookfile {

// A stored window size outside this range is a damaged row, not a window to make.
constexpr int kMinWindowSide = 16;
constexpr int kMaxWindowSide = 8192;

struct BookRead {
    bookfile::BookSettings settings;
    // loaded.pages holds the pictures when they were read with the book; else they stay in the
    // file and `pages` reads them (loaded.pages is then empty).
    engine::LoadedBook loaded;
    std::shared_ptr<StoredPages> pages;
    int pageWidth = 0;
    int pageHeight = 0;
};

constexpr int canvasSideFor(int windowSide) { return windowSide + 2; }

// Corruption when the settings row is missing or of the wrong shape, or the window size is out
// of range; the errors of the loader otherwise.
Result<BookRead> readBook(bookfile::BookDatabase& db, drawing::Backend& backend,
                          const bookfile::BookSettings& previous);
// The same, with the page pictures left in the file: only the page rows' small columns and where
// each picture lives are read, and BookRead::pages (which keeps `db`) reads a picture when the
// engine shows its page. A book whose page rows do not read whole is read row by row, pictures
// included, so a damaged row costs only its page.
Result<BookRead> readBookLazily(const std::shared_ptr<BookDatabase>& db, drawing::Backend& backend,
                                const bookfile::BookSettings& previous);
// The engine's pages of a book read either way.
std::shared_ptr<engine::PageSource> pageSourceOf(BookRead& book);

// The BookLook the engine composes with.
engine::BookLook lookOf(const bookfile::BookSettings& settings);

// True when the book opens for editing with the empty edit password.
bool unlockedWithoutPassword(const BookRead& book);

}  // namespace qw::bookfile
