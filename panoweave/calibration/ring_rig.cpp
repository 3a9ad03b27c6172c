/*
 * Calibrates a ring of fisheye lenses into one 360-degree cylinder panorama and writes the
 * per-element charts and head files the stitcher reads. RingRig holds the shared state: the lens
 * maps, the raw and corrected frames, the offset table between neighbouring lenses, the panorama
 * handle, an optional paging folder and a single kept map buffer. The expected order is: read the
 * lenses, open their maps, load and correct pictures, fill the table from point pairs or the
 * operator, then build the ring. After that, fold the lens maps into its elements, run the
 * panorama and write the charts. buildRing frees the corrected frames and runPanorama frees the
 * raw ones, so each stage consumes what the one before it produced.
 */
#include "calibration/ring_rig.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>

#include "calibration/calibration_codes.h"
#include "calibration/calibration_folders.h"
#include "imagecore/forked_job.h"
#include "imagecore/inverse_lens.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/point_fit.h"
#include "stitchers/cylinder_panorama.h"
#include "stitchers/paging_files.h"
#include "tables/calibration_r.h"
#include "tables/chart_bands.h"
#include "tables/chart_edge_repair.h"
#include "tables/chart_files.h"
#include "tables/chart_records.h"
#include "tables/chart_surgery.h"

namespace {

// Model selectors passed to the lens-map calls: the first goes with the _Non180 variants, the
// second with the plain ones.
constexpr int kSphereBandModel = 1;
constexpr int kHemisphereModel = 5;

// Counted in size_t so large maps do not overflow int; for example, 2000 by 1500 gives 3,000,000
// pairs. takeKeptBuffer compares this count to decide whether a kept buffer fits a lens.
size_t mapPairs(const fisheyeC_t& lens) { return static_cast<size_t>(lens.width) * static_cast<size_t>(lens.height); }

void setIdentity(double* m) {
    // Sets every fourth value from index 0 to one; for a row-major 3x3 matrix (nine values) that
    // is indices 0, 4 and 8.
    for (int k = 0; k < kMatrixValues; ++k) m[k] = (k % 4 == 0) ? 1.0 : 0.0;
}

cv::Point2f correctedPoint(const fisheyeC_t& lens, const LensModelRequest& model, int x, int y) {
    const cv::Point2d point = correctedLensPoint(lens, model, x, y);
    return {static_cast<float>(point.x), static_cast<float>(point.y)};
}

// Lets cutToHeight return the bilinear or the nearest error codes from one template.
struct ChartCodes {
    int tooLow;
    int notReduced;
};

// The chart cut to the target height (chart replaced, old table freed).
template <class Chart>
int cutToHeight(Chart* chart, int target, const ChartCodes& codes) {
    if (chart->height_out == target) return 0;
    // Rows can only be removed, so a chart lower than the target fails.
    if (chart->height_out < target) return codes.tooLow;
    Chart thinned{};
    // For example, a height of 1000 and a target of 960 asks for 40 rows to be removed; on failure
    // the original chart is left untouched for its owner to free.
    if (!DeleteSeveralHang(rowsToThin(chart->height_out, target), chart, &thinned)) return codes.notReduced;
    // The old table is freed before the thinned chart overwrites it, because the copy takes over
    // the new table.
    FreefinalChart(chart, 1);
    *chart = thinned;
    // Checked again because the deletion is not assumed to remove exactly the requested rows.
    return chart->height_out == target ? 0 : codes.notReduced;
}

void repairEdges(_FinalChartXiShuAndZuoBiao_t* chart, ChartEdgeRepair edges) {
    // The top edge is always repaired. kTopAndBottom adds the plain bottom repair; kAllEdges
    // instead adds the other bottom variant plus the left and right edges.
    AdjustChart_Up_XiShuAndZuoBiao(chart, 0);
    if (edges == ChartEdgeRepair::kTopAndBottom) AdjustChart_Down_XiShuAndZuoBiao(chart);
    if (edges != ChartEdgeRepair::kAllEdges) return;
    AdjustChart_Down_XiShuAndZuoBiao_FangzhiTuzhang(chart);
    AdjustChart_Left_XiShuAndZuoBiao(chart);
    AdjustChart_Righ_XiShuAndZuoBiao(chart);
}

// A paged element's tables, once its chart is made: freed, with their files.
void releasePagedElement(perspectiveTrans_t* element, const char* folder, int i) {
    mem_free(element->composedCoordinates);
    mem_free(element->composedFractions);
    // Nulled so that pageInFractions reads the table back if the element is charted again.
    element->composedCoordinates = nullptr;
    element->composedFractions = nullptr;
    DeleteTempBuffer(folder, i, kPagedComposedCoordinates);
    DeleteTempBuffer(folder, i, kPagedComposedFractions);
}

}  // namespace

/* A chart and its table, freed when it goes. Outside the anonymous
 * namespace: the made chart, which the ring rig's header names, holds it. */
template <class Chart>
struct ScopedChart {
    Chart chart{};
    // The chart field always points at the table currently held, including after cutToHeight swaps
    // it, so this frees the right one.
    ~ScopedChart() { FreefinalChart(&chart, 1); }
};

// The chart of one element, in the form the request asks for.
struct MadeRingChart {
    // Only the member matching request.bilinear is filled; the other stays zero-initialised.
    ScopedChart<_FinalChartXiShuAndZuoBiao_t> bilinear;
    ScopedChart<_FinalChart_t> nearest;
};

namespace {

int writeMadeChart(const MadeRingChart& made, const RingChartRequest& request, int i) {
    if (request.bilinear) return writeBilinearChartFiles(&made.bilinear.chart, request.folder, i);
    const _FinalChart_t& chart = made.nearest.chart;
    // The text form writes an extra text copy of the entries before the binary chart files; only
    // the binary write decides the returned code.
    if (request.textForm)
        CCalibration_r::WriteTxt_YS(reinterpret_cast<const short*>(chart.entries), request.folder, i,
                                    chart.width_origin, chart.height_origin, chart.width_out, chart.height_out);
    return writeNearestChartFiles(&chart, request.folder, i);
}

/* Writes the made charts one at a time, each on a thread of its own, so
 * that the next chart is made while the files of one are written. */
class ChartWriter {
public:
    // Keeps a reference, so the request must outlive the writer, as writeCharts's parameter does.
    explicit ChartWriter(const RingChartRequest& request) : request_(request) {}

    // Takes ownership so the chart lives until finish. The job writes code_, which finish reads
    // only after the join.
    void start(std::unique_ptr<MadeRingChart> chart, int index) {
        chart_ = std::move(chart);
        job_.start([this, index] { code_ = writeMadeChart(*chart_, request_, index); });
    }

    // Waits for the chart being written: its code (0 without one); a
    // written chart raises the progress by its step.
    int finish() {
        // With no chart started there is nothing to wait for, so the first round of writeCharts
        // passes straight through.
        if (chart_ == nullptr) return 0;
        job_.join();
        // The chart is freed before any exception from the job is rethrown, so an error in the
        // thread still frees it.
        chart_.reset();
        if (job_.error()) std::rethrow_exception(job_.error());
        // Progress is raised only for a chart whose files were written without error.
        if (code_ == 0) addProgress(request_.progress, request_.progressStep);
        return code_;
    }

private:
    const RingChartRequest& request_;
    std::unique_ptr<MadeRingChart> chart_;
    int code_ = 0;
    ForkedJob job_;  // last: joined before the chart it writes goes
};

}  // namespace

cv::Point2d correctedLensPoint(const fisheyeC_t& lens, const LensModelRequest& model, double x, double y) {
    cv::Point2d point(0, 0);
    // The sphere-band projection also takes the half field angle; every other projection uses the
    // hemisphere model.
    if (model.projection == LensProjection::kSphereBand)
        GetMapCordinateFisheye_Non180(&lens, kSphereBandModel, model.inverse, x, y, &point.x, &point.y,
                                      model.halfFieldAngle);
    else
        GetMapCordinateFisheye(&lens, kHemisphereModel, model.inverse, x, y, &point.x, &point.y);
    return point;
}

void fitPointPairs(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to, bool translationOnly,
                   double* h) {
    // The full fit is left to lsq_rotatehomog; the translation-only fit is the mean shift between
    // the paired points.
    if (!translationOnly) {
        lsq_rotatehomog(from, to, h);
        return;
    }
    double dx = 0, dy = 0;
    for (size_t k = 0; k < from.size() && k < to.size(); ++k) {
        dx += to[k].x - from[k].x;
        dy += to[k].y - from[k].y;
    }
    // Example: (0,0)->(10,2) and (5,5)->(13,9) sum to dx 18 and dy 6, giving a mean of (9,3). With
    // no pairs the divisor is 1, so the result is the identity with zero shift.
    const double pairs = from.empty() ? 1.0 : static_cast<double>(from.size());
    setIdentity(h);
    h[kTranslationX] = dx / pairs;
    h[kTranslationY] = dy / pairs;
}

std::vector<int> rowsToThin(int height, int target) {
    // Spread evenly between row 10 and the last ten rows.
    const int d = height - target;
    std::vector<int> rows;
    // Row k is (height-20)*k/d+10, using 64 bits against overflow. For height 1000 and target 996
    // (d=4) the rows are 255, 500, 745 and 990.
    for (int k = 1; k <= d; ++k) rows.push_back(static_cast<int>(static_cast<int64_t>(height - 20) * k / d + 10));
    return rows;
}

// The progress pointer may be null; storeProgress and addProgress then do nothing.
RingRig::RingRig(int lensCount, int* progress) : count_(lensCount), progress_(progress) {}

RingRig::~RingRig() {
    // The ring is closed before the lenses and frames it may refer to are freed.
    closeRing();
    deletePagingFiles();
    closeLenses();
    for (int i = 0; i < kRingMaxLenses; ++i) {
        freeframe(raw_[i]);
        freeframe(corrected_[i]);
    }
    freeframe(panorama_);
}

void storeProgress(int* progress, int percent) {
    // Atomic because the chart writer's thread and the caller both update the same counter.
    if (progress != nullptr) __atomic_store_n(progress, percent, __ATOMIC_RELEASE);
}

void addProgress(int* progress, int step) {
    if (progress != nullptr) __atomic_add_fetch(progress, step, __ATOMIC_ACQ_REL);
}

void RingRig::report(int percent) const { storeProgress(progress_, percent); }

int RingRig::readLenses(const char* folder, bool optimised) {
    CCalibration_r reader;
    // The reader signals success with 1; any other result is reported as a missing lens file.
    return reader.calibration_5VR_readParameters(folder, lenses_, count_, optimised) == 1 ? 0 : kCalibLensFileMissing;
}

int RingRig::openLens(int i, const LensModelRequest& model) {
    fisheyeC_t& lens = lenses_[i];
    // The library takes the coefficients as non-const, so the const is cast away.
    auto* coefficients = const_cast<double*>(model.forward);
    if (coefficients == nullptr) return kCalibTablesNotBuilt;
    const bool sphereBand = model.projection == LensProjection::kSphereBand;
    // A kept map costs no fresh pages: every pair of it is written again.
    if (sphereBand && takeKeptMap(&lens))
        fillSphereBandChart(&lens, coefficients, model.halfFieldAngle);
    else if (sphereBand)
        openFisheyeC_Non180(&lens, kSphereBandModel, coefficients, model.halfFieldAngle);
    else
        openFisheyeC(&lens, kHemisphereModel, coefficients);
    // Success is judged only by whether a float map now exists.
    return lens.floatMap != nullptr ? 0 : kCalibTablesNotBuilt;
}

void RingRig::keepFoldedMap(fisheyeC_t* lens) {
    std::free(keptMap_);
    // Exchanged out of the lens so the lens no longer points at the buffer when closeFisheyeC
    // runs. Any earlier kept buffer is freed first, so at most one is kept.
    keptMap_ = std::exchange(lens->floatMap, nullptr);
    keptMapPairs_ = mapPairs(*lens);
    closeFisheyeC(lens);
}

float* RingRig::takeKeptBuffer(const fisheyeC_t& lens) {
    // The kept slot is always emptied. The buffer is returned only if its pair count matches this
    // lens; for example, a 1920x1080 buffer offered to a 1920x960 lens is freed and null is
    // returned.
    float* kept = std::exchange(keptMap_, nullptr);
    const size_t pairs = std::exchange(keptMapPairs_, 0);
    if (kept != nullptr && pairs == mapPairs(lens)) return kept;
    std::free(kept);
    return nullptr;
}

bool RingRig::takeKeptMap(fisheyeC_t* lens) {
    float* kept = takeKeptBuffer(*lens);
    // A lens that already has a map keeps its own, and the kept buffer is freed.
    if (kept == nullptr || lens->floatMap != nullptr) {
        std::free(kept);
        return false;
    }
    lens->floatMap = kept;
    return true;
}

int RingRig::clipLens(int i, int first, int columns) {
    return clip_struct_yuyan_(&lenses_[i], first, columns) == 0 ? 0 : kCalibTablesNotBuilt;
}

int RingRig::pageOutLensMap(const char* folder) {
    fisheyeC_t& lens = lenses_[0];
    // Two floats per pair, x and y: for a 1000x800 lens that is 1,600,000 floats, or 6,400,000
    // bytes.
    const size_t bytes = static_cast<size_t>(lens.width) * static_cast<size_t>(lens.height) * 2 * sizeof(float);
    // Recorded even when the save fails, so deletePagingFiles still cleans this folder.
    pagingFolder_ = folder;
    if (lens.floatMap == nullptr || !SaveTempBuffer(folder, lens.floatMap, bytes, 0, kPagedFisheyeMap))
        return kCalibTablesNotBuilt;
    keepFoldedMap(&lens);  // the ring reads the map back into it
    return 0;
}

void RingRig::deletePagingFiles() const {
    // Without paging nothing was written, so there is nothing to delete.
    if (pagingFolder_.empty()) return;
    const char* folder = pagingFolder_.c_str();
    DeleteTempBuffer(folder, 0, kPagedFisheyeMap);
    for (int i = 0; i < count_; ++i) {
        DeleteTempBuffer(folder, i, kPagedComposedCoordinates);
        DeleteTempBuffer(folder, i, kPagedComposedFractions);
    }
}

int RingRig::loadPicture(int i, const char* path, const PictureLoad& how) {
    // Lens 0, or every lens when everyMissingIsFirst is set, reports a missing first picture; the
    // others report a missing later picture.
    const int missing = (i == 0 || how.everyMissingIsFirst) ? kCalibFirstPictureMissing : kCalibLaterPictureMissing;
    if (path == nullptr) return missing;
    IplImage* picture = cvLoadImage(path, kLoadImageColour);
    if (picture == nullptr) return missing;
    int code = 0;
    // The picture must match the lens's source size exactly.
    if (picture->width != lenses_[i].srcWidth || picture->height != lenses_[i].srcHeight)
        code = kCalibPictureSizeWrong;
    else if ((raw_[i] = allocframe(picture->width, picture->height, 0)) == nullptr ||
             IplImage2Frame(raw_[i], picture, 0) != 0)
        code = kCalibTablesNotBuilt;
    // Released on every path past the load; the frame holds its own copy of the pixels.
    cvReleaseImage(&picture);
    if (code != 0 || !how.correct) return code;
    // A non-negative mapLens corrects every picture through that one lens's map; the corrected
    // frame takes that map's size.
    fisheyeC_t& map = lenses_[how.mapLens >= 0 ? how.mapLens : i];
    if ((corrected_[i] = allocframe(map.width, map.height, 1)) == nullptr) return kCalibTablesNotBuilt;
    return processFisheyeC(&map, raw_[i], corrected_[i], how.bicubic) == 0 ? 0 : kCalibTablesNotBuilt;
}

void RingRig::adoptFrames(int i, frame_t* raw, frame_t* corrected) {
    // Any frames already held are freed and the new ones are owned from here on.
    freeframe(raw_[i]);
    freeframe(corrected_[i]);
    raw_[i] = raw;
    corrected_[i] = corrected;
}

void RingRig::keepOnlyFloatMaps() {
    for (int i = 0; i < count_; ++i) closeFisheyeC_IntergerInfo(&lenses_[i]);
}

void RingRig::closeLenses() {
    // Closes every slot up to kRingMaxLenses, not just count_, and drops the kept buffer too.
    for (fisheyeC_t& lens : lenses_) closeFisheyeC(&lens);
    std::free(keptMap_);
    keptMap_ = nullptr;
    keptMapPairs_ = 0;
}

void RingRig::offsetsFromPointPairs(CCalibration_r& calib, const LensPointPairs& pairs, const LensModelRequest& model,
                                    bool translationOnly, std::vector<int32_t>* vertical) {
    double* h = calib.workingHomography;
    for (int i = 0; i < count_; ++i) {
        // Each lens pairs with the next, and the last wraps around to lens 0.
        const int j = (i + 1) % count_;
        h[kTranslationX] = 0;
        h[kTranslationY] = 0;
        std::vector<cv::Point2f> from, to;
        for (int k = 0; k < pairs.pairsPerLens(); ++k) {
            const LensPointPair& p = pairs.pair(i, k);
            from.push_back(correctedPoint(lenses_[i], model, p.x0, p.y0));
            to.push_back(correctedPoint(lenses_[j], model, p.x1, p.y1));
        }
        fitPointPairs(from, to, translationOnly, h);
        // The vertical shift is truncated toward zero as it is stored; for example, 3.7 becomes 3.
        if (translationOnly && vertical != nullptr) vertical->push_back(static_cast<int32_t>(h[kTranslationY]));
        // Lens i's matrix occupies kMatrixValues entries of the table, starting at
        // i*kMatrixValues.
        CCalibration_r::H_copy(h, table_ + kMatrixValues * i, kMatrixValues);
    }
}

int RingRig::offsetsFromOperator(CCalibration_r& calib, bool translationOnly) {
    for (int i = 0; i < count_; ++i) {
        frame_t* left = corrected_[i];
        frame_t* right = corrected_[(i + 1) % count_];
        const bool chosen =
            translationOnly ? calib.ManualChoose_OnlyMove(left, right) : calib.ManualChoose_Rotate(left, right);
        // A cancel returns at once, leaving the matrices of earlier pairs in the table.
        if (!chosen) return kCalibCancelled;
        CCalibration_r::H_copy(calib.workingHomography, table_ + kMatrixValues * i, kMatrixValues);
    }
    return 0;
}

int RingRig::checkTable() const {
    for (int k = 0; k < count_ * kMatrixValues; ++k)
        if (!std::isfinite(table_[k])) return kCalibTablesNotBuilt;
    return 0;
}

void RingRig::linkFrameRings() {
    for (int i = 0; i < count_; ++i) {
        const int j = (i + 1) % count_;
        // The links close the ring, so the last frame's next is frame 0. A missing target makes
        // next null.
        if (raw_[i] != nullptr) raw_[i]->next = raw_[j];
        if (corrected_[i] != nullptr) corrected_[i]->next = corrected_[j];
    }
}

int RingRig::buildRing(int width, int height) {
    handle_ = Inint_360_CyclinderPanoramaHANDLE(corrected_[0], width, height, count_, table_, nullptr, nullptr);
    // Every corrected frame is freed whatever the result, so none may be used after this.
    for (frame_t*& frame : corrected_) {
        freeframe(frame);
        frame = nullptr;
    }
    return handle_ != nullptr ? 0 : kCalibTablesNotBuilt;
}

int RingRig::buildRingThroughLensZero(int width, int height) {
    char* folder = pagingFolder_.empty() ? nullptr : &pagingFolder_[0];
    // With paging, the kept buffer is handed over as the target for reading the map back; it is
    // taken only if its size fits lens 0.
    float* mapBuffer = folder != nullptr ? takeKeptBuffer(lenses_[0]) : nullptr;
    handle_ = openRingReadingMapInto(corrected_[0], width, height, count_, table_, &lenses_[0], folder, mapBuffer);
    for (frame_t*& frame : corrected_) {
        freeframe(frame);
        frame = nullptr;
    }
    return handle_ != nullptr ? 0 : kCalibTablesNotBuilt;
}

int RingRig::foldLensMaps(const LensMapBuilder& buildMap) {
    for (int i = 0; i < count_; ++i) {
        fisheyeC_t& lens = lenses_[i];
        // A lens without a map has one built first; a non-zero code from the builder stops the
        // fold.
        if (lens.floatMap == nullptr && buildMap)
            if (const int code = buildMap(i)) return code;
        // A step record over the lens's map: the map stays the lens's.
        _Step1_t step{lens.srcWidth, lens.srcHeight, lens.width, lens.height, lens.floatMap, nullptr, nullptr};
        if (!HeBing_Step2_SpeedUp_MultiCore(&step, &handle_->trans[i], kMaxChartBands)) return kCalibTablesNotBuilt;
        // After folding, the lens's map becomes the kept buffer, replacing the previous lens's, so
        // only the last one is kept.
        keepFoldedMap(&lens);
    }
    return 0;
}

int RingRig::foldStep(_Step1_t* step) {
    for (int i = 0; i < count_; ++i)
        if (!HeBing_Step2_SpeedUp_MultiCore(step, &handle_->trans[i], kMaxChartBands)) return kCalibTablesNotBuilt;
    return 0;
}

void RingRig::runPanorama(bool adjustedRectangle) {
    // An output frame is made only when lens 0 has a raw frame; otherwise the process runs with no
    // input or output frames.
    if (raw_[0] != nullptr) panorama_ = allocframe(handle_->outWidth, handle_->outHeight, 1);
    handle_->colorMatch = 1;
    Cycpanorama_360_Process_color_std_3To1(handle_, panorama_ != nullptr ? raw_[0] : nullptr, panorama_, 1);
    CCalibration_r::Adjust_rect(0, 0, &handle_->clipRect);
    // Without the adjusted rectangle, the clip covers the whole output and discards what
    // Adjust_rect set.
    if (!adjustedRectangle) handle_->clipRect = ReldRect{0, 0, handle_->outWidth, handle_->outHeight};
    for (frame_t*& frame : raw_) {
        freeframe(frame);
        frame = nullptr;
    }
}

int RingRig::writeHead(const char* folder, CylinderHeadForm form) const {
    return form == CylinderHeadForm::kRingHalfWidthHigh ? write_interFaceCyc_360_YueSu(folder, handle_)
                                                        : write_interFaceCyc_360(folder, handle_);
}

bool RingRig::pageInFractions(int i) const {
    perspectiveTrans_t* element = &handle_->trans[i];
    // Nothing is read back when paging is off or the table is still in memory.
    if (pagingFolder_.empty() || element->composedFractions != nullptr) return true;
    // Two bytes per composed point: for example, 100x50 points need 10,000 bytes.
    const size_t bytes = static_cast<size_t>(element->composedWidth) * static_cast<size_t>(element->composedHeight) * 2;
    // The read fills the table whole; a table it could not fill makes no chart.
    element->composedFractions = static_cast<uint8_t*>(allocateFilledChartTable(bytes));
    return element->composedFractions != nullptr &&
           ReadTempBuffer(pagingFolder_.c_str(), element->composedFractions, bytes, i, kPagedComposedFractions);
}

// The chart of element i, before its edges are filled; a paged element's
// tables are read back for it and released after.
template <class Chart>
bool RingRig::makeChart(int i, Chart* chart) const {
    // Run whether or not the chart is made, so a paged element's tables never outlive this call.
    if (!pageInFractions(i)) return false;
    perspectiveTrans_t* element = &handle_->trans[i];
    bool made = false;
    if constexpr (std::is_same_v<Chart, _FinalChart_t>)
        made = MakeFinalChart(element, chart, &handle_->clipRect);
    else
        made = MakeFinalChart_Bilinear(element, chart, &handle_->clipRect);
    if (!pagingFolder_.empty()) releasePagedElement(element, pagingFolder_.c_str(), i);
    return made;
}

int RingRig::makeRequestedChart(int i, const RingChartRequest& request, MadeRingChart* made) const {
    // The half-width-high form cuts the chart to half the output width; for example, an output
    // 4000 wide gives a 2000-row chart.
    const int target = handle_->outWidth / 2;
    if (request.bilinear) {
        _FinalChartXiShuAndZuoBiao_t* chart = &made->bilinear.chart;
        if (!makeChart(i, chart)) return kCalibTablesNotBuilt;
        repairEdges(chart, request.edges);
        if (!request.halfWidthHigh) return 0;
        return cutToHeight(chart, target, {kCalibBilinearChartTooLow, kCalibBilinearChartNotReduced});
    }
    _FinalChart_t* chart = &made->nearest.chart;
    if (!makeChart(i, chart)) return kCalibTablesNotBuilt;
    AdjustChart_Up(chart);
    // The nearest chart always gets its top repaired and gets its bottom repaired unless only the
    // top is asked for.
    if (request.edges != ChartEdgeRepair::kTop) AdjustChart_Down(chart);
    if (!request.halfWidthHigh) return 0;
    return cutToHeight(chart, target, {kCalibNearestChartTooLow, kCalibNearestChartNotReduced});
}

int RingRig::writeCharts(const RingChartRequest& request) const {
    ChartWriter writer(request);
    for (int i = 0; i < count_; ++i) {
        auto made = std::make_unique<MadeRingChart>();
        // Chart i is made while chart i-1 is still being written on the writer's thread.
        const int code = makeRequestedChart(i, request, made.get());
        // Finished before the make code is checked, so a write error on the previous chart takes
        // precedence; a failed chart is freed with made.
        if (const int written = writer.finish()) return written;
        if (code != 0) return code;
        writer.start(std::move(made), i);
    }
    if (const int written = writer.finish()) return written;
    // Written only after every chart has succeeded.
    if (request.alignmentFile) CCalibration_r::writeAliginment360(request.folder, handle_);
    return 0;
}

void RingRig::closeRing() {
    Close_360_CyclinderPanoramaHANDLE(handle_);
    // Nulled so that the destructor's later call does not pass the same handle again.
    handle_ = nullptr;
}

cv::Mat RingRig::panoramaPicture() const {
    if (panorama_ == nullptr) return cv::Mat();
    cv::Mat picture(panorama_->height, panorama_->width, CV_8UC3);
    // The header shares the Mat's pixels, so the conversion writes straight into the returned
    // picture; a failed conversion returns an empty Mat.
    IplImage header = cvIplImage(picture);
    return Frame2IplImage(&header, panorama_) == 0 ? picture : cv::Mat();
}

void saveRingPictures(const cv::Mat& panorama, const char* path, const char* halfWidthPath, bool show) {
    if (panorama.empty()) return;
    IplImage header = cvIplImage(panorama);
    // Cloned because the resize replaces the image through its pointer; the full-size picture is
    // saved before the half-width version.
    IplImage* picture = cvCloneImage(&header);
    cvSaveImage(path, picture, nullptr);
    CCalibration_r calib;
    calib.Resize_gaodu_2_half_of_width(&picture);
    cvSaveImage(halfWidthPath, picture, nullptr);
    if (show) {
        char title[] = "";
        CCalibration_r::ReldShowImage_360_dragon(picture, title, nullptr, nullptr);
    }
    cvReleaseImage(&picture);
}

int writeLensRecordCharts(RingRig& rig, int count, const char* folder, LensChartWriter write) {
    for (int i = 0; i < count; ++i) {
        _FinalChartXiShuAndZuoBiao_t chart{};
        if (!MakeFinalChart_Bilinear_2(&chart, &rig.lens(i))) return kCalibTablesNotBuilt;
        const int code = write(&chart, folder, i);
        // Freed before the code is checked, so a failed write does not leak the chart; the first
        // failure stops the loop.
        FreefinalChart(&chart, 1);
        if (code != 0) return code;
    }
    return 0;
}
