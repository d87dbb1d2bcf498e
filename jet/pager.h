// The pager: page cache, rollback journal and page encryption of one open Jet 4 file. It is the
// only code that writes the database file or its journal; every layer above sees clear pages
// through PageStore (page_store.h).
//
// A write (beginWrite .. commit) keeps its changed pages in memory. commit() then:
//   1. writes the original image of every changed page that exists in the file, with the
//      original file size, to the journal `path + "-journal"` in one write call, and syncs it
//      (the first sync of a new journal also syncs its directory entry);
//   2. writes the changed and appended pages to the database file and syncs it;
//   3. ends the journal. This is the commit point. How (CommitEnd):
//      - ZeroJournal (the default): overwrites the journal's header with zeros and syncs the
//        journal. The file stays for the next commit and is removed by close(), so a commit
//        needs no directory sync at all: three syncs, and durable;
//      - RemoveJournal: removes the journal and syncs its directory (four syncs, durable);
//      - RemoveJournalUnsynced: removes it without the directory sync (three syncs): a crash
//        soon after may bring the journal back, and the next open then undoes that statement,
//        whole. QWBOOK_SYNC_DIRECTORY=0 (common::syncDirectoryOnCommit) chooses it.
// Pages appended by the write need no original image: truncating to the original size undoes them.
//
// Journal layout (little-endian):
//
//   offset  size  field
//        0     8  magic "qwJetJnl"
//        8     4  page size, 4096
//       12     4  record count n
//       16     8  original size of the database file in bytes
//       24     4  salt, fresh for every journal
//       28     4  CRC-32 of bytes 0..27
//       32     n  records of 4104 bytes:
//                   0     4  page number
//                   4  4096  the page as it was in the file (still encrypted if the file is)
//                4100     4  CRC-32 of salt, page number and page
//
// A journal that exists when the file is opened is HOT if its header is valid: its records are
// written back (up to the first record that fails its check, which can only be one whose sync
// never completed, and then no database page was overwritten), the file is truncated to the
// original size and synced, and the journal is removed. A journal with an invalid or short header
// was never synced, so the database was not touched: it is simply removed.
//
// Invariants:
//   1. No page of the database file is overwritten before its original image is in the journal
//      and the journal is synced.
//   2. The journal is ended (zeroed or removed) only after the database file is synced.
//   3. After a crash, reopening leaves the file exactly as it was before or after the statement
//      in progress; every statement whose commit returned OK is in it (with
//      RemoveJournalUnsynced, every one but possibly the last).
//   4. Between public calls in Idle, the cache holds only clear images of file pages and
//      pageCount() is the file size / 4096. A journal on disk then has a zeroed header (kept
//      between commits) or holds only images the file already has (a failed journal write that
//      could not be removed); the next commit writes over it or removes it first.
//   5. In Writer, every changed page below the original page count has its original image
//      in memory, and every changed or appended page is cached (dirty pages are never evicted).
//   6. A PageRef handed out is never modified (copy on write).
//   7. The stream block, which readPageOnce reads ahead into and reuses while no PageRef into it
//      is held, holds pages below the original page count as the file holds them. It may hold
//      the old image of a page changed in the open write, which readPageOnce never returns since
//      that page is cached; commit and rollback forget the block. The same holds for the aside
//      page, which takes a single page read behind the block without dropping the block.
//
// States (between public calls only Idle, Writer, Error and Closed are seen):
//
//   Idle --beginWrite--> Writer --rollback--> Idle
//   Writer --commit--> JournalSynced --pages written, file synced--> FileSynced
//   FileSynced --journal removed--> Idle                     (commit returns OK)
//   Writer / JournalSynced --failure--> Idle                 (nothing reached the file)
//   FileSynced or a failed page write --failure, originals restored from memory--> Idle
//   ... --failure while restoring--> Error                   (the hot journal stays on disk)
//   any --close--> Closed
//
// In Error every call returns IoError; only close() (or destruction) is allowed, and reopening the
// file rolls the journal back.
//
// Not thread-safe; one instance per open file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/status.h"
#include "jet/file_system.h"
#include "jet/header_page.h"
#include "jet/page_slots.h"
#include "jet/page_store.h"

namespace qw::jet {

class Pager final : public PageStore {
public:
    // Opens an existing Jet 4 file, first rolling back a hot journal (which needs write access
    // even when `readOnly`). NotADatabase when the size is not a positive multiple of 4096 or page
    // 0 is not a Jet 4 header. `fs` must outlive the pager.
    static Result<std::unique_ptr<Pager>> open(FileSystem& fs, const std::string& path,
                                               bool readOnly);
    // Creates a new file holding only `page0` (an encoded Jet 4 header), durably, and opens it
    // for writing. InvalidArgument when the file exists or `page0` is not a Jet 4 header.
    static Result<std::unique_ptr<Pager>> create(FileSystem& fs, const std::string& path,
                                                 const PageBuffer& page0);

    static std::string journalPath(const std::string& path) { return path + "-journal"; }

    ~Pager() override;
    Pager(const Pager&) = delete;
    Pager& operator=(const Pager&) = delete;

    PageNumber pageCount() const override { return m_pageCount; }
    Result<PageRef> readPage(PageNumber n) override;
    // A cached page as readPage gives it; any other is read ahead into the stream block (below)
    // and not cached.
    Result<PageRef> readPageOnce(PageNumber n) override;
    // Reads the file itself: outside a write, the cache holds only what the file holds.
    AsideReader asideReader() override;
    Status beginWrite() override;
    // Page 0 may be rewritten (password) but must keep its database key (InvalidArgument).
    Status writePage(PageNumber n, const PageBuffer& bytes) override;
    Result<PageNumber> appendPage() override;
    Status commit() override;
    Status rollback() override;
    bool inWrite() const override { return m_state == State::Writer; }

    // Rolls back an open write and closes the files. Allowed in every state.
    Status close();

    // The header as of the last commit.
    const DatabaseHeader& header() const { return m_header; }
    bool readOnly() const { return m_readOnly; }
    bool inErrorState() const { return m_state == State::Error; }

    // Clean pages kept beyond this are dropped; changed pages always stay. Default 32 MiB.
    void setCacheCapacity(std::size_t pages) { m_cacheCapacity = std::max<std::size_t>(pages, 1); }
    std::size_t cachedPageCount() const { return m_cachedCount; }

    // How a commit ends its journal (step 3 above). Default ZeroJournal, or
    // RemoveJournalUnsynced when common::syncDirectoryOnCommit() is off.
    enum class CommitEnd { ZeroJournal, RemoveJournal, RemoveJournalUnsynced };
    void setCommitEnd(CommitEnd end) { m_commitEnd = end; }
    CommitEnd commitEnd() const { return m_commitEnd; }

    // An empty string when the invariants above hold, else the first one broken. Costs a pass
    // over the cache; tests call it, and checkInvariants() asserts it in debug builds.
    std::string invariantViolation() const;
    void checkInvariants() const;

private:
    enum class State { Idle, Writer, Error, Closed };

    Pager(FileSystem& fs, std::string path, std::unique_ptr<File> file, DatabaseHeader header,
          PageNumber pageCount, bool readOnly);

    Status usable() const;
    Status readIntoCache(PageNumber n);
    Status readIntoStream(PageNumber n);
    Status readIntoAside(PageNumber n);
    void forgetStream() { m_streamCount = 0; m_asideValid = false; }
    void insertClean(PageNumber n, PageRef page);
    void evictIfFull();
    Status writeJournal();
    Status endJournal();
    void dropJournal();
    Status writeChangedPages();
    Status failAfterFileTouched(const Status& cause);
    Status restoreOriginals();
    void discardChanges();
    void finishCommit();

    FileSystem& m_fs;
    std::string m_path;
    std::unique_ptr<File> m_file;
    DatabaseHeader m_header;
    bool m_readOnly;
    State m_state = State::Idle;
    CommitEnd m_commitEnd = CommitEnd::ZeroJournal;
    std::unique_ptr<File> m_journal;  // the kept journal, open between commits
    bool m_journalLive = false;       // its header on disk may be valid (it guards the file)

    PageNumber m_pageCount;
    PageNumber m_originalPageCount;   // the file's page count when the write began
    PageSlots m_cache;                // by page number; null = not cached
    std::size_t m_cachedCount = 0;
    std::size_t m_cacheCapacity = 8192;
    std::size_t m_evictHand = 0;      // where the next eviction sweep starts
    PageNumber m_nextSequential = 0;  // a miss here continues a sequential scan
    std::size_t m_readAhead = 1;      // pages to read on the next sequential miss

    // readPageOnce's read-ahead, reused in place when no PageRef into it is held (invariant 7).
    std::shared_ptr<PageBuffer[]> m_stream;
    PageNumber m_streamFirst = 0;
    std::size_t m_streamCount = 0;     // pages of m_stream that hold [m_streamFirst, +count)
    PageNumber m_streamNext = 0;       // a stream miss at or a little past here is sequential
    std::size_t m_streamRun = 1;       // pages to read on the next sequential stream miss
    // A page read behind the stream block (the shared page of a long value's last piece).
    std::shared_ptr<PageBuffer> m_aside;
    PageNumber m_asidePage = 0;
    bool m_asideValid = false;

    // Reused by every commit, so a statement costs no fresh buffers for its I/O.
    std::vector<std::byte> m_journalBuffer;
    std::vector<std::byte> m_runBuffer;

    std::set<PageNumber> m_dirty;                // changed or appended in this write
    std::map<PageNumber, PageRef> m_originals;   // clear original of each changed file page
};

}  // namespace qw::jet
