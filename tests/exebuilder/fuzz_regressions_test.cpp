// Replays the programs the PE resource fuzzer once failed on (fuzz/regressions/pe_resources_fuzzer/)
// through the fuzz target's steps: each must end normally, and a program that takes the book's
// resource must read back with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "exebuilder/pe_resources.h"
#include "support/test_util.h"

namespace qw::exebuilder {
namespace {

namespace fs = std::filesystem;

TEST(PeFuzzRegressionsTest, EachProgramIsRefusedOrTakesTheBook)
{
    const fs::path dir = fs::path(QW_SOURCE_DIR) / "fuzz" / "regressions" / "pe_resources_fuzzer";
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<std::byte> bytes = test::readFileBytes(entry.path());
        ++replayed;
        (void)firstIconImage(bytes);
        if (!readPeResources(bytes).ok())
            continue;
        static const std::byte book[] = {std::byte{1}, std::byte{2}, std::byte{3}};
        PeResource r;
        r.type = ResourceKey::of(kRtRcData);
        r.name = ResourceKey::of(kBookDataId);
        r.language = kLanguageChinesePrc;
        r.data = book;
        auto out = withResources(bytes, {r});
        if (!out.ok())
            continue;
        auto found = findPeResource(*out, kRtRcData, kBookDataId, kLanguageChinesePrc);
        ASSERT_TRUE(found.ok()) << found.status().message();
        EXPECT_TRUE(std::equal(found->begin(), found->end(), std::begin(book), std::end(book)));
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace qw::exebuilder
