/* What the two fusion generations' overflow elimination share: the parallel
 * survey of a fixed-point luminance (one grey level = `unit` units), the
 * dark-side threshold walk, and the capped-histogram level map that packs the
 * bright luminances into the 55 grey levels from 200 to 255. The generations
 * differ in how they bin, which reference level they compare with and how
 * they round; those parts stay with each generation. */
#ifndef PANOWEAVE_PHOTOMETRIC_HDR_OVERFLOW_COMMON_H
#define PANOWEAVE_PHOTOMETRIC_HDR_OVERFLOW_COMMON_H

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

namespace hdroverflow {

/* Runs body(rowBegin, rowEnd, stripe) over `stripes` row blocks of a picture
 * of `rows` rows on OpenCV's pool; each stripe owns the slot `stripe` of
 * whatever per-stripe state the caller keeps, so merging is deterministic. */
void forEachRowBlock(int rows, int stripes, const std::function<void(int, int, int)>& body);

/* Number of row blocks of a survey of a picture: a few per thread, at most
 * one per row, and one per 64 Ki pixels, so that a small picture is not
 * split into blocks that each clear and merge a whole histogram. */
int surveyStripes(const cv::Mat& picture);

/* The dark-side walk needs more than this many dark samples. */
const int kDarkSampleCount = 20000;
/* Largest number of bins the dark side counts below luminance 0. */
const int kDarkBandClamp = 76;

/* Dark-side threshold of a luminance map for a band of `band` grey levels:
 * the luminances from -b to band grey levels (b = min(band, 76)) are
 * counted in band + b + 1 bins, bin binOf(v) for a luminance v, the darker
 * ones apart; the walk adds those and the bins from band - b on until more
 * than 20000 samples are counted, and returns (bin - band) * unit there.
 * 0 when the walk runs out of bins or band or unit is below 1. */
template <class BinOf>
int darkThreshold(const cv::Mat& luminance, int band, int unit, const BinOf& binOf) {
    if (band < 1 || unit < 1) return 0;
    const int top = band * unit;
    const int below = std::min(band, kDarkBandClamp);
    const int low = -below * unit;
    const int bins = band + below + 1;
    const int stripes = surveyStripes(luminance);
    std::vector<std::vector<long long>> parts(stripes);
    forEachRowBlock(luminance.rows, stripes, [&](int y0, int y1, int k) {
        std::vector<long long>& hist = parts[k];
        hist.assign(bins + 1, 0);  // last slot: samples below low
        for (int y = y0; y < y1; ++y) {
            const short* lum = luminance.ptr<short>(y);
            for (int x = 0; x < luminance.cols; ++x) {
                const int v = lum[x];
                if (v > top) continue;
                ++hist[v < low ? bins : binOf(v)];
            }
        }
    });
    std::vector<long long> hist(bins + 1, 0);
    for (const auto& p : parts)
        for (int i = 0; i <= bins; ++i) hist[i] += p[i];
    long long count = hist[bins];
    for (int i = band - below; i < bins; ++i) {
        count += hist[i];
        if (count > kDarkSampleCount) return (i - band) * unit;
    }
    return 0;
}

/* Statistics of the bright samples (luminance at or above 200 grey levels). */
struct BrightSurvey {
    long long middleSum = 0, middleCount = 0, highSum = 0, highCount = 0, over = 0, listed = 0;
    int largest = -1;
    std::vector<long long> histogram;  // bin v - lo
};

/* Surveys the luminances at or above lo = 200 * unit: their histogram, how
 * many lie above overLimit, and the sums of referenceLevel(y, x) over the
 * pixels above 240 grey levels, split at 270 (both counts start at 1). */
template <class ReferenceLevel>
BrightSurvey surveyBright(const cv::Mat& luminance, int unit, int overLimit, const ReferenceLevel& referenceLevel) {
    const int lo = 200 * unit;
    const int stripes = surveyStripes(luminance);
    std::vector<BrightSurvey> parts(stripes);
    const int bins = SHRT_MAX - lo + 1;
    forEachRowBlock(luminance.rows, stripes, [&](int y0, int y1, int k) {
        BrightSurvey& p = parts[k];
        p.histogram.assign(bins, 0);
        for (int y = y0; y < y1; ++y) {
            const short* lum = luminance.ptr<short>(y);
            for (int x = 0; x < luminance.cols; ++x) {
                const int v = lum[x];
                if (v < lo) continue;
                ++p.listed;
                ++p.histogram[v - lo];
                p.largest = std::max(p.largest, v);
                if (v > overLimit) ++p.over;
                if (v <= 240 * unit) continue;
                if (v < 270 * unit) {
                    p.middleSum += referenceLevel(y, x);
                    ++p.middleCount;
                } else {
                    p.highSum += referenceLevel(y, x);
                    ++p.highCount;
                }
            }
        }
    });
    BrightSurvey all;
    all.middleCount = 1;
    all.highCount = 1;
    all.histogram.assign(bins, 0);
    for (const BrightSurvey& p : parts) {
        all.middleSum += p.middleSum;
        all.middleCount += p.middleCount;
        all.highSum += p.highSum;
        all.highCount += p.highCount;
        all.over += p.over;
        all.listed += p.listed;
        all.largest = std::max(all.largest, p.largest);
        for (int i = 0; i < bins; ++i) all.histogram[i] += p.histogram[i];
    }
    all.histogram.resize(all.largest >= lo ? all.largest - lo + 1 : 0);
    return all;
}

/* Largest number of samples one output level may take, so that the crowded
 * levels are capped and the rest spread evenly over `slots` levels. */
long long groupCap(const std::vector<long long>& histogram, long long listed, int slots);

/* Output luminance of each bin: from the top, groups of bins holding at least
 * cap samples (and at least one bin) each take one output level, counting
 * down from full; once the bins left fit below the current level they keep
 * their own values. */
std::vector<int> levelMap(const std::vector<long long>& histogram, long long cap, int lo, int full);

}  // namespace hdroverflow

#endif
