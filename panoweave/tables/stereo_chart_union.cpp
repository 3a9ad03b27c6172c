// Stereo union of two chart sets (see CCalibration_r in calibration_r.h).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "metadata/work_folder.h"
#include "tables/bilinear_chart_set.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/chart_surgery.h"
#include "tables/interface_heads.h"

namespace {

// One half of the pair: its head and charts.
struct StereoHalf {
    CylinderHead head{};
    BilinearChartSet charts;
    explicit StereoHalf(int cameras) : charts(cameras) {}
};

/* count indices spread over first .. last: (last - first) k / count + first
 * for k = 1 .. count (integer division). */
std::vector<int> spreadIndices(int first, int last, int count) {
    std::vector<int> indices;
    for (int k = 1; k <= count; ++k) indices.push_back(static_cast<int>(int64_t{last - first} * k / count + first));
    return indices;
}

// Every chart of the half without the listed rows (rows) or columns.
enum class Cut { kRows, kColumns };
int cutEvery(BilinearChartSet& charts, int i, const std::vector<int>& indices, Cut cut) {
    _FinalChartXiShuAndZuoBiao_t kept{};
    const bool done = cut == Cut::kRows ? DeleteSeveralHang(indices, &charts[i], &kept)
                                        : DeleteSeveralLie(indices, &charts[i], &kept);
    if (!done) return kChartDataMissing;
    charts.replace(i, kept);
    return 0;
}

int32_t lowered(int32_t v, int64_t by) { return static_cast<int32_t>(std::max<int64_t>(v - by, INT32_MIN)); }

/* Narrows the wider half by q columns a camera, spread between 1/8 and 7/8
 * of each chart; each seam end drops by q. A chart with fewer than q columns
 * between those places cannot lose as many (kChartDataMissing). */
int narrow(StereoHalf& half, int64_t q, int width) {
    for (int j = 0; j < half.charts.size(); ++j) {
        const int w = half.charts[j].width_out, first = w / 8, last = static_cast<int>(int64_t{7} * w / 8);
        if (q > last - first) return kChartDataMissing;
        if (const int code = cutEvery(half.charts, j, spreadIndices(first, last, static_cast<int>(q)), Cut::kColumns))
            return code;
        half.head.seams[j].seamA = lowered(half.head.seams[j].seamA, q);
    }
    half.head.width = width;
    return 0;
}

/* Lowers a half to height rows by deleting its extra rows e, spread as
 * trunc((its height - 20) k / e + 10.0) for k = 1 .. e. A chart of no more
 * than e rows cannot lose as many (kChartDataMissing). */
int lower(StereoHalf& half, int height) {
    const int e = half.head.height - height;
    if (e == 0) return 0;
    for (int j = 0; j < half.charts.size(); ++j)
        if (half.charts[j].height_out <= e) return kChartDataMissing;
    std::vector<int> rows;
    for (int k = 1; k <= e; ++k) rows.push_back(static_cast<int>(int64_t{half.head.height - 20} * k / e + 10));
    for (int j = 0; j < half.charts.size(); ++j)
        if (const int code = cutEvery(half.charts, j, rows, Cut::kRows)) return code;
    half.head.height = height;
    return 0;
}

int writeHalf(const StereoHalf& half, const WorkPath& folder) {
    if (!folder.fits()) return kHeadNotCreated;
    CCalibration_r::CreateNecessaryFolder(folder.c_str());
    if (const int code = writeCylinderHead(folder.c_str(), half.head)) return code;
    return half.charts.write(folder.c_str());
}

int unionOfHalves(const char* leftFolder, const char* rightFolder, const char* outFolder, int cameras) {
    StereoHalf halves[2] = {StereoHalf(cameras), StereoHalf(cameras)};
    // A head that cannot be read stays zero, and so has the wrong count.
    readCylinderHead(leftFolder, &halves[0].head);
    readCylinderHead(rightFolder, &halves[1].head);
    for (const StereoHalf& half : halves)
        if (half.head.count != cameras) return kUnionBadCameraCount;
    for (int i = 0; i < cameras; ++i)
        for (int side = 0; side < 2; ++side)
            if (const int code = read_pfinalChart(&halves[side].charts[i], side == 0 ? leftFolder : rightFolder, i, 1))
                return code;
    const int width = std::min(halves[0].head.width, halves[1].head.width), height = width / 2;
    if (width < 1) return kHeadShort;
    if (halves[0].head.width != halves[1].head.width) {
        const int wider = halves[0].head.width > width ? 0 : 1;
        const int64_t d = int64_t{halves[wider].head.width} - width;
        if (d % cameras != 0) return wider == 0 ? kUnionLeftWider : kUnionRightWider;
        if (const int code = narrow(halves[wider], d / cameras, width)) return code;
    }
    for (StereoHalf& half : halves)
        if (half.head.height < height) return kUnionTooLow;
    for (StereoHalf& half : halves)
        if (const int code = lower(half, height)) return code;
    const WorkFolder out(outFolder);
    if (const int code = writeHalf(halves[0], out.stereoLeftSet())) return code;
    return writeHalf(halves[1], out.stereoRightSet());
}

}  // namespace

int CCalibration_r::ThreeDimentionChartUnion(const char* leftFolder, const char* rightFolder, const char* outFolder) {
    return unionOfHalves(leftFolder, rightFolder, outFolder, 2);
}

int CCalibration_r::ThreeDimentionChartUnion_shengji_4tou(const char* leftFolder, const char* rightFolder,
                                                          const char* outFolder) {
    return unionOfHalves(leftFolder, rightFolder, outFolder, 4);
}
