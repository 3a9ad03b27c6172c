// Exports the desktop program does not call: the stitch entry that copies
// the camera file in and the panorama out, the older extraction entry, the
// logo exports and the raw picture saver.
#include <opencv2/imgcodecs.hpp>

#include "imagecore/nadir_logo.h"
#include "metadata/pano_metadata.h"
#include "metadata/work_folder.h"
#include "pipeline8k/Parvex_w9k.h"
#include "pipeline8k/extraction.h"
#include "pipeline8k/job_driver.h"
#include "pipeline8k/work_files.h"
#include "tables/chart_files.h"

namespace {

// Returned by GenerateLogo_vm_w9k when the logo maker gives false.
constexpr int kLogoNotMade = 1;

// Copies the caller's camera file into the work folder unless it already is the folder's camera
// file, runs the job, then copies the panorama out unless the caller named the folder's own
// panorama.
int mosaicThroughWorkFolder(const char* cameraFile, const WorkFolder& work, const char* panoramaFile,
                            ParvexProgressFn progress, int levelling) {
    const WorkPath camera = work.mergedCamera(), panorama = work.mosaic();
    // Both job paths must fit before any file is copied.
    if (!camera.fits() || !panorama.fits()) return PARVEX_COPY_DESTINATION;
    // The caller's files must never be written over or removed by the job:
    // in the work folder they may only be its own camera file and panorama.
    if (isJobFileOtherThan(work, cameraFile, camera)) return PARVEX_COPY_SOURCE;
    // A panorama path equal to the camera path is refused, since the job would write over its
    // input.
    if (samePath(cameraFile, panoramaFile) || isJobFileOtherThan(work, panoramaFile, panorama))
        return PARVEX_COPY_DESTINATION;
    const bool cameraIsCallers = samePath(cameraFile, camera.c_str());
    const bool panoramaIsCallers = samePath(panoramaFile, panorama.c_str());
    // The flags tell the clean-up which of its job files are the caller's own.
    JobCleanup cleanup(work,
                       (cameraIsCallers ? kCamera : kNoWorkFiles) | (panoramaIsCallers ? kPanorama : kNoWorkFiles));
    if (!cameraIsCallers) {
        const int copied = ReldCopyFileBaseCLangue(cameraFile, camera.c_str());
        // A failed copy in returns the copier's code before the job starts.
        if (copied != 0) return copied;
    }
    const int result = Server_run_8k(work, progress, levelling, cleanup);
    // A failed job returns its code, and no panorama is copied out.
    if (result != PARVEX_OK) return result;
    if (!panoramaIsCallers) {
        const int copied = ReldCopyFileBaseCLangue(panorama.c_str(), panoramaFile);
        if (copied != 0) return copied;
    }
    // Success is reported to the clean-up only after the copy out.
    return cleanup.at(JobMoment::kExportSucceeded, PARVEX_OK);
}

bool GenerateLogo_reld_NTSDK(const char* inputPath, const char* outputPath, int width, int height) {
    return GenerateLogo_reld_if(inputPath, outputPath, width, height);
}

}  // namespace

int Parvex_mosaic(const char* cameraFile, char* workFolder, char* panoramaFile, ParvexProgressFn progress,
                  int levelling) {
    // Null paths are refused before the guard, with the source and destination codes.
    if (cameraFile == nullptr) return PARVEX_COPY_SOURCE;
    if (workFolder == nullptr || panoramaFile == nullptr) return PARVEX_COPY_DESTINATION;
    // The work folder is built inside the body, so an exception from its construction is guarded
    // too.
    return runJobGuarded(
        [&] { return mosaicThroughWorkFolder(cameraFile, WorkFolder(workFolder), panoramaFile, progress, levelling); });
}

int Parvex_FutionForPCTool(const char* cameraFile, char* workFolder, char* outputFolder, ParvexProgressFn progress) {
    return runJobGuarded([&] { return FutionForPCTool(cameraFile, workFolder, outputFolder, progress); });
}

int GenerateLogo_vm_w9k(char* inputPath, char* outputPath, int width, int height) {
    return runJobGuarded(
        [&] { return GenerateLogo_reld_NTSDK(inputPath, outputPath, width, height) ? 0 : kLogoNotMade; });
}

int AddLogo2Img_NTSDK(unsigned char* bgr, int width, int height, int stride, char* logoPath) {
    return runJobGuarded([&] { return AddLogo2Img_if(bgr, width, height, stride, logoPath); });
}

int AddLogo2Img_file_NTSDK(const char* picturePath, const char* outputPath, const char* logoPath) {
    return runJobGuarded([&] {
        // Both paths are checked inside the guard; logoPath is handed on as it is.
        if (picturePath == nullptr || outputPath == nullptr) return static_cast<int>(PARVEX_LENS_PICTURE);
        cv::Mat picture = cv::imread(picturePath, cv::IMREAD_COLOR);
        if (picture.empty()) return static_cast<int>(PARVEX_LENS_PICTURE);
        // The source keeps its EXIF for the output; it is never written over.
        if (samePath(picturePath, outputPath)) return static_cast<int>(PARVEX_PICTURE_WRITE);
        const int pasted =
            AddLogo2Img_if(picture.data, picture.cols, picture.rows, static_cast<int>(picture.step), logoPath);
        // A nonzero pasting code is returned, and no output is written.
        if (pasted != 0) return pasted;
        if (!writePictureFile(outputPath, picture)) return static_cast<int>(PARVEX_PICTURE_WRITE);
        // The source's EXIF is carried onto the written output, and that step's code is the
        // result.
        return LogoPicPostProcessExifInfo(picturePath, outputPath, static_cast<unsigned>(picture.cols),
                                          static_cast<unsigned>(picture.rows));
    });
}

int AddLogo2Img_file_w9k(const char* picturePath, const char* outputPath, const char* logoPath) {
    return AddLogo2Img_file_NTSDK(picturePath, outputPath, logoPath);
}

int SaveImage_uint8_fileName_native(unsigned char* bgr, int width, int height, char* fileName, char* folder) {
    return runJobGuarded([&] {
        const WorkPath path = WorkFolder(folder).file(fileName);
        if (bgr == nullptr || width <= 0 || height <= 0 || !path.fits()) return static_cast<int>(PARVEX_PICTURE_WRITE);
        // Wraps the caller's buffer without copying, rows packed at width * 3 bytes, so the buffer
        // must hold height * width * 3 bytes.
        const cv::Mat picture(height, width, CV_8UC3, bgr, static_cast<size_t>(width) * 3);
        return static_cast<int>(writePictureFile(path.c_str(), picture) ? PARVEX_OK : PARVEX_PICTURE_WRITE);
    });
}
