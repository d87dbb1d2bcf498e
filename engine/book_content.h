// What the engine shows of a book besides the encoded page pictures: the side lists the loader
// fills for every page index (texts, record ids, overlays) and the settings composition reads.
//
// Page indices are 1-based everywhere in the engine, as the book counts them; the vectors here
// hold index i at position i - 1. pageRecordIds is shorter than the page list: the pages the
// loader appends after the rows (filler, back cover, blank) have none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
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

// One overlay per page index, as a vector of them would be, but only the pages that were given
// one take room: a book of 10,000 pages has a handful of titles, and an empty overlay costs
// about 170 bytes.
class PageOverlays {
public:
    // `size` pages, each with `overlay` (an empty one takes no room).
    void assign(std::size_t size, const PageOverlay& overlay)
    {
        m_size = size;
        m_set.clear();
        if (!isEmpty(overlay))
            for (std::size_t i = 0; i < size; ++i)
                m_set.emplace(i, overlay);
    }
    std::size_t size() const { return m_size; }
    // Position i: the page's overlay, or an empty one.
    const PageOverlay& operator[](std::size_t i) const
    {
        static const PageOverlay none;
        const auto found = m_set.find(i);
        return found == m_set.end() ? none : found->second;
    }
    // Position i (< size()), given room so that it can be filled in.
    PageOverlay& operator[](std::size_t i) { return m_set[i]; }

private:
    static bool isEmpty(const PageOverlay& o)
    {
        return o.title.empty() && o.titlePosition.empty() && o.illustration.empty() &&
               o.illustrationPosition.empty() && o.titleColour == 0 && o.titleFontName.empty() &&
               o.titleFontSize == 0 && o.titleFontStyle == 0;
    }

    std::size_t m_size = 0;
    std::map<std::size_t, PageOverlay> m_set;
};

struct BookContent {
    std::vector<std::string> pageTexts;  // UTF-8
    std::vector<std::int32_t> pageRecordIds;
    PageOverlays pageOverlays;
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
