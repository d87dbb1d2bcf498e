// A file system for tests that fails chosen writes or syncs and simulates power loss, wrapped
// around another file system (usually jet::MemoryFileSystem), in the manner of SQLite's test6.c
// and test_vfs.c and LevelDB's fault-injection env.
//
// It keeps its own model of what is durable:
//   - a file's data is durable up to its last successful File::sync(); later writes and
//     truncates are pending;
//   - directory entries (create, remove, rename) are durable after a directory sync, which
//     remove(), rename() and the first sync of a file created through open() perform, as the
//     FileSystem contract says. A directory sync makes every entry durable (one directory).
//
// Counters: every File::write is a write; every File::sync and every directory sync is a sync.
// Faults count from the call that sets them. A failed write changes nothing; a failed sync leaves
// its data pending. After losePowerAtSync(n), the n-th sync never completes and every later call
// fails with IoError until crash() models the reboot.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jet/file_system.h"

namespace qw::test {

class FaultFileSystem final : public jet::FileSystem {
public:
    // `base` holds the live bytes and must outlive this object. Files already in it count as
    // durable.
    explicit FaultFileSystem(jet::FileSystem& base) : m_base(base) {}
    FaultFileSystem(const FaultFileSystem&) = delete;
    FaultFileSystem& operator=(const FaultFileSystem&) = delete;

    Result<std::unique_ptr<jet::File>> open(const std::string& path, jet::OpenMode mode) override;
    bool exists(const std::string& path) override;
    Status remove(const std::string& path) override;
    // The removal stays pending until the next directory sync.
    Status removeUnsynced(const std::string& path) override;
    Status rename(const std::string& from, const std::string& to) override;

    enum class Persistence { Once, FromThenOn };
    // The n-th write (n >= 1) from now fails; with FromThenOn, so does every later one.
    void failWrite(int n, Persistence persistence);
    void failSync(int n, Persistence persistence);
    // The n-th sync from now loses power instead of completing.
    void losePowerAtSync(int n);
    void clearFaults();

    int writeCount() const { return m_writeCount; }
    int syncCount() const { return m_syncCount; }
    bool powerLost() const { return m_powerLost; }

    struct CrashOptions {
        // false: exactly what was synced survives. true: each pending write independently
        // survives or not, pending directory changes all survive or none do.
        bool keepSomeUnsynced = false;
        // With keepSomeUnsynced: a surviving write may keep only some of its 512-byte sectors.
        bool tearWrites = false;
        std::uint32_t seed = 0;
    };
    // The reboot after a power loss (or pulling the plug now): rewrites the base file system to
    // what survives, clears every fault and kills every handle opened before.
    void crash(const CrashOptions& options);

private:
    class FaultFile;
    struct PendingOp {
        bool truncate = false;
        std::uint64_t offset = 0;  // or the new size of a truncate
        std::vector<std::byte> data;
    };
    // One file's contents as the model sees them; shared by directory entries and open handles.
    struct Inode {
        std::vector<std::byte> synced;
        std::vector<PendingOp> pending;
    };
    using InodeRef = std::shared_ptr<Inode>;

    Status check(int generation) const;
    Status countWrite();
    Status countSync();  // IoError when this sync fails or loses power
    Status syncDirectory();
    InodeRef adopt(const std::string& path);
    static void apply(std::vector<std::byte>& bytes, const PendingOp& op);

    jet::FileSystem& m_base;
    std::map<std::string, InodeRef> m_live;
    std::map<std::string, InodeRef> m_durable;
    int m_generation = 0;
    int m_writeCount = 0;
    int m_syncCount = 0;
    int m_failWriteAt = 0;  // 0 = none
    bool m_failWritesAfter = false;
    int m_failSyncAt = 0;
    bool m_failSyncsAfter = false;
    int m_losePowerAt = 0;
    bool m_powerLost = false;
};

}  // namespace qw::test
