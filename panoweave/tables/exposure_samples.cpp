// The exposure-compensation sample builders of a sphere rig (see the
// exposure-compensation block of chart_tools_api.h).
#include <algorithm>
#include <exception>

#include "tables/chart_tools_api.h"
#include "tables/exposure_state_file.h"

namespace {

enum BuilderResult {
    kStateWritten = 1,
    kNeighbourNotFound = -1,
    kSeamZonesMissing = -2,
    kStateNotWritten = -3,
    kTooManyEntries = -4,
    kWindowOutsideMaps = -5,
};

// Side of a seam window; its centre is window pixel (250, 250).
constexpr int kWindowSide = 500;
// Entries (sample maps) the all-over builders hold: 8 pairs.
constexpr int kMaxEntries = 16;
// All-over maps sample every fifth shared pixel.
constexpr double kSampledShare = 0.2;

// A seam zone: a run of label columns, first to last.
struct SeamZone {
    int first;
    int last;
};

// Columns of label holding at least one pixel equal to value.
std::vector<bool> labelledColumns(const cv::Mat& label, int value) {
    std::vector<bool> labelled(static_cast<size_t>(label.cols), false);
    if (value < 0 || value > 255) return labelled;
    for (int row = 0; row < label.rows; ++row) {
        const uint8_t* pixels = label.ptr<uint8_t>(row);
        for (int col = 0; col < label.cols; ++col)
            if (pixels[col] == value) labelled[static_cast<size_t>(col)] = true;
    }
    return labelled;
}

/* The first `wanted` runs of labelled columns, left to right, that touch
 * neither the first nor the last column: a zone cut by the panorama's left
 * or right edge is not used. Later runs are not looked at. */
std::vector<SeamZone> interiorZones(const cv::Mat& label, int value, size_t wanted) {
    const std::vector<bool> labelled = labelledColumns(label, value);
    std::vector<SeamZone> zones;
    int col = 0;
    while (zones.size() < wanted && col < label.cols) {
        if (!labelled[static_cast<size_t>(col)]) {
            ++col;
            continue;
        }
        const int first = col;
        while (col < label.cols && labelled[static_cast<size_t>(col)]) ++col;
        const SeamZone zone{first, col - 1};
        if (zone.first != 0 && zone.last != label.cols - 1) zones.push_back(zone);
    }
    return zones;
}

// Centre of a zone: the mean column and row of its label pixels, each
// truncated toward zero.
cv::Point zoneCentre(const cv::Mat& label, int value, const SeamZone& zone) {
    double count = 0, columnSum = 0, rowSum = 0;
    for (int col = zone.first; col <= zone.last; ++col)
        for (int row = 0; row < label.rows; ++row)
            if (label.ptr<uint8_t>(row)[col] == value) {
                count += 1;
                columnSum += col;
                rowSum += row;
            }
    return {static_cast<int>(columnSum / count), static_cast<int>(rowSum / count)};
}

cv::Rect seamWindow(cv::Point centre) {
    return {centre.x - kWindowSide / 2, centre.y - kWindowSide / 2, kWindowSide, kWindowSide};
}

// Camera k has float maps that hold the panorama rectangle r.
bool mapsHoldWindow(const std::vector<cv::Point>& corners, cv::Rect roi, const std::vector<cv::Mat>& xmaps,
                    const std::vector<cv::Mat>& ymaps, cv::Rect r, int k) {
    const size_t camera = static_cast<size_t>(k);
    if (k < 0 || camera >= corners.size() || camera >= xmaps.size() || camera >= ymaps.size()) return false;
    const cv::Mat &xs = xmaps[camera], &ys = ymaps[camera];
    if (xs.type() != CV_32FC1 || ys.type() != CV_32FC1 || xs.size() != ys.size()) return false;
    const cv::Rect local(r.tl() - (corners[camera] - roi.tl()), r.size());
    return (local & cv::Rect(0, 0, xs.cols, xs.rows)) == local;
}

// A sample map of camera k over a panorama window.
cv::Mat windowSamples(const std::vector<cv::Point>& corners, const std::vector<cv::Size>& sizes, cv::Rect roi,
                      const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps, const commYSChart* chart,
                      cv::Rect window, int k) {
    cv::Mat warp(window.size(), CV_64FC2), samples(window.size(), CV_16SC2);
    Return_x_y_through_Rect(corners, sizes, roi, xmaps, ymaps, warp, window, k);
    UnionTheFinalMat(chart, warp, samples);
    return samples;
}

int seamWindowSamples(const cv::Mat& label, int labelValue, const std::vector<cv::Point>& corners,
                      const std::vector<cv::Size>& sizes, const std::vector<cv::Mat>& masks, cv::Rect roi,
                      const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps, const commYSChart* chart,
                      const char* folder) {
    if (corners.empty() || label.type() != CV_8UC1) return kSeamZonesMissing;
    const size_t seams = corners.size() - 1;
    const std::vector<SeamZone> zones = interiorZones(label, labelValue, seams);
    if (zones.size() < seams) return kSeamZonesMissing;

    // Cameras left to right: zone k lies between cameras[k] and cameras[k + 1].
    const int referenceRow = label.rows >> 1;
    std::vector<int> chain;
    for (const SeamZone& zone : zones)
        chain.push_back(JudgeAPointBelongWhichOneImage(corners, sizes, masks, roi, {zone.first - 1, referenceRow}));
    if (!zones.empty())
        chain.push_back(
            JudgeAPointBelongWhichOneImage(corners, sizes, masks, roi, {zones.back().last + 1, referenceRow}));
    if (std::find(chain.begin(), chain.end(), -1) != chain.end()) return kNeighbourNotFound;

    std::vector<cv::Rect> windows;
    for (size_t k = 0; k < zones.size(); ++k) {
        windows.push_back(seamWindow(zoneCentre(label, labelValue, zones[k])));
        if (!mapsHoldWindow(corners, roi, xmaps, ymaps, windows[k], chain[k]) ||
            !mapsHoldWindow(corners, roi, xmaps, ymaps, windows[k], chain[k + 1]))
            return kWindowOutsideMaps;
    }

    std::vector<unsigned char> cameras;
    std::vector<cv::Mat> maps;
    for (size_t k = 0; k < zones.size(); ++k)
        for (const int camera : {chain[k], chain[k + 1]}) {
            cameras.push_back(static_cast<unsigned char>(camera & 0xFF));
            maps.push_back(windowSamples(corners, sizes, roi, xmaps, ymaps, chart, windows[k], camera));
        }
    return writeExposureStateFile(folder, cameras, maps) ? kStateWritten : kStateNotWritten;
}

int allOverSamples(const unsigned char* pairs, int entryCount, const std::vector<cv::Point>& corners,
                   const std::vector<cv::Mat>& masks, cv::Rect roi, const std::vector<cv::Mat>& xmaps,
                   const std::vector<cv::Mat>& ymaps, const commYSChart* chart, const char* folder) {
    if (entryCount < 0 || entryCount > kMaxEntries || (entryCount > 0 && pairs == nullptr)) return kTooManyEntries;
    const size_t entries = static_cast<size_t>(entryCount);
    const std::vector<unsigned char> cameras(pairs, pairs + entries);
    std::vector<std::vector<float>> xs(entries), ys(entries);
    for (size_t k = 0; k < entries / 2; ++k)
        Return_x_yWith2ImageVersion02(xs[2 * k], ys[2 * k], xs[2 * k + 1], ys[2 * k + 1], static_cast<int>(k), pairs,
                                      corners, masks, roi, xmaps, ymaps);
    std::vector<cv::Mat> maps;
    for (size_t i = 0; i < entries; ++i) {
        const int rows = GeShuWithPercent(static_cast<int>(xs[i].size()), kSampledShare);
        cv::Mat samples(std::max(rows, 0), 1, CV_16SC2);
        UnionTheFinalMat(chart, xs[i], ys[i], samples);
        maps.push_back(samples);
    }
    return writeExposureStateFile(folder, cameras, maps) ? kStateWritten : kStateNotWritten;
}

// Builders report a failure inside OpenCV or the allocator (no memory) as
// a file that could not be written: no exception leaves the library.
template <class Build>
int guarded(Build build) {
    try {
        return build();
    } catch (const std::exception&) {
        return kStateNotWritten;
    }
}

}  // namespace

int MakeExpoureCompesateSelf(const cv::Mat& label, int labelValue, const std::vector<cv::Point>& corners,
                             const std::vector<cv::Size>& sizes, const std::vector<cv::Mat>& masks, cv::Rect roi,
                             const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps,
                             const commYSChart* chart, const char* folder, std::vector<cv::Mat>& /*notRead*/) {
    return guarded(
        [&] { return seamWindowSamples(label, labelValue, corners, sizes, masks, roi, xmaps, ymaps, chart, folder); });
}

int MakeExpoureCompesateSelfEverywhere(const unsigned char* pairs, int entryCount,
                                       const std::vector<cv::Point>& corners, const std::vector<cv::Size>& /*sizes*/,
                                       const std::vector<cv::Mat>& masks, cv::Rect roi,
                                       const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps,
                                       const commYSChart* chart, const char* folder) {
    return guarded([&] { return allOverSamples(pairs, entryCount, corners, masks, roi, xmaps, ymaps, chart, folder); });
}

int MakeExpoureCompesateSelfALLOver(const unsigned char* pairs, int entryCount, const std::vector<cv::Point>& corners,
                                    const std::vector<cv::Size>& sizes, const std::vector<cv::Mat>& masks, cv::Rect roi,
                                    const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps,
                                    const commYSChart* chart, const char* folder) {
    return MakeExpoureCompesateSelfEverywhere(pairs, entryCount, corners, sizes, masks, roi, xmaps, ymaps, chart,
                                              folder);
}
