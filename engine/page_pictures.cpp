/*
 * Keeps decoded page pictures in a cache bounded by bytes and ordered by recent use. The cache is
 * filled on demand by picture() or by one worker thread that readAhead() starts to drain a queue
 * of page numbers. A single mutex guards the shared state, but reads and decoding run with it
 * released. Each result therefore carries the generation current when its read began, and store()
 * drops it if reset() has bumped the generation since. m_uses lists pages most recent first, and
 * each Entry keeps its iterator there, so a hit moves to the front in constant time and eviction
 * takes from the back.
 */
#include "engine/page_pictures.h"

#include <algorithm>

#include "common/packed_blob.h"
#include "engine/book_loader.h"

namespace qw::engine {

namespace {

// Shorter bytes are no picture: composition draws the default background without trying.
constexpr std::size_t kMinDecodedPicture = 2;

// Counts what an entry holds: its stored bytes, the struct itself and, once decoded, four bytes
// per pixel. A 401 x 590 image adds 401·590·4 = 946,360.
std::size_t costOf(const PagePicture& p)
{
    std::size_t cost = p.bytes.size() + sizeof(PagePicture);
    if (p.image)
        cost += static_cast<std::size_t>(p.image->width()) * static_cast<std::size_t>(p.image->height()) * 4;
    return cost;
}

}  // namespace

Result<common::Bytes> MemoryPageSource::picture(int page)
{
    if (page < 1 || page > pageCount())
        return Status::invalidArgument("page " + std::to_string(page) + " is not a page of the book");
    const common::Bytes& own = m_pages[static_cast<std::size_t>(page - 1)];
    if (!common::isPackedBlob(own))
        return own;
    common::Bytes unpacked = common::unpackBlob(own);
    // A blob no longer than its header may unpack to nothing; only a longer one that yields
    // nothing is reported as corruption.
    if (unpacked.empty() && own.size() > common::kPackedBlobHeaderSize)  // the header alone is empty
        return Status::corruption("page " + std::to_string(page) + ": the stored picture does not unpack");
    return unpacked;
}

PagePictures::PagePictures(drawing::Backend& backend) : m_backend(backend) {}

// The queue is cleared and m_stopping set under the lock before the notify. The worker then
// finishes the page it is loading, sees the stop and leaves, so join() returns.
PagePictures::~PagePictures()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void PagePictures::reset(std::shared_ptr<PageSource> source)
{
    std::lock_guard lock(m_mutex);
    // Bumping the generation makes store() and the damage updates discard whatever an in-flight
    // read for the old book returns; the worker is not waited for.
    ++m_generation;
    m_source = std::move(source);
    m_pageCount = m_source ? m_source->pageCount() : 0;
    m_entries.clear();
    m_uses.clear();
    m_bytes = 0;
    m_peakBytes = 0;
    m_damaged.clear();
    m_queue.clear();
}

std::shared_ptr<PagePicture> PagePictures::load(PageSource& source, int page, bool& damage)
{
    // A source failure marks the picture unreadable, and counts as damage only for Corruption or
    // IoError. A one-colour page becomes plain without decoding, and a decode failure is damage.
    // Bytes shorter than kMinDecodedPicture are kept but neither decoded nor counted as damage, so
    // the picture is not drawable.
    damage = false;
    auto made = std::make_shared<PagePicture>();
    auto bytes = source.picture(page);
    if (!bytes.ok()) {
        made->unreadable = true;
        damage = isDamage(bytes.status());
        return made;
    }
    made->bytes = std::move(*bytes);
    if (made->bytes.size() >= kMinDecodedPicture) {
        if (const auto colour = blankPageColour(made->bytes)) {
            made->plain = colour;
            return made;
        }
        auto image = m_backend.decodeImage(made->bytes);
        if (image.ok())
            made->image = std::move(image).value();
        else
            damage = true;
    }
    return made;
}

void PagePictures::store(int page, std::shared_ptr<const PagePicture> picture, std::uint64_t generation)
{
    // A stale generation, or a page another caller already stored, leaves the cache untouched; the
    // caller still returns its own picture.
    if (generation != m_generation || m_entries.count(page) != 0)
        return;
    m_uses.push_front(page);
    Entry entry{std::move(picture), 0, m_uses.begin()};
    entry.cost = costOf(*entry.picture);
    m_bytes += entry.cost;
    m_entries.emplace(page, std::move(entry));
    evictOverLimit();
    // Taken after eviction, so the peak passes the limit only when a single entry does alone.
    m_peakBytes = std::max(m_peakBytes, m_bytes);
}

void PagePictures::evictOverLimit()
{
    // The newest entry stays even alone over the limit: it is the one about to be drawn.
    while (m_bytes > m_limit && m_uses.size() > 1) {
        // Callers hold m_mutex. m_uses and m_entries name the same pages, so this find locates the
        // oldest entry.
        const int oldest = m_uses.back();
        m_uses.pop_back();
        auto it = m_entries.find(oldest);
        m_bytes -= it->second.cost;
        m_entries.erase(it);
    }
}

std::shared_ptr<const PagePicture> PagePictures::picture(int page)
{
    std::shared_ptr<PageSource> source;
    std::uint64_t generation = 0;
    {
        std::unique_lock lock(m_mutex);
        if (page < 1 || page > m_pageCount || !m_source)
            return nullptr;
        // If the worker is loading this very page for the current book, wait for it rather than
        // read the page twice.
        m_pageDone.wait(lock, [&] { return m_workingPage != page || m_workingGeneration != m_generation; });
        if (auto it = m_entries.find(page); it != m_entries.end()) {
            // A hit moves the page to the front of m_uses; splice keeps the entry's stored
            // iterator valid.
            m_uses.splice(m_uses.begin(), m_uses, it->second.use);
            return it->second.picture;
        }
        // Taken off the queue so the worker does not read it again after this read.
        std::erase(m_queue, page);
        source = m_source;
        generation = m_generation;
    }
    bool damage = false;
    // Read without the lock, so the worker and the cache's other callers are not held up
    // meanwhile.
    std::shared_ptr<const PagePicture> made = load(*source, page, damage);
    std::lock_guard lock(m_mutex);
    if (damage && generation == m_generation)
        m_damaged.insert(page);
    // What cannot be read now is asked for again next time.
    if (!made->unreadable || damage)
        store(page, made, generation);
    return made;
}

common::Bytes PagePictures::bytes(int page)
{
    std::shared_ptr<PageSource> source;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (page < 1 || page > m_pageCount || !m_source)
            return {};
        // A cached picture's bytes are copied out; otherwise the source is read directly and
        // nothing enters the cache.
        if (auto it = m_entries.find(page); it != m_entries.end())
            return it->second.picture->bytes;
        source = m_source;
        generation = m_generation;
    }
    auto read = source->picture(page);
    if (read.ok())
        return std::move(*read);
    if (isDamage(read.status())) {
        std::lock_guard lock(m_mutex);
        if (generation == m_generation)
            m_damaged.insert(page);
    }
    return {};
}

void PagePictures::checkAll()
{
    std::shared_ptr<PageSource> source;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        source = m_source;
        generation = m_generation;
    }
    if (!source)
        return;
    // Cached pages were read already and are skipped; each picture loaded here is discarded once
    // its damage is noted.
    for (int page = 1; page <= source->pageCount(); ++page) {
        if (cached(page))
            continue;
        bool damage = false;
        load(*source, page, damage);
        if (damage) {
            std::lock_guard lock(m_mutex);
            if (generation == m_generation)
                m_damaged.insert(page);
        }
    }
}

void PagePictures::readAhead(std::vector<int> pages)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || !m_source)
            return;
        // The new list replaces the old queue, leaving out pages outside the book or already
        // cached.
        m_queue.clear();
        for (int page : pages)
            if (page >= 1 && page <= m_pageCount && m_entries.count(page) == 0)
                m_queue.push_back(page);
        if (m_queue.empty())
            return;
        // Started on the first request that queues something, and it runs until the destructor
        // stops it.
        if (!m_worker.joinable())
            m_worker = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void PagePictures::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Signals idle each time the queue runs dry, then sleeps until work arrives or stopping is
        // set.
        if (m_queue.empty())
            m_idle.notify_all();
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            break;
        const int page = m_queue.front();
        m_queue.pop_front();
        if (m_entries.count(page) != 0)
            continue;
        std::shared_ptr<PageSource> source = m_source;
        const std::uint64_t generation = m_generation;
        // m_working lets waitForReadAhead() see a page in flight. m_workingPage and
        // m_workingGeneration let picture() wait for that page instead of reading it too.
        m_working = true;
        m_workingPage = page;
        m_workingGeneration = generation;
        lock.unlock();
        bool damage = false;
        std::shared_ptr<const PagePicture> made = load(*source, page, damage);
        source.reset();  // an old book's source goes with its last read
        lock.lock();
        m_working = false;
        if (damage && generation == m_generation)
            m_damaged.insert(page);
        if (!made->unreadable || damage)
            store(page, std::move(made), generation);
        m_workingPage = 0;
        m_pageDone.notify_all();
    }
    // Clearing m_working and signalling idle on the way out lets a waitForReadAhead() caller
    // return.
    m_working = false;
    m_idle.notify_all();
}

std::shared_ptr<PageSource> PagePictures::source() const
{
    std::lock_guard lock(m_mutex);
    return m_source;
}

void PagePictures::waitForReadAhead()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_stopping || (m_queue.empty() && !m_working); });
}

void PagePictures::setLimit(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_limit = bytes;
    // Lowering the limit evicts at once, though the most recent entry stays even if it alone
    // exceeds the new limit.
    evictOverLimit();
}

std::size_t PagePictures::limit() const
{
    std::lock_guard lock(m_mutex);
    return m_limit;
}

std::size_t PagePictures::cachedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t PagePictures::peakCachedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_peakBytes;
}

bool PagePictures::cached(int page) const
{
    std::lock_guard lock(m_mutex);
    return m_entries.count(page) != 0;
}

std::set<int> PagePictures::damaged() const
{
    std::lock_guard lock(m_mutex);
    return m_damaged;
}

void PagePictures::markDamaged(int page)
{
    std::lock_guard lock(m_mutex);
    m_damaged.insert(page);
}

}  // namespace qw::engine
