// The advisory lock on an open book: while one qwbook or qwbook-cli holds it, no other one writes
// the book underneath it. Readers take no lock.
//
// An exclusive flock() on a descriptor of the book file opened for the lock alone. flock, unlike
// an fcntl record lock, belongs to that descriptor: the database opening and closing its own
// descriptors of the same file (save as, compaction) does not drop it. Who holds it is read
// from /proc/locks (the holder's process id) and /proc/<pid>/comm (its program), so no file is
// left beside the book. Where there is no flock (the Windows reader) the lock is always taken.
#pragma once

#include <string>

#include "common/status.h"

namespace qw::bookfile {

class BookLock {
public:
    BookLock() = default;
    ~BookLock() { release(); }
    BookLock(BookLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    BookLock& operator=(BookLock&& other) noexcept;
    BookLock(const BookLock&) = delete;
    BookLock& operator=(const BookLock&) = delete;

    // Takes the lock on `path`. IoError "<path> is open in <program> (process <pid>)" when another
    // holder has it (this process included, through another BookLock); NotFound when the file
    // cannot be opened (a book on another file system than the disk's: nobody else can hold it).
    static Result<BookLock> acquire(const std::string& path);
    // What a writer of `path` takes: the lock, or no lock where nobody else can hold one (acquire
    // says NotFound); the IoError naming the holder when another one has it.
    static Result<BookLock> forWriting(const std::string& path);
    bool held() const { return m_fd >= 0; }
    void release();

    // "qwbook (process 1234)" for the holder of the lock on `path`; "another program" when it
    // cannot be told; empty when nobody holds it.
    static std::string holderOf(const std::string& path);

private:
    int m_fd = -1;
};

}  // namespace qw::bookfile
