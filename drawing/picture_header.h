// The size a picture's header declares, read without decoding it: a backend whose decoder
// allocates the whole bitmap before it can be asked (GDI+) checks kMaxImagePixels with this
// first. Knows PNG, JPEG, BMP, GIF and TIFF, the formats pages and illustrations arrive in.
#pragma once

#include <optional>

#include "common/bytes.h"
#include "drawing/backend.h"

namespace qw::drawing {

// nullopt when the bytes are none of those formats or their header is cut short; the caller
// then decodes and checks the decoded size.
std::optional<ImageSize> declaredPictureSize(common::ByteSpan bytes);

}  // namespace qw::drawing
