// Post-processing tone curves: contrast entry points, automatic spline
// brightening and colour maps.
#include "photometric/tone_curves.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "imagecore/spline.h"
#include "photometric/contrast.h"
#include "photometric/purple_fringe.h"
#include "photometric/raw_picture.h"

namespace {

using ColourMap = std::array<unsigned char, 256>;

// The copy is resized to exactly 2000 x 1000 whatever the picture's aspect, so the search costs
// the same for every picture size.
const cv::Size kStatisticsSize(2000, 1000);  // the brightening measures on this copy

// low is the mean below the threshold, high the mean at or above it, and balance their average
// truncated; for example 60 and 181 give 120.
struct SplitMeans {
    int low, high, balance;
};

// Reads row by row through ptr, so a wrapped caller buffer whose stride is longer than a row is
// counted correctly.
std::array<int64_t, 256> histogram(const cv::Mat& grey) {
    std::array<int64_t, 256> counts{};
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* row = grey.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x) ++counts[row[x]];
    }
    return counts;
}

// Mean of the grey values in [first, last), truncated; 0 when none.
int meanOfRange(const std::array<int64_t, 256>& counts, int first, int last) {
    // 64-bit sums keep count * value from overflowing on large pictures.
    int64_t sum = 0, count = 0;
    // The range is clipped to 0..256, so a threshold of 0 or below leaves the low set empty (mean
    // 0) and puts every pixel in the high set.
    for (int v = std::max(first, 0); v < std::min(last, 256); ++v) {
        sum += counts[v] * v;
        count += counts[v];
    }
    return count == 0 ? 0 : static_cast<int>(sum / count);
}

int greyMean(const cv::Mat& grey) { return meanOfRange(histogram(grey), 0, 256); }

SplitMeans splitMeans(const cv::Mat& grey, int threshold) {
    const std::array<int64_t, 256> counts = histogram(grey);
    SplitMeans means{};
    means.low = meanOfRange(counts, 0, threshold);
    means.high = meanOfRange(counts, threshold, 256);
    means.balance = (means.low + means.high) / 2;
    return means;
}

// Samples the natural cubic spline through the knots at 0..255 into a map;
// knots that are not strictly increasing inside 0..255 give the identity.
ColourMap splineColourMap(const double* knotX, const double* knotY, int knots) {
    ColourMap map;
    // Checks every knot, including the fixed 0 and 255; an anchor x of 0 or 255, or a second
    // anchor not above the first, fails here.
    for (int i = 1; i < knots; ++i)
        if (!(knotX[i] > knotX[i - 1])) {
            for (int v = 0; v < 256; ++v) map[v] = static_cast<unsigned char>(v);
            return map;
        }
    double at[256], value[256];
    for (int v = 0; v < 256; ++v) at[v] = v;
    spline(knotX, knotY, knots, at, 256, value);
    for (int v = 0; v < 256; ++v) {
        const double s = value[v];
        // Clamped, then truncated: 254.9 becomes 254 and a negative overshoot becomes 0.
        map[v] = s >= 255.0 ? 255 : s <= 0.0 ? 0 : static_cast<unsigned char>(s);
    }
    return map;
}

ColourMap oneAnchorMap(int x1, int y1) {
    const double x[] = {0, double(x1), 255}, y[] = {0, double(y1), 255};
    return splineColourMap(x, y, 3);
}

ColourMap twoAnchorMap(int x1, int y1, int x2, int y2) {
    const double x[] = {0, double(x1), double(x2), 255}, y[] = {0, double(y1), double(y2), 255};
    return splineColourMap(x, y, 4);
}

// Channel times gain, to 255 at or above it, to 0 at or below 0, else truncated.
uchar scaledChannel(float gain, uchar channel) {
    const float value = gain * channel;
    if (value >= 255.0f) return 255;
    if (value <= 0.0f) return 0;
    return static_cast<uchar>(value);
}

// Scales each pixel's three channels by target grey / grey (0 where the grey
// is 0), so the hue stays while the brightness becomes the target's.
class GreyGainInvoker : public cv::ParallelLoopBody {
public:
    GreyGainInvoker(const cv::Mat* grey, const cv::Mat* target, cv::Mat* picture)
        : grey_(grey), target_(target), picture_(picture) {}

    void operator()(const cv::Range& rows) const override {
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar* greyRow = grey_->ptr<uchar>(y);
            const uchar* targetRow = target_->ptr<uchar>(y);
            uchar* pixel = picture_->ptr<uchar>(y);
            for (int x = 0; x < picture_->cols; ++x, pixel += 3) {
                const int k = greyRow[x];
                // Example: grey 100 and target 150 give gain 1.5, so channel 180 becomes 270 and
                // clips to 255; very bright colours can therefore lose some hue.
                const float gain = k == 0 ? 0.0f : static_cast<float>(targetRow[x]) / static_cast<float>(k);
                for (int c = 0; c < 3; ++c) pixel[c] = scaledChannel(gain, pixel[c]);
            }
        }
    }

private:
    const cv::Mat* grey_;
    const cv::Mat* target_;
    cv::Mat* picture_;
};

void scaleToTargetGrey(cv::Mat& bgr, const cv::Mat& grey, const cv::Mat& target) {
    // grey and target must match bgr in size; HouQiProcess derives both from the picture and
    // ApplyColorMapBGRImage checks the size first.
    cv::parallel_for_(cv::Range(0, bgr.rows), GreyGainInvoker(&grey, &target, &bgr));
}

cv::Mat mapped(const cv::Mat& grey, const unsigned char* map) {
    cv::Mat result;
    // The table is a header over the caller's 256 bytes; the const_cast only satisfies the cv::Mat
    // constructor, since LUT just reads it.
    cv::LUT(grey, cv::Mat(1, 256, CV_8UC1, const_cast<unsigned char*>(map)), result);
    return result;
}

// The curve search of the automatic brightening on the reduced grey copy.
// Returns false when the picture is dark or fits no branch.
bool searchBrighteningCurve(const cv::Mat& grey, ColourMap* curve) {
    int m = greyMean(grey);
    int b = splitMeans(grey, m).balance;
    // The dark check comes after b is taken but before any curve is tried, so a dark picture
    // returns without touching curve.
    if (m <= 40) return false;
    const int anchor = m;
    float gain = 0.0f;
    int steps = 0;
    const auto raisedAnchor = [&] { return static_cast<int>(anchor * (1.0f + gain)); };
    // One step: the curve maps the unmapped grey copy; the statistics follow.
    const auto measure = [&](const ColourMap& map, bool withBalance) {
        *curve = map;
        const cv::Mat work = mapped(grey, map.data());
        m = greyMean(work);
        if (withBalance) b = splitMeans(work, m).balance;
    };
    // The three branches depend on the gap between m and b. They miss a mean above 99 that still
    // lies at or below b - 4, which fits no branch. Example: m 90 and b 95 take this branch, and
    // the first step maps grey 90 to 94 (90 * 1.05 truncated).
    if (b - 7 <= m && m <= b - 4 && m <= 99) {
        while (m <= b - 2 && m < 110 && steps < 101) {
            gain += 0.05f;
            ++steps;
            measure(oneAnchorMap(anchor, raisedAnchor()), true);
        }
    } else if (m <= b - 8 && m <= 99) {
        while (m <= b - 5 && m < 110 && gain < 0.36f && steps < 101) {
            gain += 0.05f;
            ++steps;
            measure(twoAnchorMap(anchor, raisedAnchor(), 200, 200), true);
        }
    } else if (m >= b - 3 && m < 128) {
        while (m < 128 && steps < 101) {
            gain += 0.04f;
            ++steps;
            measure(oneAnchorMap(anchor, raisedAnchor()), false);
        }
    }
    // True after any step, even when a step cap stopped the loop before the target was reached;
    // curve then holds the last map tried.
    return steps > 0;
}

// Runs the work of an exported entry point; no exception reaches the C
// caller. False when the work threw (the picture may then be partly done).
template <typename Work>
bool runCaught(Work&& work) noexcept {
    try {
        work();
        return true;
    } catch (...) {
        return false;
    }
}

cv::Mat oneChannel(IplImage* image) {
    cv::Mat picture = photometric::wrapIplImage(image);
    // wrapIplImage already rejects a null header or a non-8-bit depth; this also rejects any
    // channel count other than one.
    return picture.channels() == 1 ? picture : cv::Mat();
}

cv::Mat threeChannels(IplImage* image) {
    cv::Mat picture = photometric::wrapIplImage(image);
    return picture.channels() == 3 ? picture : cv::Mat();
}

}  // namespace

void HouQiProcess_LC200(unsigned char* bgr, int step, int width, int height) {
    cv::Mat picture = photometric::wrapPixels(bgr, step, width, height, 3);
    // A buffer that does not wrap is skipped; an exception from the contrast code is dropped.
    if (!picture.empty()) runCaught([&] { vemoContrastEnhancementPS(picture); });
}

void HouQiProcess_LC_210(unsigned char* bgr, int step, int width, int height) {
    cv::Mat picture = photometric::wrapPixels(bgr, step, width, height, 3);
    if (!picture.empty()) runCaught([&] { vemoContrastEnhancementPS210(picture); });
}

void HouQiProcess(unsigned char* bgr, int step, int width, int height) {
    cv::Mat picture = photometric::wrapPixels(bgr, step, width, height, 3);
    if (picture.empty()) return;
    runCaught([&] {
        cv::Mat reduced, reducedGrey;
        cv::resize(picture, reduced, kStatisticsSize, 0, 0, cv::INTER_LINEAR);
        cv::cvtColor(reduced, reducedGrey, cv::COLOR_BGR2GRAY);
        ColourMap curve;
        // No curve leaves the full picture untouched.
        if (!searchBrighteningCurve(reducedGrey, &curve)) return;
        cv::Mat grey;
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
        // The curve found on the reduced copy is applied through the full-resolution grey, so
        // every pixel gets the gain of its own grey level.
        scaleToTargetGrey(picture, grey, mapped(grey, curve.data()));
    });
}

int QiuMeanValue(IplImage* grey) {
    const cv::Mat picture = oneChannel(grey);
    // 0 both for a rejected picture and for an all-black one.
    return picture.empty() ? 0 : greyMean(picture);
}

void QiuWeiMeanValue(IplImage* grey, int threshold, int* balance, int* lowMean, int* highMean) {
    const cv::Mat picture = oneChannel(grey);
    if (picture.empty()) return;
    const SplitMeans means = splitMeans(picture, threshold);
    if (balance != nullptr) *balance = means.balance;
    if (lowMean != nullptr) *lowMean = means.low;
    if (highMean != nullptr) *highMean = means.high;
}

// map must hold 256 entries; all are overwritten.
void calc_new_colorMap_1_miaodian(unsigned char map[256], int x1, int y1) {
    if (map == nullptr) return;
    const ColourMap curve = oneAnchorMap(x1, y1);
    std::copy(curve.begin(), curve.end(), map);
}

void calc_new_colorMap_2_miaodian(unsigned char map[256], int x1, int y1, int x2, int y2) {
    if (map == nullptr) return;
    const ColourMap curve = twoAnchorMap(x1, y1, x2, y2);
    std::copy(curve.begin(), curve.end(), map);
}

void ApplyColorMap(IplImage* src, IplImage* dst, unsigned char* map) {
    const cv::Mat in = oneChannel(src);
    cv::Mat out = oneChannel(dst);
    // mapped builds a new picture before the copy, so src and dst may be the same image.
    if (map == nullptr || in.empty() || out.empty() || in.size() != out.size()) return;
    mapped(in, map).copyTo(out);
}

void ApplyColorMapBGRImage(IplImage* bgr, IplImage* grey, unsigned char* map, int mode) {
    cv::Mat picture = threeChannels(bgr);
    if (map == nullptr || picture.empty()) return;
    // Mode 1 needs no grey picture and changes only channel 0.
    if (mode == 1) {
        for (int y = 0; y < picture.rows; ++y) {
            uchar* pixel = picture.ptr<uchar>(y);
            for (int x = 0; x < picture.cols; ++x, pixel += 3) pixel[0] = map[pixel[0]];
        }
    } else if (mode == 3) {
        const cv::Mat greyPicture = oneChannel(grey);
        if (greyPicture.empty() || greyPicture.size() != picture.size()) return;
        scaleToTargetGrey(picture, greyPicture, mapped(greyPicture, map));
    }
}

void ApplyColorMapEqualizeHist(IplImage* bgr, unsigned char* map) {
    cv::Mat picture = threeChannels(bgr);
    if (map == nullptr || picture.empty()) return;
    runCaught([&] {
        cv::Mat grey, equalised;
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
        // The equalised target comes from the mapped grey, while the ratio divides by the unmapped
        // grey.
        cv::equalizeHist(mapped(grey, map), equalised);
        scaleToTargetGrey(picture, grey, equalised);
    });
}

int RemoveZibian_if(unsigned char* bgr, int step, int width, int height, int dilateSize) {
    // result starts at 1, so an exception is reported as failure.
    int result = 1;
    runCaught([&] { result = RemoveZibian(bgr, step, width, height, dilateSize); });
    return result;
}

int RemoveZibian_MultiImg(unsigned char** images, int* steps, int count, int width, int height, int dilateSize) {
    int result = 1;
    // As in RemoveZibian_if, an exception leaves result at 1.
    runCaught([&] { result = RemoveZibian_MultiImg_core(images, steps, count, width, height, dilateSize); });
    return result;
}
