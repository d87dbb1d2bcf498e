// qwdraw_probe.exe: draws the fixed scenes (draw_scenes.h) with the GDI+ backend into PNG files
// for the Linux check to compare with Qt's, and times curl frames for the benchmark.
//   qwdraw_probe.exe --scenes IN_DIR OUT_DIR     reads the book's files from IN_DIR, writes NAME.png
//   qwdraw_probe.exe --make-files DIR            writes the book's files as GDI+ makes them
//   qwdraw_probe.exe --bench-ops N               what the parts of a curl frame cost
//   qwdraw_probe.exe --bench-curl N              prints "curl_frames N mean_us M max_us X min_us Y"
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

#include "draw_scenes.h"
#include "drawing/gdiplus/gdiplus_backend.h"

namespace {

using namespace qw;

// Adds a backslash only when dir is non-empty and does not already end in either slash, so "out"
// gives "out\NAME" while "out/" and "" are used as they are.
std::wstring joined(const std::wstring& dir, const std::string& name)
{
    std::wstring out = dir;
    if (!out.empty() && out.back() != L'\\' && out.back() != L'/')
        out += L'\\';
    out.append(name.begin(), name.end());  // the scene files' names are ASCII
    return out;
}

// Reads the whole file in 64 KiB chunks until fread returns 0. End of file and a read error both
// end the loop, so ferror afterwards tells them apart; an empty file yields empty bytes, not an
// error.
Result<common::Bytes> readFile(const std::wstring& path)
{
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr)
        return Status::ioError("cannot open a book file");
    common::Bytes bytes;
    std::byte buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return Status::ioError("cannot read a book file");
    return bytes;
}

// Success needs both a full fwrite and a clean fclose, since buffered data may only fail when the
// file is closed; the file is closed even after a short write.
Status writeFile(const std::wstring& path, const common::Bytes& bytes)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr)
        return Status::ioError("cannot create an output file");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed ? Status() : Status::ioError("cannot write an output file");
}

// Reads all six book files first and returns 1 at the first that fails. Then it draws every scene
// even after one fails, printing one status line per scene, and returns 1 if any failed.
int drawScenes(drawing::Backend& backend, const std::wstring& in, const std::wstring& out)
{
    std::map<std::string, common::Bytes> files;
    for (const std::string& name : probe::bookFileNames()) {
        auto bytes = readFile(joined(in, name));
        if (!bytes.ok()) {
            std::printf("%s: %s\n", name.c_str(), bytes.status().toString().c_str());
            return 1;
        }
        files[name] = std::move(bytes).value();
    }
    int failures = 0;
    for (const probe::Scene& scene : probe::scenes()) {
        auto image = probe::drawScene(backend, scene.name, files);
        // A drawing failure becomes a failed encode result and then the written status, so one
        // status carries whichever step failed first into the printed line.
        Result<common::Bytes> png = image.ok() ? (*image)->encode(drawing::ImageFormat::Png, -1)
                                               : Result<common::Bytes>(image.status());
        Status written = png.ok() ? writeFile(joined(out, scene.name + ".png"), *png) : png.status();
        std::printf("%s: %s\n", scene.name.c_str(), written.toString().c_str());
        failures += written.ok() ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

// Stops at the first failed write; files are written in the map's key order.
int makeFiles(drawing::Backend& backend, const std::wstring& dir)
{
    auto files = probe::makeBookFiles(backend);
    if (!files.ok()) {
        std::printf("%s\n", files.status().toString().c_str());
        return 1;
    }
    for (const auto& [name, bytes] : *files) {
        const Status written = writeFile(joined(dir, name), bytes);
        if (!written.ok()) {
            std::printf("%s: %s\n", name.c_str(), written.toString().c_str());
            return 1;
        }
    }
    return 0;
}

// Mean microseconds of `op` over `runs` runs.
template <typename Op>
double timed(int runs, Op op)
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER t0;
    LARGE_INTEGER t1;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t0);
    for (int k = 0; k < runs; ++k)
        op();
    QueryPerformanceCounter(&t1);
    // One counter reading spans the whole loop, so the mean includes loop overhead but no per-run
    // timer cost: 1000 runs over 50,000 ticks at 10 MHz give 1e6 × 50,000 / 1e7 / 1000 = 5 us.
    return 1e6 * static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(frequency.QuadPart) / runs;
}

// What the parts of a curl frame cost on an 802 x 590 spread, one line each.
int benchOps(drawing::Backend& backend, int runs)
{
    using namespace drawing;
    auto spread = backend.createImage(802, 590);
    auto page = backend.createImage(401, 590);
    auto canvas = backend.createSurface(802, 590);
    if (!spread.ok() || !page.ok() || !canvas.ok())
        return 1;
    {
        // The page is filled before anything is measured, with a gradient whose 37 × 23 step
        // repeats across the 401 × 590 page.
        auto g = backend.createGraphics(**page);
        auto ramp = backend.createLinearGradientBrush({0, 0}, {37, 23}, 0xFFF5EBD2, 0xFF202020, WrapMode::TileFlipXY);
        (*g)->fillRectangle(**ramp, {0, 0, 401, 590});
    }
    // A copy of the spread as created, the source that the first measurement copies back over the
    // spread.
    auto resting = (*spread)->clone();
    auto g = backend.createGraphics(**spread);
    Graphics& gr = **g;
    auto quad = backend.createPath();
    // The quad covers the right half of the spread, from x 401 out to 700 at the top and 600 at
    // the bottom.
    const PointF q[4] = {{401, 0}, {700, 0}, {600, 590}, {401, 590}};
    quad->addPolygon(q);
    auto texture = backend.createTextureBrush(**page, WrapMode::Clamp);
    auto ramp = backend.createLinearGradientBrush({500, 0}, {540, 30}, 0x58262626, 0x00262626, WrapMode::Tile);
    auto solid = backend.createSolidBrush(0x58262626);
    auto report = [](const char* what, double us) { std::printf("%-28s %9.1f us\n", what, us); };
    report("copy image 802x590", timed(runs, [&] { gr.copyFrom(**resting, Rect{0, 0, 802, 590}); }));
    report("copy to canvas 802x590", timed(runs, [&] { (*canvas)->graphics().copyFrom(**spread, Rect{0, 0, 802, 590}); }));
    // The same size as the page but at x 0.5, which is what separates this draw from the unscaled
    // one below.
    report("draw page scaled", timed(runs, [&] { gr.drawImage(**page, RectF{0.5, 0, 401, 590}); }));
    report("draw page unscaled", timed(runs, [&] { gr.drawImage(**page, PointF{401, 0}); }));
    // Smoothing is off for the three rough measurements and back on for the smooth ones, with the
    // same quad, brushes and run count, so each pair differs only in that setting.
    gr.setSmoothing(false);
    (*texture)->setTransform(Transform::translation(401, 0));
    report("texture quad, moved, rough", timed(runs, [&] { gr.fillPath(**texture, *quad); }));
    report("gradient quad, rough", timed(runs, [&] { gr.fillPath(**ramp, *quad); }));
    report("solid quad, rough", timed(runs, [&] { gr.fillPath(*solid, *quad); }));
    gr.setSmoothing(true);
    report("texture quad, moved, smooth", timed(runs, [&] { gr.fillPath(**texture, *quad); }));
    (*texture)->setTransform(Transform::rotation(20) * Transform::translation(420, -60));
    // The same quad after the texture's transform gains a 20 rotation, to set the cost of a turned
    // texture against a moved one.
    report("texture quad, turned, smooth", timed(runs, [&] { gr.fillPath(**texture, *quad); }));
    report("gradient quad, smooth", timed(runs, [&] { gr.fillPath(**ramp, *quad); }));
    report("solid quad, smooth", timed(runs, [&] { gr.fillPath(*solid, *quad); }));
    return 0;
}

// Five untimed steps come first. Then each step is timed on its own for the mean, longest and
// shortest; shortest starts at 1e30 so the first frame replaces it. wmain clamps frames to at
// least 1, so the mean never divides by zero.
int benchCurl(drawing::Backend& backend, int frames)
{
    auto frame = probe::CurlFrame::make(backend);
    if (!frame.ok()) {
        std::printf("curl frame: %s\n", frame.status().toString().c_str());
        return 1;
    }
    for (int k = 0; k < 5; ++k)
        (*frame)->step();
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double total = 0;
    double longest = 0;
    double shortest = 1e30;
    for (int k = 0; k < frames; ++k) {
        LARGE_INTEGER t0;
        LARGE_INTEGER t1;
        QueryPerformanceCounter(&t0);
        (*frame)->step();
        QueryPerformanceCounter(&t1);
        const double us = 1e6 * static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(frequency.QuadPart);
        total += us;
        longest = std::max(longest, us);
        shortest = std::min(shortest, us);
    }
    std::printf("curl_frames %d mean_us %.1f max_us %.1f min_us %.1f\n", frames, total / frames, longest, shortest);
    return 0;
}

}  // namespace

// Returns 2 after printing usage when the arguments match no mode, otherwise the mode's own code.
// Counts are parsed with wcstol and clamped to at least 1, so non-numeric or negative input runs
// once.
int wmain(int argc, wchar_t** argv)
{
    auto backend = drawing::gdiplus::createGdiplusBackend();
    if (!backend.ok()) {
        std::printf("%s\n", backend.status().toString().c_str());
        return 1;
    }
    int result = 2;
    if (argc == 4 && std::wcscmp(argv[1], L"--scenes") == 0) {
        result = drawScenes(**backend, argv[2], argv[3]);
    } else if (argc == 3 && std::wcscmp(argv[1], L"--make-files") == 0) {
        result = makeFiles(**backend, argv[2]);
    } else if (argc == 3 && std::wcscmp(argv[1], L"--bench-ops") == 0) {
        result = benchOps(**backend, std::max(1, static_cast<int>(std::wcstol(argv[2], nullptr, 10))));
    } else if (argc == 3 && std::wcscmp(argv[1], L"--bench-curl") == 0) {
        const int frames = std::max(1, static_cast<int>(std::wcstol(argv[2], nullptr, 10)));
        result = benchCurl(**backend, frames);
    } else {
        std::printf("usage: qwdraw_probe --scenes IN_DIR OUT_DIR | --make-files DIR | --bench-curl N\n");
    }
    std::fflush(stdout);
    return result;
}
