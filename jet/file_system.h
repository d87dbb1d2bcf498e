// The file system under the pager: the only way jet/ touches files, so tests can put an
// in-memory or a fault-injecting one in its place (tests/support/).
//
// Durability contract, which the pager's journal relies on:
//   1. File::sync() makes every write and truncate on that file durable. The first sync of a
//      file that this handle created (OpenMode::CreateOrTruncate on a missing path) also makes
//      the file's directory entry durable, so a synced new file survives a crash.
//   2. FileSystem::remove() and rename() return only after the directory change is durable.
//      When they fail, the change may or may not have happened: check exists().
//   3. Nothing else is durable before it is synced.
//
// Implementations: posix_file_system.cpp (defaultFileSystem), memory_file_system.h, and
// tests/support/fault_file_system.h. Not thread-safe; use one thread per file system object.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/status.h"

namespace qw::jet {

class File {
public:
    virtual ~File() = default;
    // Reads exactly buffer.size() bytes at `offset`; IoError on a short read.
    virtual Status read(std::uint64_t offset, std::span<std::byte> buffer) = 0;
    // Writes all of `data` at `offset`, growing the file (with zeros in any gap) as needed.
    virtual Status write(std::uint64_t offset, std::span<const std::byte> data) = 0;
    virtual Status sync() = 0;
    virtual Status truncate(std::uint64_t size) = 0;
    virtual Result<std::uint64_t> size() = 0;
};

// ReadOnly and ReadWrite need an existing file (NotFound otherwise).
enum class OpenMode { ReadOnly, ReadWrite, CreateOrTruncate };

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) = 0;
    virtual bool exists(const std::string& path) = 0;
    // Durable removal (contract 2). NotFound when there is no such file.
    virtual Status remove(const std::string& path) = 0;
    // Removal that may still be undone by a crash until the directory is next synced.
    virtual Status removeUnsynced(const std::string& path) { return remove(path); }
    // Atomic replacement of `to` by `from`, including syncing the directory.
    virtual Status rename(const std::string& from, const std::string& to) = 0;
};

// The real file system of this machine.
FileSystem& defaultFileSystem();

}  // namespace qw::jet
