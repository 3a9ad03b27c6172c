/* Keeping a folder's lens-distortion set in step with a packed lens record
 * (pipeline360_api.h). A new set is built whole in a staging folder inside
 * the destination and only then moved over the old files, the record last:
 * a failed unpack leaves the old set as it was, and a move cut short leaves
 * the new charts beside the old record, which the next call sees as a
 * changed record and builds again. */
#include <opencv2/core.hpp>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "imagecore/cylinder_distortion.h"
#include "metadata/work_folder.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline8k/work_files.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/lens_distortion_files.h"

namespace {

/* The files of a set in the order their presence is tested; they are moved
 * into place in the opposite order, so the record comes last. */
std::array<WorkPath, 4> setFiles(const WorkFolder& folder) {
    return {folder.lensDistortionRecord(), folder.distortionMask(), folder.distortionChartHeader(),
            folder.distortionChartData()};
}

bool exists(const WorkPath& path) { return path.fits() && CCalibration_r::PathFileExists_reld_c(path.c_str()); }

void removeFile(const WorkPath& path) {
    if (path.fits()) std::remove(path.c_str());
}

bool isComplete(const WorkFolder& folder) {
    for (const WorkPath& path : setFiles(folder))
        if (!exists(path)) return false;
    return true;
}

// The folder's path and the record's name in the writable buffers the record reader takes.
bool readRecord(const WorkFolder& folder, _little_remove_DISTORTION* record) {
    char path[kWorkPathSize], name[kWorkPathSize];
    const WorkPath recordPath = folder.lensDistortionRecord();
    if (!recordPath.fits()) return false;
    std::snprintf(path, sizeof path, "%s", folder.path());
    std::snprintf(name, sizeof name, "%s", recordPath.name());
    return readlittle_remove_DISTORTION(record, path, name) == 0;
}

// Both records read whole and equal in all 136 bytes.
bool sameRecords(const WorkFolder& a, const WorkFolder& b) {
    _little_remove_DISTORTION ra{}, rb{};
    return readRecord(a, &ra) && readRecord(b, &rb) && std::memcmp(&ra, &rb, sizeof ra) == 0;
}

// Distortion charts read back from a folder, closed when they go.
class LoadedDistortionCharts {
public:
    explicit LoadedDistortionCharts(const char* folder) : code_(readCahrt_distorByPath_SameCali(&charts_, folder)) {}
    ~LoadedDistortionCharts() { closeDistronTrans(&charts_); }
    LoadedDistortionCharts(const LoadedDistortionCharts&) = delete;
    LoadedDistortionCharts& operator=(const LoadedDistortionCharts&) = delete;

    bool loaded() const { return code_ == 0; }
    const Distortion_Trans* charts() const { return &charts_; }

private:
    Distortion_Trans charts_{};
    int code_;
};

int unpackInFolder(const WorkFolder& folder) {
    char path[kWorkPathSize];
    std::snprintf(path, sizeof path, "%s", folder.path());
    const int code = JieYa_littlechart_LenDistor(path);
    if (code != 0) return code;
    const LoadedDistortionCharts charts(path);
    if (!charts.loaded()) return kLensDistortionWriteFailed;
    const cv::Mat mask = CCalibration_r::DistortionMaskQM(0, charts.charts());
    if (!writePictureFile(folder.distortionMask().c_str(), mask)) return kLensDistortionWriteFailed;
    removeFile(folder.distortionInt16Chart());
    return 0;
}

void removeSetFiles(const WorkFolder& folder) {
    for (const WorkPath& path : setFiles(folder)) removeFile(path);
}

void removeStaging(const WorkFolder& staging) {
    removeSetFiles(staging);
    removeFile(staging.distortionInt16Chart());
    std::error_code ignored;
    std::filesystem::remove(staging.path(), ignored);
}

// A fresh staging folder holding the source's record and the set built from it.
int buildStagedSet(const WorkFolder& source, const WorkFolder& staging) {
    std::error_code ignored;
    std::filesystem::create_directory(staging.path(), ignored);
    removeSetFiles(staging);  // what an interrupted earlier build left
    if (ReldCopyFileBaseCLangue(source.lensDistortionRecord().c_str(), staging.lensDistortionRecord().c_str()) != 0)
        return kLensDistortionRecordRefused;
    return unpackInFolder(staging);
}

int moveSetInto(const WorkFolder& staging, const WorkFolder& destination) {
    const std::array<WorkPath, 4> from = setFiles(staging), to = setFiles(destination);
    for (size_t i = from.size(); i-- > 0;)
        if (!to[i].fits() || std::rename(from[i].c_str(), to[i].c_str()) != 0) return kLensDistortionWriteFailed;
    removeFile(destination.distortionInt16Chart());
    return 0;
}

int rebuildSet(const WorkFolder& source, const WorkFolder& destination) {
    const WorkPath stagingPath = destination.distortionStagingFolder();
    if (!stagingPath.fits()) return kLensDistortionRecordRefused;
    const WorkFolder staging(stagingPath.c_str());
    int code = buildStagedSet(source, staging);
    if (code == 0) code = moveSetInto(staging, destination);
    removeStaging(staging);
    return code;
}

int keepInStep(const char* srcFolder, const char* dstFolder) {
    const WorkFolder source(srcFolder), destination(dstFolder);
    if (!exists(source.lensDistortionRecord())) return kLensDistortionRecordAbsent;
    if (isComplete(destination) && sameRecords(source, destination)) return 0;
    return rebuildSet(source, destination);
}

}  // namespace

int LensDistortionChartJieYa(const char* srcFolder, const char* dstFolder) {
    return guardedCode([&] { return keepInStep(srcFolder, dstFolder); });
}

int on_JieYa_littlechart_LenDistor(const char* folder) {
    return guardedCode([&] { return unpackInFolder(WorkFolder(folder)); });
}

void delete_LenDistor_files(const char* folder) {
    guardedVoid([&] { removeSetFiles(WorkFolder(folder)); });
}
