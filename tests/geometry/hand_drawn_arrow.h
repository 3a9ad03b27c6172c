// An arrow as the plan and the previews draw it, drawn by the tests with
// OpenCV directly: the shaft, and two strokes of `length` pixels turned
// `degrees` either way from the direction back along the shaft, their ends
// truncated to whole pixels.
#ifndef PANOWEAVE_TESTS_GEOMETRY_HAND_DRAWN_ARROW_H
#define PANOWEAVE_TESTS_GEOMETRY_HAND_DRAWN_ARROW_H

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace geometrytest {

inline void drawArrowByHand(cv::Mat& picture, cv::Point from, cv::Point to, int length, int degrees,
                            const cv::Scalar& colour, int thickness) {
    cv::line(picture, from, to, colour, thickness, cv::LINE_8);
    const double back = std::atan2(double(from.y - to.y), double(from.x - to.x));
    for (const double side : {back + degrees * CV_PI / 180, back - degrees * CV_PI / 180}) {
        const cv::Point end(int(to.x + length * std::cos(side)), int(to.y + length * std::sin(side)));
        cv::line(picture, to, end, colour, thickness, cv::LINE_8);
    }
}

}  // namespace geometrytest

#endif
