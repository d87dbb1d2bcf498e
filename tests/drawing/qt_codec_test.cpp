// Decoding and encoding pictures with the Qt backend.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include <zlib.h>

#include "drawing/backend.h"
#include "qt_test_env.h"

namespace qw::drawing {
namespace {

using test::makeCanvas;
using test::qtBackend;

// Opaque noise below a transparent band: hard for JPEG, exact for PNG.
std::unique_ptr<Image> noisePicture()
{
    // The canvas starts 64×48 and rows 0 to 7 are never painted, so those rows stay as a fresh
    // canvas leaves them; the PNG test reads pixel (5,3) there and expects 0.
    auto canvas = makeCanvas(64, 48);
    // A fixed seed gives the same noise on every run, so the size and difference comparisons below
    // are repeatable.
    std::mt19937 random(7);
    auto brush = qtBackend().createSolidBrush(0);
    for (int y = 8; y < 48; y += 2) {
        for (int x = 0; x < 64; x += 2) {
            // Only the low 24 bits are random and the top byte is forced to FF, so every block is
            // opaque. The loops paint 32 blocks across and 20 down (y 8, 10 … 46), which makes 640
            // fills of 2×2.
            brush->setColour(0xFF000000 | (random() & 0xFFFFFF));
            canvas.graphics->fillRectangle(*brush, {double(x), double(y), 2, 2});
        }
    }
    // The graphics object is released before the image is moved out of the canvas; every picture
    // built in these tests follows this order before it is read or encoded.
    canvas.graphics.reset();
    return std::move(canvas.image);
}

common::Bytes bytesOf(std::string_view s) { return common::toBytes(s); }

TEST(QtCodecTest, PngRoundTripIsExact)
{
    auto picture = noisePicture();
    auto png = picture->encode(ImageFormat::Png);
    ASSERT_OK(png);
    auto back = qtBackend().decodeImage(*png);
    ASSERT_OK(back);
    ASSERT_EQ((*back)->width(), 64);
    ASSERT_EQ((*back)->height(), 48);
    // Every pixel is compared, including the unpainted band, so a lossless format must keep alpha
    // as well as colour.
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ((*back)->pixel(x, y), picture->pixel(x, y)) << x << "," << y;
    }
    EXPECT_EQ((*back)->pixel(5, 3), 0u);
}

TEST(QtCodecTest, BmpRoundTripKeepsOpaquePixels)
{
    auto picture = noisePicture();
    auto bmp = picture->encode(ImageFormat::Bmp);
    ASSERT_OK(bmp);
    // The first two bytes of the encoding must be the BMP signature.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bmp->data()), 2), "BM");
    auto back = qtBackend().decodeImage(*bmp);
    ASSERT_OK(back);
    // Only one pixel inside the opaque noise is compared; the test claims nothing about the
    // transparent band.
    EXPECT_EQ((*back)->pixel(30, 30), picture->pixel(30, 30));
}

// Sum over all pixels and channels of the difference between two same-sized pictures.
long difference(const Image& a, const Image& b)
{
    // A long is more than enough here: each pixel adds at most 3 × 255 = 765, and 64 × 48 pixels
    // give at most 2,350,080.
    long sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // Shifts 0, 8 and 16 take the three colour bytes; the alpha byte (bits 24 to 31) is
            // skipped, so pictures that differ only in alpha give 0.
            for (int shift = 0; shift < 24; shift += 8)
                sum += std::abs(int((a.pixel(x, y) >> shift) & 0xFF) - int((b.pixel(x, y) >> shift) & 0xFF));
        }
    }
    return sum;
}

TEST(QtCodecTest, JpegQualityChangesSizeAndFidelity)
{
    auto picture = noisePicture();
    auto low = picture->encode(ImageFormat::Jpeg, 10);
    auto high = picture->encode(ImageFormat::Jpeg, 95);
    ASSERT_OK(low);
    ASSERT_OK(high);
    // Quality 10 must encode to fewer than half the bytes of quality 95.
    EXPECT_LT(low->size() * 2, high->size());
    auto lowBack = qtBackend().decodeImage(*low);
    auto highBack = qtBackend().decodeImage(*high);
    ASSERT_OK(lowBack);
    ASSERT_OK(highBack);
    EXPECT_EQ((*highBack)->width(), 64);
    EXPECT_EQ(alphaOf((*highBack)->pixel(5, 3)), 255);  // JPEG has no transparency
    // The high-quality decode must stray less than half as far from the source as the low-quality
    // one.
    EXPECT_LT(difference(**highBack, *picture) * 2, difference(**lowBack, *picture));
}

TEST(QtCodecTest, GifCannotBeWrittenButIsRead)
{
    auto picture = noisePicture();
    // Writing GIF reports NotSupported, while reading the GIF below must succeed.
    EXPECT_EQ(picture->encode(ImageFormat::Gif).status().code(), StatusCode::NotSupported);

    // A 1 × 1 red GIF.
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\x00"
                          ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 35);
    // The explicit length of 35 in the string constructor keeps the embedded zero bytes;
    // constructing from the C string alone would stop at the first one.
    auto decoded = qtBackend().decodeImage(bytesOf(gif));
    ASSERT_OK(decoded);
    EXPECT_EQ((*decoded)->pixel(0, 0), 0xFFFF0000u);
}

TEST(QtCodecTest, BadPictureBytesGiveAnErrorNotACrash)
{
    auto png = noisePicture()->encode(ImageFormat::Png);
    ASSERT_OK(png);
    // The bytes are copied into a std::string so that substr can cut prefixes of any length for
    // the cases below.
    const std::string pngText(reinterpret_cast<const char*>(png->data()), png->size());
    struct Case {
        const char* name;
        std::string bytes;
        StatusCode code;
    } cases[] = {
        {"empty", "", StatusCode::InvalidArgument},
        {"one byte", "x", StatusCode::Corruption},
        {"text", "this is not a picture at all", StatusCode::Corruption},
        {"PNG signature only", pngText.substr(0, 8), StatusCode::Corruption},
        {"PNG header without data", pngText.substr(0, 40), StatusCode::Corruption},
        {"BMP header claiming a huge picture",
         std::string("BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00"
                     "\xFF\xFF\xFF\x7F\xFF\xFF\xFF\x7F\x01\x00\x20\x00", 30),
         StatusCode::Corruption},
    };
    // Only the status code is checked. Empty input is expected as InvalidArgument, and every other
    // malformed input as Corruption.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qtBackend().decodeImage(bytesOf(c.bytes)).status().code(), c.code);
    }
    // Every truncation of a real picture either decodes or fails; none crashes.
    for (std::size_t n = 0; n < pngText.size(); n += 97)
        (void)qtBackend().decodeImage(bytesOf(pngText.substr(0, n)));
}


// Appends v as four bytes, most significant first. For example, 20000 = 0x00004E20 appends 00 00
// 4E 20.
void putBigEndian(std::string& s, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((v >> shift) & 0xFF);
}

// Lays out a chunk as the length, then the type and data, then a CRC-32 taken over the type and
// data but not the length. Passing 0 as zlib's starting value begins a fresh checksum.
std::string pngChunk(const std::string& type, const std::string& data)
{
    std::string chunk;
    // The length counts the data alone, so the IEND chunk with empty data gets length 0.
    putBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    chunk += body;
    putBigEndian(chunk, static_cast<std::uint32_t>(
                            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return chunk;
}

// A PNG with a valid header declaring width x height and a scrap of image data.
std::string pngDeclaring(std::uint32_t width, std::uint32_t height)
{
    // IHDR data holds the width and height big-endian, followed by five fixed bytes.
    std::string ihdr;
    putBigEndian(ihdr, width);
    putBigEndian(ihdr, height);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    // The file stays a few dozen bytes whatever size it declares. So a refusal of 20000×20000 can
    // only come from reading the header, never from running out of memory.
    return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", std::string("\x78\x9C\x63\x00\x00", 5)) + pngChunk("IEND", "");
}

TEST(QtCodecTest, ADecompressionBombIsRefusedFromItsHeader)
{
    const common::Bytes bomb = bytesOf(pngDeclaring(20000, 20000));
    const std::string message = "picture too large: 20000x20000";
    auto decoded = qtBackend().decodeImage(bomb);
    EXPECT_EQ(decoded.status().code(), StatusCode::InvalidArgument);
    // decodeImage and imageSize must refuse with exactly the same message.
    EXPECT_EQ(decoded.status().message(), message);
    auto size = qtBackend().imageSize(bomb);
    EXPECT_EQ(size.status().code(), StatusCode::InvalidArgument);
    EXPECT_EQ(size.status().message(), message);
    // A reduced decode is refused too, even though factor 8 would yield only 2500×2500.
    EXPECT_EQ(qtBackend().decodeImageReduced(bomb, 8).status().code(), StatusCode::InvalidArgument);

    // At the limit the header is believed, and only the missing pixels fail.
    auto sized = qtBackend().imageSize(bytesOf(pngDeclaring(10000, 10000)));
    ASSERT_OK(sized);
    // imageSize reads only the header, so 10000×10000 succeeds here even though decoding these
    // bytes would fail.
    EXPECT_EQ(*sized, (ImageSize{10000, 10000}));
    auto text = qtBackend().decodeImage(bytesOf("not a picture"));
    EXPECT_EQ(text.status().code(), StatusCode::Corruption);
    // The corruption message must carry the phrase "could not be decoded (" followed by a reason.
    EXPECT_NE(text.status().message().find("could not be decoded ("), std::string::npos) << "names why";
}

// The mean of each factor x factor block: what a smooth reduction should come close to.
std::unique_ptr<Image> boxReduced(const Image& image, int factor)
{
    // Sides are divided as integers, so leftover columns or rows would be dropped; the test only
    // passes sides that divide evenly.
    auto canvas = makeCanvas(image.width() / factor, image.height() / factor);
    auto brush = qtBackend().createSolidBrush(0);
    for (int y = 0; y < image.height() / factor; ++y) {
        for (int x = 0; x < image.width() / factor; ++x) {
            int sum[3] = {0, 0, 0};
            for (int v = 0; v < factor; ++v) {
                for (int u = 0; u < factor; ++u) {
                    const Argb p = image.pixel(x * factor + u, y * factor + v);
                    sum[0] += redOf(p);
                    sum[1] += greenOf(p);
                    sum[2] += blueOf(p);
                }
            }
            // The mean truncates. For example, block sums of 44 and 47 over n = 4 both give 11.
            const int n = factor * factor;
            // Alpha is forced to 255, matching the opaque gradient.
            brush->setColour(makeArgb(255, static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
                                      static_cast<std::uint8_t>(sum[2] / n)));
            canvas.graphics->fillRectangle(*brush, {double(x), double(y), 1, 1});
        }
    }
    canvas.graphics.reset();
    return std::move(canvas.image);
}

TEST(QtCodecTest, AJpegIsReducedWhileDecodingWhenItsSidesDivide)
{
    // Smooth ramps: the reduction of a picture worth reducing.
    auto canvas = makeCanvas(64, 48);
    auto ramp = qtBackend().createLinearGradientBrush({0, 0}, {64, 48}, 0xFF2040C0, 0xFFE0C020, WrapMode::TileFlipXY);
    ASSERT_OK(ramp);
    canvas.graphics->fillRectangle(**ramp, {0, 0, 64, 48});
    canvas.graphics.reset();
    // Quality 95 keeps the JPEG's own loss small, so most of the measured difference comes from
    // the reduction.
    auto jpeg = canvas.image->encode(ImageFormat::Jpeg, 95);
    ASSERT_OK(jpeg);
    auto whole = qtBackend().decodeImage(*jpeg);
    ASSERT_OK(whole);
    auto size = qtBackend().imageSize(*jpeg);
    ASSERT_OK(size);
    EXPECT_EQ(*size, (ImageSize{64, 48}));
    for (int factor : {2, 4, 8}) {
        SCOPED_TRACE(factor);
        auto reduced = qtBackend().decodeImageReduced(*jpeg, factor);
        ASSERT_OK(reduced);
        ASSERT_EQ((*reduced)->width(), 64 / factor);
        ASSERT_EQ((*reduced)->height(), 48 / factor);
        // The bound allows an average error below 3 per channel per pixel: 3 × 3 × pixels. At
        // factor 2 that is 3 × 3 × 32 × 24 = 6912.
        EXPECT_LT(difference(**reduced, *boxReduced(**whole, factor)), 3L * 3 * (64 / factor) * (48 / factor));
    }
    // Factor 1 decodes at full size.
    auto one = qtBackend().decodeImageReduced(*jpeg, 1);
    ASSERT_OK(one);
    EXPECT_EQ((*one)->width(), 64);

    auto png = canvas.image->encode(ImageFormat::Png);
    ASSERT_OK(png);
    auto odd = makeCanvas(66, 48).image->encode(ImageFormat::Jpeg);
    ASSERT_OK(odd);
    // Reducing while decoding is accepted for JPEG only; a PNG gives NotSupported.
    EXPECT_EQ(qtBackend().decodeImageReduced(*png, 2).status().code(), StatusCode::NotSupported);
    // 66 is not divisible by 4, so the request is NotSupported even though 48 is.
    EXPECT_EQ(qtBackend().decodeImageReduced(*odd, 4).status().code(), StatusCode::NotSupported);
    // Factor 3 is refused as an argument, unlike the factors 1, 2, 4 and 8 used above.
    EXPECT_EQ(qtBackend().decodeImageReduced(*jpeg, 3).status().code(), StatusCode::InvalidArgument);
    // Bytes that are no picture give Corruption whatever the factor.
    EXPECT_EQ(qtBackend().decodeImageReduced(bytesOf("text"), 2).status().code(), StatusCode::Corruption);
}

TEST(QtCodecTest, IconRoundTripKeepsPixelsAndAlpha)
{
    auto picture = makeCanvas(32, 32);
    auto brush = qtBackend().createSolidBrush(0x80FF8000);
    picture.graphics->fillRectangle(*brush, {4, 4, 20, 10});
    picture.graphics.reset();
    auto ico = picture.image->encode(ImageFormat::Ico);
    ASSERT_OK(ico);
    auto back = qtBackend().decodeImage(*ico);
    ASSERT_OK(back);
    ASSERT_EQ((*back)->width(), 32);
    // The probes are a corner outside, a point inside, the last pixel inside the rectangle (4 to
    // 24 by 4 to 14), and the first pixel past it diagonally.
    for (auto [x, y] : {std::pair{0, 0}, {5, 5}, {23, 13}, {24, 14}})
        EXPECT_COLOUR((*back)->pixel(x, y), picture.image->pixel(x, y));
}

TEST(QtCodecTest, JpegDropsAlphaFromTheStraightColour)
{
    auto picture = makeCanvas(16, 16);
    auto brush = qtBackend().createSolidBrush(0x80FF0000);
    picture.graphics->fillRectangle(*brush, {0, 0, 16, 16});
    picture.graphics.reset();
    auto jpeg = picture.image->encode(ImageFormat::Jpeg, 95);
    ASSERT_OK(jpeg);
    auto back = qtBackend().decodeImage(*jpeg);
    ASSERT_OK(back);
    // The half-transparent red must decode as full opaque red, not darkened by its alpha.
    EXPECT_COLOUR((*back)->pixel(8, 8), 0xFFFF0000u);
}

}  // namespace
}  // namespace qw::drawing
