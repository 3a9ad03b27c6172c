#include "tables/calibration_r.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tables/param_files.h"

namespace {

constexpr size_t kPathBytes = 512;
constexpr size_t kChartBufferBytes = 5000;

bool lensFilePath(char* out, const char* folder, bool yh, int lens) {
    const int len = std::snprintf(out, kPathBytes, yh ? "%sfc_yh_%d.fc" : "%sfc_%d.fc", folder, lens);
    return len >= 0 && static_cast<size_t>(len) < kPathBytes;
}

// Reads exactly `bytes` leading bytes of a file; false when it cannot be
// opened or is shorter.
bool readLeading(const char* path, unsigned char* data, size_t bytes) {
    FILE* fp = std::fopen(path, "rb");
    if (!fp) return false;
    const bool full = std::fread(data, 1, bytes, fp) == bytes;
    std::fclose(fp);
    return full;
}

bool validLensCount(int n) { return n >= 0 && n <= kLittleChartMaxLenses; }

}  // namespace

CCalibration_r::CCalibration_r() : workPointer(nullptr), workingHomography{}, cameraHomographies{} {}

CCalibration_r::~CCalibration_r() = default;

int CCalibration_r::ShiFangXiaoBiaoGe_neibu(const char* folder, bool yh, int n) {
    if (!validLensCount(n)) return kLittleChartBadCount;
    char path[kPathBytes];
    if (!folder || !formatFolderPath(path, sizeof path, folder, "littleChart.vm")) return kUnpackChartNotOpened;
    if (!PathFileExists_reld_c(path)) return kUnpackChartMissing;
    FILE* fp = std::fopen(path, "rb");
    if (!fp) return kUnpackChartNotOpened;
    std::vector<unsigned char> chart(kChartBufferBytes);
    const size_t need = littleChartBytes(n);
    const size_t got = std::fread(chart.data(), 1, need, fp);
    std::fclose(fp);
    if (got != need) return kUnpackChartShort;

    for (int i = 0; i < n; ++i) {
        if (!lensFilePath(path, folder, yh, i) ||
            writeBytes(path, chart.data() + i * kLensRecordBytes, kLensRecordBytes) != 0)
            return i + 1;
    }
    std::vector<double> match(static_cast<size_t>(9) * n);
    if (n > 0) std::memcpy(match.data(), chart.data() + n * kLensRecordBytes, n * kMatchRecordBytes);
    if (Write_double(match.data(), 9 * n, folder) != 0) return kUnpackMatchNotWritten;
    if (!formatFolderPath(path, sizeof path, folder, "LenPara.para") ||
        writeBytes(path, chart.data() + n * (kLensRecordBytes + kMatchRecordBytes), kLenParaBytes) != 0)
        return kUnpackLenParaNotWritten;
    return 0;
}

int CCalibration_r::HeBingXiaoBiaoGe_neibu(const char* folder, bool yh, int n) {
    if (!validLensCount(n)) return kLittleChartBadCount;
    if (!folder) return 1;
    char path[kPathBytes];
    for (int i = 0; i < n; ++i)
        if (!lensFilePath(path, folder, yh, i) || !PathFileExists_reld_c(path)) return i + 1;
    if (!formatFolderPath(path, sizeof path, folder, "Match.pa") || !PathFileExists_reld_c(path))
        return kPackMatchMissing;
    if (!formatFolderPath(path, sizeof path, folder, "LenPara.para") || !PathFileExists_reld_c(path))
        return kPackLenParaMissing;

    std::vector<unsigned char> chart(littleChartBytes(n));
    for (int i = 0; i < n; ++i) {
        lensFilePath(path, folder, yh, i);
        if (!readLeading(path, chart.data() + i * kLensRecordBytes, kLensRecordBytes))
            return kPackLensNotOpenedBase + i;
    }
    std::vector<double> match(static_cast<size_t>(9) * n);
    if (Read_double(match.data(), 9 * n, folder) != 0) return kPackMatchMissing;
    if (n > 0) std::memcpy(chart.data() + n * kLensRecordBytes, match.data(), n * kMatchRecordBytes);
    formatFolderPath(path, sizeof path, folder, "LenPara.para");
    if (!readLeading(path, chart.data() + n * (kLensRecordBytes + kMatchRecordBytes), kLenParaBytes))
        return kPackLenParaMissing;
    if (!formatFolderPath(path, sizeof path, folder, "littleChart.vm") ||
        writeBytes(path, chart.data(), chart.size()) != 0)
        return kPackChartNotWritten;
    return 0;
}

int CCalibration_r::calibration_5VR_readParameters(const char* folder, fisheyeC_t* cams, int n, bool yh) {
    if (!folder || (n > 0 && !cams)) return 0;
    char path[kPathBytes];
    for (int i = 0; i < n; ++i) {
        unsigned char head[kFisheyeHeadBytes];
        if (!lensFilePath(path, folder, yh, i) || !readLeading(path, head, sizeof head)) return 0;
        std::memcpy(&cams[i], head, sizeof head);
    }
    return 1;
}

void CCalibration_r::CreateNecessaryFolder(const char* path) {
    if (path && !IsDirectoryExists(path)) mkdir(path, 0777);
}

bool CCalibration_r::IsDirectoryExists(const char* path) { return path && access(path, F_OK) == 0; }

bool CCalibration_r::PathFileExists_reld(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool CCalibration_r::PathFileExists_reld_c(const char* path) { return path && PathFileExists_reld(std::string(path)); }

bool CCalibration_r::DeleteDirectory(const char* path) {
    if (path) rmdir(path);
    return true;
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
