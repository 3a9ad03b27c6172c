// Exposure-compensation samples of a sphere rig and their state file (see
// the exposure-compensation block of chart_tools_api.h).
#include <algorithm>
#include <exception>
#include <string>

#include "metadata/camera_codes.h"
#include "metadata/replace_file.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"
#include "tables/chart_tools_api.h"

SphereExpoRecalc BuLianXuCalcSphereExpoComp{};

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

const char* const kCameraListNode = "ImgIdx_out";
std::string mapNode(size_t entry) { return "map-" + std::to_string(entry); }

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

// The state file's text: the camera list, then one map per entry.
std::string stateText(const std::vector<unsigned char>& cameras, const std::vector<cv::Mat>& maps) {
    cv::FileStorage storage(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    storage << kCameraListNode << pointArray2Mat_uchar(cameras);
    for (size_t i = 0; i < maps.size(); ++i) storage << mapNode(i) << maps[i];
    return storage.releaseAndGetString();
}

int writeState(const char* folder, const std::vector<unsigned char>& cameras, const std::vector<cv::Mat>& maps) {
    const WorkPath path = WorkFolder(folder).exposureState();
    if (!path.fits()) return kStateNotWritten;
    const std::string text = stateText(cameras, maps);
    const FilePiece piece{reinterpret_cast<const unsigned char*>(text.data()), text.size()};
    return pw_replaceFileWith(path.c_str(), {piece}) == kCameraOk ? kStateWritten : kStateNotWritten;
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
    return writeState(folder, cameras, maps);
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
    return writeState(folder, cameras, maps);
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

// Elements a matrix node's data holds: a sequence, one scalar, or none.
uint64_t dataElements(const cv::FileNode& data) {
    if (data.isNone()) return 0;
    return data.isSeq() ? data.size() : 1;
}

/* A matrix node of the given type whose data holds exactly its rows x
 * cols elements; an empty matrix for anything else. The element count is
 * checked before OpenCV allocates the matrix, so a damaged size cannot ask
 * for more memory than the file's data fills. */
cv::Mat readMatrixNode(const cv::FileNode& node, int type) {
    if (!node.isMap() || !node["rows"].isInt() || !node["cols"].isInt()) return cv::Mat();
    const int rows = static_cast<int>(node["rows"]), cols = static_cast<int>(node["cols"]);
    if (rows < 0 || cols < 0) return cv::Mat();
    const uint64_t elements = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) * CV_MAT_CN(type);
    if (dataElements(node["data"]) != elements) return cv::Mat();
    cv::Mat m;
    try {
        node >> m;
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
    return m.type() == type ? m : cv::Mat();
}

// The bytes of the state file; empty when it cannot be read.
std::string stateFileText(const char* folder) {
    const WorkPath path = WorkFolder(folder).exposureState();
    std::vector<unsigned char> bytes;
    if (!path.fits() || pw_readWholeFile(path.c_str(), UINT32_MAX, bytes) != FileIoResult::kOk) return std::string();
    return std::string(bytes.begin(), bytes.end());
}

void readState(std::vector<unsigned char>& cameras, std::vector<cv::Mat>& maps, const char* folder) {
    const std::string text = stateFileText(folder);
    if (text.empty()) return;
    cv::FileStorage storage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    if (!storage.isOpened()) return;
    std::vector<unsigned char> list;
    Mat2pointArray_uchar(list, readMatrixNode(storage[kCameraListNode], CV_8UC1));
    std::vector<cv::Mat> read(list.size());
    for (size_t i = 0; i < list.size(); ++i) read[i] = readMatrixNode(storage[mapNode(i)], CV_16SC2);
    cameras.swap(list);
    maps.swap(read);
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

void ReadExpoSate(std::vector<unsigned char>& cameras, std::vector<cv::Mat>& maps, const char* folder) {
    BuLianXuCalcSphereExpoComp.recalcNow = 1;
    BuLianXuCalcSphereExpoComp.frameCount = 27;
    BuLianXuCalcSphereExpoComp.recalcPeriod = 25;
    cameras.clear();
    maps.clear();
    try {
        readState(cameras, maps, folder);
    } catch (const std::exception&) {
        cameras.clear();
        maps.clear();
    }
}

cv::Mat pointArray2Mat_uchar(const std::vector<unsigned char>& list) {
    if (list.empty()) return cv::Mat();
    cv::Mat column(static_cast<int>(list.size()), 1, CV_8UC1, cv::Scalar(0));
    for (size_t i = 0; i < list.size(); ++i) column.at<uint8_t>(static_cast<int>(i), 0) = list[i];
    return column;
}

void Mat2pointArray_uchar(std::vector<unsigned char>& list, cv::Mat m) {
    list.clear();
    if (m.empty() || m.dims != 2) return;
    for (int i = 0; i < m.rows; ++i) list.push_back(m.ptr<uint8_t>(i)[0]);
}
