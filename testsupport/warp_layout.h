// A synthetic warp layout for the sphere tools (sphere blend tables,
// exposure-compensation samples): cameras whose warped pictures sit in a
// panorama rectangle, each covering a rectangle of its warped picture
// (its mask), with maps that shift each warped pixel (c, r) to the
// intermediate position (c + xOffset, r + yOffset); and a float chart that
// is the identity, so a composed lens position is that position rounded.
// The expected union of a position is computed here from the rounding rule
// alone, as the tests' independent reference.
#ifndef PANOWEAVE_TESTSUPPORT_WARP_LAYOUT_H
#define PANOWEAVE_TESTSUPPORT_WARP_LAYOUT_H

#include <opencv2/core.hpp>

#include <vector>

#include "tables/float_chart_union.h"

namespace pwtest {

struct TestWarpCamera {
    cv::Point corner;       // top-left of the warped picture, panorama coordinates
    cv::Size size;          // warped picture
    cv::Rect covered;       // non-zero mask bytes, in the warped picture
    float xOffset = 0.25f;  // map x = column + xOffset
    float yOffset = 0.25f;  // map y = row + yOffset
    float weight = 0.5f;    // blend weight at every warped pixel
};

struct TestWarpLayout {
    cv::Rect roi;
    std::vector<cv::Point> corners;
    std::vector<cv::Size> sizes;
    std::vector<cv::Mat> masks;  // 8-bit
    std::vector<cv::Mat> xmaps;  // 32-bit float
    std::vector<cv::Mat> ymaps;
    std::vector<cv::Mat> weights;  // 32-bit float

    explicit TestWarpLayout(cv::Rect panorama) : roi(panorama) {}
    // Adds the next camera; returns its number.
    int add(const TestWarpCamera& camera);
    // Camera k's warped pixel of panorama point p (roi-relative).
    cv::Point local(int k, cv::Point p) const { return p - (corners[k] - roi.tl()); }
    // Camera k's map values at panorama point p.
    cv::Vec2f mapAt(int k, cv::Point p) const;
};

// Identity float chart over a width x height intermediate picture whose
// lens picture has the same size: map pixel (x, y) holds (x, y).
struct IdentityFloatChart {
    std::vector<float> map;
    commYSChart chart;

    IdentityFloatChart(int width, int height);
    IdentityFloatChart(const IdentityFloatChart&) = delete;  // chart points into map
    IdentityFloatChart& operator=(const IdentityFloatChart&) = delete;
};

// The union of (x, y) through an identity chart of that size: each axis
// rounded (a fraction of 0.5 or more rounds up), (-1, -1) when x or y lies
// outside [1, size - 2].
cv::Vec2s identityUnion(const commYSChart& chart, float x, float y);

}  // namespace pwtest

#endif
