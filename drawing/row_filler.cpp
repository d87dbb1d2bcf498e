// The row filler of row_filler.h: coverage per row from signed areas, samples four at a time,
// the shade laid on in the same pass, one blend. Pixels are 0xAARRGGBB words, premultiplied.
#include "drawing/row_filler.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Eight samples at a time where the processor has AVX2, chosen at run time; the reader's build
// for Windows keeps the SSE2 path alone.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define QW_ROW_FILLER_AVX2 1
#include <immintrin.h>
#endif

namespace qw::drawing {
namespace {

using Polygon = std::vector<PointF>;

constexpr double kLimit = 1e6;

// The part of `polygon` where a·x + b·y + c >= 0 (one Sutherland–Hodgman step).
Polygon clipped(const Polygon& polygon, double a, double b, double c)
{
    Polygon out;
    const int n = static_cast<int>(polygon.size());
    for (int i = 0; i < n; ++i) {
        const PointF p = polygon[i];
        const PointF q = polygon[(i + 1) % n];
        const double dp = a * p.x + b * p.y + c;
        const double dq = a * q.x + b * q.y + c;
        if (dp >= 0)
            out.push_back(p);
        if ((dp >= 0) != (dq >= 0)) {
            const double u = dp / (dp - dq);
            out.push_back({p.x + u * (q.x - p.x), p.y + u * (q.y - p.y)});
        }
    }
    return out;
}

Polygon clippedToRect(Polygon polygon, double width, double height)
{
    polygon = clipped(polygon, 1, 0, 0);
    polygon = clipped(polygon, -1, 0, width);
    polygon = clipped(polygon, 0, 1, 0);
    return clipped(polygon, 0, -1, height);
}

// `polygon` within the convex `outline`.
Polygon clippedToConvex(Polygon polygon, const Polygon& outline)
{
    double area = 0;
    const int n = static_cast<int>(outline.size());
    for (int i = 0; i < n; ++i) {
        const PointF p = outline[i];
        const PointF q = outline[(i + 1) % n];
        area += p.x * q.y - q.x * p.y;
    }
    const double side = area >= 0 ? 1 : -1;
    for (int i = 0; i < n && polygon.size() >= 3; ++i) {
        const PointF p = outline[i];
        const PointF q = outline[(i + 1) % n];
        // Inside: side · cross(q - p, x - p) >= 0.
        const double a = -side * (q.y - p.y);
        const double b = side * (q.x - p.x);
        polygon = clipped(polygon, a, b, -(a * p.x + b * p.y));
    }
    return polygon;
}

// `polygon` grown by `by` on every side (each side moved out, the corners where the moved sides
// meet), when it is convex and no corner moves further than `most`; else nothing.
std::optional<Polygon> grownConvex(const Polygon& polygon, double by, double most)
{
    const int n = static_cast<int>(polygon.size());
    if (n < 3)
        return std::nullopt;
    double area = 0;
    for (int i = 0; i < n; ++i) {
        const PointF p = polygon[i];
        const PointF q = polygon[(i + 1) % n];
        area += p.x * q.y - q.x * p.y;
    }
    if (area == 0)
        return std::nullopt;
    const double side = area > 0 ? 1 : -1;
    // Each side's outward unit normal; a side of no length has none.
    std::vector<PointF> normals;
    std::vector<PointF> starts;
    for (int i = 0; i < n; ++i) {
        const PointF p = polygon[i];
        const PointF q = polygon[(i + 1) % n];
        const double len = std::hypot(q.x - p.x, q.y - p.y);
        if (len == 0)
            continue;
        normals.push_back({side * (q.y - p.y) / len, -side * (q.x - p.x) / len});
        starts.push_back(p);
    }
    const int m = static_cast<int>(normals.size());
    if (m < 3)
        return std::nullopt;
    Polygon grown;
    for (int i = 0; i < m; ++i) {
        const PointF a = normals[(i + m - 1) % m];
        const PointF b = normals[i];
        // Convex: every turn the same way (a straight corner is fine).
        const double turn = a.x * b.y - a.y * b.x;
        if (side * turn < 0)
            return std::nullopt;
        // The corner moves along a + b, to where it lies `by` from both moved sides.
        const double cosine = a.x * b.x + a.y * b.y;
        if (1 + cosine < 1e-9)
            return std::nullopt;
        const double k = by / (1 + cosine);
        const PointF move{(a.x + b.x) * k, (a.y + b.y) * k};
        if (std::hypot(move.x, move.y) > most)
            return std::nullopt;
        grown.push_back({starts[i].x + move.x, starts[i].y + move.y});
    }
    return grown;
}

bool finiteAndNear(std::span<const PointF> polygon)
{
    for (const PointF& p : polygon) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > kLimit || std::abs(p.y) > kLimit)
            return false;
    }
    return true;
}

// floor and ceil of a value within a row (0 … width), inline where the library's are calls.
inline int floorOf(double x)
{
    const int i = static_cast<int>(x);
    return i > x ? i - 1 : i;
}

inline int ceilOf(double x)
{
    const int i = static_cast<int>(x);
    return i < x ? i + 1 : i;
}

// One row's coverage of a polygon, kept as differences between neighbouring cells: the running
// sum over a row is the coverage of each pixel. Cells of untouched columns stay 0.
class RowCoverage {
public:
    RowCoverage(const Polygon& polygon, int width, bool smooth) : m_width(width), m_smooth(smooth)
    {
        m_touched.reserve(4 * static_cast<std::size_t>(polygon.size()));
        const int n = static_cast<int>(polygon.size());
        for (int i = 0; i < n; ++i) {
            const PointF p = polygon[i];
            const PointF q = polygon[(i + 1) % n];
            if (p.y == q.y)
                continue;
            m_sides.push_back({p.x, p.y, q.x - p.x, q.y - p.y, std::min(p.y, q.y), std::max(p.y, q.y)});
            const bool down = p.y < q.y;
            const PointF a = down ? p : q;
            const PointF b = down ? q : p;
            m_edges.push_back({a.x, a.y, b.y, (b.x - a.x) / (b.y - a.y), down ? 1.0 : -1.0});
        }
    }

    bool empty() const { return m_edges.empty(); }

    // Fills the cells of row y; false when the row holds nothing.
    bool prepare(int y)
    {
        // Made at the first row: a coverage asked only for its centre spans needs none.
        if (m_cells.empty())
            m_cells.assign(static_cast<std::size_t>(m_width) + 2, 0.0F);
        m_first = m_width + 1;
        m_last = -1;
        m_touched.clear();
        if (m_smooth) {
            for (const Edge& e : m_edges) {
                const double ya = std::max(e.top, double(y));
                const double yb = std::min(e.bottom, double(y + 1));
                if (yb <= ya)
                    continue;
                addSegment(e.x + (ya - e.top) * e.dxdy, e.x + (yb - e.top) * e.dxdy, (yb - ya) * e.dir);
            }
        } else {
            addCentreSpans(y);
        }
        if (m_last < m_first)
            return false;
        // Sorted and joined, so that a row is walked once: the cells between hold no difference.
        for (std::size_t i = 1; i < m_touched.size(); ++i)
            for (std::size_t j = i; j > 0 && m_touched[j].first < m_touched[j - 1].first; --j)
                std::swap(m_touched[j], m_touched[j - 1]);
        std::size_t n = 0;
        for (const Touched& t : m_touched) {
            if (n > 0 && t.first <= m_touched[n - 1].last + 1)
                m_touched[n - 1].last = std::max(m_touched[n - 1].last, t.last);
            else
                m_touched[n++] = t;
        }
        m_touched.resize(n);
        return true;
    }

    // The runs of cells that hold differences, in order, apart; the rest are 0.
    struct Touched {
        int first;
        int last;  // inclusive
    };
    const std::vector<Touched>& touched() const { return m_touched; }

    int first() const { return m_first; }
    int last() const { return m_last; }  // inclusive; may be m_width, one past the last pixel

    // Unsmoothed coverage without the cells: the runs [from, to) of pixels whose centres lie
    // inside (even-odd) in row y, in order, within 0 … width; returns how many.
    struct Span {
        int from;
        int to;
    };
    static constexpr int kMostSpans = 8;
    int centreSpans(int y, Span* out) const
    {
        const double yc = y + 0.5;
        double crossings[2 * kMostSpans];
        int n = 0;
        for (const Side& e : m_sides) {
            if (e.low <= yc && yc < e.high && n < 2 * kMostSpans) {
                const double x = e.x + (yc - e.y) * e.dx / e.dy;
                int i = n++;
                for (; i > 0 && crossings[i - 1] > x; --i)
                    crossings[i] = crossings[i - 1];
                crossings[i] = x;
            }
        }
        int k = 0;
        for (int i = 0; i + 1 < n; i += 2) {
            const int a = ceilOf(std::clamp(crossings[i] - 0.5, 0.0, double(m_width)));
            const int b = ceilOf(std::clamp(crossings[i + 1] - 0.5, 0.0, double(m_width)));
            if (b > a)
                out[k++] = {a, b};
        }
        return k;
    }
    // The cell's difference, cleared for the next row.
    float take(int x)
    {
        const float d = m_cells[static_cast<std::size_t>(x)];
        m_cells[static_cast<std::size_t>(x)] = 0;
        return d;
    }

private:
    struct Edge {
        double x;  // at `top`
        double top;
        double bottom;
        double dxdy;
        double dir;  // +1 downwards, -1 upwards
    };

    // The cells first … last will be added to.
    void touch(int first, int last)
    {
        m_touched.push_back({first, last});
        m_first = std::min(m_first, first);
        m_last = std::max(m_last, last);
    }

    void add(int x, double v) { m_cells[static_cast<std::size_t>(x)] += static_cast<float>(v); }

    // The signed area a line from (xa, y) to (xb, y + |d|) inside one row leaves to its right,
    // spread over the cells it crosses.
    void addSegment(double xa, double xb, double d)
    {
        xa = std::clamp(xa, 0.0, double(m_width));
        xb = std::clamp(xb, 0.0, double(m_width));
        const double x0 = std::min(xa, xb);
        const double x1 = std::max(xa, xb);
        const int x0i = floorOf(x0);
        const int x1i = ceilOf(x1);
        touch(x0i, std::max(x1i, x0i + 1));
        if (x1i <= x0i + 1) {
            // Within one column: the part right of the line's mean x.
            const double right = 0.5 * (xa + xb) - x0i;
            add(x0i, d * (1 - right));
            add(x0i + 1, d * right);
            return;
        }
        const double s = 1 / (x1 - x0);
        const double x0f = x0 - x0i;
        const double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
        const double x1f = x1 - x1i + 1;
        const double am = 0.5 * s * x1f * x1f;
        add(x0i, d * a0);
        if (x1i == x0i + 2) {
            add(x0i + 1, d * (1 - a0 - am));
        } else {
            const double a1 = s * (1.5 - x0f);
            add(x0i + 1, d * (a1 - a0));
            for (int xi = x0i + 2; xi < x1i - 1; ++xi)
                add(xi, d * s);
            const double a2 = a1 + (x1i - x0i - 3) * s;
            add(x1i - 1, d * (1 - a2 - am));
        }
        add(x1i, d * am);
    }

    // Unsmoothed: 1 from the first to the end of each run of pixel centres inside (even-odd).
    void addCentreSpans(int y)
    {
        Span spans[kMostSpans];
        const int n = centreSpans(y, spans);
        for (int i = 0; i < n; ++i) {
            add(spans[i].from, 1);
            add(spans[i].to, -1);
            touch(spans[i].from, spans[i].from);
            touch(spans[i].to, spans[i].to);
        }
    }

    // The polygon's sides as they run, for the unsmoothed crossings.
    struct Side {
        double x;
        double y;
        double dx;
        double dy;
        double low;
        double high;
    };

    std::vector<Side> m_sides;
    std::vector<Edge> m_edges;
    std::vector<float> m_cells;
    int m_width;
    bool m_smooth;
    int m_first = 0;
    int m_last = -1;
    std::vector<Touched> m_touched;
};

// A premultiplied pixel times alpha / 255, rounded as Qt's raster blending does.
inline std::uint32_t scaledPixel(std::uint32_t p, std::uint32_t alpha)
{
    std::uint32_t t = (p & 0xff00ff) * alpha;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    std::uint32_t u = ((p >> 8) & 0xff00ff) * alpha;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return u | t;
}

// The four channels 16 bits apart, so that one multiplication weighs all of them.
inline std::uint64_t spreadOut(std::uint32_t p)
{
    const std::uint64_t v = p;
    return (v & 0x00ff00ffULL) | ((v & 0xff00ff00ULL) << 24);
}

inline std::uint32_t packed(std::uint64_t v)
{
    return static_cast<std::uint32_t>((v & 0x00ff00ffULL) | ((v >> 24) & 0xff00ff00ULL));
}

// a + (b - a) · f / 256 per channel, f 0 … 256.
inline std::uint64_t mixed(std::uint64_t a, std::uint64_t b, std::uint64_t f)
{
    return ((a * (256 - f) + b * f) >> 8) & 0x00ff00ff00ff00ffULL;
}

// The nearest integer (ties to even), in one instruction where llround is a library call; every
// value here is finite and far within range.
inline std::int64_t nearest(double x)
{
#if defined(__SSE2__)
    return _mm_cvtsd_si64(_mm_set_sd(x));
#else
    return std::llround(x);
#endif
}

// `s` source-over `d`, one pixel.
inline std::uint32_t over(std::uint32_t s, std::uint32_t d)
{
    const std::uint32_t alpha = s >> 24;
    if (alpha == 255)
        return s;
    return s == 0 ? d : s + scaledPixel(d, 255 - alpha);
}

#if defined(QW_ROW_FILLER_AVX2)
#define QW_AVX2 __attribute__((target("avx2")))

// Known before main, so that asking costs no guard on every run of a row.
const bool g_processorHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
std::atomic<bool> g_allowAvx2{true};

inline bool haveAvx2() { return g_processorHasAvx2 && g_allowAvx2.load(std::memory_order_relaxed); }

QW_AVX2 inline __m256i lanesOf(std::int64_t p, std::int64_t d)  // the low 32 bits of p, p + d, … p + 7d
{
    const auto low = [](std::int64_t x) { return static_cast<int>(static_cast<std::uint32_t>(x)); };
    return _mm256_add_epi32(_mm256_set1_epi32(low(p)),
                            _mm256_mullo_epi32(_mm256_set1_epi32(low(d)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

// Each pixel's weight in the four 16-bit lanes of its channels, for the pixels that unpacking
// the low (high) bytes of each half yields.
QW_AVX2 inline __m256i spreadLo8(__m256i w32)
{
    const __m256i w = _mm256_unpacklo_epi32(w32, w32);
    return _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
}

QW_AVX2 inline __m256i spreadHi8(__m256i w32)
{
    const __m256i w = _mm256_unpackhi_epi32(w32, w32);
    return _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
}

// p + (q - p) · f / 256, rounded down, f 0 … 256: one multiplication keeping the high half of
// (q - p) · 2⁷ · f · 2, the same as (p · (256 - f) + q · f) / 256.
QW_AVX2 inline __m256i mix8(__m256i p, __m256i q, __m256i f)
{
    return _mm256_add_epi16(p, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q, p), 7), _mm256_slli_epi16(f, 1)));
}

// rampRun's repeating ramp eight at a time, its colours made as the table's are, the last one
// to seven with more after them (out has room for them).
QW_AVX2 void rampEightAtATime(std::uint32_t* out, int n, std::uint32_t r, std::uint32_t step, std::uint32_t from,
                              std::uint32_t to)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i fromLo = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(from)), zero);
    const __m256i toLo = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(to)), zero);
    const __m256i one = _mm256_set1_epi32(1);
    __m256i at = lanesOf(r, step);
    const __m256i stride = _mm256_set1_epi32(static_cast<int>(8 * step));
    for (int k = 0; k < n; k += 8) {
        const __m256i f = _mm256_add_epi32(_mm256_srli_epi32(at, 24), _mm256_and_si256(_mm256_srli_epi32(at, 23), one));
        at = _mm256_add_epi32(at, stride);
        const __m256i lo = mix8(fromLo, toLo, spreadLo8(f));
        const __m256i hi = mix8(fromLo, toLo, spreadHi8(f));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_packus_epi16(lo, hi));
    }
}

// p · w / 255 per 16-bit lane, rounded as scaledPixel.
QW_AVX2 inline __m256i scaled16(__m256i p, __m256i w)
{
    const __m256i t = _mm256_mullo_epi16(p, w);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)), 8);
}

// Each pixel's alpha in its four 16-bit lanes.
QW_AVX2 inline __m256i alphaOf16(__m256i p)
{
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(p, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// a + b · (255 - alpha of a) / 255 per channel, eight pixels.
QW_AVX2 inline __m256i onto8(__m256i a, __m256i b)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i all = _mm256_set1_epi16(255);
    const __m256i aLo = _mm256_unpacklo_epi8(a, zero);
    const __m256i aHi = _mm256_unpackhi_epi8(a, zero);
    const __m256i lo =
        _mm256_add_epi16(aLo, scaled16(_mm256_unpacklo_epi8(b, zero), _mm256_sub_epi16(all, alphaOf16(aLo))));
    const __m256i hi =
        _mm256_add_epi16(aHi, scaled16(_mm256_unpackhi_epi8(b, zero), _mm256_sub_epi16(all, alphaOf16(aHi))));
    return _mm256_packus_epi16(lo, hi);
}

// blendRun eight pixels at a time, the rest under a mask; returns how many it did (all).
QW_AVX2 int blendEightAtATime(std::uint32_t* out, const std::uint32_t* src, const std::uint32_t* shade, int n)
{
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xff000000U));
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
        if (shade != nullptr)
            s = onto8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(shade + k)), s);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(s, alphaMask), alphaMask)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), s);
            continue;
        }
        if (_mm256_testz_si256(s, s))
            continue;
        auto* at = reinterpret_cast<__m256i*>(out + k);
        _mm256_storeu_si256(at, onto8(s, _mm256_loadu_si256(at)));
    }
    if (k < n) {
        // The last one to seven alike on the lanes they fill; the other lanes are neither read
        // nor written.
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        __m256i s = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + k), mask);
        if (shade != nullptr)
            s = onto8(_mm256_maskload_epi32(reinterpret_cast<const int*>(shade + k), mask), s);
        auto* at = reinterpret_cast<int*>(out + k);
        _mm256_maskstore_epi32(at, mask, onto8(s, _mm256_maskload_epi32(at, mask)));
        k = n;
    }
    return k;
}
#endif

// A fully covered run: src[k] (with shade[k] laid over it at full weight, where given) blended
// onto out[k]. Opaque results are stored without reading the target.
void blendRun(std::uint32_t* out, const std::uint32_t* src, const std::uint32_t* shade, int n)
{
    int k = 0;
#if defined(QW_ROW_FILLER_AVX2)
    if (haveAvx2())
        k = blendEightAtATime(out, src, shade, n);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i all = _mm_set1_epi16(255);
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xff000000U));
    const auto scaled = [](__m128i p, __m128i a) {
        const __m128i t = _mm_mullo_epi16(p, a);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
    };
    const auto alphaOf = [](__m128i p) {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    };
    // a + b · (255 - alpha of a) / 255 per channel, four pixels.
    const auto onto = [&](__m128i a, __m128i b) {
        const __m128i aLo = _mm_unpacklo_epi8(a, zero);
        const __m128i aHi = _mm_unpackhi_epi8(a, zero);
        const __m128i lo = _mm_add_epi16(aLo, scaled(_mm_unpacklo_epi8(b, zero), _mm_sub_epi16(all, alphaOf(aLo))));
        const __m128i hi = _mm_add_epi16(aHi, scaled(_mm_unpackhi_epi8(b, zero), _mm_sub_epi16(all, alphaOf(aHi))));
        return _mm_packus_epi16(lo, hi);
    };
    for (; k + 4 <= n; k += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        if (shade != nullptr)
            s = onto(_mm_loadu_si128(reinterpret_cast<const __m128i*>(shade + k)), s);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alphaMask), alphaMask)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), s);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xffff)
            continue;
        __m128i* at = reinterpret_cast<__m128i*>(out + k);
        _mm_storeu_si128(at, onto(s, _mm_loadu_si128(at)));
    }
#endif
    for (; k < n; ++k) {
        std::uint32_t s = src[k];
        if (shade != nullptr)
            s = shade[k] + scaledPixel(s, 255 - (shade[k] >> 24));
        out[k] = over(s, out[k]);
    }
}

// The shade's colours of `n` pixels along a row: the first `at` along the ramp (32.32 fixed
// point of its length), each next one `step` further, to the nearest 1/256 of `ramp`. Requires:
// `out` writable to seven words past n (a last run of eight may write past them).
void rampRun(std::uint32_t* out, int n, std::uint64_t at, std::uint64_t step, bool repeat,
             const std::array<std::uint32_t, 257>& ramp)
{
    if (ramp[0] == ramp[256]) {  // one colour
        std::fill(out, out + n, ramp[0]);
        return;
    }
    if (repeat) {
        // The low 32 bits alone, wrapping as the ramp repeats; rounded up from bit 23.
        auto r = static_cast<std::uint32_t>(at);
        const auto s = static_cast<std::uint32_t>(step);
#if defined(QW_ROW_FILLER_AVX2)
        if (haveAvx2()) {
            rampEightAtATime(out, n, r, s, ramp[0], ramp[256]);
            return;
        }
#endif
        for (int k = 0; k < n; ++k, r += s)
            out[k] = ramp[(r >> 24) + ((r >> 23) & 1)];
        return;
    }
    for (int k = 0; k < n; ++k, at += step) {
        std::uint64_t r = at & 0x1ffffffffULL;
        if (r > 0x100000000ULL)
            r = 0x200000000ULL - r;
        out[k] = ramp[(r + 0x800000ULL) >> 24];
    }
}

// The picture's pixels, and where a pixel centre of the target falls in them: 16.16 fixed point,
// less half a texel, so that the integer part is the upper-left texel of the four mixed.
struct Texels {
    const std::uint8_t* bits;
    std::ptrdiff_t stride;  // bytes
    int width;
    int height;

    const std::uint32_t* row(int y) const
    {
        return reinterpret_cast<const std::uint32_t*>(bits + std::clamp(y, 0, height - 1) * stride);
    }

    // All four texels inside the picture.
    bool within(std::int64_t u, std::int64_t v) const
    {
        const std::int64_t x0 = u >> 16;
        const std::int64_t y0 = v >> 16;
        return x0 >= 0 && x0 <= width - 2 && y0 >= 0 && y0 <= height - 2;
    }

    // Bilinear, edge texels repeated.
    std::uint32_t sample(std::int64_t u, std::int64_t v) const
    {
        const int x0 = static_cast<int>(std::clamp<std::int64_t>(u >> 16, -1, width));
        const int y0 = static_cast<int>(std::clamp<std::int64_t>(v >> 16, -1, height));
        const int xa = std::clamp(x0, 0, width - 1);
        const int xb = std::clamp(x0 + 1, 0, width - 1);
        const std::uint32_t* r0 = row(y0);
        const std::uint32_t* r1 = row(y0 + 1);
        const std::uint64_t fx = static_cast<std::uint64_t>((u >> 8) & 0xff);
        const std::uint64_t fy = static_cast<std::uint64_t>((v >> 8) & 0xff);
#if defined(__SSE2__)
        // The same on 16-bit lanes: the top and bottom pairs mixed across at once, then down.
        const auto texel = [](std::uint32_t p) { return _mm_cvtsi32_si128(static_cast<int>(p)); };
        const __m128i zero = _mm_setzero_si128();
        const __m128i full = _mm_set1_epi16(256);
        const __m128i left = _mm_unpacklo_epi8(_mm_unpacklo_epi32(texel(r0[xa]), texel(r1[xa])), zero);
        const __m128i right = _mm_unpacklo_epi8(_mm_unpacklo_epi32(texel(r0[xb]), texel(r1[xb])), zero);
        const __m128i wx = _mm_set1_epi16(static_cast<short>(fx));
        const __m128i wy = _mm_set1_epi16(static_cast<short>(fy));
        const __m128i across =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(left, _mm_sub_epi16(full, wx)), _mm_mullo_epi16(right, wx)), 8);
        const __m128i below = _mm_unpackhi_epi64(across, across);
        const __m128i p =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(across, _mm_sub_epi16(full, wy)), _mm_mullo_epi16(below, wy)), 8);
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(p, p)));
#else
        return packed(mixed(mixed(spreadOut(r0[xa]), spreadOut(r0[xb]), fx),
                            mixed(spreadOut(r1[xa]), spreadOut(r1[xb]), fx), fy));
#endif
    }
};

#if defined(QW_ROW_FILLER_AVX2)

// The texel at each of four byte offsets and its right neighbour: [a, b | c, d] pairs, plain
// loads (faster than gathers on the processors measured).
QW_AVX2 inline __m256i texelPairs(const std::uint8_t* from, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                  std::uint32_t d)
{
    const auto pair = [&](std::uint32_t at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + at)); };
    return _mm256_set_m128i(_mm_unpacklo_epi64(pair(c), pair(d)), _mm_unpacklo_epi64(pair(a), pair(b)));
}

// Of pairs [0, 1 | 4, 5] and [2, 3 | 6, 7], the left texels (pixels 0 … 3 | 4 … 7), or the right.
QW_AVX2 inline __m256i leftOf(__m256i p, __m256i q)
{
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(p), _mm256_castsi256_ps(q), _MM_SHUFFLE(2, 0, 2, 0)));
}

QW_AVX2 inline __m256i rightOf(__m256i p, __m256i q)
{
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(p), _mm256_castsi256_ps(q), _MM_SHUFFLE(3, 1, 3, 1)));
}

// Samples k … b along a row (all four texels of each inside the picture) eight at a time, as
// sampleRow's four at a time; returns the first sample not made. Requires: the picture's
// positions in 16.16 and its byte offsets fit in 31 bits.
QW_AVX2 int sampleEightAtATime(const Texels& t, std::uint32_t* out, int k, int b, std::int64_t u, std::int64_t v,
                               std::int64_t du, std::int64_t dv)
{
    if (k + 7 > b)
        return k;
    __m256i uLanes = lanesOf(u + k * du, du);
    __m256i vLanes = lanesOf(v + k * dv, dv);
    const __m256i uStep = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(8 * du)));
    const __m256i vStep = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(8 * dv)));
    const __m256i stride = _mm256_set1_epi32(static_cast<int>(t.stride));
    // Bits 8 … 15 of each position (its weight) into the four 16-bit lanes of its pixel's
    // channels, for the pixels that unpacking the low (high) bytes of each half yields.
    const __m256i weightLo = _mm256_setr_epi8(1, -1, 1, -1, 1, -1, 1, -1, 5, -1, 5, -1, 5, -1, 5, -1, 1, -1, 1, -1, 1,
                                              -1, 1, -1, 5, -1, 5, -1, 5, -1, 5, -1);
    const __m256i weightHi = _mm256_setr_epi8(9, -1, 9, -1, 9, -1, 9, -1, 13, -1, 13, -1, 13, -1, 13, -1, 9, -1, 9,
                                              -1, 9, -1, 9, -1, 13, -1, 13, -1, 13, -1, 13, -1);
    const __m256i zero = _mm256_setzero_si256();
    const std::uint8_t* top = t.bits;
    const std::uint8_t* bottom = t.bits + t.stride;
    for (; k + 7 <= b; k += 8) {
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(vLanes, 16), stride),
                                            _mm256_slli_epi32(_mm256_srli_epi32(uLanes, 16), 2));
        alignas(32) std::uint32_t offsets[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), at);
        const std::uint32_t* o = offsets;
        const __m256i top0 = texelPairs(top, o[0], o[1], o[4], o[5]);
        const __m256i top1 = texelPairs(top, o[2], o[3], o[6], o[7]);
        const __m256i bottom0 = texelPairs(bottom, o[0], o[1], o[4], o[5]);
        const __m256i bottom1 = texelPairs(bottom, o[2], o[3], o[6], o[7]);
        // Each register: pixels 0 … 3 in its low half, 4 … 7 in its high half.
        const __m256i tl = leftOf(top0, top1);
        const __m256i tr = rightOf(top0, top1);
        const __m256i bl = leftOf(bottom0, bottom1);
        const __m256i br = rightOf(bottom0, bottom1);
        const __m256i fxLo = _mm256_shuffle_epi8(uLanes, weightLo);
        const __m256i fyLo = _mm256_shuffle_epi8(vLanes, weightLo);
        const __m256i fxHi = _mm256_shuffle_epi8(uLanes, weightHi);
        const __m256i fyHi = _mm256_shuffle_epi8(vLanes, weightHi);
        uLanes = _mm256_add_epi32(uLanes, uStep);
        vLanes = _mm256_add_epi32(vLanes, vStep);
        const __m256i lo =
            mix8(mix8(_mm256_unpacklo_epi8(tl, zero), _mm256_unpacklo_epi8(tr, zero), fxLo),
                 mix8(_mm256_unpacklo_epi8(bl, zero), _mm256_unpacklo_epi8(br, zero), fxLo), fyLo);
        const __m256i hi =
            mix8(mix8(_mm256_unpackhi_epi8(tl, zero), _mm256_unpackhi_epi8(tr, zero), fxHi),
                 mix8(_mm256_unpackhi_epi8(bl, zero), _mm256_unpackhi_epi8(br, zero), fxHi), fyHi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_packus_epi16(lo, hi));
    }
    return k;
}
#endif

// Samples of `count` pixel centres along a row, the first at (u, v), each next one (du, dv)
// further: the middle, where all four texels lie inside the picture, four at a time.
void sampleRow(const Texels& t, std::uint32_t* out, int count, std::int64_t u, std::int64_t v, std::int64_t du,
               std::int64_t dv)
{
    // Along a straight row each coordinate of the picture moves one way, so the samples that
    // need no repeated edge texels are one run.
    int a = 0;
    while (a < count && !t.within(u + a * du, v + a * dv))
        ++a;
    int b = count - 1;
    while (b >= a && !t.within(u + b * du, v + b * dv))
        --b;
    for (int k = 0; k < a; ++k)
        out[k] = t.sample(u + k * du, v + k * dv);
    int k = a;
#if defined(QW_ROW_FILLER_AVX2)
    if (haveAvx2() && t.width < (1 << 15) && t.height < (1 << 15) && t.stride * t.height < (std::ptrdiff_t{1} << 31)) {
        k = sampleEightAtATime(t, out, k, b, u, v, du, dv);
        // The last one to seven: eight more, ending at the run's end, the ones before made again alike.
        if (k <= b && b - a >= 7)
            k = sampleEightAtATime(t, out, b - 7, b, u, v, du, dv);
    }
#endif
#if defined(__SSE2__)
    // The same arithmetic as Texels::sample on 16-bit lanes, two pixels to a register. The
    // weights come from the low 32 bits of the positions, kept in lanes: wrapping there leaves
    // bits 8 … 15 as they are.
    if (k + 3 <= b) {
        std::int64_t pu = u + k * du;
        std::int64_t pv = v + k * dv;
        const auto low = [](std::int64_t x) { return static_cast<int>(static_cast<std::uint32_t>(x)); };
        __m128i uLanes = _mm_setr_epi32(low(pu), low(pu + du), low(pu + 2 * du), low(pu + 3 * du));
        __m128i vLanes = _mm_setr_epi32(low(pv), low(pv + dv), low(pv + 2 * dv), low(pv + 3 * dv));
        const __m128i uStep = _mm_set1_epi32(low(4 * du));
        const __m128i vStep = _mm_set1_epi32(low(4 * dv));
        const __m128i byte = _mm_set1_epi32(0xff);
        const __m128i zero = _mm_setzero_si128();
        const __m128i full = _mm_set1_epi16(256);
        const auto pair = [](const std::uint8_t* at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); };
        // Each weight in the four 16-bit lanes of its pixel's channels.
        const auto spreadLo = [](__m128i w32) {
            const __m128i w = _mm_unpacklo_epi32(w32, w32);
            return _mm_or_si128(w, _mm_slli_epi32(w, 16));
        };
        const auto spreadHi = [](__m128i w32) {
            const __m128i w = _mm_unpackhi_epi32(w32, w32);
            return _mm_or_si128(w, _mm_slli_epi32(w, 16));
        };
        const auto mix = [&](__m128i p, __m128i q, __m128i f) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p, _mm_sub_epi16(full, f)), _mm_mullo_epi16(q, f)), 8);
        };
        for (bool tail = false;; k += 4) {
            if (k + 3 > b) {
                // The last one to three samples of the run: four more, ending at its end, the
                // ones before written again alike.
                if (tail || k > b)
                    break;
                tail = true;
                k = b - 3;
                pu = u + k * du;
                pv = v + k * dv;
                uLanes = _mm_setr_epi32(low(pu), low(pu + du), low(pu + 2 * du), low(pu + 3 * du));
                vLanes = _mm_setr_epi32(low(pv), low(pv + dv), low(pv + 2 * dv), low(pv + 3 * dv));
            }
            const std::uint8_t* at[4];
            for (int j = 0; j < 4; ++j, pu += du, pv += dv)
                at[j] = t.bits + (pv >> 16) * t.stride + (pu >> 16) * 4;
            // Upper-left and upper-right texels of the four samples, then the lower ones.
            const __m128i top01 = _mm_unpacklo_epi32(pair(at[0]), pair(at[1]));
            const __m128i top23 = _mm_unpacklo_epi32(pair(at[2]), pair(at[3]));
            const __m128i bottom01 = _mm_unpacklo_epi32(pair(at[0] + t.stride), pair(at[1] + t.stride));
            const __m128i bottom23 = _mm_unpacklo_epi32(pair(at[2] + t.stride), pair(at[3] + t.stride));
            const __m128i tl = _mm_unpacklo_epi64(top01, top23);
            const __m128i tr = _mm_unpackhi_epi64(top01, top23);
            const __m128i bl = _mm_unpacklo_epi64(bottom01, bottom23);
            const __m128i br = _mm_unpackhi_epi64(bottom01, bottom23);
            const __m128i fx32 = _mm_and_si128(_mm_srli_epi32(uLanes, 8), byte);
            const __m128i fy32 = _mm_and_si128(_mm_srli_epi32(vLanes, 8), byte);
            uLanes = _mm_add_epi32(uLanes, uStep);
            vLanes = _mm_add_epi32(vLanes, vStep);
            const __m128i fxLo = spreadLo(fx32);
            const __m128i fyLo = spreadLo(fy32);
            const __m128i fxHi = spreadHi(fx32);
            const __m128i fyHi = spreadHi(fy32);
            const __m128i lo = mix(mix(_mm_unpacklo_epi8(tl, zero), _mm_unpacklo_epi8(tr, zero), fxLo),
                                   mix(_mm_unpacklo_epi8(bl, zero), _mm_unpacklo_epi8(br, zero), fxLo), fyLo);
            const __m128i hi = mix(mix(_mm_unpackhi_epi8(tl, zero), _mm_unpackhi_epi8(tr, zero), fxHi),
                                   mix(_mm_unpackhi_epi8(bl, zero), _mm_unpackhi_epi8(br, zero), fxHi), fyHi);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(lo, hi));
        }
        k = b + 1;
    }
#endif
    for (; k < count; ++k)
        out[k] = t.sample(u + k * du, v + k * dv);
}

// The same for a picture placed on whole pixels: its pixels as they are, one picture row.
void copyRow(const Texels& t, std::uint32_t* out, int count, std::int64_t x0, std::int64_t y0)
{
    const std::uint32_t* from = t.row(static_cast<int>(std::clamp<std::int64_t>(y0, -1, t.height)));
    int k = 0;
    for (; k < count && x0 + k < 0; ++k)
        out[k] = from[0];
    const int inside = static_cast<int>(std::clamp<std::int64_t>(t.width - (x0 + k), 0, count - k));
    if (inside > 0) {
        std::memcpy(out + k, from + x0 + k, static_cast<std::size_t>(inside) * sizeof(std::uint32_t));
        k += inside;
    }
    for (; k < count; ++k)
        out[k] = from[t.width - 1];
}

// A stretch [from, to) of a row: exact per cell (`cells`, the values kept per column) or one
// value all along.
struct Piece {
    int from;
    int to;
    bool cells;
    float value;
};

// The row `cover` has prepared, as pieces over [first, end]: the coverage of each cell where
// edges cross (into `values`) and of the stretches between; true when any pixel is covered.
// Takes every cell, so the coverage is ready for the next row.
bool piecesOf(RowCoverage& cover, int first, int end, std::vector<float>& values, std::vector<Piece>& pieces)
{
    pieces.clear();
    float sum = 0;
    bool any = false;
    int x = first;
    const auto stretch = [&](int from, int to) {
        from = std::max(from, first);
        to = std::min(to, end + 1);
        if (to > from) {
            const float c = std::min(1.0F, std::abs(sum));
            pieces.push_back({from, to, false, c});
            any = any || c * 255 + 0.5F >= 1;
        }
    };
    stretch(first, cover.first());
    x = cover.first();
    for (const auto& run : cover.touched()) {
        stretch(x, run.first);
        const int from = std::max(run.first, x);
        for (int k = from; k <= run.last; ++k) {
            sum += cover.take(k);
            if (k >= first && k <= end) {
                const float c = std::min(1.0F, std::abs(sum));
                values[static_cast<std::size_t>(k)] = c;
                any = any || c * 255 + 0.5F >= 1;
            }
        }
        const int a = std::max(from, first);
        const int b = std::min(run.last + 1, end + 1);
        if (b > a)
            pieces.push_back({a, b, true, 0});
        x = std::max(x, run.last + 1);
    }
    // Past the last cell the sum is only rounding left over: nothing.
    sum = 0;
    stretch(x, end + 1);
    return any;
}

// A pixel's coverage as a byte; nearly full is full.
inline std::uint8_t coverByte(float c)
{
    return c >= 0.998F ? 255 : static_cast<std::uint8_t>(c * 255 + 0.5F);
}

// The shade's weight on a pixel: its amount `a` relative to the pixel's coverage `c`, so that it
// reaches a shared edge in full.
inline std::uint8_t shadeWeight(float a, float c, std::uint8_t covered)
{
    if (covered == 0)
        return 0;
    if (a >= c)
        return 255;
    if (a >= c / 512)
        return static_cast<std::uint8_t>(a / c * 255 + 0.5F);
    return 0;
}

// One pixel of a smoothed fill: the sample `s`, the shade `g` laid over it at `weight`, then
// taken at `covered`, blended onto `d`.
inline std::uint32_t blendPixel(std::uint32_t d, std::uint32_t s, std::uint32_t g, std::uint32_t covered,
                                std::uint32_t weight)
{
    if (weight != 0) {
        if (weight != 255)
            g = scaledPixel(g, weight);
        s = g + scaledPixel(s, 255 - (g >> 24));
    }
    if (covered != 255)
        s = scaledPixel(s, covered);
    return over(s, d);
}

#if defined(QW_ROW_FILLER_AVX2)
// n words of `at` set to c, eight at a time: up to seven more past them too.
QW_AVX2 inline void fillEight(float* at, int n, float c)
{
    const __m256 all = _mm256_set1_ps(c);
    for (int k = 0; k < n; k += 8)
        _mm256_storeu_ps(at + k, all);
}

// The coverage of each pixel first … end of the row `cover` has prepared, into `values`; returns
// the most any of them is covered. As piecesOf, it takes every cell, and past the last cell the
// coverage is nothing. Requires: `values` writable to eight words past `end` (a stretch is
// written eight at a time, and what lands past it is written again after).
QW_AVX2 float coverageOf(RowCoverage& cover, int first, int end, float* values)
{
    float sum = 0;
    float most = 0;
    int x = first;  // values are written up to here
    const auto stretch = [&](int to, float c) {
        to = std::min(to, end + 1);
        if (to > x) {
            fillEight(values + x, to - x, c);
            most = std::max(most, c);
            x = to;
        }
    };
    for (const auto& run : cover.touched()) {
        stretch(run.first, std::min(1.0F, std::abs(sum)));
        for (int k = run.first; k <= run.last; ++k) {
            sum += cover.take(k);
            if (k >= x && k <= end) {
                const float c = std::min(1.0F, std::abs(sum));
                values[k] = c;
                most = std::max(most, c);
                x = k + 1;
            }
        }
    }
    stretch(end + 1, 0);
    return most;
}

// t + d · (255 - alpha of t) / 255 on 16-bit lanes.
QW_AVX2 inline __m256i takenOnto16(__m256i t, __m256i d)
{
    return _mm256_add_epi16(t, scaled16(d, _mm256_sub_epi16(_mm256_set1_epi16(255), alphaOf16(t))));
}

// blendPixel on 16-bit lanes: the sample s, the shade g at weight w, taken at coverage c, onto d.
QW_AVX2 inline __m256i cellsHalf8(__m256i s, __m256i g, __m256i d, __m256i w, __m256i c)
{
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i shaded = scaled16(g, w);
    const __m256i laid = _mm256_add_epi16(shaded, scaled16(s, _mm256_sub_epi16(full, alphaOf16(shaded))));
    const __m256i taken = scaled16(laid, c);
    return _mm256_add_epi16(taken, scaled16(d, _mm256_sub_epi16(full, alphaOf16(taken))));
}

// blendPixel with coverByte and shadeWeight on eight pixels (samples s, shade colours g,
// coverage c, shade amounts a), in the same float steps; the target's words outside `mask` are
// left as they were, and read only where the target has `room` for all eight. Each step is
// taken on every pixel, since at its neutral weight (no shade, full coverage) it changes
// nothing; a pixel covered by nothing is written back as it was.
QW_AVX2 inline void blendEightCells(std::uint32_t* out, __m256i s, __m256i g, __m256 c, __m256 a, __m256i mask,
                                    bool room)
{
    const __m256 scale = _mm256_set1_ps(255);
    const __m256 half = _mm256_set1_ps(0.5F);
    const __m256i full = _mm256_set1_epi32(255);
    const __m256i zero = _mm256_setzero_si256();
    __m256i covered = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, scale), half));
    covered = _mm256_blendv_epi8(covered, full,
                                 _mm256_castps_si256(_mm256_cmp_ps(c, _mm256_set1_ps(0.998F), _CMP_GE_OQ)));
    auto* at = reinterpret_cast<int*>(out);
    // Where the eight have room, all are read and those outside the mask written back as they
    // were: a masked store costs several plain ones on some processors.
    const __m256i d = room ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)) : _mm256_maskload_epi32(at, mask);
    const __m256i dLo = _mm256_unpacklo_epi8(d, zero);
    const __m256i dHi = _mm256_unpackhi_epi8(d, zero);
    __m256i lo;
    __m256i hi;
    if (_mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_GT_OQ)) == 0) {
        // No shade on any of them (the weight 0 leaves the sample as it is).
        lo = takenOnto16(scaled16(_mm256_unpacklo_epi8(s, zero), spreadLo8(covered)), dLo);
        hi = takenOnto16(scaled16(_mm256_unpackhi_epi8(s, zero), spreadHi8(covered)), dHi);
    } else {
        __m256i weight = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_div_ps(a, c), scale), half));
        weight = _mm256_and_si256(
            weight, _mm256_castps_si256(_mm256_cmp_ps(a, _mm256_mul_ps(c, _mm256_set1_ps(1.0F / 512)), _CMP_GE_OQ)));
        weight = _mm256_blendv_epi8(weight, full, _mm256_castps_si256(_mm256_cmp_ps(a, c, _CMP_GE_OQ)));
        weight = _mm256_andnot_si256(_mm256_cmpeq_epi32(covered, zero), weight);
        lo = cellsHalf8(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(g, zero), dLo, spreadLo8(weight),
                        spreadLo8(covered));
        hi = cellsHalf8(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(g, zero), dHi, spreadHi8(weight),
                        spreadHi8(covered));
    }
    const __m256i blended = _mm256_packus_epi16(lo, hi);
    if (room)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_blendv_epi8(d, blended, mask));
    else
        _mm256_maskstore_epi32(at, mask, blended);
}

// A smoothed row of n pixels, eight at a time: each pixel's coverage from `cover` and its
// shade's amount from `amount` (none where null), taken as blendPixel takes them. Eight fully
// covered pixels under none of the shade or all of it are blended as blendRun blends them.
// `room`: how many words of `out` may be read and written back as they were. Requires: the
// arrays readable eight words past n.
QW_AVX2 void blendRowEightAtATime(std::uint32_t* out, const std::uint32_t* src, const std::uint32_t* shade,
                                  const float* cover, const float* amount, int n, int room)
{
    const __m256 nearlyFull = _mm256_set1_ps(0.998F);
    const __m256 least = _mm256_set1_ps(1.0F / 512);
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xff000000U));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int k = 0; k < n; k += 8) {
        const __m256 c = _mm256_loadu_ps(cover + k);
        const __m256 a = amount != nullptr ? _mm256_loadu_ps(amount + k) : _mm256_setzero_ps();
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
        if (k + 8 <= n && _mm256_movemask_ps(_mm256_cmp_ps(c, nearlyFull, _CMP_GE_OQ)) == 0xff) {
            const bool none = _mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_mul_ps(c, least), _CMP_LT_OQ)) == 0xff;
            const bool whole = !none && _mm256_movemask_ps(_mm256_cmp_ps(a, c, _CMP_GE_OQ)) == 0xff;
            if (none || whole) {
                const __m256i p =
                    whole ? onto8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(shade + k)), s) : s;
                auto* at = reinterpret_cast<__m256i*>(out + k);
                if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(p, alphaMask), alphaMask)) == -1)
                    _mm256_storeu_si256(at, p);
                else if (!_mm256_testz_si256(p, p))
                    _mm256_storeu_si256(at, onto8(p, _mm256_loadu_si256(at)));
                continue;
            }
        }
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - k), lanes);
        blendEightCells(out + k, s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shade + k)), c, a, mask,
                        room - k >= 8);
    }
}
#endif

// Pixels of a smoothed row whose coverage or shade is not whole: each pixel's coverage and
// shade amount from `cover` and `amount`, or where null the one value given.
void blendCells(std::uint32_t* out, const std::uint32_t* src, const std::uint32_t* shade, const float* cover,
                float coverAll, const float* amount, float amountAll, int n)
{
    for (int k = 0; k < n; ++k) {
        const float c = cover != nullptr ? cover[k] : coverAll;
        const std::uint8_t covered = coverByte(c);
        if (covered != 0)
            out[k] = blendPixel(out[k], src[k], shade[k], covered,
                                shadeWeight(amount != nullptr ? amount[k] : amountAll, c, covered));
    }
}

// A fill's rows of samples, shade colours, coverage and pieces, eight words longer than a row
// (runs eight at a time may go past its end), kept from one fill to the next on each thread: a
// curl frame makes two fills, and making the rows afresh for each cost as much as a few rows.
struct Scratch {
    std::vector<std::uint32_t> samples;
    std::vector<std::uint32_t> rampRow;
    std::vector<float> coverage;
    std::vector<float> shadeAmount;
    std::vector<Piece> coverPieces;
    std::vector<Piece> shadePieces;
};

// The thread's scratch, or for a target wider than is worth keeping rows for, `own`.
Scratch& scratchFor(int width, Scratch& own)
{
    constexpr int kWidestKept = 1 << 14;
    thread_local Scratch kept;
    Scratch& scratch = width <= kWidestKept ? kept : own;
    const auto size = static_cast<std::size_t>(width) + 8;
    if (scratch.samples.size() < size) {
        scratch.samples.resize(size);
        scratch.rampRow.resize(size);
        scratch.coverage.resize(size);
        scratch.shadeAmount.resize(size);
    }
    return scratch;
}

// The inverse of an affine placement, each kind of map inverted by its own formula so that a
// move stays exact; nullopt when it is (nearly) singular.
std::optional<Transform> inverted(const Transform& t)
{
    Transform back;
    if (t.m12 == 0 && t.m21 == 0 && t.m11 == 1 && t.m22 == 1) {
        back.dx = -t.dx;
        back.dy = -t.dy;
    } else if (t.m12 == 0 && t.m21 == 0) {
        if (std::abs(t.m11) <= 1e-12 || std::abs(t.m22) <= 1e-12)
            return std::nullopt;
        back.m11 = 1. / t.m11;
        back.m22 = 1. / t.m22;
        back.dx = -t.dx * back.m11;
        back.dy = -t.dy * back.m22;
    } else {
        const double det = t.m11 * t.m22 - t.m21 * t.m12;
        if (!(std::abs(det) > 1e-12))
            return std::nullopt;
        const double r = 1 / det;
        back = {t.m22 * r, -t.m12 * r, -t.m21 * r, t.m11 * r, (t.m21 * t.dy - t.m22 * t.dx) * r,
                (t.m12 * t.dx - t.m11 * t.dy) * r};
    }
    return back;
}

Polygon outlineOf(const Transform& place, int width, int height)
{
    return {place.map({0, 0}), place.map({double(width), 0}), place.map({double(width), double(height)}),
            place.map({0, double(height)})};
}

// A picture shrunk a million-fold or a ramp a millionth of a pixel long is nothing to draw, and
// beyond these the fixed-point steps below would overflow.
constexpr double kMostPicturePerPixel = 1 << 20;
constexpr double kMostRampPerPixel = 1 << 20;

}  // namespace

bool allowWideVectorsForTesting(bool allow)
{
#if defined(QW_ROW_FILLER_AVX2)
    return g_allowAvx2.exchange(allow);
#else
    (void)allow;
    return false;
#endif
}

bool fillPolygonWithPicture(const PixelRows& target, std::span<const PointF> polygon, bool smooth,
                            const PictureRows& picture, const Transform& place, const RowShade* shade)
{
    if (target.bits == nullptr || picture.bits == nullptr || target.width <= 0 || target.height <= 0 ||
        picture.width <= 0 || picture.height <= 0 || target.stride < std::ptrdiff_t{4} * target.width ||
        picture.stride < std::ptrdiff_t{4} * picture.width || !finiteAndNear(polygon))
        return false;
    const std::optional<Transform> back = inverted(place);
    if (!back || !std::isfinite(back->dx) || !std::isfinite(back->dy))
        return false;
    for (const double m : {back->m11, back->m12, back->m21, back->m22}) {
        if (!(std::abs(m) <= kMostPicturePerPixel))
            return false;
    }
    const Polygon outline = outlineOf(place, picture.width, picture.height);
    if (!finiteAndNear(outline))
        return false;
    double rampX = 0;
    double rampY = 0;
    if (shade != nullptr) {
        const PointF ends[] = {shade->from, shade->to};
        if (!finiteAndNear(shade->area) || !finiteAndNear(ends))
            return false;
        const PointF d{shade->to.x - shade->from.x, shade->to.y - shade->from.y};
        const double len2 = d.x * d.x + d.y * d.y;
        rampX = d.x / len2;
        rampY = d.y / len2;
        if (!(std::abs(rampX) <= kMostRampPerPixel && std::abs(rampY) <= kMostRampPerPixel))
            return false;
    }
    const int width = target.width;
    const int height = target.height;
    const Polygon area = clippedToRect(clippedToConvex(Polygon(polygon.begin(), polygon.end()), outline), width, height);
    if (area.size() < 3)
        return true;
    RowCoverage cover(area, width, smooth);
    std::optional<RowCoverage> shaded;
    bool sharpShade = false;  // the shade taken by pixel centres on a smoothed fill
    if (shade != nullptr) {
        Polygon within(shade->area.begin(), shade->area.end());
        if (smooth && shade->sharp) {
            // Half a pixel's diagonal: a pixel an edge passes through has its centre that near.
            if (std::optional<Polygon> grown = grownConvex(within, 0.7072, 4)) {
                within = std::move(*grown);
                sharpShade = true;
            }
        }
        within = clippedToRect(std::move(within), width, height);
        if (within.size() >= 3)
            shaded.emplace(within, width, smooth && !sharpShade);
    }
    if (cover.empty())
        return true;

    double top = area.front().y;
    double bottom = top;
    for (const PointF& p : area) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const int firstRow = std::clamp(static_cast<int>(std::floor(top)), 0, height - 1);
    const int lastRow = std::clamp(static_cast<int>(std::ceil(bottom)) - 1, 0, height - 1);

    // The placement on whole pixels: the picture's pixels as they are.
    const bool copy = place.m11 == 1 && place.m22 == 1 && place.m12 == 0 && place.m21 == 0 &&
                      place.dx == std::round(place.dx) && place.dy == std::round(place.dy);
    const Texels texels{reinterpret_cast<const std::uint8_t*>(picture.bits), picture.stride, picture.width,
                        picture.height};
    const std::uint64_t fromSpread = shade != nullptr ? spreadOut(shade->fromColour) : 0;
    const std::uint64_t toSpread = shade != nullptr ? spreadOut(shade->toColour) : 0;
    const std::int64_t du = std::llround(back->m11 * 65536);
    const std::int64_t dv = std::llround(back->m12 * 65536);

    // The shade's colour at each step of its ramp (f / 256 of the way), before its weight.
    std::array<std::uint32_t, 257> ramp{};
    std::uint64_t rampStep = 0;  // per pixel along a row, 32.32 fixed point of the ramp's length
    if (shade != nullptr) {
        for (std::uint64_t f = 0; f <= 256; ++f)
            ramp[f] = packed(mixed(fromSpread, toSpread, f));
        rampStep = static_cast<std::uint64_t>(std::llround(rampX * 4294967296.0));
    }

    Scratch wide;
    Scratch& scratch = scratchFor(width, wide);
    std::vector<std::uint32_t>& samples = scratch.samples;
    std::vector<std::uint32_t>& rampRow = scratch.rampRow;
    auto* bits = reinterpret_cast<std::uint8_t*>(target.bits);
    const std::ptrdiff_t stride = target.stride;
    const bool repeat = shade == nullptr || shade->repeat;
    // Where the centre of pixel (x, y) falls in the picture (see Texels), and along the ramp.
    const auto pictureAt = [&](int x, int y) {
        const double cx = x + 0.5;
        const double cy = y + 0.5;
        return std::pair{nearest((back->m11 * cx + back->m21 * cy + back->dx - 0.5) * 65536),
                         nearest((back->m12 * cx + back->m22 * cy + back->dy - 0.5) * 65536)};
    };
    const auto rampAtPixel = [&](int x, int y) {
        double t = (x + 0.5 - shade->from.x) * rampX + (y + 0.5 - shade->from.y) * rampY;
        if (std::abs(t) >= kMostRampPerPixel)  // whole mirrored periods off, exactly, to stay in range
            t -= 2 * std::floor(t / 2);
        return static_cast<std::uint64_t>(nearest(t * 4294967296.0));
    };

    if (!smooth) {
        // Every pixel is covered or not, and shaded or not: each row is a few runs, each blended
        // as a whole, the picture's own pixels read in place where the placement is on whole
        // pixels.
        RowCoverage::Span spans[RowCoverage::kMostSpans];
        RowCoverage::Span shadeSpans[RowCoverage::kMostSpans];
        // On whole pixels the picture's pixel under pixel (x, y) is (x - copyX, y - copyY).
        const auto copyX = copy ? static_cast<std::int64_t>(place.dx) : 0;
        const auto copyY = copy ? static_cast<std::int64_t>(place.dy) : 0;
        // A shade over the polygon itself (cut to the picture) covers every pixel drawn.
        const bool shadeEverywhere = shaded && std::equal(polygon.begin(), polygon.end(), shade->area.begin(),
                                                          shade->area.end());
        for (int y = firstRow; y <= lastRow; ++y) {
            const int n = cover.centreSpans(y, spans);
            int m = 0;
            if (n > 0 && shadeEverywhere)
                shadeSpans[m++] = {0, width};
            else if (n > 0 && shaded)
                m = shaded->centreSpans(y, shadeSpans);
            auto* out = reinterpret_cast<std::uint32_t*>(bits + y * stride);
            const auto fillRun = [&](int from, int to, bool shadedRun) {
                const int count = to - from;
                const std::uint32_t* source = samples.data();
                if (copy) {
                    const std::int64_t px = from - copyX;
                    const std::int64_t py = y - copyY;
                    if (px >= 0 && px + count <= picture.width && py >= 0 && py < picture.height)
                        source = texels.row(static_cast<int>(py)) + px;
                    else
                        copyRow(texels, samples.data(), count, px, py);
                } else {
                    const auto [u, v] = pictureAt(from, y);
                    sampleRow(texels, samples.data(), count, u, v, du, dv);
                }
                if (shadedRun)
                    rampRun(rampRow.data(), count, rampAtPixel(from, y), rampStep, repeat, ramp);
                blendRun(out + from, source, shadedRun ? rampRow.data() : nullptr, count);
            };
            for (int i = 0; i < n; ++i) {
                int x = spans[i].from;
                const int to = spans[i].to;
                for (int j = 0; j < m && x < to; ++j) {
                    const int a = std::max(shadeSpans[j].from, x);
                    const int b = std::min(shadeSpans[j].to, to);
                    if (b <= a)
                        continue;
                    if (a > x)
                        fillRun(x, a, false);
                    fillRun(a, b, true);
                    x = b;
                }
                if (x < to)
                    fillRun(x, to, false);
            }
        }
        return true;
    }

    // Smoothed, one row at a time. Coverage and the shade's amount are exact in the cells where
    // edges cross the row and the same all along the stretches between them: the cells are
    // blended one by one, the stretches as runs; or, eight pixels at a time, every pixel with
    // its own coverage and shade, eight whole ones as a run.
#if defined(QW_ROW_FILLER_AVX2)
    const bool dense = haveAvx2();
#else
    constexpr bool dense = false;
#endif
    std::vector<float>& coverage = scratch.coverage;
    std::vector<float>& shadeAmount = scratch.shadeAmount;
    std::vector<Piece>& coverPieces = scratch.coverPieces;
    std::vector<Piece>& shadePieces = scratch.shadePieces;
    for (int y = firstRow; y <= lastRow; ++y) {
        if (!cover.prepare(y))
            continue;
        const int first = cover.first();
        const int last = cover.last();
        const int end = std::min(last, width - 1);
        if (end < first) {
            for (int x = first; x <= last; ++x)
                (void)cover.take(x);
            continue;
        }
        // A sharp shade is whole on the pixels whose centres it holds.
        RowCoverage::Span shadeSpans[RowCoverage::kMostSpans];
        int shadeSpanCount = 0;
        bool hasShade = false;
        if (sharpShade) {
            shadeSpanCount = shaded->centreSpans(y, shadeSpans);
            hasShade = shadeSpanCount > 0;
        } else {
            hasShade = shaded && shaded->prepare(y);
        }
        const int shadeFirst = !hasShade ? 0 : sharpShade ? shadeSpans[0].from : shaded->first();
        const int shadeLast = !hasShade ? -1 : sharpShade ? shadeSpans[shadeSpanCount - 1].to - 1 : shaded->last();

        // Both are read to the end of the row, which clears their cells for the next one.
        bool any = false;
#if defined(QW_ROW_FILLER_AVX2)
        if (dense) {
            any = coverageOf(cover, first, end, coverage.data()) * 255 + 0.5F >= 1;
            if (hasShade && sharpShade) {
                fillEight(shadeAmount.data() + first, end - first + 1, 0);
                for (int i = 0; i < shadeSpanCount; ++i) {
                    const int a = std::max(shadeSpans[i].from, first);
                    const int b = std::min(shadeSpans[i].to, end + 1);
                    if (b > a)
                        std::fill(shadeAmount.data() + a, shadeAmount.data() + b, 1.0F);
                }
            } else if (hasShade) {
                (void)coverageOf(*shaded, first, end, shadeAmount.data());
            }
        }
#endif
        if (!dense) {
            any = piecesOf(cover, first, end, coverage, coverPieces);
            shadePieces.clear();
            int x = first;
            for (int i = 0; hasShade && sharpShade && i < shadeSpanCount; ++i) {
                const int a = std::max(shadeSpans[i].from, x);
                const int b = std::min(shadeSpans[i].to, end + 1);
                if (b <= a)
                    continue;
                if (a > x)
                    shadePieces.push_back({x, a, false, 0});
                shadePieces.push_back({a, b, false, 1});
                x = b;
            }
            if (hasShade && !sharpShade)
                (void)piecesOf(*shaded, first, end, shadeAmount, shadePieces);
            else if (x <= end)
                shadePieces.push_back({x, end + 1, false, 0});
        }
        if (!any)
            continue;

        const int count = end - first + 1;
        const auto [u, v] = pictureAt(first, y);
        std::uint32_t* source = samples.data() + first;
        if (copy)
            copyRow(texels, source, count, u >> 16, v >> 16);
        else
            sampleRow(texels, source, count, u, v, du, dv);
        // The shade's colour at each pixel it may weigh on, before its weight.
        if (hasShade) {
            const int a = std::max(first, shadeFirst);
            const int b = std::min(end, shadeLast);
            if (b >= a)
                rampRun(rampRow.data() + a, b - a + 1, rampAtPixel(a, y), rampStep, repeat, ramp);
        }

        auto* out = reinterpret_cast<std::uint32_t*>(bits + y * stride);
#if defined(QW_ROW_FILLER_AVX2)
        if (dense) {
            blendRowEightAtATime(out + first, samples.data() + first, rampRow.data() + first, coverage.data() + first,
                                 hasShade ? shadeAmount.data() + first : nullptr, count, width - first);
            continue;
        }
#endif
        std::size_t ci = 0;
        std::size_t si = 0;
        for (int x = first; x <= end;) {
            while (coverPieces[ci].to <= x)
                ++ci;
            while (shadePieces[si].to <= x)
                ++si;
            const Piece& c = coverPieces[ci];
            const Piece& g = shadePieces[si];
            const int to = std::min(c.to, g.to);
            if (!c.cells && !g.cells) {
                const std::uint8_t covered = coverByte(c.value);
                const std::uint8_t weight = shadeWeight(g.value, c.value, covered);
                if (covered == 255 && (weight == 0 || weight == 255))
                    blendRun(out + x, samples.data() + x, weight != 0 ? rampRow.data() + x : nullptr, to - x);
                else if (covered != 0)
                    blendCells(out + x, samples.data() + x, rampRow.data() + x, nullptr, c.value, nullptr, g.value,
                               to - x);
            } else {
                blendCells(out + x, samples.data() + x, rampRow.data() + x, c.cells ? coverage.data() + x : nullptr,
                           c.value, g.cells ? shadeAmount.data() + x : nullptr, g.value, to - x);
            }
            x = to;
        }
    }
    return true;
}

}  // namespace qw::drawing
