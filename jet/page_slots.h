// The pager's cache, indexed by page number like a vector of PageRefs, but with room only for
// the stretches of the file that have a cached page. A 400 MB book has 100,000 pages and an open
// touches a few hundred of them; a vector would be 1.6 MB to zero and free at every open.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "jet/page_store.h"

namespace qw::jet {

class PageSlots {
public:
    explicit PageSlots(std::size_t size = 0) { resize(size); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Page n's entry; null when not cached. Requires n < size().
    const PageRef& operator[](std::size_t n) const
    {
        static const PageRef none;
        const Chunk* chunk = m_chunks[n / kChunk].get();
        return chunk ? (*chunk)[n % kChunk] : none;
    }
    // Page n's entry, to be set or reset. Requires n < size().
    PageRef& slot(std::size_t n)
    {
        std::unique_ptr<Chunk>& chunk = m_chunks[n / kChunk];
        if (!chunk)
            chunk = std::make_unique<Chunk>();
        return (*chunk)[n % kChunk];
    }

    void push_back(PageRef page)
    {
        resize(m_size + 1);
        slot(m_size - 1) = std::move(page);
    }
    // Entries past a new, smaller size are dropped.
    void resize(std::size_t size)
    {
        if (size < m_size && size % kChunk != 0 && m_chunks[size / kChunk])
            for (std::size_t i = size % kChunk; i < kChunk; ++i)
                (*m_chunks[size / kChunk])[i].reset();
        m_chunks.resize((size + kChunk - 1) / kChunk);
        m_size = size;
    }
    void clear()
    {
        m_chunks.clear();
        m_size = 0;
    }
    std::size_t countCached() const
    {
        std::size_t count = 0;
        for (const auto& chunk : m_chunks)
            if (chunk)
                for (const PageRef& p : *chunk)
                    count += p != nullptr;
        return count;
    }

private:
    static constexpr std::size_t kChunk = 64;
    using Chunk = std::array<PageRef, kChunk>;

    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::size_t m_size = 0;
};

}  // namespace qw::jet
