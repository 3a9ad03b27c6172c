/* Values the calibration tools keep between runs: operator point pairs and
 * a homography in OpenCV storage files, int arrays in text files, and the
 * checks of the two-channel 16-bit storage. Storage files are made in
 * memory and written through a new file renamed into place, and read as
 * storage_text.h says. */
#include <functional>
#include <new>
#include <string>

#include "calibration/calibration_folders.h"
#include "calibration/text_values.h"
#include "metadata/work_folder.h"
#include "metadata/whole_file.h"
#include "tables/calibration_r.h"
#include "tables/exposure_state_file.h"
#include "tables/storage_text.h"

namespace {

// Writes the storage file that fill makes; its format follows the path's
// extension. false when it cannot be made or written.
bool writeStorage(const char* path, const std::function<void(cv::FileStorage&)>& fill) {
    if (path == nullptr) return false;
    try {
        cv::FileStorage storage(path, cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
        if (!storage.isOpened()) return false;
        fill(storage);
        return replaceWithText(path, storage.releaseAndGetString());
    } catch (const cv::Exception&) {
        return false;
    }
}

// Largest slot file read: far above any operator's point lists.
constexpr uint64_t kMaxSlotBytes = 64u << 20;

// The text of a storage file when it has the form OpenCV writes
// (storage_text.h); false for a file that cannot be read, is too large or
// has another form.
bool storageText(const char* path, std::string* text) {
    std::vector<unsigned char> bytes;
    if (pw_readWholeFile(path, kMaxSlotBytes, bytes) != FileIoResult::kOk) return false;
    text->assign(bytes.begin(), bytes.end());
    return isMatrixStorageText(*text);
}

// The matrix under a key: empty when the key is missing; false for a node
// that is not a whole matrix.
bool readMatrix(const cv::FileNode& node, cv::Mat* matrix) {
    if (node.isNone()) {
        *matrix = cv::Mat();
        return true;
    }
    return readMatrixNode(node, -1, matrix);
}

// The points of an n x 2 (or wider) one-channel matrix; false for another
// shape that is not empty.
bool pointsOf(const cv::Mat& matrix, std::vector<cv::Point2f>* points) {
    if (!matrix.empty() && (matrix.channels() != 1 || matrix.cols < 2 || matrix.dims != 2)) return false;
    CCalibration_r::Mat2pointArray(*points, matrix);
    return true;
}

WorkPath slotPath(int slot) { return WorkFolder(PW_POINT_PAIR_FOLDER).pointPairSlot(slot); }

}  // namespace

cv::Mat CCalibration_r::pointArray2Mat(const std::vector<cv::Point2f>& points) {
    cv::Mat matrix(static_cast<int>(points.size()), 2, CV_32F);
    for (int i = 0; i < matrix.rows; ++i) {
        matrix.at<float>(i, 0) = points[i].x;
        matrix.at<float>(i, 1) = points[i].y;
    }
    return matrix;
}

void CCalibration_r::Mat2pointArray(std::vector<cv::Point2f>& points, const cv::Mat& matrix) {
    points.clear();
    if (matrix.empty() || matrix.channels() != 1 || matrix.cols < 2 || matrix.dims != 2) return;
    cv::Mat values;
    matrix.convertTo(values, CV_32F);
    for (int i = 0; i < values.rows; ++i) points.emplace_back(values.at<float>(i, 0), values.at<float>(i, 1));
}

void CCalibration_r::WriteFileStorage(const char* path, const std::vector<cv::Point2f>* left,
                                      const std::vector<cv::Point2f>* right, const cv::Mat* homography) {
    writeStorage(path, [&](cv::FileStorage& storage) {
        if (left != nullptr) storage << "left" << pointArray2Mat(*left);
        if (right != nullptr) storage << "righ" << pointArray2Mat(*right);
        if (homography != nullptr) storage << "homo" << *homography;
    });
}

void CCalibration_r::Senior_WriteFileStorage(int slot, const std::vector<cv::Point2f>& left,
                                             const std::vector<cv::Point2f>& right, const cv::Mat& homography) {
    const WorkPath path = slotPath(slot);
    if (path.fits()) WriteFileStorage(path.c_str(), &left, &right, &homography);
}

bool CCalibration_r::Senior_ReadFileStorage(int slot, std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right,
                                            cv::Mat& homography) {
    const WorkPath path = slotPath(slot);
    if (!path.fits() || !PathFileExists_reld_c(path.c_str())) return false;
    std::string text;
    if (!storageText(path.c_str(), &text)) return false;
    try {
        const cv::FileStorage storage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
        cv::Mat leftMatrix, rightMatrix, homo;
        std::vector<cv::Point2f> leftPoints, rightPoints;
        if (!storage.isOpened() || !readMatrix(storage["left"], &leftMatrix) ||
            !readMatrix(storage["righ"], &rightMatrix) || !readMatrix(storage["homo"], &homo) ||
            !pointsOf(leftMatrix, &leftPoints) || !pointsOf(rightMatrix, &rightPoints))
            return false;
        left.swap(leftPoints);
        right.swap(rightPoints);
        homography = homo;
        return true;
    } catch (const cv::Exception&) {
        return false;
    }
}

bool CCalibration_r::Belong2Array(_ReldPair pair, const _ReldPair* pairs, int count) {
    for (int i = 0; pairs != nullptr && i < count; ++i)
        if (pairs[i].first == pair.first && pairs[i].second == pair.second) return true;
    return false;
}

void CCalibration_r::writeIntArray(const char* path, const int* values, int count) {
    if (path == nullptr || count < 0 || (count > 0 && values == nullptr)) return;
    std::string text;
    for (int i = 0; i < count; ++i) appendValueLine(&text, values[i]);
    replaceWithText(path, text);
}

bool CCalibration_r::readIntArray(const char* path, int* values, int count) {
    if (path == nullptr || count < 0 || (count > 0 && values == nullptr)) return false;
    std::vector<int> lines;
    if (!readLineValues(path, count, &lines)) return false;
    for (int i = 0; i < count; ++i) values[i] = i < static_cast<int>(lines.size()) ? lines[i] : 0;
    return true;
}

void CCalibration_r::TestMat2S() {
    const WorkPath path = WorkFolder(PW_SPHERE_RIG_FOLDER).storageTestMatrix();
    if (!path.fits()) return;
    writeStorage(path.c_str(), [](cv::FileStorage& storage) {
        storage << "Mat2S" << cv::Mat(4, 4, CV_16SC2, cv::Scalar(2025, 1127));
    });
}

// Reads the first element of the exposure state's first map and drops it:
// a check that the file's two-channel 16-bit maps can be read.
void CCalibration_r::readMat2S() {
    std::vector<unsigned char> cameras;
    std::vector<cv::Mat> maps;
    try {
        readExposureStateFile(PW_SPHERE_RIG_FOLDER, cameras, maps);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!maps.empty() && !maps[0].empty()) (void)maps[0].at<cv::Vec2s>(0, 0);
}
