// ExeBookData: the whole book as a reader executable carries it (RT_RCDATA 100, packed as one
// PackedBlob), and what the reader makes of it.
//
// Nine blocks, each followed by the block separator "#&%$@" (23 26 25 24 40). Texts are GBK.
//   1  music list     背景音乐 as stored: addresses separated by CR LF
//   2  page pictures  for each engine page i = 1 … n: the picture (encoded, not packed; empty for
//                     a page without a picture of its own), then the item separator "#$%&@"
//   3  page texts     for each page i = 1 … n: the plain text, then "#$%&@"
//   4  settings       the INI text below
//   5  left default   默认左, encoded
//   6  right default  默认右, encoded
//   7  titles         five lists, each followed by "§标数§": page numbers each + "#标页#",
//                     positions + "#标位#", texts + "#标容#", decimal COLORREFs + "#标色#",
//                     fonts "family,size,style" + "#标样#"
//   8  illustrations  three lists, each followed by "§图数§": page numbers + "#图页#",
//                     positions + "#图位#", picture bytes + "#图图#"
//   9  about          the about text
//
// Settings INI: "[section]\r\n", then "key=value\r\n" per key, then "\r\n" after each section:
//   [pz]        宽度 高度 程序速度 鼠标速度 开始页数 (numberOffset) 渐变色 分页阴影 (真/假)
//   [字体]      名称 大小 颜色 样式
//   [文本矩形]  左 顶 宽 高
//   [页数位置]  左 顶 页数样式
//   [图书]      MD5 (of the reading password's GBK bytes) 作者 连接地址
//
// The separators are plain bytes with no escape, so a piece that holds one would split where it
// must not; the writer refuses such a book (InvalidArgument naming the piece) rather than write a
// reader that shows another book. A value holding CR or LF would end its INI line: the writer
// puts a space in its place.
//
// The reader treats the data as untrusted: every failure is Corruption with its cause, and
// nothing is allocated beyond what the input itself holds.
// Standard C++ and zlib only: the Windows reader builds this file too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"
#include "engine/book_content.h"
#include "exebuilder/byte_sink.h"

namespace qw::exebuilder {

inline constexpr std::string_view kBlockSeparator = "#&%$@";
inline constexpr std::string_view kItemSeparator = "#$%&@";

struct ExeTitle {
    int page = 0;          // engine page index, 1 … n
    std::string position;  // "x,y" as stored
    std::string text;
    std::int32_t colour = 0;  // COLORREF
    std::string font;         // "family,size,style" (size and style decimal integers)
    bool operator==(const ExeTitle&) const = default;
};

struct ExeIllustration {
    int page = 0;
    std::string position;  // "x,y,width,height" as stored
    common::Bytes picture;  // encoded, not packed
    bool operator==(const ExeIllustration&) const = default;
};

// The settings text's values. Defaults are the blank book's.
struct ExeSettings {
    int windowWidth = 800;
    int windowHeight = 588;
    int flipSpeed = 50;
    int dragSpeed = 20;
    int numberOffset = 2;  // page i shows number i - numberOffset
    std::int32_t shadowColour = 2500134;  // COLORREF
    bool pageShadow = true;               // the gutter shadow
    std::string fontName = "宋体";
    int fontSize = 11;
    std::int32_t fontColour = 0;
    std::string fontStyle = "普通";
    int textLeft = 25;
    int textTop = 40;
    int textWidth = 350;
    int textHeight = 500;
    int numberX = 28;
    int numberY = 555;
    std::string numberPattern = "第*页/总#页";
    std::string passwordDigest;  // MD5 hex of the reading password; see readingPasswordDigest
    std::string author;
    std::string link;
    bool operator==(const ExeSettings&) const = default;
};

// Texts are UTF-8 here; the bytes hold GBK. The music list is kept as the book stores it (GBK),
// so it travels byte for byte.
struct ExeBook {
    common::Bytes musicList;
    std::vector<common::Bytes> pagePictures;  // page i at i - 1
    std::vector<std::string> pageTexts;       // as many as pagePictures
    ExeSettings settings;
    common::Bytes leftBackground;
    common::Bytes rightBackground;
    std::vector<ExeTitle> titles;  // ascending page
    std::vector<ExeIllustration> illustrations;
    std::string about;
    bool operator==(const ExeBook&) const = default;
};

// The reading-password digest of the 图书 section: MD5 of the password's GBK bytes.
std::string readingPasswordDigest(std::string_view utf8Password);

// The settings INI text (UTF-8) and its reading. Keys that are missing or whose number does not
// read keep the default; Corruption only for text that is no INI at all (a line outside any
// section that is not blank).
std::string settingsText(const ExeSettings& settings);
Result<ExeSettings> parseSettingsText(std::string_view utf8);

// --- writing ---------------------------------------------------------------------------------
// Page i (1-based) of the book, read when the writer gets to it, so a book of any size is
// written with one picture in memory at a time: its picture (encoded, not packed) and its text.
struct PageFeed {
    std::function<Result<common::Bytes>(int page)> picture;
    std::function<std::string(int page)> text;
};

// Writes ExeBookData with pages 1 … pageCount from `pages` (book.pagePictures and pageTexts are
// not used). InvalidArgument when a piece holds a separator; the sink's error otherwise.
Status writeExeBookData(const ExeBook& book, int pageCount, const PageFeed& pages, const ByteSink& sink);
// With the pages from book.pagePictures and book.pageTexts.
Result<common::Bytes> writeExeBookData(const ExeBook& book);

// The data packed as a PackedBlob at zlib `level` (0 stored … 9), deflated as it is written.
// Page pictures are already compressed, so the builder stores (level 0: one zlib stream of
// stored blocks, about as fast as a copy); every level inflates the same way.
inline constexpr int kExeBookPackLevel = 0;
Result<common::Bytes> packExeBookData(const ExeBook& book, int pageCount, const PageFeed& pages,
                                      int level = kExeBookPackLevel);
// The same in stored blocks, written to the sink as the pages arrive, in constant memory. The
// blob's length field is written as zeros and then rewritten (offset 4 of what was written).
Status packExeBookData(const ExeBook& book, int pageCount, const PageFeed& pages, const ByteSink& sink,
                       const ByteRewrite& rewrite);

// --- reading ---------------------------------------------------------------------------------
Result<ExeBook> readExeBookData(common::ByteSpan data);
// The resource as stored: a PackedBlob of ExeBookData.
Result<ExeBook> unpackExeBookData(common::ByteSpan packed);

// What the reader shows: the engine's input and the book's own values.
struct ReaderBook {
    int windowWidth = 0;  // the main window
    int windowHeight = 0;
    int pageWidth = 0;   // (windowWidth + 2) / 2: the canvas is the window plus a pixel each side
    int pageHeight = 0;  // windowHeight + 2
    std::vector<common::Bytes> pages;  // for BookEngine::init
    engine::BookContent content;
    engine::BookLook look;
    bool pageShadow = true;
    std::string pageNumberStyle;  // as stored, "#" not yet replaced
    int flipSpeed = 50;
    int dragSpeed = 20;
    std::string passwordDigest;  // empty-password digest when the book has none
    std::string author;
    std::string link;
    std::string about;
    common::Bytes musicList;  // GBK, CR LF between addresses (services/music_list.h reads it)
};

// Corruption when the page list cannot be shown (odd, fewer than 4 pages, texts and pictures of
// different counts, a window size outside 16 … 8192). A font size below 1 draws at the default
// size; overlays on pages outside the list are dropped.
Result<ReaderBook> toReaderBook(ExeBook book);

}  // namespace qw::exebuilder
