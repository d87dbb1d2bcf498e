// Reads arbitrary bytes as a reader's book data. Invariants: whatever reads converts to a reader
// book or is refused, and writing it again is stable (write, read, write gives the same bytes).
#include <cstdint>
#include <cstdlib>

#include "exebuilder/exe_book_data.h"

using namespace qw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    common::ByteSpan in(reinterpret_cast<const std::byte*>(data), size);
    auto book = exebuilder::readExeBookData(in);
    if (!book.ok())
        return 0;
    auto reader = exebuilder::toReaderBook(*book);
    (void)reader;
    auto first = exebuilder::writeExeBookData(*book);
    if (!first.ok())
        return 0;
    auto again = exebuilder::readExeBookData(*first);
    if (!again.ok())
        abort();
    auto second = exebuilder::writeExeBookData(*again);
    if (!second.ok() || *second != *first)
        abort();
    return 0;
}
