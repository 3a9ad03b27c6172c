/*
 * Builds the synthetic cameras of a test warp layout (a mask, offset maps and a constant weight
 * per camera) and an identity float chart. It also supplies the reference rounding that tests
 * compare library unions against.
 */
#include "testsupport/warp_layout.h"

#include <cmath>

namespace pwtest {
namespace {

// The range is inclusive, [1, size - 2]: for size 10, 1.0 and 8.0 pass while 0.9 and 8.1 do not.
bool insideInner(float v, int size) { return v >= 1.f && v <= static_cast<float>(size - 2); }

short rounded(float v) {
    const float whole = std::floor(v);
    // A half rounds up: 3.49 gives 3 and 3.5 gives 4.
    return static_cast<short>(v - whole >= 0.5f ? whole + 1 : whole);
}

}  // namespace

int TestWarpLayout::add(const TestWarpCamera& camera) {
    corners.push_back(camera.corner);
    sizes.push_back(camera.size);
    cv::Mat mask(camera.size, CV_8U, cv::Scalar(0));
    // The covered rectangle is clipped to the picture, so any part of it outside the picture is
    // ignored.
    mask(camera.covered & cv::Rect(cv::Point(), camera.size)).setTo(255);
    masks.push_back(mask);
    cv::Mat xs(camera.size, CV_32F), ys(camera.size, CV_32F);
    for (int r = 0; r < camera.size.height; ++r)
        for (int c = 0; c < camera.size.width; ++c) {
            xs.at<float>(r, c) = static_cast<float>(c) + camera.xOffset;
            ys.at<float>(r, c) = static_cast<float>(r) + camera.yOffset;
        }
    xmaps.push_back(xs);
    ymaps.push_back(ys);
    weights.push_back(cv::Mat(camera.size, CV_32F, cv::Scalar(camera.weight)));
    // Cameras are numbered in the order added, starting at 0, and every per-camera vector shares
    // that index.
    return static_cast<int>(corners.size()) - 1;
}

cv::Vec2f TestWarpLayout::mapAt(int k, cv::Point p) const {
    const cv::Point l = local(k, p);
    return {xmaps[k].at<float>(l), ymaps[k].at<float>(l)};
}

IdentityFloatChart::IdentityFloatChart(int width, int height) : map(static_cast<size_t>(width) * height * 2) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Map entries are interleaved, x then y for each pixel, row by row.
            map[(static_cast<size_t>(y) * width + x) * 2] = static_cast<float>(x);
            map[(static_cast<size_t>(y) * width + x) * 2 + 1] = static_cast<float>(y);
        }
    chart = {width, height, width, height, map.data()};
}

cv::Vec2s identityUnion(const commYSChart& chart, float x, float y) {
    if (!insideInner(x, chart.mapWidth) || !insideInner(y, chart.mapHeight)) return {-1, -1};
    return {rounded(x), rounded(y)};
}

}  // namespace pwtest
