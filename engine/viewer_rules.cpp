#include "engine/viewer_rules.h"

#include <algorithm>
#include <cmath>

namespace qw::engine {

namespace {
constexpr double kEpsilon = 1e-7;
constexpr int kDragStepPixels = 20;
}  // namespace

bool isRightOfCentre(double x, double canvasWidth)
{
    return x - canvasWidth / 2 > kEpsilon;
}

MenuRules menuRulesFor(int spread, int pageCount, bool novelPending)
{
    MenuRules r;
    if (spread == 1) {
        r.next = true;
    } else {
        r.previous = true;
        r.titles = true;
        const bool last = std::abs(spread - pageCount / 2.0) <= kEpsilon;
        r.next = !last;
        r.textEditor = !last;
    }
    if (novelPending) {
        r.textEditor = false;
        r.titles = false;
    }
    return r;
}

bool isCoverTurn(int t, int n, bool forward)
{
    if (forward)
        return 2 * (t + 1) == n || t == 1;
    return t == 2 || 2 * t == n;
}

int dragFlipSpeed(int cornerX, double pointerX, bool backward, int dragSpeed)
{
    const double dist = cornerX - pointerX;
    if (!std::isfinite(dist))
        return 0;
    int k = static_cast<int>(std::trunc(dist)) / kDragStepPixels;
    if (backward)
        k = -k;
    return static_cast<int>(std::trunc(dragSpeed / 10.0 * k));
}

int keptTurnSpeed(int lastSpeed, int programSpeed)
{
    return lastSpeed > 0 ? lastSpeed : std::max(1, programSpeed);
}

double spreadForTypedPage(double page, int numberOffset, int pageCount)
{
    if (page + numberOffset - pageCount > kEpsilon)
        return pageCount / 2.0 - 1;
    return (page + numberOffset) / 2.0;
}

}  // namespace qw::engine
