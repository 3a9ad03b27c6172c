/*
 * Corrects a fused 16-bit picture against one luminance map made up front. HDR_MSFHistOpti takes
 * the fixed-point grey of a colour picture, or the picture itself when it has one channel, and
 * runs two passes on that map. The dark pass gets a negative floor from darkThreshold and
 * stretches the pixels below 80 levels. The bright pass surveys the luminances at or above 200
 * levels, turns them into a cap and a level table with groupCap and levelMap, and rescales each
 * bright pixel.
 */
#include "photometric/hdr_overflow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "imagecore/large_pictures.h"
#include "photometric/hdr_overflow_common.h"

namespace {

using namespace hdroverflow;

/* Bright pass: fewer overflowing pixels than this leave the picture alone. */
const int kMinOverflowPixels = 2000;

// Weights 4899, 9617 and 1868 on channels 2, 1 and 0 sum to 16384, so adding 8192 before the
// 14-bit shift rounds to the nearest grey; stepping cn samples per pixel skips any channel past
// the third.
class vmGrayInvoker : public cv::ParallelLoopBody {
public:
    vmGrayInvoker(const cv::Mat& src, cv::Mat& dst) : src_(src), dst_(dst) {}
    void operator()(const cv::Range& range) const override {
        const int cn = src_.channels();
        for (int y = range.start; y < range.end; ++y) {
            const short* s = src_.ptr<short>(y);
            short* d = dst_.ptr<short>(y);
            for (int x = 0; x < src_.cols; ++x, s += cn)
                d[x] = cv::saturate_cast<short>((4899 * s[2] + 9617 * s[1] + 1868 * s[0] + 8192) >> 14);
        }
    }

private:
    const cv::Mat& src_;
    cv::Mat& dst_;
};

// The test is on the pixel's luminance: every channel of a pixel below top becomes k x (sample -
// floor), rounded and saturated, so a pixel at the floor lands on 0 while one at top keeps its
// value.
class NegOverflowEliminateInvoker : public cv::ParallelLoopBody {
public:
    NegOverflowEliminateInvoker(cv::Mat& fused, cv::Mat& luminance, float k, int top, int floor)
        : fused_(fused), luminance_(luminance), k_(k), top_(top), floor_(floor) {}
    void operator()(const cv::Range& range) const override {
        const int cn = fused_.channels();
        for (int y = range.start; y < range.end; ++y) {
            short* f = fused_.ptr<short>(y);
            const short* lum = luminance_.ptr<short>(y);
            for (int x = 0; x < fused_.cols; ++x) {
                if (lum[x] >= top_) continue;
                for (int c = 0; c < cn; ++c) f[x * cn + c] = cv::saturate_cast<short>(k_ * (f[x * cn + c] - floor_));
            }
        }
    }

private:
    cv::Mat& fused_;
    cv::Mat& luminance_;
    float k_;
    int top_;
    int floor_;
};

}  // namespace

void HDR_ExpLUT4Exp(float* table, int centre) {
    if (centre < 0 || centre > 255) return;
    for (int v = 0; v < 256; ++v) table[v] = std::exp(static_cast<float>(-((v - centre) * (v - centre))) / 5202.0f);
}

void HDR_Gray_S16(cv::Mat& src, cv::Mat& dst) {
    CV_Assert(src.depth() == CV_16S && src.channels() >= 3);
    createLargePicture(dst, src.size(), CV_16SC1);
    vmGrayInvoker body(src, dst);
    cv::parallel_for_(cv::Range(0, src.rows), body, cv::getNumThreads());
}

void HDR_NegOverflowEliminate(cv::Mat& fused, cv::Mat& luminance, int range, int unit) {
    if (range < 1 || unit < 1) return;
    const int low = -std::min(range, kDarkBandClamp) * unit;
    // The bin of v is its distance above low in grey levels, rounded: with range 80 and unit 16,
    // low is -1216 and the top, 1280, falls in bin 156, the last of darkThreshold's 157 bins.
    const int floor = darkThreshold(luminance, range, unit, [low, unit](int v) {
        return static_cast<int>(static_cast<double>(static_cast<float>(v - low) / static_cast<float>(unit)) + 0.5);
    });
    if (floor >= 0) return;
    const int top = range * unit;
    // k pins top and moves the floor to 0: top 1280 and floor -320 give k = 1280 / 1600 = 0.8, so
    // a channel at 1000 becomes 0.8 x 1320 = 1056.
    const float k = static_cast<float>(top) / static_cast<float>(top - floor);
    NegOverflowEliminateInvoker body(fused, luminance, k, top, floor);
    cv::parallel_for_(cv::Range(0, fused.rows), body, cv::getNumThreads());
}

void HDR_PosOverflowEliminate(cv::Mat* fused, cv::Mat* luminance, cv::Mat* referenceGrey, int scale) {
    if (scale < 1 || 200 * scale > SHRT_MAX) return;
    const int lo = 200 * scale, full = 255 * scale;
    const cv::Mat& grey = *referenceGrey;
    const BrightSurvey survey =
        surveyBright(*luminance, scale, full, [&grey](int y, int x) { return grey.ptr<uchar>(y)[x]; });
    if (survey.over < kMinOverflowPixels) return;
    const long long middleMean = survey.middleSum / survey.middleCount;
    const long long highMean = survey.highSum / survey.highCount;
    // surveyBright starts both counts at 1, so neither mean divides by zero; a reference already
    // bright where the fused luminance lies in 240..270 levels stops the pass.
    if (middleMean > 250 || middleMean > 2 * highMean) return;
    const long long cap = groupCap(survey.histogram, survey.listed, full - lo + 1);
    const std::vector<int> map = levelMap(survey.histogram, cap, lo, full);
    const int cn = fused->channels();
    cv::parallel_for_(
        cv::Range(0, fused->rows),
        [&](const cv::Range& r) {
            for (int y = r.start; y < r.end; ++y) {
                short* f = fused->ptr<short>(y);
                const short* lum = luminance->ptr<short>(y);
                const uchar* ref = referenceGrey->ptr<uchar>(y);
                for (int x = 0; x < fused->cols; ++x) {
                    const int old = lum[x];
                    if (old < lo) continue;
                    float target = static_cast<float>(ref[x] * scale);
                    if (map[old - lo] > target) target = static_cast<float>(map[old - lo]);
                    const float ratio = target / static_cast<float>(old);
                    for (int c = 0; c < cn; ++c) f[x * cn + c] = cv::saturate_cast<short>(ratio * f[x * cn + c]);
                }
            }
        },
        cv::getNumThreads());
}

void HDR_MSFHistOpti(cv::Mat& fused, cv::Mat& referenceGrey, int scale) {
    if (fused.empty() || fused.depth() != CV_16S || scale < 1) return;
    if (referenceGrey.size() != fused.size() || referenceGrey.type() != CV_8UC1) return;
    cv::Mat luminance;
    // For one channel the assignment shares fused's buffer, so the dark pass rewrites the
    // luminance too, but only into values no higher than 80 levels, below the bright pass's 200.
    if (fused.channels() == 1)
        luminance = fused;
    else if (fused.channels() == 3)
        HDR_Gray_S16(fused, luminance);
    else
        return;
    // The dark pass rewrites only samples below its top and the bright pass
    // only samples at or above 200 grey levels, each deciding from its own
    // range; running them one after the other on the shared buffer gives the
    // result of running them together, without concurrent access.
    HDR_NegOverflowEliminate(fused, luminance, 80, scale);
    HDR_PosOverflowEliminate(&fused, &luminance, &referenceGrey, scale);
}

namespace hdroverflow {

void forEachRowBlock(int rows, int stripes, const std::function<void(int, int, int)>& body) {
    cv::parallel_for_(
        cv::Range(0, stripes),
        [&](const cv::Range& r) {
            for (int k = r.start; k < r.end; ++k) body(rows * k / stripes, rows * (k + 1) / stripes, k);
        },
        stripes);
}

int surveyStripes(const cv::Mat& picture) {
    const long long bySize = static_cast<long long>(picture.total() >> 16) + 1;
    return static_cast<int>(
        std::max(1LL, std::min({static_cast<long long>(picture.rows), 4LL * cv::getNumThreads(), bySize})));
}

static long long ceilDiv(long long a, long long b) { return (a + b - 1) / b; }

// Starts from the even share ceil(listed / slots), then takes the fullest bins off one at a time,
// each with one slot, and recomputes the share of the rest, stopping once the bin just removed
// fits under it or one slot is left. Example: bins 60, 20, 20, 20 in 4 slots: removing 60 leaves
// 60 in 3 slots, share 20; removing a 20 leaves 40 in 2, share 20 >= 20, so the cap is 20.
long long groupCap(const std::vector<long long>& histogram, long long listed, int slots) {
    long long remaining = listed;
    long long cap = ceilDiv(remaining, slots);
    std::vector<long long> sorted(histogram);
    std::sort(sorted.begin(), sorted.end(), std::greater<long long>());
    for (long long removed : sorted) {
        remaining -= removed;
        --slots;
        const long long c = ceilDiv(remaining, std::max(slots, 1));
        if (c >= removed || slots <= 1) return c;
    }
    return cap;
}

// Bins are gathered from the top into the current output level until they hold cap samples, then
// the level drops by one; once the bin index is no higher than the level, the rest keep their own
// value. Example with lo 0, full 2, cap 5 and bins 5, 5, 1, 1, 5 from bin 0: bin 4 takes 2, bins 3
// to 1 take 1, bin 0 keeps 0.
std::vector<int> levelMap(const std::vector<long long>& histogram, long long cap, int lo, int full) {
    std::vector<int> map(histogram.size(), 0);
    int out = full - lo;
    int j = static_cast<int>(histogram.size()) - 1;
    while (out >= 0 && j >= 0) {
        if (j <= out) {
            for (; j >= 0; --j) map[j] = j + lo;
            break;
        }
        long long total = 0;
        do {
            total += histogram[j];
            map[j--] = out + lo;
        } while (j >= 0 && total < cap);
        --out;
    }
    return map;
}

}  // namespace hdroverflow
