// What the engine shows of a book besides the encoded page pictures: the side lists the loader
// fills for every page index (texts, record ids, overlays) and the settings composition reads.
//
// Page indices are 1-based everywhere in the engine, as the book counts them; the vectors here
// hold index i at position i - 1. pageRecordIds is shorter than the page list: the pages the
// loader appends after the rows (filler, back cover, blank) have none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace qw::engine {

// A title and an illustration placed on one page. Positions are texts of numbers joined by ","
// (title "x,y", illustration "x,y,width,height"), as stored.
struct PageOverlay {
    std::string title;
    std::string titlePosition;
    common::Bytes illustration;  // encoded picture, not packed
    std::string illustrationPosition;
    std::int32_t titleColour = 0;  // COLORREF
    std::string titleFontName;
    int titleFontSize = 0;   // points
    int titleFontStyle = 0;  // font style bits
};

struct BookContent {
    std::vector<std::string> pageTexts;  // UTF-8
    std::vector<std::int32_t> pageRecordIds;
    std::vector<PageOverlay> pageOverlays;
    // Pages whose stored picture did not read; they show their side's default background.
    std::vector<int> damagedPages;
};

// The settings composition reads, copied from the book's settings row at each load.
struct BookLook {
    int textLeft = 25;  // 矩形1
    int textTop = 40;
    int textWidth = 350;
    int textHeight = 500;
    int numberX = 28;  // 矩形2: where page numbers are anchored
    int numberY = 555;
    int numberOffset = 2;  // page i shows number i - numberOffset
    std::int32_t shadowColour = 2500134;  // COLORREF of every shadow band
    common::Bytes leftBackground;   // encoded; pages without a picture of their own, odd index
    common::Bytes rightBackground;  // even index
    std::string fontName = "宋体";
    int fontSizePoints = 11;
    std::int32_t fontColour = 0;  // COLORREF
    std::string fontStyle = "普通";  // "加粗" bold, "倾斜" italic, anything else regular
};

}  // namespace qw::engine
