#include "imagecore/cylinder_distortion.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

#include "imagecore/chart_render.h"
#include "imagecore/defisheye.h"
#include "imagecore/interp_kernels.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"

namespace {

constexpr int kCylinderSafetyBorder = 4;  // source points this close to the border have no source
constexpr int kMaxCylinderSide = 32767;   // integer charts hold source positions as int16
constexpr int kSearchReach = 4;           // scaled charts search up to this many picture sizes
constexpr size_t kChartHeadBytes = 16;

constexpr int kNoHeader = 1111;
constexpr int kNoChartData = 1113;

/* The tables both handles carry, by reference to the handle's fields. */
struct ChartTables {
    int srcWidth, srcHeight, width, height;
    uint16_t*& map;
    int8_t*& weights;
    uint8_t*& fractions;
    float*& floatMap;

    size_t pixels() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

template <class Handle>
ChartTables tablesOf(Handle* h) {
    return {h->srcWidth, h->srcHeight, h->width, h->height, h->map, h->weights, h->fractions, h->floatMap};
}

void freeTables(const ChartTables& t) {
    std::free(t.map);
    std::free(t.weights);
    std::free(t.fractions);
    std::free(t.floatMap);
    t.map = nullptr;
    t.weights = nullptr;
    t.fractions = nullptr;
    t.floatMap = nullptr;
}

// The integer tables (and the float chart when withFloats), zeroed.
bool allocateTables(const ChartTables& t, bool withFloats) {
    const size_t n = t.pixels();
    if (n == 0) return false;
    t.map = static_cast<uint16_t*>(std::calloc(n * 2, sizeof(uint16_t)));
    t.weights = static_cast<int8_t*>(std::calloc(n * 8, 1));
    t.fractions = static_cast<uint8_t*>(std::calloc(n * 2, 1));
    if (withFloats) t.floatMap = static_cast<float*>(std::calloc(n * 2, sizeof(float)));
    if (t.map && t.weights && t.fractions && t.floatMap) return true;
    freeTables(t);
    return false;
}

bool insideSafetyBorder(const ChartTables& t, double x, double y) {
    return x >= kCylinderSafetyBorder && y >= kCylinderSafetyBorder && x < t.srcWidth - kCylinderSafetyBorder &&
           y < t.srcHeight - kCylinderSafetyBorder;
}

// Fills the integer tables of pixel k for the source point (x, y); false
// (no source marked) when the point is not inside the safety border.
bool storeIntegerEntry(const ChartTables& t, size_t k, double x, double y) {
    if (!insideSafetyBorder(t, x, y)) {
        t.map[2 * k] = t.map[2 * k + 1] = kNoSourceIndex;
        return false;
    }
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    t.map[2 * k] = static_cast<uint16_t>(ix);
    t.map[2 * k + 1] = static_cast<uint16_t>(iy);
    t.fractions[2 * k] = static_cast<uint8_t>(128 * (x - ix));
    t.fractions[2 * k + 1] = static_cast<uint8_t>(128 * (y - iy));
    GetCoeff(t.weights + 8 * k, x, y);
    return true;
}

void storeFloatEntry(const ChartTables& t, size_t k, double x, double y) {
    t.floatMap[2 * k] = static_cast<float>(x);
    t.floatMap[2 * k + 1] = static_cast<float>(y);
}

// Fills every row of the tables from sourceOf(row, column, &x, &y) on
// OpenCV's thread pool; with markFloats a pixel without source also gets
// (1e35, 1e35) in the float chart. The integer entries come from the
// position as the float chart holds it, so a chart saved as float files and
// loaded again has the same integer tables.
template <class SourceOf>
void fillTables(const ChartTables& t, bool markFloats, SourceOf sourceOf) {
    cv::parallel_for_(cv::Range(0, t.height), [&](const cv::Range& rows) {
        for (int i = rows.start; i < rows.end; ++i) {
            for (int j = 0; j < t.width; ++j) {
                const size_t k = static_cast<size_t>(i) * t.width + j;
                double exactX, exactY;
                sourceOf(i, j, &exactX, &exactY);
                const float x = static_cast<float>(exactX), y = static_cast<float>(exactY);
                const bool inside = storeIntegerEntry(t, k, x, y);
                if (inside || !markFloats)
                    storeFloatEntry(t, k, x, y);
                else
                    storeFloatEntry(t, k, kNoSourceFloat, kNoSourceFloat);
            }
        }
    });
}

// Remaps src through the integer tables into dst: bilinear (mode 1) or
// bicubic luma, nearest chroma on even rows and columns; pixels without
// source get Y = 0 and U = V = fill.
int remapFrame(const ChartTables& t, const frame_t* src, frame_t* dst, uint8_t mode, uint8_t fill) {
    if (!t.map || !t.weights || !t.fractions || t.width <= 0 || t.height <= 0) return -1;
    if (!frameHolds(src, t.srcWidth, t.srcHeight) || !frameHolds(dst, t.width, t.height)) return -1;
    forEachChartPixel(dst, t.width, t.height, [&](size_t k, int j, unsigned char* lumaRow, size_t chroma) {
        const short x = static_cast<short>(t.map[2 * k]), y = static_cast<short>(t.map[2 * k + 1]);
        const bool hasSource = x >= 0;
        if (!hasSource)
            lumaRow[j] = 0;
        else if (mode == 1)
            lumaRow[j] = interpPix_BiLinear(src->Y, src->strideY, x, y, t.fractions[2 * k], t.fractions[2 * k + 1]);
        else
            lumaRow[j] = interpPix(src->Y, src->strideY, x, y, t.weights + 8 * k);
        if (chroma == kNoChromaSample) return;
        const size_t from = hasSource ? static_cast<size_t>(y >> 1) * src->strideUV + (x >> 1) : 0;
        dst->U[chroma] = hasSource ? src->U[from] : fill;
        dst->V[chroma] = hasSource ? src->V[from] : fill;
    });
    return 0;
}

bool validSide(int side, int least) { return side >= least && side <= kMaxCylinderSide; }

void emptyDistortion(Distortion_Trans* h) {
    closeDistronTrans(h);
    h->srcWidth = h->srcHeight = h->width = h->height = 0;
}

// Starts an open: records the coefficients and the source size, releases
// the tables of an earlier open.
void beginDistortion(Distortion_Trans* h, int w, int hgt, double k1, double k2) {
    emptyDistortion(h);
    h->k1 = k1;
    h->k2 = k2;
    h->srcWidth = w;
    h->srcHeight = hgt;
}

/* The output scale of the scaled charts: cx0 / t for the first whole t above
 * cx0 whose distorted radius reaches cx0 - 4; 0 when none does within the
 * search reach. */
double scaledChartScale(int w, int hgt, double k1, double k2) {
    const int cx0 = w >> 1;
    const double limit = cx0 + static_cast<double>(kSearchReach) * std::max(w, hgt);
    for (double t = cx0 + 1; t <= limit; t += 1) {
        double ox, oy;
        maping(0, t, 0, 0, k1, k2, &ox, &oy);
        if (ox >= cx0 - kCylinderSafetyBorder) return cx0 / t;
    }
    return 0;
}

// Output rows of the scaled charts at scale sigma.
int scaledChartHeight(int hgt, double sigma, double k1, double k2) {
    const int cy0 = hgt >> 1;
    for (int u = 1;; ++u) {
        double ox, oy;
        maping(u / sigma, 0, 0, 0, k1, k2, &ox, &oy);
        if (oy >= cy0 - kCylinderSafetyBorder) return std::min(2 * u, hgt);
        if (2 * u >= hgt) return hgt;
    }
}

// Output columns of the widened chart: twice the first half-width whose
// distorted point on the chart's top row reaches the border, else w.
int widenedChartWidth(int w, int height, double sigma, double k1, double k2) {
    const int cx0 = w >> 1;
    const double v = (height / 2) / sigma;
    for (int n = 0; n < cx0; ++n) {
        double ox, oy;
        maping(v, (n + cx0) / sigma, 0, 0, k1, k2, &ox, &oy);
        if (ox >= cx0 - kCylinderSafetyBorder) return 2 * (cx0 + n);
    }
    return w;
}

// Builds the tables of a scaled chart whose size is already set.
void fillScaledChart(Distortion_Trans* h, double sigma) {
    const ChartTables t = tablesOf(h);
    if (!allocateTables(t, true)) {
        emptyDistortion(h);
        return;
    }
    const int cx0 = h->srcWidth >> 1, cy0 = h->srcHeight >> 1, cx = h->width >> 1, cy = h->height >> 1;
    const double k1 = h->k1, k2 = h->k2;
    fillTables(t, true, [=](int i, int j, double* x, double* y) {
        double ox, oy;
        maping((i - cy) / sigma, (j - cx) / sigma, 0, 0, k1, k2, &ox, &oy);
        *x = ox + cx0;
        *y = oy + cy0;
    });
}

// Common start of the two scaled charts; the scale, or 0 (handle empty).
double beginScaledChart(Distortion_Trans* h, int w, int hgt, double k1, double k2) {
    if (!h) return 0;
    beginDistortion(h, w, hgt, k1, k2);
    const double sigma = validSide(w, 2) && validSide(hgt, 2) ? scaledChartScale(w, hgt, k1, k2) : 0;
    if (!(sigma > 0)) {
        emptyDistortion(h);
        return 0;
    }
    h->width = w;
    h->height = scaledChartHeight(hgt, sigma, k1, k2);
    return sigma;
}

}  // namespace

void openCyclinderTrans(CyclinderTrans* h, int w, int hgt, int fovDeg) {
    if (!h) return;
    closeCyclinderTrans(h);
    h->srcWidth = h->srcHeight = h->width = h->height = 0;
    h->fovDeg = fovDeg;
    h->fovRad = fovDeg * CV_PI / 180;
    if (fovDeg <= 0 || fovDeg >= 180 || !validSide(w, 1) || !validSide(hgt, 1)) return;
    const double f = w / (2 * std::tan(h->fovRad / 2));
    const double cylinderWidth = std::trunc(f * h->fovRad) + 7;
    if (cylinderWidth > kMaxCylinderSide) return;
    h->srcWidth = w;
    h->srcHeight = h->height = hgt;
    h->width = static_cast<int>(cylinderWidth) & ~7;
    const ChartTables t = tablesOf(h);
    if (!allocateTables(t, true)) {
        h->srcWidth = h->srcHeight = h->width = h->height = 0;
        return;
    }
    const double fovRad = h->fovRad, halfW = w / 2.0, halfH = hgt / 2.0;
    const int halfWInt = w / 2;
    fillTables(t, false, [=](int i, int j, double* x, double* y) {
        *x = f * std::tan(j / f - fovRad / 2) + halfW;
        *y = (i - halfH) * std::sqrt((*x - halfWInt) * (*x - halfWInt) + f * f) / f + halfH;
    });
}

int processCyclinderTrans(CyclinderTrans* h, frame_t* src, frame_t* dst, uint8_t mode) {
    if (!h) return -1;
    return remapFrame(tablesOf(h), src, dst, mode, 0);
}

void closeCyclinderTrans(CyclinderTrans* h) {
    if (h) freeTables(tablesOf(h));
}

void maping(double a, double b, double c, double d, double k1, double k2, double* ox, double* oy) {
    const double u = b - c, v = a - d;
    const double r2 = u * u + v * v;
    const double s = k1 * r2 + k2 * r2 * r2;
    *ox = u * (1 + s);
    *oy = v * (1 + s);
}

void openDistronTrans(Distortion_Trans* h, int w, int hgt, double k1, double k2) {
    if (!h) return;
    beginDistortion(h, w, hgt, k1, k2);
    if (!validSide(w, 1) || !validSide(hgt, 1)) return emptyDistortion(h);
    h->width = w;
    h->height = hgt;
    const ChartTables t = tablesOf(h);
    if (!allocateTables(t, true)) return emptyDistortion(h);
    const int cx = w >> 1, cy = hgt >> 1;
    fillTables(t, false, [=](int i, int j, double* x, double* y) {
        const double u = j - cx, v = i - cy, r2 = u * u + v * v;
        const double s = k1 * r2 + k2 * r2 * r2;
        *x = j + u * s;
        *y = i + v * s;
    });
}

void openDistronTrans_FZ(Distortion_Trans* h, int w, int hgt, double k1, double k2) {
    const double sigma = beginScaledChart(h, w, hgt, k1, k2);
    if (sigma > 0) fillScaledChart(h, sigma);
}

void openDistronTransQM(Distortion_Trans* h, int w, int hgt, double k1, double k2) {
    const double sigma = beginScaledChart(h, w, hgt, k1, k2);
    if (!(sigma > 0)) return;
    h->width = widenedChartWidth(w, h->height, sigma, k1, k2);
    if (!validSide(h->width, 1)) return emptyDistortion(h);
    fillScaledChart(h, sigma);
}

int readCahrt_distorByPath_SameCali(Distortion_Trans* h, const char* folder) {
    if (!h) return kNoHeader;
    emptyDistortion(h);
    const WorkFolder files(folder);
    const WorkPath headerPath = files.distortionChartHeader(), dataPath = files.distortionChartData();
    int32_t head[4];
    if (!headerPath.fits() || pw_readFileHead(headerPath.c_str(), head, kChartHeadBytes) != FileIoResult::kOk)
        return kNoHeader;
    if (!validSide(head[0], 1) || !validSide(head[1], 1) || !validSide(head[2], 0) || !validSide(head[3], 0))
        return kNoHeader;
    h->srcWidth = head[0];
    h->srcHeight = head[1];
    h->width = head[2];
    h->height = head[3];
    const ChartTables t = tablesOf(h);
    const uint64_t dataBytes = static_cast<uint64_t>(t.pixels()) * 2 * sizeof(float);
    struct stat st;
    if (!dataPath.fits() || stat(dataPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) != dataBytes)
        return kNoChartData;
    if (dataBytes == 0) return 0;
    if (!allocateTables(t, true)) return kNoChartData;
    if (pw_readExactFile(dataPath.c_str(), t.floatMap, dataBytes) != FileIoResult::kOk) {
        freeTables(t);
        return kNoChartData;
    }
    cv::parallel_for_(cv::Range(0, t.height), [&](const cv::Range& rows) {
        for (size_t k = static_cast<size_t>(rows.start) * t.width; k < static_cast<size_t>(rows.end) * t.width; ++k)
            storeIntegerEntry(t, k, t.floatMap[2 * k], t.floatMap[2 * k + 1]);
    });
    return 0;
}

int processDistronTrans(Distortion_Trans* h, frame_t* src, frame_t* dst, uint8_t mode, int fill) {
    if (!h) return -1;
    return remapFrame(tablesOf(h), src, dst, mode, static_cast<uint8_t>(fill));
}

void closeDistronTrans(Distortion_Trans* h) {
    if (h) freeTables(tablesOf(h));
}
