/*
 * Keeps one book file open and loaded: a BookDatabase is opened with the fixed database password,
 * read whole by read(), and handed to the engine by apply() before adoptDatabase() makes it the
 * session's own and moves the lock to its path. File operations build or copy the new file first
 * and swap databases only after it opened and loaded, so a failure leaves the old book in m_db.
 * Page commands check the book, the page's range and guard and the edit gate, write one statement
 * or one transaction, and reload through loadInto(). importNovel only fills the engine in memory
 * and sets m_novelPending; saveNovel later writes it into a new file.
 */
#include "bookfile/book_session.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "bookfile/blank_book.h"
#include "bookfile/book_path.h"
#include "bookfile/book_schema.h"
#include "bookfile/novel_import.h"
#include "bookfile/page_text.h"
#include "common/app_settings.h"
#include "common/edit_password.h"
#include "common/gbk.h"
#include "common/packed_blob.h"
#include "engine/book_loader.h"
#include "engine/page_text.h"
#include "jet/database.h"
#include "resources/default_icon.h"

namespace qw::bookfile {

namespace {

// The book startUp opens from the program directory when it is given no argument.
constexpr const char* kDefaultBookName = "lsszk.qwb";

// The UPDATE of one settings column: the column name wrapped in the schema's prefix and suffix;
// saveNovel and the back-cover replacement both use it.
std::string settingUpdate(const char* column)
{
    return std::string(schema::kUpdateSettingPrefix) + column + schema::kUpdateSettingSuffix;
}

// Halves away from zero, as the page commands round the spread they turn to.
double roundedSpread(double a) { return std::round(a); }

// The error code swallows failures, so a path that does not exist, or cannot be compared, is never
// the same file.
bool samePath(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return std::filesystem::exists(b, ec) && std::filesystem::equivalent(a, b, ec);
}

// A byte copy that replaces `to` whole or not at all.
Status copyBookFile(const std::string& from, const std::string& to)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Copying a file onto itself is a no-op success, so saveAs onto the open book just reopens it.
    if (samePath(from, to))
        return Status();
    // Copied beside the target and renamed over it in one step, so the target holds either its old
    // bytes or the whole copy.
    const fs::path part = to + ".part";
    if (!fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec)) {
        // The leftover part is removed quietly so that the copy's own error is the one reported.
        std::error_code ignored;
        fs::remove(part, ignored);
        return Status::ioError("cannot copy " + from + " to " + to + ": " + ec.message());
    }
    fs::rename(part, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(part, ignored);
        return Status::ioError("cannot replace " + to + ": " + ec.message());
    }
    return Status();
}

// Another program's open book is not written over.
Status notHeldElsewhere(const std::string& path)
{
    // An empty holder means nobody else has the lock; otherwise the holder's name goes into the
    // IoError.
    if (const std::string holder = BookLock::holderOf(path); !holder.empty())
        return Status::ioError(path + " is open in " + holder);
    return Status();
}

}  // namespace

// m_db starts as an unopened database, never null, so isOpen() and requireBook() work before the
// first open.
BookSession::BookSession(drawing::Backend& backend, engine::BookEngine& engine, jet::FileSystem& fs,
                         LockPolicy lockPolicy)
    : m_backend(backend), m_engine(engine), m_fs(fs), m_db(std::make_shared<BookDatabase>(fs)),
      m_lockPolicy(lockPolicy)
{
}

BookSession::~BookSession() = default;

bool BookSession::isTempBook() const
{
    // A session that never opened a book has an empty path, which is never the temporary book.
    return !m_path.empty() && m_path == tempBookPath();
}

int BookSession::lastRowPage() const
{
    // R is the count of loaded record ids, so page p has a row exactly when 1 ≤ p ≤ R.
    return static_cast<int>(m_recordIds.size());
}

std::int32_t BookSession::recordIdOf(int page) const
{
    // Out of range gives 0 instead of reading past the vector; for 10 ids, page 10 reads
    // m_recordIds[9] and page 11 gives 0.
    if (page < 1 || page > lastRowPage())
        return 0;
    return m_recordIds[static_cast<std::size_t>(page - 1)];
}

std::string BookSession::numberedStatement(const char* prefix, std::int64_t number) const
{
    // The number is appended in decimal, e.g. prefix plus 17 gives the prefix followed by "17".
    return std::string(prefix) + std::to_string(number);
}

// --- loading ---------------------------------------------------------------------------------

Status BookSession::openDatabase(BookDatabase& db, const std::string& path)
{
    Status st = db.open(path, common::databasePassword());
    if (st.ok())
        return st;
    // Only WrongPassword is rebuilt, to put the path in front of its message; every other error
    // passes unchanged.
    return Status(st.code() == StatusCode::WrongPassword ? Status::wrongPassword(path + ": " + st.message())
                                                         : st);
}

Result<BookRead> BookSession::read(const std::shared_ptr<BookDatabase>& db)
{
    return readBookLazily(db, m_backend, m_settings);
}

void BookSession::adoptDatabase(std::shared_ptr<BookDatabase> db, const std::string& path)
{
    // Decided before m_path is overwritten: the lock is kept only when it is held and the new path
    // is the same file.
    const bool samePlace = m_lock.held() && samePath(m_path, path);
    m_db = std::move(db);
    m_path = path;
    // Every write through the new database first asks lockForWriting, which is how a WhenWriting
    // session takes the lock at its first write.
    m_db->setWriteGuard([this] { return lockForWriting(); });
    if (!samePlace)
        m_lock.release();
    // Another holder leaves this session reading; its writes then say who holds the book.
    if (m_lockPolicy == LockPolicy::WhileOpen)
        (void)lockForWriting();
}

Status BookSession::lockForWriting()
{
    // Nothing to do when the lock is already held, or when there is no path to lock.
    if (m_lock.held() || m_path.empty())
        return Status();
    auto lock = BookLock::forWriting(m_path);
    if (!lock.ok())
        return lock.status();
    m_lock = std::move(*lock);
    return Status();
}

std::string BookSession::lockHolder() const
{
    // Empty when this session holds the lock itself or has no book path.
    if (m_lock.held() || m_path.empty())
        return {};
    return BookLock::holderOf(m_path);
}

Status BookSession::apply(BookRead book)
{
    // Taken while `book` is still whole: the engine init below moves its content and settings out.
    const bool open = unlockedWithoutPassword(book);
    // Copied out before the move into init; the members are assigned only after init succeeds, so
    // a failed init leaves the session's fields describing the previous book.
    std::vector<std::int32_t> ids = book.loaded.content.pageRecordIds;
    std::string digest = book.loaded.editDigest;
    std::shared_ptr<StoredPages> stored = book.pages;
    QW_RETURN_IF_ERROR(m_engine.init(book.pageWidth, book.pageHeight, pageSourceOf(book),
                                     std::move(book.loaded.content), lookOf(book.settings),
                                     book.settings.font.pageShadow, book.settings.numberPattern));
    m_pages = std::move(stored);
    m_settings = std::move(book.settings);
    m_recordIds = std::move(ids);
    m_editDigest = std::move(digest);
    m_openWithoutPassword = open;
    return Status();
}

Status BookSession::loadInto(BookDatabase& db)
{
    // Always the open database: the pictures read later need it owned.
    auto book = read(&db == m_db.get() ? m_db : std::make_shared<BookDatabase>(m_fs));
    if (!book.ok())
        return book.status();
    return apply(std::move(*book));
}

Status BookSession::requireBook() const
{
    if (!m_db->isOpen())
        return Status::invalidArgument("no book is open");
    return Status();
}

Status BookSession::requireUnlocked() const
{
    QW_RETURN_IF_ERROR(requireBook());
    // A pending novel blocks edits: the engine shows the novel while the record ids still describe
    // the file's rows.
    if (m_novelPending)
        return Status::invalidArgument("the imported novel is not saved yet");
    if (!m_editUnlocked)
        return Status::permissionDenied("the edit password is needed");
    return Status();
}

// --- file operations -------------------------------------------------------------------------

Status BookSession::startUp(const std::string& argument, const std::string& programDir, bool* fallback)
{
    // An empty argument means the default book beside the program.
    const std::string path = argument.empty() ? (std::filesystem::path(programDir) / kDefaultBookName).string()
                                              : argument;
    // Reset first, so it is false on every return except the temporary-book fallback.
    if (fallback)
        *fallback = false;
    // Any failure to open the chosen book, whatever its cause, falls back to the temporary book
    // and its error is dropped.
    if (open(path).ok())
        return Status();
    const std::string temp = tempBookPath();
    // The temporary book is written anew at each fallback, replacing whatever lay there.
    QW_RETURN_IF_ERROR(writeBlankBook(m_fs, temp));
    QW_RETURN_IF_ERROR(open(temp));
    if (fallback)
        *fallback = true;
    return Status();
}

Status BookSession::open(const std::string& path)
{
    // A separate database: m_db and the shown book stay untouched until everything below succeeds.
    auto db = std::make_shared<BookDatabase>(m_fs);
    QW_RETURN_IF_ERROR(openDatabase(*db, path));
    // Read whole before the engine is touched: a file that is no book leaves the shown one as it was.
    auto book = read(db);
    if (!book.ok())
        return book.status().code() == StatusCode::Corruption
                   ? book.status()
                   : Status::corruption(path + ": " + book.status().toString());
    // The new book opens at spread 1; the old spread is restored when the engine refuses the new
    // book.
    const int spread = m_engine.currentSpreadNumber();
    m_engine.jumpToSpread(1);
    if (Status st = apply(std::move(*book)); !st.ok()) {
        m_engine.jumpToSpread(spread);
        return st;
    }
    // Adopted only after the engine took the book; the lock moves to the new path here.
    adoptDatabase(std::move(db), path);
    m_novelPending = false;
    m_novelPages.clear();
    // A fresh book is editable only when the empty edit password opens it.
    m_editUnlocked = m_openWithoutPassword;
    return Status();
}

Status BookSession::createNew(const std::string& chosen, std::string* created)
{
    const std::string path = withBookExtension(chosen);
    // Writing a blank book over the open file would destroy the book that is still shown.
    if (m_db->isOpen() && samePath(m_path, path))
        return Status::invalidArgument(path + " is the open book");
    QW_RETURN_IF_ERROR(notHeldElsewhere(path));
    QW_RETURN_IF_ERROR(writeBlankBook(m_fs, path));
    // When this open fails, open() has left the previous book in place.
    QW_RETURN_IF_ERROR(open(path));
    if (created)
        *created = path;
    return Status();
}

Status BookSession::saveAs(const std::string& chosen, std::string* target, const Progress& progress)
{
    QW_RETURN_IF_ERROR(requireBook());
    const std::string path = withBookExtension(chosen);
    if (m_novelPending) {
        QW_RETURN_IF_ERROR(saveNovel(path, progress));
    } else {
        // Saving onto the open file needs no lock check: this session is the one holding it.
        if (!samePath(m_path, path))
            QW_RETURN_IF_ERROR(notHeldElsewhere(path));
        // The open file is closed while it is copied, so the copy holds its last statement.
        const std::string previous = m_path;
        // Whether the pictures' places still hold, asked before closing counts as a change.
        const bool placesCurrent = m_pages && m_pages->placesCurrent();
        // Closed before the copy and reopened from `previous` afterwards if anything fails.
        m_db->close();
        // A no-op success when the target is the open file itself.
        Status copied = copyBookFile(previous, path);
        auto db = std::make_shared<BookDatabase>(m_fs);
        if (copied.ok())
            copied = openDatabase(*db, path);
        if (!copied.ok()) {
            (void)openDatabase(*m_db, previous);
            if (m_pages)
                m_pages->useDatabase(m_db, placesCurrent);
            return copied;
        }
        // The copy becomes the open book and the lock moves to it.
        adoptDatabase(std::move(db), path);
        // A byte copy: the pictures lie where they lay.
        if (m_pages)
            m_pages->useDatabase(m_db, placesCurrent);
    }
    if (target)
        *target = path;
    return Status();
}

Status BookSession::saveNovel(const std::string& target, const Progress& progress)
{
    if (samePath(m_path, target))
        return Status::invalidArgument("the novel cannot replace the book it was imported into");
    QW_RETURN_IF_ERROR(notHeldElsewhere(target));
    // Built beside the target and renamed over it at the end, so a failure leaves no half book.
    const std::string part = target + ".part";
    // A blank book serves as the template; its settings columns are overwritten below.
    QW_RETURN_IF_ERROR(writeBlankBook(m_fs, part));
    auto db = std::make_unique<BookDatabase>(m_fs);
    // The database is closed before its part file and journal are removed; every failure after
    // this point goes through here.
    auto fail = [&](Status st) {
        db.reset();
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        std::filesystem::remove(part + "-journal", ignored);
        return st;
    };
    if (Status st = openDatabase(*db, part); !st.ok())
        return fail(st);
    // One transaction: the file is new, so thousands of page rows need one sync, not one each.
    if (Status st = db->beginTransaction(); !st.ok())
        return fail(st);

    int done = 0;
    // One text row per novel page, the filler's empty page included, inserted in order after the
    // template's rows.
    for (const std::string& text : m_novelPages) {
        if (Status st = db->execute(schema::kInsertPageText, {Parameter(encodePageText(text))}); !st.ok())
            return fail(st);
        if (progress)
            progress(++done);
    }

    const BookSettings& s = m_settings;
    // Backgrounds are re-encoded to half the canvas width by its full height, without a cover
    // band.
    const int canvasWidth = canvasSideFor(s.windowWidth);
    const int canvasHeight = canvasSideFor(s.windowHeight);
    auto background = [&](const common::Bytes& picture) -> common::Bytes {
        auto jpeg = EncodePagePicture(m_backend, picture, canvasWidth / 2, canvasHeight, kPagePictureQuality,
                                      CoverKind::None, 0);
        // A background that fails to encode is stored as a packed empty picture instead of failing
        // the save.
        return common::packBlob(jpeg.ok() ? *jpeg : common::Bytes());
    };
    const std::pair<const char*, Parameter> updates[] = {
        {schema::kWidth, Parameter(std::to_string(s.windowWidth))},
        {schema::kHeight, Parameter(std::to_string(s.windowHeight))},
        {schema::kTextRect, Parameter(textRectText(s.textRect))},
        {schema::kFlipSpeed, Parameter(std::to_string(s.flipSpeed))},
        {schema::kDragSpeed, Parameter(std::to_string(s.dragSpeed))},
        // The stored value, not the offset kept in memory, so page numbers stay where they were.
        {schema::kStartPage, Parameter(std::to_string(s.numberOffset - 2))},
        {schema::kShadowColour, Parameter(std::to_string(s.shadowColour))},
        {schema::kFont, Parameter(fontText(s.font))},
        {schema::kLeftBackground, Parameter(background(s.leftBackground))},
        {schema::kRightBackground, Parameter(background(s.rightBackground))},
        {schema::kNumberPosition, Parameter(numberPositionText(s.numberX, s.numberY))},
        {schema::kNumberPattern, Parameter(s.numberPattern)},
        {schema::kBackCover, Parameter(common::packBlob(s.backCover))},
    };
    // One UPDATE per column, all inside the open transaction.
    for (const auto& [column, value] : updates)
        if (Status st = db->execute(settingUpdate(column), {value}); !st.ok())
            return fail(st);
    // The engine's page 2, the cover shown above the novel, becomes the picture of record id 1.
    const common::Bytes cover = common::packBlob(m_engine.pagePicture(2));
    if (Status st = db->execute(numberedStatement(schema::kUpdatePagePicture, 1), {Parameter(cover)}); !st.ok())
        return fail(st);
    if (Status st = db->commitTransaction(); !st.ok())
        return fail(st);
    // Closed before the rename so that the file can be moved over the target.
    db->close();

    std::error_code ec;
    std::filesystem::rename(part, target, ec);
    if (ec)
        return fail(Status::ioError("cannot replace " + target + ": " + ec.message()));
    auto saved = std::make_shared<BookDatabase>(m_fs);
    // Reopened from its final path so that the session's database and lock refer to the target,
    // not the part file.
    QW_RETURN_IF_ERROR(openDatabase(*saved, target));
    adoptDatabase(std::move(saved), target);
    m_novelPending = false;
    m_novelPages.clear();
    // Reloading replaces the in-memory novel in the engine with what the file now holds.
    return reload();
}

Status BookSession::reload()
{
    QW_RETURN_IF_ERROR(requireBook());
    if (m_novelPending) {
        // Leaving a novel returns the view to spread 2, the cover of the file's book.
        m_engine.jumpToSpread(2);
        m_novelPending = false;
        m_novelPages.clear();
    }
    QW_RETURN_IF_ERROR(loadInto(*m_db));
    // Reloading re-tries the empty password; an unlock gained by typing a password does not
    // survive.
    m_editUnlocked = m_openWithoutPassword;
    return Status();
}

void BookSession::close()
{
    m_db->close();
    // The lock is released only after the database is closed.
    m_lock.release();
}

Status BookSession::closeAndCompact()
{
    // Compaction rewrites the file: not under another holder.
    const Status writable = m_path.empty() ? Status() : lockForWriting();
    m_db->close();
    if (m_path.empty())
        return Status();
    // When another program holds the file, the database stays closed and the file is left
    // uncompacted.
    QW_RETURN_IF_ERROR(writable);
    Status compacted = jet::Database::compact(m_fs, m_path, common::databasePassword());
    // Released after compaction, whether or not it succeeded.
    m_lock.release();
    return compacted;
}

bool BookSession::tryEditPassword(std::string_view password)
{
    const bool opens = common::TryEditPassword(m_settings.checkBlock, m_editDigest, resources::defaultIcon(),
                                               password);
    // A refused password locks editing again, even if it was unlocked before.
    m_editUnlocked = opens;
    return opens;
}

// --- page commands ---------------------------------------------------------------------------

int BookSession::targetPage(bool rightSide) const
{
    const int s = m_engine.targetSpreadNumber();
    // E.g. spread 3: 6 on the right side, 5 on the left.
    return rightSide ? 2 * s : 2 * s - 1;
}

PageGuard BookSession::pageGuard(int page) const
{
    // Pages with a row pass, except the cover, which can only be replaced.
    if (page <= lastRowPage() && page != 2)
        return PageGuard::Ok;
    // The spread of the page itself, not the one shown: callers without a window name any page.
    const bool lastSpread = (page + 1) / 2 == pageCount() / 2;
    return lastSpread || page == 2 ? PageGuard::CoverOrBackCover : PageGuard::AppendedPage;
}

CoverKind BookSession::coverKindOf(int page) const
{
    // The blank page 1 and the back cover N-1 get the right-edge band, the cover page 2 the
    // left-edge one.
    if (page == pageCount() - 1 || page == 1)
        return CoverKind::RightEdge;
    if (page == 2)
        return CoverKind::LeftEdge;
    return CoverKind::None;
}

namespace {

Status pageInRange(int page, int pageCount)
{
    if (page < 1 || page > pageCount)
        return Status::invalidArgument("page " + std::to_string(page) + " is not a page of this book (1 … " +
                                       std::to_string(pageCount) + ")");
    return Status();
}

Status guardStatus(PageGuard guard, int page)
{
    switch (guard) {
    case PageGuard::Ok: return Status();
    case PageGuard::CoverOrBackCover:
        return Status::invalidArgument("page " + std::to_string(page) + " is a cover: it can only be replaced");
    case PageGuard::AppendedPage:
        return Status::invalidArgument("page " + std::to_string(page) + " has no row of its own; add a page first");
    }
    // Reached only by a value outside the enum's cases.
    return Status();
}

}  // namespace

Status BookSession::addPage()
{
    QW_RETURN_IF_ERROR(requireUnlocked());
    // When the empty-page insert fails, an empty text row is inserted instead; the first failure
    // itself is dropped.
    if (!m_db->execute(schema::kInsertEmptyPage, {Parameter(std::string())}).ok())
        QW_RETURN_IF_ERROR(m_db->execute(schema::kInsertPageText, {Parameter(common::Bytes())}));
    QW_RETURN_IF_ERROR(loadInto(*m_db));
    // E.g. N = 14 after the reload turns to spread 6; N = 13 gives 5.5, which rounds up to 6.
    m_engine.goToSpread(roundedSpread(pageCount() / 2.0 - 1));
    return Status();
}

Status BookSession::deletePage(int page)
{
    QW_RETURN_IF_ERROR(requireBook());
    QW_RETURN_IF_ERROR(pageInRange(page, pageCount()));
    // Range and guard come before the edit gate, so a cover is refused the same way whether
    // editing is unlocked or not.
    QW_RETURN_IF_ERROR(guardStatus(pageGuard(page), page));
    QW_RETURN_IF_ERROR(requireUnlocked());
    QW_RETURN_IF_ERROR(m_db->execute(numberedStatement(schema::kDeletePage, recordIdOf(page))));
    return loadInto(*m_db);
}

Status BookSession::deletePicture(int page)
{
    QW_RETURN_IF_ERROR(requireBook());
    QW_RETURN_IF_ERROR(pageInRange(page, pageCount()));
    QW_RETURN_IF_ERROR(guardStatus(pageGuard(page), page));
    QW_RETURN_IF_ERROR(requireUnlocked());
    // The row stays; only its picture column is emptied.
    QW_RETURN_IF_ERROR(m_db->execute(numberedStatement(schema::kUpdatePagePicture, recordIdOf(page)),
                                     {Parameter(common::Bytes())}));
    return loadInto(*m_db);
}

Result<common::Bytes> BookSession::packedPagePicture(common::ByteSpan file, CoverKind kind)
{
    // Drawn at the stored page size with the band and the book's shadow colour, then packed for
    // the database.
    auto jpeg = EncodePagePicture(m_backend, file, pictureWidth(), pictureHeight(), kPagePictureQuality, kind,
                                  m_settings.shadowColour);
    if (!jpeg.ok())
        return jpeg.status();
    return common::packBlob(*jpeg);
}

Status BookSession::replacePicture(int page, common::ByteSpan file, bool halves, bool coverEffect)
{
    // No pageGuard here: covers and row-less pages may be replaced.
    QW_RETURN_IF_ERROR(requireUnlocked());
    QW_RETURN_IF_ERROR(pageInRange(page, pageCount()));
    const CoverKind kind = coverEffect ? coverKindOf(page) : CoverKind::None;
    // Row count taken before any write, since an insert below adds rows.
    const int rows = lastRowPage();

    // The back cover has no page row; it lives in a settings column.
    if (page == pageCount() - 1) {
        auto packed = packedPagePicture(file, kind);
        if (!packed.ok())
            return packed.status();
        QW_RETURN_IF_ERROR(m_db->execute(settingUpdate(schema::kBackCover), {Parameter(std::move(*packed))}));
        return loadInto(*m_db);
    }
    if (!halves) {
        // A page without a row becomes a new last row and never gets a cover band.
        auto packed = packedPagePicture(file, page > rows ? CoverKind::None : kind);
        if (!packed.ok())
            return packed.status();
        QW_RETURN_IF_ERROR(storePagePicture(page, std::move(*packed)));
        return loadInto(*m_db);
    }

    auto split = SplitPicture(m_backend, file, std::nullopt, "");
    if (!split.ok())
        return split.status();
    // Both halves are encoded before anything is written, so a bad picture changes nothing.
    auto left = packedPagePicture(split->left, page > rows ? CoverKind::None : kind);
    if (!left.ok())
        return left.status();
    // The right half takes page p's band only when page p+1 has a row of its own.
    auto right = packedPagePicture(split->right, page + 1 <= rows ? kind : CoverKind::None);
    if (!right.ok())
        return right.status();
    // One change: a right half that fails to store takes the left one back with it.
    QW_RETURN_IF_ERROR(m_db->beginTransaction());
    Status st = storePagePicture(page, std::move(*left));
    if (st.ok())
        st = storePagePicture(page + 1, std::move(*right));
    if (st.ok())
        st = m_db->commitTransaction();
    if (!st.ok()) {
        (void)m_db->rollbackTransaction();
        return st;
    }
    return loadInto(*m_db);
}

Status BookSession::storePagePicture(int page, common::Bytes packed)
{
    // A row-less page appends a new last row rather than one at position p.
    if (page > lastRowPage())
        return m_db->execute(schema::kInsertPagePicture, {Parameter(std::move(packed))});
    return m_db->execute(numberedStatement(schema::kUpdatePagePicture, recordIdOf(page)),
                         {Parameter(std::move(packed))});
}

Result<ImportReport> BookSession::importPictures(const std::vector<std::string>& paths, bool halves,
                                                 const Progress& progress)
{
    QW_RETURN_IF_ERROR(requireUnlocked());
    ImportReport report;
    Status failure;
    encodePagePictures(
        m_backend, paths, pictureWidth(), pictureHeight(), halves,
        [&](EncodedFile&& file) {
            // A file that does not decode is named in the report and the import goes on.
            if (!file.status.ok()) {
                report.skipped.push_back(file.path + ": " + file.status.toString());
                return true;
            }
            for (common::Bytes& jpeg : file.pages) {
                // The first failed insert is kept in `failure` and returning false stops further
                // files.
                failure = m_db->execute(schema::kInsertPagePicture, {Parameter(common::packBlob(jpeg))});
                if (!failure.ok())
                    return false;
                ++report.rowsAdded;
                if (progress)
                    progress(report.rowsAdded);
            }
            ++report.filesImported;
            return true;
        },
        [&] {
            if (progress)
                progress(report.rowsAdded);
        });
    // Whatever was inserted is in the file: show it even when a later insert failed.
    QW_RETURN_IF_ERROR(loadInto(*m_db));
    QW_RETURN_IF_ERROR(failure);
    if (report.filesImported > 0)
        m_engine.goToSpread(roundedSpread((pageCount() - report.filesImported) / 2.0 - 1));
    return report;
}

Status BookSession::storePageText(int page, std::string_view utf8)
{
    QW_RETURN_IF_ERROR(requireUnlocked());
    // The cover row's text column holds the edit-password digest.
    if (page == 2)
        return Status::invalidArgument("the cover holds no text");
    const Parameter scrambled(encodePageText(utf8));
    // Page 1 and row-less pages append a new text row instead of updating one.
    if (page <= lastRowPage() && page != 1)
        return m_db->execute(numberedStatement(schema::kUpdatePageText, recordIdOf(page)), {scrambled});
    return m_db->execute(schema::kInsertPageText, {scrambled});
}

common::Bytes BookSession::pagePicture(int page) const
{
    return m_engine.pagePicture(page);
}

std::size_t BookSession::novelCharactersOutsideGbk() const
{
    std::size_t count = 0;
    // Counted over every pending page, the filler's empty one included.
    for (const std::string& page : m_novelPages)
        count += common::charactersOutsideGbk(page);
    return count;
}

// --- novels ----------------------------------------------------------------------------------

Status BookSession::importNovel(common::ByteSpan fileBytes, const Progress& progress)
{
    // Only an open book is needed, not the edit gate: nothing is written until saveAs.
    QW_RETURN_IF_ERROR(requireBook());
    const engine::BookLook look = lookOf(m_settings);
    auto font = engine::createPageTextFont(m_backend, look);
    const NovelText text = decodeNovelText(fileBytes);
    if (progress)
        progress(0);
    // Paginated to the width of page 3's text rectangle, the first text page.
    std::vector<std::string> pages = paginateNovel(text.utf8, *font, engine::pageTextRect(look, 3, 0).width,
                                                   m_settings.linesPerPage);
    // An odd page count gets a filler page so the back cover starts a spread of its own.
    const bool filler = pages.size() % 2 == 1;

    const int canvasWidth = canvasSideFor(m_settings.windowWidth);
    const int canvasHeight = canvasSideFor(m_settings.windowHeight);
    auto blank = engine::makeBlankPagePicture(m_backend, canvasWidth, canvasHeight);
    if (!blank.ok())
        return blank.status();

    // E.g. 5 novel pages: 5 + 1 filler + 4 = 10 pages: blank, cover, the novel, the filler, back
    // cover, blank.
    const std::size_t count = pages.size() + (filler ? 1 : 0) + 4;
    std::vector<common::Bytes> pictures;
    pictures.reserve(count);
    pictures.push_back(*blank);
    // The cover is taken from the engine's stored picture of page 2 of the book open now.
    pictures.push_back(m_engine.storedPagePicture(2));
    engine::BookContent content;
    content.pageTexts.reserve(count);
    content.pageTexts = {std::string(), std::string()};
    for (const std::string& page : pages) {
        pictures.emplace_back();
        content.pageTexts.push_back(page);
    }
    if (filler) {
        pictures.push_back(m_settings.rightBackground);
        content.pageTexts.emplace_back();
        pages.emplace_back();
    }
    pictures.push_back(m_settings.backCover);
    pictures.push_back(*blank);
    content.pageTexts.emplace_back();
    content.pageTexts.emplace_back();
    // The record ids stay the file's, so recordIdOf and lastRowPage still describe the rows
    // beneath the novel.
    content.pageRecordIds = m_recordIds;
    content.pageOverlays.assign(count, engine::PageOverlay{});

    // The view moves to the cover spread when it was past spread 1.
    if (m_engine.targetSpreadNumber() > 1)
        m_engine.jumpToSpread(2);
    QW_RETURN_IF_ERROR(m_engine.init(canvasWidth / 2, canvasHeight, std::move(pictures), std::move(content), look,
                                     m_settings.font.pageShadow, m_settings.numberPattern));
    // The filler's empty page is kept too, so saveNovel writes a row for every shown page.
    m_novelPages = std::move(pages);
    m_novelPending = true;
    return Status();
}

}  // namespace qw::bookfile
