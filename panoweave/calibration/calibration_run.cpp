// The steps the cylinder and sphere calibration drivers share, and the
// resources of a run that every way out of a driver releases.
#include "calibration/calibration_run.h"

#include <opencv2/core/core_c.h>

#include <cmath>
#include <cstdio>

#include "calibration/operator_window.h"
#include "imagecore/cylinder_distortion.h"
#include "imagecore/fisheye_view.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/sphere_from_plane.h"
#include "imagecore/window.h"
#include "stitchers/cylinder_panorama.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/interface_heads.h"

namespace pwcalib {

namespace {

// Mode passed to processCyclinderTrans.
constexpr uint8_t kCylinderBilinear = 1;  // cylinder remap mode
constexpr uint8_t kRadialBicubic = 0;     // distortion remap mode, with fill 0
constexpr int kFisheyeModel = 1;
constexpr int kViewBoxWidth = 1280;  // the drivers' box; ReldShowImage then fits 1000 x 500
constexpr int kViewBoxHeight = 768;
constexpr unsigned kRenderMode = 1;  // panorama process mode
// Converts the atan result to degrees in fieldOfViewDeg.
constexpr double kRadiansToDegrees = 180.0 / 3.141592653589793;

// Radial correction with two coefficients. The form chooses the keep-width open or the QM open.
// The destructor closes the zero-initialised transform whether or not open ran.
class RadialCorrection : public RunRemap {
public:
    RadialCorrection(RadialForm form, double k1, double k2) : form_(form), k1_(k1), k2_(k2) {}
    ~RadialCorrection() override { closeDistronTrans(&trans_); }
    bool open(int width, int height) override {
        if (form_ == RadialForm::kKeepWidth)
            openDistronTrans_FZ(&trans_, width, height, k1_, k2_);
        else
            openDistronTransQM(&trans_, width, height, k1_, k2_);
        // Success needs a map and positive sizes; the open calls themselves return nothing that is
        // checked.
        return trans_.floatMap != nullptr && trans_.width > 0 && trans_.height > 0;
    }
    int width() const override { return trans_.width; }
    int height() const override { return trans_.height; }
    const float* floatMap() const override { return trans_.floatMap; }
    bool process(frame_t* src, frame_t* dst) override {
        return processDistronTrans(&trans_, src, dst, kRadialBicubic, 0) == 0;
    }

private:
    RadialForm form_;
    double k1_, k2_;
    Distortion_Trans trans_{};
};

// The whole degrees of the field of view that a side of the given length
// spans at the focal length.
int fieldOfViewDeg(int side, double focal) {
    // For example, side 1920 at focal 1101 gives 2 × atan(0.872) ≈ 82.2°, returned as 82.
    return static_cast<int>(2.0 * std::atan(side / (2.0 * focal)) * kRadiansToDegrees);
}

class FisheyeViewCorrection : public RunRemap {
public:
    explicit FisheyeViewCorrection(double scale) : scale_(scale) {}
    ~FisheyeViewCorrection() override { closeFisheye2CommonImage(&view_); }
    bool open(int width, int height) override {
        // The radius is the picture's diagonal, truncated; for 1920 × 1080 this gives 2202, and a
        // scale of 0.5 then makes the focal length 1101.
        const int radius =
            static_cast<int>(std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height));
        const double focal = radius * scale_;
        // Both angles come from the same focal length; for 1920 × 1080 they are 82 and 52 degrees.
        view_.hFovDeg = fieldOfViewDeg(width, focal);
        view_.vFovDeg = fieldOfViewDeg(height, focal);
        return openFisheye2CommonImage(scale_, width, height, radius, &view_, kFisheyeModel, nullptr) > 0 &&
               view_.floatMap != nullptr;
    }
    int width() const override { return view_.width; }
    int height() const override { return view_.height; }
    const float* floatMap() const override { return view_.floatMap; }
    bool process(frame_t* src, frame_t* dst) override {
        return processFisheye2CommonImage(&view_, src, dst, false) == 0;
    }

private:
    double scale_;
    _fisheye2CommonImage_t view_{};
};

class CylinderProjection : public RunRemap {
public:
    explicit CylinderProjection(int fovDeg) : fovDeg_(fovDeg) {}
    ~CylinderProjection() override { closeCyclinderTrans(&trans_); }
    bool open(int width, int height) override {
        openCyclinderTrans(&trans_, width, height, fovDeg_);
        // Only the map and the width are checked; the height is not.
        return trans_.floatMap != nullptr && trans_.width > 0;
    }
    int width() const override { return trans_.width; }
    int height() const override { return trans_.height; }
    const float* floatMap() const override { return trans_.floatMap; }
    bool process(frame_t* src, frame_t* dst) override {
        return processCyclinderTrans(&trans_, src, dst, kCylinderBilinear) == 0;
    }

private:
    int fovDeg_;
    CyclinderTrans trans_{};
};

class SphereToPlaneProjection : public RunRemap {
public:
    SphereToPlaneProjection(int fovDeg, int tiltDeg) : fovDeg_(fovDeg), tiltDeg_(tiltDeg) {}
    ~SphereToPlaneProjection() override { closeCircleToPlan(&trans_); }
    bool open(int width, int height) override {
        openCircleToPlan(&trans_, width, height, fovDeg_, tiltDeg_, true);
        return trans_.floatMap != nullptr && trans_.width > 0 && trans_.height > 0;
    }
    int width() const override { return trans_.width; }
    int height() const override { return trans_.height; }
    const float* floatMap() const override { return trans_.floatMap; }
    bool process(frame_t* src, frame_t* dst) override { return processSphereToPlan(&trans_, src, dst) == 0; }

private:
    int fovDeg_, tiltDeg_;
    Circle2PlanTrans trans_{};
};

bool sameSize(const frame_t* a, const frame_t* b) { return a->width == b->width && a->height == b->height; }

}  // namespace

void logRunStop(const char* driver, const std::string& what) {
    std::fprintf(stderr, "libPanoweave: %s: %s\n", driver, what.c_str());
}

// Chains the frames through next in index order. A closed chain links the last frame back to the
// first; for three frames that is 0→1, 1→2, 2→0. Empty slots are skipped, but a frame before an
// empty slot gets a null next.
void RunFrames::link(bool closed) {
    const int n = size();
    for (int i = 0; i < n; ++i) {
        if (!frames_[i]) continue;
        frames_[i]->next = i + 1 < n ? frames_[i + 1] : (closed ? frames_[0] : nullptr);
    }
}

// Frees every slot and nulls it, so the run keeps its size and a second clear sees only null
// slots.
void RunFrames::clear() {
    for (frame_t*& f : frames_) {
        freeframe(f);
        f = nullptr;
    }
}

std::unique_ptr<RunRemap> radialCorrection(RadialForm form, double k1, double k2) {
    return std::make_unique<RadialCorrection>(form, k1, k2);
}
std::unique_ptr<RunRemap> fisheyeViewCorrection(double scale) { return std::make_unique<FisheyeViewCorrection>(scale); }
std::unique_ptr<RunRemap> cylinderProjection(int fovDeg) { return std::make_unique<CylinderProjection>(fovDeg); }
std::unique_ptr<RunRemap> sphereToPlaneProjection(int fovDeg, int tiltDeg) {
    return std::make_unique<SphereToPlaneProjection>(fovDeg, tiltDeg);
}

// paths must have at least frames.size() entries. Frame 0 is compared with itself, so for it only
// even size is checked. On failure, the frames already read stay in frames for the caller to
// release.
bool loadLensFrames(const char* driver, const std::vector<std::string>& paths, RunFrames& frames) {
    for (int i = 0; i < frames.size(); ++i) {
        frames[i] = ReadFrame(paths[i].c_str());
        if (!frames[i]) {
            logRunStop(driver, "the test picture " + paths[i] + " cannot be read");
            return false;
        }
        const bool even = frames[i]->width % 2 == 0 && frames[i]->height % 2 == 0;
        if (!even || !sameSize(frames[i], frames[0])) {
            logRunStop(driver, "the test picture " + paths[i] + " is not of the first picture's even size");
            return false;
        }
    }
    return true;
}

namespace {

// The remap is opened at the size of from[0], which loadLensFrames makes the size of every frame.
// Each output frame takes the remap's size.
bool remapAll(const char* driver, const char* what, RunRemap& remap, RunFrames& from, RunFrames& to) {
    if (!remap.open(from[0]->width, from[0]->height)) {
        logRunStop(driver, std::string("the ") + what + " cannot be opened");
        return false;
    }
    for (int i = 0; i < from.size(); ++i) {
        to[i] = allocframe(remap.width(), remap.height(), 1);
        // On failure the output frames allocated so far stay in `to`.
        if (!to[i] || !remap.process(from[i], to[i])) {
            logRunStop(driver, std::string("the ") + what + " cannot be applied");
            return false;
        }
    }
    return true;
}

}  // namespace

bool correctLenses(const char* driver, RunRemap& correction, RunFrames& raw, RunFrames& corrected) {
    return remapAll(driver, "lens correction", correction, raw, corrected);
}

// Only the projected frames are needed afterwards, so the corrected ones are freed before
// composing. Step chart 0 is built from the raw size, the correction's map and the projection.
bool projectLenses(const char* driver, RunRemap& correction, RunRemap& projection, RunFrames& raw, RunFrames& corrected,
                   RunFrames& projected, StepCharts& steps) {
    if (!remapAll(driver, "projection", projection, corrected, projected)) return false;
    corrected.clear();
    return steps.compose(driver, 0, raw[0]->width, raw[0]->height, correction.width(), correction.height(),
                         correction.floatMap(), projection);
}

// n pictures give n−1 seams. Seam i's homography goes to table[9i .. 9i+8], so the table must hold
// 9(n−1) doubles. A cancelled window stops at that seam.
bool chooseSeams(CCalibration_r& calib, const char* driver, bool onlyMove, RunFrames& projected, double* table) {
    for (int i = 0; i + 1 < projected.size(); ++i) {
        const bool chosen = onlyMove ? calib.ManualChoose_OnlyMove(projected[i], projected[i + 1])
                                     : calib.ManualChoose_Rotate(projected[i], projected[i + 1]);
        if (!chosen) {
            logRunStop(driver, "the operator cancelled the choice of seam " + std::to_string(i));
            return false;
        }
        CCalibration_r::H_copy(calib.workingHomography, table + 9 * i, 9);
    }
    return true;
}

// Closes every step chart; close() is also called early by finishStrip once the lens charts are
// made.
StepCharts::~StepCharts() { close(); }

void StepCharts::close() {
    for (_Step1_t& chart : charts_) close_Step1(&chart);
}

bool StepCharts::compose(const char* driver, int i, int rawWidth, int rawHeight, int midWidth, int midHeight,
                         const float* lensMap, const RunRemap& projection) {
    if (HeBing_Step1_SpeedUp(&charts_[i], rawWidth, rawHeight, midWidth, midHeight, lensMap, projection.width(),
                             projection.height(), projection.floatMap()))
        return true;
    logRunStop(driver, "the lens chart cannot be composed");
    return false;
}

void StripCloser::operator()(CyclinderPanorama_t* pano) const { CloseCyclinderPanoramaHANDLE(pano); }
void RingCloser::operator()(CyclinderPanorama_t* pano) const { Close_360_CyclinderPanoramaHANDLE(pano); }

// Element i of the panorama comes from step chart i; only the first `elements` entries are used.
bool composeElements(const char* driver, CyclinderPanorama_t* pano, int elements, StepCharts& steps) {
    for (int i = 0; i < elements; ++i) {
        if (!HeBing_Step2_SpeedUp(&steps.forLens(i), &pano->trans[i])) {
            logRunStop(driver, "the chart of seam element " + std::to_string(i) + " cannot be composed");
            return false;
        }
    }
    return true;
}

ReldRect wholePanoramaRows(const CyclinderPanorama_t& pano) {
    ReldRect rows = cvReld_Rect(0, 0, pano.outWidth, pano.outHeight);
    CCalibration_r::Adjust_rect(0, 0, &rows);
    return rows;
}

// With lastLens given, the last lens's chart comes from its step chart and all others come from
// the panorama's elements. All charts share the same rows.
bool makeLensCharts(const char* driver, const CyclinderPanorama_t* pano, int lenses, StepCharts* lastLens,
                    const ReldRect& rows, OwnedCharts<_FinalChart_t>& charts) {
    for (int i = 0; i < lenses; ++i) {
        const bool fromStep = lastLens && i == lenses - 1;
        const bool made = fromStep ? MakeFinalChart(&lastLens->forLens(i), &charts[i], &rows)
                                   : MakeFinalChart(&pano->trans[i], &charts[i], &rows);
        if (!made) {
            logRunStop(driver, "the chart of lens " + std::to_string(i) + " cannot be made");
            return false;
        }
    }
    return true;
}

void writeLensCharts(OwnedCharts<_FinalChart_t>& charts, const RunResult& result) {
    // The last argument is true only for the cylinder chart-set form.
    for (int i = 0; i < charts.size(); ++i)
        CCalibration_r::write_chartDlg(&charts[i], result.folder, i, result.form == ChartSetForm::kCylinder);
}

namespace {

// lastFrame of the strip: the last raw picture through its lens's step chart.
bool fillLastFrame(CyclinderPanorama_t* pano, _Step1_t& last, frame_t* raw) {
    // The frame takes the step chart's size; the result is false when allocation or
    // CalcTheLastImage fails.
    pano->lastFrame = allocframe(last.width, last.height, 1);
    return pano->lastFrame && CalcTheLastImage(&last, raw, pano->lastFrame);
}

using PanoramaProcess = void (*)(CyclinderPanorama_t*, frame_t*, frame_t*, unsigned);

// Renders the panorama from the raw pictures into a new panorama frame;
// false when nothing was rendered (the process then leaves clipPending set).
bool renderPanorama(PanoramaProcess process, CyclinderPanorama_t* pano, RunFrames& raw, RunFrames& panorama) {
    panorama[0] = allocframe(pano->outWidth, pano->outHeight, 1);
    if (!panorama[0]) return false;
    // Colour matching is switched on before each render.
    pano->colorMatch = 1;
    process(pano, raw[0], panorama[0], kRenderMode);
    return pano->clipPending == 0;
}

void writeStripFiles(const char* driver, const CyclinderPanorama_t* pano, OwnedCharts<_FinalChart_t>& charts,
                     const RunResult& result) {
    // A failed "IF.if" is only logged; the alignment and the charts are still written.
    if (write_interFaceCyc_180(result.folder, pano) != 0) logRunStop(driver, "\"IF.if\" cannot be written");
    if (result.form == ChartSetForm::kCylinder) CCalibration_r::writeAliginment(result.folder, pano);
    writeLensCharts(charts, result);
}

}  // namespace

// Order matters here. Frames are chained for the strip handle, and projected frames are freed once
// it is open. The last raw picture fills lastFrame, and the n−1 elements are composed before
// rendering. Raw frames are freed right after rendering, even when it fails. Step charts close
// only after the lens charts are made. Failures are logged and end the run, and the owners release
// what is left.
void finishStrip(const char* driver, RunFrames& raw, RunFrames& projected, StepCharts& steps, double* table,
                 const RunResult& result) {
    const int n = raw.size();
    raw.link(false);
    projected.link(false);
    StripHandle pano(InintCyclinderPanoramaHANDLE(projected[0], n, table));
    if (!pano) return logRunStop(driver, "the strip panorama cannot be opened");
    projected.clear();
    if (!fillLastFrame(pano.get(), steps.forLens(n - 1), raw[n - 1]))
        return logRunStop(driver, "the last lens picture cannot be charted");
    if (!composeElements(driver, pano.get(), n - 1, steps)) return;
    RunFrames panorama(1);
    const bool rendered = renderPanorama(CycpanoramaProcess_color_std_3To1, pano.get(), raw, panorama);
    raw.clear();
    if (!rendered) return logRunStop(driver, "the panorama cannot be rendered");
    // The cylinder form tightens the clip rectangle from the render; the other form uses the whole
    // output.
    if (result.form == ChartSetForm::kCylinder)
        CCalibration_r::Adjust_rect(0, 0, &pano->clipRect);
    else
        pano->clipRect = wholePanoramaRows(*pano);
    const ReldRect rows = pano->clipRect;
    OwnedCharts<_FinalChart_t> charts(n);
    if (!makeLensCharts(driver, pano.get(), n, &steps, rows, charts)) return;
    steps.close();
    writeStripFiles(driver, pano.get(), charts, result);
    saveAndShowResult(panorama[0], rows, result);
    panorama.clear();
    // The panorama handle is closed before the wait, so nothing stays held while the windows are
    // open.
    pano.reset();
    waitAndCloseWindows();
}

bool renderRing(CyclinderPanorama_t* ring, RunFrames& raw, RunFrames& panorama) {
    return renderPanorama(Cycpanorama_360_Process_color_std_3To1, ring, raw, panorama);
}

void waitAndCloseWindows() {
    // Blocks until a key is pressed.
    cvWaitKeyF(0);
    cvDestroyAllWindowsF();
}

void saveAndShowResult(frame_t* panorama, const ReldRect& rows, const RunResult& result) {
    // Cropped in colour: the rectangle may start or end on odd columns.
    const cv::Mat whole = bgrOfFrame(panorama);
    // The rows are intersected with the frame. For example, rows (10, 0, 4000, 2000) on a 3840 ×
    // 1920 frame crop to (10, 0, 3830, 1920), and an empty result saves and shows nothing.
    const cv::Rect crop = cv::Rect(rows.x, rows.y, rows.width, rows.height) & cv::Rect(0, 0, whole.cols, whole.rows);
    if (crop.empty()) return;
    // The cloned copy owns continuous data for the IplImage header that is saved and shown.
    cv::Mat picture = whole(crop).clone();
    IplImage header = cvIplImage(picture);
    cvSaveImage(result.picture, &header, nullptr);
    IplImage* shown = CCalibration_r::ReldShowImage(&header, 0, kViewBoxWidth, kViewBoxHeight);
    if (shown) cvShowImageF(result.window, shown);
    // The fitted view image is released once shown, whether or not it could be made.
    cvReleaseImage(&shown);
}

}  // namespace pwcalib
