// The files of the desktop integration that the program carries (embedded from desktop/ by
// resources/CMakeLists.txt): the icon at the icon theme's sizes and the book's MIME type.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace qw::resources {

struct AppIcon {
    int size;
    std::span<const std::byte> png;
};

// 16, 24, 32, 48, 64, 128 and 256 pixels.
const std::vector<AppIcon>& appIcons();

// desktop/qwbook.xml
std::string_view mimeTypeXml();

}  // namespace qw::resources
