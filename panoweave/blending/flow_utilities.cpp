// Flow utilities exported for integrators; no routine of the library calls
// them. Each checks its input and gives an empty or zero result rather than
// reading outside a picture.
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "blending/flow_api.h"
#include "blending/older_flow.h"

namespace {

// n rounded up to an even number.
int evenUp(int n) { return (n + 1) & ~1; }

// Only 8-bit three-channel input is converted; any other picture comes back as it is, so the
// caller's CV_8UC4 check turns away every other type.
cv::Mat asBgra(const cv::Mat& picture) {
    if (picture.type() != CV_8UC3) return picture;
    cv::Mat bgra;
    cv::cvtColor(picture, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

}  // namespace

void computeOpticalFlowAndTiQUMiddle(const cv::Mat& first, const cv::Mat& second, cv::Mat& flow, int fraction,
                                     int dump) {
    try {
        const cv::Mat bgra0 = asBgra(first), bgra1 = asBgra(second);
        // Both pictures must be BGRA of one non-empty size once converted, so one BGR and one BGRA
        // picture of equal size are still accepted.
        if (bgra0.type() != CV_8UC4 || bgra1.type() != CV_8UC4 || bgra0.size() != bgra1.size() || bgra0.empty()) {
            flow.release();
            return;
        }
        cv::Mat prevFlow, prevI0, prevI1, whole;
        // The three state matrices are empty locals passed in and dropped after the call; only
        // whole, the full flow, is used below.
        computeOpticalFlow(bgra0, bgra1, prevFlow, prevI0, prevI1, whole, DIRECTION_DOWN);
        if (dump != 0) fnSaveWeiYi(whole);
        fraction = std::clamp(fraction, 0, 256);
        if (fraction == 256) {
            flow = whole;
            return;
        }
        const int columns = whole.cols;
        // Example: fraction 128 and 101 columns give 128 * 101 / 256 = 50 (truncated), already
        // even, so start = (101 - 50) / 2 = 25 and the band is columns 25 to 74.
        const int bandWidth = std::min(evenUp(fraction * columns / 256), columns);
        const int start = (columns - bandWidth) / 2;
        // clone gives flow its own buffer holding only the band, instead of a view that keeps the
        // whole field alive.
        flow = whole.colRange(start, start + bandWidth).clone();
    } catch (...) {
        flow.release();
    }
}

void TiQu_y_fromFlow(cv::Mat& out, const cv::Mat& flow, bool floor, float floorValue) {
    if (flow.type() != CV_32FC2 || flow.empty()) {
        out.release();
        return;
    }
    cv::Mat result(flow.size(), CV_32F);
    for (int y = 0; y < flow.rows; ++y) {
        const cv::Vec2f* f = flow.ptr<cv::Vec2f>(y);
        float* o = result.ptr<float>(y);
        for (int x = 0; x < flow.cols; ++x) {
            const float up = -1.0f * f[x][1];
            o[x] = floor ? std::max(floorValue, up) : up;
        }
    }
    out = result;
}

void CalcMovexMoveyFromFlow(cv::Mat& flow, float fraction, int& moveX, int& moveY) {
    moveX = 0;
    moveY = 0;
    if (flow.type() != CV_32FC2 || flow.empty()) return;
    // Example: fraction 0.5 and 7 rows give 3 (truncated), rounded up to 4, and the window starts
    // at row (7 - 4) / 2 = 1; a negative fraction gives a size of 0 or less and the early return.
    const int height = std::min(evenUp(static_cast<int>(fraction * static_cast<float>(flow.rows))), flow.rows);
    const int width = std::min(evenUp(static_cast<int>(fraction * static_cast<float>(flow.cols))), flow.cols);
    if (height <= 0 || width <= 0) return;
    const cv::Rect window((flow.cols - width) / 2, (flow.rows - height) / 2, width, height);
    double sumX = 0.0, sumY = 0.0;
    for (int y = window.y; y < window.y + height; ++y) {
        const cv::Vec2f* f = flow.ptr<cv::Vec2f>(y);
        for (int x = window.x; x < window.x + width; ++x) {
            sumX += f[x][0];
            sumY += f[x][1];
        }
    }
    const double pixels = static_cast<double>(width) * height;
    // The cast truncates toward zero: a mean of -1.7 gives -1.
    moveX = static_cast<int>(sumX / pixels);
    moveY = static_cast<int>(sumY / pixels);
}

cv::Mat featherAlphaChannel(const cv::Mat& picture, int radius) {
    if (picture.channels() != 4 || picture.empty()) return picture.clone();
    // Examples: 4 becomes 5, 0 and 1 become 1, 5 stays 5; GaussianBlur requires an odd kernel
    // size.
    radius = std::max(radius, 1) | 1;
    try {
        std::vector<cv::Mat> channels;
        cv::split(picture, channels);
        const cv::Point anchor(radius, radius);
        const cv::Mat cross =
            cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(2 * radius + 1, 2 * radius + 1), anchor);
        // The default border value counts pixels outside the picture as the maximum, so the edges
        // are eroded only by the alpha values inside.
        cv::erode(channels[3], channels[3], cross, anchor, 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        cv::GaussianBlur(channels[3], channels[3], cv::Size(radius, radius), static_cast<float>(radius) / 2.0f, 0,
                         cv::BORDER_REFLECT_101);
        cv::Mat feathered;
        cv::merge(channels, feathered);
        return feathered;
    } catch (...) {
        return cv::Mat();  // no room for the copy
    }
}
