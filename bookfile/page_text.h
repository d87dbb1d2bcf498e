// Page texts as the book stores them (数据表.字段3): GBK bytes passed through the PageScrambler.
// Reading a whole book at once lets the reader find the key of a book written by another build.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace qw::bookfile {

// The stored values of a book's page texts, in page order -> the texts as UTF-8. When the
// stored texts agree on a four-letter key other than ours, that key is used for all of them.
std::vector<std::string> decodePageTexts(std::span<const common::Bytes> stored);

// A page text as UTF-8 -> the value to store, scrambled with the default key. Empty text gives
// empty bytes.
common::Bytes encodePageText(std::string_view utf8);

}  // namespace qw::bookfile
