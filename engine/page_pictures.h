// The engine's page pictures: read from the book's PageSource when a spread needs them, kept
// decoded in a cache bounded by bytes (least recently used out first), and read and decoded
// ahead on a worker thread for the spreads next to the one shown, so that a turn to them finds
// its pictures ready.
//
// Threads: the engine's thread calls everything; the worker only reads, decodes and fills the
// cache. The source is asked from both (PageSource is safe on several threads), and decoding
// uses the backend's thread-safe decodeImage. reset() starts a new book: what the worker is
// still doing for the old one is dropped when it finishes, and the old source lives as long as
// that takes. The destructor stops and joins the worker.
//
// Standard C++ only: the Windows reader builds this with mingw's POSIX threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "drawing/backend.h"
#include "engine/page_source.h"

namespace qw::engine {

// 24 decoded pictures of a 401 x 590 page: four spreads and their neighbours with room to spare.
inline constexpr std::size_t kDefaultPictureCacheBytes = 24u << 20;

// One page's picture as the cache holds it.
struct PagePicture {
    common::Bytes bytes;                          // as stored, unpacked; empty: none or unreadable
    std::shared_ptr<const drawing::Image> image;  // decoded; null when the bytes do not decode
    // A picture of this one colour (a blank page): not decoded, drawn as a fill; image is null.
    std::optional<drawing::Argb> plain;
    bool unreadable = false;  // the source failed (damaged or not now); bytes are empty

    // It can be drawn: decoded, or plain.
    bool drawable() const { return image != nullptr || plain.has_value(); }
};

class PagePictures {
public:
    explicit PagePictures(drawing::Backend& backend);
    ~PagePictures();
    PagePictures(const PagePictures&) = delete;
    PagePictures& operator=(const PagePictures&) = delete;

    // A new book: the cache, the read-ahead queue and the pages found damaged are dropped.
    void reset(std::shared_ptr<PageSource> source);
    int pageCount() const { return m_pageCount; }

    // Page i's picture, from the cache or read and decoded now (and then cached). Null for a page
    // outside the book. A picture that fails to read, unpack or decode is named in damaged().
    // A page the worker is reading at the time is waited for, not read twice; one still queued
    // for it is read here.
    std::shared_ptr<const PagePicture> picture(int page);
    // Page i's bytes as stored, unpacked, without filling the cache: for passes over every page
    // (building a reader, exporting), which would otherwise push out what the spreads need.
    common::Bytes bytes(int page);
    // Reads and decodes every page once, without caching, naming the damaged ones.
    void checkAll();

    // The worker reads these pages next (those already cached are skipped); replaces what was
    // still waiting.
    void readAhead(std::vector<int> pages);
    std::shared_ptr<PageSource> source() const;
    // Tests and benchmarks: until the worker has nothing left to do.
    void waitForReadAhead();

    void setLimit(std::size_t bytes);
    std::size_t limit() const;
    std::size_t cachedBytes() const;  // what the cached pictures hold now
    std::size_t peakCachedBytes() const;  // the most they held since the last reset
    bool cached(int page) const;
    std::set<int> damaged() const;
    void markDamaged(int page);

private:
    struct Entry {
        std::shared_ptr<const PagePicture> picture;
        std::size_t cost = 0;
        std::list<int>::iterator use;  // its place in m_uses, most recent first
    };

    // Reads and decodes page i from `source`; `damagedOut` says whether it is damage.
    std::shared_ptr<PagePicture> load(PageSource& source, int page, bool& damage);
    void store(int page, std::shared_ptr<const PagePicture> picture, std::uint64_t generation);
    void evictOverLimit();
    void run();

    drawing::Backend& m_backend;
    int m_pageCount = 0;

    mutable std::mutex m_mutex;  // everything below
    std::shared_ptr<PageSource> m_source;
    std::uint64_t m_generation = 0;  // bumped by reset; results of an older one are dropped
    std::map<int, Entry> m_entries;
    std::list<int> m_uses;
    std::size_t m_bytes = 0;
    std::size_t m_peakBytes = 0;
    std::size_t m_limit = kDefaultPictureCacheBytes;
    std::set<int> m_damaged;
    std::deque<int> m_queue;
    bool m_working = false;  // the worker is reading or decoding a page
    int m_workingPage = 0;   // which, for m_workingGeneration; 0 when none
    std::uint64_t m_workingGeneration = 0;
    bool m_stopping = false;
    std::condition_variable m_wake;  // work queued or stopping
    std::condition_variable m_idle;  // the worker has nothing left
    std::condition_variable m_pageDone;  // the worker finished a page
    std::thread m_worker;
};

}  // namespace qw::engine
