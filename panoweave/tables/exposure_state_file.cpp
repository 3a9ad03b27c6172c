// The exposure state file (see exposure_state_file.h), its exported reader
// with the recompute record it arms, and the byte-list conversions of its
// camera list.
#include "tables/exposure_state_file.h"

#include <exception>

#include "metadata/camera_codes.h"
#include "metadata/replace_file.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"
#include "tables/chart_tools_api.h"
#include "tables/storage_text.h"

namespace {

const char* const kCameraListNode = "ImgIdx_out";
std::string mapNode(size_t entry) { return "map-" + std::to_string(entry); }

// Largest state file read: far above the 16 maps of the largest rig.
constexpr uint64_t kMaxStateBytes = UINT32_MAX;

// The matrix of the given type under the node; empty for anything else.
cv::Mat matrixOrEmpty(const cv::FileNode& node, int type) {
    cv::Mat m;
    return readMatrixNode(node, type, &m) ? m : cv::Mat();
}

std::string stateText(const std::vector<unsigned char>& cameras, const std::vector<cv::Mat>& maps) {
    cv::FileStorage storage(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    storage << kCameraListNode << pointArray2Mat_uchar(cameras);
    for (size_t i = 0; i < maps.size(); ++i) storage << mapNode(i) << maps[i];
    return storage.releaseAndGetString();
}

// The text of the state file; empty when it cannot be read.
std::string stateFileText(const char* folder) {
    const WorkPath path = WorkFolder(folder).exposureState();
    std::vector<unsigned char> bytes;
    if (!path.fits() || pw_readWholeFile(path.c_str(), kMaxStateBytes, bytes) != FileIoResult::kOk)
        return std::string();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

bool writeExposureStateFile(const char* folder, const std::vector<unsigned char>& cameras,
                            const std::vector<cv::Mat>& maps) {
    const WorkPath path = WorkFolder(folder).exposureState();
    if (!path.fits()) return false;
    const std::string text = stateText(cameras, maps);
    const FilePiece piece{reinterpret_cast<const unsigned char*>(text.data()), text.size()};
    return pw_replaceFileWith(path.c_str(), {piece}) == kCameraOk;
}

void readExposureStateFile(const char* folder, std::vector<unsigned char>& cameras, std::vector<cv::Mat>& maps) {
    cameras.clear();
    maps.clear();
    const std::string text = stateFileText(folder);
    if (!isExposureStateText(text)) return;
    try {
        const cv::FileStorage storage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
        if (!storage.isOpened()) return;
        std::vector<unsigned char> list;
        Mat2pointArray_uchar(list, matrixOrEmpty(storage[kCameraListNode], CV_8UC1));
        std::vector<cv::Mat> read(list.size());
        for (size_t i = 0; i < list.size(); ++i) read[i] = matrixOrEmpty(storage[mapNode(i)], CV_16SC2);
        cameras.swap(list);
        maps.swap(read);
    } catch (const cv::Exception&) {
        // A document OpenCV refuses: both lists stay empty.
    }
}

bool isExposureStateText(const std::string& text) { return isMatrixStorageText(text); }

SphereExpoRecalc BuLianXuCalcSphereExpoComp{};

void ReadExpoSate(std::vector<unsigned char>& cameras, std::vector<cv::Mat>& maps, const char* folder) {
    BuLianXuCalcSphereExpoComp.recalcNow = 1;
    BuLianXuCalcSphereExpoComp.frameCount = 27;
    BuLianXuCalcSphereExpoComp.recalcPeriod = 25;
    try {
        readExposureStateFile(folder, cameras, maps);
    } catch (const std::exception&) {
        // No memory for the file or its maps: nothing is read.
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
