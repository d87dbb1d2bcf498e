// The file system of this machine through POSIX calls. The only file in jet/ that includes
// platform headers.
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jet/file_system.h"

namespace qw::jet {
namespace {

Status errnoStatus(const std::string& what, const std::string& path, int err)
{
    std::string message = path + ": " + what + ": " + std::strerror(err);
    if (err == ENOENT)
        return Status::notFound(std::move(message));
    return Status::ioError(std::move(message));
}

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

Status syncDirectory(const std::string& path)
{
    const std::string dir = directoryOf(path);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errnoStatus("open directory", dir, errno);
    Status st;
    if (::fsync(fd) != 0)
        st = errnoStatus("sync directory", dir, errno);
    ::close(fd);
    return st;
}

class PosixFile final : public File {
public:
    PosixFile(int fd, std::string path, bool created)
        : m_fd(fd), m_path(std::move(path)), m_directoryPending(created)
    {
    }
    ~PosixFile() override { ::close(m_fd); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    Status read(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::pread(m_fd, buffer.data() + done, buffer.size() - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errnoStatus("read", m_path, errno);
            if (n == 0)
                return Status::ioError(m_path + ": read past the end of the file");
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

    Status write(std::uint64_t offset, std::span<const std::byte> data) override
    {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::pwrite(m_fd, data.data() + done, data.size() - done,
                                       static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return errnoStatus("write", m_path, n < 0 ? errno : EIO);
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

    Status sync() override
    {
        // fdatasync also flushes the file size, which is all the metadata a reader needs.
        int rc;
        do {
            rc = ::fdatasync(m_fd);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0)
            return errnoStatus("sync", m_path, errno);
        if (m_directoryPending) {
            QW_RETURN_IF_ERROR(syncDirectory(m_path));
            m_directoryPending = false;
        }
        return {};
    }

    Status truncate(std::uint64_t size) override
    {
        if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
            return errnoStatus("truncate", m_path, errno);
        return {};
    }

    Result<std::uint64_t> size() override
    {
        struct stat st;
        if (::fstat(m_fd, &st) != 0)
            return errnoStatus("stat", m_path, errno);
        return static_cast<std::uint64_t>(st.st_size);
    }

private:
    int m_fd;
    std::string m_path;
    bool m_directoryPending;  // created by this handle; its directory entry is not yet synced
};

class PosixFileSystem final : public FileSystem {
public:
    Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override
    {
        int flags = O_CLOEXEC;
        bool created = false;
        switch (mode) {
        case OpenMode::ReadOnly:
            flags |= O_RDONLY;
            break;
        case OpenMode::ReadWrite:
            flags |= O_RDWR;
            break;
        case OpenMode::CreateOrTruncate:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            created = !exists(path);
            break;
        }
        const int fd = ::open(path.c_str(), flags, 0644);
        if (fd < 0)
            return errnoStatus("open", path, errno);
        return std::unique_ptr<File>(std::make_unique<PosixFile>(fd, path, created));
    }

    bool exists(const std::string& path) override
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }

    Status remove(const std::string& path) override
    {
        if (::unlink(path.c_str()) != 0)
            return errnoStatus("remove", path, errno);
        return syncDirectory(path);
    }

    Status removeUnsynced(const std::string& path) override
    {
        if (::unlink(path.c_str()) != 0)
            return errnoStatus("remove", path, errno);
        return {};
    }

    Status rename(const std::string& from, const std::string& to) override
    {
        if (::rename(from.c_str(), to.c_str()) != 0)
            return errnoStatus("rename to " + to, from, errno);
        QW_RETURN_IF_ERROR(syncDirectory(to));
        if (directoryOf(from) != directoryOf(to))
            return syncDirectory(from);
        return {};
    }
};

}  // namespace

FileSystem& defaultFileSystem()
{
    static PosixFileSystem fs;
    return fs;
}

}  // namespace qw::jet
