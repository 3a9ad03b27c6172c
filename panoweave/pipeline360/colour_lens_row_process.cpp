/* The colour-matched lens-row processes and the two-lens top strip
 * (pipeline360_api.h): colour gains or tables measured at the seams first,
 * then the strips and seam bands of the lens-row geometry, the seams fused
 * linearly or by optical flow. */
#include <algorithm>
#include <cstdint>

#include "blending/flow_store.h"
#include "pipeline360/exposure_gain_solve.h"
#include "pipeline360/lens_row_colour_match.h"
#include "pipeline360/lens_row_geometry.h"
#include "pipeline360/lens_row_waves.h"
#include "pipeline360/pipeline360_api.h"

namespace {

// Colour ways of the linear process, chosen by YanseNewWay_2Tou_360_biLinear.
enum ColourWay { kSeamGains = 0, kMeanDeviationTables = 1, kSearchedGainTables = 2 };

/* The colour of the linear process: gains (way 0) or shared tables (ways 1
 * and 2); any other way leaves the gains at 1 and the tables as they are. */
void matchLinearColours(const LensRowMeasure& measure, LensRowGains* gains) {
    switch (YanseNewWay_2Tou_360_biLinear) {
        case kSeamGains:
            seamPropagatedGains(measure, gains);
            break;
        case kMeanDeviationTables:
            meanDeviationTables(measure, Global_YanseYS_2Tou_bilinear);
            break;
        case kSearchedGainTables:
            searchedGainTables(measure, Global_YanseYS_2Tou_bilinear);
            break;
        default:
            break;
    }
}

/* The colour of the optical-flow process: per channel along seam 0 for two
 * lenses, one luma gain per lens over every seam otherwise. */
void matchFlowColours(const LensRowMeasure& measure, LensRowGains* gains) {
    if (measure.record->head.count == 2)
        seamPropagatedGains(measure, gains);
    else
        lumaGains(measure, LumaGainOptions{}, gains);
}

// Whether the record and pictures make a lens row (jobs with unit gains).
bool lensRowUsable(_interface_rgb_bilinear* record, const LensRowPictures& io, const LensRowBands& bands) {
    LensRowJobs jobs;
    return record != nullptr && lensRowPicturesGiven(io) && buildLensRowJobs(*record, bands, io, LensRowGains(), &jobs);
}

/* The seams of one group's flow slots (group x N + i) that the per-seam
 * pool holds: the first slot and how many of the N seams fit below 16. */
struct SeamSlots {
    int first = 0;
    int count = 0;
};

SeamSlots seamSlotsOf(int group, int lenses) {
    const int64_t first = static_cast<int64_t>(group) * lenses;
    if (first < 0 || first >= kSeamFlowSlots) return {};
    return {static_cast<int>(first), static_cast<int>(std::min<int64_t>(lenses, kSeamFlowSlots - first))};
}

/* The seam jobs whose slot fits the pool go to their slot's record and are
 * fused by optical flow, one thread each; the others stay unfused. */
void fuseSeamsByFlow(const LensRowJobs& jobs, int group, const LensRowProgress& progress) {
    const SeamSlots slots = seamSlotsOf(group, jobs.lensCount);
    for (int i = 0; i < slots.count; ++i) {
        g_RH_data_struct[slots.first + i] = jobs.seams[i];
        g_RH_data_struct[slots.first + i].flowSlot = slots.first + i;
    }
    runLensRowWave(&g_RH_data_struct[slots.first], slots.count, fuseSeamByFlow, progress);
}

}  // namespace

void Process_A360_ReldRHWay(_interface_rgb_bilinear* record, unsigned char** pictures, int* strides,
                            unsigned char* output, int outputStride, unsigned char colourOn, int w, int e) {
    guardedWork([&] {
        const LensRowPictures io{pictures, strides, output, outputStride};
        if (!lensRowUsable(record, io, {w, e})) return;
        LensRowGains gains;
        if (colourOn != 0)
            matchLinearColours({record, pictures, strides, w}, &gains);
        else
            resetSharedColourTables();
        LensRowJobs jobs;
        if (!buildLensRowJobs(*record, {w, e}, io, gains, &jobs)) return;
        for (int i = 0; i < jobs.lensCount; ++i) fuseSeamLinearly(&jobs.seams[i]);
        runLensRowWave(jobs.strips.data(), jobs.lensCount, remapChartJob, LensRowProgress(nullptr, 0, 1));
    });
}

void Proc_A360_OpticalF_Bil(_interface_rgb_bilinear* record, unsigned char** pictures, int* strides,
                            unsigned char* output, int outputStride, unsigned char colourOn, int w, int e,
                            int* progress, int progressTotal, int group, int runSeams, double* gainsOut) {
    guardedWork([&] {
        resetSharedColourTables();
        const LensRowPictures io{pictures, strides, output, outputStride};
        if (!lensRowUsable(record, io, {w, e})) return;
        LensRowGains gains;
        const int lenses = record->head.count;
        if (colourOn != 0) {
            matchFlowColours({record, pictures, strides, w}, &gains);
            if (gainsOut != nullptr)
                for (int i = 0; i < lenses; ++i) gainsOut[i] = gains.gain[0][i];
        }
        LensRowJobs jobs;
        if (!buildLensRowJobs(*record, {w, e}, io, gains, &jobs)) return;
        const LensRowProgress counter(progress, progressTotal, 2 * lenses);
        runLensRowWave(jobs.strips.data(), lenses, remapChartJob, counter);
        if (runSeams != 0) fuseSeamsByFlow(jobs, group, counter);
    });
}

namespace {

// The two-lens top strip of an opened record: its seam band and strips.
struct TopStrip {
    _RH_Data_struct_bilinear seam{};  // lens 0 on side A, lens 1 on side B
    _Get_Part_ImgData_bilinear strips[2]{};
    int stripCount = 0;
};

bool topStripUsable(const _interface_rgb_Only2Tou* record, const LensRowPictures& io, int w, int e) {
    return record != nullptr && record->opened == 1 && lensRowPicturesGiven(io) && w >= 0 && e >= 0 &&
           record->head.stripHeight > 0;
}

bool fitsInt(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

/* The band and strips of the top strip: lens 0 up to the band, the band,
 * then lens 1 from past the band to its chart's last column but one. A
 * strip of no width is left out; false when a column leaves the int range
 * or the strip would be wider than the record's strip width. */
bool buildTopStrip(_interface_rgb_Only2Tou* record, const LensRowPictures& io, const LensRowGains& gains, int64_t w,
                   int64_t e, TopStrip* top) {
    const TwoLensHead& head = record->head;
    const int rows = head.stripHeight;
    const int64_t bandStart = head.seamA - w - e, bandEnd = head.seamA + w + e;
    const int64_t rightStart = head.seamB + w + e;
    const int64_t rightWidth = std::max<int64_t>(record->charts[1].width_out - 1 - rightStart, 0);
    if (!fitsInt(bandStart) || !fitsInt(head.seamB - w) || !fitsInt(2 * (w + e)) || !fitsInt(rightStart) ||
        bandEnd + rightWidth > head.stripWidth)
        return false;
    const auto columns = [rows](int64_t first, int64_t count) {
        return ReldRect{0, static_cast<int>(first), static_cast<int>(count), rows};
    };
    const auto gainOf = [&gains](int channel, int lens) { return gains.gain[channel][lens]; };
    top->seam = {&record->charts[0],
                 io.pictures[0],
                 io.strides[0],
                 columns(bandStart, 2 * w + e),
                 &record->charts[1],
                 io.pictures[1],
                 io.strides[1],
                 columns(head.seamB - w, 2 * w + e),
                 io.output,
                 io.outputStride,
                 columns(bandStart, 2 * (w + e)),
                 gainOf(0, 0),
                 gainOf(1, 0),
                 gainOf(2, 0),
                 gainOf(0, 1),
                 gainOf(1, 1),
                 gainOf(2, 1),
                 0,
                 1,
                 static_cast<int>(e),
                 g_bilinear_chazhi_fangfa,
                 0};
    top->stripCount = 0;
    const auto addStrip = [&](int lens, ReldRect from, ReldRect to) {
        if (from.width <= 0) return;
        top->strips[top->stripCount++] = {
            &record->charts[lens], io.pictures[lens], io.strides[lens], from, io.output, io.outputStride, to,
            gainOf(0, lens),       gainOf(1, lens),   gainOf(2, lens),  lens};
    };
    const int64_t leftWidth = std::max<int64_t>(bandStart, 0);
    addStrip(0, columns(0, leftWidth), columns(0, leftWidth));
    addStrip(1, columns(rightStart, rightWidth), columns(bandEnd, rightWidth));
    return true;
}

// Gains of both top lenses from their means around the seam, per channel.
void topStripGains(_interface_rgb_Only2Tou* record, const LensRowPictures& io, int w, LensRowGains* gains) {
    const int rows = record->head.stripHeight;
    const ReldRect bands[2] = {lensRowMeasureBand(rows, record->head.seamA, w),
                               lensRowMeasureBand(rows, record->head.seamB, w)};
    int means[2][3];
    for (int lens = 0; lens < 2; ++lens)
        Get_RGB_mean(&record->charts[lens], io.pictures[lens], bands[lens], &means[lens][0], &means[lens][1],
                     &means[lens][2], io.strides[lens]);
    for (int c = 0; c < 3; ++c) {
        const float measured[2] = {static_cast<float>(means[0][c]), static_cast<float>(means[1][c])};
        float work[2] = {measured[0], measured[1]};
        propagateSeamGains(work, measured, 2, gains->gain[c]);
    }
}

}  // namespace

void Proc_360_OpticalFlow_or_ReldRH_DingBu(_interface_rgb_Only2Tou* record, unsigned char** pictures, int* strides,
                                           unsigned char* output, int outputStride, unsigned char colourOn,
                                           unsigned char, int w, int e, int* progress, int progressTotal,
                                           int useOpticalFlow) {
    guardedWork([&] {
        resetSharedColourTables();
        const LensRowPictures io{pictures, strides, output, outputStride};
        TopStrip top;
        // The geometry is checked before anything is measured.
        if (!topStripUsable(record, io, w, e) || !buildTopStrip(record, io, LensRowGains(), w, e, &top)) return;
        YanseNewWay_2Tou_360_biLinear = 0;
        LensRowGains gains;
        if (colourOn != 0) {
            topStripGains(record, io, w, &gains);
            buildTopStrip(record, io, gains, w, e, &top);
        }
        const LensRowProgress counter(progress, progressTotal, 3);
        if (useOpticalFlow == 1)
            fuseSeamByFlow(&top.seam);
        else
            fuseSeamLinearly(&top.seam);
        counter.started();
        runLensRowWave(top.strips, top.stripCount, remapChartJob, counter);
    });
}
