// Image-circle refinement by gradient search on a quarter-size copy.
#include "imagecore/circle_refine.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace {

constexpr float kScale = 0.25f;
constexpr float kSearchFraction = 0.1f;
constexpr float kPiFloat = 3.1415927f;
// Finer steps would need more sample angles than an int counts (and a
// search that never ends); they are refused like steps of 0 or less.
constexpr float kFinestAngleStep = 45.0f / (1 << 20);

struct CircleCandidate {
    int x, y, r;
};

int roundedSample(float v) { return static_cast<int>(std::trunc(v + 0.5f)); }

// 0.5 |d/dx| + 0.5 |d/dy| of the grey picture (first channel taken as red).
cv::Mat gradientMagnitude(const cv::Mat& small) {
    cv::Mat gray, gx, gy, magnitude;
    cv::cvtColor(small, gray, cv::COLOR_RGB2GRAY);
    cv::Sobel(gray, gx, CV_32F, 1, 0, 3);
    cv::Sobel(gray, gy, CV_32F, 0, 1, 3);
    cv::addWeighted(cv::abs(gx), 0.5, cv::abs(gy), 0.5, 0, magnitude);
    return magnitude;
}

// Sum of the gradient at the sample points around (x0, y0); points outside
// the picture add nothing.
double circleScore(const cv::Mat& g, const std::vector<float>& dx, const std::vector<float>& dy, int x0, int y0) {
    double score = 0;
    for (size_t k = 0; k < dx.size(); ++k) {
        const int x = roundedSample(dx[k] + x0), y = roundedSample(dy[k] + y0);
        if (x >= 0 && x < g.cols && y >= 0 && y < g.rows) score += g.at<float>(y, x);
    }
    return score;
}

// The best candidate of one radius; ties keep the first in the order x0,
// then y0, both ascending.
struct RadiusBest {
    double score;
    CircleCandidate circle;
};

RadiusBest bestOfRadius(const cv::Mat& g, const CircleSampleAngles& angles, int R, CircleCandidate centre, int d,
                        double floor) {
    std::vector<float> dx, dy;
    circleSampleOffsets(angles, R, dx, dy);
    RadiusBest best{floor, {0, 0, 0}};
    bool found = false;
    for (int x0 = centre.x - d; x0 <= centre.x + d; ++x0) {
        for (int y0 = centre.y - d; y0 <= centre.y + d; ++y0) {
            const double score = circleScore(g, dx, dy, x0, y0);
            if (score > best.score) {
                best = {score, {x0, y0, R}};
                found = true;
            }
        }
    }
    if (!found) best.score = -1;
    return best;
}

CircleCandidate searchCircle(const cv::Mat& picture, int cx, int cy, int r, float angleStep) {
    const CircleCandidate given = {(int)(cx * kScale), (int)(cy * kScale), (int)(r * kScale)};
    const cv::Size smallSize((int)(picture.cols * kScale), (int)(picture.rows * kScale));
    if (smallSize.empty()) return given;
    cv::Mat small;
    cv::resize(picture, small, smallSize, 0, 0, cv::INTER_LINEAR);
    const cv::Mat g = gradientMagnitude(small);
    const CircleSampleAngles angles = circleSampleAngles(angleStep);
    std::vector<float> dx, dy;
    circleSampleOffsets(angles, given.r, dx, dy);
    const double start = circleScore(g, dx, dy, given.x, given.y);

    // Each radius is searched on its own; the results are then taken in
    // ascending radius order with a strict comparison, so the outcome is
    // the one of a single sweep whatever the number of workers.
    const int d = (int)(given.r * kSearchFraction);
    const int radii = d >= 0 ? 2 * d + 1 : 0;
    std::vector<RadiusBest> perRadius(radii, RadiusBest{-1, given});
    std::atomic<bool> outOfMemory{false};
    cv::parallel_for_(cv::Range(0, radii), [&](const cv::Range& range) {
        try {
            for (int i = range.start; i < range.end; ++i)
                perRadius[i] = bestOfRadius(g, angles, given.r - d + i, given, d, start);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;  // caught here: pool threads must not throw
        }
    });
    if (outOfMemory) throw std::bad_alloc();
    RadiusBest best{start, given};
    for (const RadiusBest& candidate : perRadius)
        if (candidate.score > best.score) best = candidate;
    return best.circle;
}

// ConvertToStdPosition on matrices that view the two images.
void moveCircle(cv::Mat source, cv::Mat target, const int* standard) {
    if (source.type() != CV_8UC3 || source.cols != standard[0] || source.rows != standard[1]) return;
    if (target.size() != source.size() || target.type() != source.type() || standard[4] <= 0) return;
    int cx = 0, cy = 0, r = 0;
    vemoCircleDetect(source, standard[2], standard[3], standard[4], 1.0f, cx, cy, r);
    if (r <= 0) return;

    // The found circle's bounding square, clipped to the picture.
    cv::Mat square = cv::Mat::zeros(2 * r + 1, 2 * r + 1, source.type());
    const cv::Rect found = cv::Rect(cx - r, cy - r, 2 * r + 1, 2 * r + 1) & cv::Rect(0, 0, source.cols, source.rows);
    if (!found.empty()) source(found).copyTo(square(found - cv::Point(cx - r, cy - r)));

    const int R0 = standard[4];
    cv::Mat scaled;
    cv::resize(square, scaled, cv::Size(2 * R0 + 1, 2 * R0 + 1), 0, 0, cv::INTER_CUBIC);
    const cv::Point corner(standard[2] - R0, standard[3] - R0);
    const cv::Rect pasted = cv::Rect(corner, scaled.size()) & cv::Rect(0, 0, target.cols, target.rows);
    if (!pasted.empty()) scaled(pasted - corner).copyTo(target(pasted));
}

}  // namespace

CircleSampleAngles circleSampleAngles(float angleStep) {
    CircleSampleAngles a;
    a.P = (int)(45.0f / angleStep + 1);
    a.Q = (int)((90.0f - 46.0f) / angleStep + 1);
    a.cosines.resize((size_t)(a.P + a.Q));
    for (int i = 0; i < a.P + a.Q; ++i) {
        const float degrees = i < a.P ? i * angleStep : 46.0f + (i - a.P) * angleStep;
        a.cosines[i] = std::cos(degrees * kPiFloat / 180.0f);
    }
    return a;
}

void circleSampleOffsets(const CircleSampleAngles& angles, int R, std::vector<float>& dx, std::vector<float>& dy) {
    const int n = angles.P + angles.Q;
    std::vector<float> ox(2 * (size_t)n), oy(2 * (size_t)n), negative(2 * (size_t)n);
    const float radius = (float)R;
    for (int i = 0; i < 2 * n; ++i) {
        ox[i] = i < n ? -radius * angles.cosines[i] : radius * angles.cosines[2 * n - 1 - i];
        oy[i] = std::sqrt(std::fmax(radius * radius - ox[i] * ox[i], 0.0f));
        negative[i] = -oy[i];
    }
    dx.assign(4 * (size_t)n, 0);
    dy.assign(4 * (size_t)n, 0);
    combine(ox, ox, dx);
    combine(negative, oy, dy);
}

void combine(std::vector<float>& a, std::vector<float>& b, std::vector<float>& out) {
    std::copy(a.begin(), a.end(), out.begin());
    std::copy(b.begin(), b.end(), out.begin() + (std::ptrdiff_t)a.size());
}

unsigned char* ReturnDiZhi(IplImage* image, int x, int y) {
    return reinterpret_cast<unsigned char*>(image->imageData) + (size_t)y * image->widthStep +
           (size_t)x * image->nChannels;
}

void vemoCircleDetect(cv::Mat& picture, int cx, int cy, int r, float angleStep, int& outCx, int& outCy, int& outR) {
    outCx = cx;
    outCy = cy;
    outR = r;
    if (picture.type() != CV_8UC3 || !(angleStep >= kFinestAngleStep)) return;
    try {
        const CircleCandidate best = searchCircle(picture, cx, cy, r, angleStep);
        outCx = (int)(best.x / kScale);
        outCy = (int)(best.y / kScale);
        outR = (int)(best.r / kScale);
    } catch (const std::exception&) {
        // Memory ran out: the given circle stands.
    }
}

void vemoCircleDetect(IplImage* picture, int cx, int cy, int r, float angleStep, int& outCx, int& outCy, int& outR) {
    cv::Mat view;
    try {
        if (picture != nullptr) view = cv::cvarrToMat(picture);
    } catch (const std::exception&) {
        view.release();
    }
    vemoCircleDetect(view, cx, cy, r, angleStep, outCx, outCy, outR);
}

void ConvertToStdPosition(IplImage* src, IplImage* dst, const int* standard) {
    if (src == nullptr || dst == nullptr || standard == nullptr) return;
    try {
        moveCircle(cv::cvarrToMat(src), cv::cvarrToMat(dst), standard);
    } catch (const std::exception&) {
        // Memory ran out: dst may be partly redrawn, src is untouched.
    }
}

void RemoveZiBian(IplImage* image, const int* standard) {}
