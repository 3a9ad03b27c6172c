#include "photometric/hdr_tone_v20.h"

#include <climits>
#include <cmath>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "imagecore/large_pictures.h"
#include "photometric/VM_HDR.h"
#include "photometric/hdr_overflow_v20.h"
#include "photometric/row_loops.h"

namespace {

const float kDimmingStart = 140.0f;  // grey levels
const double kDimmingBase = 2.2;

/* Darkens the pixels whose blurred luminance l lies strictly between
 * T = 140 s and M = 255 s by ratio(l) = (l / M)^g M / l with
 * g = 2.2^((l - T) / T). The luminance is a 16-bit integer, so the ratios
 * of all levels in the band are worked out once, when the body is made. */
class HLightDimmingInvoker_v20 : public cv::ParallelLoopBody {
public:
    HLightDimmingInvoker_v20(cv::Mat& picture, const cv::Mat& luminance, float thresholdFactor, int scale)
        : picture_(picture), luminance_(luminance) {
        const float T = thresholdFactor * static_cast<float>(scale);
        const float M = static_cast<float>(255 * scale);
        first_ = static_cast<int>(std::floor(T)) + 1;
        const int last = static_cast<int>(std::ceil(M)) - 1;
        for (int l = first_; l <= last; ++l) {
            const float lf = static_cast<float>(l);
            const float e = (lf - T) / T;
            const float g = static_cast<float>(std::pow(kDimmingBase, static_cast<double>(e)));
            ratios_.push_back(std::pow(lf / M, g) * M / lf);
        }
    }

    void operator()(const cv::Range& range) const override {
        const int count = static_cast<int>(ratios_.size());
        for (int y = range.start; y < range.end; ++y) {
            short* p = picture_.ptr<short>(y);
            const short* lum = luminance_.ptr<short>(y);
            for (int x = 0; x < picture_.cols; ++x) {
                const int i = lum[x] - first_;
                if (i < 0 || i >= count) continue;
                const float ratio = ratios_[i];
                for (int c = 0; c < 3; ++c)
                    p[3 * x + c] =
                        cv::saturate_cast<short>(static_cast<double>(ratio * static_cast<float>(p[3 * x + c])) + 0.5);
            }
        }
    }

private:
    cv::Mat& picture_;
    const cv::Mat& luminance_;
    int first_ = 0;              // lowest dimmed luminance
    std::vector<float> ratios_;  // [l - first_]
};

/* destination = source / scale, rounded and saturated to 8 bits: a table over
 * all 16-bit values, made when the body is. */
class ImgScaleInvoker_v20 : public cv::ParallelLoopBody {
public:
    ImgScaleInvoker_v20(const cv::Mat& source, cv::Mat& destination, int scale)
        : source_(source), destination_(destination), table_(1 << 16) {
        for (int v = SHRT_MIN; v <= SHRT_MAX; ++v)
            table_[v - SHRT_MIN] =
                cv::saturate_cast<uchar>(static_cast<double>(static_cast<float>(v) / static_cast<float>(scale)) + 0.5);
    }

    void operator()(const cv::Range& range) const override {
        const int n = source_.cols * source_.channels();
        for (int y = range.start; y < range.end; ++y) {
            const short* s = source_.ptr<short>(y);
            uchar* d = destination_.ptr<uchar>(y);
            for (int i = 0; i < n; ++i) d[i] = table_[s[i] - SHRT_MIN];
        }
    }

private:
    const cv::Mat& source_;
    cv::Mat& destination_;
    std::vector<uchar> table_;
};

}  // namespace

void CurveCorrect_v20(const cv::Mat& source, cv::Mat& destination) {
    createLargePicture(destination, source.size(), source.type());
    HDR_CurveCorrect(source, destination, lut4LightUp);
}

void HDR_BrightnessOpti_v20(cv::Mat& fused, int scale, int mode) {
    if (mode == 1 || scale < 1 || fused.empty() || fused.dims != 2 || fused.type() != CV_16SC3) return;
    cv::Mat luminance;
    Util_Lum_v20(fused, luminance);
    cv::GaussianBlur(luminance, luminance, cv::Size(5, 5), 3.0, 3.0, cv::BORDER_REPLICATE);
    forAllRows(fused.rows, HLightDimmingInvoker_v20(fused, luminance, kDimmingStart, scale));
}

void Util_ImgScale_v20(cv::Mat& source, cv::Mat& destination, int scale) {
    if (scale < 1 || source.empty() || source.dims != 2 || source.depth() != CV_16S) return;
    createLargePicture(destination, source.size(), CV_8UC(source.channels()));
    forAllRows(source.rows, ImgScaleInvoker_v20(source, destination, scale));
}
