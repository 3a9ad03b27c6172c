// Float charts and chart union (see float_chart_union.h).
#include "tables/float_chart_union.h"

#include <algorithm>

namespace {

// A composed lens position, or none.
struct Composed {
    // When found is false, x and y still hold kChartNoSource (see kNotComposed), so callers that
    // store the coordinates without checking found write the no-source marker.
    bool found;
    short x, y;
};
constexpr Composed kNotComposed{false, static_cast<short>(kChartNoSource), static_cast<short>(kChartNoSource)};

// v lies in [1, size - 2]; a NaN does not.
bool insideInner(float v, int size) { return v >= 1.f && v <= static_cast<float>(size - 2); }

// The integer part as a 16-bit value, plus 1 when the fraction is 0.5 or more.
short roundAxis(float v) {
    // The int cast truncates toward zero, and compose only passes values of at least 1, so this
    // rounds half up: 3.5 gives whole 3, fraction 0.5, result 4; 3.49 gives 3.
    const auto whole = static_cast<short>(static_cast<int>(v));
    return v - whole >= 0.5f ? static_cast<short>(whole + 1) : whole;
}

// Bilinear lookup of one member (0: x, 1: y) of the map pairs around
// (ix, iy), accumulated in double in a fixed order and rounded to float.
float bilinearMember(const commYSChart& chart, int ix, int iy, float fx, float fy, int member) {
    // The map interleaves an x and a y float per point, row-major with mapWidth points per row. So
    // top[2] is the same member of the next point to the right, and below is the point one row
    // down.
    const size_t width = static_cast<size_t>(chart.mapWidth);
    const float* top = chart.map + (static_cast<size_t>(iy) * width + static_cast<size_t>(ix)) * 2 + member;
    const float* below = top + width * 2;
    // With fx 0.25 and fy 0.5, the four weights are 0.375, 0.125, 0.375 and 0.125. Summing in
    // double in this fixed order makes the same inputs always give the same float.
    const double gx = 1.0 - fx, gy = 1.0 - fy;
    double sum = 0;
    sum += static_cast<double>(top[0]) * gx * gy;
    sum += static_cast<double>(top[2]) * fx * gy;
    sum += static_cast<double>(below[0]) * gx * fy;
    sum += static_cast<double>(below[2]) * fx * fy;
    return static_cast<float>(sum);
}

// A two-stage lookup. The warp position (x, y) must fall in the chart map's inner frame; the
// bilinear lens position must fall in the source picture's inner frame. Both checks leave out the
// one-pixel border, so the +1 neighbours read by bilinearMember stay inside the map. A NaN fails
// either check.
Composed compose(const commYSChart* chart, float x, float y) {
    if (chart == nullptr || chart->map == nullptr || !insideInner(x, chart->mapWidth) ||
        !insideInner(y, chart->mapHeight))
        return kNotComposed;
    // x is at least 1, so truncation is the floor and fx, fy lie in [0, 1). x at most mapWidth - 2
    // keeps ix + 1 inside the row.
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float fx = x - ix, fy = y - iy;
    const float lensX = bilinearMember(*chart, ix, iy, fx, fy, 0);
    const float lensY = bilinearMember(*chart, ix, iy, fx, fy, 1);
    if (!insideInner(lensX, chart->srcWidth) || !insideInner(lensY, chart->srcHeight)) return kNotComposed;
    return {true, roundAxis(lensX), roundAxis(lensY)};
}

// Writes the coordinates even when nothing was found, so a miss stores the no-source pair.
void storeComposed(cv::Vec2s& pixel, const Composed& c) { pixel = cv::Vec2s(c.x, c.y); }

// Point p of the panorama in camera k's warped picture.
cv::Point localPoint(const cv::Point& corner, cv::Rect roi, cv::Point p) { return p - (corner - roi.tl()); }

bool insideMat(const cv::Mat& m, cv::Point p) { return p.x >= 0 && p.y >= 0 && p.x < m.cols && p.y < m.rows; }

bool insideSize(cv::Size s, cv::Point p) { return p.x >= 0 && p.y >= 0 && p.x < s.width && p.y < s.height; }

// Camera k covers panorama point p: inside its warped picture and its mask.
bool covers(const std::vector<cv::Point>& corners, const std::vector<cv::Size>& sizes,
            const std::vector<cv::Mat>& masks, cv::Rect roi, cv::Point p, size_t k, cv::Point& local) {
    // local is set before the checks, so callers get the local point even when the answer is
    // false.
    local = localPoint(corners[k], roi, p);
    return insideSize(sizes[k], local) && insideMat(masks[k], local) && masks[k].ptr<uchar>(local.y)[local.x] != 0;
}

size_t camerasOf(const std::vector<cv::Point>& corners, const std::vector<cv::Size>& sizes,
                 const std::vector<cv::Mat>& masks) {
    // The shortest of the three lists bounds the cameras, so lists of unequal length are never
    // indexed past their end.
    return std::min({corners.size(), sizes.size(), masks.size()});
}

// What a pair collector appends for each shared pixel.
enum class SharedValues { kMapValues, kLocalPositions };

// Maps of camera k that can be read wherever its mask can.
bool mapsMatchMask(const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps, const cv::Mat& mask,
                   size_t k) {
    // The maps must match the mask's size, so a point that IsJiaoJi found inside the mask can be
    // read from both maps.
    return k < xmaps.size() && k < ymaps.size() && xmaps[k].type() == CV_32F && ymaps[k].type() == CV_32F &&
           xmaps[k].size() == mask.size() && ymaps[k].size() == mask.size();
}

// Walks every roi pixel row by row, moves it into both cameras' local frames, and keeps it where
// both masks are set. The four vectors grow together and are appended to, not cleared. A camera
// index out of range, or unfit maps in map mode, adds nothing.
void collectSharedPixels(SharedValues values, std::vector<float>& xa, std::vector<float>& ya, std::vector<float>& xb,
                         std::vector<float>& yb, int pair, const unsigned char* pairs,
                         const std::vector<cv::Point>& corners, const std::vector<cv::Mat>& masks, cv::Rect roi,
                         const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps) {
    if (pairs == nullptr || pair < 0) return;
    // pairs holds two camera indices per pair: pair k reads bytes 2k and 2k + 1.
    const size_t a = pairs[2 * pair], b = pairs[2 * pair + 1];
    const size_t cameras = std::min(corners.size(), masks.size());
    if (a >= cameras || b >= cameras) return;
    if (values == SharedValues::kMapValues &&
        (!mapsMatchMask(xmaps, ymaps, masks[a], a) || !mapsMatchMask(xmaps, ymaps, masks[b], b)))
        return;
    // A camera's local point is the roi-relative point minus its corner's offset from roi.tl().
    const cv::Point offsetA = corners[a] - roi.tl(), offsetB = corners[b] - roi.tl();
    for (int row = 0; row < roi.height; ++row) {
        for (int col = 0; col < roi.width; ++col) {
            const cv::Point la = cv::Point(col, row) - offsetA, lb = cv::Point(col, row) - offsetB;
            if (!IsJiaoJi(la.x, la.y, lb.x, lb.y, masks[a], masks[b])) continue;
            if (values == SharedValues::kLocalPositions) {
                xa.push_back(static_cast<float>(la.x));
                ya.push_back(static_cast<float>(la.y));
                xb.push_back(static_cast<float>(lb.x));
                yb.push_back(static_cast<float>(lb.y));
            } else {
                xa.push_back(xmaps[a].at<float>(la));
                ya.push_back(ymaps[a].at<float>(la));
                xb.push_back(xmaps[b].at<float>(lb));
                yb.push_back(ymaps[b].at<float>(lb));
            }
        }
    }
}

}  // namespace

// Returns whether a lens position was found. The outputs receive the no-source marker on a miss
// and are written only when outX is given.
bool ReturnTheUnoinCordinate(const commYSChart* chart, float x, float y, short* outX, short* outY) {
    const Composed c = compose(chart, x, y);
    if (outX != nullptr) {
        *outX = c.x;
        *outY = c.y;
    }
    return c.found;
}

// Only the top-left out-sized part of warp is read, and its doubles are narrowed to float before
// compose.
void UnionTheFinalMat(const commYSChart* chart, const cv::Mat& warp, cv::Mat& out) {
    CV_Assert(warp.type() == CV_64FC2 && out.type() == CV_16SC2 && warp.rows >= out.rows && warp.cols >= out.cols);
    for (int row = 0; row < out.rows; ++row) {
        const cv::Vec2d* in = warp.ptr<cv::Vec2d>(row);
        cv::Vec2s* composed = out.ptr<cv::Vec2s>(row);
        for (int col = 0; col < out.cols; ++col)
            storeComposed(composed[col],
                          compose(chart, static_cast<float>(in[col][0]), static_cast<float>(in[col][1])));
    }
}

void UnionTheFinalMat(const commYSChart* chart, const std::vector<float>& xs, const std::vector<float>& ys,
                      cv::Mat& out) {
    CV_Assert(out.type() == CV_16SC2);
    const size_t pairs = std::min(xs.size(), ys.size());
    for (int row = 0; row < out.rows; ++row) {
        cv::Vec2s* composed = out.ptr<cv::Vec2s>(row);
        for (int col = 0; col < out.cols; ++col) {
            // Each output cell takes every fifth input: cell index 3 (row 3 of a one-column out)
            // reads pair 15. Indices past the shorter vector store no-source.
            const auto k = static_cast<size_t>(static_cast<double>(row * out.cols + col) * 5.0);
            storeComposed(composed[col], k < pairs ? compose(chart, xs[k], ys[k]) : kNotComposed);
        }
    }
}

// warp holds interleaved x, y floats for width_out * height_out points. The short results are cast
// to uint16_t, so the no-source marker keeps its bit pattern as an unsigned value.
void UnionTheFinalMat(const commYSChart* chart, const float* warp, _FinalChart_t* out) {
    if (warp == nullptr || out == nullptr || out->entries == nullptr || out->width_out < 1 || out->height_out < 1)
        return;
    const size_t count = static_cast<size_t>(out->width_out) * static_cast<size_t>(out->height_out);
    for (size_t k = 0; k < count; ++k) {
        const Composed c = compose(chart, warp[2 * k], warp[2 * k + 1]);
        out->entries[2 * k] = static_cast<uint16_t>(c.x);
        out->entries[2 * k + 1] = static_cast<uint16_t>(c.y);
    }
}

// Pastes one camera into a shared panorama-sized buffer. At each masked pixel that lands inside
// out and composes to a lens position, it records the camera byte and the raw warp coordinates. A
// later call overwrites an earlier one where they overlap, so call order decides the owner; pixels
// that fail leave the buffer as it was.
void feed_a_camera(const commYSChart* chart, int camera, const cv::Mat& xmap, const cv::Mat& ymap, const cv::Mat& mask,
                   cv::Point corner, _FinalChartImgIndex_f_t* out, cv::Rect roi) {
    CV_Assert(mask.type() == CV_8U);
    CV_Assert(xmap.type() == CV_32F && ymap.type() == CV_32F);
    if (out == nullptr || out->warp == nullptr || out->cameras == nullptr) return;
    const cv::Point offset = corner - roi.tl();
    // The smallest extent of the three matrices keeps every read inside all of them.
    const int rows = std::min({xmap.rows, ymap.rows, mask.rows}), cols = std::min({xmap.cols, ymap.cols, mask.cols});
    for (int r = 0; r < rows; ++r) {
        const int y = offset.y + r;
        if (y < 0 || y >= out->height) continue;
        for (int c = 0; c < cols; ++c) {
            const int x = offset.x + c;
            if (x < 0 || x >= out->width || mask.ptr<uchar>(r)[c] == 0) continue;
            const float wx = xmap.ptr<float>(r)[c], wy = ymap.ptr<float>(r)[c];
            if (!compose(chart, wx, wy).found) continue;
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(out->width) + static_cast<size_t>(x);
            // Stored as a byte: camera 256 would be recorded as 0.
            out->cameras[i] = static_cast<uint8_t>(camera & 0xFF);
            out->warp[2 * i] = wx;
            out->warp[2 * i + 1] = wy;
        }
    }
}

// Gives the first camera in list order whose warped picture and mask hold p, so in an overlap the
// lowest index wins; -1 when none does.
int JudgeAPointBelongWhichOneImage(const std::vector<cv::Point>& corners, const std::vector<cv::Size>& sizes,
                                   const std::vector<cv::Mat>& masks, cv::Rect roi, cv::Point p) {
    cv::Point local;
    const size_t cameras = camerasOf(corners, sizes, masks);
    for (size_t k = 0; k < cameras; ++k)
        if (covers(corners, sizes, masks, roi, p, k, local)) return static_cast<int>(k);
    return -1;
}

bool JudgeAPointIsBelongOneImage(const std::vector<cv::Point>& corners, const std::vector<cv::Size>& sizes,
                                 const std::vector<cv::Mat>& masks, cv::Rect roi, cv::Point p, int k,
                                 cv::Point& local) {
    // For an out-of-range k, local is left equal to p.
    if (k < 0 || static_cast<size_t>(k) >= camerasOf(corners, sizes, masks)) {
        local = p;
        return false;
    }
    return covers(corners, sizes, masks, roi, p, static_cast<size_t>(k), local);
}

// The bounds checks come first so the short-circuit never reads a mask outside its size.
bool IsJiaoJi(int x1, int y1, int x2, int y2, const cv::Mat& mask1, const cv::Mat& mask2) {
    return insideMat(mask1, {x1, y1}) && insideMat(mask2, {x2, y2}) && mask1.ptr<uchar>(y1)[x1] != 0 &&
           mask2.ptr<uchar>(y2)[x2] != 0;
}

// Copies camera k's float maps over the panorama rectangle r into out as double pairs. An
// out-of-range k leaves out untouched. If r leaves the maps, OpenCV's submatrix step throws, so
// callers check the maps cover the window first.
void Return_x_y_through_Rect(const std::vector<cv::Point>& corners, const std::vector<cv::Size>& /*sizes*/,
                             cv::Rect roi, const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps,
                             cv::Mat& out, cv::Rect r, int k) {
    if (k < 0 || static_cast<size_t>(k) >= std::min({corners.size(), xmaps.size(), ymaps.size()})) return;
    CV_Assert(out.type() == CV_64FC2 && out.rows >= r.height && out.cols >= r.width);
    const cv::Rect local(localPoint(corners[k], roi, r.tl()), r.size());
    const cv::Mat xs = xmaps[k](local), ys = ymaps[k](local);
    CV_Assert(xs.type() == CV_32F && ys.type() == CV_32F);
    for (int row = 0; row < r.height; ++row) {
        cv::Vec2d* o = out.ptr<cv::Vec2d>(row);
        for (int col = 0; col < r.width; ++col) o[col] = cv::Vec2d(xs.at<float>(row, col), ys.at<float>(row, col));
    }
}

void Return_x_yWith2ImageVersion01(std::vector<float>& xa, std::vector<float>& ya, std::vector<float>& xb,
                                   std::vector<float>& yb, int pair, const unsigned char* pairs,
                                   const std::vector<cv::Point>& corners, const std::vector<cv::Mat>& masks,
                                   cv::Rect roi, const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps) {
    // Collects both cameras' map values at each shared pixel, just as Version02 does.
    collectSharedPixels(SharedValues::kMapValues, xa, ya, xb, yb, pair, pairs, corners, masks, roi, xmaps, ymaps);
}

void Return_x_yWith2ImageVersion02(std::vector<float>& xa, std::vector<float>& ya, std::vector<float>& xb,
                                   std::vector<float>& yb, int pair, const unsigned char* pairs,
                                   const std::vector<cv::Point>& corners, const std::vector<cv::Mat>& masks,
                                   cv::Rect roi, const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps) {
    collectSharedPixels(SharedValues::kMapValues, xa, ya, xb, yb, pair, pairs, corners, masks, roi, xmaps, ymaps);
}

void Return_x_yInMaskCordinateWith2ImageIndex(std::vector<float>& xa, std::vector<float>& ya, std::vector<float>& xb,
                                              std::vector<float>& yb, int pair, const unsigned char* pairs,
                                              const std::vector<cv::Point>& corners, const std::vector<cv::Mat>& masks,
                                              cv::Rect roi, const std::vector<cv::Mat>& xmaps,
                                              const std::vector<cv::Mat>& ymaps) {
    // Collects each shared pixel's local positions in both cameras; the maps are not read.
    collectSharedPixels(SharedValues::kLocalPositions, xa, ya, xb, yb, pair, pairs, corners, masks, roi, xmaps, ymaps);
}

// Returns one less than the smallest i with i / p reaching n - 2. For n 100 and p 0.2, the step is
// 5 and i is 20, giving 19 rows; read every fifth, their last pair is index 90, inside the 100
// pairs. n of 2 or less gives 0.
int GeShuWithPercent(int n, double p) {
    if (n <= 2) return 0;
    const double step = 1.0 / p;
    for (int i = 0; i < n; ++i)
        if (i * step >= static_cast<double>(n - 2)) return i - 1;
    return 0;
}
