/* Single-lens live video correction: the output map built once at
 * initialisation and the per-frame NV12 mapping over row bands. */
#include "stitchers/single_lens_correction.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "imagecore/circle_api.h"
#include "imagecore/defisheye.h"
#include "imagecore/forked_job.h"
#include "imagecore/rotate.h"
#include "photometric/vignetting.h"
#include "stitchers/stitchers_api.h"

// The one correction record shared by every function below. InitSingleEyeJZ replaces and fills it,
// the per-frame calls read its maps, and CloseSingleEyeJZ empties them.
SingleEyeCorrection g_Handle_fish2comm_xyz;
// Rolling angle histories: the first kHistoryLength entries are used, with the newest at index
// kHistoryLength - 1.
int tuoluo_yaw[32];
int tuoluo_pitch[32];
int tuoluo_roll[32];

namespace {

// Appended directly to the folder passed to initialisation, so the folder string must end in a
// path separator.
constexpr char kLensRecordName[] = "fc_BackCamera1920_1080.fc";
// In degrees; buildMiddleMap keeps only directions within half of it, 101 degrees from the axis.
constexpr int kLensFieldOfView = 202;
// Passed with the angle to polijisuan; its result, times the circle radius, is the distance from
// the circle centre.
constexpr double kBackLensPolynomial[6] = {0.7859678741,  -0.0502466173, 0.0781349705,
                                           -0.0982418059, 0.0171569786,  -0.0007285387};
// Sources within this many pixels of the portrait picture's border are not read.
constexpr float kBorder = 4;
// Bounds the row bands and the job and worker arrays of one frame.
constexpr int kMaxThreads = 16;
// Largest side of any picture or table; keeps positions inside signed 16 bits.
constexpr int kMaxSide = 16384;
// Number of entries kept in each angle history.
constexpr int kHistoryLength = 10;

SingleEyeCorrection& record() { return g_Handle_fish2comm_xyz; }

// Accepts even sides from 2 to kMaxSide: 1080 passes, 1081 fails.
bool validSide(int v) { return v >= 2 && v <= kMaxSide && v % 2 == 0; }

/* Smallest multiple of 4 not below trunc(v). */
int upToMultipleOf4(double v) { return (static_cast<int>(v) + 3) & ~3; }

struct CircleEstimate {
    int x, y, radius;
};

/* The circle of the lens record refined on the frame turned to portrait. */
CircleEstimate refineCircle(const CircleEstimate& stored, const unsigned char* frame, bool convertFrame) {
    const SingleEyeCorrection& g = record();
    // A landscape picture of longSide x shortSide, zeroed so that without a frame to convert the
    // detection runs on black.
    IplImage* landscape = cvCreateImage(cvSize(g.longSide(), g.shortSide()), IPL_DEPTH_8U, 3);
    cvZero(landscape);
    if (convertFrame && frame) NV21_T_RGB(g.longSide(), g.shortSide(), const_cast<unsigned char*>(frame), landscape);
    IplImage* portrait = _ReldRotate(landscape, -90);  // releases landscape
    // The estimate starts at the stored centre with 0.89 of the stored radius and is passed to the
    // detection as its output.
    CircleEstimate found{stored.x, stored.y, static_cast<int>(stored.radius * 0.89)};
    vemoCircleDetect(portrait, stored.x, stored.y, stored.radius, 1.0f, found.x, found.y, found.radius);
    cvReleaseImage(&portrait);
    return found;
}

/* Direction of every corrected pixel in the rectilinear view, scaled to
 * the circle radius. */
void buildDirections(SingleEyeCorrection& g, double focal) {
    const int w = g.correctedWidth, h = g.correctedHeight;
    const double radius = g.circleRadius;
    g.directions.assign(static_cast<size_t>(w) * h * 3, 0.0f);
    float* d = g.directions.data();
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j, d += 3) {
            // Offsets from the centre use integer halves: with w 4, column 0 is -2 and column 3 is
            // 1.
            const double x = j - w / 2, y = i - h / 2;
            // The angle from the axis comes from distance over focal: at a distance equal to focal
            // it is 45 degrees.
            const double dist = std::sqrt(x * x + y * y), t = std::atan(dist / focal);
            // At the centre the distance is 0, so the direction is set directly to (0, 0, radius)
            // instead of dividing by 0.
            if (std::fabs(t) < 1e-10) {
                d[0] = static_cast<float>(x), d[1] = static_cast<float>(y), d[2] = static_cast<float>(radius);
                continue;
            }
            // Scaling keeps every direction on the sphere of the circle radius: x and y together
            // reach radius·sin t and z is radius·cos t.
            const double s = radius * std::sin(t) / dist;
            d[0] = static_cast<float>(x * s), d[1] = static_cast<float>(y * s);
            d[2] = static_cast<float>(radius * std::cos(t));
        }
}

/* Landscape source position of every corrected pixel through the lens
 * model; (-1, -1) beyond half the lens's field of view or near the border. */
void buildMiddleMap(SingleEyeCorrection& g) {
    const size_t pixels = g.directions.size() / 3;
    // Entries stay -1, the mark for no source, wherever a direction is dropped below.
    g.middleMap.assign(pixels * 2, -1.0f);
    const float radius = static_cast<float>(g.circleRadius);
    const float halfFov = static_cast<float>(g.lensFieldOfView * CV_PI / 360.0);
    const float portraitWidth = static_cast<float>(g.shortSide()), portraitHeight = static_cast<float>(g.longSide());
    for (size_t p = 0; p < pixels; ++p) {
        const float X = g.directions[3 * p], Y = g.directions[3 * p + 1], Z = g.directions[3 * p + 2];
        // acos recovers the angle from the axis; the clamp stops rounding just above 1 from giving
        // NaN.
        const float t = std::acos(std::clamp(Z / radius, -1.0f, 1.0f));
        // Written negated so that a NaN angle is dropped too.
        if (!(t < halfFov)) continue;
        float dx = X, dy = Y;
        if (std::fabs(t) >= 1e-6f) {
            // The lens model gives the distance rho from the circle centre, and k stretches the
            // direction's x and y to that length; at the centre the direction is kept as it is.
            const float rho = static_cast<float>(radius * polijisuan(t, g.lensPolynomial));
            const float k = rho / std::sqrt(X * X + Y * Y);
            dx = X * k, dy = Y * k;
        }
        // The portrait point (u, v) is the landscape frame's point (v, short side - 1 - u); the border
        // is measured there, so that no read falls on the frame's outer 4 rows or columns.
        const float x = g.circleY + dy, y = portraitWidth - 1 - (g.circleX + dx);
        // Drops sources within kBorder of the landscape frame's edges: x must lie in [4, longSide
        // - 4) and y in [4, shortSide - 4).
        if (x < kBorder || y < kBorder || x >= portraitHeight - kBorder || y >= portraitWidth - kBorder) continue;
        g.middleMap[2 * p] = x;
        g.middleMap[2 * p + 1] = y;
    }
}

/* Copies the chroma pair of source position (x, y) to output (row, col). */
inline void copyChroma(const uint8_t* srcChroma, int srcStride, int x, int y, uint8_t* dstChroma, int dstStride,
                       int row, int col) {
    // The chroma row is y / 2, and x & ~1 picks the even byte of the pair: x 7, y 5 reads row 2,
    // bytes 6 and 7. The output column is used as given, so callers pass even columns.
    const uint8_t* from = srcChroma + static_cast<size_t>(y / 2) * srcStride + (x & ~1);
    uint8_t* to = dstChroma + static_cast<size_t>(row / 2) * dstStride + col;
    to[0] = from[0];
    to[1] = from[1];
}

/* Source (row, column) of output (r, c) of the quarter turn left. */
inline void turnLeftSource(int r, int c, int srcWidth, int srcHeight, int dstWidth, int dstHeight, int& row,
                           int& column) {
    // Output column c maps linearly onto source rows, and output row r, reversed, onto source
    // columns. For 1080 output columns over 1920 source rows, column 1079 reads row 1919 and
    // column 0 reads row 0. Output sides must be at least 2, or this divides by 0.
    row = static_cast<int>(static_cast<float>(c * (srcHeight - 1.0) / (dstWidth - 1)));
    column = static_cast<int>(static_cast<float>((dstHeight - 1 - r) * (srcWidth - 1.0) / (dstHeight - 1)));
}

/* Composes the intermediate map with the quarter turn into the output maps. */
void composeOutputMaps(SingleEyeCorrection& g) {
    const int w = g.outputWidth, h = g.outputHeight;
    // The float map keeps every entry, with -1 for no source; the 16-bit map keeps only positions
    // inside the landscape frame and -1 elsewhere.
    g.outputMap.assign(static_cast<size_t>(w) * h * 2, -1.0f);
    g.packedMap.assign(static_cast<size_t>(w) * h * 2, -1);
    const float maxX = static_cast<float>(g.longSide() - 1), maxY = static_cast<float>(g.shortSide() - 1);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int row, column;
            turnLeftSource(r, c, g.correctedWidth, g.correctedHeight, w, h, row, column);
            const size_t from = (static_cast<size_t>(row) * g.correctedWidth + column) * 2;
            const size_t to = (static_cast<size_t>(r) * w + c) * 2;
            const float x = g.middleMap[from], y = g.middleMap[from + 1];
            g.outputMap[to] = x;
            g.outputMap[to + 1] = y;
            if (x < 0 || x > maxX || y < 0 || y > maxY) continue;
            // Truncated to whole pixels; kMaxSide keeps them within 16 bits.
            g.packedMap[to] = static_cast<int16_t>(x);
            g.packedMap[to + 1] = static_cast<int16_t>(y);
        }
}

struct InitRequest {
    int outWidth, outHeight, sourceWidth, sourceHeight, viewAngle;
    double focalScale;
};

bool validRequest(const InitRequest& q) {
    // A view angle of 1 to 179 keeps the tangent of the half angle finite and positive; the focal
    // scale must be positive and finite.
    return validSide(q.outWidth) && validSide(q.outHeight) && validSide(q.sourceWidth) && validSide(q.sourceHeight) &&
           q.viewAngle >= 1 && q.viewAngle <= 179 && q.focalScale > 0 && std::isfinite(q.focalScale);
}

}  // namespace

// Both sides are taken from the landscape frame, whatever order the source width and height came
// in.
int SingleEyeCorrection::longSide() const { return std::max(sourceWidth, sourceHeight); }
int SingleEyeCorrection::shortSide() const { return std::min(sourceWidth, sourceHeight); }

void InitSingleEyeJZ(int outWidth, int outHeight, int* correctedWidth, int* correctedHeight, char* folder,
                     unsigned char* frame, int convertFrame, int sourceWidth, int sourceHeight, int keptAngle,
                     int viewAngle, double focalScale) {
    // Replacing the record frees the tables of an earlier initialisation.
    SingleEyeCorrection& g = record() = SingleEyeCorrection{};
    // Clears the first 30 entries of each history, which covers the kHistoryLength entries in use.
    for (int i = 0; i < 30; ++i) tuoluo_yaw[i] = tuoluo_pitch[i] = tuoluo_roll[i] = 0;
    std::copy(std::begin(kBackLensPolynomial), std::end(kBackLensPolynomial), g.lensPolynomial);
    g.lensFieldOfView = kLensFieldOfView;
    g.focalScale = focalScale;
    g.sourceWidth = sourceWidth;
    g.sourceHeight = sourceHeight;
    // Any early return from here on leaves every map empty, so the per-frame calls do nothing
    // until an initialisation succeeds.
    if (!folder || !validRequest({outWidth, outHeight, sourceWidth, sourceHeight, viewAngle, focalScale})) return;

    int stored[5];
    // The third to fifth stored values are the circle centre and radius; a nonzero return ends
    // initialisation.
    if (ReadCircleInfo((std::string(folder) + kLensRecordName).c_str(), stored) != 0) return;
    // convertFrame must be exactly 1 for the frame to be used.
    const CircleEstimate circle = refineCircle({stored[2], stored[3], stored[4]}, frame, convertFrame == 1);
    g.circleX = circle.x, g.circleY = circle.y, g.circleRadius = circle.radius;
    g.keptAngle = keptAngle;
    g.viewAngle = viewAngle;

    const double focal = g.circleRadius * focalScale;
    const double halfView = viewAngle * CV_PI / 360.0;
    // Half angle of the narrow side for a 3840 x 2160 aspect: a view angle of 90 gives a tangent
    // of 0.5625, about 29.4 degrees.
    const double halfNarrow = std::atan(std::tan(halfView) * 2160.0 / 3840.0);
    // Corrected sides come from the focal length, the tall side from the view angle. A radius of
    // 800 with focal scale 0.5 gives focal 400, height 800 and width 450, rounded up to 800 and
    // 452.
    const double height = focal * std::tan(halfView) * 2, width = focal * std::tan(halfNarrow) * 2;
    // The negated test also catches a NaN height.
    if (g.circleRadius <= 0 || !(height >= 4) || height > kMaxSide || width < 4) return;
    g.correctedHeight = upToMultipleOf4(height);
    g.correctedWidth = upToMultipleOf4(width);
    if (correctedWidth) *correctedWidth = g.correctedWidth;
    if (correctedHeight) *correctedHeight = g.correctedHeight;
    g.outputWidth = outWidth;
    g.outputHeight = outHeight;

    // Order matters. The directions feed the middle map, which the angle call builds here because
    // no frames are passed. The middle map then feeds the output maps, which the rotation call
    // composes when given the record's sizes. Only after both steps are the intermediate tables
    // freed.
    buildDirections(g, focal);
    processSingleEyeJZ_KeepHoriz(nullptr, nullptr, 0, 0, 0);
    yuv_nv12_RotationLeftAndResize(nullptr, g.correctedWidth, g.correctedHeight, nullptr, outWidth, outHeight);
    g.directions = {};
    g.middleMap = {};
}

void processSingleEyeJZ_KeepHoriz(unsigned char* src, unsigned char* dst, int yaw, int pitch, int roll) {
    // A roll beyond ±90 is folded over: roll 120 with pitch 10 becomes roll 300 with pitch 170.
    if (std::abs(roll) > 90 && std::abs(roll) <= 180) {
        pitch = 180 - pitch;
        roll += 180;
    }
    // Near straight up, roll is dropped; this test sees the folded pitch before it is negated.
    if (pitch >= 87 && pitch <= 90) roll = 0;
    pitch = -pitch;
    // Each history moves one step toward index 0, dropping its oldest entry, and the new angles go
    // in last.
    for (int* history : {tuoluo_yaw, tuoluo_pitch, tuoluo_roll})
        std::copy(history + 1, history + kHistoryLength, history);
    tuoluo_yaw[kHistoryLength - 1] = yaw;
    tuoluo_pitch[kHistoryLength - 1] = pitch;
    tuoluo_roll[kHistoryLength - 1] = roll;
    // The direction table exists only inside initialisation, which passes
    // no frames: there the call builds the intermediate map.
    if (!record().directions.empty()) buildMiddleMap(record());
}

void yuv_nv12_RotationLeftAndResize(unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                                    int dstHeight) {
    if (srcWidth < 2 || srcHeight < 2 || dstWidth < 2 || dstHeight < 2) return;
    SingleEyeCorrection& g = record();
    // Maps are composed only while the middle map exists and the sizes match the record, which
    // happens inside initialisation.
    if (!g.middleMap.empty() && srcWidth == g.correctedWidth && srcHeight == g.correctedHeight &&
        dstWidth == g.outputWidth && dstHeight == g.outputHeight)
        composeOutputMaps(g);
    // Without frames the call ends after composing the maps.
    if (!src || !dst) return;
    const uint8_t* srcChroma = src + static_cast<size_t>(srcWidth) * srcHeight;
    uint8_t* dstChroma = dst + static_cast<size_t>(dstWidth) * dstHeight;
    for (int r = 0; r < dstHeight; ++r)
        for (int c = 0; c < dstWidth; ++c) {
            int row, column;
            // Nearest neighbour: each output pixel copies the source pixel found by the
            // quarter-turn mapping.
            turnLeftSource(r, c, srcWidth, srcHeight, dstWidth, dstHeight, row, column);
            dst[static_cast<size_t>(r) * dstWidth + c] = src[static_cast<size_t>(row) * srcWidth + column];
            // Chroma is copied once per 2 x 2 output block, and only when both bytes of the output
            // pair and of the source pair lie inside.
            if (r % 2 == 0 && c % 2 == 0 && c + 1 < dstWidth && (column | 1) < srcWidth)
                copyChroma(srcChroma, srcWidth, column, row, dstChroma, dstWidth, r, c);
        }
}

void xiancheng_thread_nv12_chazhi(_jzNV12ImgData* job) {
    // Reads the 16-bit map, whose rows hold outWidth pairs; the job covers rows firstRow to
    // lastRow inclusive.
    const int16_t* map = record().packedMap.data();
    for (int r = job->firstRow; r <= job->lastRow; ++r) {
        const int16_t* entry = map + static_cast<size_t>(r) * job->outWidth * 2;
        uint8_t* luma = job->dstLuma + static_cast<size_t>(r) * job->outWidth;
        for (int c = 0; c < job->outWidth; ++c, entry += 2) {
            const int x = entry[0], y = entry[1];
            // x below 1 covers the -1 entries and column 0: luma becomes black there and chroma is
            // left as it was.
            if (x < 1) {
                luma[c] = 0;
                continue;
            }
            // Source rows are srcLong bytes long, the landscape frame's row length.
            luma[c] = job->srcLuma[static_cast<size_t>(y) * job->srcLong + x];
            if (r % 2 == 0 && c % 2 == 0)
                copyChroma(job->srcChroma, job->srcLong, x, y, job->dstChroma, job->outWidth, r, c);
        }
    }
}

// Adapter that takes an untyped job pointer, matching the thread entry signature.
void* ThreadProc_chazhi_Img_nv12(void* job) {
    xiancheng_thread_nv12_chazhi(static_cast<_jzNV12ImgData*>(job));
    return nullptr;
}

RowBands splitIntoBands(int rows, int threads) {
    // The thread count is clamped to 1 through min(16, rows). The band height is rows / count + 1,
    // made even, so each band starts on an even row and owns whole chroma rows.
    const int count = std::clamp(threads, 1, std::min(kMaxThreads, std::max(rows, 1)));
    const int height = ((rows / count) + 1) & ~1;
    // Even bands may be taller than rows / count: drop bands that would start past the last row.
    return {std::min(count, (rows + height - 1) / height), height};
}

void ios_wujiabian_chazhi(unsigned char* src, unsigned char* dst, int threads) {
    const SingleEyeCorrection& g = record();
    // Both maps are required, so before initialisation or after closing the call does nothing.
    if (g.packedMap.empty() || g.outputMap.empty() || !src || !dst) return;
    const int w = g.outputWidth, h = g.outputHeight;
    const RowBands bands = splitIntoBands(h, threads);
    _jzNV12ImgData jobs[kMaxThreads];
    ForkedJob workers[kMaxThreads];
    for (int k = 0; k < bands.count; ++k) {
        // The last band runs to the final row, taking whatever is left.
        const int last = k + 1 == bands.count ? h - 1 : k * bands.height + bands.height - 1;
        jobs[k] = {dst,
                   dst + static_cast<size_t>(w) * h,
                   w,
                   h,
                   src,
                   src + static_cast<size_t>(g.longSide()) * g.shortSide(),
                   g.longSide(),
                   g.shortSide(),
                   k * bands.height,
                   last};
        // Each worker gets a pointer to its own job, which stays alive in this frame until the
        // joins below.
        workers[k].start([job = &jobs[k]] { ThreadProc_chazhi_Img_nv12(job); });
    }
    // Every worker is joined before returning, so dst is complete when the call ends.
    for (int k = 0; k < bands.count; ++k) workers[k].join();
}

void ios_wujiabian_chazhi_step_middle(unsigned char* src, unsigned char* dst) {
    const SingleEyeCorrection& g = record();
    // The middle map exists only during initialisation, so outside it this returns at once.
    if (g.middleMap.empty() || !src || !dst) return;
    const int w = g.correctedWidth, h = g.correctedHeight;
    const uint8_t* srcChroma = src + static_cast<size_t>(g.longSide()) * g.shortSide();
    uint8_t* dstChroma = dst + static_cast<size_t>(w) * h;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const float* entry = &g.middleMap[(static_cast<size_t>(r) * w + c) * 2];
            // Positions are truncated; -1 entries and column 0 leave the output pixel and its
            // chroma untouched.
            const int x = static_cast<int>(entry[0]), y = static_cast<int>(entry[1]);
            if (x < 1) continue;
            dst[static_cast<size_t>(r) * w + c] = src[static_cast<size_t>(y) * g.longSide() + x];
            if (r % 2 == 0 && c % 2 == 0) copyChroma(srcChroma, g.longSide(), x, y, dstChroma, w, r, c);
        }
}

void CloseSingleEyeJZ() {
    SingleEyeCorrection& g = record();
    // Frees all four tables but keeps the sizes and the circle; the per-frame calls then return
    // early.
    g.directions = {};
    g.middleMap = {};
    g.outputMap = {};
    g.packedMap = {};
}

void NV12Resize(unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth, int dstHeight) {
    if (!src || !dst || srcWidth < 2 || srcHeight < 2 || dstWidth < 2 || dstHeight < 2) return;
    const uint8_t* srcChroma = src + static_cast<size_t>(srcWidth) * srcHeight;
    uint8_t* dstChroma = dst + static_cast<size_t>(dstWidth) * dstHeight;
    for (int r = 0; r < dstHeight; ++r) {
        // The 0.01 keeps the source position below the last row and column, so the +1 neighbours
        // stay inside: with 4 source columns the position never exceeds 2.99, so x0 is at most 2.
        const float fy = static_cast<float>((srcHeight - 1 - 0.01) * r / (dstHeight - 1));
        // Fractions become 7-bit weights whose four products sum to 128 × 128 = 2^14, which the
        // shift removes; a position of 1.495 gives x0 1 and a weight of 63.
        const int y0 = static_cast<int>(fy), ay = static_cast<int>((fy - y0) * 128);
        const uint8_t* row0 = src + static_cast<size_t>(y0) * srcWidth;
        const uint8_t* row1 = row0 + srcWidth;
        for (int c = 0; c < dstWidth; ++c) {
            const float fx = static_cast<float>((srcWidth - 1 - 0.01) * c / (dstWidth - 1));
            const int x0 = static_cast<int>(fx), ax = static_cast<int>((fx - x0) * 128);
            const int v = (row0[x0] * (128 - ax) * (128 - ay) + row0[x0 + 1] * ax * (128 - ay) +
                           row1[x0] * (128 - ax) * ay + row1[x0 + 1] * ax * ay) >>
                          14;
            dst[static_cast<size_t>(r) * dstWidth + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            // Chroma is taken nearest-neighbour from the top-left source pixel of each even output
            // pixel.
            if (r % 2 == 0 && c % 2 == 0 && c + 1 < dstWidth)
                copyChroma(srcChroma, srcWidth, x0, y0, dstChroma, dstWidth, r, c);
        }
    }
}

namespace {

/* True when bgr is an 8-bit three-channel picture of at least w x h. */
bool holdsPicture(const IplImage* bgr, unsigned w, unsigned h) {
    // The picture may be larger than w x h; only its top-left part is written.
    return bgr && bgr->imageData && bgr->depth == IPL_DEPTH_8U && bgr->nChannels == 3 &&
           static_cast<unsigned>(bgr->width) >= w && static_cast<unsigned>(bgr->height) >= h;
}

}  // namespace

void NV21_T_RGB(unsigned int width, unsigned int height, unsigned char* frame, IplImage* bgr) {
    if (!frame || !holdsPicture(bgr, width, height)) return;
    // The packed conversion writes rows bottom-up; they are put back top-down.
    std::vector<unsigned char> packed(static_cast<size_t>(width) * height * 3);
    // The packed buffer holds width x height x 3 bytes with no padding, which is why its rows are
    // copied one at a time into the picture's widthStep rows.
    NV21_T_RGB(width, height, frame, packed.data());
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (unsigned r = 0; r < height; ++r)
        std::memcpy(bgr->imageData + static_cast<size_t>(r) * bgr->widthStep,
                    packed.data() + (height - 1 - r) * rowBytes, rowBytes);
}

void y_2_RGB(unsigned int width, unsigned int height, unsigned char* luma, IplImage* bgr) {
    if (!luma || !holdsPicture(bgr, width, height)) return;
    // Each grey value is written to all three channels.
    for (unsigned r = 0; r < height; ++r) {
        unsigned char* out = reinterpret_cast<unsigned char*>(bgr->imageData) + static_cast<size_t>(r) * bgr->widthStep;
        for (unsigned c = 0; c < width; ++c, out += 3)
            out[0] = out[1] = out[2] = luma[static_cast<size_t>(r) * width + c];
    }
}

void kaMatrixMultiply(double a[3][3], double b[3][3], double c[3][3]) {
    // The product is built in a temporary and copied at the end, so c may be the same matrix as a
    // or b.
    double product[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) product[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    std::memcpy(c, product, sizeof product);
}
