// PE resources: what we write is what pefile and the Windows loader (Wine) find, the program's own
// resources stay, and damaged programs and icons are refused with a cause.
#include <gtest/gtest.h>

#include <cstdlib>

#include "exebuilder/pe_resources.h"
#include "exebuilder/version_script.h"
#include "pe_test_support.h"
#include "resources/default_icon.h"

namespace qw::exebuilder {
namespace {

using common::Bytes;
using common::ByteSpan;

// Reads four bytes at `at` as a little-endian number, the way PE and icon fields are stored. The
// loop runs from the highest byte down, so each shift moves the earlier bytes up: bytes 01 02 03
// 04 give 0x04030201. There is no bounds check, so `at + 3` must lie inside `b`.
std::uint32_t u32(const Bytes& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<std::uint32_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Writes `v` little-endian over four bytes that already exist, the inverse of u32. The vector is
// not grown, so the caller must keep `at + 3` inside it.
void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::byte>(v >> (8 * i));
}

// Every resource the tests add uses the Chinese PRC language, which pefile reports as 2052
// (0x0804). The stub's own resources use 1033, so ours sit beside them rather than over them even
// where type and name match.
PeResource resource(std::uint16_t type, std::uint16_t name, ByteSpan data)
{
    PeResource r;
    r.type = ResourceKey::of(type);
    r.name = ResourceKey::of(name);
    r.language = kLanguageChinesePrc;
    r.data = data;
    return r;
}

// Deterministic filler that differs by seed, so two books can be told apart byte for byte. With
// seed 7, byte 0 is 7 >> 3 = 0 and byte 1 is 138 >> 3 = 17; the cast keeps only the low eight
// bits.
Bytes patternBytes(std::size_t n, unsigned seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::byte>((i * 131 + seed) >> 3);
    return b;
}

// The three resources one build adds, kept beside the written program so tests can compare what is
// read back with what went in. The book's 100003 bytes give a size that is easy to spot in
// pefile's and the loader's output.
struct Built {
    Bytes book = patternBytes(100003, 7);
    Bytes version;
    Bytes icon;
    Bytes exe;
};

// Compiles the version record, takes the default icon's first image and writes all three into a
// copy of the stub. A failed write is recorded as a test failure and leaves `exe` empty rather
// than aborting, so callers still get the inputs. The dereferences of the compile and icon results
// assume both succeed.
Built buildStub(const Bytes& stub, const VersionFields& fields)
{
    Built b;
    b.version = *compileVersionScript(versionScript(fields));
    auto ico = firstIconImage(resources::defaultIcon());
    b.icon.assign(ico->begin(), ico->end());
    std::reverse(b.icon.begin(), b.icon.end());  // another picture than the program's own
    auto exe = withResources(stub, {resource(kRtRcData, kBookDataId, b.book), resource(kRtVersion, kVersionId, b.version),
                                    resource(kRtIcon, kIconId, b.icon)});
    EXPECT_TRUE(exe.ok()) << test::describe(exe);
    if (exe.ok())
        b.exe = std::move(*exe);
    return b;
}

VersionFields sampleFields()
{
    VersionFields f;
    f.version = "1,2,3,4";
    f.name = "书名";
    f.author = "作者";
    f.link = "http://example.org";
    f.description = "a \"quoted\" word";
    f.copyright = "版权";
    return f;
}

TEST(PeResources, AddsOursAndKeepsTheProgramsOwn)
{
    const Bytes stub = test::stubReader();
    QW_SKIP_WITHOUT_STUB(stub);
    auto own = readPeResources(stub);
    ASSERT_OK(own);
    ASSERT_EQ(own->size(), 3u);  // icon, icon group, manifest

    const Built b = buildStub(stub, sampleFields());
    auto all = readPeResources(b.exe);
    ASSERT_OK(all);
    // Three added plus three kept: the added icon uses name 1 like the stub's own, but in another
    // language, so it does not replace it.
    EXPECT_EQ(all->size(), 6u);
    // Each of the stub's own resources must reappear with the same key and the same bytes, not
    // merely the same count.
    for (const PeResource& r : *own) {
        bool kept = false;
        for (const PeResource& n : *all)
            kept |= n.type == r.type && n.name == r.name && n.language == r.language &&
                    std::equal(n.data.begin(), n.data.end(), r.data.begin(), r.data.end());
        EXPECT_TRUE(kept) << "type " << r.type.id;
    }
    auto book = findPeResource(b.exe, kRtRcData, kBookDataId, kLanguageChinesePrc);
    ASSERT_OK(book);
    EXPECT_TRUE(std::equal(book->begin(), book->end(), b.book.begin(), b.book.end()));
    auto icon = findPeResource(b.exe, kRtIcon, kIconId, kLanguageChinesePrc);
    ASSERT_OK(icon);
    EXPECT_TRUE(std::equal(icon->begin(), icon->end(), b.icon.begin(), b.icon.end()));
    // A name that was never written is reported as NotFound, not as damage.
    EXPECT_EQ(findPeResource(b.exe, kRtRcData, 101, kLanguageChinesePrc).status().code(), StatusCode::NotFound);

    // Again over its own output: replaced, not added, and the section rewritten in place.
    Bytes other = patternBytes(5000, 3);
    // Only the book is given here; the version and icon from the first build must survive a second
    // call that does not mention them.
    auto again = withResources(b.exe, {resource(kRtRcData, kBookDataId, other)});
    ASSERT_OK(again);
    EXPECT_EQ(readPeResources(*again)->size(), 6u);
    // The smaller file shows that the old 100003-byte book was dropped, not left behind a new
    // section.
    EXPECT_LT(again->size(), b.exe.size());
    book = findPeResource(*again, kRtRcData, kBookDataId, kLanguageChinesePrc);
    ASSERT_OK(book);
    EXPECT_TRUE(std::equal(book->begin(), book->end(), other.begin(), other.end()));
}

TEST(PeResources, PefileReadsTheResourcesAndTheVersionRecord)
{
    const Bytes stub = test::stubReader();
    QW_SKIP_WITHOUT_STUB(stub);
    if (!test::havePefile())
        GTEST_SKIP() << "python3-pefile is not installed";
    const auto dir = test::scratchDir("PeResources.Pefile");
    const VersionFields fields = sampleFields();
    const Built b = buildStub(stub, fields);
    test::writeFile(dir / "book.exe", b.exe);
    auto view = test::pefileView(dir / "book.exe");
    ASSERT_EQ(view.count("error"), 0u) << view["error"];

    // pefile recomputes the optional header checksum, so "1" means the writer updated it after
    // changing the file.
    EXPECT_EQ(view["checksum_ok"], "1");
    // Keys are type.name.language as numbers, and each value is the size pefile reads from that
    // data entry, which must match the bytes written.
    EXPECT_EQ(view["res.10.100.2052"], std::to_string(b.book.size()));
    EXPECT_EQ(view["res.16.1.2052"], std::to_string(b.version.size()));
    EXPECT_EQ(view["res.3.1.2052"], std::to_string(b.icon.size()));
    // The stub's own icon image and its 20-byte icon group (a 6-byte header plus one 14-byte entry
    // in the usual group layout) must still be found under language 1033.
    EXPECT_EQ(view["res.3.1.1033"], "4264");  // the program's own icon and group stay
    EXPECT_EQ(view["res.14.1.1033"], "20");
    EXPECT_TRUE(view.count("res.24.1.1033"));

    // The fixed part of the version record. "1,2,3,4" packs two numbers per 32-bit word, so
    // FileVersionMS is 1 × 65536 + 2 = 65538 and FileVersionLS is 3 × 65536 + 4 = 196612; the
    // product version stays 0.
    const std::map<std::string, std::string> fixed = {
        {"Signature", std::to_string(0xFEEF04BDu)}, {"StrucVersion", "1"},
        {"FileVersionMS", std::to_string(1 * 65536 + 2)}, {"FileVersionLS", std::to_string(3 * 65536 + 4)},
        {"ProductVersionMS", "0"}, {"ProductVersionLS", "0"}, {"FileFlagsMask", "63"}, {"FileFlags", "0"},
        {"FileOS", "4"}, {"FileType", "1"}, {"FileSubtype", "0"}, {"FileDateMS", "0"}, {"FileDateLS", "0"}};
    for (const auto& [k, v] : fixed)
        EXPECT_EQ(view["fixed." + k], v) << k;
    // The string table key joins language 0804 with 04b0, the same pair as the Translation value
    // checked below.
    EXPECT_EQ(view["table"], "080404b0");
    // Each field maps to one version string; the link goes to Comments and the author to
    // CompanyName.
    const std::map<std::string, std::string> strings = {
        {"Comments", fields.link}, {"CompanyName", fields.author}, {"FileDescription", fields.description},
        {"FileVersion", fields.version}, {"LegalCopyright", fields.copyright}, {"ProductName", fields.name}};
    for (const auto& [k, v] : strings)
        EXPECT_EQ(view["string." + k], v) << k;
    // No ProductVersion or InternalName string is written at all, not even an empty one.
    EXPECT_EQ(view.count("string.ProductVersion"), 0u);
    EXPECT_EQ(view.count("string.InternalName"), 0u);
    EXPECT_EQ(view["var.Translation"], "0x0804 0x04b0");

    // Dots instead of commas: numbers 0, the string as typed; no author: no CompanyName.
    VersionFields dots = fields;
    // Only comma-separated numbers are parsed. Dotted input leaves both words 0, while the string
    // keeps the text as typed.
    dots.version = "1.2.3.4";
    dots.author.clear();
    test::writeFile(dir / "dots.exe", buildStub(stub, dots).exe);
    view = test::pefileView(dir / "dots.exe");
    EXPECT_EQ(view["fixed.FileVersionMS"], "0");
    EXPECT_EQ(view["fixed.FileVersionLS"], "0");
    EXPECT_EQ(view["string.FileVersion"], "1.2.3.4");
    EXPECT_EQ(view.count("string.CompanyName"), 0u);
}

// A book written while the program is written: the same resources as the bytes given whole, the
// headers and the checksum right although they were known only at the end.
TEST(PeResources, StreamedResourceEndsUpAsIfGivenWhole)
{
    const Bytes stub = test::stubReader();
    QW_SKIP_WITHOUT_STUB(stub);
    const Built whole = buildStub(stub, sampleFields());
    // The book with bytes 100 to 103 set to 100, 101, 102 and 103. The stream first writes zeros
    // there and then patches them through the rewrite, so the result is only right if the rewrite
    // lands.
    Bytes expected = whole.book;
    for (std::size_t i = 100; i < 104; ++i)
        expected[i] = std::byte{static_cast<unsigned char>(i)};

    PeResource streamed = resource(kRtRcData, kBookDataId, {});
    // Writes the book in two sink calls, 5000 bytes and then the rest, then rewrites four bytes at
    // offset 100, counted from the start of the resource rather than the file.
    streamed.stream = [&](const ByteSink& sink, const ByteRewrite& rewrite) -> Status {
        Bytes first(whole.book.begin(), whole.book.begin() + 5000);
        std::fill(first.begin() + 100, first.begin() + 104, std::byte{0});
        QW_RETURN_IF_ERROR(sink(first));
        QW_RETURN_IF_ERROR(sink(ByteSpan(whole.book).subspan(5000)));
        return rewrite(100, ByteSpan(expected).subspan(100, 4));
    };
    Bytes exe;
    // The caller's sink appends to one growing buffer, and its rewrite patches that buffer at
    // absolute file offsets. writePeWithResources must therefore turn the stream's resource offset
    // into a file offset, and it can only fix headers and checksum through the rewrite, since the
    // sink only appends.
    const auto sink = [&](ByteSpan b) {
        exe.insert(exe.end(), b.begin(), b.end());
        return Status();
    };
    const auto rewrite = [&](std::uint64_t offset, ByteSpan b) {
        // No bounds check: the offset must fall inside what the sink has already appended.
        std::copy(b.begin(), b.end(), exe.begin() + static_cast<std::ptrdiff_t>(offset));
        return Status();
    };
    ASSERT_OK(writePeWithResources(stub, {streamed, resource(kRtVersion, kVersionId, whole.version),
                                          resource(kRtIcon, kIconId, whole.icon)}, sink, rewrite));
    auto book = findPeResource(exe, kRtRcData, kBookDataId, kLanguageChinesePrc);
    ASSERT_OK(book);
    EXPECT_TRUE(std::equal(book->begin(), book->end(), expected.begin(), expected.end()));
    auto mine = readPeResources(exe);
    auto theirs = readPeResources(whole.exe);
    ASSERT_OK(mine);
    ASSERT_OK(theirs);
    ASSERT_EQ(mine->size(), theirs->size());
    for (std::size_t i = 0; i < mine->size(); ++i) {
        // The book is skipped because its four patched bytes differ from the whole build's. The
        // other resources are matched by position, so both reads must list them in the same order.
        if ((*mine)[i].type == ResourceKey::of(kRtRcData))
            continue;
        EXPECT_TRUE(std::equal((*mine)[i].data.begin(), (*mine)[i].data.end(), (*theirs)[i].data.begin(),
                               (*theirs)[i].data.end()));
    }
    // pefile is optional here; without it, only the checks above cover the streamed file.
    if (test::havePefile()) {
        const auto dir = test::scratchDir("PeResources.Streamed");
        test::writeFile(dir / "book.exe", exe);
        auto view = test::pefileView(dir / "book.exe");
        ASSERT_EQ(view.count("error"), 0u) << view["error"];
        EXPECT_EQ(view["checksum_ok"], "1");
        EXPECT_EQ(view["res.10.100.2052"], std::to_string(expected.size()));
    }

    // What a streamed resource may not do.
    const auto refused = [&](std::vector<PeResource> updates, const ByteRewrite& r) {
        // The sink throws the bytes away; only the status code matters.
        return writePeWithResources(stub, updates, [](ByteSpan) { return Status(); }, r).code();
    };
    // An empty ByteRewrite leaves no way to patch, which a streamed resource is refused without.
    EXPECT_EQ(refused({streamed}, {}), StatusCode::InvalidArgument) << "no way to rewrite";
    PeResource second = streamed;
    second.name = ResourceKey::of(101);
    // Only one resource per call may be streamed, even when the second has another name.
    EXPECT_EQ(refused({streamed, second}, rewrite), StatusCode::InvalidArgument) << "two streamed";
    PeResource past = resource(kRtRcData, kBookDataId, {});
    // Writes 8 bytes, then rewrites bytes 6 to 9. Since 6 + 4 = 10 is past the 8 written, the
    // write is refused.
    past.stream = [](const ByteSink& sink, const ByteRewrite& r) -> Status {
        QW_RETURN_IF_ERROR(sink(Bytes(8)));
        return r(6, Bytes(4));
    };
    EXPECT_EQ(refused({past}, [](std::uint64_t, ByteSpan) { return Status(); }), StatusCode::InvalidArgument)
        << "a rewrite past what it wrote";
    PeResource failing = resource(kRtRcData, kBookDataId, {});
    failing.stream = [](const ByteSink&, const ByteRewrite&) { return Status::ioError("disk full"); };
    // The stream's own error comes back with its own code, not turned into InvalidArgument.
    EXPECT_EQ(refused({failing}, [](std::uint64_t, ByteSpan) { return Status(); }), StatusCode::IoError);
}

TEST(PeResources, WindowsLoaderFindsThem)
{
    const Bytes stub = test::stubReader();
    QW_SKIP_WITHOUT_STUB(stub);
    // command -v returns non-zero when wine is not on the PATH.
    if (std::system("command -v wine >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "wine is not installed";
    const auto dir = test::scratchDir("PeResources.Wine");
    const Built b = buildStub(stub, sampleFields());
    test::writeFile(dir / "book.exe", b.exe);
    // A prefix under the build directory, so the run does not use the default wine prefix.
    const std::string prefix = (std::filesystem::path(QW_BINARY_DIR) / "wine-prefix-exebuilder").string();
    const std::string out = test::commandOutput("WINEPREFIX=" + prefix + " WINEDEBUG=-all wine " +
                                                (dir / "book.exe").string() + " 2>/dev/null");
    // The stub prints each resource as a word, its size and a space. The trailing space stops a
    // longer size that starts with the same digits from matching.
    EXPECT_NE(out.find("book " + std::to_string(b.book.size()) + " "), std::string::npos) << out;
    EXPECT_NE(out.find("version " + std::to_string(b.version.size()) + " "), std::string::npos) << out;
    EXPECT_NE(out.find("icon " + std::to_string(b.icon.size()) + " "), std::string::npos) << out;
}

// Offsets of the stub's headers, for damaging them.
struct StubOffsets {
    // File offsets of the COFF file header, the optional header, the section table and the raw
    // data of the resource section.
    std::size_t fileHeader, optionalHeader, sectionTable, rsrcRaw;
};

// Walks the PE headers. The offset at 0x3C plus 4 skips the "PE\0\0" signature, the optional
// header follows the 20-byte file header, and its size at file header + 16 locates the section
// table. Data directory 2, at 112 + 16 in a PE32+ optional header, holds the resource RVA. The
// section whose virtual address (+12) equals that RVA gives the raw offset (+20). Only the low
// byte of the section count is read.
StubOffsets offsetsOf(const Bytes& exe)
{
    // Value-initialised, so rsrcRaw stays 0 when no section starts at the resource RVA; the test
    // asserts against that.
    StubOffsets o{};
    o.fileHeader = u32(exe, 0x3C) + 4;
    o.optionalHeader = o.fileHeader + 20;
    const std::size_t optionalSize = static_cast<std::size_t>(exe[o.fileHeader + 16]) | static_cast<std::size_t>(exe[o.fileHeader + 17]) << 8;
    o.sectionTable = o.optionalHeader + optionalSize;
    const std::uint32_t rsrcRva = u32(exe, o.optionalHeader + 112 + 2 * 8);
    const std::size_t sections = static_cast<std::size_t>(exe[o.fileHeader + 2]);
    for (std::size_t i = 0; i < sections; ++i) {
        const std::size_t h = o.sectionTable + 40 * i;
        if (u32(exe, h + 12) == rsrcRva)
            o.rsrcRaw = u32(exe, h + 20);
    }
    return o;
}

TEST(PeResources, DamagedProgramsAreRefusedWithACause)
{
    const Bytes stub = test::stubReader();
    QW_SKIP_WITHOUT_STUB(stub);
    const StubOffsets o = offsetsOf(stub);
    ASSERT_NE(o.rsrcRaw, 0u);
    // The stub's tree: root -> type 3 -> name 1 -> language 1033 -> data entry.
    const auto firstTarget = [&](const Bytes& b, std::size_t dir) { return u32(b, o.rsrcRaw + dir + 16 + 4) & 0x7FFFFFFF; };
    struct Case {
        const char* name;
        // Each case damages its own copy of the stub. The cause is a piece of text that the
        // refusal message must contain.
        std::function<Bytes(Bytes)> spoil;
        const char* cause;
    };
    const Case cases[] = {
        {"empty file", [](Bytes) { return Bytes(); }, "empty"},
        {"not a program", [](Bytes) { return common::toBytes(std::string(200, 'x')); }, "MZ"},
        {"cut in the PE header", [](Bytes b) { b.resize(0x80); return b; }, "PE header"},
        {"truncated section table",
         [&](Bytes b) { b.resize(o.sectionTable + 40 * 3); return b; }, "section table"},
        {"section count past the file",
         [&](Bytes b) { b[o.fileHeader + 2] = std::byte{0xFF}; b[o.fileHeader + 3] = std::byte{0xFF}; return b; },
         "section table"},
        {"directory that loops",
         [&](Bytes b) {
             // firstTarget reads the first entry's target after the 16-byte directory header and
             // masks off the subdirectory bit, so this is the offset of the first type's name
             // directory.
             const std::size_t type = firstTarget(b, 0);
             put32(b, o.rsrcRaw + type + 16 + 4, 0x80000000u);  // the type's name directory is the root
             return b;
         },
         "loops"},
        {"resource size past the end",
         [&](Bytes b) {
             // Three steps down from the root reach the first data entry. Its size field at +4 is
             // then set to about 2 GiB, which must run past the file.
             const std::size_t entry = firstTarget(b, firstTarget(b, firstTarget(b, 0)));
             put32(b, o.rsrcRaw + entry + 4, 0x7FFFFFF0u);
             return b;
         },
         "past the end of the file"},
        {"resource directory outside every section",
         [&](Bytes b) { put32(b, o.optionalHeader + 112 + 16, 0x7FFF0000u); return b; }, "no section"},
    };
    // Every case must come back as Corruption with a message naming the cause. Moving the resource
    // RVA to 0x7FFF0000 puts it beyond every section.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes damaged = c.spoil(stub);
        auto read = readPeResources(damaged);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.status().code(), StatusCode::Corruption);
        EXPECT_NE(read.status().message().find(c.cause), std::string::npos) << read.status().toString();
        Bytes data = patternBytes(10, 1);
        // Writing into a damaged program must fail as well, not only reading it.
        auto written = withResources(damaged, {resource(kRtRcData, kBookDataId, data)});
        EXPECT_FALSE(written.ok());
    }
}

TEST(PeResources, FirstIconImage)
{
    // The default icon holds one image. Its 6-byte header and one 16-byte entry put the image at
    // offset 22, 4264 bytes long. The pointer check shows the result points into the input rather
    // than being a copy.
    auto image = firstIconImage(resources::defaultIcon());
    ASSERT_OK(image);
    EXPECT_EQ(image->size(), 4264u);
    EXPECT_EQ(image->data(), resources::defaultIcon().data() + 22);

    const Bytes good(resources::defaultIcon().begin(), resources::defaultIcon().end());
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
        const char* cause;
    };
    // Offsets follow the icon file layout: the type at 2, the image count at 4, and the first
    // entry's size at 14 and data offset at 18. The image ends exactly at the end of the file, so
    // a size of 4265 or an offset of 4000 puts it outside; a size of 0 is refused the same way.
    const Case cases[] = {
        {"no images", [](Bytes& b) { b[4] = std::byte{0}; }, "no image"},
        {"entry past the end", [](Bytes& b) { put32(b, 18, 4000); }, "outside"},
        {"size past the end", [](Bytes& b) { put32(b, 14, 4265); }, "outside"},
        {"empty image", [](Bytes& b) { put32(b, 14, 0); }, "outside"},
        {"directory cut", [](Bytes& b) { b.resize(12); }, "directory"},
        {"not an icon", [](Bytes& b) { b[2] = std::byte{2}; }, "not an icon"},
        {"empty file", [](Bytes& b) { b.clear(); }, "not an icon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy, so no change leaks into the next case.
        Bytes b = good;
        c.spoil(b);
        auto r = firstIconImage(b);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.status().code(), StatusCode::Corruption);
        EXPECT_NE(r.status().message().find(c.cause), std::string::npos) << r.status().toString();
    }
}

}  // namespace
}  // namespace qw::exebuilder
