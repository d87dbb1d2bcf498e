// A file system held in memory: for tests, and for opening a book whose bytes are already in
// memory (put them in with setFile, open the path, take the result out with fileBytes).
//
// Everything is "durable" at once: there is no crash to survive here (tests that need crashes
// wrap this in tests/support/fault_file_system.h). An open handle keeps its file's bytes alive
// after remove() or rename(), as a POSIX descriptor does.
//
// Not thread-safe; one thread per instance, except that reads through open handles may run on
// several threads while nothing writes.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jet/file_system.h"

namespace qw::jet {

class MemoryFileSystem final : public FileSystem {
public:
    MemoryFileSystem() = default;
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

    Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override;
    bool exists(const std::string& path) override;
    Status remove(const std::string& path) override;
    Status rename(const std::string& from, const std::string& to) override;

    // Creates or replaces the file at `path`.
    void setFile(const std::string& path, std::vector<std::byte> bytes);
    // The file's bytes, or nullopt when there is no such file.
    std::optional<std::vector<std::byte>> fileBytes(const std::string& path) const;

private:
    // Co-owned by the directory entry and by every open handle on the file.
    using Data = std::shared_ptr<std::vector<std::byte>>;
    std::map<std::string, Data> m_files;
};

}  // namespace qw::jet
