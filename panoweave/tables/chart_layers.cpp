// Index-chart layers (see chart_layers.h).
#include "tables/chart_layers.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "tables/perspective_charts.h"
#include "tables/stitch_handles.h"
#include "tables/yuv_planes.h"

namespace {

// One entry of an index chart.
struct IndexEntry {
    // The default entry is sourceless: x and y are -1 and camera is 0.
    short x = -1;
    short y = -1;
    int8_t camera = 0;
};

size_t entryAt(int64_t row, int64_t column, int width) {
    return static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column);
}

bool hasPlanes(const _FinalChartImgIndex_t* idx) {
    return idx != nullptr && idx->coordinates != nullptr && idx->cameras != nullptr && idx->width >= 1 &&
           idx->height >= 1;
}

// Clamps a 64-bit value into the int range, so row arithmetic and summed camera counts cannot
// overflow an int.
int saturated(int64_t v) { return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, INT_MIN), INT_MAX)); }

// The two planes of a width x height index chart: ZB without source, INDEX 0.
struct Planes {
    int16_t* coordinates = nullptr;
    uint8_t* cameras = nullptr;

    bool allocate(int width, int height) {
        coordinates = static_cast<int16_t*>(allocateChartTable(chartTableBytes(width, height, 4)));
        cameras = static_cast<uint8_t*>(allocateChartTable(chartTableBytes(width, height, 1)));
        if (coordinates == nullptr || cameras == nullptr) {
            // If one plane failed to allocate, the other is freed, so a failed allocate holds
            // nothing.
            release();
            return false;
        }
        // Setting every byte to 0xFF makes each int16 read -1, so every entry starts sourceless.
        // The camera plane stays as allocated.
        std::memset(coordinates, 0xFF, chartTableBytes(width, height, 4));
        return true;
    }
    void release() {
        mem_free(coordinates);
        mem_free(cameras);
        coordinates = nullptr;
        cameras = nullptr;
    }
    void store(size_t k, const IndexEntry& e) const {
        coordinates[2 * k] = e.x;
        coordinates[2 * k + 1] = e.y;
        cameras[k] = static_cast<uint8_t>(e.camera);
    }
};

// Adopts new planes and size; the old planes are freed.
void adoptPlanes(_FinalChartImgIndex_t* idx, const Planes& planes, int width, int height) {
    mem_free(idx->coordinates);
    mem_free(idx->cameras);
    idx->coordinates = planes.coordinates;
    idx->cameras = planes.cameras;
    idx->width = width;
    idx->height = height;
}

IndexEntry entryOf(const _FinalChartImgIndex_t* idx, int64_t row, int64_t col) {
    IndexEntry e;
    // Positions outside the int range get the sourceless default rather than a lookup.
    if (row < INT_MIN || row > INT_MAX || col < INT_MIN || col > INT_MAX) return e;
    int8_t camera = 0;
    if (GetShangAndXiaCeng_u_v_index(&e.x, &e.y, &camera, static_cast<int>(row), static_cast<int>(col), idx) == 0)
        return {};
    e.camera = camera;
    return e;
}

// The elements of the handle's chain, count of them; empty when shorter.
std::vector<const perspectiveTrans_t*> chainOf(const CyclinderPanorama_t& pano) {
    std::vector<const perspectiveTrans_t*> elements;
    // The walk stops after count elements, so a longer chain is cut to count. A shorter chain
    // yields an empty vector, and the caller rejects it.
    for (const perspectiveTrans_t* e = pano.trans; e != nullptr && static_cast<int>(elements.size()) < pano.count;
         e = e->next)
        elements.push_back(e);
    if (static_cast<int>(elements.size()) != pano.count) elements.clear();
    return elements;
}

// Copies columns first .. first + cols - 1 of chart k (rows of both) to
// columns at .. at + cols - 1 of the layer, as far as both hold them.
void copyBand(const _FinalChart_t& chart, int k, int64_t first, int64_t cols, int64_t at,
              const _FinalChartImgIndex_t& out) {
    if (chart.entries == nullptr || chart.width_out < 1) return;
    // Clipping keeps the band's columns that lie in both the chart and the layer. For example,
    // first = -40, cols = 540, at = 0 and chart width 1920 give lo = 40 and hi = 540. Chart
    // columns 0..499 then land at layer columns 40..539, and layer columns 0..39 stay sourceless.
    const int64_t lo = std::max<int64_t>({0, -first, -at});
    const int64_t hi = std::min<int64_t>({cols, chart.width_out - first, out.width - at});
    const int rows = std::min(out.height, chart.height_out);
    if (lo >= hi || rows < 1) return;
    const int width = static_cast<int>(hi - lo);
    // Strides are counted in shorts: two per entry, hence width x 2.
    ChartCopy2D(reinterpret_cast<const short*>(chart.entries), chart.width_out * 2, out.coordinates, out.width * 2,
                static_cast<int>(first + lo), 0, width, rows, static_cast<int>(at + lo), 0);
    // Every cell of the copied band is marked with camera k.
    setIndexFinalChartImgIndex_t(reinterpret_cast<int8_t*>(out.cameras), out.width, k, width, rows,
                                 static_cast<int>(at + lo), 0);
}

// A source pixel: the frame planes and the position, or none.
struct SourcePixel {
    const YuvPlanes* planes;
    int x, y;
};

bool insidePlanes(const YuvPlanes& p, int x, int y) { return x >= 0 && y >= 0 && x < p.width && y < p.height; }

// Renders width x height pixels into dst, each from source(row, col).
template <class Source>
bool renderLayer(int width, int height, frame_t* dst, Source source) {
    const YuvPlanes out = YuvPlanes::ofFrame(dst);
    // dst must already hold width x height pixels; it is not resized.
    if (width < 1 || height < 1 || !out.holds(width, height)) return false;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const SourcePixel s = source(row, col);
            // A missing frame, or a position outside the frame, gives a black pixel.
            if (s.planes == nullptr || !insidePlanes(*s.planes, s.x, s.y)) {
                out.paint(col, row, kBlackY, kBlackChroma, kBlackChroma);
                continue;
            }
            out.paintFrom(col, row, s.planes->y[s.planes->lumaAt(s.x, s.y)], *s.planes, s.x, s.y);
        }
    }
    return true;
}

}  // namespace

// Column and row counts are in entries of two shorts each; strides are in shorts. A rows value of
// 0 or less copies nothing.
void ChartCopy2D(const short* src, int srcStride, short* dst, int dstStride, int srcCol, int srcRow, int cols, int rows,
                 int dstCol, int dstRow) {
    if (src == nullptr || dst == nullptr || cols <= 0) return;
    for (int r = 0; r < rows; ++r)
        std::memcpy(dst + static_cast<size_t>(dstRow + r) * dstStride + static_cast<size_t>(dstCol) * 2,
                    src + static_cast<size_t>(srcRow + r) * srcStride + static_cast<size_t>(srcCol) * 2,
                    static_cast<size_t>(cols) * 2 * sizeof(short));
}

// value is stored as a byte in each of cols x rows cells, starting at (col, row).
void setIndexFinalChartImgIndex_t(int8_t* index, int stride, int value, int cols, int rows, int col, int row) {
    if (index == nullptr || cols <= 0) return;
    for (int r = 0; r < rows; ++r)
        std::memset(index + static_cast<size_t>(row + r) * stride + col, value, static_cast<size_t>(cols));
}

bool makeShangCengSphere(const CyclinderPanorama_t* pano, const _FinalChart_t* charts, _FinalChartImgIndex_t* out) {
    if (pano == nullptr || charts == nullptr || out == nullptr || pano->count < 1 || pano->count > kMaxChartCameras)
        return false;
    const std::vector<const perspectiveTrans_t*> elements = chainOf(*pano);
    Planes planes;
    if (elements.empty() || !planes.allocate(pano->outWidth, pano->outHeight)) return false;
    // The source size comes from chart 0. The fields follow the record's order: source size, size,
    // the two planes, camera count and spare.
    _FinalChartImgIndex_t layer{charts[0].width_origin, charts[0].height_origin, pano->outWidth, pano->outHeight,
                                planes.coordinates,     planes.cameras,          pano->count,    0};
    // Camera k's band runs from the previous element's seams[1][0] to its own seams[0][0]. For
    // camera 0, the previous element is the last one, so the bands close the circle. Each band is
    // placed at layer column sum, right after the bands before it.
    int64_t prev = elements.back()->seams[1][0], sum = 0;
    for (int k = 0; k < pano->count; ++k) {
        const int64_t cols = int64_t{elements[k]->seams[0][0]} - prev;
        copyBand(charts[k], k, prev, cols, sum, layer);
        sum += cols;
        prev = elements[k]->seams[1][0];
    }
    *out = layer;
    return true;
}

bool processShangCengSphere(const _FinalChartImgIndex_t* idx, frame_t* const* srcs, frame_t* dst) {
    if (!hasPlanes(idx) || srcs == nullptr || idx->cameraCount < 1) return false;
    std::vector<YuvPlanes> frames;
    // srcs must hold cameraCount frame pointers. At most 256 are taken, which is every value a
    // camera byte can hold.
    for (int k = 0; k < std::min(idx->cameraCount, 256); ++k) frames.push_back(YuvPlanes::ofFrame(srcs[k]));
    return renderLayer(idx->width, idx->height, dst, [idx, &frames](int row, int col) {
        const size_t k = entryAt(row, col, idx->width);
        const size_t camera = idx->cameras[k];
        // A camera with no frame, or one whose frame cannot be used, renders black.
        if (camera >= frames.size() || !frames[camera].usable()) return SourcePixel{nullptr, 0, 0};
        return SourcePixel{&frames[camera], idx->coordinates[2 * k], idx->coordinates[2 * k + 1]};
    });
}

bool processXiaCengSphere(const _FinalChartImgIndex_t* idx, const frame_t* src, frame_t* dst) {
    const YuvPlanes frame = YuvPlanes::ofFrame(src);
    if (!hasPlanes(idx) || !frame.usable()) return false;
    return renderLayer(idx->width, idx->height, dst, [idx, &frame](int row, int col) {
        const size_t k = entryAt(row, col, idx->width);
        // The lower layer has one source frame, so its camera plane is not read.
        return SourcePixel{&frame, idx->coordinates[2 * k], idx->coordinates[2 * k + 1]};
    });
}

bool CalcTransformImage(const _FinalChart_t* chart, const frame_t* src, frame_t* dst) {
    const YuvPlanes frame = YuvPlanes::ofFrame(src);
    if (chart == nullptr || chart->entries == nullptr || !frame.usable()) return false;
    return renderLayer(chart->width_out, chart->height_out, dst, [chart, &frame](int row, int col) {
        const size_t k = entryAt(row, col, chart->width_out);
        // The unsigned entries are read as int16, so a sourceless entry goes negative, falls
        // outside the frame and renders black.
        return SourcePixel{&frame, static_cast<int16_t>(chart->entries[2 * k]),
                           static_cast<int16_t>(chart->entries[2 * k + 1])};
    });
}

// table holds cols x rows pairs. Each pair with x of 0 or more is replaced, in place, by idx's
// entry at row y, column x; a lookup without a source gives -1, -1. Pairs with a negative x are
// kept. Every camera cell takes idx's first camera byte. idx then owns table, which must be
// freeable with mem_free.
_FinalChartImgIndex_t* HeBingAndEnlargeXiaCeng(_FinalChartImgIndex_t* idx, int rows, int cols, short* table) {
    if (!hasPlanes(idx) || table == nullptr || rows < 1 || cols < 1) return nullptr;
    auto* cameras = static_cast<uint8_t*>(allocateChartTable(chartTableBytes(cols, rows, 1)));
    if (cameras == nullptr) return nullptr;
    std::memset(cameras, idx->cameras[0], chartTableBytes(cols, rows, 1));
    // entryAt(rows, 0, cols) is rows x cols, the number of entries.
    const size_t count = entryAt(rows, 0, cols);
    for (size_t k = 0; k < count; ++k) {
        if (table[2 * k] <= -1) continue;
        const IndexEntry e = entryOf(idx, table[2 * k + 1], table[2 * k]);
        table[2 * k] = e.x;
        table[2 * k + 1] = e.y;
    }
    Planes planes;
    planes.coordinates = table;
    planes.cameras = cameras;
    adoptPlanes(idx, planes, cols, rows);
    return idx;
}

_FinalChartImgIndex_t* EnLargeTheShangCeng(_FinalChartImgIndex_t* idx, int rows, int cols) {
    if (!hasPlanes(idx) || rows < 1 || cols < 1) return nullptr;
    Planes planes;
    if (!planes.allocate(cols, rows)) return nullptr;
    const uint64_t oldEntries = chartTableBytes(idx->width, idx->height, 1);
    const uint64_t newEntries = chartTableBytes(cols, rows, 1);
    const size_t kept = static_cast<size_t>(std::min(oldEntries, newEntries));
    // The old planes are copied as one flat run of the smaller entry count, not row by row. Entry
    // k keeps index k, which keeps rows in place only when cols equals the old width.
    std::memcpy(planes.coordinates, idx->coordinates, kept * 4);
    std::memcpy(planes.cameras, idx->cameras, kept);
    adoptPlanes(idx, planes, cols, rows);
    return idx;
}

void horizonAdjustXiaCeng(_FinalChartImgIndex_t* idx, int shift) {
    if (idx == nullptr || idx->coordinates == nullptr || idx->width < 1 || idx->height < 1) return;
    const int width = idx->width;
    // The shift is reduced into 0 .. width - 1, negative shifts included. For example, width 10
    // and shift -3 give turn 7, so column 0 takes old column 7.
    const int turn = static_cast<int>(((int64_t{shift} % width) + width) % width);
    std::vector<int16_t> row(static_cast<size_t>(width) * 2);
    for (int r = 0; r < idx->height; ++r) {
        int16_t* line = idx->coordinates + entryAt(r, 0, width) * 2;
        std::copy(line, line + row.size(), row.begin());
        // Only coordinates move; the camera plane is left unrotated.
        for (int c = 0; c < width; ++c) {
            const size_t from = static_cast<size_t>((c + turn) % width) * 2;
            line[2 * c] = row[from];
            line[2 * c + 1] = row[from + 1];
        }
    }
}

// Maps a row of the merged layer to a row of the lower layer (r - a + b), as makeTotalceng does.
// For example, a = 100 and b = 20 take row 150 to row 70.
int HuanSuanHang_1T02(int r, int a, int b) { return saturated(int64_t{r} - a + b); }

// This is the inverse of HuanSuanHang_1T02.
int HuanSuanHang_2T01(int r, int a, int b) { return saturated(int64_t{r} - b + a); }

// Any output pointer may be null. Without a source, the outputs get -1, -1 and camera 0, and the
// function returns 0.
int GetShangAndXiaCeng_u_v_index(short* x, short* y, int8_t* camera, int row, int col,
                                 const _FinalChartImgIndex_t* idx) {
    short ex = -1, ey = -1;
    int8_t ec = 0;
    int found = 0;
    if (hasPlanes(idx) && row >= 0 && row <= idx->height - 1 && col >= 0 && col <= idx->width - 1) {
        const size_t k = entryAt(row, col, idx->width);
        if (idx->coordinates[2 * k] > -1) {
            ex = idx->coordinates[2 * k];
            ey = idx->coordinates[2 * k + 1];
            ec = static_cast<int8_t>(idx->cameras[k]);
            found = 1;
        }
    }
    if (x != nullptr) *x = ex;
    if (y != nullptr) *y = ey;
    if (camera != nullptr) *camera = ec;
    return found;
}

namespace {

// Builds out of width x height entries, each entry(row, col).
template <class Entry>
bool buildMerged(const _FinalChartImgIndex_t* upper, const _FinalChartImgIndex_t* lower, int64_t width, int64_t height,
                 _FinalChartImgIndex_t* out, Entry entry) {
    // Both sizes must fit an int, because the records hold int sizes.
    if (width < 1 || height < 1 || width > INT_MAX || height > INT_MAX) return false;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    Planes planes;
    if (!planes.allocate(w, h)) return false;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) planes.store(entryAt(row, col, w), entry(row, col));
    *out = {upper->srcWidth,
            upper->srcHeight,
            w,
            h,
            planes.coordinates,
            planes.cameras,
            saturated(int64_t{upper->cameraCount} + lower->cameraCount),
            0};
    return true;
}

// The entry of the first layer that has one at its place.
IndexEntry firstWithSource(const IndexEntry& a, const IndexEntry& b) { return a.x > -1 ? a : b; }

}  // namespace

bool makeTotalceng(const _FinalChartImgIndex_t* upper, const _FinalChartImgIndex_t* lower, int a, int b,
                   _FinalChartImgIndex_t* out) {
    if (upper == nullptr || lower == nullptr || out == nullptr) return false;
    // The merged layer is lower's height - b + a rows tall. For example, a lower height of 500
    // with a = 100 and b = 20 gives 580 rows; row 579 reads lower row 499. The width comes from
    // the upper layer.
    const int64_t height = int64_t{lower->height} - 1 - b + a + 1;
    return buildMerged(upper, lower, upper->width, height, out, [&](int row, int col) {
        // Upper rows past its height, and lower rows mapped below 0, give sourceless entries
        // through entryOf.
        return firstWithSource(entryOf(lower, int64_t{row} - a + b, col), entryOf(upper, row, col));
    });
}

bool makeTotalceng(const _FinalChartImgIndex_t* upper, const _FinalChartImgIndex_t* lower, _FinalChartImgIndex_t* out) {
    if (upper == nullptr || lower == nullptr || out == nullptr) return false;
    // Both layers are read at the same row and column, and the merged layer takes the upper
    // layer's size.
    return buildMerged(upper, lower, upper->width, upper->height, out, [&](int row, int col) {
        return firstWithSource(entryOf(lower, row, col), entryOf(upper, row, col));
    });
}
