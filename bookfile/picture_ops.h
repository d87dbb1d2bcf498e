// The picture operations every page command shares: the format sniffer, the re-encoder, the
// splitter and the page-picture encoder with its cover band, plus the parallel encoder behind
// the bulk imports. All decoding and encoding goes through a drawing::Backend.
//
// Pictures a page can hold: anything the backend decodes. A file that does not decode is
// refused (Corruption, naming why), never stored as a black page. A picture whose header
// declares more than kMaxPicturePixels is refused before its pixels are decoded.
//
// Thread-safety: the free functions may run on several threads at once with the same backend
// (the Qt backend's images are reentrant); encodePagePictures uses that.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"
#include "drawing/backend.h"

namespace qw::bookfile {

// 100 megapixels: a 20000 x 20000 header is a decompression bomb, a 10000 x 10000 photo is not.
// The backend's own guard, so that both refuse the same pictures.
inline constexpr std::int64_t kMaxPicturePixels = drawing::kMaxImagePixels;
static_assert(kMaxPicturePixels == 100'000'000);
inline constexpr int kPagePictureQuality = 50;
inline constexpr int kDefaultQuality = 75;

// The size a picture's header declares, without decoding a pixel; InvalidArgument ("picture too
// large: WxH") beyond kMaxPicturePixels, else the backend's answer.
Result<drawing::ImageSize> checkedPictureSize(drawing::Backend& backend, common::ByteSpan bytes);

// The spine-side band a cover picture may get: LeftEdge for the front cover (page 2),
// RightEdge for page 1 and the back cover.
enum class CoverKind { None, LeftEdge, RightEdge };

// "jpg", "tga", "gif", "png", "bmp", "pcx", "tiff", "ico", "cur", "iff", "ani", or
// "杯具了 无法识别 特征码:" followed by the signature of the first ten bytes.
std::string SniffPictureFormat(common::ByteSpan bytes);

// The picture drawn into a width x height bitmap (when size is given) and encoded in the named
// format ("jpg" and unknown names: JPEG). NotSupported for a format the backend cannot write.
struct PictureSize {
    int width = 0;
    int height = 0;
};
Result<common::Bytes> ReencodePicture(drawing::Backend& backend, common::ByteSpan bytes,
                                      std::optional<PictureSize> size, int quality, std::string_view format);

// Columns 0 … x-1 and x … width-1, full height; x defaults to width / 2. Empty format: JPEG.
struct PictureHalves {
    common::Bytes left;
    common::Bytes right;
};
Result<PictureHalves> SplitPicture(drawing::Backend& backend, common::ByteSpan bytes, std::optional<int> x,
                                   std::string_view format);

// JPEG of the picture smoothly drawn into w x h, with the cover band of `kind` (the caller
// passes None when the user declined the effect) in the COLORREF `bandColour`.
Result<common::Bytes> EncodePagePicture(drawing::Backend& backend, common::ByteSpan bytes, int w, int h,
                                        int quality, CoverKind kind, std::int32_t bandColour);

// One file of a bulk import, encoded: one page picture, or two for halves (left, right).
struct EncodedFile {
    std::string path;
    Status status;  // why the file was refused (unreadable, not a picture, too large)
    std::vector<common::Bytes> pages;  // JPEG, not packed
};

// Reads, decodes and encodes `paths` on a pool of `threads` workers (0: one per core) as page
// pictures of w x h at kPagePictureQuality, halved when `halves`. `deliver` runs on the calling
// thread in the order of the list, each file as soon as it and all before it are done; when it
// returns false no further file is delivered and the workers stop. `idle` runs on the calling
// thread at least every 50 ms while it waits (a window processes its events there), and between
// deliveries once 50 ms have passed since it last ran.
// Memory stays bounded: at most a few files per worker are held at once.
// A file's status: IoError when it cannot be read, Corruption when it is not a picture,
// InvalidArgument when it is too large (or too narrow to halve); its pages are then empty.
// Returns when every file was delivered or `deliver` said stop; no worker outlives the call.
void encodePagePictures(drawing::Backend& backend, const std::vector<std::string>& paths, int w, int h,
                        bool halves, const std::function<bool(EncodedFile&&)>& deliver,
                        const std::function<void()>& idle = {}, int threads = 0);

}  // namespace qw::bookfile
