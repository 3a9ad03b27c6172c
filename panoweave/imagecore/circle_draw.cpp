// Circle walks and markings in planar YUV 4:2:0 buffers, circle rounding,
// and the fixed 1920 x 1920 disc.
#include <cmath>
#include <climits>
#include <cstdint>

#include "imagecore/circle_api.h"

namespace {

constexpr int kDotRadius = 5;

// The fixed disc: radius trunc(960 x 0.85) = 816 around (960, 960).
constexpr int kDiscSide = 1920;
constexpr int kDiscCentre = 960;
constexpr int kDiscRadius = 816;

int boundry[kDiscSide][2];
float g_TotalElement_in_circle;

int roundHalfAway(double v) {
    if (std::isnan(v)) return 0;
    const double rounded = v >= 1e-6 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
    if (rounded >= (double)INT_MAX) return INT_MAX;
    if (rounded <= (double)INT_MIN) return INT_MIN;
    return static_cast<int>(rounded);
}

// Row-bounds slot of a walked point: slot 1 right of the centre column,
// slot 0 left of it; only rows 0 .. h - 1 and, when columnsInside, columns
// 0 .. w - 1 are stored.
struct BoundsOutput {
    int (*bounds)[2];
    int w, h, cx;
    bool columnsInside;

    void store(int px, int py) const {
        if (!bounds || py < 0 || py >= h || (columnsInside && (px < 0 || px >= w))) return;
        bounds[py][px >= cx ? 1 : 0] = px;
    }
};

// Walk positions and radii are held within +-2^26, so the walks'
// arithmetic cannot overflow; such a circle lies far outside any frame.
constexpr int kWalkLimit = 1 << 26;

int walkValue(int v) { return v < -kWalkLimit ? -kWalkLimit : (v > kWalkLimit ? kWalkLimit : v); }

int drawingPosition(double v) {
    const double rounded = std::trunc(v + 0.5);
    if (!(rounded > -kWalkLimit)) return -kWalkLimit;
    return rounded < kWalkLimit ? (int)rounded : kWalkLimit;
}

// Midpoint circle walk: visit(px, py) for eight points per step (the four
// at x = 0 never). Returns the number of points visited.
template <class Visit>
int midpointWalk(int cx, int cy, int r, Visit visit) {
    cx = walkValue(cx), cy = walkValue(cy), r = walkValue(r);
    int d = 1 - r, x = 0, y = r, count = 0;
    while (x <= y) {
        if (d >= 0) {
            d += 2 * (x - y) + 5;
            --y;
        } else {
            d += 2 * x + 3;
        }
        ++x;
        const int eight[8][2] = {{cx + x, cy + y}, {cx - x, cy + y}, {cx - x, cy - y}, {cx + x, cy - y},
                                 {cx + y, cy + x}, {cx - y, cy + x}, {cx - y, cy - x}, {cx + y, cy - x}};
        for (const auto& p : eight) visit(p[0], p[1]);
        count += 8;
    }
    return count;
}

// Filled disc as vertical runs, each run's two ends first, then the rows in
// between: visit(px, py) per point. Returns the number of points visited.
template <class Visit>
int discWalk(int cx, int cy, int r, Visit visit) {
    int count = 0;
    auto run = [&](int x, int top, int bottom) {
        visit(x, top);
        visit(x, bottom);
        for (int y = top + 1; y < bottom; ++y) visit(x, y);
        count += 2 + (bottom - top > 1 ? bottom - top - 1 : 0);
    };
    cx = walkValue(cx), cy = walkValue(cy), r = walkValue(r);
    int d = 3 - 2 * r, x = 0, y = r;
    while (x <= y) {
        run(cx + x, cy - y, cy + y);
        run(cx - x, cy - y, cy + y);
        run(cx + y, cy - x, cy + x);
        run(cx - y, cy - x, cy + x);
        if (d >= 0) {
            d += 4 * (x - y) + 10;
            --y;
        } else {
            d += 4 * x + 6;
        }
        ++x;
    }
    return count;
}

// A collector of walked points into a caller's list (which may be null).
struct PointList {
    Point_t* points;
    int next = 0;
    void operator()(int px, int py) {
        if (points) points[next] = {px, py};
        ++next;
    }
};

int walkIntoTables(int cx, int cy, int r, Point_t* points, const BoundsOutput& bounds) {
    PointList list{points};
    return midpointWalk(cx, cy, r, [&](int px, int py) {
        list(px, py);
        bounds.store(px, py);
    });
}

}  // namespace

Circle_i CircleConvert(Circle_d c) { return {roundHalfAway(c.x), roundHalfAway(c.y), roundHalfAway(c.r)}; }

void SetColor(unsigned char* yuv, int w, int h, int x, int y) {
    if (yuv == nullptr || x < 0 || x >= w || y < 0 || y >= h) return;
    const size_t luma = (size_t)w * h;
    const size_t chroma = (size_t)(y / 2) * w / 2 + x / 2;
    yuv[(size_t)y * w + x] = 76;
    yuv[luma + chroma] = 85;
    yuv[luma + luma / 4 + chroma] = 255;
}

int Bresenhamcircle(int cx, int cy, int r, Point_t* points, int (*bounds)[2], int w, int h) {
    return walkIntoTables(cx, cy, r, points, {bounds, w, h, cx, true});
}

int Bresenhamcircle2(int cx, int cy, int r, Point_t* points, int (*bounds)[2], int w, int h) {
    return walkIntoTables(cx, cy, r, points, {bounds, w, h, cx, false});
}

int BresenhamDot(int cx, int cy, int r, Point_t* points, int w, int h) {
    return discWalk(cx, cy, r, PointList{points});
}

int DrawCircle(unsigned char* yuv, int w, int h, Circle_d c) {
    const int cx = drawingPosition(c.x), cy = drawingPosition(c.y), r = drawingPosition(c.r);
    auto mark = [&](int px, int py) { SetColor(yuv, w, h, px, py); };
    midpointWalk(cx, cy, r, mark);
    return discWalk(cx, cy, kDotRadius, mark);
}

void Init_boundry_array(void) {
    float total = 0;
    for (int y = 0; y < kDiscSide; ++y) {
        const int dy2 = (y - kDiscCentre) * (y - kDiscCentre);
        int first = -1, last = -1;
        for (int x = 0; x < kDiscSide; ++x) {
            if (dy2 + (x - kDiscCentre) * (x - kDiscCentre) >= kDiscRadius * kDiscRadius) continue;
            if (first < 0) first = x;
            last = x;
        }
        boundry[y][0] = first;
        boundry[y][1] = last;
        if (first >= 0) total += last - first + 1;
    }
    g_TotalElement_in_circle = total;
}

void draw_boundry(unsigned char* image, int stride, int w, int h) {
    if (image == nullptr || w != kDiscSide || h != kDiscSide || g_TotalElement_in_circle == 0) return;
    for (int y = 0; y < kDiscSide; ++y)
        for (int x = boundry[y][0]; x >= 0 && x <= boundry[y][1]; ++x) image[(size_t)y * stride + x] = 255;
}

int calc_mean(unsigned char* image, int stride, int w, int h) {
    if (image == nullptr || w != kDiscSide || h != kDiscSide) return -1;
    if (g_TotalElement_in_circle == 0) return 1;
    // Summed exactly: in single precision the sum of two million pixels
    // drifts by more than a grey level (a constant 37 gave 36).
    uint64_t sum = 0;
    for (int y = 0; y < kDiscSide; ++y)
        for (int x = boundry[y][0]; x >= 0 && x <= boundry[y][1]; ++x) sum += image[(size_t)y * stride + x];
    return static_cast<int>((double)sum / g_TotalElement_in_circle);
}
