/*
 * Builds a float (x, y) lens-picture map for a spherical band and applies it with cv::remap.
 * openFisheyeC_Non180_Forremap derives the band angles from the half field of view and fills the
 * map row by row in parallel through sphereBandRow. A parallel column pass then fills each
 * column's bottom, where the last entry falls outside the lens picture, by repeating its lowest
 * inside row. The mode chooses between keeping a copy in a process-wide cache and copying the
 * cached map out instead of building one. LensBandRemap resamples pictures in 16-row stripes,
 * converting each map stripe to fixed point once for all pictures.
 */
#include "imagecore/sphere_remap.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "imagecore/edge_repair_rule.h"
#include "imagecore/large_pictures.h"
#include "imagecore/rotation_matrix.h"

namespace {

// The process-wide cache: a private copy of the last map built with mode 1.
cv::Mat g_warpMapOFN180;

class openFisheyeC_Non180_ForremapInvoker : public cv::ParallelLoopBody {
public:
    openFisheyeC_Non180_ForremapInvoker(double* M, fisheyeC_t* fc, double* coeffs, cv::Mat* out, double a, double b)
        : M_(M), fc_(fc), coeffs_(coeffs), out_(out), a_(a), b_(b) {}
    // Each worker fills only the rows of its range; M, fc and coeffs are shared read-only.
    void operator()(const cv::Range& rows) const override {
        openFisheyeC_Non180_Forremap_ipt(M_, fc_, coeffs_, out_, a_, b_, rows.start, rows.end);
    }

private:
    double* M_;
    fisheyeC_t* fc_;
    double* coeffs_;
    cv::Mat* out_;
    double a_;
    double b_;
};

class AdjustChart_Down_FangzhiTuzhangInvoker : public cv::ParallelLoopBody {
public:
    AdjustChart_Down_FangzhiTuzhangInvoker(cv::Mat* map, fisheyeC_t* fc) : map_(map), fc_(fc) {}
    // Work is split by column, so each column is changed by a single worker.
    void operator()(const cv::Range& cols) const override {
        AdjustChart_Down_FangzhiTuzhang_w9k(map_, fc_, cols.start, cols.end);
    }

private:
    cv::Mat* map_;
    fisheyeC_t* fc_;
};

constexpr int kRemapStripeRows = 16;  // band rows whose map is converted at once

class LensBandRemapInvoker : public cv::ParallelLoopBody {
public:
    LensBandRemapInvoker(const cv::Mat& map, const cv::Mat* pictures, cv::Mat* bands, int count)
        : map_(map), pictures_(pictures), bands_(bands), count_(count) {}
    void operator()(const cv::Range& stripes) const override {
        cv::Mat xy, fraction;
        for (int s = stripes.start; s < stripes.end; ++s) {
            // The last stripe may be short: 35 rows make three stripes, the last covering rows 32
            // to 34.
            const int row0 = s * kRemapStripeRows, row1 = std::min(map_.rows, row0 + kRemapStripeRows);
            // The stripe's map is converted once to fixed point plus fractions and reused for
            // every picture.
            cv::convertMaps(map_.rowRange(row0, row1), cv::noArray(), xy, fraction, CV_16SC2);
            for (int k = 0; k < count_; ++k) {
                if (pictures_[k].empty()) continue;
                // remap writes straight into this row range of the band, which takes its size from
                // xy.
                cv::Mat rows = bands_[k].rowRange(row0, row1);
                cv::remap(pictures_[k], rows, xy, fraction, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
            }
        }
    }

private:
    // Held by reference: the invoker lives only within one parallel_for_ call on the remapper's
    // map.
    const cv::Mat& map_;
    const cv::Mat* pictures_;
    cv::Mat* bands_;
    int count_;
};

bool insideLensPicture(const cv::Point2f& p, const fisheyeC_t* fc) {
    // Strict bounds exclude the outermost rows and columns of the lens picture.
    return p.x > 0 && p.x < fc->srcWidth - 1 && p.y > 0 && p.y < fc->srcHeight - 1;
}

// Lowest row of column col whose entry lies inside the lens picture, or -1.
int lowestValidRow(const cv::Mat& map, const fisheyeC_t* fc, int col) {
    for (int r = map.rows - 1; r >= 0; --r)
        if (insideLensPicture(map.at<cv::Point2f>(r, col), fc)) return r;
    return -1;
}

}  // namespace

void openFisheyeC_Non180_Forremap_ipt(double* M, fisheyeC_t* fc, double* coeffs, cv::Mat* out, double a, double b,
                                      int row0, int row1) {
    std::vector<double> cosPhi(fc->width), sinPhi(fc->width);
    // The column angles are recomputed on each call, once for each range of rows.
    bandColumnAngles(fc, a, b, cosPhi.data(), sinPhi.data());
    for (int i = row0; i < row1; ++i) sphereBandRow(M, fc, coeffs, i, cosPhi.data(), sinPhi.data(), out->ptr<float>(i));
}

int AdjustChart_Down_FangzhiTuzhang_w9k(cv::Mat* map, fisheyeC_t* fc, int col0, int col1) {
    const int last = map->rows - 1;
    for (int j = col0; j < col1; ++j) {
        // Columns whose bottom entry is already inside, and columns with no inside entry at all,
        // are left unchanged.
        if (last < 0 || insideLensPicture(map->at<cv::Point2f>(last, j), fc)) continue;
        const int k = lowestValidRow(*map, fc, j);
        if (k < 0) continue;
        repeatRowsDownward(k, last,
                           [map, j](int from, int to) { map->at<cv::Point2f>(to, j) = map->at<cv::Point2f>(from, j); });
    }
    // Returns col1, the end of the processed range.
    return col1;
}

void AdjustChart_Down_w9k(cv::Mat* map, fisheyeC_t* fc) {
    const int last = map->rows - 1;
    for (int j = 0; j < map->cols; ++j) {
        if (last < 0 || insideLensPicture(map->at<cv::Point2f>(last, j), fc)) continue;
        const int k = lowestValidRow(*map, fc, j);
        if (k < 0) continue;
        extendRowDownward(k, last,
                          [map, j](int from, int to) { map->at<cv::Point2f>(to, j) = map->at<cv::Point2f>(from, j); });
    }
}

void openFisheyeC_Non180_Forremap(fisheyeC_t* fc, double* coeffs, double halfFovDeg, cv::Mat* out, int mode) {
    if (!out) return;
    if (mode == kRemapReuse) {
        copyToLargePicture(g_warpMapOFN180, *out);
        return;
    }
    g_warpMapOFN180.release();
    // The cache is dropped before this check, so a refused build also clears it.
    if (!fc || !coeffs || fc->width < 2 || fc->height < 1) {
        out->release();
        return;
    }
    // Example: halfFovDeg 95 gives a = -5 degrees and b = 185 degrees, in radians.
    const double a = (90 - halfFovDeg) * CV_PI / 180, b = CV_PI - a;
    double M[9];
    GenerateMatrix(M, fc->yaw, fc->pitch, fc->roll);
    fc->map = nullptr;
    fc->coeffTable = nullptr;
    out->release();
    // Every entry is written by the row pass, which also first touches the
    // pages on all workers rather than on this thread.
    onLargePictures(*out).create(fc->height, fc->width, CV_32FC2);
    cv::parallel_for_(cv::Range(0, fc->height), openFisheyeC_Non180_ForremapInvoker(M, fc, coeffs, out, a, b),
                      cv::getNumThreads());
    // The column pass must follow the row pass, because it reads the finished rows.
    cv::parallel_for_(cv::Range(0, out->cols), AdjustChart_Down_FangzhiTuzhangInvoker(out, fc), cv::getNumThreads());
    if (mode == kRemapBuildAndCache) copyToLargePicture(*out, g_warpMapOFN180);
}

void SF_openFisheyeC_Non180_Forremap_ZY() { g_warpMapOFN180.release(); }

LensBandRemap::LensBandRemap(const cv::Mat& map) {
    // Anything else leaves map_ empty.
    if (!map.empty() && map.type() == CV_32FC2) map_ = map;
}

void LensBandRemap::remap(const cv::Mat& picture, cv::Mat& band) const { remapAll(&picture, &band, 1); }

void LensBandRemap::remapAll(const cv::Mat* pictures, cv::Mat* bands, int count) const {
    if (empty() || !pictures || !bands || count <= 0) return;
    for (int k = 0; k < count; ++k) {
        if (pictures[k].empty()) continue;
        // A band that shares its picture's buffer is detached first; otherwise create could reuse
        // that buffer, and remap would overwrite the source while reading it.
        if (bands[k].data && bands[k].datastart == pictures[k].datastart) bands[k] = cv::Mat();
        bands[k].create(map_.size(), pictures[k].type());
    }
    const int stripes = (map_.rows + kRemapStripeRows - 1) / kRemapStripeRows;
    cv::parallel_for_(cv::Range(0, stripes), LensBandRemapInvoker(map_, pictures, bands, count));
}

void LensBandRemap::apply(cv::Mat& picture) const {
    if (empty() || picture.empty()) return;
    cv::Mat band;
    remap(picture, band);
    // picture's header now points at the new pixels; other headers on the old buffer keep the old
    // image.
    picture = band;
}
