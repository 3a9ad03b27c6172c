// Exports the desktop program does not call: the stitch entry that copies
// the camera file in and the panorama out, the older extraction entry, the
// logo exports and the raw picture saver.
#include <opencv2/imgcodecs.hpp>

#include "imagecore/nadir_logo.h"
#include "metadata/pano_metadata.h"
#include "metadata/work_paths.h"
#include "pipeline8k/Parvex_w9k.h"
#include "pipeline8k/extraction.h"
#include "pipeline8k/job_driver.h"
#include "pipeline8k/work_files.h"

namespace {

constexpr int kLogoNotMade = 1;

// The work folder's own "HE.jpg" and "mosaic.jpg", and whether they are the
// caller's camera file and panorama (which are never removed).
struct WorkFolderFiles {
    char camera[kWorkPathSize];
    char panorama[kWorkPathSize];
    bool cameraIsCallers;
    bool panoramaIsCallers;
};

void removeWorkPictures(const char* folder, const WorkFolderFiles& files) {
    Delete8Imgs(folder);
    Delete4Imgs(folder);
    if (!files.cameraIsCallers) std::remove(files.camera);
    if (!files.panoramaIsCallers) std::remove(files.panorama);
}

int mosaicThroughWorkFolder(const char* cameraFile, char* workFolder, const char* panoramaFile,
                            ParvexProgressFn progress, int levelling) {
    WorkFolderFiles files;
    if (!pw_formatPath(files.camera, sizeof(files.camera), "%sHE.jpg", workFolder) ||
        !pw_formatPath(files.panorama, sizeof(files.panorama), "%smosaic.jpg", workFolder))
        return PARVEX_COPY_DESTINATION;
    // The caller's files must never be written over or removed by the job:
    // in the work folder they may only be its own "HE.jpg" and "mosaic.jpg".
    if (isJobFileOtherThan(workFolder, cameraFile, "HE.jpg")) return PARVEX_COPY_SOURCE;
    if (samePath(cameraFile, panoramaFile) || isJobFileOtherThan(workFolder, panoramaFile, "mosaic.jpg"))
        return PARVEX_COPY_DESTINATION;
    files.cameraIsCallers = samePath(cameraFile, files.camera);
    files.panoramaIsCallers = samePath(panoramaFile, files.panorama);
    removeWorkPictures(workFolder, files);
    if (!files.cameraIsCallers) {
        const int copied = ReldCopyFileBaseCLangue(cameraFile, files.camera);
        if (copied != 0) return copied;
    }
    const int result = Server_run_8k(workFolder, progress, levelling);
    if (result != PARVEX_OK) return result;
    if (!files.panoramaIsCallers) {
        const int copied = ReldCopyFileBaseCLangue(files.panorama, panoramaFile);
        if (copied != 0) return copied;
    }
    removeWorkPictures(workFolder, files);
    return PARVEX_OK;
}

bool GenerateLogo_reld_NTSDK(const char* inputPath, const char* outputPath, int width, int height) {
    return GenerateLogo_reld_if(inputPath, outputPath, width, height);
}

}  // namespace

int Parvex_mosaic(const char* cameraFile, char* workFolder, char* panoramaFile, ParvexProgressFn progress,
                  int levelling) {
    if (cameraFile == nullptr) return PARVEX_COPY_SOURCE;
    if (workFolder == nullptr || panoramaFile == nullptr) return PARVEX_COPY_DESTINATION;
    return runJobGuarded(
        workFolder, [&] { return mosaicThroughWorkFolder(cameraFile, workFolder, panoramaFile, progress, levelling); });
}

int Parvex_FutionForPCTool(const char* cameraFile, char* workFolder, char* outputFolder, ParvexProgressFn progress) {
    return runJobGuarded(nullptr, [&] { return FutionForPCTool(cameraFile, workFolder, outputFolder, progress); });
}

int GenerateLogo_vm_w9k(char* inputPath, char* outputPath, int width, int height) {
    return runJobGuarded(
        nullptr, [&] { return GenerateLogo_reld_NTSDK(inputPath, outputPath, width, height) ? 0 : kLogoNotMade; });
}

int AddLogo2Img_NTSDK(unsigned char* bgr, int width, int height, int stride, char* logoPath) {
    return runJobGuarded(nullptr, [&] { return AddLogo2Img_if(bgr, width, height, stride, logoPath); });
}

int AddLogo2Img_file_NTSDK(const char* picturePath, const char* outputPath, const char* logoPath) {
    return runJobGuarded(nullptr, [&] {
        if (picturePath == nullptr || outputPath == nullptr) return static_cast<int>(PARVEX_LENS_PICTURE);
        cv::Mat picture = cv::imread(picturePath, cv::IMREAD_COLOR);
        if (picture.empty()) return static_cast<int>(PARVEX_LENS_PICTURE);
        // The source keeps its EXIF for the output; it is never written over.
        if (samePath(picturePath, outputPath)) return static_cast<int>(PARVEX_PICTURE_WRITE);
        const int pasted =
            AddLogo2Img_if(picture.data, picture.cols, picture.rows, static_cast<int>(picture.step), logoPath);
        if (pasted != 0) return pasted;
        if (!writePictureFile(outputPath, picture)) return static_cast<int>(PARVEX_PICTURE_WRITE);
        return LogoPicPostProcessExifInfo(picturePath, outputPath, static_cast<unsigned>(picture.cols),
                                          static_cast<unsigned>(picture.rows));
    });
}

int AddLogo2Img_file_w9k(const char* picturePath, const char* outputPath, const char* logoPath) {
    return AddLogo2Img_file_NTSDK(picturePath, outputPath, logoPath);
}

int SaveImage_uint8_fileName_native(unsigned char* bgr, int width, int height, char* fileName, char* folder) {
    return runJobGuarded(nullptr, [&] {
        char path[kWorkPathSize];
        if (bgr == nullptr || width <= 0 || height <= 0 || fileName == nullptr || folder == nullptr ||
            !pw_formatPath(path, sizeof(path), "%s%s", folder, fileName))
            return static_cast<int>(PARVEX_PICTURE_WRITE);
        const cv::Mat picture(height, width, CV_8UC3, bgr, static_cast<size_t>(width) * 3);
        return static_cast<int>(writePictureFile(path, picture) ? PARVEX_OK : PARVEX_PICTURE_WRITE);
    });
}
