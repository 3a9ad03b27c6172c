// Charts and pictures for the fisheye-correction tests: chart 0 of a folder
// written byte by byte by the chart-folder builder, a smooth source picture,
// and the plain per-pixel sum the correction is specified by.
#ifndef PANOWEAVE_TESTS_PIPELINE360_FISHEYE_CHART_FIXTURE_H
#define PANOWEAVE_TESTS_PIPELINE360_FISHEYE_CHART_FIXTURE_H

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include "testsupport/chart_folder_builder.h"

namespace {

using pwtest::TestChart;
using pwtest::TestChartEntry;

inline void writeFirstChart(const std::string& folder, const TestChart& chart) {
    pwtest::ChartFolderBuilder(folder).chart(pwtest::TestChartForm::kBilinear, 0, chart);
}

/* A chart whose every entry has a source: a gentle warp of the source
 * picture's interior, with fractions (the right and lower neighbours stay
 * inside the picture). */
inline TestChart smoothChart(int srcWidth, int srcHeight, int width, int height) {
    TestChart chart = pwtest::emptyTestChart(srcWidth, srcHeight, width, height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const double x = 2.0 + c * (srcWidth - 5.0) / width + 1.5 * std::sin(r * 0.21 + c * 0.05);
            const double y = 2.0 + r * (srcHeight - 5.0) / height + 1.5 * std::cos(c * 0.17);
            const int fx = static_cast<int>((x - std::floor(x)) * 15.0),
                      fy = static_cast<int>((y - std::floor(y)) * 15.0);
            chart.at(r, c) = {static_cast<int>(x), static_cast<int>(y), fx, fy};
        }
    return chart;
}

// A picture whose channels change by at most a couple of levels a pixel.
inline cv::Mat smoothPicture(int width, int height) {
    cv::Mat picture(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(128 + 90 * std::sin(x * 0.03)),
                                                    static_cast<uchar>(128 + 90 * std::cos(y * 0.04)),
                                                    static_cast<uchar>(128 + 100 * std::sin(x * 0.02 + y * 0.015)));
    return picture;
}

// One channel of one corrected pixel as the correction is specified.
inline int correctedValue(const cv::Mat& src, const TestChartEntry& e, int channel) {
    const int x1 = std::min(e.x + 1, src.cols - 1), y1 = std::min(e.y + 1, src.rows - 1);
    const int p00 = src.at<cv::Vec3b>(e.y, e.x)[channel], p01 = src.at<cv::Vec3b>(e.y, x1)[channel];
    const int p10 = src.at<cv::Vec3b>(y1, e.x)[channel], p11 = src.at<cv::Vec3b>(y1, x1)[channel];
    return (p00 * (15 - e.xfrac) * (15 - e.yfrac) + p01 * e.xfrac * (15 - e.yfrac) + p10 * (15 - e.xfrac) * e.yfrac +
            p11 * e.xfrac * e.yfrac) /
           225;
}

}  // namespace

#endif
