// Edited page text cut back into the lines and pages a book stores. The lines come from the one
// line breaker (drawing/line_breaker.h) in the page-text font and the page's text width, as the
// novel import paginates and the page draws, so a stored page never holds more lines than it
// shows.
//
// A stored line has its trailing ASCII and full-width spaces removed and ends in CR LF. A text
// that ends in a line break has no further empty line: saving a text again does not grow it.
// Pure functions over a font; thread-safe when the font is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/gbk.h"
#include "drawing/font.h"

namespace qw::bookfile {

// The lines of `utf8` as a page of `width` shows them, trimmed as stored (without CR LF).
std::vector<std::string> shownLines(std::string_view utf8, const drawing::Font& font, double width);

// The single page save: every shown line followed by CR LF.
std::string hardWrappedText(std::string_view utf8, const drawing::Font& font, double width);

// The multi-page save: the shown lines in pages of linesPerPage (at least 1) lines, the last
// padded with empty lines; an empty text is one empty page.
std::vector<std::string> cutIntoPages(std::string_view utf8, const drawing::Font& font, double width,
                                      int linesPerPage);

// The pages one after another as the multi-page editor shows them, each page padded to
// linesPerPage lines so that every page starts on a multiple of linesPerPage lines.
std::string joinPages(const std::vector<std::string>& pages, const drawing::Font& font, double width,
                      int linesPerPage);

// Characters that GBK cannot hold, each stored as '?'.
using common::charactersOutsideGbk;

}  // namespace qw::bookfile
