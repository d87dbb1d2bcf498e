/*
 * Tests the picture operations: naming a format from leading bytes, re-encoding at a size and
 * quality, splitting into left and right halves, drawing a page picture with an optional shaded
 * spine band, and the threaded encodePagePictures pool. Helpers make pictures with Qt, encode them
 * in memory, and build PNGs whose header declares a size without the pixels behind it. Results are
 * checked by decoding them back through qtBackend and comparing sizes, pixels or bytes. SpyBackend
 * forwards every call to the Qt backend while it records the reductions asked of
 * decodeImageReduced and lets a test hold a worker before each file's size probe.
 */
#include "bookfile/picture_ops.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drawing/qt_test_env.h"

namespace qw::bookfile {
namespace {

using common::Bytes;
using test::qtBackend;

// Writes the image through QImageWriter into an in-memory buffer in the named Qt format; quality
// -1 keeps the writer's default. A failed write is a non-fatal expectation, so the test goes on
// with whatever bytes were written.
Bytes encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    const auto* b = reinterpret_cast<const std::byte*>(data.constData());
    return Bytes(b, b + data.size());
}

// ARGB32 keeps the alpha byte of the colour, so 0xFF2060A0 is an opaque pixel of red 0x20, green
// 0x60 and blue 0xA0.
QImage filled(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Smooth colour fields with a little grain: something a smooth downscale must keep.
QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t seed = 99;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Advances the seed by a fixed multiply-add, so every run draws the same grain.
            seed = seed * 1664525u + 1013904223u;
            // The top three bits give 0..7, so the grain runs from -4 to +3.
            const int grain = static_cast<int>(seed >> 29) - 4;
            // u and v run from 0 toward 1 across the picture; at u = 0 the red channel starts at
            // 128 before grain, and the clamps keep every channel in 0..255.
            const double u = double(x) / width;
            const double v = double(y) / height;
            image.setPixel(x, y, qRgb(std::clamp(int(128 + 100 * std::sin(6 * u)) + grain, 0, 255),
                                      std::clamp(int(128 + 90 * std::cos(5 * v + u)) + grain, 0, 255),
                                      std::clamp(int(60 + 150 * u * v) + grain, 0, 255)));
        }
    }
    return image;
}

std::unique_ptr<drawing::Image> decoded(const Bytes& bytes)
{
    // Returns nullptr after recording a failure, so each caller asserts non-null before it reads
    // the picture.
    auto image = qtBackend().decodeImage(bytes);
    EXPECT_TRUE(image.ok()) << test::describe(image);
    return image.ok() ? std::move(image).value() : nullptr;
}

// Shift 16 gives red, 8 green and 0 blue: for 0xFF2060A0, channel(c, 16) is 0x20.
int channel(drawing::Argb c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Mean absolute difference per channel of two pictures of the same size.
double meanDifference(const drawing::Image& a, const drawing::Image& b)
{
    // Width and height come from a alone, and alpha (shift 24) is never compared.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            for (int shift : {0, 8, 16})
                sum += std::abs(channel(a.pixel(x, y), shift) - channel(b.pixel(x, y), shift));
        }
    }
    // Divides by three channels per pixel, so the result is the mean error of one channel in
    // levels 0..255.
    return sum / (3.0 * a.width() * a.height());
}

void putBigEndian(std::string& s, std::uint32_t v)
{
    // Most significant byte first: 20000 becomes 00 00 4E 20.
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((v >> shift) & 0xFF);
}

// Lays out a PNG chunk: the length counts the data only, then the type and data, then a CRC-32
// over type and data, as the PNG standard requires.
std::string pngChunk(const std::string& type, const std::string& data)
{
    std::string chunk;
    putBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    chunk += body;
    putBigEndian(chunk, static_cast<std::uint32_t>(
                            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return chunk;
}

// A PNG whose valid header declares width x height, followed by a scrap of image data.
Bytes pngDeclaring(std::uint32_t width, std::uint32_t height)
{
    // The IHDR body is thirteen bytes: width, height, then the five fixed bytes below.
    std::string ihdr;
    putBigEndian(ihdr, width);
    putBigEndian(ihdr, height);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, deflate, no interlace
    // The IDAT is far too short for the declared pixels, so a decode either refuses the header's
    // size first or fails on the missing data.
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", ihdr) +
                            pngChunk("IDAT", std::string("\x78\x9C\x63\x00\x00", 5)) + pngChunk("IEND", "");
    return common::toBytes(png);
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    // A temporary stream is opened, written and closed within this one statement; open or write
    // failures are not checked.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Prefix of the sniffer's answer for bytes it does not know; the case table shows the first bytes
// follow it in uppercase hex.
const std::string kUnknown = "杯具了 无法识别 特征码:";

TEST(SniffPictureFormatTest, SignatureTable)
{
    auto bytesOf = [](const std::string& s) { return common::toBytes(s); };
    // Encodes a blank backend image, so these signatures come from the real encoder rather than
    // hand-written bytes.
    auto made = [](drawing::ImageFormat f, int w, int h) {
        auto image = qtBackend().createImage(w, h);
        EXPECT_TRUE(image.ok());
        auto bytes = (*image)->encode(f);
        EXPECT_TRUE(bytes.ok()) << test::describe(bytes);
        return bytes.ok() ? *bytes : Bytes{};
    };
    // The table shows the sniffer's rules: only the first ten bytes are read, each byte is written
    // in hex with no leading zero (0x0A 0x05 gives "A5"), two bytes FF D8 are enough for JPEG
    // while one FF is not, and GIF needs version 87a or 89a.
    const struct {
        const char* name;
        Bytes bytes;
        std::string expected;
    } cases[] = {
        {"PNG", made(drawing::ImageFormat::Png, 4, 4), "png"},
        {"BMP", made(drawing::ImageFormat::Bmp, 4, 4), "bmp"},
        {"JPEG", made(drawing::ImageFormat::Jpeg, 4, 4), "jpg"},
        {"TIFF", made(drawing::ImageFormat::Tiff, 4, 4), "tiff"},
        {"icon of one 32 x 32 image", made(drawing::ImageFormat::Ico, 32, 32), "ico"},
        {"GIF87a", bytesOf("GIF87a\x01\x00\x01\x00"), "gif"},
        {"GIF89a", bytesOf("GIF89a\x01\x00\x01\x00"), "gif"},
        {"GIF of another version", bytesOf("GIF90a"), kUnknown + "474946393061"},
        {"RIFF", bytesOf("RIFF\x10\x00"), "ani"},
        {"ten zero bytes", Bytes(10), kUnknown + "00000000000000000000"},
        {"only the first ten bytes count", Bytes(30), kUnknown + "00000000000000000000"},
        {"no leading zero (0x0A 0x05)", bytesOf("\x0A\x05"), kUnknown + "A5"},
        {"empty", Bytes{}, kUnknown},
        {"half a JPEG marker", bytesOf("\xFF"), kUnknown + "FF"},
        {"a JPEG marker alone", bytesOf("\xFF\xD8"), "jpg"},
        {"text", bytesOf("hello"), kUnknown + "68656C6C6F"},
    };
    for (const auto& c : cases) {
        // Names the case in any failure inside this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SniffPictureFormat(c.bytes), c.expected);
    }
}

TEST(ReencodePictureTest, WritesTheNamedFormatAtTheGivenSize)
{
    // A 20 x 10 lossless source, so sizes after re-encoding are checked against known numbers.
    const Bytes png = encoded(photoLike(20, 10), "PNG");
    const struct {
        const char* format;
        StatusCode code;
        std::string sniffed;
    } cases[] = {
        {"png", StatusCode::Ok, "png"},   {"bmp", StatusCode::Ok, "bmp"},
        {"tiff", StatusCode::Ok, "tiff"}, {"ico", StatusCode::Ok, "ico"},
        {"jpg", StatusCode::Ok, "jpg"},   {"webp", StatusCode::Ok, "jpg"},  // unknown names: JPEG
        {"gif", StatusCode::NotSupported, ""},
        {"emf", StatusCode::NotSupported, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // 32 x 32: the one icon size the sniffer knows.
        for (std::optional<PictureSize> size : {std::optional<PictureSize>(), std::optional(PictureSize{32, 32})}) {
            auto out = ReencodePicture(qtBackend(), png, size, kDefaultQuality, c.format);
            ASSERT_EQ(out.status().code(), c.code) << test::describe(out);
            // NotSupported cases leave nothing to decode, so the loop moves on.
            if (!out.ok())
                continue;
            // At 20 x 10 an icon is not one the sniffer names, so the format is checked only for
            // the resized output.
            if (size) {
                EXPECT_EQ(SniffPictureFormat(*out), c.sniffed);
            }
            auto back = decoded(*out);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->width(), size ? 32 : 20);
            EXPECT_EQ(back->height(), size ? 32 : 10);
        }
    }
    // Both scale the 20 x 10 source up to 200 x 100, so only the quality differs between the two
    // encodes.
    auto low = ReencodePicture(qtBackend(), png, PictureSize{200, 100}, 5, "jpg");
    auto high = ReencodePicture(qtBackend(), png, PictureSize{200, 100}, 95, "jpg");
    ASSERT_OK(low);
    ASSERT_OK(high);
    EXPECT_LT(low->size() * 2, high->size()) << "the quality reaches the encoder";
    // A zero width is refused before anything is encoded.
    EXPECT_EQ(ReencodePicture(qtBackend(), png, PictureSize{0, 5}, 75, "png").status().code(),
              StatusCode::InvalidArgument);
}

// Seven columns of seven colours, three rows of each.
QImage columns7()
{
    // Each pixel is distinct: red 30x, green 200 - 20x, blue 10 + y, so x = 6, y = 2 gives (180,
    // 80, 12) and a pixel landing in the wrong half or column cannot match.
    QImage image(7, 3, QImage::Format_ARGB32);
    for (int x = 0; x < 7; ++x) {
        for (int y = 0; y < 3; ++y)
            image.setPixel(x, y, qRgba(30 * x, 200 - 20 * x, 10 + y, 255));
    }
    return image;
}

TEST(SplitPictureTest, ColumnsGoToTheirHalvesExactly)
{
    const QImage source = columns7();
    const Bytes png = encoded(source, "PNG");
    const struct {
        const char* name;
        std::optional<int> x;
        int leftWidth;
    } cases[] = {{"default: width / 2", std::nullopt, 3}, {"given column", 5, 5}, {"first column alone", 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto halves = SplitPicture(qtBackend(), png, c.x, "png");
        ASSERT_OK(halves);
        auto left = decoded(halves->left);
        auto right = decoded(halves->right);
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        ASSERT_EQ(left->width(), c.leftWidth);
        ASSERT_EQ(right->width(), 7 - c.leftWidth);
        ASSERT_EQ(left->height(), 3);
        ASSERT_EQ(right->height(), 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 7; ++x) {
                // A source column below the split is read from the left half at x, the others from
                // the right half at x minus the split; PNG is lossless, so the comparison is
                // exact.
                const drawing::Argb got = x < c.leftWidth ? left->pixel(x, y) : right->pixel(x - c.leftWidth, y);
                EXPECT_EQ(got, source.pixel(x, y)) << x << "," << y;
            }
        }
    }
    // An empty format name still succeeds, and its output is JPEG.
    auto jpeg = SplitPicture(qtBackend(), png, std::nullopt, "");
    ASSERT_OK(jpeg);
    EXPECT_EQ(SniffPictureFormat(jpeg->left), "jpg") << "no format name: JPEG";
    // Columns 0 and 7 would leave one half empty, and -1 and 100 lie outside the picture.
    for (int x : {0, 7, -1, 100})
        EXPECT_EQ(SplitPicture(qtBackend(), png, x, "png").status().code(), StatusCode::InvalidArgument) << x;
    // A width of 1 gives a default split of 1 / 2 = 0, which is one of the refused columns above.
    EXPECT_EQ(SplitPicture(qtBackend(), encoded(filled(1, 4, 0xFF000000), "PNG"), std::nullopt, "png").status().code(),
              StatusCode::InvalidArgument)
        << "a picture one pixel wide has no halves";
}

// The band over a white picture, checked column by column against the gradient's alpha at the
// pixel centre: alpha 100 at the spine edge fading to 0 one tenth of the width away.
TEST(EncodePagePictureTest, CoverBandShadesTheSpineEdge)
{
    constexpr int kW = 200;
    constexpr int kH = 40;
    // The band is one tenth of the page: 20 pixels wide on a page of 200.
    constexpr int kB = kW / 10;
    // A 50 x 10 white source stretched to 200 x 40, so every pixel starts at 255 in each channel.
    const Bytes white = encoded(filled(50, 10, 0xFFFFFFFF), "PNG");
    const struct {
        const char* name;
        CoverKind kind;
        std::int32_t colorRef;
        bool shadesRed, shadesGreen, shadesBlue;
    } cases[] = {
        {"left edge, black", CoverKind::LeftEdge, 0x000000, true, true, true},
        {"right edge, black", CoverKind::RightEdge, 0x000000, true, true, true},
        // COLORREF 0x0000FF is red: over white it takes away green and blue, never red.
        {"left edge, red", CoverKind::LeftEdge, 0x0000FF, false, true, true},
        {"right edge, blue", CoverKind::RightEdge, 0xFF0000, true, true, false},
        {"none", CoverKind::None, 0x000000, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Quality 100 keeps the JPEG error within the tolerance of 3 used below.
        auto jpeg = EncodePagePicture(qtBackend(), white, kW, kH, 100, c.kind, c.colorRef);
        ASSERT_OK(jpeg);
        auto page = decoded(*jpeg);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->width(), kW);
        ASSERT_EQ(page->height(), kH);
        for (int x = 0; x < kW; ++x) {
            double alpha = 0;
            // Left band: x = 0 gives alpha 97.5 and x = 18 gives 7.5; x = 19 would give 2.5, which
            // stays within 3 of white, so it is left out.
            if (c.kind == CoverKind::LeftEdge && x < kB - 1)
                alpha = 100.0 * (1 - (x + 0.5) / kB);
            // Right band starts at x = 181, alpha 7.5, and rises to 97.5 at x = 199.
            if (c.kind == CoverKind::RightEdge && x >= kW + 1 - kB)
                alpha = 100.0 * (x + 0.5 - (kW - kB)) / kB;
            // A band channel at 0 laid over white at alpha / 255 leaves 255 - alpha: alpha 97.5
            // gives 157.5, rounded to 158.
            const int shaded = static_cast<int>(std::lround(255 * (1 - alpha / 255)));
            // Reads the middle row, away from the top and bottom edges.
            const drawing::Argb p = page->pixel(x, kH / 2);
            EXPECT_NEAR(channel(p, 16), c.shadesRed ? shaded : 255, 3) << "red at x " << x;
            EXPECT_NEAR(channel(p, 8), c.shadesGreen ? shaded : 255, 3) << "green at x " << x;
            EXPECT_NEAR(channel(p, 0), c.shadesBlue ? shaded : 255, 3) << "blue at x " << x;
        }
    }
}

TEST(EncodePagePictureTest, BadInputGivesAStatusOrASoundPage)
{
    // A real 64 x 48 JPEG, cut at two places in the cases below.
    const Bytes jpeg = encoded(photoLike(64, 48), "JPEG", 90);
    const struct {
        const char* name;
        Bytes bytes;
        StatusCode code;
        std::string message;  // part of the message, when it fails
    } cases[] = {
        {"empty file", Bytes{}, StatusCode::Corruption, "no bytes"},
        {"text file", common::toBytes("This is a text file, not a picture.\r\n"), StatusCode::Corruption,
         "could not be decoded"},
        {"JPEG cut inside its header", Bytes(jpeg.begin(), jpeg.begin() + 40), StatusCode::Corruption,
         "could not be decoded"},
        // libjpeg ends a cut stream as if it ended there: the rest of the picture is grey.
        {"JPEG cut in half", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), StatusCode::Ok, ""},
        {"1 x 1 picture", encoded(filled(1, 1, 0xFF2060A0), "PNG"), StatusCode::Ok, ""},
        {"PNG header of 20000 x 20000", pngDeclaring(20000, 20000), StatusCode::InvalidArgument,
         "picture too large: 20000x20000"},
        {"PNG header of 12000 x 9000", pngDeclaring(12000, 9000), StatusCode::InvalidArgument,
         "picture too large: 12000x9000"},
        // Within the limit: refused only because its pixels are not there.
        {"PNG header of 10000 x 10000", pngDeclaring(10000, 10000), StatusCode::Corruption, "could not be decoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case asks for a 40 x 30 page with a left band of colour 0.
        auto page = EncodePagePicture(qtBackend(), c.bytes, 40, 30, kPagePictureQuality, CoverKind::LeftEdge, 0);
        ASSERT_EQ(page.status().code(), c.code) << test::describe(page);
        if (!page.ok()) {
            // The message must contain the case's text; for too-large pictures that text carries
            // the declared size as WIDTHxHEIGHT.
            EXPECT_NE(page.status().message().find(c.message), std::string::npos) << page.status().message();
            // The other operations refuse the same bytes the same way.
            EXPECT_EQ(ReencodePicture(qtBackend(), c.bytes, std::nullopt, 75, "png").status().code(), c.code);
            EXPECT_EQ(SplitPicture(qtBackend(), c.bytes, std::nullopt, "").status().code(), c.code);
            continue;
        }
        // Whatever the source format, a page comes out as JPEG at the page size.
        EXPECT_EQ(SniffPictureFormat(*page), "jpg");
        auto back = decoded(*page);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->width(), 40);
        EXPECT_EQ(back->height(), 30);
    }
    // One pixel is drawn over the whole page.
    auto one = EncodePagePicture(qtBackend(), encoded(filled(1, 1, 0xFF2060A0), "PNG"), 40, 30, 95,
                                 CoverKind::None, 0);
    ASSERT_OK(one);
    auto page = decoded(*one);
    // Corners and centre all carry the one source colour, so the single pixel was stretched over
    // every edge.
    for (auto [x, y] : {std::pair{0, 0}, {39, 29}, {20, 15}, {39, 0}})
        EXPECT_COLOUR(page->pixel(x, y), 0xFF2060A0);
    // A zero page width is refused even for a sound picture.
    EXPECT_EQ(EncodePagePicture(qtBackend(), jpeg, 0, 30, 50, CoverKind::None, 0).status().code(),
              StatusCode::InvalidArgument);
}

// Forwards to the Qt backend, notes the reductions asked for and lets a test hold a worker at
// the start of each file (the size probe comes first).
class SpyBackend final : public drawing::Backend {
public:
    // Called on the worker's thread before imageSize forwards, so a test can block a worker there
    // or count the files begun.
    std::function<void()> onImageSize;

    // Returns a copy under the lock, since workers push factors while the test reads.
    std::vector<int> factors() const
    {
        std::lock_guard lock(m_mutex);
        return m_factors;
    }
    int lastFactor() const
    {
        std::lock_guard lock(m_mutex);
        // 1 when no reduced decode was asked for, matching the cases' value for a whole decode.
        return m_factors.empty() ? 1 : m_factors.back();
    }

    Result<std::unique_ptr<drawing::Image>> decodeImage(common::ByteSpan b) override { return q().decodeImage(b); }
    Result<drawing::ImageSize> imageSize(common::ByteSpan b) override
    {
        if (onImageSize)
            onImageSize();
        return q().imageSize(b);
    }
    // The factor is recorded before forwarding; the inner scope drops the lock so the decode
    // itself runs unlocked.
    Result<std::unique_ptr<drawing::Image>> decodeImageReduced(common::ByteSpan b, int factor) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_factors.push_back(factor);
        }
        return q().decodeImageReduced(b, factor);
    }
    Result<std::unique_ptr<drawing::Image>> createImage(int w, int h) override { return q().createImage(w, h); }
    Result<std::unique_ptr<drawing::Surface>> createSurface(int w, int h) override { return q().createSurface(w, h); }
    Result<std::unique_ptr<drawing::Graphics>> createGraphics(drawing::Image& i) override
    {
        return q().createGraphics(i);
    }
    std::unique_ptr<drawing::SolidBrush> createSolidBrush(drawing::Argb c) override { return q().createSolidBrush(c); }
    Result<std::unique_ptr<drawing::LinearGradientBrush>> createLinearGradientBrush(
        drawing::PointF p1, drawing::PointF p2, drawing::Argb c1, drawing::Argb c2, drawing::WrapMode w) override
    {
        return q().createLinearGradientBrush(p1, p2, c1, c2, w);
    }
    Result<std::unique_ptr<drawing::LinearGradientBrush>> createLinearGradientBrush(
        drawing::RectF r, drawing::Argb c1, drawing::Argb c2, drawing::LinearGradientMode m,
        drawing::WrapMode w) override
    {
        return q().createLinearGradientBrush(r, c1, c2, m, w);
    }
    Result<std::unique_ptr<drawing::TextureBrush>> createTextureBrush(const drawing::Image& i, drawing::WrapMode w,
                                                                      std::optional<drawing::RectF> s) override
    {
        return q().createTextureBrush(i, w, s);
    }
    std::unique_ptr<drawing::Pen> createPen(drawing::Argb c, double w) override { return q().createPen(c, w); }
    std::unique_ptr<drawing::Path> createPath(drawing::FillMode m) override { return q().createPath(m); }
    std::unique_ptr<drawing::Region> createRegion(const drawing::Path& p) override { return q().createRegion(p); }
    std::unique_ptr<drawing::Region> createRegion(drawing::RectF r) override { return q().createRegion(r); }
    Result<std::unique_ptr<drawing::Font>> createFont(std::string_view f, double s, int st,
                                                      drawing::FontUnit u) override
    {
        return q().createFont(f, s, st, u);
    }
    std::unique_ptr<drawing::Font> createDefaultFont() override { return q().createDefaultFont(); }

private:
    // Every forward goes to the one shared Qt backend.
    static drawing::Backend& q() { return qtBackend(); }

    // mutable so the const getters can lock it.
    mutable std::mutex m_mutex;
    std::vector<int> m_factors;
};

// A JPEG is decoded at 1/2, 1/4 or 1/8 of its size when that still covers the page (every
// slice of it, for halves) on whole pixels; otherwise whole.
TEST(EncodePagePictureTest, ReducesWhileDecodingOnlyWhenThePageStaysCovered)
{
    const struct {
        const char* name;
        int width, height, pageWidth, pageHeight;
        // 320 x 240 on 100 x 100: a half is 160 x 120 and covers, a quarter is 80 x 60 and does
        // not. On 40 x 30 an eighth is exactly 40 x 30. At 161 wide a half of 160 falls one short,
        // and 321 does not halve on whole pixels.
        int expected;  // the reduction that decodes, 1 for a whole decode
    } cases[] = {
        {"half still covers the page", 320, 240, 100, 100, 2},
        {"an eighth covers a small page", 320, 240, 40, 30, 8},
        {"one pixel short of a half", 320, 240, 161, 100, 1},
        {"page as large as the picture", 320, 240, 320, 240, 1},
        {"larger page", 320, 240, 640, 480, 1},
        {"odd width cannot halve exactly", 321, 240, 100, 100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = encoded(photoLike(c.width, c.height), "JPEG", 92);
        // A fresh spy for each case, so lastFactor reflects only this encode.
        SpyBackend spy;
        auto page = EncodePagePicture(spy, jpeg, c.pageWidth, c.pageHeight, 90, CoverKind::None, 0);
        ASSERT_OK(page);
        EXPECT_EQ(spy.lastFactor(), c.expected);

        // The reduced decode is a smooth downscale: the page is what the whole decode gives.
        auto whole = qtBackend().decodeImage(jpeg);
        ASSERT_OK(whole);
        auto plain = qtBackend().createImage(c.pageWidth, c.pageHeight);
        ASSERT_OK(plain);
        {
            auto g = qtBackend().createGraphics(**plain);
            ASSERT_OK(g);
            (*g)->drawImage(**whole, drawing::RectF{0, 0, double(c.pageWidth), double(c.pageHeight)});
        }
        auto plainJpeg = (*plain)->encode(drawing::ImageFormat::Jpeg, 90);
        ASSERT_OK(plainJpeg);
        auto ours = decoded(*page);
        auto theirs = decoded(*plainJpeg);
        // Under two levels per channel on average, so the reduced decode does not change what the
        // page shows.
        EXPECT_LT(meanDifference(*ours, *theirs), 2.0);
    }
    // Halves: each half of 640 x 240 is 320 x 240, so 1/2 covers a 100 x 100 page; 642 wide
    // would put the split inside a pixel of the half-size picture.
    for (auto [width, expected] : {std::pair{640, 2}, {642, 1}}) {
        SCOPED_TRACE(width);
        // Each width encodes the same wide.jpg path in this folder.
        const std::filesystem::path dir = test::scratchDir("picture_ops_halves_reduced");
        const std::string path = (dir / "wide.jpg").string();
        const Bytes jpeg = encoded(photoLike(width, 240), "JPEG", 92);
        writeFile(path, jpeg);
        SpyBackend spy;
        int pages = 0;
        // Halves on: one file yields two pages, and returning true lets the pool go on.
        encodePagePictures(spy, {path}, 100, 100, true, [&](EncodedFile&& f) {
            EXPECT_OK(f.status);
            pages += static_cast<int>(f.pages.size());
            return true;
        });
        EXPECT_EQ(pages, 2);
        EXPECT_EQ(spy.lastFactor(), expected);
    }
}

class EncodePagePicturesTest : public ::testing::Test {
protected:
    // The page size every test in this fixture asks for.
    static constexpr int kW = 30;
    static constexpr int kH = 20;

    // The folder name carries the test's name, so tests of this fixture never share files.
    void SetUp() override
    {
        // Each test its own folder: ctest runs the tests of one suite side by side.
        m_dir = test::scratchDir(std::string("picture_ops_import-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Writes the bytes into the test's folder and returns the path as the pool takes it.
    std::string file(const std::string& name, const Bytes& bytes)
    {
        writeFile(m_dir / name, bytes);
        return (m_dir / name).string();
    }

    // Grey level of file i: its place in the list shows in every page made from it.
    static int grey(int i) { return 20 + 15 * i; }

    // Set anew by each SetUp.
    std::filesystem::path m_dir;
};

TEST_F(EncodePagePicturesTest, DeliversInListOrderAndSkipsBadFiles)
{
    std::vector<std::string> paths;
    std::vector<StatusCode> expected;
    // Thirteen files: index 4 is text, 7 does not exist, 9 declares 20000 x 20000, and the rest
    // are odd-index JPEGs and even-index PNGs of (8 + i) x (6 + i) in grey(i), from 20 at i = 0 to
    // 200 at i = 12.
    for (int i = 0; i < 13; ++i) {
        if (i == 4) {
            paths.push_back(file("notes.txt", common::toBytes("not a picture")));
            expected.push_back(StatusCode::Corruption);
        } else if (i == 7) {
            paths.push_back((m_dir / "missing.png").string());
            expected.push_back(StatusCode::IoError);
        } else if (i == 9) {
            paths.push_back(file("bomb.png", pngDeclaring(20000, 20000)));
            expected.push_back(StatusCode::InvalidArgument);
        } else {
            const QRgb c = qRgb(grey(i), grey(i), grey(i));
            paths.push_back(file("p" + std::to_string(i) + (i % 2 ? ".jpg" : ".png"),
                                 encoded(filled(8 + i, 6 + i, c), i % 2 ? "JPEG" : "PNG", 95)));
            expected.push_back(StatusCode::Ok);
        }
    }
    // The order and the outcomes must not depend on how many workers run.
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        std::vector<EncodedFile> got;
        // Both deliver and idle are checked against this thread, the one that called
        // encodePagePictures.
        const std::thread::id caller = std::this_thread::get_id();
        encodePagePictures(
            qtBackend(), paths, kW, kH, false,
            [&](EncodedFile&& f) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                got.push_back(std::move(f));
                return true;
            },
            [&] { EXPECT_EQ(std::this_thread::get_id(), caller); },
            threads);
        // One EncodedFile per path, failures included, in the list's order.
        ASSERT_EQ(got.size(), paths.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].path, paths[i]);
            EXPECT_EQ(got[i].status.code(), expected[i]) << got[i].status.toString();
            if (expected[i] != StatusCode::Ok) {
                // A refused file carries its status and no pages.
                EXPECT_TRUE(got[i].pages.empty());
                continue;
            }
            ASSERT_EQ(got[i].pages.size(), 1u);
            auto page = decoded(got[i].pages[0]);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->width(), kW);
            EXPECT_EQ(page->height(), kH);
            const int g = grey(static_cast<int>(i));
            // The centre pixel carries grey(i), so page i was made from file i and not from
            // another.
            EXPECT_COLOUR(page->pixel(kW / 2, kH / 2), drawing::makeArgb(255, g, g, g));
        }
    }
}

// The pool's pages are the public operations' pages, byte for byte: the whole picture as
// EncodePagePicture makes it, halves as SplitPicture then EncodePagePicture make them.
TEST_F(EncodePagePicturesTest, PagesAreThoseOfThePublicOperations)
{
    // The default split of 61 / 2 = 30 gives halves of 30 and 31.
    const Bytes wide = encoded(photoLike(61, 40), "PNG");  // odd width: halves of 30 and 31
    const std::vector<std::string> paths{file("wide.png", wide), file("one.png", encoded(filled(1, 1, 0xFF804020), "PNG"))};

    std::vector<EncodedFile> whole;
    encodePagePictures(qtBackend(), paths, kW, kH, false, [&](EncodedFile&& f) {
        whole.push_back(std::move(f));
        return true;
    });
    ASSERT_EQ(whole.size(), 2u);
    ASSERT_OK(whole[0].status);
    ASSERT_EQ(whole[0].pages.size(), 1u);
    // For whole pictures the pool matches CoverKind::None at kPagePictureQuality byte for byte.
    auto single = EncodePagePicture(qtBackend(), wide, kW, kH, kPagePictureQuality, CoverKind::None, 0);
    ASSERT_OK(single);
    EXPECT_EQ(whole[0].pages[0], *single);

    std::vector<EncodedFile> halves;
    encodePagePictures(qtBackend(), paths, kW, kH, true, [&](EncodedFile&& f) {
        halves.push_back(std::move(f));
        return true;
    });
    ASSERT_EQ(halves.size(), 2u);
    ASSERT_OK(halves[0].status);
    ASSERT_EQ(halves[0].pages.size(), 2u);
    // The halves are split as PNG, which is lossless, before each is made into a page.
    auto split = SplitPicture(qtBackend(), wide, std::nullopt, "png");
    ASSERT_OK(split);
    auto left = EncodePagePicture(qtBackend(), split->left, kW, kH, kPagePictureQuality, CoverKind::None, 0);
    auto right = EncodePagePicture(qtBackend(), split->right, kW, kH, kPagePictureQuality, CoverKind::None, 0);
    ASSERT_OK(left);
    ASSERT_OK(right);
    EXPECT_EQ(halves[0].pages[0], *left);
    EXPECT_EQ(halves[0].pages[1], *right);
    // One pixel has no halves; the file is refused and the import goes on.
    EXPECT_EQ(halves[1].status.code(), StatusCode::InvalidArgument);
    EXPECT_TRUE(halves[1].pages.empty());
}

// Each file's decode is held until the caller has idled three times, so the caller waits and
// must idle meanwhile; a caller that only blocked would leave the hold to give up after 10 s.
TEST_F(EncodePagePicturesTest, IdleRunsOnTheCallingThreadWhileItWaits)
{
    // Five entries naming the same file.
    const std::vector<std::string> paths(5, file("p.png", encoded(photoLike(40, 30), "PNG")));
    constexpr int kThreads = 2;
    SpyBackend spy;
    std::mutex mutex;
    std::condition_variable idled;
    int idles = 0;
    int started = 0;
    // Runs on a worker before each file's size probe: it counts the file as begun and holds the
    // worker until the caller has idled three times.
    spy.onImageSize = [&] {
        std::unique_lock lock(mutex);
        ++started;
        // The predicate returns at once once three idles have happened, so only the first files
        // wait; 10 s is the longest any hold lasts.
        idled.wait_for(lock, std::chrono::seconds(10), [&] { return idles >= 3; });
    };
    const std::thread::id caller = std::this_thread::get_id();
    int delivered = 0;
    encodePagePictures(
        spy, paths, kW, kH, false,
        [&](EncodedFile&& f) {
            EXPECT_OK(f.status);
            ++delivered;
            // started is written by workers, so it is read under the same mutex.
            std::lock_guard lock(mutex);
            // Workers run at most a few files ahead of the caller.
            EXPECT_LE(started, delivered + 4 * kThreads);
            return true;
        },
        [&] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            // Counts the idle under the mutex and wakes every held worker to test its predicate
            // again.
            std::lock_guard lock(mutex);
            ++idles;
            idled.notify_all();
        },
        kThreads);
    EXPECT_EQ(delivered, 5);
    EXPECT_GE(idles, 3);
}

TEST_F(EncodePagePicturesTest, DeliverSayingStopEndsTheImport)
{
    // A 200 x 150 JPEG listed 40 times, each giving two halves.
    const std::string path = file("p.jpg", encoded(photoLike(200, 150), "JPEG", 90));
    const std::vector<std::string> paths(40, path);
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        int delivered = 0;
        encodePagePictures(qtBackend(), paths, kW, kH, true, [&](EncodedFile&& f) {
            EXPECT_EQ(f.pages.size(), 2u);
            // The third delivery makes delivered 3 and returns false, so exactly three files are
            // delivered whatever the number of threads.
            return ++delivered < 3;
        }, {}, threads);
        EXPECT_EQ(delivered, 3);
    }
    int calls = 0;
    // An empty list ends without ever calling deliver.
    encodePagePictures(qtBackend(), {}, kW, kH, false, [&](EncodedFile&&) { return ++calls > 0; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace qw::bookfile
