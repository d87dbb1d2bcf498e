// Generates the blank book carried by the program: the four tables of a book with their default
// rows and pictures, in a file of exactly 335,872 bytes. Run at build time:
//   make_blank_book OUTPUT DATABASE_PASSWORD
// The pictures are drawn here rather than shipped as files; sizes, seeds and the creation date are
// fixed, so every build makes the same bytes.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bookfile/book_schema.h"
#include "common/edit_password.h"
#include "common/md5.h"
#include "common/packed_blob.h"
#include "jet/database.h"
#include "jet/file_system.h"
#include "resources/default_icon.h"
namespace {

// A small deterministic generator for the paper grain.
std::uint32_t nextRandom(std::uint32_t& state)
{
    // A xorshift step with shifts 13, 17 and 5. It advances the caller's state in place and
    // returns it, so a given seed always yields the same sequence and the paper grain is identical
    // on every build.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Draws three outlined, lightly filled leaves fanned at -34, 0 and +34 degrees about `centre`,
// each with a midrib and four pairs of veins, plus a short stem below. `size` is the leaf length,
// and the pen width is 3.5% of it. The outer save/restore leaves the painter's transform, pen and
// brush as they were.
void drawLeafEmblem(QPainter& p, QPointF centre, double size, const QColor& colour)
{
    p.save();
    p.translate(centre);
    QPen pen(colour, size * 0.035);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Three leaves on one stem, turned like a fan.
    for (int i = -1; i <= 1; ++i) {
        p.save();
        // Each leaf turns about the stem base at the origin, so all three share one root; the
        // inner save/restore undoes the rotation before the next leaf.
        p.rotate(i * 34.0);
        QPainterPath leaf;
        leaf.moveTo(0, 0);
        // The two cubics mirror each other across the y axis and meet at the tip (0, -size); y is
        // negative because Qt's y grows downward.
        leaf.cubicTo(size * 0.30, -size * 0.25, size * 0.22, -size * 0.78, 0, -size);
        leaf.cubicTo(-size * 0.22, -size * 0.78, -size * 0.30, -size * 0.25, 0, 0);
        QColor fill = colour;
        fill.setAlpha(60);
        p.fillPath(leaf, fill);
        p.drawPath(leaf);
        p.drawLine(QPointF(0, 0), QPointF(0, -size * 0.9));
        for (int v = 1; v <= 4; ++v) {
            // Veins start at 18%, 36%, 54% and 72% of the leaf length, and each rises a further
            // 10% of the length as it goes outward.
            const double y = -size * 0.18 * v;
            p.drawLine(QPointF(0, y), QPointF(size * 0.11, y - size * 0.1));
            p.drawLine(QPointF(0, y), QPointF(-size * 0.11, y - size * 0.1));
        }
        p.restore();
    }
    p.drawLine(QPointF(0, 0), QPointF(0, size * 0.35));
    p.restore();
}

// Draws two concentric rectangles, the inner one inset 7 units, then a filled gold diamond of
// half-diagonal 9 centred on each outer corner. Unlike the emblem it does not save the painter, so
// the caller's brush and pen stay changed.
void drawFrame(QPainter& p, const QRectF& outer, const QColor& gold)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(gold, 2.2));
    p.drawRect(outer);
    p.setPen(QPen(gold, 0.9));
    p.drawRect(outer.adjusted(7, 7, -7, -7));
    // Corner ornaments: small diamonds where the two frames meet.
    const QPointF corners[] = {outer.topLeft(), outer.topRight(), outer.bottomLeft(),
                               outer.bottomRight()};
    for (const QPointF& c : corners) {
        QPainterPath d;
        d.moveTo(c + QPointF(0, -9));
        d.lineTo(c + QPointF(9, 0));
        d.lineTo(c + QPointF(0, 9));
        d.lineTo(c + QPointF(-9, 0));
        d.closeSubpath();
        p.fillPath(d, gold);
    }
}

QImage drawCover(int width, int height, bool back)
{
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, width * 0.4, height);
    bg.setColorAt(0.0, QColor(34, 84, 92));
    bg.setColorAt(0.55, QColor(22, 60, 70));
    bg.setColorAt(1.0, QColor(12, 38, 48));
    p.fillRect(img.rect(), bg);

    // Cloth texture: faint diagonal threads.
    p.setPen(QPen(QColor(255, 255, 255, 9), 1));
    // Starting at x = -height lets the 45° threads that begin left of the image still cross its
    // lower-left part: with height 588 the first thread runs from (-588, 0) to (0, 588).
    for (int x = -height; x < width; x += 5)
        p.drawLine(x, 0, x + height, height);

    // The spine side is darker, as a bound cover is.
    QLinearGradient spine(back ? width - 28 : 0, 0, back ? width : 28, 0);
    // The dark stop (alpha 110) sits at the outer edge of the 28-unit band: x = 0 for a front
    // cover, x = width for a back one. It fades to clear toward the middle.
    spine.setColorAt(back ? 1.0 : 0.0, QColor(0, 0, 0, 110));
    spine.setColorAt(back ? 0.0 : 1.0, QColor(0, 0, 0, 0));
    p.fillRect(back ? QRectF(width - 28, 0, 28, height) : QRectF(0, 0, 28, height), spine);

    const QColor gold(214, 178, 102);
    // The frame is pushed away from the spine side. At width 399 the front frame spans x 40..377
    // and the back 22..359, both 26..562 vertically at height 588.
    const QRectF frame(back ? 22 : 40, 26, width - 62, height - 52);
    drawFrame(p, frame, gold);
    // The front gets a glow above centre, a large emblem (0.26·width, about 104 at width 399) and
    // two rules near the foot. The back gets only a small emblem 70 units above the frame's
    // bottom.
    if (!back) {
        QRadialGradient glow(frame.center() + QPointF(0, -30), width * 0.45);
        glow.setColorAt(0.0, QColor(255, 236, 190, 40));
        glow.setColorAt(1.0, QColor(255, 236, 190, 0));
        p.fillRect(frame, glow);
        drawLeafEmblem(p, frame.center() + QPointF(0, 10), width * 0.26, gold);
        p.setPen(QPen(gold, 1.2));
        p.drawLine(QPointF(frame.left() + 60, frame.bottom() - 90),
                   QPointF(frame.right() - 60, frame.bottom() - 90));
        p.drawLine(QPointF(frame.left() + 90, frame.bottom() - 82),
                   QPointF(frame.right() - 90, frame.bottom() - 82));
    } else {
        drawLeafEmblem(p, QPointF(frame.center().x(), frame.bottom() - 70), width * 0.09, gold);
    }
    return img;
}

// Warm paper with a little grain; the gutter side is shaded as a page curving into the binding.
QImage drawPaper(int width, int height, bool leftPage)
{
    QImage img(width, height, QImage::Format_RGB32);
    // Two distinct fixed seeds give the pages different but reproducible grain. One seed variable
    // is advanced across every row, so the pattern also depends on the width.
    std::uint32_t seed = leftPage ? 0x5eed1234u : 0x5eed4321u;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // grain is -4..4, and integer division truncates toward zero, so red moves only -2..2.
            // The results are red 244..248, green 232..240 and blue 210..218.
            const int grain = static_cast<int>(nextRandom(seed) % 9) - 4;
            line[x] = qRgb(246 + grain / 2, 236 + grain, 214 + grain);
        }
    }
    QPainter p(&img);
    // The shade starts at the binding edge (x = width on a left page, 0 on a right one) and fades
    // out over 60 units. At width 401, a left page is shaded from 401 down to 341.
    QLinearGradient gutter(leftPage ? width : 0, 0, leftPage ? width - 60 : 60, 0);
    gutter.setColorAt(0.0, QColor(120, 90, 50, 70));
    gutter.setColorAt(1.0, QColor(120, 90, 50, 0));
    p.fillRect(img.rect(), gutter);
    // The vignette stays clear to 70% of its radius (0.75·height) and darkens to alpha 38 at the
    // radius. At 401×590 the radius is 442.5 and a corner lies about 357 from centre, a ratio of
    // 0.81, so the corner gets roughly alpha 13.
    QRadialGradient vignette(width / 2.0, height / 2.0, height * 0.75);
    vignette.setColorAt(0.7, QColor(150, 110, 60, 0));
    vignette.setColorAt(1.0, QColor(150, 110, 60, 38));
    p.fillRect(img.rect(), vignette);
    return img;
}

// Encodes into memory through a QBuffer, so the JPEG bytes never touch the disk; quality uses Qt's
// 0..100 scale.
QByteArray encodeJpeg(const QImage& img, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", quality);
    return out;
}
using qw::jet::Bytes;
using qw::jet::ColumnType;
using qw::jet::NewColumn;
using qw::jet::NewTable;
using qw::jet::Value;

// Every generated book ends at exactly this length: main rejects a book that comes out larger and
// grows a smaller one to this size.
constexpr std::uint64_t kBlankBookSize = 335872;
constexpr double kCreationDate = 46369.5;  // 2026-12-13 12:00, fixed so every build is the same

// Each NewColumn is {name, type, length, flag, flag}. Only text columns have a nonzero length,
// only the key sets the first flag, and only memo and text columns set the second.
NewColumn autonumberKey() { return {qw::bookfile::schema::kId, ColumnType::Long, 0, true, false}; }
NewColumn integer(const char* name) { return {name, ColumnType::Long, 0, false, false}; }
NewColumn binary(const char* name) { return {name, ColumnType::Ole, 0, false, false}; }
NewColumn memo(const char* name) { return {name, ColumnType::Memo, 0, false, true}; }
NewColumn text(const char* name, std::uint16_t chars) { return {name, ColumnType::Text, chars, false, true}; }

std::vector<NewTable> bookSchema()
{
    namespace n = qw::bookfile::schema;
    // Four tables. Columns named by literals have no schema constant here and only get created.
    // insert looks columns up by name, so the order here does not change the rows written.
    return {
        {n::kSettingsTable,
         {autonumberKey(), integer(n::kWidth), integer(n::kHeight), integer(n::kFlipSpeed), integer(n::kDragSpeed),
          integer(n::kStartPage), integer(n::kShadowColour), binary(n::kBackCover), text(n::kTextRect, 50),
          text(n::kNumberPosition, 50), binary(n::kLeftBackground), binary(n::kRightBackground), text(n::kFont, 50),
          binary(n::kMusicList), binary(n::kCheckBlock), text(n::kNumberPattern, 50), binary("字段19"),
          memo("字段20"), binary("字段21"), text("字段22", 50), binary("字段23"),
          text("字段24", 50), binary("字段25")}},
        {n::kPagesTable,
         {autonumberKey(), memo(n::kPageTextColumn), binary(n::kPageText), binary(n::kPagePicture), binary("字段5"),
          text("字段6", 50), binary("字段7"), memo("字段8")}},
        {n::kTitlesTable,
         {autonumberKey(), integer(n::kPageNumber), text(n::kPosition, 255), text(n::kTitle, 50),
          integer(n::kColour), text(n::kStyle, 255)}},
        {n::kIllustrationsTable,
         {autonumberKey(), integer(n::kPageNumber), text(n::kPosition, 255), binary(n::kIllustration),
          integer("透明度"), binary("字段6")}},
    };
}

Bytes toBytes(const QByteArray& a)
{
    // Copies the bytes into an owned Bytes, so the result outlives the temporary QByteArray that
    // encodeJpeg returns.
    const auto* p = reinterpret_cast<const std::byte*>(a.constData());
    return Bytes(p, p + a.size());
}

Bytes packedJpeg(const QImage& img, int quality)
{
    // The encode-then-pack step for every picture. `quality` comes from main's retry loop, so all
    // pictures shrink together.
    return qw::common::packBlob(toBytes(encodeJpeg(img, quality)));
}

qw::Status insert(qw::jet::Database& db, const char* tableName,
                  const std::vector<std::pair<const char*, Value>>& values)
{
    // All column names are resolved before the statement opens, so an unknown name returns
    // NotFound, naming table.column, without touching the database.
    auto table = db.table(tableName);
    if (!table.ok())
        return table.status();
    qw::jet::ColumnValues row;
    for (const auto& [name, value] : values) {
        auto index = (*table)->columnIndex(name);
        if (!index)
            return qw::Status::notFound(std::string(tableName) + "." + name);
        row.emplace_back(*index, value);
    }
    // Each row is written inside its own statement. A failed insertRow is rolled back and its
    // error, not the rollback's, is returned; commitStatement finishes a successful one.
    QW_RETURN_IF_ERROR(db.beginStatement());
    auto inserted = (*table)->insertRow(row);
    if (!inserted.ok()) {
        (void)db.rollbackStatement();
        return inserted.status();
    }
    return db.commitStatement();
}

qw::Status writeBook(const std::string& path, const std::string& password, int quality)
{
    qw::jet::FileSystem& fs = qw::jet::defaultFileSystem();
    // create builds the empty file with the four tables and the fixed creation date; the file is
    // then reopened to add the rows.
    QW_RETURN_IF_ERROR(qw::jet::Database::create(fs, path, password, bookSchema(), kCreationDate));
    auto db = qw::jet::Database::open(fs, path, password);
    if (!db.ok())
        return db.status();

    // The first page's text column receives the MD5 hex text of an empty string, stored as its
    // character bytes by the insert below.
    const std::string emptyDigest = qw::common::md5Hex(std::string_view());
    const Bytes checkBlock = qw::common::makeCheckBlock(qw::resources::defaultIcon(), "");
    namespace n = qw::bookfile::schema;
    // One settings row holds fixed sizes and speeds, the back cover, the two paper backgrounds and
    // the check block. The papers are drawn two units wider and taller than the covers, and every
    // picture is packed at the current quality.
    QW_RETURN_IF_ERROR(insert(**db, n::kSettingsTable, {
        {n::kWidth, std::int64_t{800}}, {n::kHeight, std::int64_t{588}}, {n::kFlipSpeed, std::int64_t{50}},
        {n::kDragSpeed, std::int64_t{20}}, {n::kStartPage, std::int64_t{0}},
        {n::kShadowColour, std::int64_t{2500134}}, {n::kTextRect, std::string("25.40.350.500")},
        {n::kNumberPosition, std::string("28.555")}, {n::kFont, std::string("宋体|11|0|普通|真")},
        {n::kNumberPattern, std::string("第*页/总#页")},
        {n::kBackCover, packedJpeg(drawCover(399, 588, true), quality)},
        {n::kLeftBackground, packedJpeg(drawPaper(401, 590, true), quality)},
        {n::kRightBackground, packedJpeg(drawPaper(401, 590, false), quality)},
        {n::kCheckBlock, checkBlock},
    }));
    // The first page row is the front cover; its picture is the front cover drawing, at the same
    // size as the back cover.
    QW_RETURN_IF_ERROR(insert(**db, n::kPagesTable, {
        {n::kPageText, Bytes(reinterpret_cast<const std::byte*>(emptyDigest.data()),
                             reinterpret_cast<const std::byte*>(emptyDigest.data()) + emptyDigest.size())},
        {n::kPagePicture, packedJpeg(drawCover(399, 588, false), quality)},
    }));
    // The blank page inside the front cover: a text of zero length, no picture.
    QW_RETURN_IF_ERROR(insert(**db, n::kPagesTable, {{n::kPageText, Bytes()}}));
    // A nonempty problem list fails the build, with only the first problem in the message.
    const std::vector<std::string> problems = (*db)->check();
    if (!problems.empty())
        return qw::Status::corruption("the generated book fails its check: " + problems.front());
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit status 2 marks wrong usage; 1 marks a failed or oversized build.
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_blank_book OUTPUT DATABASE_PASSWORD\n");
        return 2;
    }
    // Created before any drawing, since Qt's painting and image-format plugins expect an
    // application object to exist.
    QGuiApplication app(argc, argv);
    const std::string out = argv[1];
    // Lower the picture quality until the book fits, then pad it with free pages to the size a
    // blank book has always had.
    for (int quality = 92; quality >= 40; quality -= 4) {
        // Removed first so create always starts from a new file; a missing file is not an error
        // here.
        std::filesystem::remove(out);
        if (qw::Status st = writeBook(out, argv[2], quality); !st.ok()) {
            std::fprintf(stderr, "make_blank_book: %s\n", st.toString().c_str());
            return 1;
        }
        // file_size and resize_file throw on failure rather than returning a status.
        const std::uint64_t size = std::filesystem::file_size(out);
        if (size > kBlankBookSize)
            continue;
        // Growing the file appends zero bytes up to the fixed size; a book already exactly that
        // size is left as it is.
        std::filesystem::resize_file(out, kBlankBookSize);
        return 0;
    }
    // Reached only when even quality 40 leaves the book too large.
    std::fprintf(stderr, "make_blank_book: the book does not fit in %llu bytes\n",
                 static_cast<unsigned long long>(kBlankBookSize));
    return 1;
}
