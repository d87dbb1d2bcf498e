#include "bookfile/book_reader.h"

#include <cmath>
#include <functional>
#include <variant>

#include "bookfile/book_schema.h"
#include "bookfile/page_text.h"
#include "common/edit_password.h"
#include "resources/default_icon.h"

namespace qw::bookfile {

namespace {

Result<bookfile::SettingsRow> readSettingsRow(bookfile::BookDatabase& db)
{
    auto rs = db.query(schema::kSelectSettings);
    if (!rs.ok())
        return rs.status();
    rs->moveFirst();
    if (rs->isAtEnd())
        return Status::corruption("the settings row is missing");
    bookfile::SettingsRow row;
    for (const auto& [name, member] : bookfile::kSettingsColumns) {
        auto v = rs->value(name);
        if (!v.ok())
            return Status::corruption("settings column " + std::string(name) + ": " + v.status().toString());
        row.*member = std::move(*v);
    }
    return row;
}

double numberOf(const jet::Value& v)
{
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v))
        return std::isfinite(*d) ? *d : 0;
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? -1 : 0;
    return 0;
}

std::string textOf(const bookfile::Recordset& rs, std::string_view column)
{
    auto t = rs.text(column);
    return t.ok() ? *t : std::string();
}

common::Bytes bytesOf(bookfile::Recordset& rs, std::string_view column)
{
    auto b = rs.takeBytes(column);
    return b.ok() ? std::move(*b) : common::Bytes();
}

double numberOf(const bookfile::Recordset& rs, std::string_view column)
{
    auto v = rs.value(column);
    return v.ok() ? numberOf(*v) : 0;
}

// The rows' stored texts: the first row's is the edit-password digest, kept as stored; the others
// are decoded, those with bytes only (an empty one reads as empty, and an album has only those).
struct StoredTexts {
    common::Bytes digest;
    std::vector<std::size_t> rows;
    std::vector<common::Bytes> texts;

    void add(std::size_t row, common::Bytes text)
    {
        if (row == 0) {
            digest = std::move(text);
        } else if (!text.empty()) {
            rows.push_back(row);
            texts.push_back(std::move(text));
        }
    }
};

void placeTexts(std::vector<engine::PageRow>& rows, const StoredTexts& stored)
{
    if (rows.empty())
        return;
    rows.front().text.assign(reinterpret_cast<const char*>(stored.digest.data()), stored.digest.size());
    std::vector<std::string> decoded = bookfile::decodePageTexts(stored.texts);
    for (std::size_t i = 0; i < decoded.size(); ++i)
        rows[stored.rows[i]].text = std::move(decoded[i]);
}

Result<std::vector<engine::PageRow>> readAllPageRows(bookfile::BookDatabase& db)
{
    auto rs = db.query(schema::kSelectPages);
    if (!rs.ok())
        return rs.status();
    std::vector<engine::PageRow> rows;
    StoredTexts texts;
    for (rs->moveFirst(); !rs->isAtEnd(); rs->moveNext()) {
        engine::PageRow row;
        row.recordId = static_cast<std::int32_t>(numberOf(*rs, schema::kId));
        row.picture = bytesOf(*rs, schema::kPagePicture);
        texts.add(rows.size(), bytesOf(*rs, schema::kPageText));
        rows.push_back(std::move(row));
    }
    placeTexts(rows, texts);
    return rows;
}

// One row at a time, so a picture that does not read costs only its page. Slower than one
// select, hence only after that has failed.
Result<std::vector<engine::PageRow>> readPageRowsOneByOne(bookfile::BookDatabase& db)
{
    auto ids = db.query(schema::kSelectPageIds);
    if (!ids.ok())
        return ids.status();
    std::vector<engine::PageRow> rows;
    StoredTexts texts;
    for (ids->moveFirst(); !ids->isAtEnd(); ids->moveNext()) {
        engine::PageRow row;
        row.recordId = static_cast<std::int32_t>(numberOf(*ids, schema::kId));
        const std::string key = std::to_string(row.recordId);
        auto text = db.query(std::string(schema::kSelectPageText) + key);
        if (!text.ok())
            return text.status();
        text->moveFirst();
        texts.add(rows.size(), text->isAtEnd() ? common::Bytes() : bytesOf(*text, schema::kPageText));
        auto picture = db.query(std::string(schema::kSelectPagePicture) + key);
        if (picture.ok()) {
            picture->moveFirst();
            if (!picture->isAtEnd())
                row.picture = bytesOf(*picture, schema::kPagePicture);
        } else {
            row.pictureUnreadable = true;
        }
        rows.push_back(std::move(row));
    }
    placeTexts(rows, texts);
    return rows;
}

using PendingRows = Result<std::unique_ptr<jet::PendingLocatedRows>>;

PendingRows beginReadingLocatedPageRows(bookfile::BookDatabase& db)
{
    const std::string_view columns[] = {schema::kId, schema::kPageText};
    return db.beginReadRowsLocating(schema::kPagesTable, columns, schema::kPagePicture);
}

// The rows with their pictures located, not read; Corruption when a row does not read (the
// caller then reads them one by one).
Result<std::vector<engine::PageRow>> readLocatedPageRows(PendingRows& pending,
                                                         std::vector<jet::LongValueRef>& located)
{
    if (!pending.ok())
        return pending.status();
    auto read = (*pending)->finish();
    if (!read.ok())
        return read.status();
    std::vector<engine::PageRow> rows(read->size());
    StoredTexts texts;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::span<jet::Value> values = read->row(r);
        rows[r].recordId = static_cast<std::int32_t>(numberOf(values[0]));
        if (auto* text = std::get_if<jet::Bytes>(&values[1]))
            texts.add(r, std::move(*text));
    }
    located = std::move(read->located);
    placeTexts(rows, texts);
    return rows;
}

Result<std::vector<engine::PageRow>> readPageRows(bookfile::BookDatabase& db)
{
    auto rows = readAllPageRows(db);
    if (rows.ok() || rows.status().code() != StatusCode::Corruption)
        return rows;
    return readPageRowsOneByOne(db);
}

Result<std::vector<engine::TitleRow>> readTitles(bookfile::BookDatabase& db)
{
    auto rs = db.query(schema::kSelectTitles);
    if (!rs.ok())
        return rs.status();
    std::vector<engine::TitleRow> titles;
    for (rs->moveFirst(); !rs->isAtEnd(); rs->moveNext()) {
        engine::TitleRow t;
        t.page = numberOf(*rs, schema::kPageNumber);
        t.position = textOf(*rs, schema::kPosition);
        t.title = textOf(*rs, schema::kTitle);
        t.colour = static_cast<std::int64_t>(numberOf(*rs, schema::kColour));
        t.style = textOf(*rs, schema::kStyle);
        titles.push_back(std::move(t));
    }
    return titles;
}

Result<std::vector<engine::IllustrationRow>> readIllustrations(bookfile::BookDatabase& db)
{
    auto rs = db.query(schema::kSelectIllustrations);
    if (!rs.ok())
        return rs.status();
    std::vector<engine::IllustrationRow> rows;
    for (rs->moveFirst(); !rs->isAtEnd(); rs->moveNext()) {
        engine::IllustrationRow r;
        r.page = numberOf(*rs, schema::kPageNumber);
        r.position = textOf(*rs, schema::kPosition);
        r.picture = bytesOf(*rs, schema::kIllustration);
        rows.push_back(std::move(r));
    }
    return rows;
}

bool sideInRange(int side) { return side >= kMinWindowSide && side <= kMaxWindowSide; }

// Every part of a read but the page rows, which `readRows` gives; `located` is left empty when
// they were read whole.
using RowReader = std::function<Result<std::vector<engine::PageRow>>(bookfile::BookDatabase&)>;

Result<BookRead> readBookWith(bookfile::BookDatabase& db, drawing::Backend& backend,
                              const bookfile::BookSettings& previous, const RowReader& readRows);

}  // namespace

Result<BookRead> readBook(bookfile::BookDatabase& db, drawing::Backend& backend,
                          const bookfile::BookSettings& previous)
{
    return readBookWith(db, backend, previous, readPageRows);
}

Result<BookRead> readBookLazily(const std::shared_ptr<BookDatabase>& db, drawing::Backend& backend,
                                const bookfile::BookSettings& previous)
{
    std::vector<jet::LongValueRef> located;
    bool whole = false;
    // Begun before the settings are read: a large book's rows are read meanwhile.
    PendingRows pending = beginReadingLocatedPageRows(*db);
    auto book = readBookWith(*db, backend, previous, [&](bookfile::BookDatabase& d) {
        auto rows = readLocatedPageRows(pending, located);
        if (rows.ok() || rows.status().code() != StatusCode::Corruption)
            return rows;
        whole = true;
        return readPageRowsOneByOne(d);
    });
    if (!book.ok() || whole)
        return book;
    // Rows sit at pages 2 … k+1 of the loader's list; the rest it made from the settings.
    std::vector<common::Bytes>& list = book->loaded.pages;
    std::vector<StoredPages::Page> pages(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::size_t row = i - 1;
        if (i >= 1 && row < located.size()) {
            pages[i].fromRow = true;
            pages[i].recordId = book->loaded.content.pageRecordIds[i];
            pages[i].located = std::move(located[row]);
        } else {
            pages[i].held = std::move(list[i]);
        }
    }
    list.clear();
    book->pages = std::make_shared<StoredPages>(db, std::move(pages));
    return book;
}

std::shared_ptr<engine::PageSource> pageSourceOf(BookRead& book)
{
    if (book.pages)
        return book.pages;
    return std::make_shared<engine::MemoryPageSource>(std::move(book.loaded.pages));
}

namespace {

Result<BookRead> readBookWith(bookfile::BookDatabase& db, drawing::Backend& backend,
                              const bookfile::BookSettings& previous, const RowReader& readRows)
{
    auto row = readSettingsRow(db);
    if (!row.ok())
        return row.status();
    // The default text rectangle needs the canvas of the row's own window size.
    auto first = bookfile::LoadSettings(*row, canvasSideFor(previous.windowWidth),
                                        canvasSideFor(previous.windowHeight), previous);
    if (!first.ok())
        return first.status();
    if (!sideInRange(first->windowWidth) || !sideInRange(first->windowHeight))
        return Status::corruption("window size out of range");
    const int canvasWidth = canvasSideFor(first->windowWidth);
    const int canvasHeight = canvasSideFor(first->windowHeight);
    // The same window size as before (every reload) gives the same reading: the row's pictures
    // are not unpacked twice.
    const bool sameCanvas = canvasWidth == canvasSideFor(previous.windowWidth) &&
                            canvasHeight == canvasSideFor(previous.windowHeight);
    auto settings = sameCanvas ? std::move(first) : bookfile::LoadSettings(*row, canvasWidth, canvasHeight, previous);
    if (!settings.ok())
        return settings.status();

    // The page rows last: a large book's are read meanwhile (readBookLazily).
    auto titles = readTitles(db);
    if (!titles.ok())
        return titles.status();
    auto illustrations = readIllustrations(db);
    if (!illustrations.ok())
        return illustrations.status();
    auto blank = engine::makeBlankPagePicture(backend, canvasWidth, canvasHeight);
    if (!blank.ok())
        return blank.status();
    auto pages = readRows(db);
    if (!pages.ok())
        return pages.status();
    engine::BookPictures pictures{std::move(*blank), settings->rightBackground, settings->backCover};
    auto loaded = engine::loadBook(std::move(*pages), *titles, *illustrations, pictures);
    if (!loaded.ok())
        return loaded.status();

    BookRead book;
    book.settings = std::move(*settings);
    book.loaded = std::move(*loaded);
    book.pageWidth = canvasWidth / 2;
    book.pageHeight = canvasHeight;
    return book;
}

}  // namespace

engine::BookLook lookOf(const bookfile::BookSettings& s)
{
    engine::BookLook look;
    look.textLeft = s.textRect.left;
    look.textTop = s.textRect.top;
    look.textWidth = s.textRect.width;
    look.textHeight = s.textRect.height;
    look.numberX = s.numberX;
    look.numberY = s.numberY;
    look.numberOffset = s.numberOffset;
    look.shadowColour = s.shadowColour;
    look.leftBackground = s.leftBackground;
    look.rightBackground = s.rightBackground;
    look.fontName = s.font.name;
    look.fontSizePoints = s.font.sizePoints;
    look.fontColour = s.font.colour;
    look.fontStyle = s.font.style;
    return look;
}

bool unlockedWithoutPassword(const BookRead& book)
{
    return common::TryEditPassword(book.settings.checkBlock, book.loaded.editDigest,
                                   resources::defaultIcon(), "");
}

}  // namespace qw::bookfile
