// Where the builder's bytes go. A reader program is written as it is made, straight to its file,
// so a book of any size never has to be held in memory twice; the few fields that are known only
// at the end (lengths, the checksum) are rewritten in place.
#pragma once

#include <cstdint>
#include <functional>

#include "common/bytes.h"
#include "common/status.h"

namespace qw::exebuilder {

// The next bytes, piece by piece; a failed Status stops the writing.
using ByteSink = std::function<Status(common::ByteSpan)>;
// Bytes already written, overwritten at an offset from the first byte written.
using ByteRewrite = std::function<Status(std::uint64_t offset, common::ByteSpan bytes)>;

}  // namespace qw::exebuilder
