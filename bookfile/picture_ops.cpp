#include "bookfile/picture_ops.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace qw::bookfile {
namespace {

using common::Bytes;
using common::ByteSpan;
using drawing::Backend;
using drawing::Image;
using drawing::ImageFormat;
using drawing::RectF;

constexpr const char* kUnknownFormat = "杯具了 无法识别 特征码:";

// Tested in this order; the first prefix of the signature text that matches names the format.
struct Signature {
    std::string_view prefix;
    const char* format;
};
constexpr Signature kSignatures[] = {
    {"FFD8", "jpg"},
    {"0000020000", "tga"},
    {"0000100000", "tga"},
    {"474946383961", "gif"},
    {"474946383761", "gif"},
    {"89504E47", "png"},
    {"424D", "bmp"},
    {"0A", "pcx"},
    {"4D4D", "tiff"},
    {"4949", "tiff"},
    {"0000010001002020", "ico"},
    {"00001001002020", "ico"},
    {"0000020001002020", "cur"},
    {"464F524D", "iff"},
    {"52494646", "ani"},
};

// "00" for a zero byte, otherwise upper-case hexadecimal without a leading zero (0x0A: "A").
std::string signatureText(ByteSpan bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 10); ++i) {
        const auto v = static_cast<unsigned>(bytes[i]);
        if (v == 0) {
            text += "00";
            continue;
        }
        if (v >= 16)
            text += kDigits[v >> 4];
        text += kDigits[v & 15];
    }
    return text;
}

// "jpg" and names not listed are JPEG; the metafile formats have no encoder here.
Result<ImageFormat> encoderFor(std::string_view name)
{
    if (name == "gif")
        return ImageFormat::Gif;
    if (name == "png")
        return ImageFormat::Png;
    if (name == "bmp")
        return ImageFormat::Bmp;
    if (name == "ico")
        return ImageFormat::Ico;
    if (name == "tiff")
        return ImageFormat::Tiff;
    if (name == "emf" || name == "wmf")
        return Status::notSupported("no encoder for " + std::string(name));
    return ImageFormat::Jpeg;
}

Status checkPageSize(int w, int h)
{
    if (w <= 0 || h <= 0)
        return Status::invalidArgument("picture size " + std::to_string(w) + "x" + std::to_string(h));
    return {};
}

Status tooLarge(drawing::ImageSize size)
{
    return Status::invalidArgument("picture too large: " + std::to_string(size.width) + "x" +
                                   std::to_string(size.height));
}

Result<std::unique_ptr<Image>> decodePicture(Backend& backend, ByteSpan bytes)
{
    if (bytes.empty())
        return Status::corruption("not a picture: no bytes");
    return backend.decodeImage(bytes);
}

// The largest reduction (8, 4 or 2) that leaves each of `columns` equal slices of the picture
// at least w x h and keeps every slice edge on a whole pixel; 1 when there is none.
int reductionFor(drawing::ImageSize size, int w, int h, int columns)
{
    for (int factor : {8, 4, 2}) {
        const int unit = factor * columns;
        if (size.width % unit == 0 && size.height % factor == 0 && size.width / unit >= w &&
            size.height / factor >= h)
            return factor;
    }
    return 1;
}

// The picture for drawing into w x h (each of `columns` slices of it into w x h): decoded at a
// reduced size where its codec reduces smoothly while decoding and the result stays at least
// that large, else whole. A bomb is refused before anything is decoded.
Result<std::unique_ptr<Image>> decodeForDrawing(Backend& backend, ByteSpan bytes, int w, int h, int columns)
{
    if (bytes.empty())
        return Status::corruption("not a picture: no bytes");
    const Result<drawing::ImageSize> size = checkedPictureSize(backend, bytes);
    if (!size.ok())
        return size.status();
    if (const int factor = reductionFor(*size, w, h, columns); factor > 1) {
        auto reduced = backend.decodeImageReduced(bytes, factor);
        if (reduced.ok() || reduced.status().code() != StatusCode::NotSupported)
            return reduced;
    }
    return backend.decodeImage(bytes);
}

// `source` of the picture drawn smoothly over the whole of a new w x h bitmap, with the cover
// band of `kind` over it.
Result<std::unique_ptr<Image>> drawPage(Backend& backend, const Image& picture, RectF source, int w, int h,
                                        CoverKind kind, std::int32_t bandColour)
{
    auto page = backend.createImage(w, h);
    if (!page.ok())
        return page.status();
    auto graphics = backend.createGraphics(**page);
    if (!graphics.ok())
        return graphics.status();
    drawing::Graphics& g = **graphics;
    g.setSmoothing(true);
    g.drawImage(picture, RectF{0, 0, double(w), double(h)}, source);

    // A band of b = w / 10 pixels along the spine edge, fading from alpha 100 at the edge to 0.
    // Under 10 pixels wide there is no band (its two gradient points would be one).
    const int b = w / 10;
    const drawing::Argb edge = drawing::argbFromColorRef(bandColour, 100);
    const drawing::Argb clear = drawing::argbFromColorRef(bandColour, 0);
    if (kind == CoverKind::LeftEdge) {
        auto brush = backend.createLinearGradientBrush({0, 0}, {double(b), 0}, edge, clear);
        if (brush.ok())
            g.fillRectangle(**brush, RectF{0, 0, double(b - 1), double(h)});
    } else if (kind == CoverKind::RightEdge) {
        auto brush = backend.createLinearGradientBrush({double(w - b), 0}, {double(w), 0}, clear, edge);
        if (brush.ok())
            g.fillRectangle(**brush, RectF{double(w + 1 - b), 0, double(b), double(h)});
    }
    return std::move(*page);
}

Result<Bytes> encodePage(Backend& backend, const Image& picture, RectF source, int w, int h, int quality,
                         CoverKind kind, std::int32_t bandColour)
{
    auto page = drawPage(backend, picture, source, w, h, kind, bandColour);
    if (!page.ok())
        return page.status();
    return (*page)->encode(ImageFormat::Jpeg, quality);
}

RectF wholeOf(const Image& image) { return RectF{0, 0, double(image.width()), double(image.height())}; }

// An exact copy of the columns [x, x + width) of `picture`.
Result<std::unique_ptr<Image>> columnsOf(Backend& backend, const Image& picture, int x, int width)
{
    auto part = backend.createImage(width, picture.height());
    if (!part.ok())
        return part.status();
    auto graphics = backend.createGraphics(**part);
    if (!graphics.ok())
        return graphics.status();
    const double h = picture.height();
    // Same size on both sides: a straight copy over transparent pixels, which changes nothing.
    (*graphics)->drawImage(picture, RectF{0, 0, double(width), h}, RectF{double(x), 0, double(width), h});
    return std::move(*part);
}

Result<Bytes> readWholeFile(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return Status::ioError("cannot read " + path + ": " + error.message());
    if (size > static_cast<std::uintmax_t>(INT_MAX))
        return Status::invalidArgument("picture file too large: " + path);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return Status::ioError("cannot open " + path + ": " + std::generic_category().message(errno));
    Bytes bytes(static_cast<std::size_t>(size));
    const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || read != bytes.size())
        return Status::ioError("cannot read " + path + ": short read");
    return bytes;
}

// One file of an import: its page pictures, or why it has none. Gives up between steps once
// `stop` is set (the result is then never delivered).
EncodedFile encodeFile(Backend& backend, const std::string& path, int w, int h, bool halves,
                       const std::atomic<bool>& stop)
{
    EncodedFile out;
    out.path = path;
    try {
        auto bytes = readWholeFile(path);
        if (!bytes.ok()) {
            out.status = bytes.status();
            return out;
        }
        if (stop)
            return out;
        auto picture = decodeForDrawing(backend, *bytes, w, h, halves ? 2 : 1);
        if (!picture.ok()) {
            out.status = picture.status();
            return out;
        }
        bytes->clear();
        bytes->shrink_to_fit();
        const Image& p = **picture;
        std::vector<RectF> sources;
        if (!halves) {
            sources.push_back(wholeOf(p));
        } else {
            // Split first, each half then drawn to the page (the split of SplitPicture,
            // without encoding the halves in between).
            const int x = p.width() / 2;
            if (x == 0) {
                out.status = Status::invalidArgument("a picture 1 pixel wide has no halves");
                return out;
            }
            sources.push_back(RectF{0, 0, double(x), double(p.height())});
            sources.push_back(RectF{double(x), 0, double(p.width() - x), double(p.height())});
        }
        for (const RectF& source : sources) {
            if (stop)
                return out;
            auto page = encodePage(backend, p, source, w, h, kPagePictureQuality, CoverKind::None, 0);
            if (!page.ok()) {
                out.status = page.status();
                out.pages.clear();
                return out;
            }
            out.pages.push_back(std::move(*page));
        }
    } catch (const std::bad_alloc&) {
        out.status = Status::invalidArgument("out of memory encoding " + path);
        out.pages.clear();
    }
    return out;
}

}  // namespace

std::string SniffPictureFormat(ByteSpan bytes)
{
    const std::string signature = signatureText(bytes);
    for (const Signature& s : kSignatures) {
        if (std::string_view(signature).starts_with(s.prefix))
            return s.format;
    }
    return kUnknownFormat + signature;
}

Result<Bytes> ReencodePicture(Backend& backend, ByteSpan bytes, std::optional<PictureSize> size, int quality,
                              std::string_view format)
{
    const Result<ImageFormat> encoder = encoderFor(format);
    if (!encoder.ok())
        return encoder.status();
    if (!size) {
        auto picture = decodePicture(backend, bytes);
        if (!picture.ok())
            return picture.status();
        return (*picture)->encode(*encoder, quality);
    }
    QW_RETURN_IF_ERROR(checkPageSize(size->width, size->height));
    auto picture = decodeForDrawing(backend, bytes, size->width, size->height, 1);
    if (!picture.ok())
        return picture.status();
    auto drawn = drawPage(backend, **picture, wholeOf(**picture), size->width, size->height, CoverKind::None, 0);
    if (!drawn.ok())
        return drawn.status();
    return (*drawn)->encode(*encoder, quality);
}

Result<PictureHalves> SplitPicture(Backend& backend, ByteSpan bytes, std::optional<int> x, std::string_view format)
{
    const Result<ImageFormat> encoder = encoderFor(format);
    if (!encoder.ok())
        return encoder.status();
    auto picture = decodePicture(backend, bytes);
    if (!picture.ok())
        return picture.status();
    const Image& p = **picture;
    const int column = x.value_or(p.width() / 2);
    if (column <= 0 || column >= p.width())
        return Status::invalidArgument("split column " + std::to_string(column) + " is not inside a picture " +
                                       std::to_string(p.width()) + " pixels wide");
    auto left = columnsOf(backend, p, 0, column);
    if (!left.ok())
        return left.status();
    auto right = columnsOf(backend, p, column, p.width() - column);
    if (!right.ok())
        return right.status();
    auto leftBytes = (*left)->encode(*encoder);
    if (!leftBytes.ok())
        return leftBytes.status();
    auto rightBytes = (*right)->encode(*encoder);
    if (!rightBytes.ok())
        return rightBytes.status();
    return PictureHalves{std::move(*leftBytes), std::move(*rightBytes)};
}

Result<Bytes> EncodePagePicture(Backend& backend, ByteSpan bytes, int w, int h, int quality, CoverKind kind,
                                std::int32_t bandColour)
{
    QW_RETURN_IF_ERROR(checkPageSize(w, h));
    auto picture = decodeForDrawing(backend, bytes, w, h, 1);
    if (!picture.ok())
        return picture.status();
    return encodePage(backend, **picture, wholeOf(**picture), w, h, quality, kind, bandColour);
}

// The pool. Workers claim files in list order, but only within a window of kFilesPerWorker
// files per worker past the last one delivered, so a slow file holds back at most that many
// finished ones in memory. The calling thread waits for the next file in order, calling `idle`
// while it waits, and hands it over. Every path out of here stops and joins the workers.
void encodePagePictures(Backend& backend, const std::vector<std::string>& paths, int w, int h, bool halves,
                        const std::function<bool(EncodedFile&&)>& deliver, const std::function<void()>& idle,
                        int threads)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kIdlePeriod = std::chrono::milliseconds(50);
    constexpr std::size_t kFilesPerWorker = 3;

    const std::size_t n = paths.size();
    if (n == 0 || !deliver)
        return;
    std::size_t workers = threads > 0 ? static_cast<std::size_t>(threads) : std::thread::hardware_concurrency();
    workers = std::clamp<std::size_t>(workers, 1, n);
    const std::size_t window = workers * kFilesPerWorker;

    struct Shared {
        std::mutex mutex;
        std::condition_variable claimable;  // a worker may claim the next file, or should stop
        std::condition_variable finished;   // a file is done
        std::size_t next = 0;               // the next file to claim
        std::size_t delivered = 0;          // files handed to the caller
        std::vector<std::optional<EncodedFile>> done;
        std::atomic<bool> stop{false};
    } shared;
    shared.done.resize(n);

    auto work = [&] {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(shared.mutex);
                shared.claimable.wait(lock, [&] {
                    return shared.stop || shared.next >= n || shared.next < shared.delivered + window;
                });
                if (shared.stop || shared.next >= n)
                    return;
                i = shared.next++;
            }
            EncodedFile file = encodeFile(backend, paths[i], w, h, halves, shared.stop);
            {
                std::lock_guard lock(shared.mutex);
                shared.done[i] = std::move(file);
            }
            shared.finished.notify_one();
        }
    };

    struct Pool {
        Shared& shared;
        std::vector<std::thread> threads;
        ~Pool()
        {
            {
                std::lock_guard lock(shared.mutex);
                shared.stop = true;
            }
            shared.claimable.notify_all();
            for (std::thread& t : threads)
                t.join();
        }
    } pool{shared, {}};
    for (std::size_t t = 0; t < workers; ++t) {
        try {
            pool.threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer workers; none at all: the files are encoded here
        }
    }

    Clock::time_point lastIdle = Clock::now();
    auto idleIfDue = [&] {
        if (idle && Clock::now() - lastIdle >= kIdlePeriod) {
            idle();
            lastIdle = Clock::now();
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        EncodedFile file;
        if (pool.threads.empty()) {
            file = encodeFile(backend, paths[i], w, h, halves, shared.stop);
        } else {
            std::unique_lock lock(shared.mutex);
            while (!shared.done[i]) {
                if (!idle) {
                    shared.finished.wait(lock);
                    continue;
                }
                const Clock::time_point due = lastIdle + kIdlePeriod;
                if (Clock::now() < due) {
                    shared.finished.wait_until(lock, due);
                    continue;
                }
                lock.unlock();
                idleIfDue();
                lock.lock();
            }
            file = std::move(*shared.done[i]);
            shared.done[i].reset();
            shared.delivered = i + 1;
        }
        shared.claimable.notify_all();
        if (!deliver(std::move(file)))
            return;
        idleIfDue();
    }
}

Result<drawing::ImageSize> checkedPictureSize(Backend& backend, ByteSpan bytes)
{
    Result<drawing::ImageSize> size = backend.imageSize(bytes);
    if (size.ok() && static_cast<std::int64_t>(size->width) * size->height > kMaxPicturePixels)
        return tooLarge(*size);
    return size;
}

}  // namespace qw::bookfile
