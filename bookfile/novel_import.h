// A plain-text novel cut into pages: the encoding guessed, the text broken into lines by the one
// line breaker that also draws page text (drawing/line_breaker.h), in the font and width the
// page text is drawn with, then cut into pages of linesPerPage lines.
//
// Encodings: a UTF-8 or UTF-16 byte-order mark wins; otherwise valid UTF-8 that is not plain
// ASCII is UTF-8; everything else is GBK up to the first zero byte (bad sequences become
// U+FFFD). In every encoding the text ends at its first NUL character, and a UTF-16 text's odd
// last byte or lone surrogate becomes U+FFFD. Pure functions over a font; thread-safe when the
// font is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "drawing/font.h"

namespace qw::bookfile {

enum class NovelEncoding { Gbk, Utf8, Utf8Bom, Utf16Le, Utf16Be };

struct NovelText {
    std::string utf8;
    NovelEncoding encoding = NovelEncoding::Gbk;
};

NovelText decodeNovelText(common::ByteSpan bytes);

// Page texts: each page is linesPerPage lines (at least 1), each line with its trailing ASCII
// and full-width spaces removed and followed by CR LF, lines past the end empty. P = C / L + 1
// pages for C wrapped lines (a count that is a multiple of L gives a page of empty lines).
// `width` is the width of the rectangle the page text is drawn into.
std::vector<std::string> paginateNovel(std::string_view utf8, const drawing::Font& font, double width,
                                       int linesPerPage);

}  // namespace qw::bookfile
