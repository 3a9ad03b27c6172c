#include "photometric/enhance.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "imagecore/large_pictures.h"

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

class HDR_EnhancementUSMInvoker : public cv::ParallelLoopBody {
public:
    HDR_EnhancementUSMInvoker(cv::Mat& picture, cv::Mat& blurred, float threshold, double amount)
        : picture_(picture), blurred_(blurred), table_(sharpenTable(threshold, static_cast<float>(amount))) {}

    void operator()(const cv::Range& range) const override {
        const int n = picture_.cols * picture_.channels();
        const uchar* table = table_.data();
        for (int y = range.start; y < range.end; ++y) {
            uchar* p = picture_.ptr<uchar>(y);
            const uchar* q = blurred_.ptr<uchar>(y);
            for (int x = 0; x < n; ++x) p[x] = table[p[x] * 256 + q[x]];
        }
    }

private:
    cv::Mat& picture_;
    cv::Mat& blurred_;
    std::vector<uchar> table_;
};

}  // namespace

int En_UnsharpMasking(cv::Mat& picture, float threshold, float amount) {
    if (picture.empty() || picture.type() != CV_8UC3) return 0;
    cv::Mat blurred;
    createLargePicture(blurred, picture.size(), picture.type());
    cv::GaussianBlur(picture, blurred, cv::Size(0, 0), 3.0, 3.0, cv::BORDER_REFLECT_101);
    HDR_EnhancementUSMInvoker body(picture, blurred, threshold, amount);
    cv::parallel_for_(cv::Range(0, picture.rows), body, cv::getNumThreads());
    return 0;
}
