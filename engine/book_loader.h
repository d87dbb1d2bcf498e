// The book loader: turns the rows already read from the book file into the engine's page list
// and side lists. It takes plain values, so engine/ needs no database.
//
// Page list (1-based, n entries, n always even):
//   1            the blank page picture
//   2            the front cover: the picture of the first page row
//   3 … k+1      the further page rows in query order: the unpacked picture, or no picture when
//                the stored value is 100 bytes or shorter
//   (filler)     the default right background, only when the count so far is odd
//   n-1          the back cover
//   n            the blank page picture again
// The first row's text is not a page text but the edit-password digest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"
#include "drawing/backend.h"
#include "engine/book_content.h"

namespace qw::engine {

struct PageRow {
    std::int32_t recordId = 0;  // 编号
    common::Bytes picture;      // 字段4 as stored (PackedBlob)
    std::string text;           // 字段3 decoded to UTF-8; for the first row the digest as stored
    bool pictureUnreadable = false;  // 字段4 could not be read from the file
};

struct TitleRow {
    double page = 0;  // 页数
    std::string position;
    std::string title;
    std::int64_t colour = 0;
    std::string style;  // "name,size,style"
};

struct IllustrationRow {
    double page = 0;
    std::string position;
    common::Bytes picture;
};

struct LoadedBook {
    // Page pictures from rows stay in their stored PackedBlob form; the engine unpacks a page
    // when a spread needs it, so a load costs no more than reading the rows.
    std::vector<common::Bytes> pages;
    BookContent content;
    std::string editDigest;
};

struct BookPictures {
    common::Bytes blankPage;        // makeBlankPagePicture
    common::Bytes rightBackground;  // 默认右, the filler page
    common::Bytes backCover;        // 默认
};

// A canvas-sized picture of the colour key RGB(230,230,255), encoded as PNG.
Result<common::Bytes> makeBlankPagePicture(drawing::Backend& backend, int width, int height);
// The colour key when `bytes` are a blank page picture made above (of any size), so that it is
// drawn as a fill of that colour without decoding it; nullopt for any other bytes. Safe on
// several threads.
std::optional<drawing::Argb> blankPageColour(common::ByteSpan bytes);

// InvalidArgument when there is no page row (a book always has its cover row). Overlay rows
// whose page lies outside the page list are left out. A row whose picture is unreadable, or
// longer than an empty picture yet no PackedBlob, keeps its page without a picture and is named
// in content.damagedPages.
Result<LoadedBook> loadBook(std::vector<PageRow> rows, const std::vector<TitleRow>& titles,
                            const std::vector<IllustrationRow>& illustrations,
                            const BookPictures& pictures);

// The first "#" of the style replaced by the number of pages between the covers (n - 4).
std::string pageNumberFormatFor(const std::string& style, int pageCount);

}  // namespace qw::engine
