/* The low-memory lens-row road (pipeline360_api.h): lens pictures wait in
 * array-image temp files and charts in the chart folder; one lens picture
 * and one chart are in memory at a time besides the panorama, which is
 * spilled to its temp file while each pair of seam workers runs. */
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "blending/flow_store.h"
#include "imagecore/array_image.h"
#include "imagecore/forked_job.h"
#include "imagecore/stitching_settings.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/lens_row_geometry.h"
#include "pipeline360/low_memory_flow_jobs.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/worker_failures.h"
#include "pipeline360/zenith_fusion.h"
#include "stitchers/row_shifts.h"
#include "stitchers/zenith_repair.h"
#include "tables/chart_files.h"

namespace {

constexpr int kTempFileUnreadable = 1314;  // a lens temp file or the spilled panorama
constexpr int kRecordUnusable = 3333;      // a record whose lens row cannot be laid out
constexpr int kJobSlots = 2;

using Progress = void (*)(int);
using PanoramaBuffer = std::unique_ptr<unsigned char, decltype(&std::free)>;

PanoramaBuffer noPanorama() { return PanoramaBuffer(nullptr, &std::free); }

// A lens picture read from its temp file, released when it goes.
class LensPicture {
public:
    LensPicture() = default;
    ~LensPicture() { ReleaseArrayImage_core(&image_); }
    LensPicture(const LensPicture&) = delete;
    LensPicture& operator=(const LensPicture&) = delete;

    int read(int lens) { return ReadArrayImage_core_LIMITMEMORY(&image_, lens); }
    // The picture is the chart's source: its table only points inside that.
    bool fits(const _FinalChartXiShuAndZuoBiao_t& chart) const {
        return image_.width == chart.width_origin && image_.height == chart.height_origin;
    }
    unsigned char* data() const { return image_.data; }
    int stride() const { return image_.width * 3; }

private:
    _ArrayImage image_{};
};

// Road state: the record, the band widths, the panorama and the two job slots.
struct LowMemoryRoad {
    LowMemoryRoad(_interface_rgb_bilinear& rec, int halfWidth, int margin, int mode, char* flowFolder, Progress report)
        : record(rec),
          w(halfWidth),
          e(margin),
          flowMode(mode),
          folder(flowFolder),
          progress(report),
          width(rec.head.width),
          height(rec.head.height) {}

    _interface_rgb_bilinear& record;
    int w;
    int e;
    int flowMode;
    char* folder;
    Progress progress;
    int width;
    int height;
    LensRowJobs layout;
    PanoramaBuffer pano = noPanorama();
    cv::Mat bandA[kJobSlots];
    cv::Mat bandB[kJobSlots];
    IplImage headerA[kJobSlots];
    IplImage headerB[kJobSlots];
    _limit_op_jiasu_ele jobs[kJobSlots];
    int lastChartWidth = 0;
    // Failures of the seam and zenith workers during the road.
    WorkerFailureWatch workers;

    void report(int value) const {
        if (progress != nullptr) progress(value);
    }
};

/* Chart i with its table, read from the chart folder when it has none;
 * *loaded tells whether this read it (and so frees it after use). */
int loadChart(_interface_rgb_bilinear& record, int lens, bool* loaded) {
    _FinalChartXiShuAndZuoBiao_t& chart = record.charts[lens];
    *loaded = false;
    if (chart.entries != nullptr) return 0;
    const int code = read_pfinalChart(&chart, _8kMosaicHandlePath_stitch, lens, 1);
    if (code != 0) {
        freeChartTable(&chart);
        return code;
    }
    *loaded = true;
    return 0;
}

// Reads lens i's picture and its chart; the code of what failed, else 0.
int loadLens(_interface_rgb_bilinear& record, int lens, LensPicture& picture, bool* chartLoaded) {
    if (picture.read(lens) != 0) return kTempFileUnreadable;
    const int code = loadChart(record, lens, chartLoaded);
    if (code != 0) return code;
    if (picture.fits(record.charts[lens])) return 0;
    if (*chartLoaded) freeChartTable(&record.charts[lens]);
    return kTempFileUnreadable;
}

void remapInto(_interface_rgb_bilinear& record, int lens, const LensPicture& picture, ReldRect chartRect,
               unsigned char* dst, int dstStride, ReldRect dstRect) {
    Get_Part_Img_Multi_bilinear_multiCore_2019(&record.charts[lens], picture.data(), picture.stride(), chartRect, dst,
                                               dstStride, dstRect, 1.0f, 1.0f, 1.0f, 0, 4);
}

ReldRect wholeOf(const cv::Mat& m) { return {0, 0, m.cols, m.rows}; }

/* Reads lens `lens` and its chart, remaps its strip into the panorama when
 * one is given and bandRect into band, then frees the picture and the
 * chart's table when this read it. 0 or the code of what could not be
 * read. */
int remapLens(LowMemoryRoad& road, int lens, const _Get_Part_ImgData_bilinear* strip, ReldRect bandRect,
              cv::Mat& band) {
    LensPicture picture;
    bool chartLoaded = false;
    const int code = loadLens(road.record, lens, picture, &chartLoaded);
    if (code != 0) return code;
    if (lens + 1 == road.record.head.count) road.lastChartWidth = road.record.charts[lens].width_out;
    YanseNewWay_2Tou_360_biLinear = 0;
    if (strip != nullptr)
        remapInto(road.record, lens, picture, strip->chartRect, road.pano.get(), road.width * 3, strip->dstRect);
    remapInto(road.record, lens, picture, bandRect, band.data, static_cast<int>(band.step), wholeOf(band));
    if (chartLoaded) freeChartTable(&road.record.charts[lens]);
    return 0;
}

// Lens i's strip and its side of seam i (band A), then lens i + 1's side (band B).
int remapSeamSides(LowMemoryRoad& road, int lens, int slot, int* counter) {
    const _RH_Data_struct_bilinear& seam = road.layout.seams[lens];
    int code = remapLens(road, lens, &road.layout.strips[lens], seam.rectA, road.bandA[slot]);
    if (code != 0) return code;
    *counter += 2;
    road.report(34 + *counter);
    const int next = lens + 1 < road.record.head.count ? lens + 1 : 0;
    return remapLens(road, next, nullptr, seam.rectB, road.bandB[slot]);
}

void fillJob(LowMemoryRoad& road, int lens, int slot) {
    _limit_op_jiasu_ele& job = road.jobs[slot];
    job.imgA = &road.headerA[slot];
    job.imgB = &road.headerB[slot];
    const int flowPara[5] = {2 * road.w, road.e, 0, 0, 0};
    std::copy(flowPara, flowPara + 5, job.flowPara);
    job.dstStride = road.width * 3;
    job.dstRect = road.layout.seams[lens].outputRect;
    job.memSlot = lens;
    job.flowMode = road.flowMode;
    job.flowFolder = road.folder;
}

/* Spills the panorama, runs the first count jobs on a thread each (inline
 * when one cannot start), reads the panorama back and copies the results
 * into it. 0, kWorkerFailed when a job failed, or the spill file's code. */
int runJobs(LowMemoryRoad& road, int count) {
    WriteFinalImage_LIMITMEMORY(road.pano.get(), road.width, road.height);
    road.pano.reset();
    {
        ForkedJob threads[kJobSlots];
        for (int k = 0; k < count; ++k) {
            _limit_op_jiasu_ele* job = &road.jobs[k];
            threads[k].start([job] { ThreadProc_limitMem_op_speed_core(job); });
        }
        joinNotingFailures(threads, static_cast<size_t>(count));
    }
    road.pano.reset(ReadFinalImage_LIMITMEMORY(road.width, road.height));
    for (int k = 0; k < kJobSlots; ++k) {
        if (road.pano && k < count) last_step_copyPano2Big(&road.jobs[k], road.pano.get(), road.width, road.height);
        road.jobs[k].result.release();
    }
    return road.workers.result(road.pano ? 0 : kTempFileUnreadable);
}

int stitchLensRow(LowMemoryRoad& road) {
    const int lenses = road.record.head.count;
    int counter = 0;
    for (int i = 0; i < lenses; ++i) {
        const int slot = i % kJobSlots;
        road.bandA[slot].setTo(cv::Scalar::all(0));
        road.bandB[slot].setTo(cv::Scalar::all(0));
        int code = remapSeamSides(road, i, slot, &counter);
        if (code != 0) return code;
        fillJob(road, i, slot);
        // Seams run in pairs; with an odd lens count the last runs alone.
        const bool pairDone = slot == kJobSlots - 1, lastAlone = i + 1 == lenses && slot == 0;
        if (pairDone || lastAlone) code = runJobs(road, slot + 1);
        if (code != 0) return code;
        counter += 3;
        road.report(34 + counter);
    }
    return 0;
}

// The zenith from lenses 0 and 2 fused into the panorama's top rows.
int repairZenith(LowMemoryRoad& road) {
    _ForDingBu2MuPinjie& top = road.record.topRepair;
    WriteFinalImage_LIMITMEMORY(road.pano.get(), road.width, road.height);
    road.pano.reset();
    init_mem();
    {
        LensPicture lens0, lens2;
        if (lens0.read(0) != 0 || lens2.read(2) != 0) return kTempFileUnreadable;
        if (top.sphereMapX == nullptr || top.sphereMapY == nullptr) {
            const int code = load_dingbu_some_memory(&top, _8kMosaicHandlePath_stitch);
            if (code != 0) return code;
        }
        // A plane the top fusion would refuse gives no top to fuse.
        if (!lens0.fits(top.topCharts[0]) || !lens2.fits(top.topCharts[1]) || !zenithPlaneUsable(top))
            return kTempFileUnreadable;
        unsigned char* pictures[2] = {lens0.data(), lens2.data()};
        int strides[2] = {lens0.stride(), lens2.stride()};
        ForK4DingBuFusion(pictures, strides, &top, road.flowMode, road.folder);
        road.report(60);
    }
    const cv::Mat cap = zenithCapFromPlane(top);
    release_dingbu_some_memory(&top);
    road.report(62);
    road.pano.reset(
        ForK4DingBuFusionWithBigImg_LIMITMEMORY(cap, road.height, road.width, &top, road.flowMode, road.folder));
    return road.workers.result(road.pano ? 0 : kTempFileUnreadable);
}

// Layout of the strips and seam bands, through the in-memory road's own.
bool layOut(LowMemoryRoad& road) {
    unsigned char* noPictures[kMaxChartCameras] = {};
    int strides[kMaxChartCameras] = {};
    const LensRowPictures io{noPictures, strides, nullptr, road.width * 3};
    return buildLensRowJobs(road.record, {road.w, road.e}, io, LensRowGains(), &road.layout);
}

bool allocate(LowMemoryRoad& road) {
    const int64_t bytes = static_cast<int64_t>(road.width) * road.height * 3;
    if (road.width < 1 || road.height < 1 || bytes > INT32_MAX) return false;
    road.pano.reset(static_cast<unsigned char*>(std::calloc(static_cast<size_t>(bytes), 1)));
    if (!road.pano) return false;
    for (int k = 0; k < kJobSlots; ++k) {
        road.bandA[k] = cv::Mat::zeros(road.height, 2 * road.w + road.e, CV_8UC3);
        road.bandB[k] = cv::Mat::zeros(road.height, 2 * road.w + road.e, CV_8UC3);
        road.headerA[k] = cvIplImage(road.bandA[k]);
        road.headerB[k] = cvIplImage(road.bandB[k]);
    }
    return true;
}

// The panorama turned so that its column 0 is where the caller expects it.
void turnToFront(LowMemoryRoad& road) {
    const int lenses = road.record.head.count;
    const int64_t seamA = road.record.head.seams[lenses - 1].seamA;
    int64_t shift = (road.width / 2 - (seamA - road.lastChartWidth / 2)) % road.width;
    if (shift < 0) shift += road.width;
    LeftMoveAImg(road.pano.get(), road.width * 3, road.width, road.height, static_cast<int>(shift));
}

int runRoad(LowMemoryRoad& road) {
    road.report(34);
    if (!layOut(road) || road.w < 1 || road.e < 1) return kRecordUnusable;
    if (!allocate(road)) return kTempFileUnreadable;
    int code = stitchLensRow(road);
    if (code != 0) return code;
    for (int k = 0; k < kJobSlots; ++k) {
        road.bandA[k].release();
        road.bandB[k].release();
    }
    RightMoveAImg(road.pano.get(), road.width * 3, road.width, road.height, road.w + road.e);
    if (road.record.topRepair.opened == 1) code = repairZenith(road);
    if (code != 0) return code;
    turnToFront(road);
    road.report(70);
    return 0;
}

}  // namespace

unsigned char* do360Stitching_BaseOpticalFlow_LIMITMEMORY_core_Fase(_interface_rgb_bilinear* record, int w, int e,
                                                                    int* error, void (*progress)(int), int flowMode,
                                                                    char* folder) {
    unsigned char* result = nullptr;
    const int code = guardedCode([&] {
        if (record == nullptr) return kRecordUnusable;
        LowMemoryRoad road(*record, w, e, flowMode, folder, progress);
        const int roadCode = runRoad(road);
        if (roadCode == 0) result = road.pano.release();
        return roadCode;
    });
    if (error != nullptr && result == nullptr) *error = code;
    return result;
}
