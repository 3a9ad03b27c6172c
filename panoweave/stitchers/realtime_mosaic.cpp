/* Real-time YUV cylinder mosaic (realtime_mosaic.h). */
#include "stitchers/realtime_mosaic.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "blending/frame_pyramid_blend.h"
#include "blending/frame_seam_blend.h"
#include "imagecore/iplimage_frame_conv.h"
#include "stitchers/brightness_adjust.h"
#include "stitchers/realtime_jobs.h"
#include "stitchers/stitchers_api.h"
#include "stitchers/yuv_columns.h"
#include "tables/chart_files.h"

namespace {

// Half of the 48-column seam band, 24 columns on each side of a seam column.
constexpr int kHalfBand = kSeamBandColumns / 2;

int cameraCount(const interFaceCyc_& h) { return h.head.count; }

frame_t* newBlackFrame(int width, int height) { return allocframe(width, height, 1); }

// Charts are freed over all kMaxChartCameras slots, not just the opened count, and every frame
// pointer is reset to null after freeing so the handle holds no stale frames.
void releaseMosaic(interFaceCyc_* h) {
    FreefinalChart(h->charts, kMaxChartCameras);
    for (frame_t*& f : h->cameraFrames) {
        freeframe(f);
        f = nullptr;
    }
    for (frame_t** f : {&h->bandLeft, &h->bandRight, &h->panoFrame, &h->bandBlend}) {
        freeframe(*f);
        *f = nullptr;
    }
}

// Stops at the first chart that fails to read; the camera count comes from the head that
// read_interFaceCyc has just filled.
bool readCharts(interFaceCyc_* h, const char* folder) {
    for (int i = 0; i < cameraCount(*h); ++i)
        if (read_pfinalChart(&h->charts[i], folder, i) != 0) return false;
    return true;
}

// A seam's band of 48 columns around column c lies inside a chart of the
// given width.
bool bandInside(int c, int width) { return c - kHalfBand >= 0 && c + kHalfBand <= width; }

// Every chart as high as the panorama, every seam's bands inside its charts.
bool layoutFits(const interFaceCyc_& h) {
    // Seam i is checked at seamA in chart i and seamB in chart i + 1; for example c = 24 in a
    // 100-wide chart passes (0 >= 0, 48 <= 100), while c = 23 fails.
    const int n = cameraCount(h);
    if (h.head.width < 1 || h.head.height < 1) return false;
    for (int i = 0; i < n; ++i)
        if (h.charts[i].height_out != h.head.height || h.charts[i].width_out < 1) return false;
    for (int i = 0; i + 1 < n; ++i) {
        const CylinderSeam& s = h.head.seams[i];
        if (!bandInside(s.seamA, h.charts[i].width_out) || !bandInside(s.seamB, h.charts[i + 1].width_out))
            return false;
    }
    return true;
}

// Every allocation is attempted even after one fails; a false result sends the caller to
// releaseMosaic, which frees whatever was made.
bool allocateFrames(interFaceCyc_* h) {
    const int height = h->head.height;
    h->panoFrame = newBlackFrame(h->head.width, height);
    h->bandBlend = newBlackFrame(kSeamBandColumns, height);
    h->bandLeft = newBlackFrame(kSeamBandColumns, height);
    h->bandRight = newBlackFrame(kSeamBandColumns, height);
    bool all = h->panoFrame && h->bandBlend && h->bandLeft && h->bandRight;
    for (int i = 0; i < cameraCount(*h); ++i) {
        h->cameraFrames[i] = newBlackFrame(h->charts[i].width_out, h->charts[i].height_out);
        all = all && h->cameraFrames[i] != nullptr;
    }
    return all;
}

// A handle whose open failed was zeroed, so its camera count is 0 and it is rejected here.
bool usable(const interFaceCyc_* h) {
    return h != nullptr && cameraCount(*h) >= 1 && cameraCount(*h) <= kMaxChartCameras && h->panoFrame != nullptr;
}

bool picturesPresent(frame_t* const* pictures, int n) {
    return pictures != nullptr && std::all_of(pictures, pictures + n, [](const frame_t* f) { return f != nullptr; });
}

// Slot i remaps pictures[i] into cameraFrames[i]; the done flags are not read afterwards.
void remapCameras(interFaceCyc_* h, frame_t* const* pictures) {
    for (int i = 0; i < cameraCount(*h); ++i) {
        m_DataForThread[i].chart = &h->charts[i];
        m_DataForThread[i].source = pictures[i];
        m_DataForThread[i].destination = h->cameraFrames[i];
    }
    runRemapJobs(cameraCount(*h));
}

// The brightness band of one side of a seam: plane p of a camera frame, the
// band's first column in that plane.
struct SeamSide {
    PlaneBlock plane;
    int column;
};

// Plane p's view of side A (camera i) and side B (camera i+1) of seam i,
// with the band's rows and columns in that plane.
struct SeamBands {
    SeamSide a;
    SeamSide b;
    BandRows rows;
    int columns;
};

// Planes other than 0 have their columns, first row and row count halved; e.g. seamA 200 in plane
// 1 gives column (200 - 24) / 2 = 88 and 24 columns.
SeamBands seamBands(const interFaceCyc_& h, int i, int p) {
    const CylinderSeam& s = h.head.seams[i];
    const BandRows rows = seamBandRows(h.head.height);
    const int scale = p == 0 ? 1 : 2;
    return {{planeOfFrame(h.cameraFrames[i], p), (s.seamA - kHalfBand) / scale},
            {planeOfFrame(h.cameraFrames[i + 1], p), (s.seamB - kHalfBand) / scale},
            {rows.first / scale, rows.count / scale},
            kSeamBandColumns / scale};
}

// The offset is computed in size_t, so a large row times stride does not overflow int.
unsigned char* bandStart(const SeamSide& side, const BandRows& rows) {
    return side.plane.data + static_cast<size_t>(rows.first) * side.plane.stride + side.column;
}

int bandMean(const SeamSide& side, const SeamBands& bands) {
    return getAvgYuv(bandStart(side, bands.rows), bands.columns, bands.rows.count, side.plane.stride);
}

int bandSpread(const SeamSide& side, const SeamBands& bands, int mean) {
    return getStdYuv(bandStart(side, bands.rows), bands.columns, bands.rows.count, side.plane.stride, mean);
}

/* Gains that even out the seams' Y means, joint by joint from the left: a
 * joint's correction moves everything measured left of it, so the means
 * meet without a step at any seam. Camera j's gain compares its evened
 * value with its measured one (the last camera's, of its only seam). */
void matchGains(interFaceCyc_* h) {
    const int n = cameraCount(*h);
    // Two values per seam: index 2i is side A (camera i) and 2i+1 is side B (camera i+1); each
    // mean is cut to 8 bits before it is stored as a float.
    std::array<float, 2 * kMaxChartCameras> v{};
    for (int i = 0; i + 1 < n; ++i) {
        const SeamBands bands = seamBands(*h, i, 0);
        v[2 * i] = static_cast<uint8_t>(bandMean(bands.a, bands));
        v[2 * i + 1] = static_cast<uint8_t>(bandMean(bands.b, bands));
    }
    // The untouched means are kept so each gain can be formed as evened value over measured value.
    const std::array<float, 2 * kMaxChartCameras> measured = v;
    for (int i = 0; i + 1 < n; ++i) {
        // Example with two cameras: a = 100, b = 120, m = 110; v[0] becomes about 110 (factor 1.1)
        // and v[1] about 110 (factor about 0.917). The 0.0001 keeps a zero mean from dividing by
        // zero.
        const float a = v[2 * i], b = v[2 * i + 1], m = (a + b) / 2;
        for (int k = 0; k <= 2 * i; ++k) v[k] *= m / (0.0001f + a);
        v[2 * i + 1] *= m / (0.0001f + b);
        // v[2i+2] is camera i+1's side A at the next seam, so it gets the same factor as that
        // camera's side B here.
        if (i + 2 < n) v[2 * i + 2] *= m / (0.0001f + b);
    }
    for (int j = 0; j < n; ++j) {
        // Camera j reads its side-A value at seam j; the last camera has only side B of seam n-2,
        // index 2n-3 (n = 3, j = 2 gives 3). Continuing the example, the gains are about 1.1 and
        // 0.917.
        const int k = j + 1 < n ? 2 * j : 2 * n - 3;
        const PlaneBlock y = planeOfFrame(h->cameraFrames[j], 0);
        setPlaneJob(j, y.data, y.width, y.height, y.stride, 0, v[k] / (0.0001f + measured[k]));
    }
    runPlaneJobs(n, PlaneJobKind::kGain);
}

/* Evens out plane p at seam i as the earlier form does: both sides move to
 * the mean of their means (and spreads), cameras 0..i together. */
void evenSeamOld(interFaceCyc_* h, int i, int p, bool useSpread) {
    const SeamBands bands = seamBands(*h, i, p);
    // m is the floor of the mean of the two means; cameras 0..i move from m1 toward m and camera
    // i+1 moves from m2 toward m.
    const int m1 = bandMean(bands.a, bands), m2 = bandMean(bands.b, bands), m = (m1 + m2) >> 1;
    // The spread path adjusts each plane inline, one camera after another, mapping its own mean
    // and spread to the shared m and s.
    if (useSpread) {
        const int s1 = bandSpread(bands.a, bands, m1), s2 = bandSpread(bands.b, bands, m2), s = (s1 + s2) >> 1;
        for (int k = 0; k <= i + 1; ++k) {
            const PlaneBlock plane = planeOfFrame(h->cameraFrames[k], p);
            const bool left = k <= i;
            AdjustYuv_std(plane.data, plane.width, plane.height, plane.stride, left ? m1 : m2, left ? s1 : s2, m, s);
        }
        return;
    }
    for (int k = 0; k <= i + 1; ++k) {
        const PlaneBlock plane = planeOfFrame(h->cameraFrames[k], p);
        // For m1 = 100 and m2 = 120, m = 110; the left cameras get offset -10 and camera i+1 gets
        // +10, and samples have the offset subtracted.
        const int offset = k <= i ? m1 - m : m2 - m;
        // Y-plane shifts are queued in the plane slots and run on threads below; U and V are
        // shifted inline.
        if (p == 0)
            setPlaneJob(k, plane.data, plane.width, plane.height, plane.stride, offset, 1.0f);
        else
            AdjustYuv(plane.data, plane.width, plane.height, plane.stride, offset);
    }
    // i + 2 slots cover cameras 0..i+1, which is every slot filled above.
    if (p == 0) runPlaneJobs(i + 2, PlaneJobKind::kShift);
}

const unsigned char* blendWeightsOf(const interFaceCyc_& h) {
    // The fallback ramp is built once, on first use, and is used while the handle's blendWeights
    // is unset.
    static const std::array<unsigned char, kSeamBandColumns> ramp = [] {
        std::array<unsigned char, kSeamBandColumns> r{};
        CalcLinearXiShu(kSeamBandColumns, r.data());
        return r;
    }();
    return h.blendWeights != nullptr ? h.blendWeights : ramp.data();
}

// Pastes the segments and the cross-faded seam bands into panoFrame.
void joinSegments(interFaceCyc_* h) {
    const int n = cameraCount(*h);
    // prev is the first unused column of the current camera and pos is the next output column of
    // panoFrame.
    int prev = 0, pos = 0;
    for (int i = 0; i + 1 < n; ++i) {
        const CylinderSeam& s = h->head.seams[i];
        copyFrameColumns(h->cameraFrames[i], s.seamA - kHalfBand, kSeamBandColumns, h->bandLeft, 0);
        copyFrameColumns(h->cameraFrames[i + 1], s.seamB - kHalfBand, kSeamBandColumns, h->bandRight, 0);
        // Example: seamA 500 and seamB 40 at seam 0 copy camera 0's columns 0..475 to 0..475, put
        // the band at 476..523, and set prev to 64 in camera 1.
        const int segment = s.seamA - kHalfBand - prev;
        if (segment > 0) copyFrameColumns(h->cameraFrames[i], prev, segment, h->panoFrame, pos);
        // A band that starts before prev gives a negative segment; nothing is copied and pos does
        // not move back.
        pos += std::max(segment, 0);
        RongHeLinerReld(h->bandLeft, h->bandRight, h->bandBlend, blendWeightsOf(*h));
        copyFrameColumns(h->bandBlend, 0, kSeamBandColumns, h->panoFrame, pos);
        pos += kSeamBandColumns;
        prev = s.seamB + kHalfBand;
    }
    const frame_t* last = h->cameraFrames[n - 1];
    // The last camera runs from prev to its own last column.
    copyFrameColumns(last, prev, last->width - prev, h->panoFrame, pos);
}

}  // namespace

BandRows seamBandRows(int panoramaHeight) {
    const float height = static_cast<float>(panoramaHeight);
    const float share = 0.8f;
    // The band covers 0.8 of the height, centred: its first row is (1 - 0.8) x H / 2, truncated in
    // single precision.
    return {static_cast<int>(height * (1.0f - share) * 0.5f), static_cast<int>(height * share)};
}

void OpenCylinderRTMosaic(interFaceCyc_* h, const char* folder) {
    if (h == nullptr) return;
    InitCvtTable();
    // Zeroing first means that if a read fails, the pointers are already null for releaseMosaic.
    std::memset(static_cast<void*>(h), 0, sizeof(*h));
    // Steps run in order (head, charts, layout, frames), and the first failure ends the chain.
    if (read_interFaceCyc(folder, h) == 0 && readCharts(h, folder) && layoutFits(*h) && allocateFrames(h)) return;
    releaseMosaic(h);
    // Zeroing again leaves the camera count at 0, so usable rejects every later process call.
    std::memset(static_cast<void*>(h), 0, sizeof(*h));
}

void ProcessCylinderRTMosaic(interFaceCyc_* h, frame_t** pictures, bool match, bool, bool) {
    if (!usable(h) || !picturesPresent(pictures, cameraCount(*h))) return;
    remapCameras(h, pictures);
    // Gains need at least one seam (two cameras) and a non-empty band of rows.
    if (match && cameraCount(*h) > 1 && seamBandRows(h->head.height).count > 0) matchGains(h);
    joinSegments(h);
}

void ProcessCylinderRTMosaic_old(interFaceCyc_* h, frame_t** pictures, bool matchY, bool matchUV, bool useSpread) {
    if (!usable(h) || !picturesPresent(pictures, cameraCount(*h))) return;
    remapCameras(h, pictures);
    // The row count is halved because U and V bands use half the rows, so chroma planes also need
    // at least one row.
    if (matchY && seamBandRows(h->head.height).count / 2 > 0) {
        const int planes = matchUV ? 3 : 1;
        // Seams are evened from left to right; each one is measured after the changes from the
        // earlier seams.
        for (int i = 0; i + 1 < cameraCount(*h); ++i)
            for (int p = 0; p < planes; ++p) evenSeamOld(h, i, p, useSpread);
    }
    joinSegments(h);
}

void CloseCylinderRTMosaic(interFaceCyc_* h) {
    if (h == nullptr) return;
    releaseMosaic(h);
    // Zeroing after the release lets a closed handle be closed again or fail usable without
    // touching freed frames.
    std::memset(static_cast<void*>(h), 0, sizeof(*h));
}
