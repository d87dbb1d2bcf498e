// Fixed scenes drawn through the drawing interface and the book engine, the same code on every
// backend: the Windows probe draws them with GDI+ under Wine, the Linux check with Qt, and the
// two pictures are compared. Also the curl frame both benchmarks time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"
#include "drawing/backend.h"
#include "engine/book_engine.h"

namespace qw::probe {

// The pictures of the small book the scenes show, by file name (page-1.jpg … page-4.jpg,
// left.jpg, right.jpg). Made by one backend and written as files, so that both sides decode
// the same bytes.
std::vector<std::string> bookFileNames();
Result<std::map<std::string, common::Bytes>> makeBookFiles(drawing::Backend& backend);

struct Scene {
    std::string name;
    // What differs between two faithful backends: anti-aliasing and glyph rasterising. The text
    // scene allows most: Wine draws lighter grey glyphs than FreeType, and its synthetic bold is
    // wider, so a full bold line breaks one ideograph earlier.
    double maxMeanDifference;     // mean absolute difference per channel, 0 … 255
    double maxShareOver32;        // share of pixels with a channel off by more than 32
};
std::vector<Scene> scenes();

// The scene drawn by `backend`, as a picture; `files` as makeBookFiles gives them.
Result<std::unique_ptr<drawing::Image>> drawScene(drawing::Backend& backend, const std::string& name,
                                                  const std::map<std::string, common::Bytes>& files);

// A copy of a surface as an image (for encoding).
Result<std::unique_ptr<drawing::Image>> snapshot(drawing::Backend& backend, const drawing::Surface& surface);

// An engine holding a page still in mid-turn on an 800 × 588 window's canvas (802 × 590), as
// the engine benchmark's curl frame: every step() redraws that frame.
class CurlFrame {
public:
    static Result<std::unique_ptr<CurlFrame>> make(drawing::Backend& backend);
    int step() { return m_engine->step(); }
    engine::BookEngine& engine() { return *m_engine; }

private:
    std::unique_ptr<engine::BookEngine> m_engine;
};

}  // namespace qw::probe
