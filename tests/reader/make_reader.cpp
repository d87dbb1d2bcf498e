// make_reader BOOK OUT.exe READER.exe [READING-PASSWORD]: a reader of BOOK for the Wine tests,
// written with the exebuilder API from the book as qwbook shows it (the book resource only; no
// version record or icon). The tests use `qwbook-cli build-exe` where it exists.
#include <QGuiApplication>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bookfile/book_session.h"
#include "bookfile/book_session_exe.h"
#include "common/packed_blob.h"
#include "drawing/qt/qt_backend.h"
#include "engine/book_engine.h"
#include "exebuilder/exe_book_data.h"
#include "exebuilder/pe_resources.h"

using namespace qw;

namespace {

int fail(const std::string& what)
{
    std::fprintf(stderr, "make_reader: %s\n", what.c_str());
    return 1;
}

exebuilder::ExeBook exeBookOf(const bookfile::BookSettings& s, const engine::BookEngine& engine,
                              const std::string& readingPassword)
{
    exebuilder::ExeBook book;
    book.musicList = s.musicList;
    bookfile::ReaderFields fields;
    fields.password = readingPassword;
    book.settings = bookfile::exeSettingsOf(s, fields);
    book.leftBackground = s.leftBackground;
    book.rightBackground = s.rightBackground;
    const auto& overlays = engine.content().pageOverlays;
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        const engine::PageOverlay& o = overlays[i];
        const int page = static_cast<int>(i) + 1;
        if (o.titlePosition.size() >= 4)
            book.titles.push_back({page, o.titlePosition, o.title, o.titleColour,
                                   o.titleFontName + "," + std::to_string(o.titleFontSize) + "," +
                                       std::to_string(o.titleFontStyle)});
        if (o.illustrationPosition.size() >= 4)
            book.illustrations.push_back({page, o.illustrationPosition, o.illustration});
    }
    book.about = "Wine test book";
    return book;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return fail("usage: make_reader BOOK OUT.exe READER.exe [READING-PASSWORD]");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    auto backend = drawing::qt::createQtBackend();
    if (!backend.ok())
        return fail(backend.status().toString());
    engine::BookEngine engine(**backend);
    bookfile::BookSession session(**backend, engine);
    if (Status st = session.open(argv[1]); !st.ok())
        return fail(st.toString());
    const exebuilder::ExeBook book = exeBookOf(session.settings(), engine, argc > 4 ? argv[4] : "");
    exebuilder::PageFeed feed;
    feed.picture = [&](int page) -> Result<common::Bytes> {
        common::Bytes picture = engine.storedPagePicture(page);
        if (common::isPackedBlob(picture))
            picture = common::unpackBlob(picture);
        return picture;
    };
    feed.text = [&](int page) {
        const auto& texts = engine.content().pageTexts;
        return static_cast<std::size_t>(page) <= texts.size() ? texts[static_cast<std::size_t>(page) - 1]
                                                               : std::string();
    };
    auto packed = exebuilder::packExeBookData(book, engine.pageCount(), feed);
    if (!packed.ok())
        return fail(packed.status().toString());
    std::ifstream in(argv[3], std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.empty())
        return fail(std::string("cannot read ") + argv[3]);
    exebuilder::PeResource resource;
    resource.type = exebuilder::ResourceKey::of(exebuilder::kRtRcData);
    resource.name = exebuilder::ResourceKey::of(exebuilder::kBookDataId);
    resource.language = exebuilder::kLanguageChinesePrc;
    resource.data = *packed;
    auto written = exebuilder::withResources(common::asBytes(image), {resource});
    if (!written.ok())
        return fail(written.status().toString());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(written->data()), static_cast<std::streamsize>(written->size()));
    return out ? 0 : fail(std::string("cannot write ") + argv[2]);
}
