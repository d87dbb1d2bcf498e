// BookSession: the open book and every operation on it. It owns the open BookDatabase, the
// loaded book (settings, the row behind each page), NovelPending and the edit gate, and drives
// the engine it was given: every load puts the book into it. The window and qwbook-cli both
// call it; a window only asks (dialogs, questions) and shows (messages, the engine's canvas).
//
// Every operation returns a Status with its cause. A failed operation leaves the book that was
// open open, loaded and shown, unless its comment says otherwise. Changes are written to the
// file at once, each statement one atomic change, and the book is then reloaded.
//
// Causes the window tells apart:
//   PermissionDenied  an editing command while the edit password is not satisfied
//   InvalidArgument   a page command on a page it cannot act on (see pageGuard)
//   Corruption        a file that is no book, or a picture that does not decode
//   NotADatabase / WrongPassword / IoError as the database reports them
//
// Pages are numbered as the engine numbers them: 1 the blank page before the cover, 2 the
// cover (row 编号=1), 3 … R the further rows, then an optional filler, the back cover (N-1)
// and a closing blank page (N).
//
// Pictures stay in the file: a load reads the page rows' small columns and where each picture
// lives, and the engine reads a page's picture through the session's StoredPages when it shows it.
//
// The advisory lock (BookLock): a window's session holds it while its book is open; a session
// that only reads (qwbook-cli's reading commands) takes it at its first write. Another holder
// refuses every write with IoError "<path> is open in <program> (process N)"; reading goes on.
//
// Not thread-safe: one thread (the window's) uses it; the bulk import runs its decoding on
// worker threads of its own, and the engine's read-ahead reads pictures through the database's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bookfile/book_database.h"
#include "bookfile/book_lock.h"
#include "bookfile/book_reader.h"
#include "bookfile/book_settings.h"
#include "bookfile/edit_password_change.h"
#include "bookfile/overlay_placement.h"
#include "bookfile/picture_ops.h"
#include "bookfile/settings_form.h"
#include "common/bytes.h"
#include "common/status.h"
#include "drawing/backend.h"
#include "engine/book_engine.h"
#include "jet/file_system.h"

namespace qw::bookfile {

// Why a page command cannot act on a page.
enum class PageGuard {
    Ok,
    CoverOrBackCover,  // "抱歉! 封面或底面只可更换不可删除! "
    AppendedPage,      // "本页为附加书页,请增加书页后再操作! "
};

struct ImportReport {
    int filesImported = 0;
    int rowsAdded = 0;
    std::vector<std::string> skipped;  // "path: why" of each file that was not imported
};

enum class LockPolicy {
    WhileOpen,    // the window: held from open to close
    WhenWriting,  // qwbook-cli: taken by the first write
};

class BookSession {
public:
    // progress(i): the i-th row of a long operation is done (the window shows it and processes
    // its events); also called with the last count while waiting on workers.
    using Progress = std::function<void(int done)>;

    BookSession(drawing::Backend& backend, engine::BookEngine& engine,
                jet::FileSystem& fs = jet::defaultFileSystem(), LockPolicy lockPolicy = LockPolicy::WhileOpen);
    ~BookSession();
    BookSession(const BookSession&) = delete;
    BookSession& operator=(const BookSession&) = delete;

    // --- the open book ---------------------------------------------------------------------
    bool isOpen() const { return m_db->isOpen(); }
    const std::string& path() const { return m_path; }  // CurrentBookPath
    bool isTempBook() const;                             // the start-up fallback at TempBookPath
    bool novelPending() const { return m_novelPending; }
    bool editUnlocked() const { return m_editUnlocked; }
    // Exit asks to save first.
    bool unsaved() const { return isTempBook() || m_novelPending; }
    const BookSettings& settings() const { return m_settings; }
    int pageCount() const { return m_engine.pageCount(); }  // N
    int lastRowPage() const;  // R: the last page that has a row
    // Ascending: the pages whose picture is damaged and shows the default background instead.
    // Pages not yet shown are named once their picture has been drawn or read.
    std::vector<int> damagedPages() const { return m_engine.damagedPages(); }
    // As damagedPages after reading every picture.
    std::vector<int> findDamagedPages()
    {
        m_engine.checkPictures();
        return m_engine.damagedPages();
    }
    // 编号 of the row behind page p; 0 for page 1 and for pages without a row.
    std::int32_t recordIdOf(int page) const;
    // Stored page pictures are ⌊W / 2⌋ x H of the book's window size.
    int pictureWidth() const { return m_settings.windowWidth / 2; }
    int pictureHeight() const { return m_settings.windowHeight; }
    BookDatabase& database() { return *m_db; }
    // OK when this session may write its book: it holds the lock, or takes it now. IoError naming
    // the holder otherwise.
    Status lockForWriting();
    // Who else holds the open book's lock ("qwbook (process N)"); empty when nobody else does.
    std::string lockHolder() const;
    engine::BookEngine& engine() { return m_engine; }

    // --- file operations ---------------------------------------------------------------------
    // Opens `argument` (when not empty) else lsszk.qwb in programDir, else writes the blank book
    // to tempBookPath() and opens that. *fallback says whether the blank book was used.
    Status startUp(const std::string& argument, const std::string& programDir, bool* fallback = nullptr);
    // Opens and loads a book; on any failure the previous book stays as it was.
    Status open(const std::string& path);
    // The extension rule, the blank book written there, opened and loaded. *created: the path.
    // On failure the previous book is open again.
    Status createNew(const std::string& chosen, std::string* created = nullptr);
    // Plain copy, or while novelPending the imported novel built into a new book. *target: the
    // path written. On failure the previous book (and a pending novel) stays.
    Status saveAs(const std::string& chosen, std::string* target = nullptr, const Progress& progress = {});
    // ReloadBook: leaves NovelPending (back on spread 2), loads, re-tries the empty password.
    Status reload();
    // Closes the book and compacts its file; the file stays as it was when compaction fails.
    Status closeAndCompact();
    void close();

    // --- edit gate ---------------------------------------------------------------------------
    // True (and editing unlocked) when `password` opens this book.
    bool tryEditPassword(std::string_view password);
    // Whether `password` opens this book; EditUnlocked stays as it is.
    bool editPasswordOpens(std::string_view password) const;
    // The change window's "确 定": checks in this order that the confirmation equals the new
    // password byte for byte, that the old password opens the book or its digest is the master
    // digest (common::masterDigest), and that GBK holds the new password; then writes the new
    // check block (配置表.ico) and digest (数据表.字段3 of row 1) as one atomic change, so a
    // failure leaves both as they were. Success unlocks editing without a reload (a pending
    // novel stays pending). An empty new password removes the protection.
    // Status: InvalidArgument (ConfirmationDiffers, NewPasswordUnusable), PermissionDenied
    // (OldPasswordRefused), the database's error (NotWritten). *outcome says which.
    Status changeEditPassword(std::string_view oldPassword, std::string_view newPassword,
                              std::string_view confirmation, PasswordChange* outcome = nullptr);

    // --- settings ----------------------------------------------------------------------------
    // The settings window's "确 定": writes each column whose stored value differs from the
    // one `values` gives, one statement per column in the window's order (宽, 高, 矩形1, 程序速度,
    // 鼠标速度, 开始页数, 渐变色, 字体, 默认左, 默认右, 矩形2, 页数样式), all as one atomic change,
    // then reloads (ReloadBook). A background given is a picture file's bytes, stored as a page
    // picture of the new window size; one not given stays. Nothing is written when a background
    // does not decode or a statement fails. Refused while a novel is pending: the reload would
    // drop it. Not behind the edit gate, as the window is not.
    Status updateSettings(const SettingsValues& values,
                          const std::optional<common::Bytes>& leftBackground = std::nullopt,
                          const std::optional<common::Bytes>& rightBackground = std::nullopt);
    // The music-list editor's "确 定": stores `gbkText` (GBK, CR LF between addresses) as 背景音乐.
    // No reload: the open book's music plays on with the list it was loaded with; the new one is
    // read when the book is next opened. Not behind the edit gate, as the settings window is not.
    Status setMusicList(common::ByteSpan gbkText);

    // --- page commands -----------------------------------------------------------------------
    // The target page of the shown spread s: 2s for the right side, else 2s-1.
    int targetPage(bool rightSide) const;
    // Whether delete page / delete picture may act on page p.
    PageGuard pageGuard(int page) const;
    // The cover band a new picture of page p may get.
    CoverKind coverKindOf(int page) const;

    // Appends an empty page and turns to the spread that holds it.
    Status addPage();
    Status deletePage(int page);
    Status deletePicture(int page);
    // Replaces the picture of page p by `file` (a new last page for pages without a row, the
    // back cover for N-1). halves: the left half on p, the right half on p+1 (or a new page).
    Status replacePicture(int page, common::ByteSpan file, bool halves, bool coverEffect);
    // Appends one page per file (two when halves), in the order given, then turns to the first
    // new spread. Files that are not pictures are skipped and named in the report.
    Result<ImportReport> importPictures(const std::vector<std::string>& paths, bool halves,
                                        const Progress& progress = {});
    // StorePageText: the text of page p (p != 2), or a new last page when p has no row.
    Status storePageText(int page, std::string_view utf8);
    // The page's own picture, or its side's default background (the export "背景图片").
    common::Bytes pagePicture(int page) const;

    // --- titles and illustrations (the overlay box) -----------------------------------------
    // (bookfile/book_session_overlays.cpp)
    // Each page holds at most one title and one illustration. A store on a page that has one
    // asks `replace(page)` first: false stores nothing for that page. Each store (the insert
    // and its updates, for every page it writes) and each merge (the picture and the deletes)
    // is one atomic change: on failure the file is as before. The book is reloaded afterwards,
    // also when nothing was stored. Behind the edit gate (PermissionDenied).
    using ReplaceQuestion = std::function<bool(int page)>;
    struct TitleFont {
        std::string family = "宋体";
        double points = 16;
        int styleBits = 1;  // bold 1, italic 2, underline 4, strikeout 8
    };
    // 标题.标题 holds 50 UTF-16 units: longer text, text that is not UTF-8 and text with a NUL
    // are InvalidArgument, nothing stored. *stored: whether the row was written.
    Status storeTitle(const TitlePlacement& placement, std::string_view text, std::int32_t colour,
                      const TitleFont& font, const ReplaceQuestion& replace, bool* stored = nullptr);
    // The file's bytes as they are when they fit (15888 bytes) and the box does not cross the
    // spine; otherwise re-encoded at quality 50 (PNG stays PNG, the rest becomes JPEG), scaled to
    // the box when it holds more pixels, and cut at the spine into two pages' illustrations.
    // Corruption for a file that is not a picture, InvalidArgument for one too large to decode.
    // *pagesStored: how many illustrations were written (0, 1 or 2).
    Status storeIllustration(const IllustrationPlacement& placement, common::ByteSpan file,
                             const ReplaceQuestion& replace, int* pagesStored = nullptr);
    Status deleteTitle(int page);
    Status deleteIllustration(int page);
    // Whether the loaded page has a title (an illustration): its 位置 is at least 4 long.
    bool hasTitle(int page) const;
    bool hasIllustration(int page) const;
    // "标题插图到背景": the page drawn with its title and illustration becomes its picture (the
    // back cover and the closing blank page: 配置表.默认; a page with a row: its 字段4; else a
    // new last row) and both rows are deleted. NotFound when the page has neither. Turns the
    // engine to the page's spread first when it shows another one.
    Status bakeOverlays(int page);

    // --- the text editor's saves ---------------------------------------------------------------
    // (bookfile/book_session_texts.cpp)
    // What a text save wrote. outsideGbk: characters stored as '?' (page texts are GBK).
    struct TextSave {
        int pagesWritten = 0;
        int pagesAdded = 0;    // of pagesWritten, new rows after the last one
        int pagesEmptied = 0;  // later pages whose old text was removed (their pictures stay)
        std::size_t outsideGbk = 0;
    };
    // The editor's single page: the text as the page shows it, soft-wrapped lines made hard
    // (bookfile/text_pages.h), stored by storePageText. Then the book is loaded again, so the
    // page texts read back what was saved. InvalidArgument for a text holding a NUL.
    Status saveEditedPage(int page, std::string_view utf8, TextSave* report = nullptr);
    // The multi-page save: the text cut into pages of the book's lines per page and stored on
    // page firstPage (at least 3) and the following ones, new rows where the book ends; the
    // texts of the later pages up to the last row are emptied. One atomic change: every page
    // or none. Then the book is loaded again.
    Status saveEditedText(int firstPage, std::string_view utf8, TextSave* report = nullptr);
    // What the multi-page editor shows: the texts of pages first … last, each as its page shows
    // it and padded to the lines of a page.
    std::string editedText(int firstPage, int lastPage) const;
    // The page-text font, the text width and the lines of a page, as the page is drawn.
    std::unique_ptr<drawing::Font> pageTextFont() const;
    double pageTextWidth() const;

    // --- the image editor's save ---------------------------------------------------------------
    // (bookfile/book_session_layers.cpp)
    // Whether the image editor may work on page p: InvalidArgument for page 1 (it has no picture
    // of its own) and for a page without a row outside the last spread (add a page first).
    Status layeredPictureGuard(int page) const;
    // The image editor's save: `picture` (any encoded picture, the flattened layers) becomes
    // page p's picture, drawn into ⌊W / 2⌋ x H as JPEG of `quality` without a cover band; page
    // N-1 stores it as the back cover, a page without a row gets a new last row. Page p's
    // illustration row is deleted, since the picture now holds it. Picture and deletion are one
    // atomic change: on failure both stay as they were. Then the book is reloaded.
    Status saveLayeredPicture(int page, common::ByteSpan picture, int quality);

    // --- novels ------------------------------------------------------------------------------
    // Lays the novel out in the book's font and text rectangle and shows it between this book's
    // covers, unsaved (NovelPending). Nothing is written.
    Status importNovel(common::ByteSpan fileBytes, const Progress& progress = {});
    // The page texts of the pending novel (P pages, plus the filler's empty one).
    const std::vector<std::string>& novelPages() const { return m_novelPages; }
    // Characters of the pending novel that a book cannot store (its page texts are GBK): each
    // is saved as '?'.
    std::size_t novelCharactersOutsideGbk() const;

private:
    Result<BookRead> read(const std::shared_ptr<BookDatabase>& db);
    // The new open database: its writes ask for the lock, which moves to its path.
    void adoptDatabase(std::shared_ptr<BookDatabase> db, const std::string& path);
    Status apply(BookRead book);
    Status loadInto(BookDatabase& db);
    Status openDatabase(BookDatabase& db, const std::string& path);
    Status requireUnlocked() const;
    Status requireBook() const;
    Status saveNovel(const std::string& target, const Progress& progress);
    Result<common::Bytes> packedPagePicture(common::ByteSpan file, CoverKind kind);
    // The picture of page p's row, or a new last page when p has no row.
    Status storePagePicture(int page, common::Bytes packed);
    std::string numberedStatement(const char* prefix, std::int64_t number) const;
    // The statements, run as one transaction; on failure it is rolled back and the file unchanged.
    Status executeAtomically(const std::vector<std::pair<std::string, Parameter>>& statements);

    drawing::Backend& m_backend;
    engine::BookEngine& m_engine;
    jet::FileSystem& m_fs;
    std::shared_ptr<BookDatabase> m_db;
    std::shared_ptr<StoredPages> m_pages;  // the engine's pictures of the loaded book, when from the file
    LockPolicy m_lockPolicy;
    BookLock m_lock;
    std::string m_path;
    BookSettings m_settings;
    std::vector<std::int32_t> m_recordIds;  // pageRecordIds of the file's book
    std::string m_editDigest;
    bool m_novelPending = false;
    bool m_editUnlocked = false;
    bool m_openWithoutPassword = false;  // the empty edit password opens the loaded book
    std::vector<std::string> m_novelPages;
};

}  // namespace qw::bookfile
