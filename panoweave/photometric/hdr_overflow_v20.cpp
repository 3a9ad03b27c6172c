/*
 * Optimises a CV_16SC3 fused picture in two sides. MSFHistOpti_v20 computes the BT.709 luminance
 * once, stretches the dark side through darkThreshold and a linear gain, then passes the same
 * luminance to compressHighlights. compressHighlights surveys the bright luminances, turns their
 * histogram into a cap and a level table with groupCap and levelMap, and scales each bright pixel
 * toward the larger of its level and the reference's luminance. HDR_HistOpti_MSF_v20 runs only
 * that bright part, under a stricter BrightRule.
 */
#include "photometric/hdr_overflow_v20.h"

#include <climits>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "imagecore/large_pictures.h"
#include "photometric/hdr_overflow_common.h"
#include "photometric/row_loops.h"

namespace {

using namespace hdroverflow;

const int kMergeBand = 80;
const int kMinOverflowPixelsV20 = 2000;
const int kBrightReferenceLimit = 250;

/* BT.709 luma of three samples taken as blue, green, red, plus 0.5 for the
 * rounding that follows. */
template <typename T>
inline float luminance709(const T* p) {
    return ((0.0722f * p[0] + 0.7152f * p[1]) + 0.2126f * p[2]) + 0.5f;
}

class vmLumInvoker_v20 : public cv::ParallelLoopBody {
public:
    vmLumInvoker_v20(const cv::Mat& picture, cv::Mat& luminance) : picture_(picture), luminance_(luminance) {}
    void operator()(const cv::Range& range) const override {
        const int cn = picture_.channels();
        for (int y = range.start; y < range.end; ++y) {
            const short* p = picture_.ptr<short>(y);
            short* l = luminance_.ptr<short>(y);
            for (int x = 0; x < picture_.cols; ++x, p += cn) l[x] = cv::saturate_cast<short>(luminance709(p));
        }
    }

private:
    const cv::Mat& picture_;
    cv::Mat& luminance_;
};

/* Every sample below the upper limit becomes gain x (sample - threshold),
 * truncated toward zero: the threshold moves to 0, the limit stays. */
class NegOverflowEliminateInvoker_v20 : public cv::ParallelLoopBody {
public:
    NegOverflowEliminateInvoker_v20(cv::Mat& picture, float gain, int upper, int threshold)
        : picture_(picture), gain_(gain), upper_(upper), threshold_(threshold) {}
    void operator()(const cv::Range& range) const override {
        const int n = picture_.cols * picture_.channels();
        for (int y = range.start; y < range.end; ++y) {
            short* p = picture_.ptr<short>(y);
            // The test here is per sample, not per pixel luminance, and samples below the
            // threshold come out negative.
            for (int i = 0; i < n; ++i)
                if (p[i] < upper_)
                    p[i] = static_cast<short>(
                        static_cast<int>(static_cast<double>(gain_ * static_cast<float>(p[i] - threshold_)) + 0.5));
        }
    }

private:
    cv::Mat& picture_;
    float gain_;
    int upper_;
    int threshold_;
};

/* Which luminances count as overflowing, and whether they must also be a
 * tenth of the bright ones: the merge's bright side and the variant differ
 * only there. */
struct BrightRule {
    int overLevels;
    bool needsTenthOver;
};
const BrightRule kMergeBrightRule{255, false};
const BrightRule kVariantBrightRule{260, true};

bool isFusedPicture(const cv::Mat& fused) { return !fused.empty() && fused.dims == 2 && fused.type() == CV_16SC3; }

bool isLuminanceOf(const cv::Mat& luminance, const cv::Mat& fused) {
    return luminance.type() == CV_16SC1 && luminance.size() == fused.size();
}

bool isReferenceOf(const cv::Mat& reference, const cv::Mat& fused) {
    return reference.depth() == CV_8U && reference.channels() >= 3 && reference.size() == fused.size();
}

/* Scales every pixel at or above lo to the larger of its mapped level and the
 * reference's luminance, keeping its channel ratios. */
void applyBrightMap(cv::Mat& fused, const cv::Mat& luminance, const cv::Mat& reference, const std::vector<int>& map,
                    int scale) {
    const int lo = 200 * scale;
    const int rcn = reference.channels();
    const float unit = static_cast<float>(scale);
    cv::parallel_for_(
        cv::Range(0, fused.rows),
        [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                short* f = fused.ptr<short>(y);
                const short* lum = luminance.ptr<short>(y);
                const uchar* ref = reference.ptr<uchar>(y);
                for (int x = 0; x < fused.cols; ++x) {
                    const int old = lum[x];
                    if (old < lo) continue;
                    // The reference's fixed-point luminance, its +0.5 kept, is the floor of the
                    // target; map[old - lo] is in range because the surveyed histogram ends at the
                    // largest luminance of this same, unchanged map.
                    float target = unit * luminance709(ref + x * rcn);
                    const float mapped = static_cast<float>(map[old - lo]);
                    if (mapped > target) target = mapped;
                    const float gain = target / static_cast<float>(old);
                    for (int c = 0; c < 3; ++c)
                        f[3 * x + c] = cv::saturate_cast<short>(
                            static_cast<double>(gain * static_cast<float>(f[3 * x + c])) + 0.5);
                }
            }
        },
        cv::getNumThreads());
}

void compressHighlights(cv::Mat& fused, const cv::Mat& luminance, const cv::Mat& reference, int scale,
                        const BrightRule& rule) {
    if (!isFusedPicture(fused) || !isLuminanceOf(luminance, fused) || !isReferenceOf(reference, fused)) return;
    if (scale < 1 || 200 * scale > SHRT_MAX) return;
    const int lo = 200 * scale, hi = 255 * scale;
    const int rcn = reference.channels();
    // Here the reference luminance is truncated, so with the +0.5 of luminance709 a non-negative
    // luma is rounded half up.
    const BrightSurvey survey = surveyBright(luminance, scale, rule.overLevels * scale, [&](int y, int x) {
        return static_cast<int>(luminance709(reference.ptr<uchar>(y) + x * rcn));
    });
    if (survey.over < kMinOverflowPixelsV20) return;
    // Example: 2500 overflowing among 30000 bright pixels passes the 2000 minimum but fails here,
    // as 2500 < 3000.
    if (rule.needsTenthOver && static_cast<double>(survey.over) < static_cast<double>(survey.listed) * 0.1) return;
    const long long middleMean = survey.middleSum / survey.middleCount;
    const long long highMean = survey.highSum / survey.highCount;
    // The counts start at 1, so neither mean divides by zero; the middle mean may not exceed the
    // high mean at all.
    if (middleMean > kBrightReferenceLimit || middleMean > highMean) return;
    const long long cap = groupCap(survey.histogram, survey.listed, hi - lo + 1);
    applyBrightMap(fused, luminance, reference, levelMap(survey.histogram, cap, lo, hi), scale);
}

}  // namespace

void Util_Lum_v20(cv::Mat& picture, cv::Mat& luminance) {
    if (picture.empty() || picture.dims != 2 || picture.depth() != CV_16S || picture.channels() < 3) return;
    createLargePicture(luminance, picture.size(), CV_16SC1);
    forAllRows(picture.rows, vmLumInvoker_v20(picture, luminance));
}

void NegOverflowEliminate_v20(cv::Mat& fused, cv::Mat& luminance, int band, int scale) {
    if (!isFusedPicture(fused) || !isLuminanceOf(luminance, fused)) return;
    const int below = std::min(band, kDarkBandClamp);
    // Truncating division: with scale 16, luminances -15..15 all land in bin 76; darkThreshold
    // returns 0 for band or scale below 1 before any bin is taken, so the division never sees zero
    // and the return below follows.
    const int threshold = darkThreshold(luminance, band, scale, [scale, below](int v) { return v / scale + below; });
    if (threshold >= 0) return;
    const int upper = band * scale;
    // Band 80, scale 16: upper 1280 and threshold -320 give gain 0.8, so -320 becomes 0, 1000
    // becomes 1056 and 1279 stays 1279.
    const float gain = static_cast<float>(upper) / static_cast<float>(upper - threshold);
    forAllRows(fused.rows, NegOverflowEliminateInvoker_v20(fused, gain, upper, threshold));
}

void PosOverflowEliminate_v20(cv::Mat& fused, cv::Mat& luminance, cv::Mat& reference, int scale) {
    compressHighlights(fused, luminance, reference, scale, kMergeBrightRule);
}

void MSFHistOpti_v20(cv::Mat& fused, cv::Mat& reference, int scale) {
    // Exactly three reference channels here, where compressHighlights alone accepts three or more.
    if (!isFusedPicture(fused) || reference.channels() != 3 || !isReferenceOf(reference, fused)) return;
    cv::Mat luminance;
    Util_Lum_v20(fused, luminance);
    // The luminance is not recomputed after the dark side, so the bright side picks and scales
    // pixels by their luminance before the stretch.
    NegOverflowEliminate_v20(fused, luminance, kMergeBand, scale);
    PosOverflowEliminate_v20(fused, luminance, reference, scale);
}

void HDR_HistOpti_MSF_v20(cv::Mat& fused, cv::Mat& reference, int scale) {
    if (!isFusedPicture(fused)) return;
    cv::Mat luminance;
    Util_Lum_v20(fused, luminance);
    // No dark side; compressHighlights makes the luminance and reference checks itself.
    compressHighlights(fused, luminance, reference, scale, kVariantBrightRule);
}
