/* The four-lens two-exposure HDR merge and the vignetting correction of
 * several pictures at once (pipeline360_api.h).
 *
 * The merge computes its exposure-fusion weights on panoramas, not per lens:
 * both exposures are laid out as lens-row panoramas through the charts of
 * the chart folder's "HDRUSE/", padded round the wrap seam and over the
 * poles so that the smoothing of the weights runs across them, and every
 * lens takes its weights back through the coarse map from lens picture to
 * panorama, turned so that the lens's 90-degree column sits where the map
 * puts the optical axis. The four merged lens pictures therefore agree
 * where they overlap and can be stitched afterwards like ordinary ones. */
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "imagecore/array_image.h"
#include "imagecore/stitching_settings.h"
#include "photometric/older_fusion.h"
#include "photometric/older_hdr_files.h"
#include "photometric/picture_batches.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/handle_state.h"
#include "pipeline360/vignetting_tables.h"
#include "pipeline360/vignetting_thread.h"
#include "pipeline8k/work_files.h"

namespace {

constexpr int kLenses = 4;
constexpr int kExposures = 2;
// Pictures corrected at once, each on a thread of its own.
constexpr int kCorrectionBatch = 6;
constexpr int kMergeThreads = 4;
// The lens-to-panorama map puts the optical axis at three quarters of the width.
constexpr int kAxisQuarters = 3;

// Progress values: the start, the handle and tables ready, then steps.
enum MergeProgress {
    kMergeStarts = 0,
    kMergePrepared = 1,
    kExposureLaidOut = 3,
    kWeightsMade = 8,
    kWeightsTakenBack = 1,
    kLensMerged = 2,
};

/* The names of one picture set, exposure 0 and exposure 1 of each lens. */
struct PictureSet {
    const char* names[kLenses][kExposures];
};

constexpr PictureSet kPictureSets[] = {
    {{{"IMG_1_2.jpg", "IMG_1_1.jpg"},
      {"IMG_2_2.jpg", "IMG_2_1.jpg"},
      {"IMG_3_2.jpg", "IMG_3_1.jpg"},
      {"IMG_4_2.jpg", "IMG_4_1.jpg"}}},
    {{{"0_1.jpg", "0_0.jpg"}, {"1_1.jpg", "1_0.jpg"}, {"2_1.jpg", "2_0.jpg"}, {"3_1.jpg", "3_0.jpg"}}},
};

// true when the folder holds every picture of the set.
bool setComplete(const char* folder, const PictureSet& set) {
    char* rows[kLenses][3];
    for (int lens = 0; lens < kLenses; ++lens) {
        rows[lens][0] = const_cast<char*>(set.names[lens][0]);
        rows[lens][1] = rows[lens][2] = const_cast<char*>(set.names[lens][1]);
    }
    return IsHDRFileexit(const_cast<char*>(folder), rows, kLenses);
}

const PictureSet* completeSetOf(const char* folder) {
    for (const PictureSet& set : kPictureSets)
        if (setComplete(folder, set)) return &set;
    return nullptr;
}

int roundUpTo4(int v) { return (v + 3) & ~3; }

// _ArrayImage over a continuous 8-bit 3-channel picture (no copy).
_ArrayImage arrayImageOver(cv::Mat& picture) {
    if (!picture.isContinuous()) picture = picture.clone();
    return _ArrayImage{picture.cols, picture.rows, picture.data};
}

// The picture of an array-image file: 0 or 1314 (unreadable).
int readParkedPicture(int lens, int exposure, cv::Mat* out) {
    _ArrayImage parked{0, 0, nullptr};
    const int code = ReadArrayImage_HDR_LIMITMEMORY(&parked, lens, exposure);
    if (code != 0) return code;
    *out = cv::Mat(parked.height, parked.width, CV_8UC3, parked.data).clone();
    ReleaseArrayImage_core(&parked);
    return 0;
}

// Removes "Temp%d.arrayData" of the given slots from the temp folder.
void removeResultSlots(int count) {
    for (int slot = 0; slot < count; ++slot) {
        char path[kWorkPathSize];
        if (pw_formatPath(path, sizeof path, "%sTemp%d.arrayData", tempFolderSaveSelfImage_LIMITMEMORY, slot))
            std::remove(path);
    }
}

// Every row turned right by s columns (0 <= s < width).
cv::Mat turnedRight(const cv::Mat& picture, int s) {
    if (s == 0) return picture.clone();
    cv::Mat out(picture.size(), picture.type());
    const int w = picture.cols;
    picture.colRange(0, w - s).copyTo(out.colRange(s, w));
    picture.colRange(w - s, w).copyTo(out.colRange(0, s));
    return out;
}

/* The panorama with padH rows above and below and padW columns on each
 * side, wrapped round; over the poles the first and the last padH rows of
 * the padded picture's middle turned by 180 degrees. */
cv::Mat paddedPanorama(const cv::Mat& panorama, int padW, int padH) {
    cv::Mat padded;
    cv::copyMakeBorder(panorama, padded, padH, padH, padW, padW, cv::BORDER_WRAP);
    const int h = panorama.rows;
    cv::Mat band;
    cv::rotate(padded.rowRange(padH, 2 * padH), band, cv::ROTATE_180);
    band.copyTo(padded.rowRange(0, padH));
    cv::rotate(padded.rowRange(h, h + padH), band, cv::ROTATE_180);
    band.copyTo(padded.rowRange(h + padH, h + 2 * padH));
    return padded;
}

/* One run of the merge. Every member that holds a picture, table or temp
 * file is released by the destructor, so every early return cleans up. */
class TwoExposureMerge {
public:
    TwoExposureMerge(const char* chartFolder, const char* pictureFolder, int lowMemory, void (*progress)(int),
                     cv::Mat* results, int writeDebug, int removeVignetting)
        : chartFolder_(chartFolder),
          pictureFolder_(pictureFolder),
          lowMemory_(lowMemory == 1),
          progress_(progress),
          results_(results),
          writeDebug_(writeDebug == 1),
          removeVignetting_(removeVignetting != 0) {}
    TwoExposureMerge(const TwoExposureMerge&) = delete;
    TwoExposureMerge& operator=(const TwoExposureMerge&) = delete;

    ~TwoExposureMerge() {
        tables_.reset();
        close360Stitching_BiLinear(&handle_);
        if (parkedPictures_) DeleteTempFile_HDR_InHardDisk(kLenses, kExposures);
        if (!succeeded_) removeResultSlots(resultsParked_);
    }

    int run() {
        report(kMergeStarts);
        if (chartFolder_ == nullptr || pictureFolder_ == nullptr) return kHdrMergeNoPictureSet;
        const PictureSet* set = completeSetOf(pictureFolder_);
        if (set == nullptr) return kHdrMergeNoPictureSet;
        int code = openHandle();
        if (code != 0) return code;
        if (CalcMapFromJW2OriginImage(&backMap_, chartFolder_, &fov_, handle_.panoWidth, handle_.panoHeight) != 0)
            return kHdrMergeLensParameters;
        Set_2Tou_NewWayColor_bilinear(0);
        tables_.emplace(removeVignetting_, kVignetting3Way, pictureFolder_, set->names[0][0], chartFolder_);
        if (lowMemory_) OfferAFolderForProgramUse_LIMITMEMORY(pictureFolder_);
        report(kMergePrepared);
        for (int e = 0; e < kExposures; ++e)
            if ((code = layOutExposure(*set, e)) != 0) return code;
        tables_.reset();
        makeWeights();
        if ((code = takeWeightsBack()) != 0) return code;
        for (int lens = 0; lens < kLenses; ++lens)
            if ((code = mergeLens(lens)) != 0) return code;
        succeeded_ = true;
        return 0;
    }

private:
    void report(int step) {
        current_ += step;
        if (progress_ != nullptr) progress_(current_);
    }

    // Opens the "HDRUSE/" charts: 0, the open's code or 7342 (not four cameras).
    int openHandle() {
        char folder[kWorkPathSize];
        if (!pw_formatPath(folder, sizeof folder, "%sHDRUSE/", chartFolder_)) return 4444;
        const int code = open360Stitching_BiLinear(&handle_, folder, 1, 0);
        if (code != 0) return code;
        if (openedCylinderOf(&handle_) == nullptr || handle_.cameraNum != kLenses) return kStitchHandleUnfit;
        return 0;
    }

    // Reads, checks and corrects the four pictures of exposure e and lays them out.
    int layOutExposure(const PictureSet& set, int e) {
        cv::Mat* pictures = pictures_[e];
        char* names[kLenses];
        for (int lens = 0; lens < kLenses; ++lens) names[lens] = const_cast<char*>(set.names[lens][e]);
        FastReadImgAndRotate(kLenses, pictures, const_cast<char*>(pictureFolder_), names);
        for (int lens = 0; lens < kLenses; ++lens) {
            if (pictures[lens].empty()) return PARVEX_LENS_PICTURE;
            if (pictures[lens].cols != handle_.srcWidth || pictures[lens].rows != handle_.srcHeight)
                return kLensPictureWrongSize;
        }
        unsigned char* pixels[kLenses];
        int steps[kLenses];
        for (int lens = 0; lens < kLenses; ++lens) {
            pixels[lens] = pictures[lens].data;
            steps[lens] = static_cast<int>(pictures[lens].step);
        }
        if (tables_->loaded()) {
            int cameras[kLenses] = {};
            anjiao_correct_Pointer_w_h_ManyPic_3Way_crf(pixels, steps, kLenses, handle_.srcWidth, handle_.srcHeight,
                                                        cameras);
        }
        if (panorama_.empty()) panorama_ = cv::Mat::zeros(handle_.panoHeight, handle_.panoWidth, CV_8UC3);
        const int code =
            do360Stitching_FenCi_BiLinear(&handle_, pixels, steps, panorama_.data, static_cast<int>(panorama_.step));
        if (code != 0) return code;
        if (lowMemory_) parkPictures(e);
        padded_[e] = paddedPanorama(panorama_, roundUpTo4(handle_.panoWidth), roundUpTo4(handle_.panoHeight));
        if (e == kExposures - 1) panorama_.release();
        report(kExposureLaidOut);
        return 0;
    }

    void parkPictures(int e) {
        parkedPictures_ = true;
        for (int lens = 0; lens < kLenses; ++lens) {
            const _ArrayImage parked = arrayImageOver(pictures_[e][lens]);
            WriteArrayImage_HDR_LIMITMEMORY(&parked, lens, e);
            pictures_[e][lens].release();
        }
    }

    // One 8-bit weight panorama per exposure, smoothed on the padded panoramas.
    void makeWeights() {
        std::vector<cv::Mat> padded(padded_, padded_ + kExposures), details;
        padded_[0].release();
        padded_[1].release();
        vemoBlurWeight_int(padded, weightPanoramas_, details, kWeightPlain);
        report(kWeightsMade);
    }

    // Each lens's weight map of each exposure, one value per node of the back map.
    int takeWeightsBack() {
        if (weightPanoramas_.size() != kExposures) return PARVEX_INTERNAL;
        const int w = handle_.panoWidth, h = handle_.panoHeight;
        const int q = kAxisQuarters * w / 4;
        cv::Mat outsideCircle;
        cv::extractChannel(backMap_, outsideCircle, 0);
        outsideCircle = outsideCircle < 0;
        for (int e = 0; e < kExposures; ++e) {
            const cv::Mat weights = weightPanoramas_[e](cv::Rect(roundUpTo4(w), roundUpTo4(h), w, h));
            for (int lens = 0; lens < kLenses; ++lens) {
                const int c = Calc_lie_of_90(&handle_, lens, fov_);
                if (c < 0) return kHdrMergeLensParameters;
                const int s = ((c <= q ? q - c : w - (c - q)) % w + w) % w;
                cv::remap(turnedRight(weights, s), lensWeights_[lens][e], backMap_, cv::noArray(), cv::INTER_LINEAR,
                          cv::BORDER_CONSTANT, cv::Scalar(0));
                lensWeights_[lens][e].setTo(0, outsideCircle);
            }
        }
        report(kWeightsTakenBack);
        weightPanoramas_.clear();
        backMap_.release();
        return 0;
    }

    int mergeLens(int lens) {
        std::vector<cv::Mat> exposures(kExposures), weights(kExposures);
        for (int e = 0; e < kExposures; ++e) {
            if (lowMemory_) {
                const int code = readParkedPicture(lens, e, &exposures[e]);
                if (code != 0) return code;
            } else {
                exposures[e] = pictures_[e][lens];
            }
            cv::resize(lensWeights_[lens][e], weights[e], exposures[e].size(), 0, 0, cv::INTER_LINEAR);
        }
        cv::Mat result;
        const int code = vemoHDRReldMultiCore(exposures, weights, result, kMergeThreads, kExposures);
        if (code != 0) return code;
        if (writeDebug_) writeDebugPicture(lens, result);
        if (lowMemory_) {
            const _ArrayImage merged = arrayImageOver(result);
            WriteArrayImage_core_LIMITMEMORY(&merged, lens);
            resultsParked_ = lens + 1;
        } else {
            for (int e = 0; e < kExposures; ++e) pictures_[e][lens].release();
            if (results_ != nullptr) results_[lens] = result;
        }
        report(kLensMerged);
        return 0;
    }

    void writeDebugPicture(int lens, const cv::Mat& result) const {
        char path[kWorkPathSize];
        if (pw_formatPath(path, sizeof path, "%s(HDRFinal)%d.jpg", pictureFolder_, lens))
            writePictureFile(path, result);
    }

    const char* chartFolder_;
    const char* pictureFolder_;
    const bool lowMemory_;
    void (*const progress_)(int);
    cv::Mat* const results_;
    const bool writeDebug_;
    const bool removeVignetting_;

    int current_ = 0;
    Stitching360 handle_{};
    std::optional<VignettingTables> tables_;
    cv::Mat backMap_;
    double fov_ = 0;
    cv::Mat panorama_;
    cv::Mat pictures_[kExposures][kLenses];
    cv::Mat padded_[kExposures];
    std::vector<cv::Mat> weightPanoramas_;
    cv::Mat lensWeights_[kLenses][kExposures];
    bool parkedPictures_ = false;
    int resultsParked_ = 0;
    bool succeeded_ = false;
};

}  // namespace

int K4_HDR_HECHEN_IMG_pro_2zhang(char* chartFolder, char* pictureFolder, int lowMemory, void (*progress)(int),
                                 cv::Mat* results, int writeDebug, int removeVignetting) {
    return guardedCode([&] {
        TwoExposureMerge merge(chartFolder, pictureFolder, lowMemory, progress, results, writeDebug, removeVignetting);
        return merge.run();
    });
}

void anjiao_correct_Pointer_w_h_ManyPic_3Way_crf(unsigned char** pictures, int* strides, int n, int width, int height,
                                                 int* cameras) {
    guardedVoid([&] {
        if (pictures == nullptr || strides == nullptr || cameras == nullptr || width < 1 || height < 1) return;
        const int64_t rowBytes = static_cast<int64_t>(width) * 3;
        runInBatches(n, kCorrectionBatch, [&](int i) {
            if (pictures[i] == nullptr || strides[i] < rowBytes) return;
            cv::Mat picture(height, width, CV_8UC3, pictures[i], static_cast<size_t>(strides[i]));
            IplImage header = cvIplImage(picture);
            AnjiaoRemoveJob job{cameras[i], &header};
            ThreadProc_anjiaoREmove_3Way(&job);
        });
    });
}
