// Panorama views, the pan/tilt/zoom chart and the turned-panorama chart (see
// pano_view.h).
#include "imagecore/pano_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "imagecore/rotation_matrix.h"
#include "imagecore/spline.h"

namespace {

constexpr double kDegree = CV_PI / 180.0;
// fitsViewBytes checks width * height * 3 against this limit.
constexpr long long kMaxViewBytes = 1LL << 31;   // 2 GiB
// EPTZ writes this value for both coordinates before adding the centre. Because y is negated, the
// stored y becomes centerY + 1e7.
constexpr float kBehindTheLens = -1e7f;          // EPTZ position of a point behind the lens
// For a point closer than this to the axis, EPTZ leaves the offset at 0 instead of dividing by the
// tiny distance d.
constexpr double kOnTheAxis = 1e-7;              // EPTZ plane points this close to the axis
constexpr double kFisheyeRadiusPerRadian = 0.8;  // EPTZ lens: radius 0.8 focal per radian
constexpr int kViewBytesPerPixel = 3;

struct PanoPoint {
    double x;
    double y;
};

/* The panorama position seen along the view ray p, turned by M: clamped to
 * the panorama. */
PanoPoint panoPointOf(const _ViewDirection& v, const double* M, const double* p) {
    // The ray is turned by M; latitude comes from its y component and longitude from GetFia of its
    // x and z components.
    double q[3];
    Rotation_left(M, p, q);
    // The clamp keeps acos defined when rounding pushes q[1] just past ±1. q[1] = 1 gives latitude
    // 0, which maps to the bottom row, H - 1.
    const double latitude = std::acos(std::clamp(q[1], -1.0, 1.0));
    const double longitude = GetFia(q[0], q[2]);
    // Longitude 0 maps to the last column and 2 pi to column 0. The clamp below keeps any result
    // inside the panorama.
    const double x = (v.panoWidth - 1) * (1 - longitude / (2 * CV_PI));
    const double y = (v.panoHeight - 1) * (1 - latitude / CV_PI);
    return {std::clamp(x, 0.0, v.panoWidth - 1.0), std::clamp(y, 0.0, v.panoHeight - 1.0)};
}

// The offsets are computed in long long so that large panoramas do not overflow int.
const unsigned char* panoPixel(const _ViewDirection& v, int x, int y) {
    return v.panoData + static_cast<long long>(y) * v.panoStep + static_cast<long long>(x) * kViewBytesPerPixel;
}

bool isFieldOfView(int degrees) { return degrees > 0 && degrees < 180; }

/* What both views need of a request: fields of view inside (0, 180), finite
 * angles and a panorama whose rows hold its width. */
bool isViewRequest(const _ViewDirection& v) {
    if (!isFieldOfView(v.hFovDeg) || !isFieldOfView(v.vFovDeg)) return false;
    if (!std::isfinite(v.yaw) || !std::isfinite(v.pitch) || !std::isfinite(v.roll)) return false;
    if (!v.panoData || v.panoWidth < 2 || v.panoHeight < 2) return false;
    // Both sides are widened to long long before the step is compared with width * 3.
    return static_cast<long long>(v.panoStep) >= static_cast<long long>(v.panoWidth) * kViewBytesPerPixel;
}

bool fitsViewBytes(double width, double height) {
    // The sizes are multiplied as doubles, so a huge view is refused instead of overflowing. Sides
    // below 1 are refused as well.
    return width >= 1 && height >= 1 && width * height * kViewBytesPerPixel <= static_cast<double>(kMaxViewBytes);
}

/* A side of the nearest-neighbour view: the tangent plane's extent at F
 * pixels per radian, plus 3, rounded down to a multiple of 4. */
double viewSide(double focal, double fieldOfView) {
    // For example, a panorama 1000 wide at zoom 1 gives a focal of about 159.15, so a 90-degree
    // field gives 318 + 3 = 321, and 321 - 1 = 320. A tiny field gives 3 - 3 = 0, which
    // fitsViewBytes then refuses.
    const double side = std::trunc(2 * focal * std::tan(fieldOfView / 2)) + 3;
    return side - std::fmod(side, 4.0);
}

class pano_view_matCalcInvoker : public cv::ParallelLoopBody {
public:
    pano_view_matCalcInvoker(_ViewDirection* v, const double* M, double pixelsPerRadian)
        : v_(v), pixelsPerRadian_(pixelsPerRadian) {
        // The nine row-major entries are copied into the invoker, so each range reads its own
        // copy.
        std::copy(M, M + 9, M_);
    }
    void operator()(const cv::Range& rows) const override {
        // Each range fills only its own rows of outData, so the ranges are independent.
        GetImageWithViewDirection_core(v_, M_, pixelsPerRadian_, rows.start, rows.end);
    }

private:
    _ViewDirection* v_;
    double M_[9];
    double pixelsPerRadian_;
};

// Each channel of the 2 x 2 block at (x, y), weights in 1/128.
void bilinearPixel(const _ViewDirection& v, int x, int y, int wx, int wy, unsigned char* out) {
    const unsigned char* p00 = panoPixel(v, x, y);
    const unsigned char* p10 = p00 + v.panoStep;
    for (int c = 0; c < kViewBytesPerPixel; ++c) {
        // The four weights add up to 128 * 128 = 2^14, so the shift divides by the total. For
        // example, wx = 64 and wy = 0 give (p00 + p01) / 2. The caller must make sure x + 1 and y
        // + 1 lie inside the panorama.
        const int sum = p00[c] * (128 - wx) * (128 - wy) + p00[c + kViewBytesPerPixel] * wx * (128 - wy) +
                        p10[c] * (128 - wx) * wy + p10[c + kViewBytesPerPixel] * wx * wy;
        out[c] = static_cast<unsigned char>(std::min(255, sum >> 14));
    }
}

}  // namespace

int GetImageWithViewDirection(_ViewDirection* v) {
    // The test !(zoom > 0) also rejects a NaN zoom.
    if (!v || !isViewRequest(*v) || !(v->zoom > 0) || !std::isfinite(v->zoom)) return -1;
    // The panorama spreads panoWidth pixels over 2 pi radians; the zoom scales that into view
    // pixels per radian.
    const double focal = v->panoWidth / (2 * CV_PI) * v->zoom;
    const double height = viewSide(focal, v->vFovDeg * kDegree), width = viewSide(focal, v->hFovDeg * kDegree);
    if (!fitsViewBytes(width, height)) return -1;
    cv::Mat view;
    try {
        // Allocation failure is caught here, before any field of v changes, so -1 leaves the
        // request as it was.
        view.create(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
    } catch (const std::exception&) {
        return -1;
    }
    // outData points into outMat's buffer and stays valid only while outMat keeps that buffer.
    v->outMat = view;
    v->outData = view.data;
    v->outWidth = view.cols;
    v->outHeight = view.rows;
    double M[9];
    GenerateMatrix_yaw_pitch_roll_Player(M, v->yaw, v->pitch, v->roll);
    cv::parallel_for_(cv::Range(0, v->outHeight), pano_view_matCalcInvoker(v, M, focal), cv::getNumThreads());
    return 0;
}

void GetImageWithViewDirection_core(_ViewDirection* v, const double* M, double pixelsPerRadian, int row0, int row1) {
    if (!v || !v->outData) return;
    // Any range is clipped to the view's rows, so out-of-range bounds are harmless.
    row0 = std::max(row0, 0);
    row1 = std::min(row1, v->outHeight);
    const int halfW = v->outWidth / 2, halfH = v->outHeight / 2;
    for (int i = row0; i < row1; ++i) {
        // Rows are read as packed, outWidth * 3 bytes apart, which matches the continuous Mat made
        // by GetImageWithViewDirection.
        unsigned char* out = v->outData + static_cast<long long>(i) * v->outWidth * kViewBytesPerPixel;
        const double dy = i - halfH;
        for (int j = 0; j < v->outWidth; ++j, out += kViewBytesPerPixel) {
            // The unit ray at angle theta = atan(d / F) from the axis, d the
            // pixel's distance from the centre: (dx sin(theta) / d,
            // dy sin(theta) / d, cos(theta)), which is (dx, dy, F) normalised.
            const double dx = j - halfW;
            // Normalising (dx, dy, F) gives the unit ray, so panoPointOf's acos gets a cosine.
            const double n = 1 / std::sqrt(dx * dx + dy * dy + pixelsPerRadian * pixelsPerRadian);
            const double p[3] = {dx * n, dy * n, pixelsPerRadian * n};
            const PanoPoint at = panoPointOf(*v, M, p);
            // Casting the clamped position to int truncates it, so this picks the upper-left
            // neighbour, not the nearest one.
            std::copy_n(panoPixel(*v, static_cast<int>(at.x), static_cast<int>(at.y)), kViewBytesPerPixel, out);
        }
    }
}

int GetImageWithViewDirection_model_2(_ViewDirection* v) {
    // The output size must be set by the caller before this call.
    if (!v || !isViewRequest(*v) || !fitsViewBytes(v->outWidth, v->outHeight)) return -1;
    // The block is zeroed and belongs to the caller, who releases it with free.
    auto* out = static_cast<unsigned char*>(
        std::calloc(static_cast<size_t>(v->outWidth) * v->outHeight * kViewBytesPerPixel, 1));
    if (!out) return -1;
    v->outData = out;
    // fx makes the view's half-width, outWidth / 2, correspond to tan(hFov / 2). For example, 640
    // pixels at 90 degrees give fx = 320.
    const double fx = v->outWidth / (2 * std::tan(v->hFovDeg * kDegree / 2));
    const double fy = v->outHeight / (2 * std::tan(v->vFovDeg * kDegree / 2));
    double M[9];
    GenerateMatrix_yaw_pitch_roll_Player(M, v->yaw, v->pitch, v->roll);
    for (int i = 0; i < v->outHeight; ++i) {
        const double b = (i - v->outHeight / 2) / fy;
        for (int j = 0; j < v->outWidth; ++j, out += kViewBytesPerPixel) {
            const double a = (j - v->outWidth / 2) / fx;
            const double n = 1 / std::sqrt(a * a + b * b + 1);
            const double p[3] = {a * n, b * n, n};
            const PanoPoint at = panoPointOf(*v, M, p);
            const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
            // Bilinear sampling needs the next column and row, so the last column and row of the
            // panorama are copied from one pixel instead.
            if (at.x < v->panoWidth - 1 && at.y < v->panoHeight - 1)
                bilinearPixel(*v, x, y, static_cast<int>(128 * (at.x - x)), static_cast<int>(128 * (at.y - y)), out);
            else
                std::copy_n(panoPixel(*v, x, y), kViewBytesPerPixel, out);
        }
    }
    return 0;
}

void EPTZ(eptz_t* e) {
    if (!e || !e->out || e->width < 1 || e->height < 1) return;
    double M[9];
    GenerateMatrix(M, e->yaw, e->pitch, e->roll);
    float* out = e->out;
    for (int i = 0; i < e->height; ++i) {
        for (int j = 0; j < e->width; ++j, out += 2) {
            // The plane grid is centred on width / 2 and height / 2, with y increasing upward
            // because rows count down. The offsets shift the plane, and z is the focal plus
            // offsetZ.
            const double p[3] = {(j - e->width / 2) * e->step + e->offsetX, (e->height / 2 - i) * e->step + e->offsetY,
                                 static_cast<double>(e->focal) + e->offsetZ};
            double q[3];
            Rotation(M, p, q);
            const double d = std::sqrt(q[0] * q[0] + q[1] * q[1]);
            // d is never negative, so theta is negative exactly when the turned point lies behind
            // the lens (q[2] < 0).
            const double theta = std::atan(d / q[2]);
            double u = 0, w = 0;
            if (theta < 0) {
                u = w = kBehindTheLens;
            } else if (d >= kOnTheAxis) {
                // The lens radius grows linearly with the angle. For example, focal 1000 and theta
                // 0.5 give rho = 400.
                const double rho = kFisheyeRadiusPerRadian * e->focal * theta;
                u = rho * q[0] / d;
                w = rho * q[1] / d;
            }
            out[0] = static_cast<float>(u + e->centerX);
            // The lens y is negated so that upward plane offsets move toward smaller image rows.
            out[1] = static_cast<float>(-w + e->centerY);
        }
    }
}

int GenHengWei2ShuWei(int srcW, int srcH, int outW, int outH, float* map) {
    if (!map || outW < 2 || outH < 2 || srcW < 1 || srcH < 1) return 0;
    const float maxX = static_cast<float>(srcW - 1), maxY = static_cast<float>(srcH - 1);
    for (int i = 0; i < outH; ++i) {
        // phi runs from pi at row 0 to 0 at the last row, and lambda below runs from 2 pi at
        // column 0 to 0 at the last column.
        const double phi = CV_PI - i * CV_PI / (outH - 1);
        for (int j = 0; j < outW; ++j, map += 2) {
            const double lambda = 2 * CV_PI - 2 * CV_PI * j / (outW - 1);
            // sin(phi) cos(lambda) is the x component of the unit direction, so a is its angle
            // from the x axis.
            const double a = std::acos(std::clamp(std::sin(phi) * std::cos(lambda), -1.0, 1.0));
            // A negative angle is moved up by one full turn.
            double b = GetFia(std::sin(phi) * std::sin(lambda), std::cos(phi)) - CV_PI / 2;
            if (b < 0) b += 2 * CV_PI;
            // The angle a, from 0 to pi, spreads across the source's width, while b, from 0 to 2
            // pi, spreads down its height.
            const float x = static_cast<float>(CV_PI - a) * maxX / static_cast<float>(CV_PI);
            const float y = static_cast<float>(b) * maxY / static_cast<float>(2 * CV_PI);
            map[0] = std::clamp(x, 0.0f, maxX);
            map[1] = std::clamp(y, 0.0f, maxY);
        }
    }
    // The return value is the number of map rows written.
    return outH;
}
