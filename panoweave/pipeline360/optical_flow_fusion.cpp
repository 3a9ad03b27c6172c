/* Two-strip optical-flow fusion of a seam band (pipeline360_api.h,
 * two_strip_fusion.h): both sides are cut through their charts into two
 * strips of the band's W columns, side B's displaced e columns to the
 * right, and the older seam warp aligns and joins them into the band's
 * W + e columns. */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "blending/older_flow.h"
#include "imagecore/debug_folders.h"
#include "imagecore/iplimage_frame_conv.h"
#include "metadata/whole_file.h"
#include "metadata/work_paths.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/plain_image.h"
#include "pipeline360/two_strip_fusion.h"
#include "pipeline360/worker_failures.h"

namespace {

// Debug file names: folder, flow slot. The Chinese words are GBK bytes:
// "左(待融合)" and "右(待融合)" (left and right, to be fused), "对齐整形"
// (alignment) and "(融合结果)" (fused result).
constexpr const char* kLeftStripName = "%s%d\xD7\xF3(\xB4\xFD\xC8\xDA\xBA\xCF).jpg";
constexpr const char* kRightStripName = "%s%d\xD3\xD2(\xB4\xFD\xC8\xDA\xBA\xCF).jpg";
constexpr const char* kAlignmentName = "%s%d\xB6\xD4\xC6\xEB\xD5\xFB\xD0\xCE.txt";
constexpr const char* kResultName = "%s%d(\xC8\xDA\xBA\xCF\xBD\xE1\xB9\xFB).jpg";

bool debugFilesWanted() { return SHUIPINGOPFUSIONdebug == 1; }

// The debug file of the slot, empty when the name does not fit a path.
std::string debugPath(const char* pattern, int slot) {
    char path[kWorkPathSize];
    const int length = std::snprintf(path, sizeof path, pattern, kFusionDebugFolder, slot);
    if (length < 0 || length >= static_cast<int>(sizeof path)) return {};
    return path;
}

// Written whole or not at all; a folder that is missing skips the file.
void writeDebugPicture(const char* pattern, int slot, const cv::Mat& picture) {
    const std::string path = debugPath(pattern, slot);
    if (!path.empty()) writeImageFile(path, picture);
}

void writeAlignmentText(int slot, int shift, int overlap) {
    const std::string path = debugPath(kAlignmentName, slot);
    char text[96];
    const int length = std::snprintf(text, sizeof text, "shift:  %d \r\nchonghequyu:  %d", shift, overlap);
    if (!path.empty() && length > 0) pw_writeWholeFile(path.c_str(), text, static_cast<size_t>(length));
}

/* The two side strips of a band, freed on every path; none for a band of
 * no size or too wide a row. Memory that cannot be had throws
 * std::bad_alloc. */
class SideStrips {
public:
    SideStrips(int width, int height) {
        const int64_t step = static_cast<int64_t>(width) * 3;
        if (width < 1 || height < 1 || step > INT32_MAX) return;
        kaCreateSMatUChar(&left_, static_cast<int>(step), width, height, 3);
        kaCreateSMatUChar(&right_, static_cast<int>(step), width, height, 3);
        if (allocated()) return;
        kaFreeSMatUChar(&left_);
        kaFreeSMatUChar(&right_);
        throw std::bad_alloc();
    }
    ~SideStrips() {
        kaFreeSMatUChar(&left_);
        kaFreeSMatUChar(&right_);
    }
    SideStrips(const SideStrips&) = delete;
    SideStrips& operator=(const SideStrips&) = delete;

    bool allocated() const { return left_.data != nullptr && right_.data != nullptr; }
    __SMatUChar& left() { return left_; }
    __SMatUChar& right() { return right_; }

private:
    __SMatUChar left_{};
    __SMatUChar right_{};
};

// A header over the plain image's rows, without a copy.
cv::Mat wrapped(__SMatUChar& m) { return cv::Mat(m.height, m.width, CV_8UC3, m.data, static_cast<size_t>(m.step)); }

/* The warp's result into the band's rows and its W + e columns of the
 * output, cut to what the result holds. */
void copyIntoBand(const cv::Mat& fused, const SeamBandRequest& r) {
    const int rows = std::min(fused.rows, r.rectA.height);
    const int columns = std::min(fused.cols, r.rectA.width + r.margin);
    const size_t rowBytes = static_cast<size_t>(columns) * 3;
    for (int i = 0; i < rows; ++i) {
        unsigned char* to =
            r.out + static_cast<ptrdiff_t>(r.outRect.y + i) * r.outStride + static_cast<ptrdiff_t>(r.outRect.x) * 3;
        std::memcpy(to, fused.ptr(i), rowBytes);
    }
}

void fuseByFlow(const SeamBandRequest& r, int slot) {
    // The state pool holds one slot per seam; a slot past it is left unfused.
    if (slot < 0 || slot >= FLOW_STATE_SLOT_COUNT) return;
    const int width = r.rectA.width, height = r.rectA.height, margin = r.margin;
    SideStrips strips(width, height);
    if (!strips.allocated() || !sampleSeamSides(r, strips.left().data, strips.right().data)) return;
    cv::Mat fused;
    {
        const cv::Mat left = wrapped(strips.left()), right = wrapped(strips.right());
        if (debugFilesWanted()) {
            writeDebugPicture(kLeftStripName, slot, left);
            writeDebugPicture(kRightStripName, slot, right);
            writeAlignmentText(slot, margin, width - margin);
        }
        fused = warpedStrips(slot, left, right, margin);
    }
    if (fused.empty()) return;
    if (debugFilesWanted()) writeDebugPicture(kResultName, slot, fused);
    copyIntoBand(fused, r);
}

}  // namespace

cv::Mat warpedStrips(int slot, const cv::Mat& left, const cv::Mat& right, int margin) {
    cv::Mat fused, leftWarped, rightWarped;
    const int code = kaOpticalFlowWarp_Base_useAllGL(slot, left, right, margin, left.cols - margin, fused, leftWarped,
                                                     rightWarped, 0, 0, 0, OLDFLOW_COMPUTE, nullptr);
    init_mem_single(slot);
    throwIfWarpFailed(slot, code);
    if (code != SEAMWARP_OK || fused.type() != CV_8UC3) return cv::Mat();
    return fused;
}

void Fusion_with_TwoRect_OpticalFlow_biliner(_FinalChartXiShuAndZuoBiao_t* chartA, unsigned char* pictureA, int strideA,
                                             ReldRect rectA, _FinalChartXiShuAndZuoBiao_t* chartB,
                                             unsigned char* pictureB, int strideB, ReldRect rectB, unsigned char* out,
                                             int outStride, ReldRect outRect, float gainA0, float gainA1, float gainA2,
                                             float gainB0, float gainB1, float gainB2, int lensA, int lensB, int margin,
                                             int flowSlot) {
    guardedVoid([&] {
        const _RH_Data_struct_bilinear record{chartA, pictureA,  strideA, rectA,  chartB, pictureB, strideB, rectB,
                                              out,    outStride, outRect, gainA0, gainA1, gainA2,   gainB0,  gainB1,
                                              gainB2, lensA,     lensB,   margin, 1,      flowSlot};
        fuseByFlow(seamBandRequestOf(record), record.flowSlot);
    });
}

void fuseSeamByFlow(_RH_Data_struct_bilinear* r) {
    if (r != nullptr) fuseByFlow(seamBandRequestOf(*r), r->flowSlot);
}

void FenZhuang_Fusion_with_TwoRect_OpticalFlow_biliner(_RH_Data_struct_bilinear* r) {
    guardedVoid([&] { fuseSeamByFlow(r); });
}

void* ThreadProc_OpticalFlow_RH_Part_Img_Bilinear(void* record) {
    guardedVoid(
        [&] { FenZhuang_Fusion_with_TwoRect_OpticalFlow_biliner(static_cast<_RH_Data_struct_bilinear*>(record)); });
    return nullptr;
}
