/* Zenith repair record: open, load, release, close and the top-view map. */
#include "stitchers/zenith_repair.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "stitchers/colour_gain_history.h"
#include "tables/chart_files.h"

namespace {

// Converts degrees to radians for the span and heading read from the head.
double radians(double degrees) { return degrees * CV_PI / 180.0; }

// Bytes of a map of the record: rows x columns floats.
uint64_t mapBytes(const _ForDingBu2MuPinjie& r) { return uint64_t(r.mapWidth) * uint64_t(r.mapHeight) * sizeof(float); }

/* A head that names a top the load can make: its charts, and a plane
 * picture and maps no larger than the largest chart (they are the grids of
 * the top charts' output and of the cap). */
bool headUsable(const _ForDingBu2MuPinjie& r) {
    // The side is 2R in 64 bits, so doubling a large planeHalfSize cannot wrap before
    // chartSizeFits judges it; the map is checked the same way, and cameraCount must lie in 1 ..
    // kZenithTopCharts.
    const int64_t side = 2 * int64_t{r.planeHalfSize};
    return r.cameraCount >= 1 && r.cameraCount <= kZenithTopCharts && chartSizeFits(side, side) && r.mapWidth >= 2 &&
           r.mapHeight >= 2 && chartSizeFits(r.mapWidth, r.mapHeight);
}

bool makePlanePicture(_ForDingBu2MuPinjie* r) {
    const int side = 2 * r->planeHalfSize;
    try {
        // A side x side, 8-bit, 3-channel picture filled with zeros; a failed allocation is caught
        // and leaves the pointer null, which is what the function reports.
        r->planeImage = new cv::Mat(side, side, CV_8UC3, cv::Scalar::all(0));
    } catch (const std::exception&) {
        r->planeImage = nullptr;
    }
    return r->planeImage != nullptr;
}

// The two maps, split from the interleaved top-view map.
bool makeMaps(_ForDingBu2MuPinjie* r) {
    const uint64_t bytes = mapBytes(*r);
    // Cells are map rows x columns, e.g. a 4 x 3 map gives 48 bytes and 12 cells.
    const size_t cells = bytes / sizeof(float);
    std::vector<float> pairs;
    try {
        // Interleaved (x, y) pairs, two floats a cell (24 for 12 cells); running out of memory
        // reports false before anything is allocated on the record.
        pairs.assign(cells * 2, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    GenDingBu2NormalJW(r, pairs.data());
    r->sphereMapX = static_cast<float*>(mem_alloc(static_cast<int>(bytes), 16));
    r->sphereMapY = static_cast<float*>(mem_alloc(static_cast<int>(bytes), 16));
    // Either block may already be allocated here; load_dingbu_some_memory releases both when this
    // returns false.
    if (r->sphereMapX == nullptr || r->sphereMapY == nullptr) return false;
    // Even entries become the X map and odd entries the Y map, both row by row.
    for (size_t k = 0; k < cells; ++k) {
        r->sphereMapX[k] = pairs[2 * k];
        r->sphereMapY[k] = pairs[2 * k + 1];
    }
    return true;
}

}  // namespace

int OpenDingBuXiuFu(_ForDingBu2MuPinjie* record, const char* folder) {
    // The colour-gain history is reset even when record is null.
    initm_ColorSuanFaArray();
    if (record == nullptr) return kHeadNotOpened;
    // Zeroing first leaves null pointers and opened = 0 if the head read fails.
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    const int rc = read_DB_intergerUniversal(folder, record, kZenithHeadBytes);
    if (rc != 0) return rc;
    // The file keeps whole degrees; the sphere map reads the exact offset.
    record->headingOffsetDeg = record->headingOffset;
    // Only an opened record is released by CloseDingBuXiuFu.
    record->opened = 1;
    return 0;
}

void CloseDingBuXiuFu(_ForDingBu2MuPinjie* record) {
    if (record == nullptr || record->opened == 0) return;
    release_dingbu_some_memory(record);
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
}

int load_dingbu_some_memory(_ForDingBu2MuPinjie* record, const char* folder) {
    if (record == nullptr) return kHeadNotOpened;
    // Frees any earlier load so reloading does not leak; the head fields stay.
    release_dingbu_some_memory(record);
    if (!headUsable(*record)) return kHeadShort;
    for (int i = 0; i < record->cameraCount; ++i) {
        // Charts are read in order; at the first failure every chart read so far is freed.
        const int rc = read_DB_pfinalChart(&record->topCharts[i], folder, i);
        if (rc != 0) {
            release_dingbu_some_memory(record);
            return rc;
        }
    }
    // The maps are made only after the plane picture exists.
    if (!makePlanePicture(record) || !makeMaps(record)) {
        release_dingbu_some_memory(record);
        return kZenithNoMemory;
    }
    return 0;
}

void release_dingbu_some_memory(_ForDingBu2MuPinjie* record) {
    if (record == nullptr) return;
    // All kZenithTopCharts slots are freed, not just cameraCount of them.
    FreefinalChart(record->topCharts, kZenithTopCharts);
    delete record->planeImage;
    // Pointers are cleared so a later release or load does not free them again.
    record->planeImage = nullptr;
    mem_free(record->sphereMapX);
    mem_free(record->sphereMapY);
    record->sphereMapX = nullptr;
    record->sphereMapY = nullptr;
}

void GenDingBu2NormalJW(const _ForDingBu2MuPinjie* record, float* out) {
    if (record == nullptr || out == nullptr || record->mapWidth < 1 || record->mapHeight < 1) return;
    const double R = record->planeHalfSize;
    const double span = radians(record->angleSpan);
    // Chosen so the last row (theta = span) reaches radius R: with R = 500 and span 45 degrees,
    // focal = 500 and tan 45 x 500 = 500.
    const double focal = R / std::tan(span);
    const double heading = radians(record->headingOffset);
    // With one row the step is 0, so every row takes theta 0.
    const double rowStep = record->mapHeight > 1 ? span / (record->mapHeight - 1) : 0.0;
    // The step covers a full turn over mapWidth - 1 gaps, so the first and last columns land on
    // the same angle.
    const double columnStep = record->mapWidth > 1 ? 2 * CV_PI / (record->mapWidth - 1) : 0.0;
    // E.g. R = 500 gives 998: valid points lie in [1, 998].
    const double last = 2 * R - 2;
    for (int r = 0; r < record->mapHeight; ++r) {
        const double radius = focal * std::tan(rowStep * r);
        for (int c = 0; c < record->mapWidth; ++c) {
            // phi falls as c grows; c = 0 gives heading + 2 pi.
            const double phi = heading + (2 * CV_PI - columnStep * c);
            // Row 0 has radius 0, so its every column maps to the centre (R, R).
            const double x = R - radius * std::sin(phi);
            const double y = R - radius * std::cos(phi);
            const bool inside = x >= 1 && x <= last && y >= 1 && y <= last;
            // Points off the kept area become (-1, -1) in both coordinates.
            out[0] = inside ? static_cast<float>(x) : -1.0f;
            out[1] = inside ? static_cast<float>(y) : -1.0f;
            out += 2;
        }
    }
}
