// The GDI+ backend against the Qt backend: qwdraw_probe.exe draws the fixed scenes under Wine,
// this program draws them with Qt, and the pictures must agree within each scene's tolerance
// (anti-aliasing and glyph rasterising differ between the two libraries; a lost operation, a
// shifted picture or swapped colour channels do not pass). Skips without the probe or Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../drawing/qt_test_env.h"
#include "probe/draw_scenes.h"

namespace qw {
namespace {

namespace fs = std::filesystem;

struct Difference {
    double mean = 0;       // per channel, 0 … 255
    double shareOver32 = 0;
};

Difference compare(const drawing::Image& a, const drawing::Image& b)
{
    double sum = 0;
    long long over = 0;
    const int w = a.width();
    const int h = a.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const drawing::Argb p = a.pixel(x, y);
            const drawing::Argb q = b.pixel(x, y);
            int worst = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF));
                sum += d;
                worst = std::max(worst, d);
            }
            over += worst > 32 ? 1 : 0;
        }
    }
    const double pixels = static_cast<double>(w) * h;
    return {sum / (4 * pixels), static_cast<double>(over) / pixels};
}

// Wine's view of a Linux path: drive Z: is the root.
std::string windowsPath(const fs::path& p)
{
    std::string s = "Z:" + fs::absolute(p).string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

bool writeBytes(const fs::path& path, const common::Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

TEST(GdiplusAgainstQt, ScenesAgreeWithinTolerance)
{
    const fs::path probe = QW_DRAW_PROBE_EXE;
    if (!fs::exists(probe))
        GTEST_SKIP() << "qwdraw_probe.exe was not built";
    const fs::path scratch = test::scratchDir("GdiplusAgainstQt.ScenesAgreeWithinTolerance");
    const fs::path in = scratch / "in";
    const fs::path out = scratch / "out";
    fs::create_directories(in);
    fs::create_directories(out);

    drawing::Backend& qt = test::qtBackend();
    auto files = probe::makeBookFiles(qt);
    ASSERT_OK(files);
    for (const auto& [name, bytes] : *files)
        ASSERT_TRUE(writeBytes(in / name, bytes)) << name;

    const std::string prefix = QW_WINE_PREFIX_DIR;
    const std::string setUp = "bash '" + std::string(QW_WINE_PREFIX_SCRIPT) + "' '" + prefix + "'";
    ASSERT_EQ(std::system(setUp.c_str()), 0) << setUp;
    const fs::path log = scratch / "probe.log";
    const std::string run = "WINEPREFIX='" + prefix + "' WINEDEBUG=-all '" + std::string(QW_WINE) + "' '" +
                            probe.string() + "' --scenes '" + windowsPath(in) + "' '" + windowsPath(out) + "' > '" +
                            log.string() + "' 2>/dev/null";
    const int status = std::system(run.c_str());
    std::ifstream logText(log);
    const std::string said((std::istreambuf_iterator<char>(logText)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << run << "\n" << said;

    for (const probe::Scene& scene : probe::scenes()) {
        SCOPED_TRACE(scene.name);
        auto mine = probe::drawScene(qt, scene.name, *files);
        ASSERT_OK(mine);
        auto theirs = qt.decodeImage(test::readFileBytes(out / (scene.name + ".png")));
        ASSERT_OK(theirs);
        ASSERT_EQ((*theirs)->width(), (*mine)->width());
        ASSERT_EQ((*theirs)->height(), (*mine)->height());
        const Difference d = compare(**mine, **theirs);
        std::printf("%-7s mean difference %.2f per channel (limit %.1f), %.2f%% of pixels off by more than 32 "
                    "(limit %.1f%%)\n",
                    scene.name.c_str(), d.mean, scene.maxMeanDifference, 100 * d.shareOver32,
                    100 * scene.maxShareOver32);
        RecordProperty(scene.name + "_mean", std::to_string(d.mean));
        RecordProperty(scene.name + "_share_over_32", std::to_string(d.shareOver32));
        EXPECT_LE(d.mean, scene.maxMeanDifference);
        EXPECT_LE(d.shareOver32, scene.maxShareOver32);
        const auto qtPng = (*mine)->encode(drawing::ImageFormat::Png);
        if (qtPng.ok())
            writeBytes(out / (scene.name + "-qt.png"), *qtPng);
    }
}

// The measure tells scenes apart: the resting spread against the curl frame of the same book
// is far outside any scene's tolerance.
TEST(GdiplusAgainstQt, DifferentPicturesAreFarApart)
{
    drawing::Backend& qt = test::qtBackend();
    auto files = probe::makeBookFiles(qt);
    ASSERT_OK(files);
    auto spread = probe::drawScene(qt, "spread", *files);
    auto curl = probe::drawScene(qt, "curl", *files);
    ASSERT_OK(spread);
    ASSERT_OK(curl);
    const Difference d = compare(**spread, **curl);
    for (const probe::Scene& scene : probe::scenes()) {
        EXPECT_GT(d.mean, scene.maxMeanDifference) << scene.name;
        EXPECT_GT(d.shareOver32, scene.maxShareOver32) << scene.name;
    }
}

}  // namespace
}  // namespace qw
