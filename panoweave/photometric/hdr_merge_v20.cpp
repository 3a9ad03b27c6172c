#include "photometric/hdr_merge_v20.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "imagecore/large_pictures.h"
#include "photometric/hdr_kernels.h"
#include "photometric/hdr_overflow_v20.h"
#include "photometric/hdr_weights_v20.h"
#include "photometric/row_loops.h"

namespace {

const int kWeightMax = 200;
const size_t kPathEntrySize = 512;

void reportMergeProgress(HdrProgressFn progress, int percent) {
    if (progress) progress(percent);
}

/* 0, or HDR_ERR_REQUEST when the frames, path table, scale, level count or
 * reference index cannot serve a merge. */
int checkMergeArguments(const std::vector<cv::Mat>& frames, const char (*paths)[512], int scale, int levels,
                        int referenceIndex) {
    if (frames.size() < 2 || !paths || scale < 1 || levels < -1) return HDR_ERR_REQUEST;
    for (const cv::Mat& f : frames)
        if (f.empty() || f.dims != 2 || f.type() != CV_8UC3 || f.size() != frames[0].size()) return HDR_ERR_REQUEST;
    const int files = static_cast<int>(frames.size()) - 1;
    if (referenceIndex < 0 || referenceIndex >= files) return HDR_ERR_REQUEST;
    return HDR_OK;
}

/* How the frames' weighted pyramids become one picture: each frame's
 * collapsed on its own and the results summed (the merge), or all summed
 * level by level and collapsed once (the fast variant). */
enum class Collapse { EachFrame, Once };

/* Adds the weighted Laplacian pyramid of a colour picture (all channels at
 * once; the kernels treat every channel on its own) to the levels of acc,
 * creating them as zeros on first use. The picture and the weight levels are
 * released as they are consumed. */
void addWeightedLaplacian(cv::Mat picture, std::vector<cv::Mat>& weightLevels, int scale, std::vector<cv::Mat>& acc) {
    const int top = static_cast<int>(acc.size()) - 1;
    std::vector<cv::Mat> colour = opencvGaussianPyramid(picture, top);
    picture.release();
    for (int l = 0; l <= top; ++l) {
        cv::Mat up;
        if (l < top) HDR_PyrUp_v20(colour[l + 1], up, colour[l].size());
        if (acc[l].empty()) acc[l] = zeroLargePicture(colour[l].size(), CV_16SC(colour[l].channels()));
        forAllRows(acc[l].rows, WeightMulImg_v20(colour[l], up, weightLevels[l], acc[l], kWeightMax, scale, l < top));
        colour[l].release();
        weightLevels[l].release();
    }
}

/* sum += part with 16-bit saturation (sum takes part when empty). */
void addSaturating(cv::Mat& sum, const cv::Mat& part) {
    if (sum.empty())
        sum = part;
    else
        cv::add(sum, part, sum);
}

int mergeFrames(std::vector<cv::Mat>& frames, cv::Mat& out, const char (*paths)[512], int scale, HdrProgressFn progress,
                int levels, int referenceIndex, Collapse collapse) {
    const int checked = checkMergeArguments(frames, paths, scale, levels, referenceIndex);
    if (checked != HDR_OK) return checked;
    const int n = static_cast<int>(frames.size());
    const cv::Size size = frames[0].size();
    float table[256];
    Util_ExpLUT4Exp_v20(table);
    // The contrast map's grey is OpenCV's RGB-to-grey conversion applied to
    // BGR frames, so the red and blue weights are swapped; this generation's
    // weights have always been formed that way.
    std::vector<cv::Mat> weights =
        normalisedWeights_v20(frames, cv::COLOR_RGB2GRAY, kWeightMax, table, [&frames, n](size_t i) {
            if (static_cast<int>(i) < n - 1) frames[i].release();
        });
    reportMergeProgress(progress, 20);

    const int top = fusionLevelCount_v20(size, levels);
    std::vector<cv::Mat> acc(top + 1);
    cv::Mat fused;
    for (int j = n - 1; j >= 0; --j) {
        cv::Mat picture;
        if (j == n - 1) {
            picture = frames[j];
            if (collapse == Collapse::EachFrame) frames[j].release();
        } else {
            const int r = readRawFrame(paths[j], size, picture);
            if (r != HDR_OK) return r;
        }
        std::vector<cv::Mat> weightLevels = opencvGaussianPyramid(weights[j], top);
        weights[j].release();
        addWeightedLaplacian(std::move(picture), weightLevels, scale, acc);
        if (collapse == Collapse::EachFrame) {
            collapsePyramid(acc);
            addSaturating(fused, acc[0]);
            acc.assign(top + 1, cv::Mat());
        }
        reportMergeProgress(progress, 20 + 15 * (n - j));
    }
    if (collapse == Collapse::Once) {
        collapsePyramid(acc);
        fused = acc[0];
    }
    acc.clear();
    reportMergeProgress(progress, 70);

    cv::Mat reference;
    const int r = readRawFrame(paths[referenceIndex], size, reference);
    if (r != HDR_OK) return r;
    MSFHistOpti_v20(fused, reference, scale);
    out = fused;
    reportMergeProgress(progress, 75);
    return HDR_OK;
}

}  // namespace

template <typename T>
int Util_ReadImageFromBin_v20(unsigned long byteCount, void* destination, const char* path) {
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return HDR_ERR_FRAME_FILE;
    const size_t got = std::fread(destination, 1, byteCount, file);
    std::fclose(file);
    return got == byteCount ? HDR_OK : HDR_ERR_FRAME_FILE;
}
template int Util_ReadImageFromBin_v20<unsigned char>(unsigned long, void*, const char*);

int readRawFrame(const char* entry, cv::Size size, cv::Mat& frame) {
    frame.release();
    if (!entry || !std::memchr(entry, '\0', kPathEntrySize) || size.width < 1 || size.height < 1)
        return HDR_ERR_FRAME_FILE;
    // Checked before the buffer is made, so that a missing or short file
    // costs no frame-sized allocation; the read checks its count again.
    const unsigned long long bytes = 3ull * static_cast<unsigned>(size.width) * static_cast<unsigned>(size.height);
    struct stat info;
    if (stat(entry, &info) != 0 || static_cast<unsigned long long>(info.st_size) < bytes) return HDR_ERR_FRAME_FILE;
    createLargePicture(frame, size, CV_8UC3);
    const int r = Util_ReadImageFromBin_v20<unsigned char>(frame.total() * frame.elemSize(), frame.data, entry);
    if (r != HDR_OK) frame.release();
    return r;
}

int fusionLevelCount_v20(cv::Size frameSize, int levels) {
    if (levels != -1) return levels;
    const int shorter = std::min(frameSize.width, frameSize.height);
    if (shorter < 1) return 0;
    return std::max(0, static_cast<int>(logf(static_cast<float>(shorter)) / logf(2.0f)) - 1);
}

int HDR_Fusion_v20(std::vector<cv::Mat>& frames, cv::Mat& out, const char (*paths)[512], int scale,
                   HdrProgressFn progress, int levels, int referenceIndex) {
    return mergeFrames(frames, out, paths, scale, progress, levels, referenceIndex, Collapse::EachFrame);
}

int HDR_Fusion_Fast_v20(std::vector<cv::Mat>& frames, cv::Mat& out, const char (*paths)[512], int scale,
                        HdrProgressFn progress, int levels, int referenceIndex) {
    return mergeFrames(frames, out, paths, scale, progress, levels, referenceIndex, Collapse::Once);
}
