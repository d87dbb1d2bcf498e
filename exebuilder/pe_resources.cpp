/*
 * Reads a Windows program's headers, checks each one against the file's size, and walks its
 * resource tree into a flat list of resources whose data views the image's own bytes. For writing,
 * the existing resources and the updates are merged into a sorted type/name/language tree.
 * planSection lays that tree out as a resource section. writePeWithResources then puts the section
 * either over the old one, when it is last, or into a new section after the end, and fixes the
 * header fields and the PE checksum. One resource may be streamed: its bytes go out as they are
 * made, and its size and the headers are rewritten afterwards through a ByteRewrite.
 * firstIconImage pulls the first image out of an .ico file.
 */
#include "exebuilder/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <set>

namespace qw::exebuilder {

namespace {

// Each section table entry is 40 bytes; resource directory headers, directory entries and data
// entries are 16, 8 and 16 bytes.
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kDirectoryHeaderSize = 16;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
// In a directory entry, this bit marks a name field as a string offset and a target as a
// subdirectory offset.
constexpr std::uint32_t kHighBit = 0x80000000u;
// Indexes into the data directory array, whose entries are 8 bytes (RVA, size).
constexpr int kResourceDirectory = 2;
constexpr int kBoundImportDirectory = 11;
constexpr std::uint32_t kRsrcCharacteristics = 0x40000040;  // initialised data, readable
// More than any program carries; keeps a hostile tree from costing much.
constexpr std::size_t kMaxResources = 65536;

// True when [offset, offset + length) lies inside `size`. Comparing length with size - offset
// after offset <= size avoids overflow: size 100, offset 90, length 20 gives 20 <= 10, false.
bool fits(std::size_t size, std::uint64_t offset, std::uint64_t length)
{
    return offset <= size && length <= size - offset;
}

// Little-endian read with no bounds check; callers must first show that at + 1 is inside the span.
std::uint16_t getU16(common::ByteSpan b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned>(b[at]) | static_cast<unsigned>(b[at + 1]) << 8);
}

// Two little-endian halves, the low one first.
std::uint32_t getU32(common::ByteSpan b, std::size_t at)
{
    return static_cast<std::uint32_t>(getU16(b, at)) | static_cast<std::uint32_t>(getU16(b, at + 2)) << 16;
}

// Little-endian writes; the caller must have sized `b` to hold them.
void setU16(common::Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::byte>(v);
    b[at + 1] = static_cast<std::byte>(v >> 8);
}

void setU32(common::Bytes& b, std::size_t at, std::uint32_t v)
{
    setU16(b, at, static_cast<std::uint16_t>(v));
    setU16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Rounds up to a multiple of `a` by division, so `a` need not be a power of two; alignUp(13, 8) is
// 16, and a zero `a` leaves the value as it is.
std::uint64_t alignUp(std::uint64_t v, std::uint64_t a) { return a == 0 ? v : (v + a - 1) / a * a; }

// Key text for error messages only: the numeric id, or the quoted name with each non-ASCII unit
// shown as '?'.
std::string keyText(const ResourceKey& k)
{
    if (k.text.empty())
        return std::to_string(k.id);
    std::string s = "\"";
    for (char16_t c : k.text)
        s += c < 0x80 ? static_cast<char>(c) : '?';
    return s + "\"";
}

// The raw fields of one section table entry, plus where that entry sits in the file.
struct Section {
    std::size_t headerOffset = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
    std::uint32_t characteristics = 0;
};

// The headers of an image, checked against the file's size.
struct PeLayout {
    bool pe32Plus = false;
    std::size_t fileHeader = 0;      // after "PE\0\0"
    std::size_t optionalHeader = 0;
    std::size_t sectionTable = 0;
    std::uint32_t sectionAlignment = 0;
    std::uint32_t fileAlignment = 0;
    std::uint32_t sizeOfHeaders = 0;
    std::uint32_t directoryCount = 0;
    // File offset of the data directory array; directoryAt(i) is entry i, 8 bytes each.
    std::size_t directories = 0;
    std::vector<Section> sections;

    std::size_t directoryAt(int i) const { return directories + 8 * static_cast<std::size_t>(i); }
};

// Every offset this returns has been checked to lie inside the image, so later reads of these
// header fields need no further bounds test.
Result<PeLayout> readLayout(common::ByteSpan image)
{
    const std::size_t size = image.size();
    if (size == 0)
        return Status::corruption("the file is empty, not a program");
    if (size < 64 || image[0] != std::byte{'M'} || image[1] != std::byte{'Z'})
        return Status::corruption("not a Windows program (no MZ header)");
    PeLayout l;
    // The PE header's offset is read at 0x3C; the size check of 64 above keeps that read in range.
    const std::uint32_t peOffset = getU32(image, 0x3C);
    // 24 bytes covers the four-byte signature and the 20-byte file header that follows it.
    if (!fits(size, peOffset, 24) || common::asText(image.subspan(peOffset, 4)) != std::string_view("PE\0\0", 4))
        return Status::corruption("not a Windows program (no PE header)");
    l.fileHeader = peOffset + 4;
    // Section count at +2 and optional-header size at +16 of the file header.
    const std::uint16_t sectionCount = getU16(image, l.fileHeader + 2);
    const std::uint16_t optionalSize = getU16(image, l.fileHeader + 16);
    l.optionalHeader = l.fileHeader + 20;
    if (!fits(size, l.optionalHeader, optionalSize) || optionalSize < 2)
        return Status::corruption("the optional header runs past the end of the file");
    const std::uint16_t magic = getU16(image, l.optionalHeader);
    if (magic != 0x10B && magic != 0x20B)
        return Status::corruption("unknown optional header magic " + std::to_string(magic));
    l.pe32Plus = magic == 0x20B;
    // The data directory count lies at 92 in a PE32 optional header and at 108 in a PE32+ one.
    const std::size_t countField = l.pe32Plus ? 108 : 92;
    if (optionalSize < countField + 4)
        return Status::corruption("the optional header is too short");
    l.sectionAlignment = getU32(image, l.optionalHeader + 32);
    l.fileAlignment = getU32(image, l.optionalHeader + 36);
    l.sizeOfHeaders = getU32(image, l.optionalHeader + 60);
    l.directoryCount = getU32(image, l.optionalHeader + countField);
    l.directories = l.optionalHeader + countField + 4;
    // The count must fit in what remains of the optional header: a 224-byte PE32 header leaves
    // (224 - 96) / 8 = 16 entries.
    if (l.directoryCount > (optionalSize - countField - 4) / 8)
        return Status::corruption("the data directories run past the optional header");
    // v & (v - 1) is zero only for powers of two; file alignment must not exceed section
    // alignment, and neither may be zero, which alignUp would also pass through.
    if (l.sectionAlignment == 0 || l.fileAlignment == 0 || l.fileAlignment > l.sectionAlignment ||
        (l.fileAlignment & (l.fileAlignment - 1)) != 0 || (l.sectionAlignment & (l.sectionAlignment - 1)) != 0)
        return Status::corruption("section or file alignment is not a power of two");
    l.sectionTable = l.optionalHeader + optionalSize;
    // Multiplied in 64 bits: 65535 sections of 40 bytes each still cannot wrap.
    if (!fits(size, l.sectionTable, static_cast<std::uint64_t>(sectionCount) * kSectionHeaderSize))
        return Status::corruption("the section table runs past the end of the file (" + std::to_string(sectionCount) +
                                  " sections)");
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::size_t h = l.sectionTable + i * kSectionHeaderSize;
        Section s;
        s.headerOffset = h;
        s.virtualSize = getU32(image, h + 8);
        s.virtualAddress = getU32(image, h + 12);
        s.rawSize = getU32(image, h + 16);
        s.rawOffset = getU32(image, h + 20);
        s.characteristics = getU32(image, h + 36);
        l.sections.push_back(s);
    }
    return l;
}

// The file range of `length` bytes at `rva`, when a section holds them in the file.
std::optional<std::size_t> fileOffsetOf(const PeLayout& l, std::size_t fileSize, std::uint64_t rva, std::uint64_t length)
{
    // The first section whose address range starts at or before the rva and whose raw data holds
    // all `length` bytes wins. A section that holds the start but not the whole length is skipped
    // in favour of a later one.
    for (const Section& s : l.sections) {
        if (rva < s.virtualAddress)
            continue;
        const std::uint64_t into = rva - s.virtualAddress;
        if (into >= std::max(s.virtualSize, s.rawSize) || into + length > s.rawSize)
            continue;
        const std::uint64_t at = static_cast<std::uint64_t>(s.rawOffset) + into;
        // A section that claims raw bytes past the end of the file gives no offset rather than a
        // short range.
        if (!fits(fileSize, at, length))
            return std::nullopt;
        return static_cast<std::size_t>(at);
    }
    return std::nullopt;
}

// Walks the resource tree in `section` (the file's bytes from the resource directory on).
class TreeReader {
public:
    // Keeps a reference to the layout, so the layout must outlive the reader; `section` begins at
    // the resource directory, which is where the tree's offsets count from.
    TreeReader(common::ByteSpan image, const PeLayout& layout, common::ByteSpan section)
        : m_image(image), m_layout(layout), m_section(section) {}

    Result<std::vector<PeResource>> read()
    {
        std::vector<PeResource> out;
        // The root is read at offset 0, level 0, with empty type and name keys.
        QW_RETURN_IF_ERROR(directory(0, 0, {}, {}, out));
        return out;
    }

private:
    // Level 0 holds types, level 1 names and level 2 languages; each leaf found is appended to
    // `out` with the keys gathered on the way down.
    Status directory(std::uint32_t offset, int level, const ResourceKey& type, const ResourceKey& name,
                     std::vector<PeResource>& out)
    {
        // Every directory offset may be visited once only. This ends loops and also refuses a
        // subdirectory shared by two parents.
        if (!m_seen.insert(offset).second)
            return Status::corruption("the resource directory at " + std::to_string(offset) +
                                      " is reached twice (the directory loops)");
        if (!fits(m_section.size(), offset, kDirectoryHeaderSize))
            return Status::corruption("a resource directory lies past the end of its section");
        // Named entries count at +12 and id entries at +14; summed in size_t, so two counts of
        // 65535 cannot wrap.
        const std::size_t count = static_cast<std::size_t>(getU16(m_section, offset + 12)) + getU16(m_section, offset + 14);
        if (!fits(m_section.size(), offset + kDirectoryHeaderSize, count * kDirectoryEntrySize))
            return Status::corruption("the entries of a resource directory run past the end of its section");
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t e = offset + kDirectoryHeaderSize + i * kDirectoryEntrySize;
            const std::uint32_t nameField = getU32(m_section, e);
            const std::uint32_t target = getU32(m_section, e + 4);
            ResourceKey key;
            // With the high bit set, the low bits are the offset of a length-prefixed UTF-16 name;
            // without it, the low 16 bits are a numeric id.
            if (nameField & kHighBit) {
                auto text = nameAt(nameField & ~kHighBit);
                if (!text.ok())
                    return text.status();
                key.text = std::move(*text);
            } else {
                key.id = static_cast<std::uint16_t>(nameField);
            }
            const bool isDirectory = (target & kHighBit) != 0;
            // Above the language level every entry must lead to a directory. The key becomes the
            // type at level 0 or the name at level 1 for everything below it.
            if (level < 2) {
                if (!isDirectory)
                    return Status::corruption("resource type or name " + keyText(key) + " holds data instead of a directory");
                QW_RETURN_IF_ERROR(directory(target & ~kHighBit, level + 1, level == 0 ? key : type,
                                             level == 1 ? key : name, out));
                continue;
            }
            // At the language level the entry must be a data entry, and its id is the language.
            if (isDirectory)
                return Status::corruption("resource " + keyText(type) + "/" + keyText(name) + " nests too deep");
            // The cap keeps a tree crafted to list huge numbers of leaves from growing the output
            // without bound.
            if (out.size() >= kMaxResources)
                return Status::corruption("more resources than a program holds");
            auto r = dataEntry(target, type, name, key.id);
            if (!r.ok())
                return r.status();
            out.push_back(std::move(*r));
        }
        return Status();
    }

    // The first 16 bits are the name's length in UTF-16 units, not bytes, hence the 2u * length
    // bound.
    Result<std::u16string> nameAt(std::uint32_t offset)
    {
        if (!fits(m_section.size(), offset, 2))
            return Status::corruption("a resource name lies past the end of its section");
        const std::uint16_t length = getU16(m_section, offset);
        if (!fits(m_section.size(), offset + 2, 2u * length))
            return Status::corruption("a resource name runs past the end of its section");
        std::u16string s;
        for (std::uint16_t i = 0; i < length; ++i)
            s += static_cast<char16_t>(getU16(m_section, offset + 2 + 2u * i));
        return s;
    }

    // A data entry holds the data's RVA at 0, its size at 4 and its code page at 8; the RVA is
    // mapped to a file offset through the sections, not through the resource section alone.
    Result<PeResource> dataEntry(std::uint32_t offset, const ResourceKey& type, const ResourceKey& name,
                                 std::uint16_t language)
    {
        const std::string what = "resource " + keyText(type) + "/" + keyText(name) + "/" + std::to_string(language);
        if (!fits(m_section.size(), offset, kDataEntrySize))
            return Status::corruption(what + ": its entry lies past the end of its section");
        const std::uint32_t rva = getU32(m_section, offset);
        const std::uint32_t size = getU32(m_section, offset + 4);
        const auto at = fileOffsetOf(m_layout, m_image.size(), rva, size);
        if (!at)
            return Status::corruption(what + ": its " + std::to_string(size) + " bytes lie past the end of the file");
        PeResource r;
        r.type = type;
        r.name = name;
        r.language = language;
        r.codePage = getU32(m_section, offset + 8);
        // The result views the image's bytes, so the image must outlive every resource returned.
        r.data = m_image.subspan(*at, size);
        return r;
    }

    common::ByteSpan m_image;
    const PeLayout& m_layout;
    common::ByteSpan m_section;
    std::set<std::uint32_t> m_seen;
};

// `present` is false when the program has no resource directory slot or both its fields are zero.
struct ResourceSite {
    bool present = false;
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    std::optional<std::size_t> section;  // the section that holds it
};

Result<ResourceSite> resourceSite(common::ByteSpan image, const PeLayout& l)
{
    ResourceSite site;
    if (l.directoryCount <= kResourceDirectory)
        return site;
    site.rva = getU32(image, l.directoryAt(kResourceDirectory));
    site.size = getU32(image, l.directoryAt(kResourceDirectory) + 4);
    if (site.rva == 0 && site.size == 0)
        return site;
    site.present = true;
    for (std::size_t i = 0; i < l.sections.size(); ++i) {
        const Section& s = l.sections[i];
        // There is no break, so when several sections claim the RVA the last one in the table is
        // chosen.
        if (site.rva >= s.virtualAddress && site.rva - s.virtualAddress < std::max(s.virtualSize, s.rawSize))
            site.section = i;
    }
    if (!site.section)
        return Status::corruption("the resource directory lies in no section");
    return site;
}

Result<std::vector<PeResource>> readResources(common::ByteSpan image, const PeLayout& l, const ResourceSite& site)
{
    if (!site.present)
        return std::vector<PeResource>{};
    const Section& s = l.sections[*site.section];
    const std::uint64_t into = site.rva - s.virtualAddress;
    // fits with length 0 only checks that the directory's first byte lies inside the file.
    if (into >= s.rawSize || !fits(image.size(), static_cast<std::uint64_t>(s.rawOffset) + into, 0))
        return Status::corruption("the resource directory lies past the end of the file");
    const std::uint64_t start = static_cast<std::uint64_t>(s.rawOffset) + into;
    // The view is clipped to whichever ends first, the section's raw data or the file, so a
    // section that claims more bytes than exist reads only those that do.
    const std::uint64_t available = std::min<std::uint64_t>(s.rawSize - into, image.size() - start);
    TreeReader reader(image, l, image.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(available)));
    return reader.read();
}

// --- writing -------------------------------------------------------------------------------------

bool keyLess(const ResourceKey& a, const ResourceKey& b)
{
    // Named keys sort before numeric ones, as the resource format requires within each directory.
    // Names compare by UTF-16 code units and ids numerically.
    const bool an = !a.text.empty();
    const bool bn = !b.text.empty();
    if (an != bn)
        return an;  // named entries come first
    return an ? a.text < b.text : a.id < b.id;
}

struct KeyOrder {
    bool operator()(const ResourceKey& a, const ResourceKey& b) const { return keyLess(a, b); }
};

using LanguageMap = std::map<std::uint16_t, const PeResource*>;
using NameMap = std::map<ResourceKey, LanguageMap, KeyOrder>;
using TypeMap = std::map<ResourceKey, NameMap, KeyOrder>;

// The resource section's bytes as pieces: the tables built here, the data where it already is.
struct SectionPlan {
    // A deque keeps its elements where they are on push_back, so the spans in `pieces` that point
    // into owned buffers stay valid as more are added.
    std::deque<common::Bytes> owned;  // the first is the tables
    // The section's bytes in order; spans of data not owned here point into the caller's
    // resources, which must live until the plan is written.
    std::vector<common::ByteSpan> pieces;
    std::uint64_t size = 0;
    // The streamed resource, its bytes' place in the section (after everything else) and where
    // its data entry is in the tables.
    const PeResource* streamed = nullptr;
    // Offset of the streamed resource's bytes within the section, and offset of its data entry
    // within the tables.
    std::uint64_t streamedAt = 0;
    std::size_t streamedEntry = 0;

    void add(common::ByteSpan b)
    {
        pieces.push_back(b);
        size += b.size();
    }
    void addOwned(common::Bytes b)
    {
        owned.push_back(std::move(b));
        add(owned.back());
    }
};

// Data entries hold absolute RVAs, so the section's RVA must be known before planning. One type,
// one name and one language give directories of 3 × (16 + 8) = 72 bytes, a data entry at 72, names
// at 88 and data at alignUp(88, 8) = 88.
Result<SectionPlan> planSection(const TypeMap& tree, std::uint32_t sectionRva)
{
    // Sizes first: directories, then data entries, then names, then data.
    std::size_t directoryBytes = kDirectoryHeaderSize + tree.size() * kDirectoryEntrySize;
    std::size_t leaves = 0;
    std::size_t nameBytes = 0;
    // A name takes a 2-byte length plus 2 bytes per UTF-16 unit; an id takes no name bytes.
    const auto nameSize = [](const ResourceKey& k) { return k.text.empty() ? 0 : 2 + 2 * k.text.size(); };
    for (const auto& [type, names] : tree) {
        nameBytes += nameSize(type);
        directoryBytes += kDirectoryHeaderSize + names.size() * kDirectoryEntrySize;
        for (const auto& [name, languages] : names) {
            nameBytes += nameSize(name);
            directoryBytes += kDirectoryHeaderSize + languages.size() * kDirectoryEntrySize;
            leaves += languages.size();
        }
    }
    const std::size_t entriesAt = directoryBytes;
    const std::size_t namesAt = entriesAt + leaves * kDataEntrySize;
    // Resource data starts on an 8-byte boundary, and each later datum is aligned to 8 as well.
    const std::size_t dataAt = static_cast<std::size_t>(alignUp(namesAt + nameBytes, 8));

    // Zero-filled, so the unwritten directory fields (characteristics, time stamp, version) stay
    // zero.
    common::Bytes head(dataAt, std::byte{0});
    std::size_t nextDirectory = 0;
    std::size_t nextEntry = entriesAt;
    std::size_t nextName = namesAt;
    std::uint64_t nextData = dataAt;
    std::vector<std::pair<const PeResource*, std::uint64_t>> data;  // where each leaf's bytes go
    const PeResource* streamed = nullptr;
    std::size_t streamedEntry = 0;

    // Writes a name into the name area and returns its offset with the high bit set; an id is
    // returned as it is.
    const auto writeName = [&](const ResourceKey& k) -> std::uint32_t {
        if (k.text.empty())
            return k.id;
        const std::size_t at = nextName;
        setU16(head, at, static_cast<std::uint16_t>(k.text.size()));
        for (std::size_t i = 0; i < k.text.size(); ++i)
            setU16(head, at + 2 + 2 * i, static_cast<std::uint16_t>(k.text[i]));
        nextName += nameSize(k);
        return static_cast<std::uint32_t>(at) | kHighBit;
    };
    // A directory header for entries of the given keys; returns where its entries start.
    const auto openDirectory = [&](std::size_t named, std::size_t ids) {
        const std::size_t at = nextDirectory;
        setU16(head, at + 12, static_cast<std::uint16_t>(named));
        setU16(head, at + 14, static_cast<std::uint16_t>(ids));
        nextDirectory += kDirectoryHeaderSize + (named + ids) * kDirectoryEntrySize;
        return at + kDirectoryHeaderSize;
    };
    // Because named keys sort first, the first countNamed entries are the named ones, matching the
    // header's named and id counts.
    const auto countNamed = [](const auto& m) {
        return static_cast<std::size_t>(std::count_if(m.begin(), m.end(), [](const auto& kv) { return !kv.first.text.empty(); }));
    };

    std::size_t typeEntry = openDirectory(countNamed(tree), tree.size() - countNamed(tree));
    for (const auto& [type, names] : tree) {
        setU32(head, typeEntry, writeName(type));
        // The child's offset is nextDirectory before openDirectory runs below, since the next
        // directory opened is that child's.
        setU32(head, typeEntry + 4, static_cast<std::uint32_t>(nextDirectory) | kHighBit);
        typeEntry += kDirectoryEntrySize;
        std::size_t nameEntry = openDirectory(countNamed(names), names.size() - countNamed(names));
        for (const auto& [name, languages] : names) {
            setU32(head, nameEntry, writeName(name));
            setU32(head, nameEntry + 4, static_cast<std::uint32_t>(nextDirectory) | kHighBit);
            nameEntry += kDirectoryEntrySize;
            std::size_t languageEntry = openDirectory(0, languages.size());
            for (const auto& [language, resource] : languages) {
                setU32(head, languageEntry, language);
                // A leaf points at its data entry without the high bit, which is what marks it as
                // data.
                setU32(head, languageEntry + 4, static_cast<std::uint32_t>(nextEntry));
                languageEntry += kDirectoryEntrySize;
                setU32(head, nextEntry + 8, resource->codePage);
                // A streamed resource gets its entry now but its RVA only after all other data is
                // placed; its size stays zero until its bytes are written.
                if (resource->stream) {
                    if (streamed)
                        return Status::invalidArgument("only one resource can be written as it is made");
                    streamed = resource;
                    streamedEntry = nextEntry;
                } else {
                    const std::uint64_t rva = sectionRva + nextData;
                    // Both the RVA and the size are 32-bit fields in the data entry.
                    if (rva > 0xFFFFFFFFu || resource->data.size() > 0xFFFFFFFFu)
                        return Status::invalidArgument("the resources do not fit a program's 4 GB");
                    setU32(head, nextEntry, static_cast<std::uint32_t>(rva));
                    setU32(head, nextEntry + 4, static_cast<std::uint32_t>(resource->data.size()));
                    data.emplace_back(resource, nextData);
                    nextData = alignUp(nextData + resource->data.size(), 8);
                }
                nextEntry += kDataEntrySize;
            }
        }
    }
    if (streamed) {
        // Its size is filled in once it is written.
        if (sectionRva + nextData > 0xFFFFFFFFu)
            return Status::invalidArgument("the resources do not fit a program's 4 GB");
        // The streamed bytes go after every other datum, at the 8-aligned offset where the next
        // one would have gone.
        setU32(head, streamedEntry, static_cast<std::uint32_t>(sectionRva + nextData));
    }

    SectionPlan plan;
    plan.addOwned(std::move(head));
    // Adds zero bytes up to the given section offset, covering the alignment gaps between data.
    const auto padTo = [&plan](std::uint64_t at) {
        if (plan.size < at)
            plan.addOwned(common::Bytes(static_cast<std::size_t>(at - plan.size), std::byte{0}));
    };
    for (const auto& [resource, at] : data) {
        padTo(at);
        plan.add(resource->data);
    }
    if (streamed) {
        padTo(nextData);
        plan.streamed = streamed;
        plan.streamedAt = nextData;
        plan.streamedEntry = streamedEntry;
    }
    return plan;
}

// The PE checksum: 16-bit one's-complement-style sum of the file with the checksum field as 0,
// plus the file's length. Bytes at even offsets are low halves, at odd offsets high halves, so
// pieces add up in any order: the headers rewritten at the end are summed last.
class Checksum {
public:
    // m_field is the file offset of the 4-byte checksum field, which is left out of the sum.
    explicit Checksum(std::uint64_t fieldOffset) : m_field(fieldOffset) {}

    void add(std::uint64_t offset, common::ByteSpan b)
    {
        const std::uint64_t end = offset + b.size();
        // A piece overlapping the field is summed around it. With the field at 216, a piece
        // covering 0 … 1023 sums 0 … 215 and 220 … 1023.
        if (offset < m_field + 4 && m_field < end) {
            // The field counts as zero.
            if (offset < m_field)
                addRange(offset, b.first(static_cast<std::size_t>(m_field - offset)));
            if (m_field + 4 < end)
                addRange(m_field + 4, b.subspan(static_cast<std::size_t>(m_field + 4 - offset)));
            return;
        }
        addRange(offset, b);
    }

    // Folds the carries back into 16 bits, then adds the file length: a sum of 0x12345 folds to
    // 0x2346.
    std::uint32_t finish(std::uint64_t fileLength) const
    {
        std::uint64_t sum = m_sum;
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        return static_cast<std::uint32_t>(sum + fileLength);
    }

private:
    void addRange(std::uint64_t offset, common::ByteSpan b)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(b.data());
        std::size_t n = b.size();
        // A piece starting at an odd offset begins with a high half; after it the pointer is at an
        // even offset, which the word loop below assumes.
        if (n > 0 && offset % 2 == 1) {
            m_sum += std::uint64_t{*p} << 8;
            ++p;
            --n;
        }
        // Eight bytes at an even offset are four 16-bit words; two 32-bit halves sum to the same
        // value modulo 0xFFFF, which is all the folding keeps.
        while (n >= 8) {
            std::uint64_t lanes = 0;
            // Runs of at most 2^24 words of 8 bytes, each adding less than 2^33, keep `lanes`
            // under 2^57, so it cannot overflow.
            const std::size_t run = std::min<std::size_t>(n / 8, std::size_t{1} << 24);
            for (std::size_t i = 0; i < run; ++i, p += 8) {
                std::uint64_t v;
                // The 8-byte read is in host byte order, which is what makes the low halves the
                // even-offset bytes.
                std::memcpy(&v, p, 8);
                lanes += (v & 0xFFFFFFFFu) + (v >> 32);
            }
            n -= run * 8;
            m_sum += (lanes & 0xFFFFFFFFu) + (lanes >> 32);
            // Folding after each run keeps m_sum near 33 bits, so pieces of any total length never
            // overflow it.
            m_sum = (m_sum & 0xFFFFFFFFu) + (m_sum >> 32);
        }
        for (std::size_t i = 0; i < n; ++i)
            m_sum += std::uint64_t{p[i]} << (i % 2 == 0 ? 0 : 8);
    }

    std::uint64_t m_field;
    std::uint64_t m_sum = 0;
};

}  // namespace

// The resources returned view `image`; an image with no resource directory gives an empty list
// rather than an error.
Result<std::vector<PeResource>> readPeResources(common::ByteSpan image)
{
    auto layout = readLayout(image);
    if (!layout.ok())
        return layout.status();
    auto site = resourceSite(image, *layout);
    if (!site.ok())
        return site.status();
    return readResources(image, *layout, *site);
}

// A linear scan for a numeric type, name and language; the match returned views the image's bytes.
Result<common::ByteSpan> findPeResource(common::ByteSpan image, std::uint16_t type, std::uint16_t name,
                                        std::uint16_t language)
{
    auto all = readPeResources(image);
    if (!all.ok())
        return all.status();
    for (const PeResource& r : *all) {
        if (r.type == ResourceKey::of(type) && r.name == ResourceKey::of(name) && r.language == language)
            return r.data;
    }
    return Status::notFound("the program has no resource " + std::to_string(type) + "/" + std::to_string(name) +
                            "/" + std::to_string(language));
}

// Output goes to `sink` in file order; `rewrite` is used only when a resource is streamed, to go
// back and fill in its size and the headers.
Status writePeWithResources(common::ByteSpan image, const std::vector<PeResource>& updates, const ByteSink& sink,
                            const ByteRewrite& rewrite)
{
    auto layoutResult = readLayout(image);
    if (!layoutResult.ok())
        return layoutResult.status();
    const PeLayout& l = *layoutResult;
    // The data directory must already have a resource slot, since this code writes that slot but
    // does not add one.
    if (l.directoryCount <= kResourceDirectory)
        return Status::notSupported("the program has no resource directory entry");
    auto site = resourceSite(image, l);
    if (!site.ok())
        return site.status();
    auto existing = readResources(image, l, *site);
    if (!existing.ok())
        return existing.status();

    // Updates are inserted after the existing resources, so an update with the same type, name and
    // language takes that entry's place. The map holds pointers into `existing` and `updates`,
    // both of which live until the function returns.
    TypeMap tree;
    for (const PeResource& r : *existing)
        tree[r.type][r.name][r.language] = &r;
    for (const PeResource& r : updates)
        tree[r.type][r.name][r.language] = &r;

    // Where the section goes: in place when the resource section is last and ends the file.
    std::uint64_t imageEnd = 0;   // end of the last section in memory
    std::uint64_t fileEnd = image.size();
    std::optional<std::size_t> lastByAddress;
    // Finds the section that ends last in memory; with >=, a tie goes to the later one in the
    // table.
    for (std::size_t i = 0; i < l.sections.size(); ++i) {
        const Section& s = l.sections[i];
        const std::uint64_t end = static_cast<std::uint64_t>(s.virtualAddress) + std::max(s.virtualSize, s.rawSize);
        if (end >= imageEnd) {
            imageEnd = end;
            lastByAddress = i;
        }
    }
    bool inPlace = false;
    // The old section is reused when it is last in memory, starts at the directory's RVA and runs
    // to or past the end of the file, and no other section's raw data reaches past its start.
    if (site->present && lastByAddress == site->section) {
        const Section& s = l.sections[*site->section];
        inPlace = site->rva == s.virtualAddress &&
                  static_cast<std::uint64_t>(s.rawOffset) + s.rawSize >= image.size() && s.rawOffset > 0;
        // Every other section's data lies before it.
        for (std::size_t i = 0; inPlace && i < l.sections.size(); ++i) {
            if (i != *site->section && l.sections[i].rawSize > 0 &&
                static_cast<std::uint64_t>(l.sections[i].rawOffset) + l.sections[i].rawSize > s.rawOffset)
                inPlace = false;
        }
    }

    Section target;
    std::size_t sectionCount = l.sections.size();
    if (inPlace) {
        target = l.sections[*site->section];
        // Everything from the old section's raw offset on is dropped and replaced by the new
        // section.
        fileEnd = target.rawOffset;
    } else {
        // A new section header goes after the last one; it must fit before the first section's data.
        const std::uint64_t headerEnd = l.sectionTable + (l.sections.size() + 1) * kSectionHeaderSize;
        std::uint64_t firstData = l.sizeOfHeaders;
        for (const Section& s : l.sections) {
            if (s.rawSize > 0)
                firstData = std::min<std::uint64_t>(firstData, s.rawOffset);
        }
        if (headerEnd > firstData || headerEnd > image.size())
            return Status::notSupported("the program's headers have no room for another section");
        target.headerOffset = l.sectionTable + l.sections.size() * kSectionHeaderSize;
        // The new section goes after everything in memory and after the end of the file, each
        // aligned: an end of 0x5123 with section alignment 0x1000 gives 0x6000.
        target.virtualAddress = static_cast<std::uint32_t>(alignUp(imageEnd, l.sectionAlignment));
        target.rawOffset = static_cast<std::uint32_t>(alignUp(fileEnd, l.fileAlignment));
        target.characteristics = kRsrcCharacteristics;
        ++sectionCount;
        if (alignUp(fileEnd, l.fileAlignment) > 0xFFFFFFFFu || alignUp(imageEnd, l.sectionAlignment) > 0xFFFFFFFFu)
            return Status::invalidArgument("the program is too large to take resources");
    }

    // Planned with the target RVA, because the data entries hold absolute RVAs.
    auto plan = planSection(tree, target.virtualAddress);
    if (!plan.ok())
        return plan.status();
    if (plan->streamed && !rewrite)
        return Status::invalidArgument("a resource made while it is written needs an output that can be rewritten");

    // The headers, changed, up to the first byte that is not header.
    const std::size_t headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(
        fileEnd, std::max<std::uint64_t>(l.sizeOfHeaders, target.headerOffset + kSectionHeaderSize)));
    // Every header field written below lies before the first section's data.
    const std::size_t fieldsEnd = std::max({target.headerOffset + kSectionHeaderSize,
                                            l.directoryAt(std::max(kResourceDirectory, kBoundImportDirectory)) + 8,
                                            l.optionalHeader + 68});
    if (headerBytes < fieldsEnd)
        return Status::corruption("a section's data overlaps the program's headers");
    common::Bytes head(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(headerBytes));
    // The checksum lies at optional header +64 in both PE32 and PE32+.
    const std::size_t checksumField = l.optionalHeader + 64;
    Checksum sum(checksumField);

    // The header fields that follow from the section's size.
    const auto finishHead = [&](std::uint64_t sectionSize) -> Status {
        const std::uint64_t rawSize = alignUp(sectionSize, l.fileAlignment);
        const std::uint64_t newImageSize = alignUp(static_cast<std::uint64_t>(target.virtualAddress) + sectionSize, l.sectionAlignment);
        if (static_cast<std::uint64_t>(target.rawOffset) + rawSize > 0xFFFFFFFFu || newImageSize > 0xFFFFFFFFu)
            return Status::invalidArgument("the resources do not fit a program's 4 GB");
        const std::size_t h = target.headerOffset;
        // The section header: name, virtual size, RVA, raw size rounded to file alignment and raw
        // offset; bytes 24 to 35 (relocation and line-number fields) are zeroed.
        const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
        for (int i = 0; i < 8; ++i)
            head[h + i] = static_cast<std::byte>(name[i]);
        setU32(head, h + 8, static_cast<std::uint32_t>(sectionSize));
        setU32(head, h + 12, target.virtualAddress);
        setU32(head, h + 16, static_cast<std::uint32_t>(rawSize));
        setU32(head, h + 20, target.rawOffset);
        for (std::size_t i = 24; i < 36; ++i)
            head[h + i] = std::byte{0};
        setU32(head, h + 36, target.characteristics);
        setU16(head, l.fileHeader + 2, static_cast<std::uint16_t>(sectionCount));
        setU32(head, l.directoryAt(kResourceDirectory), target.virtualAddress);
        setU32(head, l.directoryAt(kResourceDirectory) + 4, static_cast<std::uint32_t>(sectionSize));
        // The new header may overwrite bound imports that sat right after the section table, so
        // their directory slot is cleared when they start before the new header's end.
        if (!inPlace && l.directoryCount > kBoundImportDirectory) {
            // Bound imports may sit right after the section table, where the new header now is.
            const std::uint32_t at = getU32(image, l.directoryAt(kBoundImportDirectory));
            if (at != 0 && at < h + kSectionHeaderSize) {
                setU32(head, l.directoryAt(kBoundImportDirectory), 0);
                setU32(head, l.directoryAt(kBoundImportDirectory) + 4, 0);
            }
        }
        setU32(head, l.optionalHeader + 56, static_cast<std::uint32_t>(newImageSize));
        // SizeOfInitializedData trades the old section's raw size for the new one: 0x8000 with
        // 0x2000 replaced by 0x3000 gives 0x9000; a new section subtracts nothing.
        const std::uint32_t initialised = getU32(image, l.optionalHeader + 8);
        const std::uint32_t oldRaw = inPlace ? target.rawSize : 0;
        setU32(head, l.optionalHeader + 8, static_cast<std::uint32_t>(initialised - oldRaw + rawSize));
        setU32(head, checksumField, 0);
        return Status();
    };

    // The file: header, the rest up to the new section, padding, the section, padding.
    const auto middle = fileEnd > headerBytes ? image.subspan(headerBytes, static_cast<std::size_t>(fileEnd - headerBytes))
                                              : common::ByteSpan();
    // Zeros up to the aligned raw offset; when the old section is reused, its raw offset is
    // fileEnd and the gap is empty.
    const common::Bytes gap(static_cast<std::size_t>(target.rawOffset - fileEnd), std::byte{0});
    std::vector<common::ByteSpan> pieces = {middle, gap};
    pieces.insert(pieces.end(), plan->pieces.begin(), plan->pieces.end());

    // Without streaming, the whole layout is known: pieces are summed at their file offsets, the
    // header last, and everything is written in order with the checksum already in place.
    if (!plan->streamed) {
        QW_RETURN_IF_ERROR(finishHead(plan->size));
        const std::uint64_t rawSize = alignUp(plan->size, l.fileAlignment);
        // Zero padding up to the raw size, which is rounded to the file alignment.
        const common::Bytes tail(static_cast<std::size_t>(rawSize - plan->size), std::byte{0});
        pieces.push_back(tail);
        std::uint64_t at = head.size();
        for (common::ByteSpan p : pieces) {
            sum.add(at, p);
            at += p.size();
        }
        sum.add(0, head);
        setU32(head, checksumField, sum.finish(at));
        QW_RETURN_IF_ERROR(sink(head));
        for (common::ByteSpan p : pieces) {
            if (!p.empty())
                QW_RETURN_IF_ERROR(sink(p));
        }
        return Status();
    }

    // Streamed: everything before its bytes, its bytes as they are made, the padding, and then
    // the headers and the resource's size (written as zeros, so summed only once known).
    QW_RETURN_IF_ERROR(sink(head));
    std::uint64_t at = head.size();
    for (common::ByteSpan p : pieces) {
        sum.add(at, p);
        if (!p.empty())
            QW_RETURN_IF_ERROR(sink(p));
        at += p.size();
    }
    const std::uint64_t start = at;
    std::uint64_t written = 0;
    // Each streamed chunk is summed at its file offset as it passes, and `written` tracks the
    // resource's length so far.
    const ByteSink streamSink = [&](common::ByteSpan b) -> Status {
        sum.add(start + written, b);
        written += b.size();
        return b.empty() ? Status() : sink(b);
    };
    // The resource's offsets count from its own first byte and are moved to file offsets; only
    // bytes already written may be rewritten.
    const ByteRewrite streamRewrite = [&](std::uint64_t offset, common::ByteSpan b) -> Status {
        if (offset > written || b.size() > written - offset)
            return Status::invalidArgument("a rewrite past the bytes written");
        // What it replaces was zeros, which added nothing.
        sum.add(start + offset, b);
        return rewrite(start + offset, b);
    };
    QW_RETURN_IF_ERROR(plan->streamed->stream(streamSink, streamRewrite));
    if (written > 0xFFFFFFFFu)
        return Status::invalidArgument("the resources do not fit a program's 4 GB");
    // The section ends where the streamed bytes end, since they were placed after all other data.
    const std::uint64_t sectionSize = plan->streamedAt + written;
    QW_RETURN_IF_ERROR(finishHead(sectionSize));
    const common::Bytes tail(static_cast<std::size_t>(alignUp(sectionSize, l.fileAlignment) - sectionSize), std::byte{0});
    QW_RETURN_IF_ERROR(sink(tail));
    at = start + written + tail.size();

    // The data entry's size field was written as zero inside the tables. It sits at the section's
    // raw offset plus the entry's offset plus 4, and is summed once here with its real value.
    common::Bytes size(4);
    setU32(size, 0, static_cast<std::uint32_t>(written));
    const std::uint64_t sizeAt = target.rawOffset + plan->streamedEntry + 4;
    sum.add(sizeAt, size);
    sum.add(0, head);
    setU32(head, checksumField, sum.finish(at));
    QW_RETURN_IF_ERROR(rewrite(sizeAt, size));
    // The header goes last, so its checksum covers every byte written before it.
    return rewrite(0, head);
}

// The sink appends to `out` and rewrites copy over bytes already appended; writePeWithResources
// only rewrites ranges it has written, so the copies stay inside `out`.
Result<common::Bytes> withResources(common::ByteSpan image, const std::vector<PeResource>& updates)
{
    common::Bytes out;
    const auto sink = [&](common::ByteSpan b) {
        out.insert(out.end(), b.begin(), b.end());
        return Status();
    };
    const auto rewrite = [&](std::uint64_t offset, common::ByteSpan b) {
        std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
        return Status();
    };
    QW_RETURN_IF_ERROR(writePeWithResources(image, updates, sink, rewrite));
    return out;
}

// An ICO header holds a reserved zero, type 1 and the image count; the first 16-byte directory
// entry follows at offset 6, with the image's size at +8 and its offset at +12. The result views
// the icon file's bytes.
Result<common::ByteSpan> firstIconImage(common::ByteSpan ico)
{
    if (ico.size() < 6 || getU16(ico, 0) != 0 || getU16(ico, 2) != 1)
        return Status::corruption("not an icon file");
    if (getU16(ico, 4) == 0)
        return Status::corruption("the icon file holds no image");
    // 22 bytes is the 6-byte header plus the first directory entry.
    if (ico.size() < 22)
        return Status::corruption("the icon file ends inside its directory");
    const std::uint32_t size = getU32(ico, 6 + 8);
    const std::uint32_t offset = getU32(ico, 6 + 12);
    if (size == 0 || !fits(ico.size(), offset, size))
        return Status::corruption("the icon's first image lies outside the file");
    return ico.subspan(offset, size);
}

}  // namespace qw::exebuilder
