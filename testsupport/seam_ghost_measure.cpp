/*
 * Scores ghosting along a panorama's seams by comparing each 16 x 16 tile of the stitched result
 * with both neighbouring lens pictures, and builds the cross-faded picture to score against. The
 * layout's lens pictures are panorama-sized, so one rectangle cuts the same place out of the
 * panorama and out of either lens. seamRegion places that rectangle on a seam, tileErrors reduces
 * a cut to a grid of per-tile errors, and inside guards every cut before it is taken.
 */
#include "testsupport/seam_ghost_measure.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pwtest {
namespace {

constexpr int kTile = 16;
// Mean squared difference of the two lenses in a tile above which two
// copies would plainly show (about 23 dB).
constexpr float kGhostVisibleError = 300.f;

// Per-tile mean squared error of a and b (same size), summed over channels.
cv::Mat tileErrors(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff, squared, tiles;
    cv::subtract(a, b, diff, cv::noArray(), CV_32FC3);
    cv::multiply(diff, diff, squared);
    // Shrinking by kTile with INTER_AREA averages blocks of squared error into one value per tile,
    // so a 96 x 64 region gives a 6 x 4 grid.
    cv::resize(squared, tiles, cv::Size(a.cols / kTile, a.rows / kTile), 0, 0, cv::INTER_AREA);
    std::vector<cv::Mat> channels;
    cv::split(tiles, channels);
    // The three channel means are averaged, not added: per-channel errors of 300, 0 and 0 give
    // 100.
    return (channels[0] + channels[1] + channels[2]) / 3;
}

// Clipping a rectangle to the matrix bounds leaves it unchanged only when it already lies wholly
// inside.
bool inside(const cv::Rect& r, const cv::Mat& m) { return (r & cv::Rect(0, 0, m.cols, m.rows)) == r; }

}  // namespace

SeamGhostMeasure::SeamGhostMeasure(SeamGhostLayout layout) : layout_(std::move(layout)) {}

cv::Rect SeamGhostMeasure::seamRegion(int seam, int halfWidth) const {
    return cv::Rect(layout_.seamColumns[seam] - halfWidth, layout_.rows.start, 2 * halfWidth, layout_.rows.size());
}

double SeamGhostMeasure::tilePsnr(const cv::Mat& panorama, int maxShift) const {
    double sum = 0;
    int count = 0;
    const int lensCount = static_cast<int>(layout_.lenses.size());
    // The half width is half the band rounded down to whole tiles but at least one tile: halfBand
    // 100 gives 48, halfBand 20 gives 16.
    for (int j = 0; j < static_cast<int>(layout_.seamColumns.size()); ++j) {
        // The middle half of the blended band, where both lenses weigh.
        const cv::Rect region = seamRegion(j, std::max(kTile, layout_.halfBand / 2 / kTile * kTile));
        // Growing the region by maxShift on each side checks that every shifted lens cut below
        // stays inside the panorama-sized lens pictures.
        if (!inside(region + cv::Point(-maxShift, -maxShift) + cv::Size(2 * maxShift, 2 * maxShift), panorama))
            continue;
        // The modulo makes the last seam's right lens wrap round to lens 0.
        const cv::Mat left = layout_.lenses[j], right = layout_.lenses[(j + 1) % lensCount];
        // Only tiles where the two lenses disagree can show a ghost.
        const cv::Mat disagreement = tileErrors(left(region), right(region));
        const cv::Mat tile = panorama(region);
        // Starting at 1e9 lets the first shift's error win; with maxShift 8 each tile is tried
        // against 2 lenses x 289 shifts.
        cv::Mat best(disagreement.size(), CV_32F, cv::Scalar(1e9));
        for (const cv::Mat& lens : {left, right})
            for (int dy = -maxShift; dy <= maxShift; ++dy)
                for (int dx = -maxShift; dx <= maxShift; ++dx)
                    best = cv::min(best, tileErrors(tile, lens(region + cv::Point(dx, dy))));
        for (int y = 0; y < best.rows; ++y)
            for (int x = 0; x < best.cols; ++x) {
                if (disagreement.at<float>(y, x) < kGhostVisibleError) continue;
                // The 1e-3 floor keeps a perfectly matching tile finite, at about 78 dB.
                sum += 10 * std::log10(255.0 * 255.0 / std::max(best.at<float>(y, x), 1e-3f));
                ++count;
            }
    }
    // Gives 0 when no tile disagreed enough to count or every seam was skipped.
    return count > 0 ? sum / count : 0;
}

cv::Mat SeamGhostMeasure::crossFadedSeams(const cv::Mat& panorama) const {
    cv::Mat out = panorama.clone();
    const int lensCount = static_cast<int>(layout_.lenses.size());
    for (int j = 0; j < static_cast<int>(layout_.seamColumns.size()); ++j) {
        const cv::Rect region = seamRegion(j, layout_.halfBand);
        if (!inside(region, panorama)) continue;
        cv::Mat left, right;
        layout_.lenses[j](region).convertTo(left, CV_32FC3);
        layout_.lenses[(j + 1) % lensCount](region).convertTo(right, CV_32FC3);
        cv::Mat weight(1, region.width, CV_32FC3);
        // The weight of the right lens is (x + 0.5) / width, never exactly 0 or 1: for width 4 it
        // runs 0.125, 0.375, 0.625, 0.875.
        for (int x = 0; x < region.width; ++x) weight.at<cv::Vec3f>(x) = cv::Vec3f::all((x + 0.5f) / region.width);
        cv::Mat ramp;
        cv::repeat(weight, region.height, 1, ramp);
        cv::Mat faded = left.mul(cv::Scalar::all(1) - ramp) + right.mul(ramp);
        // out(region) shares out's pixels and already has the right size and type, so the
        // conversion writes into out, saturating to 0..255.
        faded.convertTo(out(region), CV_8UC3);
    }
    return out;
}

}  // namespace pwtest
