/* The lens-row process that fuses its seams through the common fusion
 * buffer (pipeline360_api.h): every lens is remapped whole into the
 * buffer's lens picture, each seam is fused into both neighbours, and the
 * panorama is cut from the lens pictures seam to seam. */
#include <array>
#include <cstdint>

#include "pipeline360/common_fusion_buffer.h"
#include "pipeline360/lens_row_colour_match.h"
#include "pipeline360/lens_row_geometry.h"
#include "pipeline360/lens_row_waves.h"
#include "pipeline360/pipeline360_api.h"
#include "stitchers/realtime_rgb_handles.h"

namespace {

int nextLens(int i, int lenses) { return i + 1 < lenses ? i + 1 : 0; }

/* Whether every lens chart has chart 0's size and the panorama chart 0's
 * height: the buffer's lens pictures are sized from chart 0. */
bool chartsMatchLensPictures(const _interface_rgb_bilinear& h) {
    const int width = h.charts[0].width_out, height = h.charts[0].height_out;
    if (width <= 0 || height <= 0 || h.head.height != height) return false;
    for (int i = 1; i < h.head.count; ++i)
        if (h.charts[i].width_out != width || h.charts[i].height_out != height) return false;
    return true;
}

// The columns a lens gives the panorama: from the previous seam to its own.
struct LensCut {
    int first;
    int width;
};

/* The cut of every lens, seamB[N-1] to seamA[0] for lens 0, then seamB[i-1]
 * to seamA[i]; false for a cut outside the lens picture or of negative width. */
bool lensCutsOf(const _interface_rgb_bilinear& h, std::array<LensCut, kMaxChartCameras>* cuts) {
    const int lenses = h.head.count, width = h.charts[0].width_out;
    int64_t first = h.head.seams[lenses - 1].seamB;
    for (int i = 0; i < lenses; ++i) {
        const int64_t cutWidth = static_cast<int64_t>(h.head.seams[i].seamA) - first;
        if (first < 0 || cutWidth < 0 || first + cutWidth > width) return false;
        (*cuts)[i] = {static_cast<int>(first), static_cast<int>(cutWidth)};
        first = h.head.seams[i].seamB;
    }
    return true;
}

bool processUsable(const _interface_rgb_bilinear* h, const LensRowPictures& io) {
    return h != nullptr && h->opened == 1 && lensRowPicturesGiven(io) && h->head.count >= 1 &&
           h->head.count <= kMaxChartCameras && chartsMatchLensPictures(*h);
}

// Rebuilds the buffer when the common picture's width changes.
void prepareBuffer(_interface_rgb_bilinear* h, int halfOverlap, int shift) {
    if (h->gongRH.gongW == 2 * (static_cast<int64_t>(halfOverlap) + shift)) return;
    ReleaseGongRH(&h->gongRH);
    InitGongRH(h, halfOverlap, shift, &h->gongRH);
}

/* Colour: per-channel gains along seam 0 for two lenses, otherwise one luma
 * gain per lens solved over every seam with lens 0 as the reference. */
void matchColours(_interface_rgb_bilinear* h, const LensRowPictures& io, int halfOverlap, LensRowGains* gains) {
    const LensRowMeasure measure{h, io.pictures, io.strides, halfOverlap};
    if (h->head.count == 2)
        seamPropagatedGains(measure, gains);
    else
        lumaGains(measure, LumaGainOptions{true}, gains);
}

_Get_Part_ImgData_bilinear remapJob(_interface_rgb_bilinear* h, const LensRowPictures& io, const LensRowGains& gains,
                                    int lens, ReldRect from, unsigned char* to, int toStride, ReldRect toRect) {
    return {&h->charts[lens],    io.pictures[lens],   io.strides[lens],    from, to, toStride, toRect,
            gains.gain[0][lens], gains.gain[1][lens], gains.gain[2][lens], lens};
}

// Every lens remapped whole into its lens picture of the buffer.
void remapIntoLensPictures(_interface_rgb_bilinear* h, const LensRowPictures& io, const LensRowGains& gains) {
    const int lenses = h->head.count, width = h->charts[0].width_out, rows = h->head.height;
    std::array<_Get_Part_ImgData_bilinear, kMaxChartCameras> jobs{};
    for (int i = 0; i < lenses; ++i) {
        const ReldRect whole{0, 0, width, rows};
        jobs[i] = remapJob(h, io, gains, i, whole, h->gongRH.pCamRGB[i], width * 3, whole);
    }
    runLensRowWave(jobs.data(), lenses, remapChartJob, LensRowProgress(nullptr, 0, 1));
}

// Whether the buffer was built for this handle's lens pictures.
bool bufferFitsHandle(const _interface_rgb_bilinear& h) {
    const _gong_zi_rh& g = h.gongRH;
    if (!commonFusionBufferUsable(&g) || g.camW != h.charts[0].width_out || g.camH != h.head.height) return false;
    for (int i = 0; i < h.head.count; ++i)
        if (g.pCamRGB[i] == nullptr) return false;
    return true;
}

void fuseSeams(_interface_rgb_bilinear* h) {
    const int lenses = h->head.count;
    for (int i = 0; i < lenses; ++i)
        Gong_rh_do(i, nextLens(i, lenses), h->head.seams[i].seamA, h->head.seams[i].seamB, &h->gongRH);
}

// The cuts copied from the lens pictures, side by side into the output.
void copyCuts(_interface_rgb_bilinear* h, const LensRowPictures& io,
              const std::array<LensCut, kMaxChartCameras>& cuts) {
    const int lenses = h->head.count, stride = h->charts[0].width_out * 3, rows = h->head.height;
    std::array<_Get_Part_ImgData_bilinear, kMaxChartCameras> jobs{};
    int column = 0;
    for (int i = 0; i < lenses; ++i) {
        jobs[i] = {nullptr,
                   h->gongRH.pCamRGB[i],
                   stride,
                   {0, cuts[i].first, cuts[i].width, rows},
                   io.output,
                   io.outputStride,
                   {0, column, cuts[i].width, rows},
                   1.0f,
                   1.0f,
                   1.0f,
                   i};
        column += cuts[i].width;
    }
    runLensRowWave(jobs.data(), lenses, CopyRGB_universal, LensRowProgress(nullptr, 0, 1));
}

// Without a usable buffer the cuts are remapped straight into the output, unfused.
void remapCutsUnfused(_interface_rgb_bilinear* h, const LensRowPictures& io, const LensRowGains& gains,
                      const std::array<LensCut, kMaxChartCameras>& cuts) {
    const int lenses = h->head.count, rows = h->head.height;
    std::array<_Get_Part_ImgData_bilinear, kMaxChartCameras> jobs{};
    int column = 0;
    for (int i = 0; i < lenses; ++i) {
        jobs[i] = remapJob(h, io, gains, i, {0, cuts[i].first, cuts[i].width, rows}, io.output, io.outputStride,
                           {0, column, cuts[i].width, rows});
        column += cuts[i].width;
    }
    runLensRowWave(jobs.data(), lenses, remapChartJob, LensRowProgress(nullptr, 0, 1));
}

}  // namespace

void Proc_A360_OpticalF_GongRH(_interface_rgb_bilinear* h, unsigned char** pictures, int* strides, unsigned char* out,
                               int outStride, unsigned char colourOn, unsigned char, int halfOverlap, int shift, int*,
                               int) {
    guardedWork([&] {
        resetSharedColourTables();
        const LensRowPictures io{pictures, strides, out, outStride};
        std::array<LensCut, kMaxChartCameras> cuts{};
        if (!processUsable(h, io) || !lensCutsOf(*h, &cuts)) return;
        prepareBuffer(h, halfOverlap, shift);
        LensRowGains gains;
        if (colourOn != 0) matchColours(h, io, halfOverlap, &gains);
        if (!bufferFitsHandle(*h)) {
            remapCutsUnfused(h, io, gains, cuts);
            return;
        }
        remapIntoLensPictures(h, io, gains);
        fuseSeams(h);
        copyCuts(h, io, cuts);
    });
}

void TogetherDoOpticalRH(int, int, int*) {}

void Set_2Tou_NewWay_stitchColor_biLinear(int way) { YanseNewWay_2Tou_360_biLinear = way; }

void Set_2Tou_InterpolationWay(int mode) { g_bilinear_chazhi_fangfa = mode; }
