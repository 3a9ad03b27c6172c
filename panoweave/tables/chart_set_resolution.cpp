// Chart sets for another panorama width or lens picture size (see
// chart_set_resolution.h).
#include "tables/chart_set_resolution.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "metadata/work_folder.h"
#include "tables/bilinear_chart_set.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/chart_resize.h"
#include "tables/interface_heads.h"
#include "tables/stitch_handles.h"

namespace {

using BilinearChart = _FinalChartXiShuAndZuoBiao_t;

// The smallest new width and the smallest source side accepted.
constexpr int kMinimumSize = 2;
// Band threads for each chart of a cylinder set's output resize.
constexpr int kOutputThreads = 4;

/* The scale of an output-resolution change, old width over new width,
 * computed in double and kept as float32; a value v becomes
 * trunc(float32(v) / s), held inside the int range. */
class WidthScale {
public:
    // s = old / new; for example 8000 to 4000 gives 2. For v = 3001 the operator gives
    // trunc(1500.5) = 1500, and for v = -3 it gives -1, since truncation goes toward zero. The
    // first test also fails for NaN, which then gives the int32 minimum.
    WidthScale(int oldWidth, int newWidth)
        : s_(static_cast<float>(static_cast<double>(oldWidth) / static_cast<double>(newWidth))) {}
    int32_t operator()(int32_t v) const {
        const double r = std::trunc(static_cast<double>(static_cast<float>(v) / s_));
        if (!(r >= std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
        if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(r);
    }

private:
    float s_;
};

// A chart of the given sizes with a zeroed table (null when there is no room).
BilinearChart newChart(int srcWidth, int srcHeight, int width, int height) {
    // chartTableBytes gives 0 for a size that is not positive, so such a chart comes back with a
    // null table.
    return {srcWidth, srcHeight, width, height,
            static_cast<_Int16_2_uint8*>(allocateChartTable(chartTableBytes(width, height, kBilinearEntryBytes)))};
}

/* *out = old resampled to width x height output entries, on threads band
 * threads (the calling thread for 1). */
int resampledOutput(const BilinearChart& old, int width, int height, int threads, BilinearChart* out) {
    // The size is checked before anything is allocated. Allocation failure and resampling failure
    // both give kChartDataMissing; on a resampling failure the new chart is handed to
    // FreefinalChart.
    if (!chartSizeFits(width, height)) return kChartSetBadSize;
    *out = newChart(old.width_origin, old.height_origin, width, height);
    if (out->entries == nullptr) return kChartDataMissing;
    const bool resampled =
        threads > 1 ? ResizeBilinearChart_outRe_MultiCore(&old, out, threads) : ResizeBilinearChart_outRe(&old, out);
    if (!resampled) FreefinalChart(out, 1);
    return resampled ? 0 : kChartDataMissing;
}

// The output size is old's, so no size check is made here; the new source size is checked by
// changeInputResolution.
int resampledInput(const BilinearChart& old, int srcWidth, int srcHeight, BilinearChart* out) {
    *out = newChart(srcWidth, srcHeight, old.width_out, old.height_out);
    if (out->entries == nullptr) return kChartDataMissing;
    if (ResizeBilinearChart_inRe(&old, out)) return 0;
    FreefinalChart(out, 1);
    return kChartDataMissing;
}

// Each side must be at least kMinimumSize and small enough for 16-bit coordinates.
bool sourceSizeFits(int width, int height) {
    return width >= kMinimumSize && height >= kMinimumSize && chartSourceFits(width, height);
}

// Reads, resamples and writes chart j of a cylinder set at a time.
int rescaleCylinderCharts(const char* src, const char* dst, int count, int newWidth, const WidthScale& scale) {
    // Only one old and one resized chart are held at a time. Each new chart width is the old chart
    // width scaled, and its height is newWidth / 2. Example: 8000 to 4000 turns 3000 x 4000 into
    // 1500 x 2000. The first failure returns its code, and the charts written before it stay in
    // dst.
    for (int j = 0; j < count; ++j) {
        BilinearChartSet old(1), resized(1);
        if (const int code = read_pfinalChart(&old[0], src, j, 1)) return code;
        const int code = resampledOutput(old[0], scale(old[0].width_out), newWidth / 2, kOutputThreads, &resized[0]);
        if (code != 0) return code;
        if (const int written = writeBilinearChartFiles(&resized[0], dst, j)) return written;
    }
    return 0;
}

// The two heads of the input-resolution change.
enum class SetHead { kCylinder, kTwoLens };

// The head is read with the length of its form, and in the two-lens form its source size is
// replaced. Both forms take the chart count from the head's first int32. Every chart is read and
// resampled before the head and the charts are written, so a failure writes nothing to dst.
int changeInputResolution(const char* src, const char* dst, int srcWidth, int srcHeight, SetHead form) {
    if (!sourceSizeFits(srcWidth, srcHeight)) return kChartSetBadSize;
    const int headBytes = form == SetHead::kCylinder ? kCylinderHeadBytes : kTwoLensHeadBytes;
    unsigned char head[kCylinderHeadBytes] = {};
    if (const int code = read_intergerUniversal(src, head, headBytes)) return code;
    if (form == SetHead::kTwoLens) {
        TwoLensHead twoLens;
        std::memcpy(&twoLens, head, sizeof twoLens);
        twoLens.srcWidth = srcWidth;
        twoLens.srcHeight = srcHeight;
        std::memcpy(head, &twoLens, sizeof twoLens);
    }
    int32_t count;
    std::memcpy(&count, head, sizeof count);
    BilinearChartSet old(count), resized(count);
    if (const int code = old.read(src)) return code;
    for (int j = 0; j < count; ++j)
        if (const int code = resampledInput(old[j], srcWidth, srcHeight, &resized[j])) return code;
    if (const int code = write_intergerUniversal(dst, head, headBytes)) return code;
    return resized.write(dst);
}

// Path of a file or folder, or "" when it did not fit.
const char* pathText(const WorkPath& path) { return path.fits() ? path.c_str() : ""; }

// Returns 1 when the source path did not fit, 2 when the destination path did not, and otherwise
// the result of the copy.
int copyFile(const WorkPath& from, const WorkPath& to) {
    enum { kSourceNotRead = 1, kDestinationNotWritten = 2 };
    if (!from.fits()) return kSourceNotRead;
    if (!to.fits()) return kDestinationNotWritten;
    return ReldCopyFileBaseCLangue(from.c_str(), to.c_str());
}

// The first missing file of one set of a stereo pair, as firstCode + its
// place in the order tested; 0 when all are there.
int missingStereoFile(const WorkPath& set, int firstCode) {
    const WorkFolder folder(pathText(set));
    const WorkPath files[] = {folder.chartSetHead(), folder.bilinearChartHeader(0), folder.bilinearChartData(0),
                              folder.bilinearChartHeader(1), folder.bilinearChartData(1)};
    for (int k = 0; k < 5; ++k)
        if (!files[k].fits() || !CCalibration_r::PathFileExists_reld_c(files[k].c_str())) return firstCode + k;
    return 0;
}

/* Runs change on the "l/" sets and, when that succeeded, on the "r/" sets
 * of a stereo pair, after checking the source's files and creating the
 * destination's folders. */
template <class Change>
int changeStereoPair(const char* src, const char* dst, const Change& change) {
    // Both sides' source files are checked before any folder is created. Folders for both sides
    // are created before either side is changed, and a failure on the left side stops the right
    // one from running.
    const WorkFolder from(src), to(dst);
    const WorkPath sets[2][2] = {{from.stereoLeftSet(), to.stereoLeftSet()},
                                 {from.stereoRightSet(), to.stereoRightSet()}};
    if (const int code = missingStereoFile(sets[0][0], kStereoLeftFileMissing)) return code;
    if (const int code = missingStereoFile(sets[1][0], kStereoRightFileMissing)) return code;
    for (const auto& set : sets) CCalibration_r::CreateNecessaryFolder(pathText(set[1]));
    for (const auto& set : sets)
        if (const int code = change(pathText(set[0]), pathText(set[1]))) return code;
    return 0;
}

/* Output resolution from src into dst + "tempFolderRELD/", then input
 * resolution from there into dst. */
template <class Output, class Input>
int changeBothResolutions(const char* dst, const Output& output, const Input& input) {
    // The output change writes into the work folder inside dst, and the input change reads from
    // there into dst. A failed output change returns without running the input change.
    const WorkPath work = WorkFolder(dst).resolutionWorkFolder();
    if (!work.fits()) return kHeadNotCreated;
    CCalibration_r::CreateNecessaryFolder(work.c_str());
    if (const int code = output(work.c_str())) return code;
    return input(work.c_str());
}

}  // namespace

// Every chart is rescaled and written before the head, so the head appears only after all charts
// succeed. Seams use the same scale as the widths. Example: 8000 to 4000 turns seam 2500 into
// 1250, and the new height is newWidth / 2.
int SuoFang2TouChart_outReso(const char* src, const char* dst, int newWidth) {
    if (newWidth < kMinimumSize) return kChartSetBadSize;
    CylinderHead old{};
    if (const int code = readCylinderHead(src, &old)) return code;
    if (old.width < 1) return kHeadShort;
    const WidthScale scale(old.width, newWidth);
    CylinderHead head{};
    head.count = old.count;
    head.width = newWidth;
    head.height = newWidth / 2;
    for (int j = 0; j < old.count; ++j) head.seams[j] = {scale(old.seams[j].seamA), scale(old.seams[j].seamB)};
    if (const int code = rescaleCylinderCharts(src, dst, old.count, newWidth, scale)) return code;
    return writeCylinderHead(dst, head);
}

// The whole set is read first and each chart is resampled on the calling thread. The scale is
// based on stripHeight, each chart's height becomes newWidth, and the head is written before the
// charts.
int SuoFang2TouChart_outReso_Way2(const char* src, const char* dst, int newWidth) {
    if (newWidth < kMinimumSize) return kChartSetBadSize;
    TwoLensHead old{};
    if (const int code = readTwoLensHead(src, &old)) return code;
    if (old.stripHeight < 1) return kHeadShort;
    BilinearChartSet charts(old.count), resized(old.count);
    if (const int code = charts.read(src)) return code;
    const WidthScale scale(old.stripHeight, newWidth);
    for (int j = 0; j < old.count; ++j)
        if (const int code = resampledOutput(charts[j], scale(charts[j].width_out), newWidth, 1, &resized[j]))
            return code;
    TwoLensHead head = old;
    head.stripHeight = newWidth;
    head.seamA = scale(old.seamA);
    head.seamB = scale(old.seamB);
    // Summed in 64 bits from chart 0's width only. Example: seamA 100, width 1500, seamB 1400 give
    // 100 + 1500 - 1 - 1400 = 199.
    head.stripWidth = static_cast<int32_t>(static_cast<int64_t>(head.seamA) + resized[0].width_out - 1 - head.seamB);
    if (const int code = writeTwoLensHead(dst, head)) return code;
    return resized.write(dst);
}

int SuoFang2TouChart_InputReso(const char* src, const char* dst, int srcWidth, int srcHeight) {
    return changeInputResolution(src, dst, srcWidth, srcHeight, SetHead::kCylinder);
}

int SuoFang2TouChart_InputReso_Way2(const char* src, const char* dst, int srcWidth, int srcHeight) {
    return changeInputResolution(src, dst, srcWidth, srcHeight, SetHead::kTwoLens);
}

// The per-camera top charts are copied unchanged; only the head's map size changes. mapHeight is
// angleSpan x newWidth / 360 rounded up to a multiple of 4. Example: 30 and 4000 give 333, then
// (333 + 3) & ~3 = 336. A negative result or one beyond int32 is refused before anything is
// written.
int SuoFang_FixTop_outReso(const char* src, const char* dst, int newWidth) {
    if (newWidth < kMinimumSize) return kChartSetBadSize;
    _ForDingBu2MuPinjie head{};
    if (const int code = read_DB_intergerUniversal(src, &head, kZenithHeadBytes)) return code;
    const int64_t mapHeight = (static_cast<int64_t>(head.angleSpan) * newWidth / 360 + 3) & ~int64_t{3};
    if (mapHeight < 0 || mapHeight > std::numeric_limits<int32_t>::max()) return kChartSetBadSize;
    head.mapWidth = newWidth;
    head.mapHeight = static_cast<int32_t>(mapHeight);
    if (const int code = write_DB_intergerUniversal(dst, &head, kZenithHeadBytes)) return code;
    const WorkFolder from(src), to(dst);
    for (int i = 0; i < head.cameraCount; ++i) {
        if (const int code = copyFile(from.topChartHeader(i), to.topChartHeader(i))) return code;
        if (const int code = copyFile(from.topChartData(i), to.topChartData(i))) return code;
    }
    return 0;
}

// The top view is resized only after the cylinder set succeeded, and only the cylinder set's code
// is returned.
int CCalibration_r::SuoF2DStitchC_2_cam_outReso(const char* src, const char* dst, int newWidth) {
    const int code = SuoFang2TouChart_outReso(src, dst, newWidth);
    // A set without a top view is the usual case: its result is not a failure of the set.
    if (code == 0) SuoFang_FixTop_outReso(src, dst, newWidth);
    return code;
}

// Output resize, top view included, into the work folder, then input resize from there into dst.
int CCalibration_r::AnyInputOutputResolutionChange_2D(const char* src, const char* dst, int srcWidth, int srcHeight,
                                                      int newWidth) {
    return changeBothResolutions(
        dst, [&](const char* work) { return SuoF2DStitchC_2_cam_outReso(src, work, newWidth); },
        [&](const char* work) { return SuoFang2TouChart_InputReso(work, dst, srcWidth, srcHeight); });
}

int CCalibration_r::AnyInputOutputResolutionChange_2DWay2(const char* src, const char* dst, int srcWidth, int srcHeight,
                                                          int newWidth) {
    return changeBothResolutions(
        dst, [&](const char* work) { return SuoFang2TouChart_outReso_Way2(src, work, newWidth); },
        [&](const char* work) { return SuoFang2TouChart_InputReso_Way2(work, dst, srcWidth, srcHeight); });
}

// The stereo pair is resized first in output and then in input, going through the work folder.
int CCalibration_r::AnyInputOutputResolutionChange_3D(const char* src, const char* dst, int srcWidth, int srcHeight,
                                                      int newWidth) {
    return changeBothResolutions(
        dst, [&](const char* work) { return SuoFang3DStitchChart_outPUTResolution(src, work, newWidth); },
        [&](const char* work) { return SuoFang3DStitchChart_inPUTResolution(work, dst, srcWidth, srcHeight); });
}

// The width is checked before any file of either side is read. Each side is handled like a 2D set,
// top view included.
int CCalibration_r::SuoFang3DStitchChart_outPUTResolution(const char* src, const char* dst, int newWidth) {
    if (newWidth < kStereoMinimumWidth) return kChartSetBadSize;
    return changeStereoPair(src, dst, [this, newWidth](const char* from, const char* to) {
        return SuoF2DStitchC_2_cam_outReso(from, to, newWidth);
    });
}

// The new source size is checked by changeInputResolution on each side.
int CCalibration_r::SuoFang3DStitchChart_inPUTResolution(const char* src, const char* dst, int srcWidth,
                                                         int srcHeight) {
    return changeStereoPair(src, dst, [srcWidth, srcHeight](const char* from, const char* to) {
        return SuoFang2TouChart_InputReso(from, to, srcWidth, srcHeight);
    });
}

// Each of these entries builds a temporary CCalibration_r and forwards to it.
int cppInterface::SuoFang_2D_StitchChart_OUTPUTResolution(const char* src, const char* dst, int newWidth) {
    CCalibration_r calibration;
    return calibration.SuoF2DStitchC_2_cam_outReso(src, dst, newWidth);
}

int cppInterface::SuoFang_2D_StitchChart_OUTPUTResolution_WAY_2(const char* src, const char* dst, int newWidth) {
    return SuoFang2TouChart_outReso_Way2(src, dst, newWidth);
}

int cppInterface::AnyInputOutputResolutionChange_2D(const char* src, const char* dst, int srcWidth, int srcHeight,
                                                    int newWidth) {
    CCalibration_r calibration;
    return calibration.AnyInputOutputResolutionChange_2D(src, dst, srcWidth, srcHeight, newWidth);
}

int cppInterface::AnyInputOutputResolutionChange_2D_WAY_2(const char* src, const char* dst, int srcWidth, int srcHeight,
                                                          int newWidth) {
    CCalibration_r calibration;
    return calibration.AnyInputOutputResolutionChange_2DWay2(src, dst, srcWidth, srcHeight, newWidth);
}

int cppInterface::AnyInputOutputResolutionChange_3D(const char* src, const char* dst, int srcWidth, int srcHeight,
                                                    int newWidth) {
    CCalibration_r calibration;
    return calibration.AnyInputOutputResolutionChange_3D(src, dst, srcWidth, srcHeight, newWidth);
}

// The general form uses the stereo path.
int cppInterface::AnyInputOutputResolutionChange(const char* src, const char* dst, int srcWidth, int srcHeight,
                                                 int newWidth) {
    return AnyInputOutputResolutionChange_3D(src, dst, srcWidth, srcHeight, newWidth);
}

int cppInterface::SuoFang3DStitchChart_outPUTResolution(const char* src, const char* dst, int newWidth) {
    CCalibration_r calibration;
    return calibration.SuoFang3DStitchChart_outPUTResolution(src, dst, newWidth);
}

int cppInterface::SuoFang3DStitchChart_inPUTResolution(const char* src, const char* dst, int srcWidth, int srcHeight) {
    CCalibration_r calibration;
    return calibration.SuoFang3DStitchChart_inPUTResolution(src, dst, srcWidth, srcHeight);
}
