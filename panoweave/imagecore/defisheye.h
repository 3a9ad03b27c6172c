/* Fisheye lens record, the five lens models and the lens charts built from
 * them (hemisphere, sphere band, ring to rectangle), remapping a YUV frame
 * through a chart, chart surgery and release. */
#ifndef PANOWEAVE_IMAGECORE_DEFISHEYE_H
#define PANOWEAVE_IMAGECORE_DEFISHEYE_H

#include <cstddef>
#include <cstdint>

#include "imagecore/frame.h"

// One fisheye lens. Fields srcWidth..roll are exactly the 72 bytes of a ".fc"
// lens file (little-endian); the three table pointers are run-time only and
// must be null before a builder runs (zero the whole record first).
struct fisheyeC_t {
    int32_t srcWidth;   // lens picture width
    int32_t srcHeight;  // lens picture height
    int32_t width;      // chart columns
    int32_t height;     // chart rows
    int32_t marginX;    // columns left out at the left and right of the chart
    int32_t marginY;    // rows left out at the top and bottom
    int32_t centerX;    // image-circle centre column in the lens picture
    int32_t centerY;    // image-circle centre row
    int32_t radius;     // image-circle radius R in pixels
    int32_t reserved;   // not used by the lens code
    double extra;       // not used by the lens models
    double yaw;         // first rotation angle, radians
    double pitch;       // second rotation angle, radians
    double roll;        // third rotation angle, radians
    uint16_t* map;      // (x, y) per chart pixel; 65535 in both = no source
    void* coeffTable;   // second table; freed by closeFisheyeC when set
    float* floatMap;    // (x, y) per chart pixel in lens pixels; 1e35 = no source
};

constexpr size_t kFisheyeHeadBytes = 72;  // bytes of a ".fc" lens file
static_assert(offsetof(fisheyeC_t, map) == kFisheyeHeadBytes, "lens file head is 72 bytes");

constexpr uint16_t kNoSourceIndex = 65535;  // no-source marker of the integer chart
constexpr float kNoSourceFloat = 1e35f;     // no-source marker of the float chart
constexpr float kNoSourceLimit = 100000.f;  // float x at or above this: no source

// Lens models: radius of a ray at angle theta (radians) from the optical axis.
enum LensModel {
    kLensStereographic = 1,
    kLensOrthographic = 2,
    kLensEquidistant = 3,
    kLensEquisolid = 4,
    kLensPolynomial = 5,
};

// c[0]*t + c[1]*t^2 + c[2]*t^3 + c[3]*t^4 + c[4]*t^5 + c[5]: fraction of R.
double polijisuan(double t, const double* c);
// rho(theta) in pixels for lens model 1..5 (coeffs used by model 5 only).
double lensRadius(int model, double theta, double radius, const double* coeffs);

// Lens-picture point (x, y) of the sphere-band pixel (row, col) of the
// record's chart: a = (90 - halfFov) degrees and b = pi - a in radians, M the
// record's rotation matrix, coeffs the six polynomial coefficients. Shared by
// the sphere-band chart and the panorama remap map, which must agree.
void sphereBandPoint(const double* M, const fisheyeC_t* fc, const double* coeffs, double a, double b, int row, int col,
                     double* x, double* y);
// The same for a whole row: cos and sin of every column's longitude come
// from bandColumnAngles; writes (x, y) pairs of fc->width columns to xy.
void bandColumnAngles(const fisheyeC_t* fc, double a, double b, double* cosPhi, double* sinPhi);
void sphereBandRow(const double* M, const fisheyeC_t* fc, const double* coeffs, int row, const double* cosPhi,
                   const double* sinPhi, float* xy);

// The builders leave the tables null when the allocation fails or the
// polynomial they need has no coefficients.
// Hemisphere chart: builds map and floatMap (margins rounded up to even).
void openFisheyeC(fisheyeC_t* fc, int model, double* coeffs);
// Sphere-band chart: builds floatMap only, always with the polynomial model.
void openFisheyeC_Non180(fisheyeC_t* fc, int model, double* coeffs, double halfFovDeg);
/* The same into the record's own floatMap, which must hold fc->width x
 * fc->height pairs (a map of an earlier lens of that size can be reused:
 * every pair is written). */
void fillSphereBandChart(fisheyeC_t* fc, double* coeffs, double halfFovDeg);
// Rows [firstRow, endRow) of the sphere-band chart into fc->floatMap.
void openFisheyeC_Non180_core(fisheyeC_t* fc, double* coeffs, double halfFovDeg, int firstRow, int endRow);
// Ring-to-rectangle charts (0 at the top row / maxAngle at the top row).
void openFisheyeC_rectangle(fisheyeC_t* fc, int model, double* coeffs, double maxAngleDeg);
void JiaoZhengChartMake_1_Camera(fisheyeC_t* fc, int model, double* coeffs, double maxAngleDeg);

// Remaps src through floatMap into dst (bicubic or nearest luma, nearest
// chroma). With margins dst is first shrunk in place. Pixels without source
// keep what dst held. 0 on success, -1 when there is no float chart or dst
// cannot hold the inner chart.
int processFisheyeC(fisheyeC_t* fc, frame_t* src, frame_t* dst, bool bicubic);

// Turns the chart by 90 degrees (dir 1 only); 0 on success, -1 otherwise.
int NiShiZhengChart(fisheyeC_t* fc, int dir);
// Keeps chart columns x0 .. x0+newWidth-1; 0 on success, -1 (chart unchanged)
// when that range is not inside the chart.
int clip_struct_yuyan_(fisheyeC_t* fc, int x0, int newWidth);
// Crops the chart to the columns that have a source on the middle row of the
// integer chart; -1 (chart unchanged) when there is no integer chart.
int RemoveHoriUnuseFC(fisheyeC_t* fc);
// Marks the first and last trunc(height*deg/180) rows of floatMap as no
// source; returns that row count.
int DeletePartChart(fisheyeC_t* fc, int deg);

// Frees the tables that are set and clears the pointers; null is ignored.
void closeFisheyeC(fisheyeC_t* fc);
// Frees the integer chart alone.
void closeFisheyeC_IntergerInfo(fisheyeC_t* fc);

#endif
