// Sphere blend tables (see sphere_blend_table.h).
#include "tables/sphere_blend_table.h"

#include <cmath>
#include <cstring>
#include <new>

#include "metadata/whole_file.h"
#include "metadata/work_folder.h"
#include "tables/interface_heads.h"

namespace {

// Overlap values: 30 per camera that covers the pixel.
constexpr int kOverlapPerCamera = 30;
// The overlap value divided by kOverlapPerCamera gives the number of cameras that must compose
// there: 60 gives 2 and 90 gives 3.
constexpr uint8_t kSharedByTwo = 60;
constexpr uint8_t kSharedByThree = 90;

// Largest panorama position a record's int16 can name.
constexpr int kMaxRecordPosition = INT16_MAX;

// Matching the mask's size and the single-float type lets at<float>(local) be read at any point
// where the mask can be read.
bool isFloatMapOf(const cv::Mat& m, const cv::Mat& mask) { return m.type() == CV_32FC1 && m.size() == mask.size(); }

// Every list holds each camera of weights, and each camera's weights and
// maps can be read wherever its mask can.
bool layoutCoversCameras(const std::vector<cv::Mat>& weights, const std::vector<cv::Point>& corners,
                         const std::vector<cv::Size>& sizes, const std::vector<cv::Mat>& masks,
                         const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps) {
    // The camera count comes from weights alone, so longer lists are accepted and their extra
    // entries are never read.
    const size_t cameras = weights.size();
    if (corners.size() < cameras || sizes.size() < cameras || masks.size() < cameras || xmaps.size() < cameras ||
        ymaps.size() < cameras)
        return false;
    for (size_t k = 0; k < cameras; ++k)
        if (masks[k].type() != CV_8UC1 || !isFloatMapOf(weights[k], masks[k]) || !isFloatMapOf(xmaps[k], masks[k]) ||
            !isFloatMapOf(ymaps[k], masks[k]))
            return false;
    return true;
}

bool canMakeTable(const cv::Mat& overlap, const std::vector<cv::Mat>& weights, const std::vector<cv::Point>& corners,
                  const std::vector<cv::Size>& sizes, const std::vector<cv::Mat>& masks,
                  const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps, const commYSChart* chart) {
    // The overlap may have at most 32768 rows and columns, so every position from 0 to 32767 fits
    // the record's int16 x and y.
    return chart != nullptr && chart->map != nullptr && overlap.type() == CV_8UC1 &&
           overlap.rows <= kMaxRecordPosition + 1 && overlap.cols <= kMaxRecordPosition + 1 &&
           layoutCoversCameras(weights, corners, sizes, masks, xmaps, ymaps);
}

// The record of one shared pixel, or none when fewer cameras than needed
// cover it and compose there.
bool blendPixel(cv::Point p, int needed, const std::vector<cv::Mat>& weights, const std::vector<cv::Point>& corners,
                const std::vector<cv::Size>& sizes, const std::vector<cv::Mat>& masks, cv::Rect roi,
                const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps, const commYSChart* chart,
                _SphereRH& record) {
    // The record starts value-initialised, and n counts only the slots that are complete.
    record = GenEmptySphereRH_t();
    record.x = static_cast<int16_t>(p.x);
    record.y = static_cast<int16_t>(p.y);
    const int cameras = static_cast<int>(weights.size());
    for (int k = 0; k < cameras; ++k) {
        cv::Point local;
        if (!JudgeAPointIsBelongOneImage(corners, sizes, masks, roi, p, k, local)) continue;
        // The slot at index n is filled before it is counted. When the chart conversion fails, the
        // slot is cleared and n stays the same, so the next covering camera reuses the same slot.
        _SphereRHSlot& slot = record.slots[record.n];
        if (!ReturnTheUnoinCordinate(chart, xmaps[k].at<float>(local), ymaps[k].at<float>(local), &slot.x, &slot.y)) {
            slot = _SphereRHSlot{};
            continue;
        }
        // Only the low 8 bits of the camera index are stored.
        slot.camera = static_cast<uint8_t>(k & 0xFF);
        slot.weight = sphereBlendWeightByte(weights[k].at<float>(local));
        // The scan stops at the needed count, so any further covering cameras are ignored. If the
        // loop ends short of the count, no record is made.
        if (++record.n == needed) return true;
    }
    return false;
}

}  // namespace

_SphereRH GenEmptySphereRH_t() { return _SphereRH{}; }

int8_t sphereBlendWeightByte(float w) {
    // The weight is scaled to 1/128 units, truncated and clamped into 0..127. For example, 0.5
    // gives 64, 1.0 gives 128 and is clamped to 127, and -0.2 gives 0. A NaN fails t > 0 and also
    // gives 0.
    const float t = std::trunc(w * 128.0f);
    if (!(t > 0.f)) return 0;
    return static_cast<int8_t>(t < 127.f ? t : 127.f);
}

std::vector<_SphereRH> sphereBlendRecords(const cv::Mat& overlap, const std::vector<cv::Mat>& weights,
                                          const std::vector<cv::Point>& corners, const std::vector<cv::Size>& sizes,
                                          const std::vector<cv::Mat>& masks, cv::Rect roi,
                                          const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps,
                                          const commYSChart* chart) {
    std::vector<_SphereRH> records;
    if (!canMakeTable(overlap, weights, corners, sizes, masks, xmaps, ymaps, chart)) return records;
    // The scan runs row by row, so the records come out ordered by row and then by column.
    for (int row = 0; row < overlap.rows; ++row) {
        const uint8_t* values = overlap.ptr<uint8_t>(row);
        for (int col = 0; col < overlap.cols; ++col) {
            // Only pixels shared by two or three cameras get records. Every other overlap value,
            // such as 30 for a single camera, is skipped.
            if (values[col] != kSharedByTwo && values[col] != kSharedByThree) continue;
            _SphereRH record;
            if (blendPixel({col, row}, values[col] / kOverlapPerCamera, weights, corners, sizes, masks, roi, xmaps,
                           ymaps, chart, record))
                records.push_back(record);
        }
    }
    return records;
}

std::vector<_SphereRH> sphereBlendBandRecords(const std::vector<_SphereRH>& records, const SphereBlendBand& band) {
    std::vector<_SphereRH> kept;
    for (_SphereRH record : records) {
        if (record.y < band.firstRow || record.y > band.lastRow) continue;
        // The subtraction is done in 64 bits. The band is inclusive, and flip reverses its rows:
        // with firstRow 100, lastRow 199 and y 120, y becomes 20 and then 99 - 20 = 79.
        int64_t y = static_cast<int64_t>(record.y) - band.firstRow;
        if (band.flip) y = (static_cast<int64_t>(band.lastRow) - band.firstRow) - y;
        record.y = static_cast<int16_t>(y);
        kept.push_back(record);
    }
    return kept;
}

int SaveSphereRongHe(const cv::Mat& overlap, const std::vector<cv::Mat>& weights, const std::vector<cv::Point>& corners,
                     const std::vector<cv::Size>& sizes, const std::vector<cv::Mat>& masks, cv::Rect roi,
                     const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps, const commYSChart* chart,
                     const char* dir, int firstRow, int lastRow, bool flip) {
    // This check is repeated so that bad input returns an error code instead of writing an empty
    // table.
    if (!canMakeTable(overlap, weights, corners, sizes, masks, xmaps, ymaps, chart)) return kSphereBlendBadInput;
    std::vector<_SphereRH> band =
        sphereBlendBandRecords(sphereBlendRecords(overlap, weights, corners, sizes, masks, roi, xmaps, ymaps, chart),
                               {firstRow, lastRow, flip});
    // The table points into band's storage, which stays alive until the write has finished.
    const _SphereRHAndInt table{band.data(), static_cast<int32_t>(band.size())};
    WriteSphereRHAndInt_t(&table, dir);
    return table.count;
}

void WriteSphereRHAndInt_t(const _SphereRHAndInt* table, const char* dir) {
    // A count of 0 with null records passes, and both files are written with an empty data file.
    if (table == nullptr || table->count < 0 || (table->count > 0 && table->records == nullptr)) return;
    const WorkFolder work(dir);
    const WorkPath countFile = work.sphereBlendCount(), dataFile = work.sphereBlendRecords();
    if (!countFile.fits() || !dataFile.fits()) return;
    // The count file is written first. If writing it fails, the records file is left as it was.
    if (replaceChartSetFile(countFile, &table->count, sizeof table->count) != 0) return;
    replaceChartSetFile(dataFile, table->records, static_cast<uint64_t>(table->count) * sizeof(_SphereRH));
}

void readSphereRHAndInt_t(const char* dir, _SphereRHAndInt* table) {
    if (table == nullptr) return;
    const WorkFolder work(dir);
    const WorkPath countFile = work.sphereBlendCount(), dataFile = work.sphereBlendRecords();
    int32_t count = 0;
    // The count comes from the head of the count file, and a negative count ends the read with the
    // table untouched.
    if (!countFile.fits() || !dataFile.fits() ||
        pw_readFileHead(countFile.c_str(), &count, sizeof count) != FileIoResult::kOk || count < 0)
        return;
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(_SphereRH);
    _SphereRH* records = nullptr;
    bool exactSize = false;
    // The allocation is made only when the data file holds exactly count records. With a count of
    // 0, no array is allocated.
    const FileIoResult read = pw_readWholeFile(dataFile.c_str(), bytes, [&](size_t size) -> unsigned char* {
        exactSize = size == bytes;
        if (!exactSize || count == 0) return nullptr;
        records = new (std::nothrow) _SphereRH[static_cast<size_t>(count)];
        return reinterpret_cast<unsigned char*>(records);
    });
    // On any failure the array is freed, which is a no-op for null, and the table keeps its old
    // contents.
    if (read != FileIoResult::kOk || !exactSize) {
        delete[] records;
        return;
    }
    // The caller now owns the records array, which was allocated with new[].
    table->records = records;
    table->count = count;
}
