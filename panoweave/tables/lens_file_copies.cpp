// Lens-file copies between rig folders, the 2:1 resize of a picture and the
// homography-store hooks of the calibration class (see calibration_r.h).
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "metadata/replace_file.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"
#include "tables/calibration_r.h"

namespace {

enum { kSourceNotOpened = 1, kDestinationNotWritten = 2 };

/* Copies the first kLensFileCopyBytes of a lens file into a block of that
 * size (zeros past a shorter file), written whole through a new file renamed
 * into place. */
int copyLensBlock(const WorkPath& from, const WorkPath& to) {
    unsigned char block[kLensFileCopyBytes] = {};
    if (!from.fits()) return kSourceNotOpened;
    const FileIoResult read = pw_readFileHead(from.c_str(), block, sizeof block);
    if (read != FileIoResult::kOk && read != FileIoResult::kShort) return kSourceNotOpened;
    if (!to.fits() || pw_replaceFileWith(to.c_str(), {{block, sizeof block}}) != 0) return kDestinationNotWritten;
    return 0;
}

WorkPath lensFile(const char* folder, int lens) { return WorkFolder(folder).lensRecord(lens, false); }

}  // namespace

int CCalibration_r::copy_fc_file(int n, const char* srcFolder, const char* dstFolder) {
    for (int i = 0; i < n; ++i)
        if (const int code = copyLensBlock(lensFile(srcFolder, i), lensFile(dstFolder, i))) return code;
    return 0;
}

int CCalibration_r::read_and_write_fc_file(const char* srcFolder, const char* folder1, const char* folder2) {
    struct LensCopy {
        int srcLens;
        const char* folder;
        int dstLens;
    };
    const LensCopy copies[] = {{0, folder1, 0}, {2, folder1, 1}, {1, folder2, 0}, {3, folder2, 1}};
    constexpr int kFirstCode = 221;
    for (int k = 0; k < 4; ++k) {
        const int code =
            copyLensBlock(lensFile(srcFolder, copies[k].srcLens), lensFile(copies[k].folder, copies[k].dstLens));
        if (code != 0) return kFirstCode + 2 * k + (code == kSourceNotOpened ? 0 : 1);
    }
    return 0;
}

void CCalibration_r::Resize_gaodu_2_half_of_width(cv::Mat& picture) {
    if (picture.cols < 2 || picture.rows < 1) return;
    cv::Mat resized;
    cv::resize(picture, resized, cv::Size(picture.cols, picture.cols / 2), 0, 0, cv::INTER_CUBIC);
    picture = resized;
}

void CCalibration_r::Resize_gaodu_2_half_of_width(IplImage** picture) {
    if (picture == nullptr || *picture == nullptr || (*picture)->width < 2) return;
    // The resize makes a new matrix: the old picture is not touched.
    cv::Mat resized = cv::cvarrToMat(*picture);
    Resize_gaodu_2_half_of_width(resized);
    IplImage header = cvIplImage(resized);
    IplImage* copy = cvCloneImage(&header);
    cvReleaseImage(picture);
    *picture = copy;
}

void CCalibration_r::ReadHM(double* /*homography*/, int* /*count*/) {}

void CCalibration_r::SaveHM(const double* /*homography*/, int /*count*/) {}
