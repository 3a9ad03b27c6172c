#include "photometric/enhance.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "imagecore/large_pictures.h"
#include "photometric/row_loops.h"

namespace {

/* Result byte of one sample p against its blurred value q, for every (p, q):
 * p + k * amount * (p - q), truncated toward zero and clamped, with k = 1 for
 * |p - q| >= threshold and ((p - q) / (2 threshold))^2 below it. */
std::vector<uchar> sharpenTable(float threshold, float amount) {
    std::vector<uchar> table(256 * 256);
    for (int p = 0; p < 256; ++p)
        for (int q = 0; q < 256; ++q) {
            const int d = p - q;
            float k = 1.0f;
            if (std::abs(d) < threshold) {
                const float t = static_cast<float>(d) / (2.0f * threshold);
                k = t * t;
            }
            const int v = static_cast<int>(static_cast<float>(p) + k * amount * static_cast<float>(d));
            table[p * 256 + q] = static_cast<uchar>(std::min(255, std::max(0, v)));
        }
    return table;
}

/* Sharpens rows of source against blurred into output, sample by sample
 * through the table (output may be either input: each sample is read before
 * it is written). */
class EnhancementUSMInvoker_old : public cv::ParallelLoopBody {
public:
    EnhancementUSMInvoker_old(const cv::Mat& source, const cv::Mat& blurred, cv::Mat& output, float threshold,
                              float amount)
        : source_(source), blurred_(blurred), output_(output), table_(sharpenTable(threshold, amount)) {}

    void operator()(const cv::Range& range) const override {
        const int n = source_.cols * source_.channels();
        const uchar* table = table_.data();
        for (int y = range.start; y < range.end; ++y) {
            const uchar* p = source_.ptr<uchar>(y);
            const uchar* q = blurred_.ptr<uchar>(y);
            uchar* out = output_.ptr<uchar>(y);
            for (int x = 0; x < n; ++x) out[x] = table[p[x] * 256 + q[x]];
        }
    }

private:
    const cv::Mat& source_;
    const cv::Mat& blurred_;
    cv::Mat& output_;
    std::vector<uchar> table_;
};

void sharpen(const cv::Mat& source, const cv::Mat& blurred, cv::Mat& output, float threshold, float amount) {
    forAllRows(source.rows, EnhancementUSMInvoker_old(source, blurred, output, threshold, amount));
}

}  // namespace

int En_UnsharpMasking(cv::Mat& picture, float threshold, float amount) {
    if (picture.empty() || picture.type() != CV_8UC3) return 0;
    cv::Mat blurred;
    createLargePicture(blurred, picture.size(), picture.type());
    cv::GaussianBlur(picture, blurred, cv::Size(0, 0), 3.0, 3.0, cv::BORDER_REFLECT_101);
    sharpen(picture, blurred, picture, threshold, amount);
    return 0;
}

int En_UnsharpMasking(const cv::Mat& src, cv::Mat& dst, int mode, float threshold, float amount) {
    if (src.empty()) return kEnhanceBadPicture;
    if (dst.empty()) createLargePicture(dst, src.size(), src.type());
    if (src.type() != CV_8UC3) return kEnhanceBadPicture;
    if (mode != 1) return kEnhanceOk;
    // The blur goes into dst, so a dst over src's pixels sharpens a copy.
    const bool shared = dst.datastart < src.dataend && src.datastart < dst.dataend;
    cv::Mat source = src;
    if (shared) copyToLargePicture(src, source);
    cv::GaussianBlur(source, dst, cv::Size(0, 0), 3.0, 0.0, cv::BORDER_DEFAULT);
    sharpen(source, dst, dst, threshold, amount);
    return kEnhanceOk;
}
