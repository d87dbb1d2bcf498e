/*
 * Builds a stand-alone reader program from the open book, and turns such a reader back into a book
 * file. For a build, the book's settings, titles and illustrations are gathered first. Page
 * pictures come from a background read-ahead thread and page texts come from the engine. All of it
 * is streamed as one resource into the program, which is written to a ".part" file that is renamed
 * over the target only on success. Unpacking reads the reader whole, finds and decodes its
 * book-data resource, checks its shape, and writes it into a fresh blank book in one database
 * transaction, also through a ".part" file; openReader does this into a temporary file and then
 * opens it.
 */
#include "bookfile/book_session_exe.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "bookfile/blank_book.h"
#include "bookfile/book_reader.h"
#include "bookfile/book_schema.h"
#include "bookfile/page_text.h"
#include "common/app_settings.h"
#include "common/packed_blob.h"
#include "exebuilder/pe_resources.h"
#include "resources/default_icon.h"

namespace qw::bookfile {

namespace {

namespace fs = std::filesystem;
using exebuilder::ExeBook;

// A reader is the program plus the book; anything far larger is no reader.
constexpr std::uintmax_t kMaxReaderBytes = std::uintmax_t{1} << 30;
// As the engine's loader: a row's picture of this size or less is no picture.
constexpr std::size_t kEmptyPictureLimit = 100;

// Counts UTF-8 code points by counting every byte that is not a continuation byte (bit pattern
// 10xxxxxx). For example, one three-byte Chinese character followed by "ab" counts as 3.
std::size_t characters(const std::string& utf8)
{
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// An empty icon counts as the default, so both mean no custom icon. Otherwise the bytes must match
// the built-in icon exactly, in both length and content.
bool isDefaultIcon(common::ByteSpan icon)
{
    const common::ByteSpan d = resources::defaultIcon();
    return icon.empty() || std::equal(icon.begin(), icon.end(), d.begin(), d.end());
}


// Everything of the book but its pages, which the writer reads one at a time.
ExeBook bookWithoutPages(BookSession& session, const ReaderFields& fields)
{
    const BookSettings& s = session.settings();
    ExeBook book;
    book.musicList = s.musicList;
    book.settings = exeSettingsOf(s, fields);
    book.leftBackground = s.leftBackground;
    book.rightBackground = s.rightBackground;
    book.about = fields.about;
    // Overlay index i belongs to page i + 1, so the first overlay is page 1.
    const auto& overlays = session.engine().content().pageOverlays;
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        const engine::PageOverlay& o = overlays[i];
        const int page = static_cast<int>(i) + 1;
        // A position string of fewer than four characters means nothing is placed on that page.
        // The title font is joined as "name,size,style", for example "Arial,12,0".
        if (characters(o.titlePosition) >= 4)
            book.titles.push_back({page, o.titlePosition, o.title, o.titleColour,
                                   o.titleFontName + "," + std::to_string(o.titleFontSize) + "," +
                                       std::to_string(o.titleFontStyle)});
        if (characters(o.illustrationPosition) >= 4)
            book.illustrations.push_back({page, o.illustrationPosition, o.illustration});
    }
    return book;
}

// Holds the work file target + ".part". Unless commit succeeded, the destructor removes it and its
// "-journal" companion, so any early return leaves nothing new under the target name and leaves an
// existing target untouched.
class PartFile {
public:
    explicit PartFile(std::string target) : m_target(std::move(target)), m_part(m_target + ".part") {}
    ~PartFile()
    {
        if (!m_done) {
            std::error_code ignored;
            fs::remove(m_part, ignored);
            fs::remove(m_part + "-journal", ignored);
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const std::string& path() const { return m_part; }
    // The rename replaces the target in one step. If it fails, m_done stays false, and the
    // destructor still removes the part file.
    Status commit()
    {
        std::error_code ec;
        fs::rename(m_part, m_target, ec);
        if (ec)
            return Status::ioError("cannot write " + m_target + ": " + ec.message());
        m_done = true;
        return Status();
    }

private:
    std::string m_target;
    std::string m_part;
    bool m_done = false;
};

// Reads the page pictures a few pages ahead on a thread of its own, so that reading and
// unpacking one page overlaps writing the one before. Pages are taken in order, once each.
class PictureReadAhead {
public:
    // If thread creation throws, m_thread stays non-joinable, and take then reads each picture
    // synchronously.
    PictureReadAhead(const engine::BookEngine& engine, int pageCount) : m_engine(engine), m_pageCount(pageCount)
    {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread: each page is read when it is taken.
        }
    }
    // m_stop is set under the lock so that run's wait predicate sees it. notify_all wakes a
    // producer waiting for room. The join must finish before the members the thread uses are
    // destroyed.
    ~PictureReadAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    PictureReadAhead(const PictureReadAhead&) = delete;
    PictureReadAhead& operator=(const PictureReadAhead&) = delete;

    // The page argument is used only without a thread. With a thread, the queue holds no page
    // numbers: callers must take pages 1, 2, … in order, each once and no more than m_pageCount
    // times, since a wait past the last page never ends.
    common::Bytes take(int page)
    {
        if (!m_thread.joinable())
            return m_engine.storedPagePicture(page);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_ready.empty(); });
        common::Bytes picture = std::move(m_ready.front());
        m_ready.pop_front();
        lock.unlock();
        // Taking one picture frees a slot, so this wakes the producer if it is waiting at kAhead.
        m_changed.notify_all();
        return picture;
    }

private:
    // At most six pictures are queued ahead, which bounds the memory held for pages not yet
    // written.
    static constexpr std::size_t kAhead = 6;

    void run()
    {
        for (int page = 1; page <= m_pageCount; ++page) {
            {
                std::unique_lock lock(m_mutex);
                // The producer waits until the queue has room or a stop is requested. On stop it
                // returns without reading further pages.
                m_changed.wait(lock, [&] { return m_stop || m_ready.size() < kAhead; });
                if (m_stop)
                    return;
            }
            // The read and unpack happen outside the lock, so take can pop earlier pages
            // meanwhile.
            common::Bytes picture = m_engine.storedPagePicture(page);
            {
                std::lock_guard lock(m_mutex);
                m_ready.push_back(std::move(picture));
            }
            m_changed.notify_all();
        }
    }

    const engine::BookEngine& m_engine;
    const int m_pageCount;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<common::Bytes> m_ready;
    bool m_stop = false;
    std::thread m_thread;
};

// The size is checked before allocating: above 1 GiB is Corruption, with no read attempted. A
// short read is IoError.
Result<common::Bytes> readWholeFile(const std::string& path)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec)
        return Status::ioError("cannot read " + path + ": " + ec.message());
    if (size > kMaxReaderBytes)
        return Status::corruption(path + " is too large to be a reader");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Status::ioError("cannot read " + path);
    common::Bytes bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (in.gcount() != static_cast<std::streamsize>(size))
        return Status::ioError("cannot read " + path);
    return bytes;
}

// Rows behind pages 2 … R + 1: the pages between the front cover's blank page and the back
// cover, less a filler the loader added (page n-2 showing 默认右 with nothing on it).
int rowCountOf(const ExeBook& book)
{
    // Worked example with n = 10: the candidate is index 7 (page 8). If page 8's picture equals
    // the right background and its text is empty, the result is 6 rows; otherwise it is 7. The
    // filler test needs n ≥ 5.
    const int n = static_cast<int>(book.pagePictures.size());
    const std::size_t candidate = static_cast<std::size_t>(n - 3);  // page n-2
    const bool filler = n - 2 >= 3 && book.pagePictures[candidate] == book.rightBackground &&
                        book.pageTexts[candidate].empty();
    return filler ? n - 4 : n - 3;
}

// Must pass before rowCountOf and writeBook are used, because those index pagePictures and
// pageTexts by page number without their own range checks. An even count of at least 4 is
// required.
Status checkShowable(const ExeBook& book)
{
    const std::size_t n = book.pagePictures.size();
    if (n != book.pageTexts.size() || n < 4 || n % 2 != 0)
        return Status::corruption("the reader's book has " + std::to_string(n) + " pages, which no book has");
    const auto& s = book.settings;
    if (s.windowWidth < kMinWindowSide || s.windowWidth > kMaxWindowSide || s.windowHeight < kMinWindowSide ||
        s.windowHeight > kMaxWindowSide)
        return Status::corruption("the reader's window size is out of range");
    return Status();
}

// An empty picture stays empty instead of being packed as a zero-length blob.
common::Bytes packedPicture(const common::Bytes& picture)
{
    return picture.empty() ? common::Bytes() : common::packBlob(picture);
}

std::string settingUpdate(const char* column)
{
    return std::string(schema::kUpdateSettingPrefix) + column + schema::kUpdateSettingSuffix;
}

// The blank book's row 1 gets page 2's picture (its text is kept), row 2 is deleted, and pages 3 …
// rows + 1 are inserted in order. With rows = 7, that is row 1 from page 2, then inserts for pages
// 3 to 8.
Status writeBook(const ExeBook& book, BookDatabase& db)
{
    const int rows = rowCountOf(book);
    const int n = static_cast<int>(book.pagePictures.size());
    const auto picture = [&](int page) -> const common::Bytes& { return book.pagePictures[static_cast<std::size_t>(page - 1)]; };

    // The blank book's rows: 1 the cover (its text the edit digest, kept), 2 an empty page.
    QW_RETURN_IF_ERROR(db.execute(std::string(schema::kUpdatePagePicture) + "1", {Parameter(packedPicture(picture(2)))}));
    QW_RETURN_IF_ERROR(db.execute(std::string(schema::kDeletePage) + "2"));
    for (int page = 3; page <= rows + 1; ++page) {
        const std::string& text = book.pageTexts[static_cast<std::size_t>(page - 1)];
        QW_RETURN_IF_ERROR(db.execute(schema::kInsertPage,
                                      {Parameter(encodePageText(text)), Parameter(packedPicture(picture(page)))}));
    }

    const auto& s = book.settings;
    BookFont font;
    font.name = s.fontName;
    font.sizePoints = s.fontSize;
    font.colour = s.fontColour;
    font.style = s.fontStyle;
    font.pageShadow = s.pageShadow;
    const std::pair<const char*, Parameter> updates[] = {
        {schema::kWidth, Parameter(std::to_string(s.windowWidth))},
        {schema::kHeight, Parameter(std::to_string(s.windowHeight))},
        {schema::kFlipSpeed, Parameter(std::to_string(s.flipSpeed))},
        {schema::kDragSpeed, Parameter(std::to_string(s.dragSpeed))},
        {schema::kStartPage, Parameter(std::to_string(s.numberOffset - 2))},
        {schema::kShadowColour, Parameter(std::to_string(s.shadowColour))},
        {schema::kTextRect, Parameter(textRectText({s.textLeft, s.textTop, s.textWidth, s.textHeight}))},
        {schema::kNumberPosition, Parameter(numberPositionText(s.numberX, s.numberY))},
        {schema::kFont, Parameter(fontText(font))},
        {schema::kNumberPattern, Parameter(s.numberPattern)},
        {schema::kBackCover, Parameter(common::packBlob(picture(n - 1)))},
        {schema::kLeftBackground, Parameter(common::packBlob(book.leftBackground))},
        {schema::kRightBackground, Parameter(common::packBlob(book.rightBackground))},
    };
    // Each setting is written by its own UPDATE, built from the column name between the schema's
    // prefix and suffix.
    for (const auto& [column, value] : updates)
        QW_RETURN_IF_ERROR(db.execute(settingUpdate(column), {value}));
    // No list stays null, as in a new book.
    if (!book.musicList.empty())
        QW_RETURN_IF_ERROR(db.execute(settingUpdate(schema::kMusicList), {Parameter(book.musicList)}));

    // Titles and illustrations keep the page numbers the reader carried, and are inserted as whole
    // rows.
    for (const exebuilder::ExeTitle& t : book.titles)
        QW_RETURN_IF_ERROR(db.execute(schema::kInsertWholeTitle,
                                      {Parameter(std::to_string(t.page)), Parameter(t.position), Parameter(t.text),
                                       Parameter(std::to_string(t.colour)), Parameter(t.font)}));
    for (const exebuilder::ExeIllustration& i : book.illustrations)
        QW_RETURN_IF_ERROR(db.execute(schema::kInsertWholeIllustration,
                                      {Parameter(std::to_string(i.page)), Parameter(i.position), Parameter(i.picture)}));
    return Status();
}

}  // namespace

// A plain copy of the book's settings, except that the reading password is stored only as its
// digest. Author and link come from the version fields.
exebuilder::ExeSettings exeSettingsOf(const BookSettings& s, const ReaderFields& fields)
{
    exebuilder::ExeSettings e;
    e.windowWidth = s.windowWidth;
    e.windowHeight = s.windowHeight;
    e.flipSpeed = s.flipSpeed;
    e.dragSpeed = s.dragSpeed;
    e.numberOffset = s.numberOffset;
    e.shadowColour = s.shadowColour;
    e.pageShadow = s.font.pageShadow;
    e.fontName = s.font.name;
    e.fontSize = s.font.sizePoints;
    e.fontColour = s.font.colour;
    e.fontStyle = s.font.style;
    e.textLeft = s.textRect.left;
    e.textTop = s.textRect.top;
    e.textWidth = s.textRect.width;
    e.textHeight = s.textRect.height;
    e.numberX = s.numberX;
    e.numberY = s.numberY;
    e.numberPattern = s.numberPattern;
    e.passwordDigest = exebuilder::readingPasswordDigest(fields.password);
    e.author = fields.version.author;
    e.link = fields.version.link;
    return e;
}

ReaderFields defaultReaderFields()
{
    ReaderFields f;
    f.version.version = "1,0,0,0";
    f.version.name = "qwbook 翻页电子书";
    f.version.author = "qwbook";
    f.version.link = "http://www.qwbook.example";
    f.version.description = "由 qwbook 制作的翻页电子书";
    f.version.copyright = "版权归作者所有";
    f.about = "本书由 qwbook 翻页电子书制作工具生成。\r\n"
              "版权归作者所有,未经许可请勿转载。\r\n"
              "可用键盘方向键,←、 →进行快捷翻页,按下相应数字键+回车 可直达相应页数。";
    return f;
}

// Only the part after the last '/' is searched, lowercased. "out/Book.EXE" is kept, "out/.exe"
// becomes "out/.exe.exe" (found at 0), and "out/a.exe.bak" is kept. A backslash is not treated as
// a separator.
std::string readerPathFor(const std::string& chosen)
{
    const std::size_t slash = chosen.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string lowered = chosen.substr(nameStart);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t found = lowered.find(".exe");
    if (found == std::string::npos || found == 0)
        return chosen + ".exe";
    return chosen;
}

// Checks and the icon come first, and the version record is compiled before any file is opened. So
// those failures, apart from the icon, return before anything is written.
Status buildReader(BookSession& session, const ReaderFields& fields, common::ByteSpan icon, const std::string& chosen,
                   common::ByteSpan readerProgram, const ReaderProgress& progress, ReaderBuildReport* report)
{
    if (!session.isOpen())
        return Status::invalidArgument("no book is open");
    if (readerProgram.empty())
        return Status::notSupported("this build of qwbook carries no reader program (qwreader.exe)");
    const std::string path = readerPathFor(chosen);
    ReaderBuildReport done;
    done.path = path;

    common::ByteSpan iconImage;
    // A bad custom icon does not stop the build. Its status goes to the report, and the program is
    // written without an RT_ICON resource.
    if (!isDefaultIcon(icon)) {
        done.customIcon = true;
        auto image = exebuilder::firstIconImage(icon);
        if (image.ok())
            iconImage = *image;
        else
            done.iconStatus = image.status();
    }

    auto version = exebuilder::compileVersionScript(exebuilder::versionScript(fields.version));
    if (!version.ok())
        return version.status();

    engine::BookEngine& engine = session.engine();
    const int pageCount = engine.pageCount();
    const ExeBook book = bookWithoutPages(session, fields);
    // feed.picture hands out the read-ahead queue's next picture. It therefore depends on pictures
    // being requested for pages 1, 2, … in order, once each.
    PictureReadAhead pictures(engine, pageCount);
    exebuilder::PageFeed feed;
    feed.picture = [&](int page) -> Result<common::Bytes> {
        common::Bytes picture = pictures.take(page);
        // Progress is reported after each picture is taken, with that page number as the count
        // done.
        if (progress)
            progress(page, pageCount);
        return picture;
    };
    // A page outside 1 … the number of texts gets an empty text.
    feed.text = [&](int page) {
        const auto& texts = engine.content().pageTexts;
        return page >= 1 && static_cast<std::size_t>(page) <= texts.size() ? texts[static_cast<std::size_t>(page - 1)]
                                                                          : std::string();
    };

    auto resource = [](std::uint16_t type, std::uint16_t name, common::ByteSpan data) {
        exebuilder::PeResource r;
        r.type = exebuilder::ResourceKey::of(type);
        r.name = exebuilder::ResourceKey::of(name);
        r.language = exebuilder::kLanguageChinesePrc;
        r.data = data;
        return r;
    };
    // The book goes straight into the file as its pages are read: a book of any size is never
    // held in memory whole.
    exebuilder::PeResource bookData = resource(exebuilder::kRtRcData, exebuilder::kBookDataId, {});
    // The packer writes the book data straight through sink, and may patch earlier bytes through
    // rewrite. The captured book, feed and pictures must outlive writePeWithResources.
    bookData.stream = [&](const exebuilder::ByteSink& sink, const exebuilder::ByteRewrite& rewrite) {
        return exebuilder::packExeBookData(book, pageCount, feed, sink, rewrite);
    };
    std::vector<exebuilder::PeResource> resources = {std::move(bookData),
                                                     resource(exebuilder::kRtVersion, exebuilder::kVersionId, *version)};
    if (!iconImage.empty())
        resources.push_back(resource(exebuilder::kRtIcon, exebuilder::kIconId, iconImage));

    PartFile part(path);
    {
        std::ofstream out(part.path(), std::ios::binary | std::ios::trunc);
        if (!out)
            return Status::ioError("cannot write " + path);
        const auto failed = [&] { return Status::ioError("cannot write " + path); };
        // Each chunk is appended and counted into done.bytes, so the report's size is the total
        // written through sink.
        const auto sink = [&](common::ByteSpan b) {
            out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
            done.bytes += b.size();
            return out ? Status() : failed();
        };
        // Seeks back to the offset, overwrites, then returns to the previous end so later sink
        // writes append. It does not change done.bytes.
        const auto rewrite = [&](std::uint64_t offset, common::ByteSpan b) {
            const auto end = out.tellp();
            out.seekp(static_cast<std::streamoff>(offset));
            out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
            out.seekp(end);
            return out ? Status() : failed();
        };
        Status written = exebuilder::writePeWithResources(readerProgram, resources, sink, rewrite);
        if (!written.ok()) {
            // The program's own faults read as damage to it; the book's and the disk's keep theirs.
            const bool programFault = written.code() == StatusCode::Corruption || written.code() == StatusCode::NotSupported;
            return programFault ? Status::corruption("the reader program: " + written.message()) : written;
        }
        // The stream is closed inside the block so buffered bytes are flushed and the file
        // released before the rename. A failure on close counts as a write error.
        out.close();
        if (!out)
            return failed();
    }
    // The report is filled only after a successful rename.
    QW_RETURN_IF_ERROR(part.commit());
    if (report)
        *report = std::move(done);
    return Status();
}

Result<ExeBook> readReaderBook(common::ByteSpan readerExe)
{
    auto all = exebuilder::readPeResources(readerExe);
    if (!all.ok())
        return all.status();
    // The builder writes language 2052; any language of the same resource will do.
    const exebuilder::PeResource* found = nullptr;
    // The first matching RT_RCDATA 100 is kept, and a later one in language 2052 replaces it.
    for (const auto& r : *all) {
        if (r.type == exebuilder::ResourceKey::of(exebuilder::kRtRcData) &&
            r.name == exebuilder::ResourceKey::of(exebuilder::kBookDataId) &&
            (!found || r.language == exebuilder::kLanguageChinesePrc))
            found = &r;
    }
    if (!found)
        return Status::corruption("the program carries no book (no resource RT_RCDATA 100)");
    return exebuilder::unpackExeBookData(found->data);
}

Status unpackReader(const std::string& readerExePath, const std::string& bookPath, jet::FileSystem& fileSystem)
{
    ExeBook book;
    {
        // The exe bytes live only in this block, so they are freed before the database is written;
        // only the decoded book moves out.
        auto exe = readWholeFile(readerExePath);
        if (!exe.ok())
            return exe.status();
        auto read = readReaderBook(*exe);
        if (!read.ok())
            return Status(read.status().code() == StatusCode::Corruption
                              ? Status::corruption(readerExePath + ": " + read.status().message())
                              : read.status());
        book = std::move(*read);
    }
    QW_RETURN_IF_ERROR(checkShowable(book));

    PartFile part(bookPath);
    // A blank book is written at the part path and then opened with the application's database
    // password.
    QW_RETURN_IF_ERROR(writeBlankBook(fileSystem, part.path()));
    {
        BookDatabase db(fileSystem);
        QW_RETURN_IF_ERROR(db.open(part.path(), common::databasePassword()));
        // One transaction: a new file, so one sync for all its rows.
        QW_RETURN_IF_ERROR(db.beginTransaction());
        // The rollback's own status is ignored so that the first error is returned. The part file
        // is then removed by PartFile.
        if (Status st = writeBook(book, db); !st.ok()) {
            (void)db.rollbackTransaction();
            return st;
        }
        QW_RETURN_IF_ERROR(db.commitTransaction());
        // The database is closed before the rename, so the file is complete when it takes the
        // target name.
        db.close();
    }
    return part.commit();
}

Status openReader(BookSession& session, const std::string& readerExePath, std::string* bookPath)
{
    std::random_device random;
    const std::string stem = fs::path(readerExePath).stem().string();
    // The temporary name is the reader's stem plus a number below 1000000, for example
    // "book-48213.qwb", in the system temp directory.
    const fs::path temp = fs::temp_directory_path() / (stem + "-" + std::to_string(random() % 1000000) + ".qwb");
    QW_RETURN_IF_ERROR(unpackReader(readerExePath, temp.string()));
    // If opening fails, the temporary book is removed and the session keeps its previous book. On
    // success, the file stays and its path goes to the caller.
    if (Status st = session.open(temp.string()); !st.ok()) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return st;
    }
    if (bookPath)
        *bookPath = temp.string();
    return Status();
}

// Only the first two bytes are checked. A file that cannot be opened, or is shorter than two
// bytes, gives false.
bool looksLikeProgram(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

}  // namespace qw::bookfile
