// Image-circle detection: per-quadrant Otsu thresholds, row crossings and a
// least-squares circle refitted without the points inside it.
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "imagecore/circle_api.h"
#include "imagecore/circle_fit.h"

namespace {

constexpr Point_t kNoPoint = {PW_CIRCLE_NO_POINT, PW_CIRCLE_NO_POINT};
// The shrunk circle inside which table points are dropped.
constexpr int kShrink = 3;
constexpr int kMaxIterations = 10;
constexpr unsigned char kDark = 1;
constexpr unsigned char kBright = 0;

// A range of rows and columns, both ends included.
struct Block {
    int top, bottom, left, right;
};

// Sets mask = bright for the pixels of the block whose 3 x 3 mean exceeds t.
void markBright(const unsigned char* gray, unsigned char* mask, int w, const Block& b, int t) {
    for (int y = b.top; y <= b.bottom; ++y)
        for (int x = b.left; x <= b.right; ++x)
            if (AvgPix(const_cast<unsigned char*>(gray + (size_t)y * w + x), w) > t) mask[(size_t)y * w + x] = kBright;
}

// The four quadrants of the first split: the region the threshold comes
// from (origin, width, height) and the block that is marked.
struct Quadrant {
    int x0, y0, width, height;
    Block marked;
};

void splitByQuadrants(const unsigned char* gray, unsigned char* mask, int w, int h) {
    const int hw = w / 2, hh = h / 2;
    const Quadrant quadrants[4] = {
        {0, 0, hw, hh, {1, hh - 2, 1, hw - 2}},
        {hw, 0, w - 1 - hw, hh, {1, hh - 2, hw + 1, w - 3}},
        {0, hh, hw, h - hh, {hh + 1, h - 2, 1, hw - 2}},
        {hw, hh, w - 1 - hw, h - hh, {hh + 1, h - 2, hw + 1, w - 3}},
    };
    for (const Quadrant& q : quadrants) {
        unsigned char* origin = const_cast<unsigned char*>(gray) + (size_t)q.y0 * w + q.x0;
        markBright(gray, mask, w, q.marked, GetThreshValueOTSU(origin, q.width, q.height, w));
    }
}

bool allEqual(const unsigned char* m, int from, int to, unsigned char value) {
    for (int i = from; i <= to; ++i)
        if (m[i] != value) return false;
    return true;
}

// Column of the row's left crossing (dark to bright), -1 when there is none.
int leftCrossing(const unsigned char* row, int w) {
    for (int x = 4; x < w / 2 - 1; ++x) {
        if (allEqual(row, x - 3, x - 1, kDark) && allEqual(row, x, x + 2, kBright)) return x;
        if (allEqual(row, x - 3, x - 1, kBright)) return -1;
    }
    return -1;
}

// Column of the row's right crossing (bright to dark), -1 when there is none.
int rightCrossing(const unsigned char* row, int w) {
    for (int x = w - 4; x > w / 2; --x) {
        if (allEqual(row, x + 1, x + 3, kDark) && allEqual(row, x - 2, x, kBright)) return x;
        if (allEqual(row, x - 2, x, kBright)) return -1;
    }
    return -1;
}

// The edge search of FitCircle; false when its crossings fit no circle.
bool fitCrossings(unsigned char* yuv, const unsigned char* mask, int w, int h, bool draw, Point_t* points,
                  Circle_d& out) {
    CircleSums sums;
    for (int y = 2; y <= h - 3; ++y) {
        const unsigned char* row = mask + (size_t)y * w;
        const int crossings[2] = {leftCrossing(row, w), rightCrossing(row, w)};
        for (int side = 0; side < 2; ++side) {
            if (crossings[side] < 0) continue;
            if (points) points[2 * y + side] = {crossings[side], y};
            if (draw) SetColor(yuv, w, h, crossings[side], y);
            sums.add(crossings[side], y);
        }
    }
    return sums.fit(out);
}

bool fitTablePoints(const Point_t* points, int h, Circle_d& out) {
    CircleSums sums;
    for (int i = 0; i < 2 * h; ++i)
        if (points[i].x >= 0) sums.add(points[i].x, points[i].y);
    return sums.fit(out);
}

// A row-bounds table of rows rows, every slot empty.
std::vector<int> emptyBounds(int rows) { return std::vector<int>(2 * (size_t)rows, PW_CIRCLE_NO_POINT); }

int (*asBounds(std::vector<int>& table))[2] { return reinterpret_cast<int(*)[2]>(table.data()); }

// The row bounds of the circle shrunk by kShrink pixels (rows 0 .. h - 1;
// the table has 16 spare rows).
std::vector<int> shrunkBounds(const Circle_d& c, int w, int h) {
    const Circle_i ci = CircleConvert(c);
    std::vector<int> bounds = emptyBounds(h + 16);
    Bresenhamcircle2(ci.x, ci.y, ci.r - kShrink, nullptr, asBounds(bounds), w, h);
    return bounds;
}

bool settled(const Circle_d& c, const Circle_d& old) {
    return std::fabs(c.x - old.x) < 0.5 && std::fabs(c.y - old.y) < 0.5 && std::fabs(c.r - old.r) < double(0.8f);
}

// One refit pass: drop the points inside the circle and refit until the
// fit stops improving.
Circle_d refitPass(Point_t* points, Circle_d c, int w, int h) {
    double quality = 0;
    for (int i = 0; i < kMaxIterations; ++i) {
        AbandonSomePoints(nullptr, points, c, w, h, 0, 0);
        const Circle_d old = c;
        if (!fitTablePoints(points, h, c)) return old;
        const double previous = quality;
        quality = GetRnew(points, c, w, h);
        if (quality < previous) return old;
        if (quality > 0.999 || std::fabs(quality - previous) < 0.0005 || settled(c, old)) break;
    }
    return c;
}

int detectCircle(Circle_d* circle, Circle_i* circleInt, const unsigned char* gray, int w, int h) {
    std::vector<unsigned char> mask((size_t)w * h, kDark);
    std::vector<Point_t> points(2 * (size_t)h + 16, kNoPoint);
    *circle = {0, 0, 0};
    *circleInt = {0, 0, 0};
    splitByQuadrants(gray, mask.data(), w, h);
    Circle_d c{};
    if (!fitCrossings(nullptr, mask.data(), w, h, false, points.data(), c)) return -2;
    for (int pass = 0; pass < 2; ++pass) {
        c = refitPass(points.data(), c, w, h);
        if (pass > 0) break;
        RefineOTSU(const_cast<unsigned char*>(gray), mask.data(), c, w, h);
        // A new mask without enough crossings keeps the circle it came from.
        fitCrossings(nullptr, mask.data(), w, h, false, points.data(), c);
    }
    *circle = c;
    *circleInt = CircleConvert(c);
    return 0;
}

// Pixels of a block that lie outside the row bounds (column <= left or
// column >= right; a row the circle does not reach counts whole).
void histogramOutside(const unsigned char* gray, int w, const Block& b, const std::vector<int>& bounds, int* hist) {
    for (int y = b.top; y <= b.bottom; ++y) {
        const int left = bounds[2 * (size_t)y], right = bounds[2 * (size_t)y + 1];
        for (int x = b.left; x <= b.right; ++x)
            if (x <= left || x >= right) ++hist[gray[(size_t)y * w + x]];
    }
}

}  // namespace

void CircleSums::add(int x, int y) {
    const double u = static_cast<float>(x) / 10.0f, v = static_cast<float>(y) / 10.0f;
    n_ += 1;
    su_ += u;
    sv_ += v;
    suu_ += u * u;
    svv_ += v * v;
    suuu_ += u * u * u;
    svvv_ += v * v * v;
    suv_ += u * v;
    suvv_ += u * v * v;
    suuv_ += u * u * v;
}

bool CircleSums::fit(Circle_d& out) const {
    if (n_ < 3) return false;
    const double C = n_ * suv_ - su_ * sv_;
    const double D = n_ * suuu_ + n_ * suvv_ - (suu_ + svv_) * su_;
    const double E = n_ * svv_ - sv_ * sv_;
    const double G = n_ * suuv_ + n_ * svvv_ - (suu_ + svv_) * sv_;
    const double H = n_ * suu_ - su_ * su_;
    const double a = (G * C - D * E) / (H * E - C * C);
    const double b = (G * H - D * C) / (C * C - E * H);
    const double c0 = -(a * su_ + b * sv_ + suu_ + svv_) / n_;
    const Circle_d fitted = {10 * (-a / 2), 10 * (-b / 2), 10 * std::sqrt(a * a + b * b - 4 * c0) / 2};
    if (!std::isfinite(fitted.x) || !std::isfinite(fitted.y) || !std::isfinite(fitted.r)) return false;
    out = fitted;
    return true;
}

int GetBoundsCircle(Circle_d* circle, Circle_i* circleInt, unsigned char* gray, int w, int h) {
    if (circle == nullptr || circleInt == nullptr) return -2;
    if (gray == nullptr || w <= 0 || h <= 0) {
        *circle = {0, 0, 0};
        *circleInt = {0, 0, 0};
        return -2;
    }
    try {
        return detectCircle(circle, circleInt, gray, w, h);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

Circle_d FitCircle(unsigned char* yuv, unsigned char* mask, int w, int h, int draw, Point_t* points) {
    Circle_d c = {0, 0, 0};
    if (mask != nullptr && w > 0 && h > 0) fitCrossings(yuv, mask, w, h, draw != 0 && yuv != nullptr, points, c);
    return c;
}

Circle_d FitCircleBaseOnPoints(unsigned char* yuv, int w, int h, int draw, Point_t* points) {
    Circle_d c = {0, 0, 0};
    if (points != nullptr && h > 0) fitTablePoints(points, h, c);
    return c;
}

void AbandonSomePoints(unsigned char* yuv, Point_t* points, Circle_d c, int w, int h, int ignored, int draw) {
    if (points == nullptr || h <= 0) return;
    std::vector<int> bounds;
    try {
        bounds = shrunkBounds(c, w, h);
    } catch (const std::bad_alloc&) {
        return;  // no room for the bounds: every point stays
    }
    for (int y = 0; y < h; ++y) {
        const int left = bounds[2 * (size_t)y], right = bounds[2 * (size_t)y + 1];
        if (draw && yuv != nullptr) {
            if (left >= 0) SetColor(yuv, w, h, left, y);
            if (right >= 0) SetColor(yuv, w, h, right, y);
        }
        for (Point_t* p = points + 2 * (size_t)y; p < points + 2 * (size_t)y + 2; ++p)
            if (p->x > left && p->x < right) *p = kNoPoint;
    }
}

double GetRnew(Point_t* points, Circle_d c, int w, int h) {
    if (points == nullptr) return 0;
    double s = 1e-7, q = 0;
    for (int i = 0; i < 2 * h; ++i) {
        if (points[i].x < 0) continue;
        const double du = points[i].x / 10.0 - c.x / 10, dv = points[i].y / 10.0 - c.y / 10;
        const double d2 = du * du + dv * dv;
        s += d2;
        q += (std::sqrt(d2) - c.r / 10) * (std::sqrt(d2) - c.r / 10);
    }
    return 1 - std::sqrt(q / s);
}

void RefineOTSU(unsigned char* gray, unsigned char* mask, Circle_d c, int w, int h) {
    if (gray == nullptr || mask == nullptr || w <= 0 || h <= 0) return;
    std::vector<int> bounds;
    try {
        bounds = shrunkBounds(c, w, h);
    } catch (const std::bad_alloc&) {
        return;  // no room for the bounds: the mask stays as it was
    }
    std::memset(mask, kDark, (size_t)w * h);
    const int hw = w / 2, hh = h / 2;
    const Block quadrants[4] = {
        {1, hh - 1, 1, hw - 1},
        {1, hh - 1, hw, w - 2},
        {hh, h - 2, 1, hw - 1},
        {hh, h - 2, hw, w - 2},
    };
    for (const Block& q : quadrants) {
        int hist[256] = {};
        histogramOutside(gray, w, q, bounds, hist);
        markBright(gray, mask, w, q, GetThreshValueOTSUInter(hist));
    }
}

int GetThreshValueOTSU(unsigned char* image, int w, int h, int stride) {
    int hist[256] = {};
    if (image != nullptr)
        for (int y = 1; y <= h - 2; ++y)
            for (int x = 1; x <= w - 2; ++x) ++hist[image[(size_t)y * stride + x]];
    return GetThreshValueOTSUInter(hist);
}

int GetThreshValueOTSUInter(int* hist) {
    if (hist == nullptr) return 1;
    // Smoothed in place: the two bins before i are already smoothed.
    for (int i = 0; i < 256; ++i) {
        double s = 0;
        for (int d = -2; d <= 2; ++d) s += hist[i + d < 0 ? 0 : (i + d > 255 ? 255 : i + d)];
        hist[i] = static_cast<int>(s / 5.0 + 0.5);
    }
    double total = 0, moment = 0;
    for (int i = 0; i < 256; ++i) {
        total += hist[i];
        moment += (double)i * hist[i];
    }
    double best = -1, cum = 0, sumB = 0;
    int threshold = 1;
    for (int i = 0; i < 255; ++i) {
        cum += hist[i];
        if (cum == 0) continue;
        if (cum == total) break;
        sumB += (double)i * hist[i];
        const double mB = sumB / cum, mF = (moment - sumB) / (total - cum);
        const double s = cum * (total - cum) * (mB - mF) * (mB - mF);
        if (s > best) {
            best = s;
            threshold = i;
        }
    }
    return threshold;
}

int AvgPix(unsigned char* p, int stride) {
    int sum = 5;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += p[(ptrdiff_t)dy * stride + dx];
    return sum / 9;
}
