/*
 * Builds the perspective-view tables of a fisheye lens and remaps frames through them. Each open
 * runs buildView once: it empties the handle, sizes the view from the focal length and the two
 * fields of view, allocates both tables and fills them row by row in parallel. Each view pixel
 * takes the lens point its pinhole ray lands on. The open forms differ only in where the lens
 * record and the radius function come from; processFisheye2CommonImage reads the tables an open
 * left, and closeFisheye2CommonImage frees them.
 */
#include "imagecore/fisheye_view.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdlib>

#include "imagecore/chart_render.h"
#include "imagecore/interp_kernels.h"

namespace {

// Rays closer to the axis than this are not rescaled, which keeps the centre pixel (d = 0) away
// from a division by zero.
constexpr double kViewOnAxis = 1e-10;
// Lens points within this many pixels of the lens-picture edge count as no source.
constexpr int kViewSafetyBorder = 4;
constexpr int kMaxViewSide = 32767;

// Frees the tables and zeroes the view size, which is the empty state every refused open leaves.
void emptyView(_fisheye2CommonImage_t* h) {
    closeFisheye2CommonImage(h);
    h->width = h->height = 0;
}

// View side for a field of view: trunc(2 F tan(fov/2)) + 1, lowest bit
// cleared; 0 when the field of view is outside (0, 180) or the side too large.
int viewSide(double focal, int fovDeg) {
    // Example: F = 500 and fov = 90 give trunc(2 * 500 * tan 45°) + 1 = 1001, cleared to 1000.
    if (fovDeg <= 0 || fovDeg >= 180) return 0;
    const double side = std::trunc(2 * focal * std::tan(fovDeg * CV_PI / 360)) + 1;
    return side > kMaxViewSide ? 0 : static_cast<int>(side) & ~1;
}

// Nearest whole pixel: the truncated value, plus one from a half up.
uint16_t nearest(double v) {
    // Only non-negative v reaches this, since buildView keeps x and y at least 4: 10.5 gives 11,
    // 10.49 gives 10.
    const int t = static_cast<int>(v);
    return static_cast<uint16_t>(v - t >= 0.5 ? t + 1 : t);
}

/* Builds the view; radiusOf(theta) is the lens radius in pixels of a ray at
 * angle theta from the axis. */
template <class RadiusOf>
int buildView(double scale, const fisheyeC_t* fc, _fisheye2CommonImage_t* h, RadiusOf radiusOf) {
    // Any earlier tables go first, so a later failure never leaves old tables paired with new
    // sizes.
    emptyView(h);
    h->srcWidth = fc->srcWidth;
    h->srcHeight = fc->srcHeight;
    h->extra = fc->extra;
    const double F = fc->radius * scale;
    // The negated test also refuses a NaN focal length.
    if (!(F > 0)) return 0;
    const int width = viewSide(F, h->hFovDeg), height = viewSide(F, h->vFovDeg);
    if (width <= 0 || height <= 0) return 0;
    const size_t pairs = static_cast<size_t>(width) * height * 2;
    // Both tables hold one (x, y) pair per view pixel; if either allocation fails, both are
    // released.
    h->map = static_cast<uint16_t*>(std::calloc(pairs, sizeof(uint16_t)));
    h->floatMap = static_cast<float*>(std::calloc(pairs, sizeof(float)));
    if (!h->map || !h->floatMap) {
        emptyView(h);
        return 0;
    }
    h->width = width;
    h->height = height;
    // Each row writes only its own entries, so the rows can be filled in parallel without locking.
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
        for (int i = rows.start; i < rows.end; ++i) {
            for (int j = 0; j < width; ++j) {
                const size_t k = static_cast<size_t>(i) * width + j;
                // The view centre is (width / 2, height / 2) in whole pixels; theta is the angle
                // of the pinhole ray through (dx, dy) at focal length F.
                const double dy = i - height / 2, dx = j - width / 2;
                const double d = std::sqrt(dx * dx + dy * dy), theta = std::atan(d / F);
                double ox = dx, oy = dy;
                if (std::fabs(theta) >= kViewOnAxis) {
                    const double rho = radiusOf(theta);
                    // Keeps the pixel's direction from the centre and replaces its distance d with
                    // the lens radius rho of the same ray angle.
                    ox = dx * rho / d;
                    oy = dy * rho / d;
                }
                const double x = fc->centerX + ox, y = fc->centerY + oy;
                if (x >= kViewSafetyBorder && y >= kViewSafetyBorder && x < h->srcWidth - kViewSafetyBorder &&
                    y < h->srcHeight - kViewSafetyBorder) {
                    h->floatMap[2 * k] = static_cast<float>(x);
                    h->floatMap[2 * k + 1] = static_cast<float>(y);
                    h->map[2 * k] = nearest(x);
                    h->map[2 * k + 1] = nearest(y);
                } else {
                    h->floatMap[2 * k] = h->floatMap[2 * k + 1] = kNoSourceFloat;
                    h->map[2 * k] = h->map[2 * k + 1] = kNoSourceIndex;
                }
            }
        }
    });
    return height;
}

}  // namespace

int openFisheye2CommonImage(double scale, fisheyeC_t* fc, _fisheye2CommonImage_t* h, int model, double* coeffs) {
    // A null handle returns 0 untouched; any other refusal still empties the handle.
    if (!h) return 0;
    if (!fc || model < kLensStereographic || model > kLensPolynomial || (model == kLensPolynomial && !coeffs)) {
        emptyView(h);
        return 0;
    }
    const double R = fc->radius;
    // R is captured by value; coeffs is read by lensRadius only for the polynomial model.
    return buildView(scale, fc, h, [=](double theta) { return lensRadius(model, theta, R, coeffs); });
}

int openFisheye2CommonImage(double scale, int srcW, int srcH, int radius, _fisheye2CommonImage_t* h, int model,
                            double* coeffs) {
    // The value-initialised record starts with every other field zero, including the rotation
    // angles and table pointers.
    fisheyeC_t fc{};
    fc.srcWidth = srcW;
    fc.srcHeight = srcH;
    fc.centerX = srcW >> 1;
    fc.centerY = srcH >> 1;
    fc.radius = radius;
    return openFisheye2CommonImage(scale, &fc, h, model, coeffs);
}

int openFisheye2CommonImage_non180(double scale, fisheyeC_t* fc, _fisheye2CommonImage_t* h, int /*model*/,
                                   double* coeffs) {
    return openFisheye2CommonImage(scale, fc, h, kLensPolynomial, coeffs);
}

int processFisheye2CommonImage(_fisheye2CommonImage_t* h, frame_t* src, frame_t* dst, bool bicubic) {
    if (!h || !h->map || !h->floatMap || h->width <= 0 || h->height <= 0) return -1;
    if (!frameHolds(src, h->srcWidth, h->srcHeight) || !frameHolds(dst, h->width, h->height)) return -1;
    forEachChartPixel(dst, h->width, h->height, [&](size_t k, int j, unsigned char* lumaRow, size_t chroma) {
        // Read as short, the no-source value 65535 becomes -1, so a negative x marks a pixel
        // without source.
        const short mx = static_cast<short>(h->map[2 * k]), my = static_cast<short>(h->map[2 * k + 1]);
        if (mx < 0) return;  // no source: dst keeps what it held
        if (bicubic) {
            const float fx = h->floatMap[2 * k], fy = h->floatMap[2 * k + 1];
            int8_t w[8];
            GetCoeff(w, fx, fy);
            lumaRow[j] = interpPix(src->Y, src->strideY, static_cast<short>(fx), static_cast<short>(fy), w);
        } else {
            lumaRow[j] = src->Y[static_cast<size_t>(my) * src->strideY + mx];
        }
        if (chroma == kNoChromaSample) return;
        // Chroma always comes from the nearest source pixel, halved to the chroma plane, even in
        // bicubic mode.
        const size_t from = static_cast<size_t>(my >> 1) * src->strideUV + (mx >> 1);
        dst->U[chroma] = src->U[from];
        dst->V[chroma] = src->V[from];
    });
    return 0;
}

// The view size is left as it was; only emptyView zeroes it.
void closeFisheye2CommonImage(_fisheye2CommonImage_t* h) {
    if (!h) return;
    std::free(h->map);
    std::free(h->floatMap);
    h->map = nullptr;
    h->floatMap = nullptr;
}
