// Where and in which font a page's text is drawn. Composition draws with these and the novel
// import paginates with them, so a page never holds more lines than it shows.
#pragma once

#include <memory>

#include "drawing/backend.h"
#include "drawing/font.h"
#include "drawing/geometry.h"
#include "engine/book_content.h"

namespace qw::engine {

// The rectangle page `pageIndex` (odd: a left page) draws its text into, on a page pageWidth wide.
drawing::RectF pageTextRect(const BookLook& look, int pageIndex, int pageWidth);

// The book font; the backend's default font when the book's face cannot be made.
std::unique_ptr<drawing::Font> createPageTextFont(drawing::Backend& backend, const BookLook& look);

}  // namespace qw::engine
