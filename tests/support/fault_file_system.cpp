/*
 * Wraps a base file system and mirrors it with a model of what would survive a crash. Every handle
 * is a FaultFile that writes through to the base, so reads and sizes are live. Each write or
 * truncate is also recorded as a pending operation on an Inode that the handle shares with the
 * path maps, and a successful sync folds those operations into the inode's synced bytes. m_live
 * follows the current directory, while m_durable is the snapshot taken at the last directory sync.
 * crash() rebuilds the base from the survivors and increments the generation, so every earlier
 * handle fails from then on.
 */
#include "support/fault_file_system.h"

#include <algorithm>
#include <random>
#include <set>

namespace qw::test {

using jet::File;
using jet::OpenMode;

class FaultFileSystem::FaultFile final : public File {
public:
    // Records the generation current at open, so check() can refuse this handle after a crash.
    // created marks a file that is new in the directory; its first successful sync also syncs the
    // directory.
    FaultFile(FaultFileSystem& fs, std::unique_ptr<File> base, InodeRef inode, bool created)
        : m_fs(fs), m_base(std::move(base)), m_inode(std::move(inode)),
          m_generation(fs.m_generation), m_directoryPending(created)
    {
    }

    Status read(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        QW_RETURN_IF_ERROR(m_fs.check(m_generation));
        return m_base->read(offset, buffer);
    }

    Status write(std::uint64_t offset, std::span<const std::byte> data) override
    {
        QW_RETURN_IF_ERROR(m_fs.check(m_generation));
        // Counting happens before the base is touched, so an injected failure leaves both the base
        // and the model unchanged. The operation is recorded as pending only after the base write
        // has succeeded.
        QW_RETURN_IF_ERROR(m_fs.countWrite());
        QW_RETURN_IF_ERROR(m_base->write(offset, data));
        m_inode->pending.push_back({false, offset, {data.begin(), data.end()}});
        return {};
    }

    Status sync() override
    {
        QW_RETURN_IF_ERROR(m_fs.check(m_generation));
        QW_RETURN_IF_ERROR(m_fs.countSync());
        // If countSync or the base sync fails, the pending list is kept for a later attempt.
        // Operations are folded in order, so a truncate to 0 followed by a write of 5 bytes at
        // offset 0 leaves exactly those 5 bytes.
        QW_RETURN_IF_ERROR(m_base->sync());
        for (const PendingOp& op : m_inode->pending)
            apply(m_inode->synced, op);
        m_inode->pending.clear();
        // If the directory sync fails, the file's data is already synced but the flag stays set,
        // so the next sync of this handle tries the directory again.
        if (m_directoryPending) {
            QW_RETURN_IF_ERROR(m_fs.syncDirectory());
            m_directoryPending = false;
        }
        return {};
    }

    Status truncate(std::uint64_t size) override
    {
        // Truncates do not pass through countWrite, so failWrite never hits them. The new size is
        // stored in the operation's offset.
        QW_RETURN_IF_ERROR(m_fs.check(m_generation));
        QW_RETURN_IF_ERROR(m_base->truncate(size));
        m_inode->pending.push_back({true, size, {}});
        return {};
    }

    Result<std::uint64_t> size() override
    {
        QW_RETURN_IF_ERROR(m_fs.check(m_generation));
        return m_base->size();
    }

private:
    FaultFileSystem& m_fs;
    std::unique_ptr<File> m_base;
    InodeRef m_inode;
    int m_generation;
    bool m_directoryPending;
};

// A power loss is reported before a stale generation, and every call on the model fails while it
// lasts.
Status FaultFileSystem::check(int generation) const
{
    if (m_powerLost)
        return Status::ioError("the power is off");
    if (generation != m_generation)
        return Status::ioError("the handle was opened before a crash");
    return {};
}

Status FaultFileSystem::countWrite()
{
    ++m_writeCount;
    // Example: with 5 writes done, failWrite(2, Once) sets m_failWriteAt to 7, so only the 7th
    // write fails; with FromThenOn, writes 7, 8 and onward all fail. The count also advances on
    // failed writes.
    if (m_failWriteAt != 0 &&
        (m_writeCount == m_failWriteAt || (m_failWritesAfter && m_writeCount > m_failWriteAt)))
        return Status::ioError("injected write failure #" + std::to_string(m_writeCount));
    return {};
}

Status FaultFileSystem::countSync()
{
    ++m_syncCount;
    // Once power is lost, m_powerLost stays set until crash(), so every later check() fails.
    if (m_losePowerAt != 0 && m_syncCount == m_losePowerAt) {
        m_powerLost = true;
        return Status::ioError("power lost at sync #" + std::to_string(m_syncCount));
    }
    if (m_failSyncAt != 0 &&
        (m_syncCount == m_failSyncAt || (m_failSyncsAfter && m_syncCount > m_failSyncAt)))
        return Status::ioError("injected sync failure #" + std::to_string(m_syncCount));
    return {};
}

// Counts as a sync, so it too can fail or lose power. On success, the live map is copied into the
// durable one; the two share inode pointers, and file data stays governed by each inode's own
// synced bytes.
Status FaultFileSystem::syncDirectory()
{
    QW_RETURN_IF_ERROR(countSync());
    m_durable = m_live;
    return {};
}

// Brings a file the model has not seen yet into both maps, treating its current base bytes as
// durable. If the size or the read fails, the file is modeled as empty.
FaultFileSystem::InodeRef FaultFileSystem::adopt(const std::string& path)
{
    auto it = m_live.find(path);
    if (it != m_live.end())
        return it->second;
    auto inode = std::make_shared<Inode>();
    Result<std::unique_ptr<File>> f = m_base.open(path, OpenMode::ReadOnly);
    if (f.ok()) {
        Result<std::uint64_t> size = (*f)->size();
        if (size.ok()) {
            inode->synced.resize(static_cast<std::size_t>(*size));
            if (!(*f)->read(0, inode->synced).ok())
                inode->synced.clear();
        }
    }
    m_live[path] = inode;
    m_durable[path] = inode;
    return inode;
}

Result<std::unique_ptr<File>> FaultFileSystem::open(const std::string& path, OpenMode mode)
{
    QW_RETURN_IF_ERROR(check(m_generation));
    // The file is adopted before the base opens it, so that truncating an existing file can be
    // modeled as a pending truncate on its old durable bytes.
    const bool existed = m_live.count(path) != 0 || m_base.exists(path);
    if (existed)
        adopt(path);
    Result<std::unique_ptr<File>> base = m_base.open(path, mode);
    if (!base.ok())
        return base.status();
    bool created = false;
    // An existing file gets a pending truncate to 0 on its shared inode. A new path gets a fresh
    // inode that is only in m_live, so it is not durable until a directory sync.
    if (mode == OpenMode::CreateOrTruncate) {
        if (existed) {
            m_live[path]->pending.push_back({true, 0, {}});
        } else {
            m_live[path] = std::make_shared<Inode>();
            created = true;
        }
    }
    return std::unique_ptr<File>(
        std::make_unique<FaultFile>(*this, std::move(*base), m_live[path], created));
}

bool FaultFileSystem::exists(const std::string& path) { return m_base.exists(path); }

// The file is adopted first so that m_durable still holds its bytes for a crash. If the base
// removal fails, the live entry is dropped only when the base no longer has the file. A successful
// removal is followed by a directory sync.
Status FaultFileSystem::remove(const std::string& path)
{
    QW_RETURN_IF_ERROR(check(m_generation));
    adopt(path);
    if (Status st = m_base.remove(path); !st.ok()) {
        if (!m_base.exists(path))
            m_live.erase(path);
        return st;
    }
    m_live.erase(path);
    return syncDirectory();
}

// Unlike remove(), this leaves m_durable untouched, so a crash before the next directory sync
// brings the file back.
Status FaultFileSystem::removeUnsynced(const std::string& path)
{
    QW_RETURN_IF_ERROR(check(m_generation));
    adopt(path);
    Status st = m_base.remove(path);
    if (st.ok() || !m_base.exists(path))
        m_live.erase(path);
    return st;
}

Status FaultFileSystem::rename(const std::string& from, const std::string& to)
{
    QW_RETURN_IF_ERROR(check(m_generation));
    // Both names are adopted, so a file replaced at `to` keeps its durable entry. The inode then
    // moves in m_live, which lets handles open on `from` keep writing into the renamed file.
    adopt(from);
    if (m_base.exists(to))
        adopt(to);
    QW_RETURN_IF_ERROR(m_base.rename(from, to));
    m_live[to] = m_live[from];
    m_live.erase(from);
    return syncDirectory();
}

void FaultFileSystem::failWrite(int n, Persistence persistence)
{
    // The fault is counted from the current total, so n = 1 means the very next write.
    m_failWriteAt = m_writeCount + n;
    m_failWritesAfter = persistence == Persistence::FromThenOn;
}

void FaultFileSystem::failSync(int n, Persistence persistence)
{
    m_failSyncAt = m_syncCount + n;
    m_failSyncsAfter = persistence == Persistence::FromThenOn;
}

void FaultFileSystem::losePowerAtSync(int n) { m_losePowerAt = m_syncCount + n; }

void FaultFileSystem::clearFaults()
{
    m_failWriteAt = 0;
    m_failWritesAfter = false;
    m_failSyncAt = 0;
    m_failSyncsAfter = false;
    m_losePowerAt = 0;
}

// A truncate resizes the bytes, padding with zeros when it grows them. A write first extends the
// bytes to its end: writing 3 bytes at offset 12 into 10 bytes gives 15 bytes, with bytes 10 and
// 11 set to zero.
void FaultFileSystem::apply(std::vector<std::byte>& bytes, const PendingOp& op)
{
    if (op.truncate) {
        bytes.resize(static_cast<std::size_t>(op.offset), std::byte{0});
        return;
    }
    const std::size_t end = static_cast<std::size_t>(op.offset) + op.data.size();
    if (bytes.size() < end)
        bytes.resize(end, std::byte{0});
    std::copy(op.data.begin(), op.data.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(op.offset));
}

void FaultFileSystem::crash(const CrashOptions& options)
{
    // One generator seeded from the options decides every outcome, so the same seed and the same
    // history give the same survivors. The directory choice is drawn first, then one draw per
    // pending operation, in path order.
    std::mt19937 rng(options.seed);
    const bool keepDirectory = options.keepSomeUnsynced && rng() % 2 == 0;
    const std::map<std::string, InodeRef>& survivors = keepDirectory ? m_live : m_durable;

    std::map<std::string, std::vector<std::byte>> contents;
    for (const auto& [path, inode] : survivors) {
        std::vector<std::byte> bytes = inode->synced;
        if (options.keepSomeUnsynced) {
            for (const PendingOp& op : inode->pending) {
                // Choice 0 drops the operation, 1 keeps it whole, and 2 (drawn only with
                // tearWrites) tears it. A truncate is never torn: it is applied under 1 or 2 and
                // dropped under 0.
                const unsigned choice = rng() % (options.tearWrites ? 3 : 2);
                if (choice == 1 || op.truncate) {
                    if (choice != 0)
                        apply(bytes, op);
                    continue;
                }
                if (choice == 2) {
                    constexpr std::size_t kSector = 512;
                    // Each 512-byte sector survives with even odds, and the last piece may be
                    // shorter. A 1300-byte write splits into pieces at 0, 512 and 1024, the last
                    // one 276 bytes long.
                    for (std::size_t at = 0; at < op.data.size(); at += kSector) {
                        if (rng() % 2 != 0)
                            continue;
                        const std::size_t len = std::min(kSector, op.data.size() - at);
                        PendingOp piece{false, op.offset + at,
                                        {op.data.begin() + static_cast<std::ptrdiff_t>(at),
                                         op.data.begin() + static_cast<std::ptrdiff_t>(at + len)}};
                        apply(bytes, piece);
                    }
                }
            }
        }
        contents[path] = std::move(bytes);
    }

    std::set<std::string> known;
    for (const auto& entry : m_live)
        known.insert(entry.first);
    for (const auto& entry : m_durable)
        known.insert(entry.first);
    // Every path either map knows is deleted from the base, so a file that did not survive
    // disappears. Base files the model never touched are left alone.
    for (const std::string& path : known)
        if (m_base.exists(path))
            (void)m_base.remove(path);

    m_live.clear();
    m_durable.clear();
    // Write errors are ignored here. Each survivor becomes both live and durable with nothing
    // pending.
    for (auto& [path, bytes] : contents) {
        Result<std::unique_ptr<File>> f = m_base.open(path, OpenMode::CreateOrTruncate);
        if (f.ok())
            (void)(*f)->write(0, bytes);
        auto inode = std::make_shared<Inode>();
        inode->synced = std::move(bytes);
        m_live[path] = inode;
        m_durable[path] = inode;
    }
    // Incrementing the generation makes every earlier handle fail check(). Power comes back and
    // the faults are cleared, but the write and sync counts continue from where they were.
    ++m_generation;
    m_powerLost = false;
    clearFaults();
}

}  // namespace qw::test
