#include "jet/pager.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstring>

#include "common/app_settings.h"

namespace qw::jet {
namespace {

constexpr char kJournalMagic[8] = {'q', 'w', 'J', 'e', 't', 'J', 'n', 'l'};
constexpr std::size_t kJournalHeaderSize = 32;
constexpr std::size_t kRecordSize = 4 + kPageSize + 4;
// Jet 4 files end at 2 GiB.
constexpr PageNumber kMaxPageCount = static_cast<PageNumber>((std::uint64_t{1} << 31) / kPageSize);
constexpr std::size_t kMaxReadAheadPages = 256;
constexpr std::size_t kMaxWritePages = 256;  // pages per write call when flushing a run
// 512 KiB: few read calls for a long scan, small enough to stay in the CPU cache for the copy
// out of it (measured against 128 KiB on the album read benchmark).
constexpr std::size_t kStreamPages = 128;
// Long values of consecutive rows lie close together with the odd row page between them.
constexpr PageNumber kStreamGap = 8;

constexpr std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

// CRC-32 (the zlib polynomial), continued from `crc` (start with 0).
std::uint32_t crc32(std::uint32_t crc, ByteSpan data)
{
    crc = ~crc;
    for (std::byte b : data)
        crc = kCrcTable[(crc ^ static_cast<std::uint8_t>(b)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t recordChecksum(std::uint32_t salt, ByteSpan record)
{
    std::array<std::byte, 4> saltBytes;
    writeU32(saltBytes, 0, salt);
    return crc32(crc32(0, saltBytes), record.first(4 + kPageSize));
}

// Only needs to differ from the salt of any journal that could still lie on disk.
std::uint32_t freshSalt()
{
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = static_cast<std::uint64_t>(
                          std::chrono::steady_clock::now().time_since_epoch().count()) +
                      0x9E3779B97F4A7C15ull * ++counter;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>(x ^ (x >> 31));
}

struct JournalHeader {
    std::uint32_t recordCount = 0;
    std::uint64_t originalSize = 0;
    std::uint32_t salt = 0;
};

void encodeJournalHeader(const JournalHeader& h, MutableByteSpan out)
{
    std::memcpy(out.data(), kJournalMagic, 8);
    writeU32(out, 8, static_cast<std::uint32_t>(kPageSize));
    writeU32(out, 12, h.recordCount);
    writeU64(out, 16, h.originalSize);
    writeU32(out, 24, h.salt);
    writeU32(out, 28, crc32(0, ByteSpan(out.data(), 28)));
}

// nullopt for a header that was never completely written.
std::optional<JournalHeader> decodeJournalHeader(ByteSpan in)
{
    if (in.size() < kJournalHeaderSize || std::memcmp(in.data(), kJournalMagic, 8) != 0)
        return std::nullopt;
    if (*readU32(in, 28) != crc32(0, in.first(28)) || *readU32(in, 8) != kPageSize)
        return std::nullopt;
    JournalHeader h;
    h.recordCount = *readU32(in, 12);
    h.originalSize = *readU64(in, 16);
    h.salt = *readU32(in, 24);
    const std::uint64_t maxSize = std::uint64_t{kMaxPageCount} * kPageSize;
    if (h.originalSize % kPageSize != 0 || h.originalSize > maxSize)
        return std::nullopt;
    return h;
}

Status rollbackHotJournal(FileSystem& fs, const std::string& path)
{
    const std::string journalPath = Pager::journalPath(path);
    if (!fs.exists(journalPath))
        return {};
    Result<std::unique_ptr<File>> journal = fs.open(journalPath, OpenMode::ReadOnly);
    if (!journal.ok())
        return journal.status();
    Result<std::uint64_t> journalSize = (*journal)->size();
    if (!journalSize.ok())
        return journalSize.status();

    std::array<std::byte, kJournalHeaderSize> headerBytes{};
    std::optional<JournalHeader> header;
    if (*journalSize >= kJournalHeaderSize) {
        QW_RETURN_IF_ERROR((*journal)->read(0, headerBytes));
        header = decodeJournalHeader(headerBytes);
    }
    if (!header) {
        journal->reset();
        return fs.remove(journalPath);
    }

    Result<std::unique_ptr<File>> db = fs.open(path, OpenMode::ReadWrite);
    if (!db.ok())
        return Status::ioError(path + ": a hot journal must be rolled back, which needs write "
                               "access: " + db.status().toString());
    const std::uint64_t originalPages = header->originalSize / kPageSize;
    std::vector<std::byte> record(kRecordSize);
    for (std::uint32_t i = 0; i < header->recordCount; ++i) {
        const std::uint64_t offset = kJournalHeaderSize + std::uint64_t{i} * kRecordSize;
        if (offset + kRecordSize > *journalSize)
            break;
        QW_RETURN_IF_ERROR((*journal)->read(offset, record));
        const std::uint32_t pageNumber = *readU32(record, 0);
        if (*readU32(record, 4 + kPageSize) != recordChecksum(header->salt, record) ||
            pageNumber >= originalPages)
            break;
        QW_RETURN_IF_ERROR((*db)->write(std::uint64_t{pageNumber} * kPageSize,
                                        ByteSpan(record).subspan(4, kPageSize)));
    }
    QW_RETURN_IF_ERROR((*db)->truncate(header->originalSize));
    QW_RETURN_IF_ERROR((*db)->sync());
    journal->reset();
    return fs.remove(journalPath);
}

}  // namespace

Pager::Pager(FileSystem& fs, std::string path, std::unique_ptr<File> file, DatabaseHeader header,
             PageNumber pageCount, bool readOnly)
    : m_fs(fs),
      m_path(std::move(path)),
      m_file(std::move(file)),
      m_header(std::move(header)),
      m_readOnly(readOnly),
      m_commitEnd(common::syncDirectoryOnCommit() ? CommitEnd::ZeroJournal : CommitEnd::RemoveJournalUnsynced),
      m_pageCount(pageCount),
      m_originalPageCount(pageCount),
      m_cache(pageCount)
{
}

Pager::~Pager() { (void)close(); }

Result<std::unique_ptr<Pager>> Pager::open(FileSystem& fs, const std::string& path, bool readOnly)
{
    if (!fs.exists(path))
        return Status::notFound(path + ": no such file");
    QW_RETURN_IF_ERROR(rollbackHotJournal(fs, path));
    Result<std::unique_ptr<File>> file =
        fs.open(path, readOnly ? OpenMode::ReadOnly : OpenMode::ReadWrite);
    if (!file.ok())
        return file.status();
    Result<std::uint64_t> size = (*file)->size();
    if (!size.ok())
        return size.status();
    if (*size < kPageSize || *size % kPageSize != 0)
        return Status::notADatabase(path + ": the size is not a whole number of 4096-byte pages");
    if (*size / kPageSize > kMaxPageCount)
        return Status::notADatabase(path + ": larger than a Jet 4 file can be");

    auto page0 = std::make_shared<PageBuffer>();
    QW_RETURN_IF_ERROR((*file)->read(0, *page0));
    Result<DatabaseHeader> header = decodeHeader(*page0);
    if (!header.ok())
        return Status(header.status());

    const auto pageCount = static_cast<PageNumber>(*size / kPageSize);
    std::unique_ptr<Pager> pager(
        new Pager(fs, path, std::move(*file), std::move(*header), pageCount, readOnly));
    pager->insertClean(0, std::move(page0));
    pager->m_nextSequential = 1;
    return pager;
}

Result<std::unique_ptr<Pager>> Pager::create(FileSystem& fs, const std::string& path,
                                             const PageBuffer& page0)
{
    Result<DatabaseHeader> header = decodeHeader(page0);
    if (!header.ok())
        return Status::invalidArgument("not a Jet 4 header page: " + header.status().message());
    if (fs.exists(path))
        return Status::invalidArgument(path + ": the file already exists");
    // A journal without its database must not be played into the new file.
    if (fs.exists(journalPath(path)))
        QW_RETURN_IF_ERROR(fs.remove(journalPath(path)));

    Result<std::unique_ptr<File>> file = fs.open(path, OpenMode::CreateOrTruncate);
    if (!file.ok())
        return file.status();
    QW_RETURN_IF_ERROR((*file)->write(0, page0));
    QW_RETURN_IF_ERROR((*file)->sync());
    std::unique_ptr<Pager> pager(
        new Pager(fs, path, std::move(*file), std::move(*header), 1, false));
    pager->insertClean(0, std::make_shared<const PageBuffer>(page0));
    return pager;
}

Status Pager::usable() const
{
    switch (m_state) {
    case State::Error:
        return Status::ioError(m_path + ": a failed rollback left the file unusable until it "
                               "is reopened");
    case State::Closed:
        return Status::invalidArgument(m_path + ": the pager is closed");
    default:
        return {};
    }
}

Result<PageRef> Pager::readPage(PageNumber n)
{
    QW_RETURN_IF_ERROR(usable());
    if (n >= m_pageCount)
        return Status::corruption(m_path + ": page " + std::to_string(n) +
                                  " is past the end of the file");
    if (!m_cache[n])
        QW_RETURN_IF_ERROR(readIntoCache(n));
    PageRef page = m_cache[n];
    evictIfFull();
    return page;
}

// Reads ahead in growing chunks while the reads are sequential, so a scan of the whole file
// costs a few large reads; a random read costs one page.
Status Pager::readIntoCache(PageNumber n)
{
    m_readAhead = n == m_nextSequential ? std::min(m_readAhead * 2, kMaxReadAheadPages) : 1;
    // Pages at or past the original count exist only in the cache (invariant 5).
    PageNumber end = n + 1;
    while (end < m_originalPageCount && end - n < m_readAhead && !m_cache[end])
        ++end;
    // One block per chunk, read straight into place and shared by its pages' PageRefs.
    const std::size_t count = end - n;
    std::shared_ptr<PageBuffer[]> block = std::make_shared_for_overwrite<PageBuffer[]>(count);
    static_assert(sizeof(PageBuffer) == kPageSize, "pages must lie back to back in a block");
    QW_RETURN_IF_ERROR(m_file->read(std::uint64_t{n} * kPageSize,
                                    MutableByteSpan(block[0].data(), count * kPageSize)));
    for (std::size_t i = 0; i < count; ++i) {
        const auto p = static_cast<PageNumber>(n + i);
        if (m_header.databaseKey != 0 && p != 0)
            cryptPage(m_header.databaseKey, p, block[i]);
        insertClean(p, PageRef(block, &block[i]));
    }
    m_nextSequential = end;
    return {};
}

Result<PageRef> Pager::readPageOnce(PageNumber n)
{
    QW_RETURN_IF_ERROR(usable());
    if (n >= m_pageCount)
        return Status::corruption(m_path + ": page " + std::to_string(n) +
                                  " is past the end of the file");
    if (m_cache[n])
        return m_cache[n];
    if (m_streamCount != 0 && n >= m_streamFirst && n - m_streamFirst < m_streamCount)
        return PageRef(m_stream, &m_stream[n - m_streamFirst]);
    if (m_streamCount != 0 && n < m_streamFirst) {
        // A look back (a long value's last piece on a page shared with earlier values) keeps
        // the block that the scan will go on reading from.
        if (!m_asideValid || m_asidePage != n)
            QW_RETURN_IF_ERROR(readIntoAside(n));
        return PageRef(m_aside);
    }
    QW_RETURN_IF_ERROR(readIntoStream(n));
    return PageRef(m_stream, &m_stream[n - m_streamFirst]);
}

AsideReader Pager::asideReader()
{
    if (!usable().ok() || m_state != State::Idle)
        return {};
    File* file = m_file.get();
    const std::uint32_t key = m_header.databaseKey;
    const PageNumber count = m_pageCount;
    const std::string path = m_path;
    return [file, key, count, path](PageNumber n, PageBuffer& out) -> Status {
        if (n >= count)
            return Status::corruption(path + ": page " + std::to_string(n) + " is past the end of the file");
        QW_RETURN_IF_ERROR(file->read(std::uint64_t{n} * kPageSize, MutableByteSpan(out.data(), kPageSize)));
        if (key != 0 && n != 0)
            cryptPage(key, n, out);
        return {};
    };
}

Status Pager::readIntoAside(PageNumber n)
{
    if (!m_aside || m_aside.use_count() > 1)
        m_aside = std::make_shared_for_overwrite<PageBuffer>();
    m_asideValid = false;
    QW_RETURN_IF_ERROR(m_file->read(std::uint64_t{n} * kPageSize, *m_aside));
    if (m_header.databaseKey != 0 && n != 0)
        cryptPage(m_header.databaseKey, n, *m_aside);
    m_asidePage = n;
    m_asideValid = true;
    return {};
}

// Requires: page n is not cached, so it lies below the original page count (invariant 5).
Status Pager::readIntoStream(PageNumber n)
{
    const bool sequential = n >= m_streamNext && n - m_streamNext < kStreamGap;
    m_streamRun = sequential ? std::min(m_streamRun * 2, kStreamPages) : 1;
    const std::size_t count = std::min<std::size_t>(m_streamRun, m_originalPageCount - n);
    // Someone still holds a page of the old block: leave it to them (invariant 6).
    if (!m_stream || m_stream.use_count() > 1)
        m_stream = std::make_shared_for_overwrite<PageBuffer[]>(kStreamPages);
    m_streamCount = 0;
    QW_RETURN_IF_ERROR(m_file->read(std::uint64_t{n} * kPageSize,
                                    MutableByteSpan(m_stream[0].data(), count * kPageSize)));
    for (std::size_t i = 0; i < count; ++i) {
        const auto p = static_cast<PageNumber>(n + i);
        if (m_header.databaseKey != 0 && p != 0)
            cryptPage(m_header.databaseKey, p, m_stream[i]);
    }
    m_streamFirst = n;
    m_streamCount = count;
    m_streamNext = static_cast<PageNumber>(n + count);
    return {};
}

void Pager::insertClean(PageNumber n, PageRef page)
{
    if (!m_cache[n])
        ++m_cachedCount;
    m_cache.slot(n) = std::move(page);
}

// Drops clean pages in clock order; holders of a PageRef keep their copy alive.
void Pager::evictIfFull()
{
    if (m_cachedCount <= m_cacheCapacity || m_cache.empty())
        return;
    const std::size_t target = m_cacheCapacity * 3 / 4;
    for (std::size_t visited = 0; visited < m_cache.size() && m_cachedCount > target; ++visited) {
        if (m_evictHand >= m_cache.size())
            m_evictHand = 0;
        const auto n = static_cast<PageNumber>(m_evictHand++);
        if (m_cache[n] && m_dirty.count(n) == 0) {
            m_cache.slot(n).reset();
            --m_cachedCount;
        }
    }
}

Status Pager::beginWrite()
{
    QW_RETURN_IF_ERROR(usable());
    if (m_readOnly)
        return Status::invalidArgument(m_path + ": opened read-only");
    if (m_state == State::Writer)
        return Status::invalidArgument("a write is already open");
    m_state = State::Writer;
    m_originalPageCount = m_pageCount;
    checkInvariants();
    return {};
}

Status Pager::writePage(PageNumber n, const PageBuffer& bytes)
{
    QW_RETURN_IF_ERROR(usable());
    if (m_state != State::Writer)
        return Status::invalidArgument("writePage outside a write");
    if (n >= m_pageCount)
        return Status::invalidArgument("page " + std::to_string(n) +
                                       " is past the end of the file");
    if (n == 0) {
        Result<DatabaseHeader> h = decodeHeader(bytes);
        if (!h.ok() || h->databaseKey != m_header.databaseKey)
            return Status::invalidArgument("page 0 must stay a Jet 4 header with the same "
                                           "database key");
    }
    if (n < m_originalPageCount && m_originals.count(n) == 0) {
        Result<PageRef> original = readPage(n);
        if (!original.ok())
            return original.status();
        m_originals.emplace(n, std::move(*original));
    }
    if (!m_cache[n])
        ++m_cachedCount;
    // A page changed earlier in this write that nobody else looks at is ours to overwrite (it
    // was made mutable below or by appendPage); any other gets a fresh copy (invariant 6).
    const bool dirty = m_dirty.count(n) != 0;
    if (dirty && m_cache[n].use_count() == 1) {
        if (&bytes != m_cache[n].get())
            *const_cast<PageBuffer*>(m_cache[n].get()) = bytes;
    } else {
        m_cache.slot(n) = std::make_shared<PageBuffer>(bytes);
    }
    if (!dirty)
        m_dirty.insert(n);
    checkInvariants();
    return {};
}

Result<PageNumber> Pager::appendPage()
{
    QW_RETURN_IF_ERROR(usable());
    if (m_state != State::Writer)
        return Status::invalidArgument("appendPage outside a write");
    if (m_pageCount >= kMaxPageCount)
        return Status::notSupported(m_path + ": a Jet 4 file cannot grow past 2 GiB");
    auto page = std::make_shared<PageBuffer>();
    page->fill(std::byte{0});
    const PageNumber n = m_pageCount++;
    m_cache.push_back(std::move(page));
    ++m_cachedCount;
    m_dirty.insert(n);
    checkInvariants();
    return n;
}

Status Pager::writeJournal()
{
    JournalHeader header;
    header.recordCount = static_cast<std::uint32_t>(m_originals.size());
    header.originalSize = std::uint64_t{m_originalPageCount} * kPageSize;
    header.salt = freshSalt();

    std::vector<std::byte>& buffer = m_journalBuffer;
    buffer.resize(kJournalHeaderSize + m_originals.size() * kRecordSize);
    encodeJournalHeader(header, MutableByteSpan(buffer).first(kJournalHeaderSize));
    std::size_t offset = kJournalHeaderSize;
    for (const auto& [n, original] : m_originals) {
        MutableByteSpan record = MutableByteSpan(buffer).subspan(offset, kRecordSize);
        writeU32(record, 0, n);
        std::memcpy(record.data() + 4, original->data(), kPageSize);
        if (m_header.databaseKey != 0 && n != 0)
            cryptPage(m_header.databaseKey, n, record.subspan(4, kPageSize));
        writeU32(record, 4 + kPageSize, recordChecksum(header.salt, record));
        offset += kRecordSize;
    }

    // The kept journal is written over in place; its directory entry was synced when it was
    // made. Anything else (a leftover from a commit that failed before touching the file, or a
    // kept journal that another process removed) is replaced by a new file, since only a new
    // file gets its entry synced.
    const bool present = m_fs.exists(journalPath(m_path));
    if (!m_journal || !present) {
        m_journal.reset();
        if (present)
            QW_RETURN_IF_ERROR(m_fs.remove(journalPath(m_path)));
        Result<std::unique_ptr<File>> journal = m_fs.open(journalPath(m_path),
                                                          OpenMode::CreateOrTruncate);
        if (!journal.ok())
            return journal.status();
        m_journal = std::move(*journal);
    }
    m_journalLive = true;
    QW_RETURN_IF_ERROR(m_journal->write(0, buffer));
    return m_journal->sync();
}

// The commit point (step 3).
Status Pager::endJournal()
{
    if (m_commitEnd == CommitEnd::ZeroJournal) {
        // From the first byte written the header may no longer guard the file; a failure
        // from here on has restoreOriginals write the journal again.
        static constexpr std::array<std::byte, kJournalHeaderSize> kZeroHeader{};
        m_journalLive = false;
        QW_RETURN_IF_ERROR(m_journal->write(0, kZeroHeader));
        return m_journal->sync();
    }
    m_journal.reset();
    QW_RETURN_IF_ERROR(m_commitEnd == CommitEnd::RemoveJournal ? m_fs.remove(journalPath(m_path))
                                                               : m_fs.removeUnsynced(journalPath(m_path)));
    m_journalLive = false;
    return {};
}

// Closes the kept journal and removes it, unless it may still guard the file.
void Pager::dropJournal()
{
    if (!m_journal)
        return;
    m_journal.reset();
    if (!m_journalLive && m_fs.exists(journalPath(m_path)))
        (void)m_fs.removeUnsynced(journalPath(m_path));
}

// Writes each run of consecutive changed pages with one call.
Status Pager::writeChangedPages()
{
    std::vector<std::byte>& run = m_runBuffer;
    run.reserve(std::min(m_dirty.size(), kMaxWritePages) * kPageSize);
    auto it = m_dirty.begin();
    while (it != m_dirty.end()) {
        const PageNumber first = *it;
        PageNumber next = first;
        run.clear();
        while (it != m_dirty.end() && *it == next && next - first < kMaxWritePages) {
            const std::size_t at = run.size();
            run.resize(at + kPageSize);
            std::memcpy(run.data() + at, m_cache[next]->data(), kPageSize);
            if (m_header.databaseKey != 0 && next != 0)
                cryptPage(m_header.databaseKey, next, MutableByteSpan(run).subspan(at, kPageSize));
            ++it;
            ++next;
        }
        QW_RETURN_IF_ERROR(m_file->write(std::uint64_t{first} * kPageSize, run));
    }
    return {};
}

Status Pager::commit()
{
    QW_RETURN_IF_ERROR(usable());
    if (m_state != State::Writer)
        return Status::invalidArgument("commit outside a write");
    if (m_dirty.empty()) {
        finishCommit();
        return {};
    }

    if (Status st = writeJournal(); !st.ok()) {
        // The file is untouched (invariant 1). A journal left behind is harmless: it holds the
        // images the file still has, and the next commit replaces it before touching the file.
        m_journal.reset();
        m_journalLive = false;
        if (m_fs.exists(journalPath(m_path)))
            (void)m_fs.remove(journalPath(m_path));
        discardChanges();
        return st;
    }
    Status st = writeChangedPages();
    if (st.ok())
        st = m_file->sync();
    if (st.ok())
        st = endJournal();
    if (!st.ok())
        return failAfterFileTouched(st);
    finishCommit();
    return {};
}

// Some pages may have reached the file: put the originals back while the journal still guards
// them, then drop the journal. If that fails too, the journal stays for the next open.
Status Pager::failAfterFileTouched(const Status& cause)
{
    Status st = restoreOriginals();
    m_journal.reset();
    if (st.ok() && m_fs.exists(journalPath(m_path)))
        st = m_fs.remove(journalPath(m_path));
    if (st.ok())
        m_journalLive = false;
    if (!st.ok()) {
        m_state = State::Error;
        return Status::ioError(cause.message() + "; rolling back failed as well: " +
                               st.message());
    }
    discardChanges();
    return cause;
}

Status Pager::restoreOriginals()
{
    // A removal whose directory sync failed may already have taken the journal away, and a
    // zeroing that failed may have left a header that no longer guards the file.
    if (!m_journalLive || !m_fs.exists(journalPath(m_path)))
        QW_RETURN_IF_ERROR(writeJournal());
    PageBuffer raw;
    for (const auto& [n, original] : m_originals) {
        raw = *original;
        if (m_header.databaseKey != 0 && n != 0)
            cryptPage(m_header.databaseKey, n, raw);
        QW_RETURN_IF_ERROR(m_file->write(std::uint64_t{n} * kPageSize, raw));
    }
    QW_RETURN_IF_ERROR(m_file->truncate(std::uint64_t{m_originalPageCount} * kPageSize));
    return m_file->sync();
}

void Pager::discardChanges()
{
    for (auto& [n, original] : m_originals)
        m_cache.slot(n) = std::move(original);
    for (PageNumber n = m_originalPageCount; n < m_pageCount; ++n)
        if (m_cache[n])
            --m_cachedCount;
    m_cache.resize(m_originalPageCount);
    m_pageCount = m_originalPageCount;
    m_originals.clear();
    m_dirty.clear();
    forgetStream();
    m_state = State::Idle;
    checkInvariants();
}

void Pager::finishCommit()
{
    if (m_dirty.count(0) != 0) {
        // writePage checked that the new page 0 decodes.
        Result<DatabaseHeader> header = decodeHeader(*m_cache[0]);
        if (header.ok())
            m_header = std::move(*header);
    }
    m_originals.clear();
    m_dirty.clear();
    forgetStream();
    m_originalPageCount = m_pageCount;
    m_state = State::Idle;
    checkInvariants();
}

Status Pager::rollback()
{
    QW_RETURN_IF_ERROR(usable());
    if (m_state != State::Writer)
        return Status::invalidArgument("rollback outside a write");
    // Nothing reaches the file before commit(), so memory is all there is to undo.
    discardChanges();
    return {};
}

Status Pager::close()
{
    if (m_state == State::Closed)
        return {};
    if (m_state == State::Writer)
        discardChanges();
    if (m_state != State::Error)
        dropJournal();
    m_journal.reset();
    m_file.reset();
    m_cache.clear();
    m_cachedCount = 0;
    m_stream.reset();
    m_aside.reset();
    forgetStream();
    m_state = State::Closed;
    return {};
}

std::string Pager::invariantViolation() const
{
    if (m_state == State::Closed || m_state == State::Error)
        return {};
    if (m_cache.size() != m_pageCount)
        return "the cache does not cover the page count";
    if (m_state == State::Idle &&
        (!m_dirty.empty() || !m_originals.empty() || m_pageCount != m_originalPageCount))
        return "invariant 4: changes held while idle";
    for (const auto& [n, original] : m_originals) {
        if (n >= m_originalPageCount || m_dirty.count(n) == 0 || !original)
            return "invariant 5: original image of page " + std::to_string(n) + " out of place";
    }
    for (PageNumber n : m_dirty) {
        if (n >= m_pageCount || !m_cache[n])
            return "invariant 5: changed page " + std::to_string(n) + " is not cached";
        if (n < m_originalPageCount && m_originals.count(n) == 0)
            return "invariant 5: changed page " + std::to_string(n) + " has no original";
    }
    for (PageNumber n = m_originalPageCount; n < m_pageCount; ++n)
        if (m_dirty.count(n) == 0)
            return "invariant 5: appended page " + std::to_string(n) + " is not marked changed";
    if (m_cache.countCached() != m_cachedCount)
        return "the count of cached pages is wrong";
    if (m_streamCount != 0 && m_streamFirst + m_streamCount > m_originalPageCount)
        return "invariant 7: the stream block covers pages past the file";
    return {};
}

void Pager::checkInvariants() const
{
#ifndef NDEBUG
    // The full check walks the cache; in debug builds that is a price worth paying.
    assert(invariantViolation().empty());
#endif
}

}  // namespace qw::jet
