// Where the engine's page pictures come from. A book opens without its pictures: the engine asks
// its source for a page's picture when a spread needs it (and its read-ahead thread asks for the
// neighbouring spreads' pictures), so opening and memory do not grow with the book's pictures.
// The book session's source reads them from the open book file; MemoryPageSource holds them.
#pragma once

#include <memory>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"

namespace qw::engine {

class PageSource {
public:
    virtual ~PageSource() = default;

    // n, even; fixed for the source's life.
    virtual int pageCount() const = 0;
    // Page i's picture (1 … n) as stored, unpacked: encoded bytes, or empty when the page has
    // none. Corruption or IoError: the picture is damaged (its page shows its side's default
    // background and is named). Any other failure: it cannot be read just now (the book is being
    // closed or copied); the page shows its default background and is asked for again later.
    // Called from the engine's read-ahead thread too: implementations are safe on several threads.
    virtual Result<common::Bytes> picture(int page) = 0;
};

// Failures that name a page damaged, as against "not now".
inline bool isDamage(const Status& status)
{
    return status.code() == StatusCode::Corruption || status.code() == StatusCode::IoError;
}

// The page list held in memory: each entry an encoded picture, or a PackedBlob unpacked when it
// is asked for (Corruption when it does not unpack). Immutable, so safe on several threads.
class MemoryPageSource final : public PageSource {
public:
    explicit MemoryPageSource(std::vector<common::Bytes> pages) : m_pages(std::move(pages)) {}

    int pageCount() const override { return static_cast<int>(m_pages.size()); }
    Result<common::Bytes> picture(int page) override;

private:
    const std::vector<common::Bytes> m_pages;
};

}  // namespace qw::engine
