// Reads arbitrary bytes as a Windows program's resources and as an icon file. Invariants: a
// program whose resources read takes the book's resource (or refuses with a cause), and reading
// the result finds that resource byte for byte next to the others.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "exebuilder/pe_resources.h"

using namespace qw;
using namespace qw::exebuilder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    common::ByteSpan in(reinterpret_cast<const std::byte*>(data), size);
    (void)firstIconImage(in);
    auto before = readPeResources(in);
    if (!before.ok())
        return 0;
    static const std::byte book[] = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}, std::byte{5}};
    PeResource r;
    r.type = ResourceKey::of(kRtRcData);
    r.name = ResourceKey::of(kBookDataId);
    r.language = kLanguageChinesePrc;
    r.data = book;
    auto out = withResources(in, {r});
    if (!out.ok())
        return 0;
    auto after = readPeResources(*out);
    if (!after.ok())
        abort();
    auto found = findPeResource(*out, kRtRcData, kBookDataId, kLanguageChinesePrc);
    if (!found.ok() || !std::equal(found->begin(), found->end(), std::begin(book), std::end(book)))
        abort();
    // A damaged tree may name one resource twice; the rewritten one holds each once.
    const auto same = [](const PeResource& a, const PeResource& b) {
        return a.type == b.type && a.name == b.name && a.language == b.language;
    };
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < before->size(); ++i)
        distinct += std::none_of(before->begin(), before->begin() + static_cast<std::ptrdiff_t>(i),
                                 [&](const PeResource& x) { return same(x, (*before)[i]); });
    const bool had = std::any_of(before->begin(), before->end(), [&](const PeResource& x) { return same(x, r); });
    if (after->size() != distinct + (had ? 0 : 1))
        abort();
    return 0;
}
