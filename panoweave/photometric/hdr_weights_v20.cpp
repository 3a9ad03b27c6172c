/*
 * Turns 8-bit exposures into per-pixel fusion weights and accumulates weighted pyramid levels in
 * fixed point. normalisedWeights_v20 drives the weight path: per picture it takes the absolute
 * Laplacian of a grey copy as contrast, and WeightCalcInvoker_v20 combines that with colour spread
 * and the exposedness table into a CV_8U map. WeightSumInvoker_v20 then adds every map into one
 * CV_16U sum, and WeightNormInvoker_v20 rescales each map by that sum, so the sum must be complete
 * first. Each invoker writes only the rows of its range, so ranges can run in parallel.
 */
#include "photometric/hdr_weights_v20.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "imagecore/large_pictures.h"
#include "photometric/hdr_overflow.h"
#include "photometric/row_loops.h"

void Util_ExpLUT4Exp_v20(float* table) { HDR_ExpLUT4Exp(table, 128); }

// For three channels the weight is (spread + exposedness + contrast / 255) * weightMax, with
// exposedness the product of the three table entries. Results saturate at 255, so with weightMax
// 255 any pixel whose terms add up to 1 or more stores 255.
void WeightCalcInvoker_v20::operator()(const cv::Range& range) const {
    const int cn = picture_.channels();
    const float wmax = static_cast<float>(weightMax_);
    for (int y = range.start; y < range.end; ++y) {
        const uchar* p = picture_.ptr<uchar>(y);
        const short* k = contrast_.ptr<short>(y);
        uchar* w = weight_.ptr<uchar>(y);
        if (cn == 3) {
            for (int x = 0; x < picture_.cols; ++x, p += 3) {
                const int c0 = p[0], c1 = p[1], c2 = p[2];
                const float e = table_[c0] * table_[c1] * table_[c2];
                const int m = (c0 + c1 + c2) / 3;
                const float s = std::sqrt(
                    static_cast<float>((c2 - m) * (c2 - m) + (c1 - m) * (c1 - m) + (c0 - m) * (c0 - m)) / 195075.0f);
                const float v = ((s + e) + k[x] / 255.0f) * wmax;
                // Every term is non-negative, since contrast is an absolute value, so the extra
                // 1.0 keeps each three-channel weight at 1 or more and their per-pixel sum reaches
                // 0 only by wrapping.
                w[x] = cv::saturate_cast<uchar>(static_cast<double>(v) + 0.5 + 1.0);
            }
        } else if (cn == 1) {
            // One-channel pictures: the weight is stored (the map is not cleared
            // by the callers, so adding onto it would depend on stale content).
            for (int x = 0; x < picture_.cols; ++x)
                w[x] = cv::saturate_cast<uchar>((table_[p[x]] + k[x] / 255.0f) * wmax + 0.5f);
        }
    }
}

// The ushort cast wraps modulo 65536 instead of saturating. The sum must start at zero, because
// this only adds.
void WeightSumInvoker_v20::operator()(const cv::Range& range) const {
    for (int y = range.start; y < range.end; ++y) {
        const uchar* w = weight_.ptr<uchar>(y);
        ushort* s = sum_.ptr<ushort>(y);
        for (int x = 0; x < weight_.cols; ++x) s[x] = static_cast<ushort>(s[x] + w[x]);
    }
}

void WeightNormInvoker_v20::operator()(const cv::Range& range) const {
    const float wmax = static_cast<float>(weightMax_);
    for (int y = range.start; y < range.end; ++y) {
        uchar* w = weight_.ptr<uchar>(y);
        const ushort* s = sum_.ptr<ushort>(y);
        for (int x = 0; x < weight_.cols; ++x) {
            if (s[x] == 0) {  // only reachable after the 16-bit sum wraps
                w[x] = 0;
                continue;
            }
            // Each weight becomes its share of the sum times weightMax: weights 60 and 40 with
            // weightMax 255 give 153 and 102, which add back to 255.
            const float v = static_cast<float>(w[x]) / static_cast<float>(s[x]) * wmax;
            w[x] = cv::saturate_cast<uchar>(static_cast<double>(v) + 0.5);
        }
    }
}

// When hasExpanded_ is false, expanded_ is never read and the level itself is weighted. The
// one-channel weight of column x scales all cn samples of that pixel: difference -20, weight 128,
// weightMax 255 and scale 16 give -160.6, which becomes -160 after +0.5 and rounding.
void WeightMulImg_v20::operator()(const cv::Range& range) const {
    const int cn = level_.channels();
    const float wmax = static_cast<float>(weightMax_), scale = static_cast<float>(scale_);
    for (int y = range.start; y < range.end; ++y) {
        const uchar* g = level_.ptr<uchar>(y);
        const uchar* u = hasExpanded_ ? expanded_.ptr<uchar>(y) : nullptr;
        const uchar* w = weight_.ptr<uchar>(y);
        short* a = accumulator_.ptr<short>(y);
        for (int x = 0; x < weight_.cols; ++x)
            for (int c = 0; c < cn; ++c) {
                const int i = x * cn + c;
                const float diff = static_cast<float>(u ? g[i] - u[i] : g[i]);
                const float d = (diff * static_cast<float>(w[x])) / wmax * scale;
                a[i] = static_cast<short>(a[i] + cv::saturate_cast<short>(static_cast<double>(d) + 0.5));
            }
    }
}

void ExtractImgChannel_v20::operator()(const cv::Range& range) const {
    const int cn = picture_.channels();
    for (int y = range.start; y < range.end; ++y) {
        const uchar* p = picture_.ptr<uchar>(y) + channel_;
        uchar* d = plane_.ptr<uchar>(y);
        for (int x = 0; x < picture_.cols; ++x) d[x] = p[x * cn];
    }
}

// pictures must not be empty, since the size comes from pictures[0]. The grey copy lives in an
// inner scope, so only the contrast and the finished maps stay allocated across pictures.
std::vector<cv::Mat> normalisedWeights_v20(const std::vector<cv::Mat>& pictures, int greyConversion, int weightMax,
                                           const float* table, const std::function<void(size_t)>& pictureDone) {
    const cv::Size size = pictures[0].size();
    std::vector<cv::Mat> weights(pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        cv::Mat contrast;
        createLargePicture(contrast, size, CV_16SC1);
        {
            cv::Mat grey;
            createLargePicture(grey, size, CV_8UC1);
            cv::cvtColor(pictures[i], grey, greyConversion);
            cv::Laplacian(grey, contrast, CV_16S, 1, 1, 0, cv::BORDER_REFLECT_101);
        }
        contrast = cv::abs(contrast);
        createLargePicture(weights[i], size, CV_8UC1);
        forAllRows(size.height, WeightCalcInvoker_v20(pictures[i], contrast, weights[i], weightMax, table));
        if (pictureDone) pictureDone(i);
    }
    cv::Mat sum = zeroLargePicture(size, CV_16UC1);
    for (cv::Mat& w : weights) forAllRows(size.height, WeightSumInvoker_v20(w, sum));
    for (cv::Mat& w : weights) forAllRows(size.height, WeightNormInvoker_v20(w, sum, weightMax));
    return weights;
}
