/* The five-camera sphere stitch with and without exposure compensation
 * (sphere_exposure_stitch.h, pipeline360_api.h). */
#include "pipeline360/sphere_exposure_stitch.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "pipeline360/export_guard.h"
#include "pipeline360/pipeline360_api.h"
#include "stitchers/colour_gain_history.h"
#include "tables/chart_records.h"
#include "tables/chart_tools_api.h"
#include "tables/sphere_blend_table.h"

// Per camera and channel, a 256-entry lookup table applied to every pixel by the index pass. The
// exposure-compensated path fills it. SHITI_5Cameras_360Process keeps it when tablesPresent is
// non-null and otherwise refills it at gain 1.
unsigned char Global_ysb[kMaxGainCameras][3][256];
// Gains [channel][camera] from the last solve. Frames that do not solve reuse them.
float Global_OldDiffNew[3][kMaxGainCameras];

namespace {

using ColourTables = unsigned char[kMaxGainCameras][3][256];
using CameraGains = float[3][kMaxGainCameras];

// Sets every stored gain to 1 at load, so frames that use them before any solve get gain 1.
const bool kOldGainsReady = [] {
    std::fill_n(&Global_OldDiffNew[0][0], 3 * kMaxGainCameras, 1.0f);
    return true;
}();

// The pictures of one sphere frame, checked by usableFrame.
struct SphereFrame {
    // Borrowed pointers from the caller. cameras equals index->cameraCount.
    const _FinalChartImgIndex_t* index = nullptr;
    unsigned char** pictures = nullptr;
    unsigned char* output = nullptr;
    int cameras = 0;

    bool inSource(int x, int y) const { return x >= 0 && y >= 0 && x < index->srcWidth && y < index->srcHeight; }
    const unsigned char* sourcePixel(int camera, int x, int y) const {
        // Sources are packed 3-byte pixels with rows of srcWidth pixels. For example, x 10, y 2
        // and srcWidth 100 give offset (2*100 + 10)*3 = 630. The 64-bit product keeps large
        // sources from overflowing int.
        return pictures[camera] + (static_cast<int64_t>(y) * index->srcWidth + x) * 3;
    }
};

// valid must be exactly 1. The camera count must be between 1 and kMaxGainCameras, and each
// camera's picture must be non-null. On false, *f is untouched and callers return without writing
// out.
bool usableFrame(_FinalChartImgIndex_t* idx, unsigned char** imgs, unsigned char* out, int valid, SphereFrame* f) {
    if (valid != 1 || idx == nullptr || imgs == nullptr || out == nullptr) return false;
    if (idx->coordinates == nullptr || idx->cameras == nullptr) return false;
    if (idx->srcWidth <= 0 || idx->srcHeight <= 0 || idx->width <= 0 || idx->height <= 0) return false;
    if (idx->cameraCount < 1 || idx->cameraCount > kMaxGainCameras) return false;
    for (int c = 0; c < idx->cameraCount; ++c)
        if (imgs[c] == nullptr) return false;
    *f = SphereFrame{idx, imgs, out, idx->cameraCount};
    return true;
}

// Output rows [first, end): each pixel with a source through its camera's tables.
void indexPassRows(const SphereFrame& f, const ColourTables& tables, int first, int end) {
    const _FinalChartImgIndex_t& idx = *f.index;
    for (int row = first; row < end; ++row) {
        for (int col = 0; col < idx.width; ++col) {
            const int64_t p = static_cast<int64_t>(row) * idx.width + col;
            const int x = idx.coordinates[2 * p];
            const int y = idx.coordinates[2 * p + 1];
            const int camera = idx.cameras[p];
            if (x < 0 || camera >= f.cameras || !f.inSource(x, y)) continue;
            const unsigned char* src = f.sourcePixel(camera, x, y);
            for (int ch = 0; ch < 3; ++ch) f.output[p * 3 + ch] = tables[camera][ch][src[ch]];
        }
    }
}

// One blend record: the signed weighted sum of its raw samples, clamped.
void blendRecord(const SphereFrame& f, const _SphereRH& r) {
    const _FinalChartImgIndex_t& idx = *f.index;
    if (r.n > kSphereBlendSlots || r.x < 0 || r.y < 0 || r.x >= idx.width || r.y >= idx.height) return;
    int sum[3] = {0, 0, 0};
    for (int s = 0; s < r.n; ++s) {
        const _SphereRHSlot& slot = r.slots[s];
        if (slot.camera >= f.cameras || !f.inSource(slot.x, slot.y)) continue;
        const unsigned char* src = f.sourcePixel(slot.camera, slot.x, slot.y);
        for (int ch = 0; ch < 3; ++ch) sum[ch] += src[ch] * slot.weight;
    }
    unsigned char* dst = f.output + (static_cast<int64_t>(r.y) * idx.width + r.x) * 3;
    for (int ch = 0; ch < 3; ++ch) dst[ch] = static_cast<unsigned char>(sum[ch] < 0 ? 0 : std::min(sum[ch] / 128, 255));
}

void blendPassRecords(const SphereFrame& f, const _SphereRHAndInt* rh, int first, int end) {
    for (int i = first; i < end; ++i) blendRecord(f, rh->records[i]);
}

// A null table or null records gives 0 records, and a negative count is treated as 0.
int blendRecordCount(const _SphereRHAndInt* rh) {
    return rh != nullptr && rh->records != nullptr ? std::max(rh->count, 0) : 0;
}

// Start of part k of `parts` equal parts of total; the last takes the rest.
int partStart(int total, int parts, int k) { return k == parts ? total : total / parts * k; }

/* The index pass in `parts` bands of rows, then the blend pass in as many
 * ranges of records, each split one parallel loop. Bands write disjoint
 * rows; records of a table name distinct pixels, so the result does not
 * depend on the number of parts. */
void runSplitPasses(const SphereFrame& f, const ColourTables& tables, const _SphereRHAndInt* rh, int parts) {
    const int rows = f.index->height;
    // parallel_for_ returns only after every band is done, so the blend records overwrite
    // index-pass pixels rather than racing with them.
    cv::parallel_for_(cv::Range(0, parts), [&](const cv::Range& r) {
        for (int k = r.start; k < r.end; ++k)
            indexPassRows(f, tables, partStart(rows, parts, k), partStart(rows, parts, k + 1));
    });
    const int records = blendRecordCount(rh);
    cv::parallel_for_(cv::Range(0, parts), [&](const cv::Range& r) {
        for (int k = r.start; k < r.end; ++k)
            blendPassRecords(f, rh, partStart(records, parts, k), partStart(records, parts, k + 1));
    });
}

// Mean of each channel over a region's elements inside the source; false
// (means 0) when it has none.
bool regionMean(const _ExposureCompesate_sphere& ecs, unsigned char** imgs, int srcWidth, int srcHeight, int region,
                int mean[3]) {
    mean[0] = mean[1] = mean[2] = 0;
    // Out-of-range regions, a missing map, a map that is not CV_16SC2, or a null picture give
    // false with zero means. Means truncate: a sum of 301 over 2 elements gives 150.
    if (region < 0 || static_cast<size_t>(region) >= ecs.regionCamera.size()) return false;
    if (static_cast<size_t>(region) >= ecs.regionMaps.size()) return false;
    const cv::Mat& map = ecs.regionMaps[region];
    const unsigned char* picture = imgs[ecs.regionCamera[region]];
    if (map.type() != CV_16SC2 || picture == nullptr) return false;
    int64_t sum[3] = {0, 0, 0};  // 64-bit: a large region overflows 32 bits
    int64_t count = 0;
    for (auto it = map.begin<cv::Vec2s>(); it != map.end<cv::Vec2s>(); ++it) {
        const int x = (*it)[0];
        const int y = (*it)[1];
        if (x < 0 || y < 0 || x >= srcWidth || y >= srcHeight) continue;
        const unsigned char* src = picture + (static_cast<int64_t>(y) * srcWidth + x) * 3;
        for (int ch = 0; ch < 3; ++ch) sum[ch] += src[ch];
        ++count;
    }
    if (count == 0) return false;
    for (int ch = 0; ch < 3; ++ch) mean[ch] = static_cast<int>(sum[ch] / count);
    return true;
}

// Whether the regions and chain name only cameras below the count.
bool camerasFit(const std::vector<unsigned char>& cameras, int cameraCount) {
    return std::all_of(cameras.begin(), cameras.end(), [cameraCount](unsigned char c) { return c < cameraCount; });
}

// Requires at least regionsNeeded regions, a map for each region camera entry, and every region
// camera below the camera count, so regionMean's picture index stays in range.
bool regionsFit(const _ExposureCompesate_sphere* ecs, int cameraCount, size_t regionsNeeded) {
    return ecs != nullptr && ecs->regionCamera.size() >= regionsNeeded &&
           ecs->regionMaps.size() >= ecs->regionCamera.size() && camerasFit(ecs->regionCamera, cameraCount);
}

// Means [channel][region] of the first `regions` regions; empty[r] is set
// for a region without elements.
struct RegionMeans {
    std::vector<float> channel[3];
    std::vector<bool> empty;
};

// Regions without elements get mean 0 and are flagged in empty. For chainGains that mean of 0 is
// used as measured.
RegionMeans measureRegions(const SphereFrame& f, const _ExposureCompesate_sphere& ecs, size_t regions) {
    RegionMeans m;
    for (auto& c : m.channel) c.assign(regions, 0.0f);
    m.empty.assign(regions, false);
    for (size_t r = 0; r < regions; ++r) {
        int mean[3];
        m.empty[r] = !regionMean(ecs, f.pictures, f.index->srcWidth, f.index->srcHeight, static_cast<int>(r), mean);
        for (int ch = 0; ch < 3; ++ch) m.channel[ch][r] = static_cast<float>(mean[ch]);
    }
    return m;
}

void smoothGains(CameraGains& gains, int cameraCount) {
    Refreshm_ColorSuanFaArray_Multi(gains, cameraCount);
    lvbo_Multi(gains, cameraCount);
}

// Only the first cameraCount cameras' tables are written. The rest keep their previous contents.
void fillTables(const CameraGains& gains, int cameraCount, ColourTables& tables) {
    for (int c = 0; c < cameraCount; ++c)
        for (int ch = 0; ch < 3; ++ch) fillGainColourTable(gains[ch][c], tables[c][ch]);
}

void setOnes(CameraGains& gains) { std::fill_n(&gains[0][0], 3 * kMaxGainCameras, 1.0f); }

// Gains of the chain positions equalised seam by seam, moved to their cameras.
void chainGains(const SphereFrame& f, const _ExposureCompesate_sphere& ecs, CameraGains& cameraGains) {
    const int m = f.cameras;
    // Two regions per seam between consecutive chain positions. Five cameras give 2*(5−1) = 8
    // regions.
    const size_t regions = static_cast<size_t>(2 * (m - 1));
    RegionMeans measured = measureRegions(f, ecs, regions);
    CameraGains positionGains;
    setOnes(positionGains);
    for (int ch = 0; ch < 3; ++ch) {
        // propagateSeamGains receives its own copy as the first argument, so measured stays as
        // read for the second. With one camera it is skipped and the gains stay 1.
        std::vector<float> work = measured.channel[ch];
        if (m > 1) propagateSeamGains(work.data(), measured.channel[ch].data(), m, positionGains[ch]);
    }
    smoothGains(positionGains, m);
    setOnes(cameraGains);
    // Chain position k's gain goes to camera chainOrder[k]. Cameras that are not named keep gain
    // 1, and a camera named twice takes its later position's gain.
    for (int k = 0; k < m; ++k)
        for (int ch = 0; ch < 3; ++ch) cameraGains[ch][ecs.chainOrder[k]] = positionGains[ch][k];
}

// The pair whose channel sums differ most (the first on ties).
int worstPair(const RegionMeans& means, int pairs) {
    // Signed differences are summed over the channels and compared in absolute value. For example,
    // +10, −4 and +2 give 8. If every pair is 0, pair 0 is returned.
    int worst = 0;
    float largest = 0.0f;
    for (int p = 0; p < pairs; ++p) {
        float diff = 0.0f;
        for (int ch = 0; ch < 3; ++ch) diff += means.channel[ch][2 * p + 1] - means.channel[ch][2 * p];
        if (std::fabs(diff) > largest) {
            largest = std::fabs(diff);
            worst = p;
        }
    }
    return worst;
}

/* Least-squares gains relative to the camera of the worst pair's first
 * region, scaled so that pair meets at its average. A reference gain that
 * is not positive leaves every gain at 1. */
void solvedGains(const SphereFrame& f, const _ExposureCompesate_sphere& ecs, CameraGains& gains) {
    const int pairs = static_cast<int>(ecs.regionCamera.size() / 2);
    RegionMeans means = measureRegions(f, ecs, ecs.regionCamera.size());
    GainSolveRows rows;
    // Pairs with an empty side are flagged in pairLeftOut for the solver.
    for (int p = 0; p < pairs; ++p) rows.pairLeftOut.push_back(means.empty[2 * p] || means.empty[2 * p + 1]);
    const int m = worstPair(means, pairs);
    const int ref = ecs.regionCamera[2 * m];
    setOnes(gains);
    double x[3][kMaxGainCameras] = {};
    // Every channel must solve with a positive reference gain before any gain is written, so a
    // failure in the last channel still leaves all gains at 1.
    for (int ch = 0; ch < 3; ++ch) {
        if (!solveRegionGains(means.channel[ch].data(), ecs.regionCamera, f.cameras, rows, x[ch])) return;
        if (!(x[ch][ref] > 0.0)) return;
    }
    for (int ch = 0; ch < 3; ++ch) {
        const float a = means.channel[ch][2 * m];
        // For example, a 100 and a partner 120 give ratio 110/100.0001 ≈ 1.1, and the reference
        // camera's gain becomes that ratio. The 0.0001 and DBL_MIN terms keep zero denominators
        // away.
        const float ratio = (means.channel[ch][2 * m + 1] + a) / 2 / (0.0001f + a);
        for (int k = 0; k < f.cameras; ++k)
            gains[ch][k] = static_cast<float>(x[ch][k] * ratio / (DBL_MIN + x[ch][ref]));
    }
}

// Counts the frame; whether this one solves afresh.
bool solveDue() {
    SphereExpoRecalc& state = BuLianXuCalcSphereExpoComp;
    // The period is at least 1. With period 3, every third call after the count resets solves. A
    // recalcNow flag set outside this function also forces a solve, and it is cleared when used.
    const int period = std::max<int32_t>(state.recalcPeriod.load(), 1);
    if (++state.frameCount >= period) {
        state.recalcNow = 1;
        state.frameCount = 0;
    }
    if (state.recalcNow == 0) return false;
    state.recalcNow = 0;
    return true;
}

}  // namespace

void Get_RGB_mean(int srcWidth, unsigned char** imgs, _ExposureCompesate_sphere* ecs, int region, int* m0, int* m1,
                  int* m2) {
    if (ecs == nullptr || imgs == nullptr || m0 == nullptr || m1 == nullptr || m2 == nullptr) return;
    int mean[3];
    // INT_MAX as the height bounds only y ≥ 0. A region without elements writes zeros, and a null
    // argument leaves the outputs untouched.
    regionMean(*ecs, imgs, srcWidth, INT_MAX, region, mean);
    *m0 = mean[0];
    *m1 = mean[1];
    *m2 = mean[2];
}

void SHITI_5Cameras_360ProcessWithExpoCompesate(_FinalChartImgIndex_t* idx, unsigned char** imgs, unsigned char* out,
                                                unsigned char, _ExposureCompesate_sphere* ecs, int valid,
                                                _SphereRHAndInt* rh) {
    guardedVoid([&] {
        SphereFrame f;
        if (!usableFrame(idx, imgs, out, valid, &f)) return;
        // Needs 2*(cameras−1) regions and a chain order covering every camera. Its tables are
        // local, and it runs in a single part without touching the globals.
        if (!regionsFit(ecs, f.cameras, static_cast<size_t>(2 * (f.cameras - 1)))) return;
        if (ecs->chainOrder.size() < static_cast<size_t>(f.cameras) || !camerasFit(ecs->chainOrder, f.cameras)) return;
        CameraGains gains;
        chainGains(f, *ecs, gains);
        ColourTables tables;
        fillTables(gains, f.cameras, tables);
        runSplitPasses(f, tables, rh, 1);
    });
}

void SHITI_5Cameras_360ProcessWithExpoCompesateAllOver(_FinalChartImgIndex_t* idx, unsigned char** imgs,
                                                       unsigned char* out, unsigned char threads,
                                                       _ExposureCompesate_sphere* ecs, int valid, _SphereRHAndInt* rh,
                                                       double brightness) {
    guardedVoid([&] {
        SphereFrame f;
        if (!usableFrame(idx, imgs, out, valid, &f)) return;
        // Needs at least one pair and an even number of regions.
        if (!regionsFit(ecs, f.cameras, 2) || ecs->regionCamera.size() % 2 != 0) return;
        CameraGains gains;
        if (solveDue()) {
            solvedGains(f, *ecs, gains);
            // The raw solved gains are stored before smoothing and brightness, so reused frames
            // are smoothed and scaled afresh each frame. For example, gain 1.1 with brightness 1.2
            // gives 1.32.
            std::memcpy(Global_OldDiffNew, gains, sizeof(gains));
        } else {
            std::memcpy(gains, Global_OldDiffNew, sizeof(gains));
        }
        smoothGains(gains, f.cameras);
        for (int c = 0; c < f.cameras; ++c)
            for (int ch = 0; ch < 3; ++ch) gains[ch][c] = static_cast<float>(gains[ch][c] * brightness);
        fillTables(gains, f.cameras, Global_ysb);
        // A non-null tablesPresent keeps the Global_ysb tables just filled.
        SHITI_5Cameras_360Process(rh, valid, idx, imgs, out, threads, reinterpret_cast<void*>(1));
    });
}

void SHITI_5Cameras_360Process(_SphereRHAndInt* rh, int valid, _FinalChartImgIndex_t* idx, unsigned char** imgs,
                               unsigned char* out, unsigned char threads, void* tablesPresent) {
    guardedVoid([&] {
        SphereFrame f;
        if (!usableFrame(idx, imgs, out, valid, &f)) return;
        if (tablesPresent == nullptr) {
            for (int c = 0; c < f.cameras; ++c)
                for (int ch = 0; ch < 3; ++ch) fillGainColourTable(1.0f, Global_ysb[c][ch]);
        }
        // threads is clamped to between 1 and kMaxGainCameras, so 0 runs as a single part.
        runSplitPasses(f, Global_ysb, rh, std::clamp<int>(threads, 1, kMaxGainCameras));
    });
}
