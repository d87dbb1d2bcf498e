#include "bookfile/book_lock.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace qw::bookfile {

BookLock& BookLock::operator=(BookLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

#ifdef _WIN32

Result<BookLock> BookLock::acquire(const std::string&)
{
    return BookLock();
}

void BookLock::release() {}

std::string BookLock::holderOf(const std::string&)
{
    return {};
}

#else

namespace {

// The pid of the FLOCK holder of the file (device, inode) in /proc/locks; 0 when none is listed.
long flockHolder(dev_t device, ino_t inode)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF" (devices in hexadecimal)
        std::istringstream in(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        if (!(in >> number >> kind) || kind == "->" || kind != "FLOCK")
            continue;
        if (!(in >> mode >> access >> pid >> file))
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long node = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3)
            continue;
        if (node == static_cast<unsigned long long>(inode) && major == ::major(device) && minor == ::minor(device))
            return pid;
    }
    return 0;
}

std::string programOf(long pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

Result<BookLock> BookLock::acquire(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Status::notFound("cannot open " + path + " to lock it: " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            return Status::ioError("cannot lock " + path + ": " + std::strerror(error));
        const std::string holder = holderOf(path);
        return Status::ioError(path + " is open in " + (holder.empty() ? "another program" : holder));
    }
    BookLock lock;
    lock.m_fd = fd;
    return lock;
}

void BookLock::release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

std::string BookLock::holderOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    const long pid = flockHolder(st.st_dev, st.st_ino);
    if (pid <= 0) {
        // Not listed (no /proc): ask the lock itself.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        ::close(fd);
        return free ? std::string() : std::string("another program");
    }
    const std::string program = programOf(pid);
    return (program.empty() ? std::string("a program") : program) + " (process " + std::to_string(pid) + ")";
}

#endif

Result<BookLock> BookLock::forWriting(const std::string& path)
{
    auto lock = acquire(path);
    if (!lock.ok() && lock.status().code() == StatusCode::NotFound)
        return BookLock();
    return lock;
}

}  // namespace qw::bookfile
