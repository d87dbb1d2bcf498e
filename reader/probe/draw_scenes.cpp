/*
 * Builds the probe's test pictures and scenes through the backend-neutral drawing interface and
 * the book engine, so the same calls run on each backend. makeBookFiles renders six gradient
 * pictures as JPEG bytes. drawScene first checks that every name from bookFileNames is present,
 * then dispatches by name to shapes, text or book. book loads a five-row book from those bytes,
 * steps an engine, and snapshot copies the engine's canvas into an image. CurlFrame::make builds a
 * forty-page book the same way and leaves its engine in a turn, so step() can be timed again and
 * again.
 */
#include "draw_scenes.h"

#include <array>

#include "common/packed_blob.h"
#include "engine/book_loader.h"

namespace qw::probe {
namespace {

using namespace qw::drawing;

// A face both sides have (the Wine prefix and the Linux fonts), so that only rasterising differs.
constexpr const char* kFace = "WenQuanYi Micro Hei";

// Page size of the small book: pictures are drawn at this size and the engine is initialised with
// it; the blank picture is twice as wide, 600 × 420, one spread.
constexpr int kPageWidth = 300;
constexpr int kPageHeight = 420;

// Passes a successful result through unchanged. On failure it returns an invalid-argument status
// whose message is `what`, a colon and the original status text, so a failed scene names the step
// that broke; the original status code is not kept.
template <typename T>
Result<T> need(Result<T> r, const char* what)
{
    if (!r.ok())
        return Status::invalidArgument(std::string(what) + ": " + r.status().toString());
    return r;
}

// A page picture: a gradient ground, a band and a disc, numbered by its colours.
Result<common::Bytes> pagePicture(Backend& backend, int width, int height, int k)
{
    auto image = need(backend.createImage(width, height), "page picture");
    if (!image.ok())
        return image.status();
    {
        // The graphics lives in its own block, so it is destroyed before the image is encoded
        // below.
        auto g = need(backend.createGraphics(**image), "page graphics");
        if (!g.ok())
            return g.status();
        // k moves the light corner's colour and the band's height, so each picture differs: k = 0
        // gives (255, 245, 235, 210) and a band at y 60, k = 1 gives (255, 245, 215, 220) and a
        // band at y 90.
        const Argb light = makeArgb(255, 245, 235 - 20 * k, 210 + 10 * k);
        auto ramp = need(backend.createLinearGradientBrush({0, 0}, {double(width), double(height)}, light,
                                                           makeArgb(255, 120 + 30 * k, 90, 60), WrapMode::TileFlipXY),
                         "page gradient");
        if (!ramp.ok())
            return ramp.status();
        (*g)->fillRectangle(**ramp, {0, 0, double(width), double(height)});
        auto band = backend.createSolidBrush(makeArgb(160, 40, 60 + 40 * k, 140));
        (*g)->fillRectangle(*band, {20, 60.0 + 30 * k, width - 40.0, 50});
        (*g)->fillEllipse(*band, {width / 2.0 - 40, height - 140.0, 80, 80});
    }
    // JPEG at quality 90; scenes decode these bytes rather than reusing the image, so each backend
    // starts from the same compressed pixels.
    return (*image)->encode(ImageFormat::Jpeg, 90);
}

// Texts of rows 2 to 5 of the small book, indexed by k in loadSmallBook; the first and third hold
// a CRLF line break after their first line.
const std::array<const char*, 4> kTexts = {
    "第一章 山中\r\n清晨的雾气还没有散去，小路两旁的竹林里传来鸟叫声。He walked on, slowly, "
    "counting the steps to the old stone bridge.",
    "他停下来看了看远处的山峰，山顶上还有一点积雪。Then the wind came down the valley and the "
    "bamboo leaves all turned at once.",
    "第二章 河边\r\n河水很清，可以看见水底的石头。",
    "最后一页。",
};

// Draws one 360 × 260 scene that uses each kind of call the engine relies on: gradients, image
// drawing, a texture brush, regions and clips, world transforms, pens, a rotated copy, and surface
// copy and blend. Each fallible call goes through need, so the first failure returns with its
// step's name. `files` must hold page-1.jpg, which drawScene checks before calling.
Result<std::unique_ptr<Image>> shapes(Backend& backend, const std::map<std::string, common::Bytes>& files)
{
    constexpr int w = 360;
    constexpr int h = 260;
    auto image = need(backend.createImage(w, h), "scene");
    if (!image.ok())
        return image.status();
    auto picture = need(backend.decodeImage(files.at("page-1.jpg")), "page-1.jpg");
    if (!picture.ok())
        return picture.status();
    auto g = need(backend.createGraphics(**image), "scene graphics");
    if (!g.ok())
        return g.status();
    Graphics& gr = **g;
    // Opaque white ground under every shape that follows.
    gr.clear(0xFFFFFFFF);

    // Gradients from points and from a rectangle, each with its wrap mode.
    auto tile = need(backend.createLinearGradientBrush({10, 0}, {50, 0}, 0xFFFF0000, 0xFF0000FF, WrapMode::Tile),
                     "gradient");
    if (!tile.ok())
        return tile.status();
    // The gradient's 40-pixel period (x 10 to 50) repeats across the 120-pixel width, so x 0 to 10
    // shows the end of a previous tile.
    gr.fillRectangle(**tile, {0, 0, 120, 40});
    auto flip = need(backend.createLinearGradientBrush(RectF{120, 0, 60, 40}, 0xFF00FF00, 0x8000FFFF,
                                                       LinearGradientMode::Vertical, WrapMode::TileFlipXY),
                     "rect gradient");
    if (!flip.ok())
        return flip.status();
    // The fill spans x 119 to 240 and y −1 to 40, past the gradient rectangle (x 120 to 180, y 0
    // to 40) on every side, so the TileFlipXY wrapping is drawn beyond its rectangle.
    gr.fillRectangle(**flip, {119, -1, 121, 41});

    // The picture unscaled, scaled, and a part of it.
    gr.drawImage(**picture, RectF{0, 40, 90, 126});
    // Placed by a point only: the 300 × 420 picture starting at x 250 runs past the 360-wide
    // scene, so only its left 110 columns show.
    gr.drawImage(**picture, PointF{250, 20});
    gr.drawImage(**picture, RectF{100, 50, 60, 60}, RectF{100, 100, 30, 30});

    // A texture brush turned by its own transform, clamped to one copy.
    auto texture = need(backend.createTextureBrush(**picture, WrapMode::Clamp, RectF{0, 0, 80, 80}), "texture");
    if (!texture.ok())
        return texture.status();
    (*texture)->setTransform(Transform::rotation(20) * Transform::translation(190, 60));
    auto quad = backend.createPath();
    // Corners in order around the shape, so addPolygon gives one convex quadrilateral spanning x
    // 170 to 260 and y 50 to 160.
    const std::array<PointF, 4> q = {PointF{170, 50}, PointF{260, 60}, PointF{250, 160}, PointF{180, 150}};
    quad->addPolygon(q);
    gr.fillPath(**texture, *quad);

    // Region algebra and a clip: a ring (rectangle minus a disc), then a clipped band.
    auto outer = backend.createRegion(RectF{20, 180, 80, 60});
    auto holePath = backend.createPath();
    // The disc (x 40 to 80, y 190 to 230) lies wholly inside the 20 to 100 by 180 to 240
    // rectangle, so excluding it leaves a closed ring.
    holePath->addEllipse({40, 190, 40, 40});
    auto hole = backend.createRegion(*holePath);
    outer->exclude(*hole);
    auto blue = backend.createSolidBrush(0xFF2040C0);
    gr.fillRegion(*blue, *outer);
    auto clip = backend.createRegion(RectF{120, 180, 50, 70});
    auto half = backend.createRegion(RectF{140, 170, 80, 90});
    // The intersection of x 120 to 170 with x 140 to 220, and y 180 to 250 with y 170 to 260, is x
    // 140 to 170 by y 180 to 250, the only part of the red disc drawn.
    clip->intersect(*half);
    gr.setClip(*clip);
    auto red = backend.createSolidBrush(0xC0E02020);
    gr.fillEllipse(*red, {110, 170, 90, 90});
    // The clip is reset before the transform section, so later shapes are not cut to that band.
    gr.resetClip();

    // A world transform: translate then rotate, as the engine turns a page.
    gr.translateTransform(260, 200);
    gr.rotateTransform(30);
    auto green = backend.createSolidBrush(0xFF208040);
    gr.fillRectangle(*green, {-30, -15, 60, 30});
    // The pens below draw in scene coordinates again.
    gr.resetTransform();

    // Outlines on whole pixels.
    auto pen = backend.createPen(0xFF000000, 1.0);
    gr.drawRectangle(*pen, {5, 5, 100, 30});
    gr.drawLine(*pen, {200, 250}, {350, 250});
    auto thick = backend.createPen(0xFF800080, 3.0);
    gr.drawEllipse(*thick, {300, 170, 50, 40});

    // A rotated copy with transparent corners.
    auto turned = need((*picture)->rotatedCopy(45, 90, 90), "rotated copy");
    if (!turned.ok())
        return turned.status();
    gr.drawImage(**turned, RectF{265, 90, 90, 90});

    // A surface copied and blended in.
    auto surface = need(backend.createSurface(w, h), "surface");
    if (!surface.ok())
        return surface.status();
    Graphics& sg = (*surface)->graphics();
    sg.clear(0xFF3060A0);
    sg.fillEllipse(*red, {190, 175, 60, 60});
    // The scene graphics is released before a second one is made for the blend and copy, so only
    // one graphics draws into the image at a time.
    g->reset();
    auto again = need(backend.createGraphics(**image), "scene graphics");
    if (!again.ok())
        return again.status();
    (*again)->blendFrom(**surface, Rect{180, 170, 80, 80}, 128);
    (*again)->copyFrom(**surface, Rect{330, 0, 30, 30});
    return image;
}

// Draws the text scene: a 360 × 240 image with wrapped, unwrapped, right-anchored, zero-height and
// centred strings, in one face at 16 pixels and its bold at 14 points. No book file is read.
Result<std::unique_ptr<Image>> text(Backend& backend)
{
    constexpr int w = 360;
    constexpr int h = 240;
    auto image = need(backend.createImage(w, h), "scene");
    if (!image.ok())
        return image.status();
    auto g = need(backend.createGraphics(**image), "scene graphics");
    if (!g.ok())
        return g.status();
    Graphics& gr = **g;
    gr.clear(0xFFFFFFF0);
    // The regular font is sized in pixels and the bold one in points, so both unit paths are
    // drawn.
    auto font = need(backend.createFont(kFace, 16, kFontRegular, FontUnit::Pixel), "font");
    if (!font.ok())
        return font.status();
    auto bold = need(backend.createFont(kFace, 14, kFontBold, FontUnit::Point), "bold font");
    if (!bold.ok())
        return bold.status();
    auto ink = backend.createSolidBrush(0xFF000000);
    auto red = backend.createSolidBrush(0xFFC00000);
    // The frame pen outlines the layout rectangles, so wrapping, clipping and centring can be seen
    // against them.
    auto frame = backend.createPen(0xFF8080FF, 1.0);
    // Wrapping within a rectangle, clipped at its bottom. Chinese only: every ideograph is one
    // em wide in both libraries, so the lines break alike; Latin runs are measured by each
    // library's own hinting and may break a word apart where a line is full to a pixel.
    gr.drawRectangle(*frame, {10, 10, 200, 120});
    gr.drawString("第一章 山中\r\n清晨的雾气还没有散去，小路两旁的竹林里传来鸟叫声。他停下来看了看远处的山峰，"
                  "山顶上还有一点积雪。河水很清，可以看见水底的石头。",
                  **font, {10, 10, 200, 120}, StringFormat::genericDefault(), *ink);
    // Width and height zero: the rectangle gives only a starting point, so the line is left
    // unwrapped.
    gr.drawString("Latin text, unwrapped.", **font, {10, 132, 0, 0}, StringFormat::genericDefault(), *ink);
    // A page number anchored at its right end, as right pages have them.
    gr.drawString("第 12 页", **font, {350, 20, 0, 0}, StringFormat::rightToLeftFormat(), *red);
    // A zero height: the title runs below its rectangle.
    gr.drawString("标题很长的标题文字", **bold, {220, 150, 130, 0}, StringFormat::genericDefault(), *red);
    // Centred in both directions.
    StringFormat centred;
    centred.alignment = StringAlignment::Center;
    centred.lineAlignment = StringAlignment::Center;
    gr.drawRectangle(*frame, {10, 160, 200, 70});
    gr.drawString("居中 centred", **font, {10, 160, 200, 70}, centred, *ink);
    return image;
}

// Builds the five page rows and one title row of the small book, fills `look` with the page
// layout, and hands the rows to engine::loadBook. Row 1 repeats page-1.jpg with no text; row k + 2
// takes page-(k+1).jpg and kTexts[k] for k = 0 to 3, except row 3 (k = 1), which gets empty bytes
// instead of a packed picture. `look` is an out parameter because the caller passes it to
// BookEngine::init with the loaded pages.
Result<engine::LoadedBook> loadSmallBook(Backend& backend, const std::map<std::string, common::Bytes>& files,
                                         engine::BookLook& look)
{
    std::vector<engine::PageRow> rows;
    rows.push_back({1, common::packBlob(files.at("page-1.jpg")), ""});
    for (int k = 0; k < 4; ++k)
        rows.push_back({k + 2, k == 1 ? common::Bytes() : common::packBlob(files.at("page-" + std::to_string(k + 1) + ".jpg")),
                        kTexts[static_cast<std::size_t>(k)]});
    std::vector<engine::TitleRow> titles;
    titles.push_back({2, "40,20", "山中", 255, std::string(kFace) + ",20,1"});
    engine::BookPictures pictures;
    // Two pages wide, 600 × 420.
    auto blank = engine::makeBlankPagePicture(backend, 2 * kPageWidth, kPageHeight);
    if (!blank.ok())
        return blank.status();
    pictures.blankPage = std::move(blank).value();
    // left.jpg serves as both the back cover and the left background; right.jpg as the right
    // background in both places.
    pictures.rightBackground = files.at("right.jpg");
    pictures.backCover = files.at("left.jpg");
    look.leftBackground = files.at("left.jpg");
    look.rightBackground = files.at("right.jpg");
    look.fontName = kFace;
    look.fontSizePoints = 11;
    // The text box (20, 40, 260 × 320) leaves 20 pixels on each side of the 300-wide page and ends
    // at y 360, above the page number at (24, 390).
    look.textLeft = 20;
    look.textTop = 40;
    look.textWidth = 260;
    look.textHeight = 320;
    look.numberX = 24;
    look.numberY = 390;
    return engine::loadBook(std::move(rows), titles, {}, pictures);
}

// Loads the small book and initialises an engine on spread 2. For the spread scene it takes one
// step; for the curl scene it starts a turn to spread 3 at speed 120 and takes two steps, so the
// capture is two steps into that turn. The canvas is copied out by snapshot, and a null canvas is
// returned as an error.
Result<std::unique_ptr<Image>> book(Backend& backend, const std::map<std::string, common::Bytes>& files, bool curl)
{
    engine::BookLook look;
    auto loaded = loadSmallBook(backend, files, look);
    if (!loaded.ok())
        return loaded.status();
    engine::BookEngine engine(backend);
    // The starting spread is set before init, in the same order CurlFrame::make uses.
    engine.jumpToSpread(2);
    QW_RETURN_IF_ERROR(engine.init(kPageWidth, kPageHeight, std::move(loaded->pages), std::move(loaded->content),
                                   look, true, "第 * 页"));
    if (curl) {
        engine.setFlipSpeed(120);
        engine.goToSpread(3);
        engine.step();
        engine.step();
    } else {
        engine.step();
    }
    if (engine.canvas() == nullptr)
        return Status::invalidArgument("the engine has no canvas");
    return snapshot(backend, *engine.canvas());
}

}  // namespace

// The six names that drawScene requires and the probe reads and writes; they match the keys
// makeBookFiles produces.
std::vector<std::string> bookFileNames()
{
    return {"page-1.jpg", "page-2.jpg", "page-3.jpg", "page-4.jpg", "left.jpg", "right.jpg"};
}

Result<std::map<std::string, common::Bytes>> makeBookFiles(Backend& backend)
{
    std::map<std::string, common::Bytes> files;
    for (int k = 0; k < 4; ++k) {
        auto picture = pagePicture(backend, kPageWidth, kPageHeight, k);
        if (!picture.ok())
            return picture.status();
        files["page-" + std::to_string(k + 1) + ".jpg"] = std::move(picture).value();
    }
    // k = 5 and 6 give the two backgrounds colours unlike every page's; both are drawn before
    // either status is checked.
    auto left = pagePicture(backend, kPageWidth, kPageHeight, 5);
    auto right = pagePicture(backend, kPageWidth, kPageHeight, 6);
    if (!left.ok())
        return left.status();
    if (!right.ok())
        return right.status();
    files["left.jpg"] = std::move(left).value();
    files["right.jpg"] = std::move(right).value();
    return files;
}

// Tolerances per scene, text the loosest: 'shapes' fails if more than 2% of its pixels have a
// channel off by more than 32, 'text' only above 12%.
std::vector<Scene> scenes()
{
    return {
        {"shapes", 3.0, 0.02},
        {"text", 9.0, 0.12},
        {"spread", 4.0, 0.04},
        {"curl", 5.0, 0.05},
    };
}

// Every scene, even text which uses no file, first requires all six files, so a missing one is
// reported as not-found before any drawing starts and the later at() lookups find their keys.
Result<std::unique_ptr<Image>> drawScene(Backend& backend, const std::string& name,
                                         const std::map<std::string, common::Bytes>& files)
{
    for (const std::string& file : bookFileNames()) {
        if (files.find(file) == files.end())
            return Status::notFound("book file missing: " + file);
    }
    if (name == "shapes")
        return shapes(backend, files);
    if (name == "text")
        return text(backend);
    if (name == "spread")
        return book(backend, files, false);
    if (name == "curl")
        return book(backend, files, true);
    return Status::notFound("no scene " + name);
}

// Copies the whole surface, from (0, 0) at its own width and height, into a new image of the same
// size; the graphics is scoped so it is gone before the image is returned.
Result<std::unique_ptr<Image>> snapshot(Backend& backend, const Surface& surface)
{
    auto image = need(backend.createImage(surface.width(), surface.height()), "snapshot");
    if (!image.ok())
        return image.status();
    {
        auto g = need(backend.createGraphics(**image), "snapshot graphics");
        if (!g.ok())
            return g.status();
        (*g)->copyFrom(surface, Rect{0, 0, surface.width(), surface.height()});
    }
    return image;
}

// Builds a forty-page book with no titles, where every row shares one 400 × 588 picture and the
// same short text. The engine is sized 401 × 590 per page, starts on spread 2, begins a turn to
// spread 3 at speed 150 and takes one step; speed 0 then keeps each later step() on that frame.
Result<std::unique_ptr<CurlFrame>> CurlFrame::make(Backend& backend)
{
    constexpr int kWindowPageWidth = 401;
    constexpr int kWindowPageHeight = 590;
    std::vector<engine::PageRow> rows;
    auto page = pagePicture(backend, 400, 588, 0);
    if (!page.ok())
        return page.status();
    const common::Bytes packed = common::packBlob(*page);
    // The picture is packed once and the same bytes are copied into each of the 40 rows.
    for (int r = 0; r < 40; ++r)
        rows.push_back({r + 1, packed, "一页文字"});
    engine::BookPictures pictures;
    auto blank = engine::makeBlankPagePicture(backend, 2 * 400, 588);
    if (!blank.ok())
        return blank.status();
    pictures.blankPage = std::move(blank).value();
    pictures.rightBackground = *page;
    pictures.backCover = *page;
    engine::BookLook look;
    look.leftBackground = *page;
    look.rightBackground = *page;
    auto loaded = engine::loadBook(std::move(rows), {}, {}, pictures);
    if (!loaded.ok())
        return loaded.status();
    auto frame = std::unique_ptr<CurlFrame>(new CurlFrame());
    frame->m_engine = std::make_unique<engine::BookEngine>(backend);
    engine::BookEngine& e = *frame->m_engine;
    e.jumpToSpread(2);
    QW_RETURN_IF_ERROR(e.init(kWindowPageWidth, kWindowPageHeight, std::move(loaded->pages),
                              std::move(loaded->content), look, true, "*"));
    e.setFlipSpeed(150);
    e.goToSpread(3);
    e.step();
    e.setFlipSpeed(0);  // the page holds still mid-turn
    return frame;
}

}  // namespace qw::probe
