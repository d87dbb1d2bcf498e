// The header reader that guards the GDI+ decoder: sizes as declared for each format it knows,
// declared bombs reported as declared, and nothing read past the bytes given.
#include <gtest/gtest.h>

#include <cstring>

#include "drawing/picture_header.h"
#include "qt_test_env.h"

namespace qw {
namespace {

using drawing::ImageFormat;
using drawing::ImageSize;

common::Bytes encoded(ImageFormat format, int w, int h)
{
    auto image = test::qtBackend().createImage(w, h);
    EXPECT_TRUE(image.ok());
    auto bytes = (*image)->encode(format, 80);
    EXPECT_TRUE(bytes.ok()) << test::describe(bytes);
    return bytes.ok() ? *bytes : common::Bytes();
}

common::Bytes fromText(std::initializer_list<unsigned> values)
{
    common::Bytes out;
    for (unsigned v : values)
        out.push_back(std::byte(v));
    return out;
}

TEST(PictureHeader, ReadsTheDeclaredSizeOfEachFormat)
{
    for (ImageFormat format : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Bmp, ImageFormat::Tiff}) {
        SCOPED_TRACE(static_cast<int>(format));
        const common::Bytes bytes = encoded(format, 37, 23);
        EXPECT_EQ(drawing::declaredPictureSize(bytes), (ImageSize{37, 23}));
    }
    // GIF: signature, logical screen width and height (little-endian).
    const common::Bytes gif = fromText({'G', 'I', 'F', '8', '9', 'a', 0x10, 0x27, 0x20, 0x4E, 0, 0, 0});
    EXPECT_EQ(drawing::declaredPictureSize(gif), (ImageSize{10000, 20000}));
}

TEST(PictureHeader, ReportsABombAsDeclared)
{
    common::Bytes png = encoded(ImageFormat::Png, 4, 4);
    // IHDR width and height (big-endian) at 16 and 20: 40000 x 30000.
    const unsigned char size[8] = {0, 0, 0x9C, 0x40, 0, 0, 0x75, 0x30};
    std::memcpy(png.data() + 16, size, sizeof size);
    EXPECT_EQ(drawing::declaredPictureSize(png), (ImageSize{40000, 30000}));

    // A bottom-up BMP has a negative height in its header; the size is its magnitude.
    common::Bytes bmp = encoded(ImageFormat::Bmp, 5, 7);
    const std::int32_t minusSeven = -7;
    std::memcpy(bmp.data() + 22, &minusSeven, 4);
    EXPECT_EQ(drawing::declaredPictureSize(bmp), (ImageSize{5, 7}));
}

TEST(PictureHeader, CutOrUnknownBytesDeclareNothing)
{
    const common::Bytes jpeg = encoded(ImageFormat::Jpeg, 30, 20);
    const common::Bytes png = encoded(ImageFormat::Png, 30, 20);
    for (std::size_t cut : {0u, 3u, 8u, 12u, 20u}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(drawing::declaredPictureSize(common::ByteSpan(png.data(), std::min(cut, png.size()))), std::nullopt);
        EXPECT_EQ(drawing::declaredPictureSize(common::ByteSpan(jpeg.data(), std::min(cut, jpeg.size()))), std::nullopt);
    }
    EXPECT_EQ(drawing::declaredPictureSize(fromText({'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'})), std::nullopt);
    // A JPEG whose segment length points past the end.
    EXPECT_EQ(drawing::declaredPictureSize(fromText({0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xF0, 0, 0, 0})), std::nullopt);
    // A TIFF whose first directory lies past the end.
    EXPECT_EQ(drawing::declaredPictureSize(fromText({'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0})), std::nullopt);
}

}  // namespace
}  // namespace qw
