// B-tree operations over index pages (layout in index_page.h, tree shape in btree_index.h).
//
// Every operation works on a TreeCache: pages are decoded once into a logical form in which a
// node lists all its children, the tail child last, and written back in the stored form
// (entries plus tail) only when the operation has succeeded. A tail child's greatest entry is
// not stored on its parent; it is looked up below only when the stored form needs it.

#include "jet/btree_index.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace qw::jet {

namespace {

// A lookup or walk that passes this many levels reports corruption instead of looping. Insert,
// remove, subtreeMax, descendToLeaf and the checker all share this one bound.
constexpr int kMaxDepth = 48;  // far beyond any real index; stops a cycle in a damaged file
// Pages written by build are packed only to nine tenths of kMaxIndexEntryBytes. Each such page
// therefore keeps the remaining tenth free before splitIfFull has to cut it.
constexpr std::size_t kBuildFillBytes = kMaxIndexEntryBytes * 9 / 10;

// A node's reference to one child in the logical form. chooseChild routes by max, and max is the
// entry flush stores on the parent. Only the tail read by load, or the tail placed by nestRoot,
// starts with maxKnown false.
struct Child {
    IndexEntry max;         // the child's greatest entry, when maxKnown
    PageNumber page = 0;
    bool maxKnown = true;   // false for a tail child read from disk
};

// A decoded page. Leaves keep their content in entries and nodes in children. After load, header
// carries only prev, next, leaf, owner and tail, and flush rebuilds the stored entries from the
// vectors.
struct WorkPage {
    PageNumber number = 0;
    IndexPage header;               // header fields; entries unused (see below)
    std::vector<IndexEntry> entries;  // leaves
    std::vector<Child> children;      // nodes: every child, the tail last
    bool leaf() const { return header.leaf; }
    // The number of items a split divides: entries on a leaf, children (tail included) on a node.
    std::size_t count() const { return leaf() ? entries.size() : children.size(); }
};

// Every corruption message names the page it was found on, so a failing check points at one page.
Status corrupt(PageNumber n, const std::string& what)
{
    return Status::corruption("index page " + std::to_string(n) + ": " + what);
}

// Pages touched by one operation.
class TreeCache {
public:
    TreeCache(PageStore& store, PageNumber tdefPage) : m_store(store), m_tdefPage(tdefPage) {}

    // Decodes each page at most once per cache, so later loads see earlier edits. The pointer
    // stays valid as more pages are added, because std::map never moves its elements; only forget
    // erases one.
    Result<WorkPage*> load(PageNumber n)
    {
        if (auto it = m_pages.find(n); it != m_pages.end())
            return &it->second;
        // Page 0 stands for no page in tail, prev and next links, so it can never be loaded as a
        // page.
        if (n == 0)
            return corrupt(n, "page 0 is not an index page");
        Result<PageRef> raw = m_store.readPage(n);
        if (!raw.ok())
            return raw.status();
        Result<IndexPage> page = decodeIndexPage(**raw, n);
        if (!page.ok())
            return page.status();
        WorkPage w;
        w.number = n;
        w.header = std::move(*page);
        if (w.header.leaf) {
            for (IndexPageEntry& e : w.header.entries)
                w.entries.push_back(std::move(e.entry));
        } else {
            // For example, stored entries (A to p5) and (M to p9) with tail p12 become children p5
            // with max A, p9 with max M, and p12 with an unknown max, in that order.
            for (IndexPageEntry& e : w.header.entries)
                w.children.push_back({std::move(e.entry), e.child, true});
            if (w.header.tail != 0)
                w.children.push_back({{}, w.header.tail, false});
        }
        // The entries now live in the vectors. Clearing them here keeps the header copy that flush
        // makes from carrying stale entries.
        w.header.entries.clear();
        return &m_pages.emplace(n, std::move(w)).first->second;
    }

    // Replaces any cached page with number n and marks it dirty, so flush writes it even if
    // nothing else touches it.
    WorkPage* create(PageNumber n, bool leaf)
    {
        WorkPage w;
        w.number = n;
        w.header.leaf = leaf;
        w.header.owner = m_tdefPage;
        WorkPage* p = &(m_pages[n] = std::move(w));
        m_dirty.insert(n);
        return p;
    }

    void markDirty(const WorkPage* p) { m_dirty.insert(p->number); }

    // Removes the page from the dirty set as well, so flush never writes a page that dropPage has
    // just freed.
    void forget(PageNumber n)
    {
        m_pages.erase(n);
        m_dirty.erase(n);
    }

    // The greatest entry below `n`; nullopt for an empty leaf.
    Result<std::optional<IndexEntry>> subtreeMax(PageNumber n)
    {
        // Follows tail children downward and stops at the first level whose last child already has
        // a known max. The loop is bounded by kMaxDepth.
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            Result<WorkPage*> p = load(n);
            if (!p.ok())
                return p.status();
            WorkPage& w = **p;
            if (w.leaf()) {
                if (w.entries.empty())
                    return std::optional<IndexEntry>();
                return std::optional<IndexEntry>(w.entries.back());
            }
            if (w.children.empty())
                return corrupt(n, "node without children");
            if (w.children.back().maxKnown)
                return std::optional<IndexEntry>(w.children.back().max);
            n = w.children.back().page;
        }
        return corrupt(n, "index deeper than " + std::to_string(kMaxDepth) + " levels");
    }

    // The entries a node stores: all children but the tail, or its only child.
    Result<std::vector<IndexPageEntry>> storedEntries(WorkPage& w)
    {
        std::vector<IndexPageEntry> out;
        if (w.leaf()) {
            for (const IndexEntry& e : w.entries)
                out.push_back({e, 0});
            return out;
        }
        // A node with one child stores that child as an entry and has no tail; flush sets tail to
        // 0 in that case. Otherwise every child but the last is stored. For example, three
        // children give two entries plus a tail.
        const std::size_t stored = w.children.size() == 1 ? 1 : w.children.size() - 1;
        for (std::size_t i = 0; i < stored && i < w.children.size(); ++i) {
            Child& c = w.children[i];
            // An unknown max appears here when removal leaves the former tail as a node's only
            // child. It is looked up once and kept on the Child, so later flushes do not repeat
            // the walk.
            if (!c.maxKnown) {
                Result<std::optional<IndexEntry>> m = subtreeMax(c.page);
                if (!m.ok())
                    return m.status();
                // Only the root may be an empty leaf, so an empty subtree under a node means the
                // file is damaged.
                if (!*m)
                    return corrupt(c.page, "empty page below node " + std::to_string(w.number));
                c.max = **m;
                c.maxKnown = true;
            }
            out.push_back({c.max, c.page});
        }
        return out;
    }

    // Entry bytes the page would take, counting only children whose greatest entry is known
    // (an unknown one is always the tail, which is not stored).
    std::size_t storedBytes(const WorkPage& w) const
    {
        std::vector<IndexPageEntry> v;
        if (w.leaf()) {
            for (const IndexEntry& e : w.entries)
                v.push_back({e, 0});
        } else {
            // This uses the same stored count as storedEntries, but it only reads cached state and
            // never loads a page. splitIfFull compares the result against kMaxIndexEntryBytes.
            const std::size_t stored = w.children.size() <= 1 ? w.children.size()
                                                              : w.children.size() - 1;
            for (std::size_t i = 0; i < stored; ++i) {
                if (w.children[i].maxKnown)
                    v.push_back({w.children[i].max, w.children[i].page});
            }
        }
        return storedIndexEntryBytes(v, w.leaf());
    }

    // Encodes every changed page before writing any, so a page that cannot be encoded leaves
    // the file untouched.
    Status flush()
    {
        // storedEntries may load more pages into m_pages while this loop runs. That leaves m_dirty
        // and the earlier WorkPage references unchanged.
        std::vector<std::pair<PageNumber, PageBuffer>> out;
        for (PageNumber n : m_dirty) {
            WorkPage& w = m_pages.at(n);
            IndexPage page = w.header;
            // Every page written gets this table's definition page as its owner, which
            // TreeChecker::checkPage later requires.
            page.owner = m_tdefPage;
            Result<std::vector<IndexPageEntry>> stored = storedEntries(w);
            if (!stored.ok())
                return stored.status();
            page.entries = std::move(*stored);
            // A tail is written only for a node with more than one child, matching the sole-child
            // case in storedEntries. TreeChecker rejects a node whose only child is its tail.
            page.tail = !w.leaf() && w.children.size() > 1 ? w.children.back().page : 0;
            out.emplace_back(n, PageBuffer{});
            if (Status st = encodeIndexPage(page, out.back().second); !st.ok())
                return st;
        }
        // Writing starts only after every dirty page has encoded. Pages are written in ascending
        // page-number order.
        for (const auto& [n, bytes] : out) {
            if (Status st = m_store.writePage(n, bytes); !st.ok())
                return st;
        }
        // With the dirty set empty, a second flush writes nothing.
        m_dirty.clear();
        return {};
    }

private:
    PageStore& m_store;
    PageNumber m_tdefPage;
    std::map<PageNumber, WorkPage> m_pages;
    std::set<PageNumber> m_dirty;
};

// The child whose subtree holds `e`: the first whose greatest entry is >= e, else the last.
std::size_t chooseChild(const WorkPage& w, const IndexEntry& e)
{
    // The last child is never tested, so it takes every entry above the known maxima. Equality
    // picks the child. For example, with maxima B and F plus a tail, D goes to child 1, F to child
    // 1, and G to the tail.
    for (std::size_t i = 0; i + 1 < w.children.size(); ++i) {
        if (w.children[i].maxKnown && !(w.children[i].max < e))
            return i;
    }
    // Callers check that children is not empty before calling.
    return w.children.size() - 1;
}

// What happened below a page, for its parent to apply.
struct Outcome {
    std::optional<IndexEntry> newMax;  // the subtree's greatest entry is now this
    std::optional<Child> splitOff;     // a new page with the lower part, to sit before this one
    bool emptied = false;              // the page has no entries left and must go
};

// Insert and remove recurse to a leaf and return an Outcome that the caller applies to its own
// page. The root is never split off or reported emptied, so the Outcome that reaches BTreeIndex
// needs no parent.
class TreeWriter {
public:
    TreeWriter(TreeCache& cache, PageAllocator& allocator, PageNumber root)
        : m_cache(cache), m_allocator(allocator), m_root(root)
    {
    }

    Result<Outcome> insert(PageNumber n, const IndexEntry& e, int depth)
    {
        if (depth > kMaxDepth)
            return corrupt(n, "index deeper than " + std::to_string(kMaxDepth) + " levels");
        Result<WorkPage*> loaded = m_cache.load(n);
        if (!loaded.ok())
            return loaded.status();
        WorkPage& w = **loaded;
        Outcome out;
        if (w.leaf()) {
            // Entries stay sorted, and a duplicate is rejected before anything is changed.
            auto pos = std::lower_bound(w.entries.begin(), w.entries.end(), e);
            if (pos != w.entries.end() && *pos == e)
                return Status::invalidArgument("the entry is already in the index");
            // Only an append raises the leaf's greatest entry. For example, with entries [B, D],
            // inserting E reports newMax E, while inserting C reports none.
            out.newMax = pos == w.entries.end() ? std::optional<IndexEntry>(e) : std::nullopt;
            w.entries.insert(pos, e);
            m_cache.markDirty(&w);
        } else {
            if (w.children.empty())
                return corrupt(n, "node without children");
            const std::size_t i = chooseChild(w, e);
            Result<Outcome> below = insert(w.children[i].page, e, depth + 1);
            if (!below.ok())
                return below.status();
            applyToParent(w, i, *below, out);
        }
        // This check runs on both paths. A node grows when a split-off child is inserted into it
        // or when a stored max becomes longer.
        if (Status st = splitIfFull(w, out); !st.ok())
            return st;
        return out;
    }

    Result<Outcome> remove(PageNumber n, const IndexEntry& e, int depth)
    {
        if (depth > kMaxDepth)
            return corrupt(n, "index deeper than " + std::to_string(kMaxDepth) + " levels");
        Result<WorkPage*> loaded = m_cache.load(n);
        if (!loaded.ok())
            return loaded.status();
        WorkPage& w = **loaded;
        Outcome out;
        if (w.leaf()) {
            auto pos = std::lower_bound(w.entries.begin(), w.entries.end(), e);
            if (pos == w.entries.end() || *pos != e)
                return Status::notFound("the entry is not in the index");
            // Removing the last entry lowers the leaf's maximum, so the parent must learn the new
            // last entry.
            const bool wasLast = pos + 1 == w.entries.end();
            w.entries.erase(pos);
            m_cache.markDirty(&w);
            if (w.entries.empty())
                out.emptied = n != m_root;
            else if (wasLast)
                out.newMax = w.entries.back();
            return out;
        }
        if (w.children.empty())
            return corrupt(n, "node without children");
        const std::size_t i = chooseChild(w, e);
        const PageNumber childPage = w.children[i].page;
        Result<Outcome> below = remove(childPage, e, depth + 1);
        if (!below.ok())
            return below.status();
        if (!below->emptied) {
            // A child's new greatest entry may be longer than the old one.
            applyToParent(w, i, *below, out);
            if (Status st = splitIfFull(w, out); !st.ok())
                return st;
            return out;
        }
        // The page is unlinked and freed before its parent entry is erased. If that fails, the
        // Status is returned and flush is never reached.
        if (Status st = dropPage(childPage); !st.ok())
            return st;
        // Removing the last child changes this node's greatest entry, which the parent must learn.
        const bool wasLast = i + 1 == w.children.size();
        w.children.erase(w.children.begin() + static_cast<std::ptrdiff_t>(i));
        m_cache.markDirty(&w);
        if (w.children.empty()) {
            if (n == m_root)
                w.header.leaf = true;  // an empty root is a leaf again
            else
                out.emptied = true;
        } else if (wasLast) {
            out.newMax = w.children.back().max;  // was not the tail, so it is known
        }
        return out;
    }

private:
    Status splitIfFull(WorkPage& w, Outcome& out)
    {
        if (m_cache.storedBytes(w) <= kMaxIndexEntryBytes)
            return {};
        // BTreeIndex keeps a fixed root page number, so a full root is pushed one level down
        // instead of being split beside a sibling.
        if (w.number == m_root)
            return nestRoot(w);
        Result<Child> lower = split(w);
        if (!lower.ok())
            return lower.status();
        out.splitOff = std::move(*lower);
        return {};
    }

    void applyToParent(WorkPage& w, std::size_t i, const Outcome& below, Outcome& out)
    {
        // Being last means being the tail unless the node has a single child, which is stored as
        // an entry.
        const bool last = i + 1 == w.children.size();
        if (below.newMax) {
            w.children[i].max = *below.newMax;
            w.children[i].maxKnown = true;
            // The tail's greatest entry is not stored, so only the levels above change.
            if (!last || w.children.size() == 1)
                m_cache.markDirty(&w);
            if (last)
                out.newMax = below.newMax;
        }
        if (below.splitOff) {
            // The split-off page holds the lower part, so it goes at index i, ahead of the child
            // it came from.
            w.children.insert(w.children.begin() + static_cast<std::ptrdiff_t>(i),
                              *below.splitOff);
            m_cache.markDirty(&w);
        }
    }

    // Where to cut a full page: about half the entries, moved so both parts fit.
    static std::size_t splitPoint(const WorkPage& w)
    {
        const std::size_t n = w.count();
        std::vector<std::size_t> sizes;
        for (std::size_t i = 0; i < n; ++i)
            sizes.push_back(w.leaf() ? indexEntrySize(w.entries[i], true)
                                     : indexEntrySize(w.children[i].max, false));
        auto sum = [&](std::size_t from, std::size_t to) {
            std::size_t s = 0;
            for (std::size_t i = from; i < to; ++i)
                s += sizes[i];
            return s;
        };
        // The cut starts at about half the items; for example, n = 5 gives k = 3 and n = 4 gives k
        // = 2. It moves left while the lower part is over the limit and right while the upper part
        // is. k stays between 1 and n − 1, so both pages keep at least one item.
        std::size_t k = (n + 1) / 2;
        while (k > 1 && sum(0, k) > kMaxIndexEntryBytes)
            --k;
        while (k + 1 < n && sum(k, n) > kMaxIndexEntryBytes)
            ++k;
        return k;
    }

    // Moves the lower part of `w` to a new page linked in before it; returns its parent entry.
    Result<Child> split(WorkPage& w)
    {
        // One item that alone exceeds the limit cannot be split and is reported as corruption.
        if (w.count() < 2)
            return corrupt(w.number, "one entry does not fit a page");
        const std::size_t k = splitPoint(w);
        Result<PageNumber> fresh = m_allocator.allocatePage();
        if (!fresh.ok())
            return fresh.status();
        WorkPage* lower = m_cache.create(*fresh, w.leaf());
        // The new page is linked in as prev, then lower, then w, so the sibling chain keeps key
        // order.
        lower->header.prev = w.header.prev;
        lower->header.next = w.number;
        if (w.header.prev != 0) {
            Result<WorkPage*> prev = m_cache.load(w.header.prev);
            if (!prev.ok())
                return prev.status();
            (*prev)->header.next = *fresh;
            m_cache.markDirty(*prev);
        }
        w.header.prev = *fresh;
        m_cache.markDirty(&w);

        Child result;
        result.page = *fresh;
        if (w.leaf()) {
            lower->entries.assign(w.entries.begin(), w.entries.begin() + static_cast<std::ptrdiff_t>(k));
            w.entries.erase(w.entries.begin(), w.entries.begin() + static_cast<std::ptrdiff_t>(k));
            result.max = lower->entries.back();
            return result;
        }
        lower->children.assign(w.children.begin(), w.children.begin() + static_cast<std::ptrdiff_t>(k));
        w.children.erase(w.children.begin(), w.children.begin() + static_cast<std::ptrdiff_t>(k));
        // Since k < n, lower's last child was not w's tail, so its max is known.
        result.max = lower->children.back().max;
        // The two children at the cut now sit under different parents. For nodes, checkPeers
        // requires their links to be cut.
        if (Status st = separateChildren(lower->children.back().page, w.children.front().page);
            !st.ok())
            return st;
        return result;
    }

    // Node pages are chained only under one parent; leaves stay chained across the level.
    Status separateChildren(PageNumber left, PageNumber right)
    {
        Result<WorkPage*> l = m_cache.load(left);
        if (!l.ok())
            return l.status();
        if ((*l)->leaf())
            return {};
        Result<WorkPage*> r = m_cache.load(right);
        if (!r.ok())
            return r.status();
        (*l)->header.next = 0;
        (*r)->header.prev = 0;
        m_cache.markDirty(*l);
        m_cache.markDirty(*r);
        return {};
    }

    // The root keeps its page number: its content moves to a new child, which is then split.
    Status nestRoot(WorkPage& root)
    {
        Result<PageNumber> fresh = m_allocator.allocatePage();
        if (!fresh.ok())
            return fresh.status();
        WorkPage* child = m_cache.create(*fresh, root.leaf());
        child->entries = std::move(root.entries);
        child->children = std::move(root.children);
        // The moved-from vectors are in a valid but unspecified state, so they are cleared before
        // the root is reused.
        root.entries.clear();
        root.children.clear();
        root.header.leaf = false;
        m_cache.markDirty(&root);
        Result<Child> lower = split(*child);
        if (!lower.ok())
            return lower.status();
        root.children.push_back(std::move(*lower));
        // Flush stores only L's entry on the root and records C as its tail.
        root.children.push_back({{}, *fresh, false});
        return {};
    }

    // Unlinks an emptied page from its peers and gives it back.
    Status dropPage(PageNumber n)
    {
        Result<WorkPage*> loaded = m_cache.load(n);
        if (!loaded.ok())
            return loaded.status();
        const PageNumber prev = (*loaded)->header.prev;
        const PageNumber next = (*loaded)->header.next;
        if (prev != 0) {
            Result<WorkPage*> p = m_cache.load(prev);
            if (!p.ok())
                return p.status();
            (*p)->header.next = next;
            m_cache.markDirty(*p);
        }
        if (next != 0) {
            Result<WorkPage*> p = m_cache.load(next);
            if (!p.ok())
                return p.status();
            (*p)->header.prev = prev;
            m_cache.markDirty(*p);
        }
        m_cache.forget(n);
        return m_allocator.freePage(n);
    }

    TreeCache& m_cache;
    PageAllocator& m_allocator;
    PageNumber m_root;
};

// The leaf where entries >= `probe` start.
Result<WorkPage*> descendToLeaf(TreeCache& cache, PageNumber root, const IndexEntry* probe)
{
    PageNumber n = root;
    for (int depth = 0; depth <= kMaxDepth; ++depth) {
        Result<WorkPage*> p = cache.load(n);
        if (!p.ok())
            return p.status();
        if ((*p)->leaf())
            return p;
        if ((*p)->children.empty())
            return corrupt(n, "node without children");
        n = (*p)->children[probe != nullptr ? chooseChild(**p, *probe) : 0].page;
    }
    return corrupt(n, "index deeper than " + std::to_string(kMaxDepth) + " levels");
}

// Walks the leaf chain from `leaf`, at entry `index`, calling `visit` until it returns false.
Status walkLeaves(TreeCache& cache, PageStore& store, WorkPage* leaf, std::size_t index,
                  const std::function<bool(const IndexEntry&)>& visit)
{
    // Each hop spends one of the file's page count, so a cycle in the next links ends as
    // corruption instead of an endless walk.
    PageNumber pagesLeft = store.pageCount();
    while (true) {
        for (std::size_t i = index; i < leaf->entries.size(); ++i) {
            if (!visit(leaf->entries[i]))
                return {};
        }
        const PageNumber next = leaf->header.next;
        if (next == 0)
            return {};
        if (pagesLeft-- == 0)
            return corrupt(next, "leaf chain loops");
        Result<WorkPage*> p = cache.load(next);
        if (!p.ok())
            return p.status();
        // Only leaves are chained across a whole level, so a next link that reaches a node means
        // damage.
        if (!(*p)->leaf())
            return corrupt(next, "leaf chain reaches a node page");
        leaf = *p;
        index = 0;
    }
}

// check(): one pass over the tree, depth first.
class TreeChecker {
public:
    TreeChecker(PageStore& store, PageNumber tdefPage, PageNumber root)
        : m_store(store), m_tdefPage(tdefPage), m_root(root)
    {
    }

    Result<std::vector<IndexEntry>> run()
    {
        Result<std::optional<IndexEntry>> top = visit(m_root, 0, 0);
        if (!top.ok())
            return top.status();
        if (Status st = checkPeers(); !st.ok())
            return st;
        return std::move(m_entries);
    }

    // The pages come out in ascending number because m_seen is a std::map. They include every page
    // visited before a failure stopped the walk.
    std::vector<PageNumber> reached() const
    {
        std::vector<PageNumber> out;
        for (const auto& [n, seen] : m_seen)
            out.push_back(n);
        return out;
    }

private:
    // The links and parent of each visited page, which checkPeers compares between neighbours on a
    // level.
    struct Seen {
        PageNumber parent;
        PageNumber prev;
        PageNumber next;
        bool leaf;
    };

    // Returns the subtree's greatest entry (nullopt for an empty root).
    Result<std::optional<IndexEntry>> visit(PageNumber n, PageNumber parent, int depth)
    {
        if (depth > kMaxDepth)
            return corrupt(n, "index deeper than " + std::to_string(kMaxDepth) + " levels");
        // Because each page may be seen only once, a cycle or a child shared by two parents is
        // caught here.
        if (n == 0 || m_seen.count(n) != 0)
            return corrupt(n, "reached twice or page 0");
        Result<PageRef> raw = m_store.readPage(n);
        if (!raw.ok())
            return raw.status();
        IndexPageLayout layout;
        Result<IndexPage> page = decodeIndexPage(**raw, n, &layout);
        if (!page.ok())
            return page.status();
        if (Status st = checkPage(n, *page, layout); !st.ok())
            return st;
        m_seen[n] = {parent, page->prev, page->next, page->leaf};
        // Children are visited in order, so each level lists its pages left to right.
        if (static_cast<std::size_t>(depth) >= m_levels.size())
            m_levels.resize(depth + 1);
        m_levels[depth].push_back(n);

        if (page->leaf) {
            if (m_leafDepth >= 0 && m_leafDepth != depth)
                return corrupt(n, "leaves at different depths");
            m_leafDepth = depth;
            if (page->entries.empty()) {
                if (n != m_root)
                    return corrupt(n, "empty page");
                return std::optional<IndexEntry>();
            }
            for (const IndexPageEntry& e : page->entries) {
                // Comparing with the last entry gathered from earlier leaves makes entries
                // strictly increasing across the whole index.
                if (!m_entries.empty() && !(m_entries.back() < e.entry))
                    return corrupt(n, "entries out of order across pages");
                m_entries.push_back(e.entry);
            }
            return std::optional<IndexEntry>(page->entries.back().entry);
        }
        std::vector<PageNumber> children;
        for (const IndexPageEntry& e : page->entries)
            children.push_back(e.child);
        if (page->tail != 0)
            children.push_back(page->tail);
        if (children.empty())
            return corrupt(n, "node without children");
        // A single child must be stored as an entry, which is the form flush writes.
        if (page->entries.empty())
            return corrupt(n, "a single child is named as the tail");
        std::optional<IndexEntry> max;
        for (std::size_t i = 0; i < children.size(); ++i) {
            Result<std::optional<IndexEntry>> childMax = visit(children[i], n, depth + 1);
            if (!childMax.ok())
                return childMax.status();
            if (!*childMax)
                return corrupt(children[i], "empty page");
            // Each stored entry must equal its child's greatest entry. The tail has no stored
            // entry, and its greatest entry becomes the node's.
            if (i < page->entries.size() && page->entries[i].entry != **childMax)
                return corrupt(n, "entry " + std::to_string(i) + " is not the greatest of page " +
                                      std::to_string(children[i]));
            max = *childMax;
        }
        return max;
    }

    Status checkPage(PageNumber n, const IndexPage& page, const IndexPageLayout& layout)
    {
        if (page.owner != m_tdefPage)
            return corrupt(n, "owned by page " + std::to_string(page.owner));
        if (layout.entryBytes > kMaxIndexEntryBytes)
            return corrupt(n, "entry bytes past the limit");
        // The free byte count must be exactly the page space left after the header offset and the
        // entry bytes.
        if (layout.freeBytes != kPageSize - kIndexEntriesOffset - layout.entryBytes)
            return corrupt(n, "free bytes " + std::to_string(layout.freeBytes) + " for " +
                                  std::to_string(layout.entryBytes) + " entry bytes");
        if (page.leaf && page.tail != 0)
            return corrupt(n, "leaf with a tail page");
        for (std::size_t i = 1; i < page.entries.size(); ++i) {
            if (!(page.entries[i - 1].entry < page.entries[i].entry))
                return corrupt(n, "entry " + std::to_string(i) + " out of order");
        }
        return {};
    }

    // Invariant 3 of btree_index.h.
    Status checkPeers()
    {
        for (std::size_t depth = 0; depth < m_levels.size(); ++depth) {
            const std::vector<PageNumber>& level = m_levels[depth];
            if (m_seen.at(level.front()).prev != 0)
                return corrupt(level.front(), "first page of a level has a previous page");
            if (m_seen.at(level.back()).next != 0)
                return corrupt(level.back(), "last page of a level has a next page");
            for (std::size_t i = 0; i + 1 < level.size(); ++i) {
                const Seen& a = m_seen.at(level[i]);
                const Seen& b = m_seen.at(level[i + 1]);
                const bool linked = a.next == level[i + 1] && b.prev == level[i];
                const bool apart = a.next == 0 && b.prev == 0;
                const bool mustLink = a.leaf || a.parent == b.parent;
                if (mustLink ? !linked : !apart) {
                    const char* what = mustLink ? "not linked to" : "linked across parents to";
                    return corrupt(level[i], std::string(what) + " page " +
                                                 std::to_string(level[i + 1]) + " after it");
                }
            }
        }
        return {};
    }

    PageStore& m_store;
    PageNumber m_tdefPage;
    PageNumber m_root;
    std::map<PageNumber, Seen> m_seen;
    std::vector<std::vector<PageNumber>> m_levels;
    std::vector<IndexEntry> m_entries;
    int m_leafDepth = -1;
};

// Cuts `sizes` into runs whose entry bytes (with the shared prefix counted once) stay
// under the fill target. `keys[i]` is the key of item i.
std::vector<std::size_t> buildRuns(const std::vector<const Bytes*>& keys,
                                   const std::vector<std::size_t>& sizes)
{
    std::vector<std::size_t> runEnds;
    std::size_t start = 0;
    while (start < sizes.size()) {
        // Every run holds at least one item even if that item exceeds the target, so the loop
        // always advances.
        std::size_t end = start + 1;
        std::size_t sum = sizes[start];
        while (end < sizes.size()) {
            const Bytes& a = *keys[start];
            const Bytes& b = *keys[end];
            const auto prefix = static_cast<std::size_t>(
                std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
            const std::size_t candidate = sum + sizes[end];
            // std::min keeps the subtraction from going below zero when the prefix estimate
            // exceeds the sum.
            const std::size_t compressed = candidate - std::min(candidate, (end - start) * prefix);
            if (compressed > kBuildFillBytes)
                break;
            sum = candidate;
            ++end;
        }
        // Run ends are exclusive indices, and the last equals sizes.size(). An empty input gives
        // no runs.
        runEnds.push_back(end);
        start = end;
    }
    return runEnds;
}

}  // namespace

BTreeIndex::BTreeIndex(PageStore& store, PageAllocator& allocator, PageNumber tdefPage,
                       PageNumber rootPage)
    : m_store(store), m_allocator(allocator), m_tdefPage(tdefPage), m_rootPage(rootPage)
{
}

// The key length and row page are checked before any page is read. Each call builds a fresh cache,
// so a failed insert discards its edits without flushing.
Status BTreeIndex::insert(const IndexEntry& entry, bool unique)
{
    if (entry.key.size() > kMaxIndexKeyBytes)
        return Status::invalidArgument("index key of " + std::to_string(entry.key.size()) +
                                       " bytes is too long");
    if (entry.row.page > kMaxIndexRowPage)
        return Status::invalidArgument("row page " + std::to_string(entry.row.page) +
                                       " does not fit an index entry");
    if (unique) {
        // The unique check uses find with its own read-only cache before the write begins.
        Result<std::vector<RowPointer>> same = find(entry.key);
        if (!same.ok())
            return same.status();
        if (!same->empty())
            return Status::invalidArgument("the key is already in the unique index");
    }
    TreeCache cache(m_store, m_tdefPage);
    TreeWriter writer(cache, m_allocator, m_rootPage);
    // The root's Outcome is ignored. nestRoot keeps it from being split off, it is never emptied,
    // and no parent needs its new maximum.
    Result<Outcome> out = writer.insert(m_rootPage, entry, 0);
    if (!out.ok())
        return out.status();
    return cache.flush();
}

Status BTreeIndex::remove(const IndexEntry& entry)
{
    TreeCache cache(m_store, m_tdefPage);
    TreeWriter writer(cache, m_allocator, m_rootPage);
    // A missing entry returns notFound from the leaf before any page is marked dirty.
    Result<Outcome> out = writer.remove(m_rootPage, entry, 0);
    if (!out.ok())
        return out.status();
    return cache.flush();
}

Result<std::vector<RowPointer>> BTreeIndex::find(ByteSpan key)
{
    TreeCache cache(m_store, m_tdefPage);
    const IndexEntry probe{Bytes(key.begin(), key.end()), RowPointer{}};
    Result<WorkPage*> leaf = descendToLeaf(cache, m_rootPage, &probe);
    if (!leaf.ok())
        return leaf.status();
    const auto& entries = (*leaf)->entries;
    // If start falls past this leaf's entries, walkLeaves moves straight on to the next leaf.
    const auto start = std::lower_bound(entries.begin(), entries.end(), probe) - entries.begin();
    std::vector<RowPointer> rows;
    Status st = walkLeaves(cache, m_store, *leaf, static_cast<std::size_t>(start),
                           [&](const IndexEntry& e) {
                               // Matching entries are contiguous, so the walk stops at the first
                               // entry with a different key. A key that is absent gives an empty
                               // list.
                               if (e.key != probe.key)
                                   return false;
                               rows.push_back(e.row);
                               return true;
                           });
    if (!st.ok())
        return st;
    return rows;
}

Status BTreeIndex::scan(const std::function<bool(const IndexEntry&)>& visit)
{
    TreeCache cache(m_store, m_tdefPage);
    Result<WorkPage*> leaf = descendToLeaf(cache, m_rootPage, nullptr);
    if (!leaf.ok())
        return leaf.status();
    // The walk starts at the leftmost leaf and visits every entry in order until visit returns
    // false.
    return walkLeaves(cache, m_store, *leaf, 0, visit);
}

Result<std::vector<IndexEntry>> BTreeIndex::check(std::vector<PageNumber>* pages)
{
    TreeChecker checker(m_store, m_tdefPage, m_rootPage);
    Result<std::vector<IndexEntry>> entries = checker.run();
    // pages is filled even when the check fails, listing the pages reached before it stopped.
    if (pages) *pages = checker.reached();
    return entries;
}

Status BTreeIndex::build(PageStore& store, PageAllocator& allocator, PageNumber tdefPage,
                         PageNumber rootPage, const std::vector<IndexEntry>& sorted)
{
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i].key.size() > kMaxIndexKeyBytes || sorted[i].row.page > kMaxIndexRowPage)
            return Status::invalidArgument("index entry " + std::to_string(i) +
                                           " has too long a key or too high a row page");
        // Strict order also rules out duplicates, which insert would reject one by one.
        if (i > 0 && !(sorted[i - 1] < sorted[i]))
            return Status::invalidArgument("entries to build an index from are not in order");
    }
    TreeCache cache(store, tdefPage);
    // Level 0 holds the entries; each higher level one child per page of the level below.
    std::vector<Child> items;
    // Leaf items carry page 0; only node levels use Child::page.
    for (const IndexEntry& e : sorted)
        items.push_back({e, 0, true});
    bool leaf = true;
    while (true) {
        std::vector<const Bytes*> keys;
        std::vector<std::size_t> sizes;
        for (const Child& c : items) {
            keys.push_back(&c.max.key);
            sizes.push_back(indexEntrySize(c.max, leaf));
        }
        const std::vector<std::size_t> runEnds = buildRuns(keys, sizes);
        // When one run or none remains, this level becomes the root page itself. An empty input
        // therefore writes an empty root leaf.
        if (runEnds.size() <= 1) {
            WorkPage* root = cache.create(rootPage, leaf);
            for (Child& c : items) {
                if (leaf)
                    root->entries.push_back(std::move(c.max));
                else
                    root->children.push_back(std::move(c));
            }
            return cache.flush();
        }
        std::vector<Child> parents;
        std::vector<WorkPage*> level;
        std::size_t start = 0;
        for (std::size_t end : runEnds) {
            // Each run gets a fresh page, and consecutive pages are linked in key order.
            Result<PageNumber> fresh = allocator.allocatePage();
            if (!fresh.ok())
                return fresh.status();
            WorkPage* page = cache.create(*fresh, leaf);
            for (std::size_t i = start; i < end; ++i) {
                if (leaf)
                    page->entries.push_back(items[i].max);
                else
                    page->children.push_back(items[i]);
            }
            if (!level.empty()) {
                level.back()->header.next = *fresh;
                page->header.prev = level.back()->number;
            }
            level.push_back(page);
            // A page's parent item is its run's last item, which is the page's greatest entry.
            parents.push_back({items[end - 1].max, *fresh, true});
            start = end;
        }
        if (!leaf) {
            // Node pages are chained only under one parent: cut the chain where the level
            // above will start a new parent, which buildRuns decides on the next round.
            std::vector<const Bytes*> upperKeys;
            std::vector<std::size_t> upperSizes;
            for (const Child& c : parents) {
                upperKeys.push_back(&c.max.key);
                upperSizes.push_back(indexEntrySize(c.max, false));
            }
            // buildRuns gives the same result for the same inputs, so these ends match the runs of
            // the next round.
            const std::vector<std::size_t> upperEnds = buildRuns(upperKeys, upperSizes);
            for (std::size_t cut : upperEnds) {
                if (cut < level.size()) {
                    // The final end equals level.size() and is skipped, because the level's last
                    // page keeps next = 0.
                    level[cut - 1]->header.next = 0;
                    level[cut]->header.prev = 0;
                }
            }
        }
        items = std::move(parents);
        leaf = false;
    }
}

}  // namespace qw::jet
