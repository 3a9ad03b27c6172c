#include "calibration/ring_rig.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>
#include <utility>

#include "calibration/calibration_codes.h"
#include "calibration/calibration_folders.h"
#include "imagecore/forked_job.h"
#include "imagecore/inverse_lens.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/point_fit.h"
#include "stitchers/cylinder_panorama.h"
#include "tables/calibration_r.h"
#include "tables/chart_bands.h"
#include "tables/chart_edge_repair.h"
#include "tables/chart_files.h"
#include "tables/chart_records.h"
#include "tables/chart_surgery.h"

namespace {

constexpr int kTranslationX = 2;  // row 0, column 2 of a matrix
constexpr int kTranslationY = 5;  // row 1, column 2
constexpr int kSphereBandModel = 1;
constexpr int kHemisphereModel = 5;
constexpr int kLoadColour = 1;

void setIdentity(double* m) {
    for (int k = 0; k < kMatrixValues; ++k) m[k] = (k % 4 == 0) ? 1.0 : 0.0;
}

// A lens point in the corrected picture of its lens.
cv::Point2f correctedPoint(const fisheyeC_t& lens, const LensModelRequest& model, int x, int y) {
    double column = 0, row = 0;
    if (model.projection == LensProjection::kSphereBand)
        GetMapCordinateFisheye_Non180(&lens, kSphereBandModel, model.inverse, x, y, &column, &row,
                                      model.halfFieldAngle);
    else
        GetMapCordinateFisheye(&lens, kHemisphereModel, model.inverse, x, y, &column, &row);
    return {static_cast<float>(column), static_cast<float>(row)};
}

// The float map of a folded lens goes to the next lens when it has the same
// size, else it is freed.
void handOnMap(fisheyeC_t* from, fisheyeC_t* to) {
    const bool sameSize =
        static_cast<int64_t>(from->width) * from->height == static_cast<int64_t>(to->width) * to->height;
    if (to->floatMap == nullptr && sameSize) std::swap(from->floatMap, to->floatMap);
    closeFisheyeC(from);
}

struct ChartCodes {
    int tooLow;
    int notReduced;
};

// The chart cut to the target height (chart replaced, old table freed).
template <class Chart>
int cutToHeight(Chart* chart, int target, const ChartCodes& codes) {
    if (chart->height_out == target) return 0;
    if (chart->height_out < target) return codes.tooLow;
    Chart thinned{};
    if (!DeleteSeveralHang(rowsToThin(chart->height_out, target), chart, &thinned)) return codes.notReduced;
    FreefinalChart(chart, 1);
    *chart = thinned;
    return chart->height_out == target ? 0 : codes.notReduced;
}

// A chart and its table, freed when it goes.
template <class Chart>
struct ScopedChart {
    Chart chart{};
    ~ScopedChart() { FreefinalChart(&chart, 1); }
};

// The chart of one lens, made and repaired, in the form the request asks for.
struct MadeChart {
    ScopedChart<_FinalChartXiShuAndZuoBiao_t> bilinear;
    ScopedChart<_FinalChart_t> nearest;
};

int makeChart(const CyclinderPanorama_t& handle, int i, const RingChartRequest& request, MadeChart* made) {
    const perspectiveTrans_t* element = &handle.trans[i];
    const int target = handle.outWidth / 2;
    if (request.bilinear) {
        _FinalChartXiShuAndZuoBiao_t* chart = &made->bilinear.chart;
        if (!MakeFinalChart_Bilinear(element, chart, &handle.clipRect)) return kCalibTablesNotBuilt;
        AdjustChart_Up_XiShuAndZuoBiao(chart, 0);
        if (request.repairBottoms) AdjustChart_Down_XiShuAndZuoBiao(chart);
        if (!request.halfWidthHigh) return 0;
        return cutToHeight(chart, target, {kCalibBilinearChartTooLow, kCalibBilinearChartNotReduced});
    }
    _FinalChart_t* chart = &made->nearest.chart;
    if (!MakeFinalChart(element, chart, &handle.clipRect)) return kCalibTablesNotBuilt;
    AdjustChart_Up(chart);
    if (request.repairBottoms) AdjustChart_Down(chart);
    if (!request.halfWidthHigh) return 0;
    return cutToHeight(chart, target, {kCalibNearestChartTooLow, kCalibNearestChartNotReduced});
}

int writeMadeChart(const MadeChart& made, const RingChartRequest& request, int i) {
    if (request.bilinear) return writeBilinearChartFiles(&made.bilinear.chart, request.folder, i);
    const _FinalChart_t& chart = made.nearest.chart;
    if (request.textForm)
        CCalibration_r::WriteTxt_YS(reinterpret_cast<const short*>(chart.entries), request.folder, i,
                                    chart.width_origin, chart.height_origin, chart.width_out, chart.height_out);
    return writeNearestChartFiles(&chart, request.folder, i);
}

/* Writes the made charts one at a time, each on a thread of its own, so
 * that the next chart is made while the files of one are written. */
class ChartWriter {
public:
    explicit ChartWriter(const RingChartRequest& request) : request_(request) {}

    void start(std::unique_ptr<MadeChart> chart, int index) {
        chart_ = std::move(chart);
        job_.start([this, index] { code_ = writeMadeChart(*chart_, request_, index); });
    }

    // Waits for the chart being written: its code (0 without one); a
    // written chart raises the progress by its step.
    int finish() {
        if (chart_ == nullptr) return 0;
        job_.join();
        chart_.reset();
        if (job_.error()) std::rethrow_exception(job_.error());
        if (code_ == 0 && request_.progress != nullptr) *request_.progress += request_.progressStep;
        return code_;
    }

private:
    const RingChartRequest& request_;
    std::unique_ptr<MadeChart> chart_;
    int code_ = 0;
    ForkedJob job_;  // last: joined before the chart it writes goes
};

}  // namespace

void fitPointPairs(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to, bool translationOnly,
                   double* h) {
    if (!translationOnly) {
        lsq_rotatehomog(from, to, h);
        return;
    }
    double dx = 0, dy = 0;
    for (size_t k = 0; k < from.size() && k < to.size(); ++k) {
        dx += to[k].x - from[k].x;
        dy += to[k].y - from[k].y;
    }
    const double pairs = from.empty() ? 1.0 : static_cast<double>(from.size());
    setIdentity(h);
    h[kTranslationX] = dx / pairs;
    h[kTranslationY] = dy / pairs;
}

std::vector<int> rowsToThin(int height, int target) {
    // Spread evenly between row 10 and the last ten rows.
    const int d = height - target;
    std::vector<int> rows;
    for (int k = 1; k <= d; ++k) rows.push_back(static_cast<int>(static_cast<int64_t>(height - 20) * k / d + 10));
    return rows;
}

RingRig::RingRig(int lensCount, int* progress) : count_(lensCount), progress_(progress) {}

RingRig::~RingRig() {
    closeRing();
    closeLenses();
    for (int i = 0; i < kRingMaxLenses; ++i) {
        freeframe(raw_[i]);
        freeframe(corrected_[i]);
    }
    freeframe(panorama_);
}

void RingRig::report(int percent) const {
    if (progress_ != nullptr) *progress_ = percent;
}

int RingRig::readLenses(const char* folder, bool optimised) {
    CCalibration_r reader;
    return reader.calibration_5VR_readParameters(folder, lenses_, count_, optimised) == 1 ? 0 : kCalibLensFileMissing;
}

int RingRig::openLens(int i, const LensModelRequest& model) {
    fisheyeC_t& lens = lenses_[i];
    auto* coefficients = const_cast<double*>(model.forward);
    if (coefficients == nullptr) return kCalibTablesNotBuilt;
    if (model.projection == LensProjection::kSphereBand)
        openFisheyeC_Non180(&lens, kSphereBandModel, coefficients, model.halfFieldAngle);
    else
        openFisheyeC(&lens, kHemisphereModel, coefficients);
    return lens.floatMap != nullptr ? 0 : kCalibTablesNotBuilt;
}

int RingRig::loadPicture(int i, const char* path, bool correct, bool bicubic) {
    const int missing = i == 0 ? kCalibFirstPictureMissing : kCalibLaterPictureMissing;
    if (path == nullptr) return missing;
    IplImage* picture = cvLoadImage(path, kLoadColour);
    if (picture == nullptr) return missing;
    fisheyeC_t& lens = lenses_[i];
    int code = 0;
    if (picture->width != lens.srcWidth || picture->height != lens.srcHeight)
        code = kCalibPictureSizeWrong;
    else if ((raw_[i] = allocframe(picture->width, picture->height, 0)) == nullptr ||
             IplImage2Frame(raw_[i], picture, 0) != 0)
        code = kCalibTablesNotBuilt;
    cvReleaseImage(&picture);
    if (code != 0 || !correct) return code;
    if ((corrected_[i] = allocframe(lens.width, lens.height, 1)) == nullptr) return kCalibTablesNotBuilt;
    return processFisheyeC(&lens, raw_[i], corrected_[i], bicubic) == 0 ? 0 : kCalibTablesNotBuilt;
}

void RingRig::adoptFrames(int i, frame_t* raw, frame_t* corrected) {
    freeframe(raw_[i]);
    freeframe(corrected_[i]);
    raw_[i] = raw;
    corrected_[i] = corrected;
}

void RingRig::keepOnlyFloatMaps() {
    for (int i = 0; i < count_; ++i) closeFisheyeC_IntergerInfo(&lenses_[i]);
}

void RingRig::closeLenses() {
    for (fisheyeC_t& lens : lenses_) closeFisheyeC(&lens);
}

void RingRig::offsetsFromPointPairs(CCalibration_r& calib, const LensPointPairs& pairs, const LensModelRequest& model,
                                    bool translationOnly, std::vector<int32_t>* vertical) {
    double* h = calib.workingHomography;
    for (int i = 0; i < count_; ++i) {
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
        if (translationOnly && vertical != nullptr) vertical->push_back(static_cast<int32_t>(h[kTranslationY]));
        CCalibration_r::H_copy(h, table_ + kMatrixValues * i, kMatrixValues);
    }
}

int RingRig::offsetsFromOperator(CCalibration_r& calib, bool translationOnly) {
    for (int i = 0; i < count_; ++i) {
        frame_t* left = corrected_[i];
        frame_t* right = corrected_[(i + 1) % count_];
        const bool chosen =
            translationOnly ? calib.ManualChoose_OnlyMove(left, right) : calib.ManualChoose_Rotate(left, right);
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
        if (raw_[i] != nullptr) raw_[i]->next = raw_[j];
        if (corrected_[i] != nullptr) corrected_[i]->next = corrected_[j];
    }
}

int RingRig::buildRing(int width, int height) {
    handle_ = Inint_360_CyclinderPanoramaHANDLE(corrected_[0], width, height, count_, table_, nullptr, nullptr);
    for (frame_t*& frame : corrected_) {
        freeframe(frame);
        frame = nullptr;
    }
    return handle_ != nullptr ? 0 : kCalibTablesNotBuilt;
}

int RingRig::foldLensMap(int i) {
    const fisheyeC_t& lens = lenses_[i];
    // A step record over the lens's map: the map stays the lens's.
    _Step1_t step{lens.srcWidth, lens.srcHeight, lens.width, lens.height, lens.floatMap, nullptr, nullptr};
    return HeBing_Step2_SpeedUp_MultiCore(&step, &handle_->trans[i], kMaxChartBands) ? 0 : kCalibTablesNotBuilt;
}

int RingRig::foldLensMaps() {
    for (int i = 0; i < count_; ++i)
        if (const int code = foldLensMap(i)) return code;
    return 0;
}

int RingRig::buildAndFoldLensMaps(const LensModelRequest& model) {
    for (int i = 0; i < count_; ++i) {
        fisheyeC_t& lens = lenses_[i];
        if (i > 0) handOnMap(&lenses_[i - 1], &lens);
        // A fresh map costs its page faults: a handed-on one is refilled.
        if (lens.floatMap != nullptr && model.projection == LensProjection::kSphereBand)
            fillSphereBandChart(&lens, const_cast<double*>(model.forward), model.halfFieldAngle);
        else if (const int code = openLens(i, model))
            return code;
        if (const int code = foldLensMap(i)) return code;
    }
    return 0;
}

int RingRig::foldStep(_Step1_t* step) {
    for (int i = 0; i < count_; ++i)
        if (!HeBing_Step2_SpeedUp_MultiCore(step, &handle_->trans[i], kMaxChartBands)) return kCalibTablesNotBuilt;
    return 0;
}

void RingRig::runPanorama(bool adjustedRectangle) {
    if (raw_[0] != nullptr) panorama_ = allocframe(handle_->outWidth, handle_->outHeight, 1);
    handle_->colorMatch = 1;
    Cycpanorama_360_Process_color_std_3To1(handle_, panorama_ != nullptr ? raw_[0] : nullptr, panorama_, 1);
    CCalibration_r::Adjust_rect(0, 0, &handle_->clipRect);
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

int RingRig::writeCharts(const RingChartRequest& request) const {
    ChartWriter writer(request);
    for (int i = 0; i < count_; ++i) {
        auto made = std::make_unique<MadeChart>();
        const int code = makeChart(*handle_, i, request, made.get());
        if (const int written = writer.finish()) return written;
        if (code != 0) return code;
        writer.start(std::move(made), i);
    }
    if (const int written = writer.finish()) return written;
    if (request.alignmentFile) CCalibration_r::writeAliginment360(request.folder, handle_);
    return 0;
}

void RingRig::closeRing() {
    Close_360_CyclinderPanoramaHANDLE(handle_);
    handle_ = nullptr;
}

cv::Mat RingRig::panoramaPicture() const {
    if (panorama_ == nullptr) return cv::Mat();
    cv::Mat picture(panorama_->height, panorama_->width, CV_8UC3);
    IplImage header = cvIplImage(picture);
    return Frame2IplImage(&header, panorama_) == 0 ? picture : cv::Mat();
}

void saveRingPictures(const cv::Mat& panorama, const char* path, const char* halfWidthPath, bool show) {
    if (panorama.empty()) return;
    IplImage header = cvIplImage(panorama);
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
