// Purple-fringe removal around very bright areas.
#include "photometric/purple_fringe.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "photometric/raw_picture.h"

namespace {

constexpr int kBrightGrey = 230;      // grey values above this are bright
constexpr int kThreadsPerBatch = 16;  // pictures processed at once by the several-picture form
constexpr float kKeepShare = 0.2f;    // share of red / blue that stays; the rest comes from green

// sRGB decoding of each byte value: c / 12.92 up to 0.04045, else
// ((c + 0.055) / 1.055)^2.4, on c = byte / 255 in single precision.
const std::array<float, 256>& decodedSrgb() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int i = 0; i < 256; ++i) {
            const float c = static_cast<float>(i) / 255.0f;
            values[i] =
                c <= 0.04045 ? static_cast<float>(c / 12.92) : std::pow(static_cast<float>((c + 0.055) / 1.055), 2.4f);
        }
        return values;
    }();
    return table;
}

// True when the chromaticity of the decoded colour lies in the purple region
// of the CIE xy plane (the blue primary and the purple line toward red).
bool isPurple(float red, float green, float blue) {
    const float X = 0.4125f * red + 0.3576f * green + 0.1804f * blue;
    const float Y = 0.2127f * red + 0.7152f * green + 0.0722f * blue;
    const float Z = 0.0193f * red + 0.1192f * green + 0.9503f * blue;
    const float sum = X + Y + Z;
    if (!(sum > 0.0f)) return false;  // black has no chromaticity
    const float x = X / sum, y = Y / sum;
    const float upper1 = static_cast<float>(1.3692 * x - 0.0927);
    const float upper2 = static_cast<float>(-0.2048 * x + 0.393);
    const float lower = static_cast<float>(0.0551 * x - 0.0227);
    return y <= upper1 && y <= upper2 && y >= lower;
}

// Channel pulled toward green: 20 % of itself and 80 % of green, on the
// 0..1 scale, back to bytes by truncation.
uchar pulledTowardGreen(float channel, float green) {
    const float value = (kKeepShare * channel + (1.0f - kKeepShare) * green) * 255.0f;
    if (value >= 255.0f) return 255;
    if (value <= 0.0f) return 0;
    return static_cast<uchar>(value);
}

// Mask of the neighbourhood of bright pixels: 255 inside, 0 elsewhere.
cv::Mat brightNeighbourhood(const cv::Mat& bgr, int dilateSize) {
    cv::Mat grey, bright, mask;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, bright, kBrightGrey, 255, cv::THRESH_BINARY);
    const int size = std::max(dilateSize, 1);
    cv::dilate(bright, mask, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(size, size)));
    return mask;
}

// Corrects the fringe pixels of the mask in the picture, row by row. The
// pixel values come from source (the picture itself, or the original when
// correcting into a copy).
class FringeCorrectionInvoker : public cv::ParallelLoopBody {
public:
    FringeCorrectionInvoker(const cv::Mat* mask, const cv::Mat* source, cv::Mat* picture)
        : mask_(mask), source_(source), picture_(picture) {}

    void operator()(const cv::Range& rows) const override {
        const std::array<float, 256>& decoded = decodedSrgb();
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar* maskRow = mask_->ptr<uchar>(y);
            const uchar* in = source_->ptr<uchar>(y);
            uchar* out = picture_->ptr<uchar>(y);
            for (int x = 0; x < picture_->cols; ++x) {
                if (maskRow[x] != 255) continue;
                const uchar* pixel = in + 3 * x;
                if (!isPurple(decoded[pixel[2]], decoded[pixel[1]], decoded[pixel[0]])) continue;
                const float blue = pixel[0] / 255.0f, green = pixel[1] / 255.0f, red = pixel[2] / 255.0f;
                out[3 * x + 2] = pulledTowardGreen(red, green);
                out[3 * x + 0] = pulledTowardGreen(blue, green);
            }
        }
    }

private:
    const cv::Mat* mask_;
    const cv::Mat* source_;
    cv::Mat* picture_;
};

void correctFringes(const cv::Mat& source, cv::Mat& picture, int dilateSize) {
    const cv::Mat mask = brightNeighbourhood(source, dilateSize);
    cv::parallel_for_(cv::Range(0, picture.rows), FringeCorrectionInvoker(&mask, &source, &picture));
}

int runBatch(zibianremove_t* jobs, int count) {
    std::array<pthread_t, kThreadsPerBatch> threads{};
    std::array<bool, kThreadsPerBatch> started{};
    for (int i = 0; i < count; ++i) {
        started[i] = pthread_create(&threads[i], nullptr, ThreadProc_zibianRemove, &jobs[i]) == 0;
        if (!started[i]) ThreadProc_zibianRemove(&jobs[i]);
    }
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        if (started[i]) pthread_join(threads[i], nullptr);
        failed |= jobs[i].failed;
    }
    return failed;
}

}  // namespace

void vemoRemovePurpleFringing(cv::Mat& bgr, int dilateSize) {
    if (bgr.empty() || bgr.type() != CV_8UC3) return;
    correctFringes(bgr, bgr, dilateSize);
}

void vemoRemovePurpleFringing_kvx(cv::Mat& src, cv::Mat& dst, int dilateSize) {
    if (src.empty() || src.type() != CV_8UC3) return;
    const cv::Mat source = src.clone();  // src stays unchanged even when dst is src
    dst = source.clone();
    correctFringes(source, dst, dilateSize);
}

int RemoveZibian(unsigned char* bgr, int step, int width, int height, int dilateSize) {
    cv::Mat picture = photometric::wrapPixels(bgr, step, width, height, 3);
    if (picture.empty()) return 1;
    vemoRemovePurpleFringing(picture, dilateSize);
    return 0;
}

void* ThreadProc_zibianRemove(void* job) {
    auto* work = static_cast<zibianremove_t*>(job);
    if (work == nullptr) return nullptr;
    try {
        work->failed = RemoveZibian(work->data, work->step, work->width, work->height, work->dilateSize) != 0;
    } catch (...) {
        work->failed = 1;
    }
    return nullptr;
}

int RemoveZibian_MultiImg_core(unsigned char** images, int* steps, int count, int width, int height, int dilateSize) {
    if (count <= 0) return 0;
    if (images == nullptr || steps == nullptr) return 1;
    int failed = 0;
    for (int first = 0; first < count; first += kThreadsPerBatch) {
        const int batch = std::min(kThreadsPerBatch, count - first);
        std::array<zibianremove_t, kThreadsPerBatch> jobs{};
        for (int i = 0; i < batch; ++i)
            jobs[i] = zibianremove_t{images[first + i], steps[first + i], width, height, dilateSize, 0};
        failed |= runBatch(jobs.data(), batch);
    }
    return failed;
}
