/* The plain lens-row processes and their small companions
 * (pipeline360_api.h): strips remapped through their charts, seam bands
 * fused linearly, each job's rows shared among threads, in waves joined
 * before the next. */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pipeline360/handle_state.h"
#include "pipeline360/lens_row_geometry.h"
#include "pipeline360/lens_row_waves.h"

// Lays out the strips and seam bands for half-width w and margin e. All strips are remapped before
// any seam band is fused, because each wave joins all of its threads before it returns. A missing
// record, missing pictures or a failed layout returns at once with the counter untouched.
void Proc_A360_Mul_Bil_ReldRH(_interface_rgb_bilinear* record, unsigned char** pictures, int* strides,
                              unsigned char* output, int outputStride, int w, int e, int* progress, int progressTotal) {
    guardedWork([&] {
        resetSharedColourTables();
        const LensRowPictures io{pictures, strides, output, outputStride};
        LensRowJobs jobs;
        if (record == nullptr || !lensRowPicturesGiven(io) ||
            !buildLensRowJobs(*record, {w, e}, io, LensRowGains(), &jobs))
            return;
        // The counter moves once per started job over two waves, so each step is progressTotal /
        // (2 * lensCount). For example, total 100 with 4 lenses gives a step of 12, and the 8
        // steps add 96.
        const LensRowProgress counter(progress, progressTotal, 2 * jobs.lensCount);
        runLensRowWaveInRowPieces(jobs.strips.data(), jobs.lensCount, remapChartJob, counter);
        runLensRowWaveInRowPieces(jobs.seams.data(), jobs.lensCount, fuseSeamLinearly, counter);
    });
}

// Lays out the strips only, with zero band widths. It then remaps them one by one on the caller's
// thread, with no seam fusion and no progress.
void Proc_A360_FenCi(_interface_rgb_bilinear* record, unsigned char** pictures, int* strides, unsigned char* output,
                     int outputStride) {
    guardedWork([&] {
        resetSharedColourTables();
        const LensRowPictures io{pictures, strides, output, outputStride};
        LensRowJobs jobs;
        if (record == nullptr || !lensRowPicturesGiven(io) ||
            !buildLensRowJobs(*record, {0, 0}, io, LensRowGains(), &jobs))
            return;
        for (int i = 0; i < jobs.lensCount; ++i) {
            const _Get_Part_ImgData_bilinear& s = jobs.strips[i];
            // A strip without a source picture is skipped, so its part of the output stays as it
            // was.
            if (s.src == nullptr) continue;
            YanseNewWay_2Tou_360_biLinear = 0;
            Get_Part_Img_Multi_bilinear_multiCore_2019(s.chart, s.src, s.srcStride, s.chartRect, s.dst, s.dstStride,
                                                       s.dstRect, s.gain0, s.gain1, s.gain2, s.selector, 4);
        }
    });
}

// Writes one line per camera. Its left edge is the previous seam's seamB, wrapping to the last
// seam for camera 0, and its right edge is its own seamA. For example, left 100, right 1100 and
// width 4000 give kuandu 1000 and 25.00 percent.
void GetAliginInfo(_interface_rgb_bilinear* record, char* text, int textSize) {
    if (text == nullptr || textSize < 1) return;
    // The zeroing leaves an empty string when the record is unusable.
    std::memset(text, 0, static_cast<size_t>(textSize));
    if (record == nullptr || record->head.count < 1 || record->head.count > kMaxChartCameras) return;
    const CylinderHead& head = record->head;
    size_t used = 0;
    // The loop stops once only the terminator's byte is left.
    for (int i = 0; i < head.count && used + 1 < static_cast<size_t>(textSize); ++i) {
        const int left = head.seams[i == 0 ? head.count - 1 : i - 1].seamB, right = head.seams[i].seamA;
        const long long share = static_cast<long long>(right) - left;
        const double percent = head.width > 0 ? static_cast<double>(share) * 100.0 / head.width : 0.0;
        const int written =
            std::snprintf(text + used, static_cast<size_t>(textSize) - used,
                          "Cam:%d  WIDTHout:%5d  Left:%5d  Right:%5d  kuandu:%5lld  Width-Percent:%.2f \r\n", i,
                          record->charts[i].width_out, left, right, share, percent);
        if (written < 0) return;
        // snprintf returns the untruncated length, so used is clamped to textSize - 1. The next
        // check then ends the loop.
        used = std::min(used + static_cast<size_t>(written), static_cast<size_t>(textSize) - 1);
    }
}

// Returns width - (w + e) for mode 1, and half the width less for any other mode. For example,
// width 8000, w 100 and e 50 give 7850, or 3850. It returns -1 for an unopened record or a result
// outside int range.
int CalcFirstColumnofFrontCamera_neibu(_interface_rgb_bilinear* record, int mode, int w, int e) {
    if (record == nullptr || record->opened != 1) return -1;
    const int64_t width = record->head.width;
    const int64_t column = width - (static_cast<int64_t>(w) + e);
    const int64_t result = mode == 1 ? column : column - width / 2;
    return result >= INT32_MIN && result <= INT32_MAX ? static_cast<int>(result) : -1;
}

// Gives -1 when the handle yields no opened cylinder.
int CalcFirstColumnofFrontCamera(Stitching360* h, int mode, int w, int e) {
    _interface_rgb_bilinear* cylinder = openedCylinderOf(h);
    return cylinder != nullptr ? CalcFirstColumnofFrontCamera_neibu(cylinder, mode, w, e) : -1;
}

void perform_bottom_fix_if_need(_interface_rgb_bilinear*, unsigned char*, int) {}
