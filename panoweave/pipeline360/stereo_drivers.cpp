/* The stitching drivers of the stereo handle (pipeline360_api.h): a lens
 * row per eye, the left eye in the upper rows of the caller's panorama and
 * the right eye in the rows below. */
#include <cstdint>

#include <opencv2/core.hpp>

#include "pipeline360/export_guard.h"
#include "pipeline360/handle_state.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/worker_failures.h"
#include "stitchers/row_shifts.h"
#include "tables/interface_heads.h"

namespace {

// Progress shares of the eyes' processes.
constexpr int kLinearLeftShare = 30;
constexpr int kLinearRightShare = 50;
constexpr int kFlowEyeShare = 20;
constexpr int kUpgradeEyeShare = 40;
constexpr int kStereoPictures = 4;

enum class SeamWay { kLinear, kOpticalFlow };

SeamWay seamWayOf(int way) { return way == 0 ? SeamWay::kLinear : SeamWay::kOpticalFlow; }

// One eye's output: its rows of the caller's panorama or a work picture.
struct EyeOutput {
    unsigned char* data;
    int stride;
};

/* The picture an eye is stitched into before it is turned: the block's
 * work buffer when the eye fits it, else a picture of the eye's own. */
class EyeWork {
public:
    EyeWork(StereoBlock& block, const _interface_rgb_bilinear& eye) {
        const CylinderHead& left = block.left.head;
        if (eye.head.width == left.width && eye.head.height <= left.height) {
            output_ = {block.work, block.workStride};
        } else {
            own_ = cv::Mat::zeros(eye.head.height, eye.head.width, CV_8UC3);
            output_ = {own_.data, static_cast<int>(own_.step)};
        }
    }
    const EyeOutput& output() const { return output_; }

private:
    cv::Mat own_;
    EyeOutput output_{};
};

/* A stereo driver's call: the handle's eyes, the caller's arguments and the
 * progress counter (the caller's or a local one). */
struct StereoRun {
    StereoBlock& block;
    unsigned char** imgs;
    int* strides;
    unsigned char* out;
    int outStride;
    int w;
    int e;
    int* progress;

    int width() const { return block.left.head.width; }
    // The right eye's rows of out, below the left eye's.
    EyeOutput lowerRows() const { return {out + static_cast<int64_t>(outStride) * block.left.head.height, outStride}; }
    EyeOutput upperRows() const { return {out, outStride}; }
    bool rightGiven() const { return imgs[2] != nullptr; }

    void linear(_interface_rgb_bilinear& eye, unsigned char** pictures, int* eyeStrides, const EyeOutput& to,
                int share) const {
        Proc_A360_Mul_Bil_ReldRH(&eye, pictures, eyeStrides, to.data, to.stride, w, e, progress, share);
    }
    void opticalFlow(_interface_rgb_bilinear& eye, unsigned char** pictures, int* eyeStrides, const EyeOutput& to,
                     int share, int group) const {
        Proc_A360_OpticalF_Bil(&eye, pictures, eyeStrides, to.data, to.stride, 1, w, e, progress, share, group, 1,
                               nullptr);
    }
    // The eye's picture turned left by a quarter of the width into to.
    void turnQuarter(const _interface_rgb_bilinear& eye, const EyeOutput& from, const EyeOutput& to) const {
        LeftMoveAImg(to.data, to.stride, eye.head.width, eye.head.height, from.data, from.stride, width() / 4, 0);
    }
};

/* Checks every stereo driver makes, then the common start: the flow
 * memory reset unless kept, the progress set to 0 and the colour way 0.
 * stitch's code, or kWorkerFailed when a worker of an eye failed. */
template <class Stitch>
int driveStereo(Stitching360_3D* h, unsigned char** imgs, int* strides, unsigned char* out, int outStride, int w, int e,
                int* progress, int keepFlowMemory, Stitch&& stitch) {
    StereoBlock* block = openedStereoOf(h);
    if (block == nullptr) return kHandleOfAnotherKind;
    if (imgs == nullptr || imgs[0] == nullptr || strides == nullptr || out == nullptr) return kNothingToStitch;
    if (block->left.head.width != block->right.head.width || block->work == nullptr) return kHeadShort;
    return guardedCode([&] {
        int localProgress = 0;
        StereoRun run{*block, imgs, strides, out, outStride, w, e, progress != nullptr ? progress : &localProgress};
        const WorkerFailureWatch workers;
        const int code = stitch(run, [&] {
            if (keepFlowMemory == 0) InitVideoMosaic3D();
            *run.progress = 0;
            Set_2Tou_NewWayColor_bilinear(0);
        });
        return workers.result(code);
    });
}

/* Each picture's defect points, at its own chart's source size: pictures 0
 * and 1 of the left eye's charts 0 and 1, pictures 2 and 3 of the right's. */
void correctDefectPoints(const StereoRun& run) {
    for (int k = 0; k < kStereoPictures; ++k) {
        const _interface_rgb_bilinear& eye = k < 2 ? run.block.left : run.block.right;
        const _FinalChartXiShuAndZuoBiao_t& chart = eye.charts[k % 2];
        huaiDianJiaoZheng(run.imgs + k, run.strides + k, chart.width_origin, chart.height_origin, 1);
    }
}

// The right eye's charts read pictures of the sizes the left eye's read.
bool rightEyeReadsTheLeftPictures(const StereoBlock& block) {
    const _interface_rgb_bilinear &left = block.left, &right = block.right;
    if (right.head.count != left.head.count || left.head.count < 1 || left.head.count > kMaxChartCameras) return false;
    for (int i = 0; i < left.head.count; ++i)
        if (right.charts[i].width_origin != left.charts[i].width_origin ||
            right.charts[i].height_origin != left.charts[i].height_origin)
            return false;
    return true;
}

// Each eye from its own two pictures; the left one turned by a quarter.
void stitchBothEyes(const StereoRun& run, SeamWay way) {
    _interface_rgb_bilinear &left = run.block.left, &right = run.block.right;
    const EyeOutput work{run.block.work, run.block.workStride};
    if (way == SeamWay::kLinear) {
        run.linear(left, run.imgs, run.strides, work, kLinearLeftShare);
        run.turnQuarter(left, work, run.upperRows());
        *run.progress = 50;
        if (run.rightGiven()) run.linear(right, run.imgs + 2, run.strides + 2, run.lowerRows(), kLinearRightShare);
        return;
    }
    // Each eye's seams are fused with its own flow slots, so the joint seam
    // pass that follows has nothing left to do.
    run.opticalFlow(left, run.imgs, run.strides, work, kFlowEyeShare, 0);
    if (run.rightGiven()) run.opticalFlow(right, run.imgs + 2, run.strides + 2, run.lowerRows(), kFlowEyeShare, 1);
    TogetherDoOpticalRH(1, run.rightGiven() ? 1 : 0, run.progress);
    *run.progress = 90;
    run.turnQuarter(left, work, run.upperRows());
}

// Both eyes' charts over the same pictures; the right one turned by a quarter.
void stitchFromOneSet(const StereoRun& run, SeamWay way, bool bothEyes) {
    _interface_rgb_bilinear &left = run.block.left, &right = run.block.right;
    const EyeWork rightWork(run.block, right);
    if (way == SeamWay::kLinear) {
        run.linear(left, run.imgs, run.strides, run.upperRows(), kLinearLeftShare);
        if (bothEyes) run.linear(right, run.imgs, run.strides, rightWork.output(), kLinearRightShare);
    } else {
        run.opticalFlow(left, run.imgs, run.strides, run.upperRows(), kUpgradeEyeShare, 0);
        if (bothEyes) run.opticalFlow(right, run.imgs, run.strides, rightWork.output(), kUpgradeEyeShare, 1);
    }
    if (bothEyes) run.turnQuarter(right, rightWork.output(), run.lowerRows());
}

}  // namespace

int do360Stitching3D(int way, Stitching360_3D* h, unsigned char** imgs, int* strides, unsigned char* out, int outStride,
                     int w, int e, int* progress, int keepFlowMemory) {
    return driveStereo(h, imgs, strides, out, outStride, w, e, progress, keepFlowMemory,
                       [&](const StereoRun& run, auto start) {
                           correctDefectPoints(run);
                           start();
                           stitchBothEyes(run, seamWayOf(way));
                           *run.progress = 100;
                           return 0;
                       });
}

int do360Stitching3D_shengji_(int way, Stitching360_3D* h, unsigned char** imgs, int* strides, unsigned char* out,
                              int outStride, int w, int e, int* progress, int keepFlowMemory, int bothEyes) {
    return driveStereo(h, imgs, strides, out, outStride, w, e, progress, keepFlowMemory,
                       [&](const StereoRun& run, auto start) {
                           if (bothEyes == 1 && !rightEyeReadsTheLeftPictures(run.block)) return int{kHeadShort};
                           start();
                           stitchFromOneSet(run, seamWayOf(way), bothEyes == 1);
                           *run.progress = 100;
                           return 0;
                       });
}
