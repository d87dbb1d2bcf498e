// The book a reader carries: its own resource RT_RCDATA 100, a PackedBlob of ExeBookData.
// Read from the module's mapped image, so nothing is opened on disk; a resource that is
// missing, empty or does not unpack gives an error saying which.
#pragma once

#include <windows.h>

#include "common/bytes.h"
#include "common/status.h"

namespace qw::reader {

inline constexpr int kBookResourceId = 100;

// The unpacked ExeBookData of `module`'s book resource.
Result<common::Bytes> readOwnBookData(HMODULE module);

}  // namespace qw::reader
