// Feeds arbitrary bytes as Upgrade.txt, and arbitrary lengths to the progress text. Invariants:
// a readable notice has a version of at least two characters and an address of at least nine,
// and neither holds the CR LF that ends it.
//
// Input: the first 16 bytes are two lengths for the progress text, the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "services/update_check.h"

using namespace qw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 16 || size > (64u << 10))
        return 0;
    std::int64_t total = 0;
    std::int64_t received = 0;
    std::memcpy(&total, data, 8);
    std::memcpy(&received, data + 8, 8);
    if (services::downloadProgressText(total, received).empty())
        abort();

    const std::string_view text(reinterpret_cast<const char*>(data + 16), size - 16);
    (void)services::namesProduct(text);
    const services::UpgradeNotice n = services::readUpgradeNotice(text, "3.2");
    if (n.version.find("\r\n") != std::string::npos || n.address.find("\r\n") != std::string::npos)
        abort();
    if (n.verdict != services::UpgradeVerdict::Unreadable && (n.version.size() < 2 || n.address.size() < 9))
        abort();
    (void)services::isDownloadAddress(n.address);
    (void)services::leadingNumber(n.version);
    return 0;
}
