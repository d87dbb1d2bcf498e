#include "resources/desktop_files.h"

#include <cstddef>
#include <cstdint>

namespace qw::resources {

#define QW_ICON(n)                      \
    extern const std::uint8_t kAppIconPng##n[]; \
    extern const std::size_t kAppIconPng##n##Size;
QW_ICON(16)
QW_ICON(24)
QW_ICON(32)
QW_ICON(48)
QW_ICON(64)
QW_ICON(128)
QW_ICON(256)
#undef QW_ICON
extern const std::uint8_t kMimeTypeXml[];
extern const std::size_t kMimeTypeXmlSize;

namespace {

AppIcon icon(int size, const std::uint8_t* bytes, std::size_t n)
{
    return {size, {reinterpret_cast<const std::byte*>(bytes), n}};
}

}  // namespace

const std::vector<AppIcon>& appIcons()
{
    static const std::vector<AppIcon> icons = {
        icon(16, kAppIconPng16, kAppIconPng16Size),    icon(24, kAppIconPng24, kAppIconPng24Size),
        icon(32, kAppIconPng32, kAppIconPng32Size),    icon(48, kAppIconPng48, kAppIconPng48Size),
        icon(64, kAppIconPng64, kAppIconPng64Size),    icon(128, kAppIconPng128, kAppIconPng128Size),
        icon(256, kAppIconPng256, kAppIconPng256Size),
    };
    return icons;
}

std::string_view mimeTypeXml()
{
    return {reinterpret_cast<const char*>(kMimeTypeXml), kMimeTypeXmlSize};
}

}  // namespace qw::resources
