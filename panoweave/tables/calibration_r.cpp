/*
 * Unpacks a work folder's little chart into per-lens lens files, the match parameters and the
 * lens-parameter file, and packs those files back into one chart. The chart holds n lens records,
 * then n match records, then the lens-parameter block, and both directions use those same offsets
 * from littleChartBytes(n). Paths come from WorkFolder and are checked to fit before any file
 * call. The cppInterface wrappers build a fresh CCalibration_r for each call.
 */
#include "tables/calibration_r.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "metadata/whole_file.h"
#include "metadata/work_folder.h"
#include "tables/param_files.h"

namespace {

// 5000 bytes is littleChartBytes(34), the largest count validLensCount accepts, so any accepted
// chart fits.
constexpr size_t kChartBufferBytes = 5000;

// Reads exactly `bytes` leading bytes of a file; false when it cannot be
// opened or is shorter.
bool readLeading(const WorkPath& path, unsigned char* data, size_t bytes) {
    // Only kOk counts; a file shorter than bytes fails like one that cannot be opened.
    return path.fits() && pw_readFileHead(path.c_str(), data, bytes) == FileIoResult::kOk;
}

bool writeWhole(const WorkPath& path, const unsigned char* data, size_t bytes) {
    return path.fits() && writeBytes(path.c_str(), data, bytes) == 0;
}

bool exists(const WorkPath& path) { return path.fits() && CCalibration_r::PathFileExists_reld_c(path.c_str()); }

bool validLensCount(int n) { return n >= 0 && n <= kLittleChartMaxLenses; }

}  // namespace

CCalibration_r::CCalibration_r() : workPointer(nullptr), workingHomography{}, cameraHomographies{}, sectorWidthsDeg{} {}

CCalibration_r::~CCalibration_r() = default;

int CCalibration_r::ShiFangXiaoBiaoGe_neibu(const char* folder, bool yh, int n) {
    if (!validLensCount(n)) return kLittleChartBadCount;
    const WorkFolder work(folder);
    const WorkPath chartPath = work.littleChart();
    if (!chartPath.fits()) return kUnpackChartNotOpened;
    if (!exists(chartPath)) return kUnpackChartMissing;
    std::vector<unsigned char> chart(kChartBufferBytes);
    // Reads just littleChartBytes(n) leading bytes, e.g. n = 2 gives 2 x 144 + 104 = 392; a
    // shorter file returns kUnpackChartShort before any write.
    switch (pw_readFileHead(chartPath.c_str(), chart.data(), littleChartBytes(n))) {
        case FileIoResult::kOk:
            break;
        case FileIoResult::kShort:
            return kUnpackChartShort;
        default:
            return kUnpackChartNotOpened;
    }

    for (int i = 0; i < n; ++i) {
        // Lens i's record starts at i x 72; a failed write returns i + 1 and files written before
        // stay.
        if (!writeWhole(work.lensRecord(i, yh), chart.data() + i * kLensRecordBytes, kLensRecordBytes)) return i + 1;
    }
    std::vector<double> match(static_cast<size_t>(9) * n);
    // Match records follow all lens records (offset 144 for n = 2); the n > 0 guard keeps memcpy
    // off the empty vector's data.
    if (n > 0) std::memcpy(match.data(), chart.data() + n * kLensRecordBytes, n * kMatchRecordBytes);
    if (Write_double(match.data(), 9 * n, work.path()) != 0) return kUnpackMatchNotWritten;
    // The lens-parameter block starts after both record groups, at 288 for n = 2.
    if (!writeWhole(work.lensParameters(), chart.data() + n * (kLensRecordBytes + kMatchRecordBytes), kLenParaBytes))
        return kUnpackLenParaNotWritten;
    return 0;
}

int CCalibration_r::HeBingXiaoBiaoGe_neibu(const char* folder, bool yh, int n) {
    if (!validLensCount(n)) return kLittleChartBadCount;
    if (!folder) return 1;
    const WorkFolder work(folder);
    // Every input is checked for existence before any is read, so a missing file returns its code
    // without writing the chart.
    for (int i = 0; i < n; ++i)
        if (!exists(work.lensRecord(i, yh))) return i + 1;
    if (!exists(work.matchParameters())) return kPackMatchMissing;
    if (!exists(work.lensParameters())) return kPackLenParaMissing;

    // Sized exactly to the chart, which is written whole at the end.
    std::vector<unsigned char> chart(littleChartBytes(n));
    for (int i = 0; i < n; ++i) {
        if (!readLeading(work.lensRecord(i, yh), chart.data() + i * kLensRecordBytes, kLensRecordBytes))
            return kPackLensNotOpenedBase + i;
    }
    std::vector<double> match(static_cast<size_t>(9) * n);
    if (Read_double(match.data(), 9 * n, work.path()) != 0) return kPackMatchMissing;
    if (n > 0) std::memcpy(chart.data() + n * kLensRecordBytes, match.data(), n * kMatchRecordBytes);
    if (!readLeading(work.lensParameters(), chart.data() + n * (kLensRecordBytes + kMatchRecordBytes), kLenParaBytes))
        return kPackLenParaMissing;
    if (!writeWhole(work.littleChart(), chart.data(), chart.size())) return kPackChartNotWritten;
    return 0;
}

int CCalibration_r::calibration_5VR_readParameters(const char* folder, fisheyeC_t* cams, int n, bool yh) {
    // Failure here is 0 and success 1, not a result code.
    if (!folder || (n > 0 && !cams)) return 0;
    const WorkFolder work(folder);
    for (int i = 0; i < n; ++i) {
        unsigned char head[kFisheyeHeadBytes];
        if (!readLeading(work.lensRecord(i, yh), head, sizeof head)) return 0;
        // Only the 72 leading bytes of cams[i] are overwritten.
        std::memcpy(&cams[i], head, sizeof head);
    }
    return 1;
}

void CCalibration_r::CreateNecessaryFolder(const char* path) {
    // A mkdir failure is ignored; the mode is reduced by the process umask.
    if (path && !IsDirectoryExists(path)) mkdir(path, 0777);
}

bool CCalibration_r::IsDirectoryExists(const char* path) { return path && access(path, F_OK) == 0; }

bool CCalibration_r::PathFileExists_reld(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool CCalibration_r::PathFileExists_reld_c(const char* path) { return path && PathFileExists_reld(std::string(path)); }

bool CCalibration_r::DeleteDirectory(const char* path) {
    if (path == nullptr) return false;
    rmdir(path);
    // rmdir removes only an empty folder; the answer comes from whether the path is gone
    // afterwards.
    return access(path, F_OK) != 0;
}

bool CCalibration_r::IsDirectory(const char* /*path*/) { return true; }

int cppInterface::ShiFangXiaoBiaoGe(const char* folder, bool yh, int n) {
    CCalibration_r calibration;
    return calibration.ShiFangXiaoBiaoGe_neibu(folder, yh, n);
}

int cppInterface::HeBingXiaoBiaoGe(const char* folder, bool yh, int n) {
    CCalibration_r calibration;
    return calibration.HeBingXiaoBiaoGe_neibu(folder, yh, n);
}

void cppInterface::CreateNecessaryFolder(const char* path) { CCalibration_r::CreateNecessaryFolder(path); }
