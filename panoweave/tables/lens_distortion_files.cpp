/*
 * Turns a fisheye calibration record into an undistortion chart and writes it as a header file and
 * a float table, and also saves and loads per-camera parameter files. JieYa_littlechart_LenDistor
 * reads the record from the work folder. CreateYSChartFrom_littleRemoveDistor then checks its
 * sizes and rectangle, buildChart computes OpenCV maps for the rectangle alone and converts them
 * to source coordinates, and SaveCahrt_lenDist writes both files, removing both again when either
 * write fails. Camera files use a fixed 68-byte layout of four doubles followed by nine floats.
 */
#include "tables/lens_distortion_files.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "metadata/replace_file.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"

namespace {

constexpr int kMaxSide = 32767;   // chart sizes the distortion handle can load
constexpr int kSafetyBorder = 4;  // source pixels this close to the border are never sampled
constexpr int kCameraFileMissing = 19;
// Four int32 of the chart header: srcWidth, srcHeight, width and height, 4 bytes each.
constexpr size_t kChartHeadBytes = 16;

bool validSide(int32_t side) { return side >= 1 && side <= kMaxSide; }

// first .. last (inclusive; last = first - 1 is empty) lies in 0 .. size - 1.
bool spanInside(int32_t first, int32_t last, int32_t size) {
    // First may equal size only for an empty span at the end: size 10, first 10, last 9 passes
    // with no rows. Size 100, first 20, last 59 gives 40 rows.
    return first >= 0 && first <= size && last >= first - 1 && last < size;
}

// Sizes are tested before the rectangle, so a record failing both reports 6612 rather than 6613.
int checkRecord(const _little_remove_DISTORTION& r) {
    if (!validSide(r.mapRows) || !validSide(r.mapColumns) || !validSide(r.srcWidth) || !validSide(r.srcHeight))
        return kLensDistortionRecordRefused;
    if (!spanInside(r.firstRow, r.lastRow, r.mapRows) || !spanInside(r.firstColumn, r.lastColumn, r.mapColumns))
        return kLensDistortionRectOutside;
    return 0;
}

/* OpenCV's fisheye undistortion map of the record's chart rectangle alone:
 * the full map at (firstRow + i, firstColumn + j) is the map of the new
 * camera matrix T^-1 K at (i, j), T the translation by the rectangle's
 * corner, so the full map is never held in memory. */
void undistortionMaps(const _little_remove_DISTORTION& r, int w, int h, cv::Mat& mapX, cv::Mat& mapY) {
    // P = T^-1 K is built by subtracting firstColumn times K's third row from its first row and
    // firstRow times it from its second. With a third row of 0 0 1 only the principal point moves:
    // cx 960 and firstColumn 200 give 760.
    const cv::Matx33d K(r.K);
    cv::Matx33d P = K;
    for (int c = 0; c < 3; ++c) {
        P(0, c) -= r.firstColumn * K(2, c);
        P(1, c) -= r.firstRow * K(2, c);
    }
    const cv::Vec4d D(r.D[0], r.D[1], r.D[2], r.D[3]);
    // The identity rectification and the w x h size yield two single-channel float maps holding
    // source x and y in K's enlarged frame, one entry per chart pixel.
    cv::fisheye::initUndistortRectifyMap(K, D, cv::Matx33d::eye(), P, cv::Size(w, h), CV_32FC1, mapX, mapY);
}

// The chart's float table from the two maps: source positions at least 4
// pixels inside the source picture, shifted to source coordinates.
void fillChartTable(const _little_remove_DISTORTION& r, const cv::Mat& mapX, const cv::Mat& mapY, float* table) {
    // K's frame puts source column 0 at x = W/2. For W = 1920, halfW is 960 and the accepted x
    // runs from 964 to 2875, which is source columns 4 to 1915 after the shift.
    const int halfW = r.srcWidth / 2, halfH = r.srcHeight / 2;
    const int xmin = halfW + kSafetyBorder, xmax = r.srcWidth + halfW - 1 - kSafetyBorder;
    const int ymin = halfH + kSafetyBorder, ymax = r.srcHeight + halfH - 1 - kSafetyBorder;
    for (int i = 0; i < mapX.rows; ++i) {
        const float* xs = mapX.ptr<float>(i);
        const float* ys = mapY.ptr<float>(i);
        // Row i of the table starts i * cols * 2 floats in; the size_t cast keeps that product
        // from overflowing int.
        float* out = table + static_cast<size_t>(i) * mapX.cols * 2;
        for (int j = 0; j < mapX.cols; ++j) {
            const float x = xs[j], y = ys[j];
            // A NaN map entry fails every comparison, so it too is stored as kFloatNoSource.
            const bool valid = x >= xmin && x <= xmax && y >= ymin && y <= ymax;
            out[2 * j] = valid ? x - halfW : kFloatNoSource;
            out[2 * j + 1] = valid ? y - halfH : kFloatNoSource;
        }
    }
}

// Builds the chart of a checked record into chart (table from calloc).
bool buildChart(const _little_remove_DISTORTION& r, _Step1_t* chart) {
    // Inclusive bounds, so a span with last = first - 1 gives a side of 0.
    const int w = r.lastColumn - r.firstColumn + 1, h = r.lastRow - r.firstRow + 1;
    *chart = _Step1_t{r.srcWidth, r.srcHeight, w, h, nullptr, nullptr, nullptr};
    // An empty rectangle keeps a null table and is still saved: the header alone plus a zero-byte
    // data file.
    if (w == 0 || h == 0) return true;
    // calloc zero-fills, and the size_t product of sides up to 32767 cannot overflow.
    chart->floats = static_cast<float*>(std::calloc(static_cast<size_t>(w) * h * 2, sizeof(float)));
    if (!chart->floats) return false;
    try {
        cv::Mat mapX, mapY;
        undistortionMaps(r, w, h, mapX, mapY);
        fillChartTable(r, mapX, mapY, chart->floats);
        return true;
    } catch (const std::exception&) {  // OpenCV's exceptions and bad_alloc
        close_Step1(chart);
        return false;
    }
}

void removeChartFiles(const WorkPath& header, const WorkPath& data) {
    // Removal errors are ignored; the write failure is already being reported.
    if (header.fits()) std::remove(header.c_str());
    if (data.fits()) std::remove(data.c_str());
}

// The caller's pointer must address a cv::detail::CameraParams.
const cv::detail::CameraParams* cameraOf(void* cameraParams) {
    return static_cast<const cv::detail::CameraParams*>(cameraParams);
}

}  // namespace

int readlittle_remove_DISTORTION(_little_remove_DISTORTION* record, char* folder, char* name) {
    if (!record || !name) return kLensDistortionRecordRefused;
    const WorkPath path = WorkFolder(folder).file(name);
    _little_remove_DISTORTION read;
    // Reading into a local means a failed or short read leaves the caller's record unchanged.
    if (!path.fits() || pw_readFileHead(path.c_str(), &read, sizeof read) != FileIoResult::kOk)
        return kLensDistortionRecordRefused;
    *record = read;
    return 0;
}

int JieYa_littlechart_LenDistor(char* folder) {
    _little_remove_DISTORTION record{};
    const WorkPath recordPath = WorkFolder(folder).lensDistortionRecord();
    if (!recordPath.fits()) return kLensDistortionRecordRefused;
    char name[kWorkPathSize];
    // The reader takes a non-const name, so the path's name is copied into a writable buffer,
    // truncated to kWorkPathSize.
    std::snprintf(name, sizeof name, "%s", recordPath.name());
    const int read = readlittle_remove_DISTORTION(&record, folder, name);
    if (read != 0) return read;
    return CreateYSChartFrom_littleRemoveDistor(&record, folder);
}

int CreateYSChartFrom_littleRemoveDistor(_little_remove_DISTORTION* record, char* folder) {
    if (!record) return kLensDistortionRecordRefused;
    const int checked = checkRecord(*record);
    // The check comes before any allocation or write, so a refused record leaves the folder
    // unchanged.
    if (checked != 0) return checked;
    _Step1_t chart{};
    if (!buildChart(*record, &chart)) return kLensDistortionWriteFailed;
    const int saved = SaveCahrt_lenDist(&chart, folder);
    // The chart is released whether or not saving succeeded, and the save's code is returned.
    close_Step1(&chart);
    return saved;
}

int SaveCahrt_lenDist(_Step1_t* chart, const char* folder) {
    const WorkFolder files(folder);
    const WorkPath header = files.distortionChartHeader(), data = files.distortionChartData();
    if (!chart || chart->width < 0 || chart->height < 0 || !header.fits() || !data.fits())
        return kLensDistortionWriteFailed;
    // 64-bit arithmetic: the largest chart, 32767 x 32767 pairs, needs about 8.6 GB, which int
    // would overflow.
    const uint64_t dataBytes = static_cast<uint64_t>(chart->width) * chart->height * 2 * sizeof(float);
    if (dataBytes > 0 && !chart->floats) return kLensDistortionWriteFailed;
    const int32_t head[4] = {chart->srcWidth, chart->srcHeight, chart->width, chart->height};
    const FilePiece headPiece{reinterpret_cast<const unsigned char*>(head), kChartHeadBytes};
    const FilePiece dataPiece{reinterpret_cast<const unsigned char*>(chart->floats), dataBytes};
    // Either failure removes both files, so a header never survives beside a missing or stale
    // table.
    if (pw_replaceFileWith(header.c_str(), {headPiece}) != 0 || pw_replaceFileWith(data.c_str(), {dataPiece}) != 0) {
        // A header beside a stale or missing table must not look like a chart.
        removeChartFiles(header, data);
        return kLensDistortionWriteFailed;
    }
    return 0;
}

int Write_a_cameraPara(void* cameraParams, int index, char* folder) {
    if (!cameraParams) return kLensDistortionWriteFailed;
    const cv::detail::CameraParams& camera = *cameraOf(cameraParams);
    // R is validated before anything is built or written.
    if (camera.R.rows != 3 || camera.R.cols != 3 || camera.R.channels() != 1 ||
        (camera.R.depth() != CV_32F && camera.R.depth() != CV_64F))
        return kLensDistortionWriteFailed;
    cv::Mat_<float> R;
    // The file stores float32, so a double R is narrowed here.
    camera.R.convertTo(R, CV_32F);
    unsigned char bytes[kCameraParaBytes];
    const double head[4] = {camera.focal, camera.aspect, camera.ppx, camera.ppy};
    std::memcpy(bytes, head, sizeof head);
    // Bytes 0 to 31 hold the four doubles, then each R row takes 12 bytes (three floats): 32 + 36
    // = 68.
    for (int row = 0; row < 3; ++row) std::memcpy(bytes + sizeof head + row * 12, R.ptr<float>(row), 12);
    const WorkPath path = WorkFolder(folder).cameraParameters(index);
    if (!path.fits() || pw_replaceFileWith(path.c_str(), {{bytes, sizeof bytes}}) != 0)
        return kLensDistortionWriteFailed;
    return 0;
}

int Read_a_cameraPara(void* cameraParams, int index, char* folder) {
    if (!cameraParams) return kCameraFileMissing;
    const WorkPath path = WorkFolder(folder).cameraParameters(index);
    unsigned char bytes[kCameraParaBytes];
    if (!path.fits() || pw_readExactFile(path.c_str(), bytes, sizeof bytes) != FileIoResult::kOk)
        return kCameraFileMissing;
    double head[4];
    std::memcpy(head, bytes, sizeof head);
    // A fresh matrix is used, so camera.R receives new data instead of overwriting the buffer it
    // held before.
    cv::Mat R = cv::Mat::eye(3, 3, CV_32F);
    for (int row = 0; row < 3; ++row) std::memcpy(R.ptr<float>(row), bytes + sizeof head + row * 12, 12);
    cv::detail::CameraParams& camera = *static_cast<cv::detail::CameraParams*>(cameraParams);
    // The fields are assigned only after the whole file has been read, so a failed read leaves the
    // camera untouched.
    camera.focal = head[0];
    camera.aspect = head[1];
    camera.ppx = head[2];
    camera.ppy = head[3];
    camera.R = R;
    return 0;
}
