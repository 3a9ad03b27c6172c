/* The stitching drivers of a lens-row cylinder handle (pipeline360_api.h):
 * each makes sure the charts are in memory, runs one lens-row process into
 * the caller's panorama, optionally repairs its top from the zenith, and
 * turns its rows so that the wanted column comes to the front. */
#include <algorithm>
#include <cstdint>

#include "blending/flow_store.h"
#include "imagecore/stitching_settings.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/handle_state.h"
#include "pipeline360/lens_row_waves.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/worker_failures.h"
#include "pipeline360/zenith_fusion.h"
#include "stitchers/row_shifts.h"
#include "stitchers/zenith_repair.h"
#include "tables/chart_files.h"

namespace {

// Panoramas this wide or wider keep only their chart headers after the open.
constexpr int kOnDemandWidth = 4000;
// Lenses the zenith repair reads: pictures 0 and 2.
constexpr int kZenithLenses = 3;

int chartCount(const _interface_rgb_bilinear& cylinder) { return std::clamp(cylinder.head.count, 0, kMaxChartCameras); }

bool keepsOnlyHeaders(const _interface_rgb_bilinear& cylinder) { return cylinder.head.width >= kOnDemandWidth; }

void freeEveryTable(_interface_rgb_bilinear& cylinder) {
    for (int i = 0; i < chartCount(cylinder); ++i) freeChartTable(&cylinder.charts[i]);
}

/* The chart tables of one driver call that reads charts on demand, on a
 * cylinder that keeps only its headers: the missing ones are read from the
 * remembered chart folder by load(), and every table is freed when the
 * call ends. A narrow panorama keeps its tables from the open, and a
 * driver that takes the charts as they are reads and frees nothing. */
class ChartsForTheCall {
public:
    ChartsForTheCall(_interface_rgb_bilinear& cylinder, bool onDemand)
        : cylinder_(cylinder), freeAtEnd_(onDemand && keepsOnlyHeaders(cylinder)) {}
    ~ChartsForTheCall() { release(); }
    ChartsForTheCall(const ChartsForTheCall&) = delete;
    ChartsForTheCall& operator=(const ChartsForTheCall&) = delete;

    /* 0, or the reader's code: then the tables read here are freed again,
     * those present before are kept. Without a remembered folder nothing
     * is read, and the call stitches with the tables present. */
    int load() {
        if (!freeAtEnd_ || _8kMosaicHandlePath[0] == '\0') return 0;
        bool readHere[kMaxChartCameras] = {};
        for (int i = 0; i < chartCount(cylinder_); ++i) {
            _FinalChartXiShuAndZuoBiao_t& chart = cylinder_.charts[i];
            if (chart.entries != nullptr) continue;
            readHere[i] = true;
            const int code = read_pfinalChart(&chart, _8kMosaicHandlePath, i, 1);
            if (code == 0) continue;
            for (int k = 0; k <= i; ++k)
                if (readHere[k]) freeChartTable(&cylinder_.charts[k]);
            freeAtEnd_ = false;
            return code;
        }
        return 0;
    }
    // Frees every table of a cylinder that keeps only its headers, now.
    void release() {
        if (freeAtEnd_) freeEveryTable(cylinder_);
        freeAtEnd_ = false;
    }

private:
    _interface_rgb_bilinear& cylinder_;
    bool freeAtEnd_;
};

// The callback of a driver, which may be absent.
struct DriverProgress {
    void (*callback)(int) = nullptr;
    void operator()(int value) const {
        if (callback != nullptr) callback(value);
    }
};

/* The panorama of a lens-row driver: the process's output and its size,
 * and the failures of the workers the call has started so far. */
struct LensRowRun {
    _interface_rgb_bilinear& cylinder;
    LensRowPictures io;
    LensRowBands bands;
    const WorkerFailureWatch& workers;

    int width() const { return cylinder.head.width; }
    int height() const { return cylinder.head.height; }
    void turnRight(int columns) const { RightMoveAImg(io.output, io.outputStride, width(), height(), columns); }
    void turnLeft(int columns) const { LeftMoveAImg(io.output, io.outputStride, width(), height(), columns); }
    /* Left by the front turn W / 2 - s with s = seamA[N-1] - chartW[N-1] / 2,
     * so that the front camera's middle comes to the panorama's middle. */
    void turnToFront() const {
        const int last = chartCount(cylinder) - 1;
        if (last < 0 || width() < 1) return;
        const int64_t s = int64_t{cylinder.head.seams[last].seamA} - cylinder.charts[last].width_out / 2;
        turnLeft(static_cast<int>((width() / 2 - s) % width()));
    }
};

enum class ChartLoading { kAsTheyAre, kOnDemand };

/* Runs stitch(run) on the opened cylinder of h after the checks every
 * lens-row driver makes, with the charts read for the call when asked.
 * stitch's code, or kWorkerFailed when a worker failed on the way. */
template <class Stitch>
int driveLensRow(Stitching360* h, const LensRowPictures& io, const LensRowBands& bands, ChartLoading loading,
                 Stitch&& stitch) {
    _interface_rgb_bilinear* cylinder = openedCylinderOf(h);
    if (cylinder == nullptr) return kHandleOfAnotherKind;
    if (!lensRowPicturesGiven(io)) return kNothingToStitch;
    return guardedCode([&] {
        ChartsForTheCall charts(*cylinder, loading == ChartLoading::kOnDemand);
        if (const int code = charts.load()) return code;
        const WorkerFailureWatch workers;
        LensRowRun run{*cylinder, io, bands, workers};
        const int code = stitch(run, charts);
        return workers.result(code);
    });
}

void runCommonBuffer(const LensRowRun& run, unsigned char colourOn) {
    Proc_A360_OpticalF_GongRH(&run.cylinder, run.io.pictures, run.io.strides, run.io.output, run.io.outputStride,
                              colourOn, 1, run.bands.halfWidth, run.bands.margin, nullptr, 100);
}

void runOpticalFlow(const LensRowRun& run, unsigned char colourOn, int progressTotal, double* gains) {
    Proc_A360_OpticalF_Bil(&run.cylinder, run.io.pictures, run.io.strides, run.io.output, run.io.outputStride, colourOn,
                           run.bands.halfWidth, run.bands.margin, nullptr, progressTotal, 0, 1, gains);
}

/* Pictures 0 and 2 for the zenith, as given or, with gains, as copies
 * scaled by their lens's gain (the caller's pictures stay as they are). */
class ZenithPictures {
public:
    ZenithPictures(const LensRowPictures& io, const _ForDingBu2MuPinjie& top, const double* gains) {
        for (int k = 0; k < 2; ++k) {
            const int lens = 2 * k;
            pictures_[k] = io.pictures[lens];
            strides_[k] = io.strides[lens];
            if (gains == nullptr) continue;
            const cv::Mat given(top.srcHeight, top.srcWidth, CV_8UC3, io.pictures[lens], io.strides[lens]);
            copies_[k] = given.clone();
            const auto g = static_cast<float>(gains[lens]);
            YS_a_Image(copies_[k].data, static_cast<int>(copies_[k].step), top.srcWidth, top.srcHeight, g, g, g);
            pictures_[k] = copies_[k].data;
            strides_[k] = static_cast<int>(copies_[k].step);
        }
    }
    unsigned char** pictures() { return pictures_; }
    int* strides() { return strides_; }

private:
    cv::Mat copies_[2];
    unsigned char* pictures_[2] = {};
    int strides_[2] = {};
};

bool hasSource(const _FinalChartXiShuAndZuoBiao_t& chart, int width, int height) {
    return chart.width_origin == width && chart.height_origin == height;
}

/* The zenith can be repaired from the given pictures: an open zenith
 * record, pictures 0 and 2 given, and lens charts 0 and 2 made for
 * pictures of the record's size. */
bool zenithWanted(const LensRowRun& run) {
    const _interface_rgb_bilinear& c = run.cylinder;
    const _ForDingBu2MuPinjie& top = c.topRepair;
    return top.opened == 1 && chartCount(c) >= kZenithLenses && run.io.pictures[0] != nullptr &&
           run.io.pictures[2] != nullptr && top.srcWidth > 0 && top.srcHeight > 0 &&
           hasSource(c.charts[0], top.srcWidth, top.srcHeight) && hasSource(c.charts[2], top.srcWidth, top.srcHeight);
}

// The loaded zenith charts read pictures of the record's size.
bool zenithChartsFitThePictures(const _ForDingBu2MuPinjie& top) {
    return hasSource(top.topCharts[0], top.srcWidth, top.srcHeight) &&
           hasSource(top.topCharts[1], top.srcWidth, top.srcHeight);
}

/* Fuses the zenith of pictures 0 and 2 into the top rows of the panorama.
 * The zenith charts and maps are read from the remembered chart folder
 * when absent and freed after use. 0, or the zenith loader's code or
 * kWorkerFailed with the panorama as it was; a plane that cannot be formed
 * is skipped. A worker that failed before, in the lens row or the plane,
 * ends it before the strip. */
int repairZenith(const LensRowRun& run, const double* gains, const DriverProgress& progress) {
    _ForDingBu2MuPinjie& top = run.cylinder.topRepair;
    init_mem();
    ZenithPictures pictures(run.io, top, gains);
    if (top.sphereMapX == nullptr || top.sphereMapY == nullptr) {
        if (_8kMosaicHandlePath[0] == '\0') return 0;
        if (const int code = load_dingbu_some_memory(&top, _8kMosaicHandlePath)) return code;
    }
    if (!zenithPlaneUsable(top) || !zenithChartsFitThePictures(top)) {
        release_dingbu_some_memory(&top);
        return 0;
    }
    ForK4DingBuFusion(pictures.pictures(), pictures.strides(), &top, 0, nullptr);
    const cv::Mat cap = zenithCapFromPlane(top);
    release_dingbu_some_memory(&top);
    if (run.workers.failed()) return kWorkerFailed;
    progress(56);
    cv::Mat pano(run.height(), run.width(), CV_8UC3, run.io.output, run.io.outputStride);
    ForK4DingBuFusionWithBigImg(cap, pano, &top);
    if (run.workers.failed()) return kWorkerFailed;
    progress(68);
    return 0;
}

LensRowPictures picturesOf(unsigned char** imgs, int* strides, unsigned char* out, int outStride) {
    return {imgs, strides, out, outStride};
}

}  // namespace

int do360Stitching_BiLinear_ReldRHWay(Stitching360* h, unsigned char** imgs, int* strides, unsigned char* out,
                                      int outStride, unsigned char partitionWay, int w, int e) {
    return driveLensRow(h, picturesOf(imgs, strides, out, outStride), {w, e}, ChartLoading::kOnDemand,
                        [&](const LensRowRun& run, ChartsForTheCall&) {
                            if (partitionWay != 0) {
                                Process_A360_ReldRHWay(&run.cylinder, imgs, strides, out, outStride, 1, w, e);
                                run.turnRight(w + e);
                            } else {
                                Proc_A360_Mul_Bil_ReldRH(&run.cylinder, imgs, strides, out, outStride, w, e, nullptr,
                                                         100);
                            }
                            return 0;
                        });
}

int do360Stitching_FenCi_BiLinear(Stitching360* h, unsigned char** imgs, int* strides, unsigned char* out,
                                  int outStride) {
    return driveLensRow(h, picturesOf(imgs, strides, out, outStride), {0, 0}, ChartLoading::kOnDemand,
                        [&](const LensRowRun& run, ChartsForTheCall&) {
                            Proc_A360_FenCi(&run.cylinder, imgs, strides, out, outStride);
                            return 0;
                        });
}

int Proc_A360_OpticalF_GongRH_addMemoryCtrl(Stitching360* h, unsigned char** imgs, int* strides, unsigned char* out,
                                            int outStride, unsigned char colourOn, unsigned char, int w, int e, int*,
                                            int) {
    return driveLensRow(h, picturesOf(imgs, strides, out, outStride), {w, e}, ChartLoading::kOnDemand,
                        [&](const LensRowRun& run, ChartsForTheCall&) {
                            runCommonBuffer(run, colourOn);
                            run.turnToFront();
                            return 0;
                        });
}

int do360StitchingBaseOpticalFlow_All(Stitching360* h, unsigned char** imgs, int* strides, unsigned char* out,
                                      int outStride, unsigned char colourOn, int w, int e, int way, void (*)(int)) {
    return driveLensRow(h, picturesOf(imgs, strides, out, outStride), {w, e}, ChartLoading::kAsTheyAre,
                        [&](const LensRowRun& run, ChartsForTheCall&) {
                            if (way == 1) {
                                runOpticalFlow(run, colourOn, 100, nullptr);
                                run.turnRight(w + e);
                            } else {
                                runCommonBuffer(run, colourOn);
                            }
                            return 0;
                        });
}

int do360StitchingBaseOpticalFlow_K4Only(Stitching360* h, unsigned char** imgs, int* strides, unsigned char* out,
                                         int outStride, unsigned char colourOn, int w, int e, void (*callback)(int)) {
    const DriverProgress progress{callback};
    return driveLensRow(h, picturesOf(imgs, strides, out, outStride), {w, e}, ChartLoading::kOnDemand,
                        [&](const LensRowRun& run, ChartsForTheCall& charts) {
                            double gains[kMaxChartCameras] = {};
                            double* gainsOut = colourOn != 0 ? gains : nullptr;
                            progress(35);
                            runOpticalFlow(run, colourOn, 0, gainsOut);
                            run.turnRight(w + e);
                            progress(50);
                            if (keepsOnlyHeaders(run.cylinder)) {
                                InitVideoMosaic3D();
                                charts.release();
                            }
                            progress(51);
                            const int code = zenithWanted(run) ? repairZenith(run, gainsOut, progress) : 0;
                            run.turnToFront();
                            progress(69);
                            return code;
                        });
}

unsigned char* do360Stitching_BaseOpticalFlow_LIMITMEMORY(Stitching360* h, int w, int e, int* error,
                                                          void (*progress)(int), int flowMode, char* folder) {
    _interface_rgb_bilinear* cylinder = openedCylinderOf(h);
    if (cylinder == nullptr) {
        if (error != nullptr) *error = kHandleOfAnotherKind;
        return nullptr;
    }
    return do360Stitching_BaseOpticalFlow_LIMITMEMORY_core_Fase(cylinder, w, e, error, progress, flowMode, folder);
}
