/*
 * Checks for and prepares the files of the older HDR fusion, and loads or parks groups of pictures
 * in parallel. Every path is built through WorkFolder and tested with exists. FastReadImgAndRotate
 * and FastCvtImgAndWrite hand each index to runInBatches, which runs up to kPictureBatch jobs at
 * once. Each job fills an hdrreadimg_t and calls the thread entry directly. The entries catch
 * every exception, so one bad picture leaves only its own slot empty.
 */
#include "photometric/older_hdr_files.h"

#include <cstring>

#include <opencv2/core/core_c.h>

#include "imagecore/array_image.h"
#include "imagecore/rotate.h"
#include "imagecore/stitching_settings.h"
#include "metadata/work_folder.h"
#include "photometric/picture_batches.h"
#include "tables/calibration_r.h"
#include "tables/chart_set_resolution.h"

namespace {

/* Pictures loaded or parked at the same time. */
const int kPictureBatch = 6;
const int kLensPictures = 4;

// A path that does not fit counts as missing, and no file test is made on it.
bool exists(const WorkPath& path) { return path.fits() && CCalibration_r::PathFileExists_reld_c(path.c_str()); }

WorkFolder hdrChartFolder(const char* workDir) { return WorkFolder(WorkFolder(workDir).hdrChartSet().c_str()); }

}  // namespace

// The merged camera file is tested first, so a folder holding both kinds reports
// kInputMergedCamera. Every one of the kLensPictures lens files must exist for kInputLensPictures.
int judge_which_pinjie_is_use(const char* dir) {
    const WorkFolder folder(dir);
    if (exists(folder.mergedCamera())) return kInputMergedCamera;
    for (int lens = 0; lens < kLensPictures; ++lens)
        if (!exists(folder.lensPicture(lens))) return kInputUnknown;
    return kInputLensPictures;
}

// The null check on names sits inside the loop, so with groups of 0 the result is true even for a
// null table.
bool IsHDRFileexit(char* dir, char* names[][3], int groups) {
    const WorkFolder folder(dir);
    for (int group = 0; group < groups; ++group)
        for (int k = 0; k < 3; ++k)
            if (!names || !exists(folder.file(names[group][k]))) return false;
    return true;
}

char* GetMosaicChartPath_ForHDR() { return _8kMosaicHandlePath; }

// Nothing is created when the HDR folder path is not valid or chartDir is null.
void Make_MosaicFolderForHDR(char* workDir, char* chartDir, int outWidth) {
    const WorkFolder folder = hdrChartFolder(workDir);
    if (!folder.valid() || !chartDir) return;
    CCalibration_r::CreateNecessaryFolder(folder.path());
    SuoFang2TouChart_outReso(chartDir, folder.path(), outWidth);
}

bool MosaicFolderForHDRIsExit(char* workDir, int chartCount) {
    const WorkFolder folder = hdrChartFolder(workDir);
    if (!exists(folder.chartSetHead())) return false;
    for (int k = 0; k < chartCount; ++k)
        if (!exists(folder.bilinearChartHeader(k)) || !exists(folder.bilinearChartData(k))) return false;
    return true;
}

void* ThreadProc_readImgs_hdr(void* job) {
    if (!job) return nullptr;
    hdrreadimg_t& load = *static_cast<hdrreadimg_t*>(job);
    try {
        *load.picture = readColourPicture(load.path);
        myRotateAntiClockWise90(*load.picture);
    } catch (...) {
        // A throw from the load or from the rotation leaves the slot empty rather than holding an
        // unrotated picture.
        load.picture->release();
    }
    return nullptr;
}

void* ThreadProc_cvtIMGAndSave(void* job) {
    if (!job) return nullptr;
    hdrreadimg_t& spill = *static_cast<hdrreadimg_t*>(job);
    try {
        if (!spill.picture->empty()) {
            const IplImage header = cvIplImage(*spill.picture);
            _ArrayImage packed{0, 0, nullptr};
            IplImage_2_ArrayImage_core(&header, &packed);
            WriteArrayImage_core_LIMITMEMORY(&packed, spill.index);
            ReleaseArrayImage_core(&packed);
        }
    } catch (...) {
    }
    // Released whether or not the write succeeded, so the slot is freed even after an exception.
    spill.picture->release();
    return nullptr;
}

void FastReadImgAndRotate(int n, cv::Mat* pictures, char* dir, char** names) {
    if (!pictures || !names) return;
    const WorkFolder folder(dir);
    runInBatches(n, kPictureBatch, [&](int i) {
        hdrreadimg_t job{&pictures[i], {}, i};
        // An index with a null name, or with a path that does not fit, gets an empty picture and
        // no load.
        const WorkPath path = names[i] ? folder.file(names[i]) : WorkPath();
        if (!path.fits()) {
            pictures[i].release();
            return;
        }
        std::strcpy(job.path, path.c_str());
        ThreadProc_readImgs_hdr(&job);
    });
}

void FastCvtImgAndWrite(int n, cv::Mat* pictures) {
    if (!pictures) return;
    runInBatches(n, kPictureBatch, [pictures](int i) {
        hdrreadimg_t job{&pictures[i], {}, i};
        ThreadProc_cvtIMGAndSave(&job);
    });
}
