// Reading a table's rows with one memo/OLE column left in the file: a book opens by reading its
// page rows' small columns and where each picture lives, and reads a picture when it is shown.
// A LongValueRef is the column's stored field itself (long_values.h), so reading it later costs
// no search for the row.
//
// A large table is shared with a second thread. The pages go in runs: the caller's thread takes
// runs from the front, through the store; the helper takes them from the back, through the
// store's aside reader, and stops at the first run it cannot take whole (a moved row, a value
// outside its row, anything that does not read). That run is then taken by the caller, after the
// front ones, so every row and every error comes out as one pass would give them, and a helper
// that gets no processor leaves its runs to the caller. The helper starts when the read is
// begun, so a caller with other reading to do (a book's settings) gets the rows' reading for free.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

#include "jet/long_values.h"
#include "jet/table.h"
#include "jet/usage_map.h"

namespace qw::jet {

namespace {

// Below this many pages a second thread costs more than it saves (a book of about 2,000 pages).
constexpr std::size_t kSharedScanPages = 32;
constexpr std::size_t kRunPages = 4;

std::atomic<bool> helperFirst{false};

// The helpers' thread: one for the process, started at its first large read and then parked.
// Starting a thread for each book opened costs more than a wake-up, and the helper's first
// moments are its best ones (the caller is still reading the book's settings).
class HelperThread {
public:
    static HelperThread& instance()
    {
        // Never destroyed: the thread parks until the process ends.
        static HelperThread* helper = new HelperThread;
        return *helper;
    }

    // Runs `job` on the thread and returns its ticket; 0 when the thread is busy with another
    // read (the caller then does without).
    std::uint64_t start(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        if (m_job || m_finished != m_started)
            return 0;
        m_job = std::move(job);
        m_wake.notify_one();
        return ++m_started;
    }

    // Waits until the job of `ticket` has ended.
    void wait(std::uint64_t ticket)
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_finished >= ticket; });
    }

private:
    HelperThread()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return static_cast<bool>(m_job); });
            std::function<void()> job = std::move(m_job);
            m_job = nullptr;
            lock.unlock();
            job();
            lock.lock();
            ++m_finished;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::function<void()> m_job;
    std::uint64_t m_started = 0;
    std::uint64_t m_finished = 0;
};

bool isWholeNumber(ColumnType t)
{
    return t == ColumnType::Byte || t == ColumnType::Integer || t == ColumnType::Long;
}

// True when the row's `columns` and `keyColumns` read without the store: no value of theirs is
// kept outside the row.
bool readsAlone(const RowView& row, const TableDefinition& def, std::span<const int> columns,
                std::span<const int> keyColumns)
{
    for (std::span<const int> list : {columns, keyColumns})
        for (int i : list) {
            const ColumnDefinition& c = def.columns[static_cast<std::size_t>(i)];
            if (!isLongValueType(c.type))
                continue;
            auto field = row.field(c);
            if (!field.ok())
                return false;
            if (!*field)
                continue;
            auto header = LongValueHeader::decode(**field);
            if (!header.ok() || header->kind != LongValueKind::Inline)
                return false;
        }
    return true;
}

}  // namespace

class Table::RowsLocating final : public PendingLocatedRows {
public:
    RowsLocating(Table& table, std::span<const int> columns, const ColumnDefinition& located,
                 std::vector<PageNumber> pages);
    ~RowsLocating() override;

    Result<LocatedRows> finish() override;

private:
    using Visitor = std::function<bool(RowPointer, const RowView&)>;

    // Appends the row to `out` (its key to `keys` unless rows sort by number); false with
    // `failed` set when it does not read. Alone (the helper), a row that needs the store is
    // refused instead.
    bool takeRow(const RowView& row, LocatedRows& out, std::vector<Bytes>& keys, std::vector<Value>& scratch,
                 Status& failed, bool alone);
    std::span<const PageNumber> runPages(std::size_t run) const;
    void help();
    Status scanRun(std::size_t run, const Visitor& visit, const Status& failed);
    LocatedRows inKeyOrder(LocatedRows rows, const std::vector<Bytes>& keys);

    Table& m_table;
    const std::vector<int> m_columns;
    const ColumnDefinition& m_located;
    const RealIndexDefinition* m_pk;
    const std::vector<int> m_keyColumns;
    // Where the key column is among m_columns when rows sort by number (one ascending
    // whole-number key column asked for, as a book's record id); else -1.
    std::ptrdiff_t m_numberKey = -1;
    const std::vector<PageNumber> m_pages;
    const PageNumber m_pageCount;
    const std::size_t m_expected;
    const std::size_t m_runCount;
    bool m_finished = false;

    std::mutex m_claims;
    std::size_t m_front = 0;  // runs [0, m_front) are the caller's
    std::size_t m_back;       // runs [m_back, m_runCount) the helper's
    AsideReader m_aside;
    LocatedRows m_later;
    std::vector<Bytes> m_laterKeys;
    std::vector<std::pair<std::size_t, std::size_t>> m_laterRuns;  // rows of m_later, last run first
    std::optional<std::size_t> m_leftRun;                          // the run the helper could not take
    std::uint64_t m_helper = 0;  // the helper's ticket for this read; waited for before anything goes
};

Table::RowsLocating::RowsLocating(Table& table, std::span<const int> columns, const ColumnDefinition& located,
                                  std::vector<PageNumber> pages)
    : m_table(table)
    , m_columns(columns.begin(), columns.end())
    , m_located(located)
    , m_pk(table.m_def.primaryKey())
    , m_keyColumns(table.keyColumnIndexes(m_pk))
    , m_pages(std::move(pages))
    , m_pageCount(table.m_store.pageCount())
    , m_expected(std::min<std::size_t>(table.m_def.rowCount, std::size_t{m_pageCount} * 255))
    , m_runCount((m_pages.size() + kRunPages - 1) / kRunPages)
    , m_back(m_runCount)
{
    if (m_pk && m_pk->keyColumns.size() == 1 && m_keyColumns.size() == 1 && m_pk->keyColumns.front().order == 0x01 &&
        isWholeNumber(table.m_def.columns[static_cast<std::size_t>(m_keyColumns.front())].type)) {
        const auto asked = std::find(m_columns.begin(), m_columns.end(), m_keyColumns.front());
        if (asked != m_columns.end())
            m_numberKey = asked - m_columns.begin();
    }
    m_later.width = m_columns.size();
    if (m_pages.size() < kSharedScanPages || !(m_aside = table.m_store.asideReader()))
        return;
    // Reserved here: memory this thread used before is warm, a new thread's is not.
    m_later.values.reserve(m_expected / 2 * m_columns.size());
    m_later.located.reserve(m_expected / 2);
    m_helper = HelperThread::instance().start([this] { help(); });
    if (m_helper != 0 && helperFirst.load())
        HelperThread::instance().wait(m_helper);
}

Table::RowsLocating::~RowsLocating()
{
    {
        std::lock_guard lock(m_claims);
        m_back = m_front;  // a helper still running stops at its next run
    }
    if (m_helper != 0)
        HelperThread::instance().wait(m_helper);
}

bool Table::RowsLocating::takeRow(const RowView& row, LocatedRows& out, std::vector<Bytes>& keys,
                                  std::vector<Value>& scratch, Status& failed, bool alone)
{
    if (alone && !readsAlone(row, m_table.m_def, m_columns, m_keyColumns))
        return false;
    for (int i : m_columns) {
        auto v = m_table.columnValue(row, i);
        if (!v.ok()) {
            failed = v.status();
            return false;
        }
        out.values.push_back(std::move(*v));
    }
    auto field = row.field(m_located);
    if (!field.ok()) {
        failed = field.status();
        return false;
    }
    LongValueRef& ref = out.located.emplace_back();
    if (*field) {
        auto header = LongValueHeader::decode(**field);
        if (!header.ok()) {
            failed = Status::corruption("column " + m_located.name + ": " + header.status().message());
            return false;
        }
        ref.length = header->length;
        ref.field.assign(**field);
    }
    if (m_numberKey < 0) {
        auto key = m_table.rowKey(m_pk, m_keyColumns, row, scratch);
        if (!key.ok()) {
            failed = key.status();
            return false;
        }
        keys.push_back(std::move(*key));
    }
    return true;
}

std::span<const PageNumber> Table::RowsLocating::runPages(std::size_t run) const
{
    const std::size_t first = run * kRunPages;
    return std::span<const PageNumber>(m_pages).subspan(first, std::min(kRunPages, m_pages.size() - first));
}

// The helper's part: runs from the back, each whole or not at all.
void Table::RowsLocating::help()
{
    std::vector<Value> scratch(m_table.m_def.columns.size());
    Status failed;
    const Visitor visit = [&](RowPointer, const RowView& row) {
        return takeRow(row, m_later, m_laterKeys, scratch, failed, true);
    };
    PageBuffer page;
    for (;;) {
        std::size_t run;
        {
            std::lock_guard lock(m_claims);
            if (m_back <= m_front)
                return;
            run = --m_back;
        }
        const std::size_t mark = m_later.size();
        for (PageNumber p : runPages(run)) {
            Result<PageScan> scanned = PageScan::Stopped;
            if (m_aside(p, page).ok())
                scanned = m_table.scanPage(page, p, true, visit);
            if (!scanned.ok() || *scanned != PageScan::Done) {
                m_later.values.resize(mark * m_later.width);
                m_later.located.resize(mark);
                m_laterKeys.resize(std::min(m_laterKeys.size(), mark));
                m_leftRun = run;
                return;
            }
        }
        m_laterRuns.emplace_back(mark, m_later.size());
    }
}

Status Table::RowsLocating::scanRun(std::size_t run, const Visitor& visit, const Status& failed)
{
    for (PageNumber p : runPages(run)) {
        if (p >= m_pageCount)
            return Status::corruption("table " + m_table.m_name + ": owned page " + std::to_string(p) +
                                      " is past the end of the file");
        auto ref = m_table.m_store.readPage(p);
        if (!ref.ok())
            return ref.status();
        auto scanned = m_table.scanPage(**ref, p, false, visit);
        if (!scanned.ok())
            return scanned.status();
        if (*scanned == PageScan::Stopped)
            return failed;
    }
    return {};
}

Result<LocatedRows> Table::RowsLocating::finish()
{
    if (m_finished)
        return Status::invalidArgument("table " + m_table.m_name + ": the located rows were already taken");
    m_finished = true;
    LocatedRows rows;
    rows.width = m_columns.size();
    rows.values.reserve(m_expected * m_columns.size());
    rows.located.reserve(m_expected);
    std::vector<Bytes> keys;
    std::vector<Value> scratch(m_table.m_def.columns.size());
    Status failed;
    const Visitor visit = [&](RowPointer, const RowView& row) {
        return takeRow(row, rows, keys, scratch, failed, false);
    };
    for (;;) {
        std::size_t run;
        {
            std::lock_guard lock(m_claims);
            if (m_front >= m_back)
                break;
            run = m_front++;
        }
        QW_RETURN_IF_ERROR(scanRun(run, visit, failed));
    }
    if (m_helper != 0)
        HelperThread::instance().wait(m_helper);
    if (m_leftRun)
        QW_RETURN_IF_ERROR(scanRun(*m_leftRun, visit, failed));
    for (auto r = m_laterRuns.rbegin(); r != m_laterRuns.rend(); ++r) {
        const auto from = static_cast<std::ptrdiff_t>(r->first);
        const auto to = static_cast<std::ptrdiff_t>(r->second);
        const auto width = static_cast<std::ptrdiff_t>(m_later.width);
        std::move(m_later.values.begin() + from * width, m_later.values.begin() + to * width,
                  std::back_inserter(rows.values));
        std::move(m_later.located.begin() + from, m_later.located.begin() + to, std::back_inserter(rows.located));
        if (!m_laterKeys.empty())
            std::move(m_laterKeys.begin() + from, m_laterKeys.begin() + to, std::back_inserter(keys));
    }
    return inKeyOrder(std::move(rows), keys);
}

// The order rowsInKeyOrder gives: by key, ties in physical order. Rows written in key order (the
// usual case) are already in it and are not moved.
LocatedRows Table::RowsLocating::inKeyOrder(LocatedRows rows, const std::vector<Bytes>& builtKeys)
{
    std::vector<std::size_t> order;
    const auto orderBy = [&](const auto& less) {
        for (std::size_t r = 1; r < rows.size(); ++r)
            if (less(r, r - 1)) {
                order.resize(rows.size());
                std::iota(order.begin(), order.end(), std::size_t{0});
                std::stable_sort(order.begin(), order.end(), less);
                return;
            }
    };
    const auto number = [&](std::size_t r) -> const Value& {
        return rows.values[r * rows.width + static_cast<std::size_t>(m_numberKey)];
    };
    bool allNumbers = m_numberKey >= 0;
    for (std::size_t r = 0; allNumbers && r < rows.size(); ++r)
        allNumbers = std::holds_alternative<std::int64_t>(number(r));
    if (allNumbers) {
        orderBy([&](std::size_t a, std::size_t b) {
            return std::get<std::int64_t>(number(a)) < std::get<std::int64_t>(number(b));
        });
    } else if (m_numberKey >= 0) {  // a null or odd value among them: the keys as the index builds them
        std::vector<Bytes> keys;
        keys.reserve(rows.size());
        std::vector<Value> values(m_table.m_def.columns.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            values[static_cast<std::size_t>(m_keyColumns.front())] = number(r);
            bool allNull = false, anyNull = false;
            auto k = m_table.indexKey(*m_pk, values, allNull, anyNull);
            keys.push_back(k.ok() ? std::move(*k) : Bytes());
        }
        orderBy([&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    } else {
        orderBy([&](std::size_t a, std::size_t b) { return builtKeys[a] < builtKeys[b]; });
    }
    if (order.empty())
        return rows;
    LocatedRows sorted;
    sorted.width = rows.width;
    sorted.values.reserve(rows.values.size());
    sorted.located.reserve(rows.size());
    for (std::size_t i : order) {
        for (Value& v : rows.row(i))
            sorted.values.push_back(std::move(v));
        sorted.located.push_back(std::move(rows.located[i]));
    }
    return sorted;
}

void Table::letHelperGoFirstForTesting(bool first) { helperFirst = first; }

Result<std::unique_ptr<PendingLocatedRows>> Table::beginReadRowsLocating(std::span<const int> columns,
                                                                         int locatedColumn)
{
    const auto inRange = [&](int i) { return i >= 0 && static_cast<std::size_t>(i) < m_def.columns.size(); };
    for (int i : columns)
        if (!inRange(i))
            return Status::invalidArgument("table " + m_name + " has no column " + std::to_string(i));
    if (!inRange(locatedColumn))
        return Status::invalidArgument("table " + m_name + " has no column " + std::to_string(locatedColumn));
    const ColumnDefinition& located = m_def.columns[static_cast<std::size_t>(locatedColumn)];
    if (!isLongValueType(located.type))
        return Status::invalidArgument("column " + located.name + " holds no long values");
    auto owned = UsageMap::read(m_store, m_def.ownedPages);
    if (!owned.ok())
        return owned.status();
    return std::unique_ptr<PendingLocatedRows>(std::make_unique<RowsLocating>(*this, columns, located, owned->pages()));
}

Result<Bytes> Table::readLocatedValue(const LongValueRef& ref)
{
    if (ref.field.empty())
        return Bytes();
    return jet::readLongValue(m_store, ref.field);
}

}  // namespace qw::jet
