/*
 * Stitches the lens pictures and two zenith planes into one panorama using the handle's cylinder
 * charts and zenith repair. planFourPictureLayout first derives every strip, seam window and cap
 * band from the charts and rejects a handle they do not fit. The pictures are then loaded, with
 * vignetting, on parallel workers and remapped through the charts. FourPictureAssembly cuts them,
 * warps the five seams in parallel, joins the zenith plane and maps it onto the polar cap while
 * the lens strips are joined, and blends the cap into the panorama. The exported entries return
 * codes through guardedCode.
 */
#include "pipeline360/four_picture_stitch.h"

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <limits>

#include "blending/OpticalFlowWarp.h"
#include "blending/multiband_blend.h"
#include "imagecore/forked_job.h"
#include "imagecore/large_pictures.h"
#include "photometric/older_hdr_files.h"
#include "pipeline360/chart_remap_workers.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/handle_state.h"
#include "pipeline360/progress_report.h"
#include "pipeline360/vignetting_tables.h"
#include "pipeline8k/picture_pieces.h"
#include "pipeline8k/quarter_turn.h"
#include "pipeline8k/zenith.h"
#include "stitchers/row_shifts.h"

// Chart folder for remapThroughCharts, refilled from GetMosaicChartPath_ForHDR at the start of
// each stitch; it is left empty when a path is null or does not fit.
char _8kMosaicHandlePath_stitch_kel[kWorkPathSize] = {};

namespace {

// Progress values of the stitch, in order.
enum FourPictureProgress {
    kAtStart = 0,
    kPicturesLoaded = 30,
    kTopWorkersStarted = 35,
    kLensesRemapped = 40,
    kTopPlanesRemapped = 42,
    kAssemblyStarted = 43,
    // Lens i reports 44 + i as its cut finishes, so these values fall between kAssemblyStarted and
    // kTopPlanesCut.
    kLensesCut = 44,  // + lens number
    kTopPlanesCut = 50,
    kSeamsWarped = 70,
    kTopJoined = 72,
    kCapMapBuilt = 77,
    kCapMapped = 80,
    kCapCut = 85,
    kCapJoined = 92,
    kFourPictureDone = 100,
};

// The lens to the left with wrap-around, so lens 0's previous is the last lens.
int previousLens(int i) { return (i + kFourPictureLenses - 1) % kFourPictureLenses; }

// Null unless the cylinder is open, both the handle and the chart head count exactly the lens
// count, and the zenith repair is open with exactly the zenith picture count.
const _interface_rgb_bilinear* fourCameraCylinderOf(const Stitching360* h) {
    const _interface_rgb_bilinear* cylinder = openedCylinderOf(h);
    if (cylinder == nullptr || h->cameraNum != kFourPictureLenses || cylinder->head.count != kFourPictureLenses)
        return nullptr;
    const _ForDingBu2MuPinjie& zenith = cylinder->topRepair;
    return zenith.opened && zenith.cameraCount == kFourPictureTopPictures ? cylinder : nullptr;
}

bool planLensStrips(const _interface_rgb_bilinear& cylinder, FourPictureLayout& l) {
    const int halfOverlap = l.lens.overlap / 2;
    if (l.lens.side <= 0 || l.lens.overlap <= 0) return false;
    int64_t width = 0;
    for (int i = 0; i < kFourPictureLenses; ++i) {
        const CylinderSeam& own = cylinder.head.seams[i];
        const CylinderSeam& previous = cylinder.head.seams[previousLens(i)];
        l.chartWidth[i] = cylinder.charts[i].width_out;
        if (cylinder.charts[i].height_out != l.panoramaHeight) return false;
        // The strip keeps what lies outside both seam windows: from the previous seam's seamB plus
        // half the overlap and one side, to this seam's seamA minus the same.
        const int64_t start = int64_t{previous.seamB} + halfOverlap + l.lens.side;
        const int64_t end = int64_t{own.seamA} - halfOverlap - l.lens.side;
        // The left window starts at seamB minus half the overlap; it must not fall before column
        // 0.
        const bool leftWindowInside = int64_t{previous.seamB} - halfOverlap >= 0;
        const bool rightWindowInside = end + l.lens.window <= l.chartWidth[i];
        if (end <= start || !leftWindowInside || !rightWindowInside) return false;
        l.stripStart[i] = static_cast<int>(start);
        l.stripEnd[i] = static_cast<int>(end);
        // Example: a 1000-column strip, overlap 64 and side 32 add 1128 columns to the panorama
        // width.
        width += end - start + l.lens.overlap + 2 * l.lens.side;  // the strip and its seam
    }
    if (width > std::numeric_limits<int>::max()) return false;
    l.panoramaWidth = static_cast<int>(width);
    l.rowTurn = halfOverlap + l.lens.side;
    const int last = kFourPictureLenses - 1;
    // Shift that turnedLeft applies at the end. Example: width 8000, last seamA 3000 and last
    // chart width 4000 give 4000 - 1000 = 3000. A negative value such as -500 wraps to 7500
    // through the double modulo.
    const int64_t front =
        int64_t{l.panoramaWidth} / 2 - (int64_t{cylinder.head.seams[last].seamA} - l.chartWidth[last] / 2);
    l.frontShift = static_cast<int>(((front % l.panoramaWidth) + l.panoramaWidth) % l.panoramaWidth);
    return true;
}

bool planZenith(const _ForDingBu2MuPinjie& z, FourPictureLayout& l) {
    l.topMargin = z.seamMargin;
    l.topBand = 2 * z.seamHalfBand;
    // Kept columns plus margin plus half the band span half the plane. Example: half size 1000,
    // half band 50 and margin 20 give a band of 100 and keep 930.
    l.topKeep = z.planeHalfSize - z.seamHalfBand - z.seamMargin;
    if (l.topMargin <= 0 || l.topBand <= 0 || l.topKeep <= 0) return false;
    l.capRows = z.mapHeight;
    l.capColumns = z.mapWidth;
    l.cap = polarSeamGeometry(z.mapHeight, z.angleSpan2);
    const PolarSeamGeometry& c = l.cap;
    // The cap map must be as wide as the panorama, and the cap band with two overlaps must fit
    // within its height.
    return l.capColumns == l.panoramaWidth && c.band > 0 && c.overlap > 0 && c.top >= 0 &&
           int64_t{c.top} + c.band + 2 * int64_t{c.overlap} <= l.panoramaHeight;
}

// A copy of columns [x, x + width) (the layout checked them).
cv::Mat columnsOf(const cv::Mat& picture, int x, int width) { return picture.colRange(x, x + width).clone(); }

// Every row turned left by k columns into a new picture, in row stripes on
// OpenCV's pool.
cv::Mat turnedLeft(const cv::Mat& picture, int k) {
    cv::Mat out;
    onLargePictures(out).create(picture.size(), picture.type());
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& rows) {
        // Each stripe passes its last row inclusively, hence rows.end - 1.
        LeftMoveAImg_forXianCheng(out.data, static_cast<int>(out.step), out.cols, out.rows, picture.data,
                                  static_cast<int>(picture.step), k, rows.start, rows.end - 1);
    });
    return out;
}

/* The assembly of StitchPanorama. Every intermediate picture is a member,
 * so that an early return frees it; each is released once consumed. */
class FourPictureAssembly {
public:
    // The layout is held by reference, so it must outlive the assembly, as the local in
    // StitchPanorama does.
    FourPictureAssembly(const Stitching360* h, const FourPictureLayout& layout, void (*progress)(int), cv::Mat* images,
                        FlowMode mode, const char* dir, bool multiband)
        : h_(h), l_(layout), progress_(progress), images_(images), mode_(mode), dir_(dir), multiband_(multiband) {}

    int run(cv::Mat* out);

private:
    bool picturesFit() const;
    void cutLenses();
    void cutTopPlanes();
    int warpSeams();
    int joinTop();
    int mapCap();
    void cutCapBands();
    int joinCap();

    const Stitching360* h_;
    const FourPictureLayout& l_;
    void (*progress_)(int);
    cv::Mat* images_;
    FlowMode mode_;
    const char* dir_;
    bool multiband_;

    // Seam i pairs rightWindows_[i] from lens i with leftWindows_[i], which cutLenses takes from
    // the lens after i.
    cv::Mat strips_[kFourPictureLenses], rightWindows_[kFourPictureLenses], leftWindows_[kFourPictureLenses];
    cv::Mat seams_[kFourPictureLenses];
    cv::Mat topKeep_[kFourPictureTopPictures], topWindows_[kFourPictureTopPictures];
    cv::Mat topSeam_, topHalves_[2], top_;
    cv::Mat cap_, capKeep_, capBand_, panoramaBand_, capSeam_, capHalves_[2];
    cv::Mat panorama_;
};

bool FourPictureAssembly::picturesFit() const {
    for (int i = 0; i < kFourPictureLenses; ++i) {
        const cv::Mat& lens = images_[i];
        if (lens.type() != CV_8UC3 || lens.cols != l_.chartWidth[i] || lens.rows != l_.panoramaHeight) return false;
    }
    // Slots after the lenses hold the two zenith planes; each must be wide enough for keep, margin
    // and band.
    const cv::Mat& first = images_[kFourPictureLenses];
    const cv::Mat& second = images_[kFourPictureLenses + 1];
    const int64_t need = int64_t{l_.topKeep} + l_.topMargin + l_.topBand;
    return first.type() == CV_8UC3 && second.type() == CV_8UC3 && first.rows == second.rows && first.rows > 0 &&
           first.cols >= need && second.cols >= need;
}

void FourPictureAssembly::cutLenses() {
    for (int i = 0; i < kFourPictureLenses; ++i) {
        const int previous = previousLens(i);
        const cv::Mat& lens = images_[i];
        strips_[i] = columnsOf(lens, l_.stripStart[i], l_.stripEnd[i] - l_.stripStart[i]);
        rightWindows_[i] = columnsOf(lens, l_.stripEnd[i], l_.lens.window);
        // Lens i's left edge: the overlap centred on the previous seam's seamB, then side columns of its own.
        leftWindows_[previous] = columnsOf(lens, l_.stripStart[i] - l_.lens.window, l_.lens.window);
        // Each lens is released right after its three cuts, to bound peak memory.
        images_[i].release();
        reportProgress(progress_, kLensesCut + i);
    }
}

void FourPictureAssembly::cutTopPlanes() {
    const int window = l_.topMargin + l_.topBand;
    const cv::Mat& first = images_[kFourPictureLenses];
    const cv::Mat& second = images_[kFourPictureLenses + 1];
    topKeep_[0] = columnsOf(first, 0, l_.topKeep);
    topWindows_[0] = columnsOf(first, l_.topKeep, window);
    // The second plane is cut mirrored. Example: keep 930, window 120 and 2000 columns give keep
    // [1070, 2000) and window [950, 1070).
    topKeep_[1] = columnsOf(second, second.cols - l_.topKeep, l_.topKeep);
    topWindows_[1] = columnsOf(second, second.cols - l_.topKeep - window, window);
    images_[kFourPictureLenses].release();
    images_[kFourPictureLenses + 1].release();
    reportProgress(progress_, kTopPlanesCut);
}

// The four lens seams and the zenith seam, each on a worker of its own.
int FourPictureAssembly::warpSeams() {
    int results[kFourPictureLenses + 1] = {};
    ForkedJob warpers[kFourPictureLenses + 1];
    for (int i = 0; i < kFourPictureLenses; ++i) {
        warpers[i].start([this, i, &results] {
            results[i] = OpticalFlowWarp_simple(&rightWindows_[i], &leftWindows_[i], l_.lens.side, l_.lens.overlap,
                                                &seams_[i], false, i, mode_, dir_, true, true, nullptr, nullptr);
        });
    }
    warpers[kFourPictureLenses].start([this, &results] {
        results[kFourPictureLenses] =
            OpticalFlowWarp_simple(&topWindows_[0], &topWindows_[1], l_.topMargin, l_.topBand, &topSeam_, true,
                                   kZenithSeamSlot, mode_, dir_, true, !multiband_, &topHalves_[0], &topHalves_[1]);
    });
    // Every worker is joined before any result is read, so none still writes results or the seam
    // members on an early return.
    for (ForkedJob& warper : warpers) warper.join();
    // A thrown worker gives PARVEX_INTERNAL before any warp code is looked at.
    for (const ForkedJob& warper : warpers)
        if (warper.error()) return PARVEX_INTERNAL;
    for (int result : results)
        if (result != SEAMWARP_OK) return result;
    reportProgress(progress_, kSeamsWarped);
    return 0;
}

int FourPictureAssembly::joinTop() {
    if (!multiband_) {
        top_ = joinSideBySide({topKeep_[0], topSeam_, topKeep_[1]});
        if (top_.empty()) return PARVEX_INTERNAL;
    } else {
        cv::Mat left = joinSideBySide({topKeep_[0], topHalves_[0]});
        cv::Mat right = joinSideBySide({topHalves_[1], topKeep_[1]});
        if (left.empty() || right.empty()) return PARVEX_INTERNAL;
        const int blended =
            vemoMultibandBlend(left, right, top_, cv::Point(l_.topKeep + l_.topMargin, 0), l_.topBand, 0);
        if (blended != MULTIBAND_OK) return blended;
    }
    // Consumed inputs are freed before the cap mapping allocates.
    for (cv::Mat* used : {&topKeep_[0], &topKeep_[1], &topSeam_, &topHalves_[0], &topHalves_[1]}) used->release();
    reportProgress(progress_, kTopJoined);
    return 0;
}

// The zenith plane carried onto the cap; cap pixels outside the plane are black.
int FourPictureAssembly::mapCap() {
    cv::Mat map;
    Plane2Spherical(&openedCylinderOf(h_)->topRepair, map);
    reportProgress(progress_, kCapMapBuilt);
    // The map must match the cap size checked in planZenith; otherwise the cut rows would not line
    // up with the panorama.
    if (map.rows != l_.capRows || map.cols != l_.capColumns) return kFourPictureGeometryUnfit;
    cv::remap(top_, cap_, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    top_.release();
    reportProgress(progress_, kCapMapped);
    return 0;
}

void FourPictureAssembly::cutCapBands() {
    const PolarSeamGeometry& c = l_.cap;
    // Rows above c.top go straight into the panorama; the band below them is warped against the
    // panorama rows starting one overlap lower, depth rows deep.
    capBand_ = cap_.rowRange(c.top, l_.capRows).clone();
    capKeep_ = cap_.rowRange(0, c.top).clone();
    capKeep_.copyTo(panorama_.rowRange(0, c.top));
    cap_.release();
    panoramaBand_ = panorama_.rowRange(c.top + c.overlap, c.top + c.overlap + c.depth).clone();
    reportProgress(progress_, kCapCut);
    // Both bands are turned a quarter anticlockwise, so their rows become columns, the layout the
    // warp takes for the lens windows.
    turnAnticlockwiseParallel(capBand_);
    turnAnticlockwiseParallel(panoramaBand_);
}

int FourPictureAssembly::joinCap() {
    const PolarSeamGeometry& c = l_.cap;
    const int warped =
        OpticalFlowWarp_simple(&capBand_, &panoramaBand_, c.overlap, c.band, &capSeam_, true, kCapSeamSlot, mode_, dir_,
                               true, !multiband_, &capHalves_[0], &capHalves_[1]);
    if (warped != SEAMWARP_OK) return warped;
    if (!multiband_) {
        // The seam is turned back clockwise before its size is checked against the panorama and
        // copied in at row c.top.
        turnClockwiseParallel(capSeam_);
        if (capSeam_.cols != panorama_.cols || c.top + capSeam_.rows > panorama_.rows) return SEAMWARP_FAILED;
        capSeam_.copyTo(panorama_.rowRange(c.top, c.top + capSeam_.rows));
    } else {
        const int blended = blendCapIntoPanorama(capKeep_, capHalves_, c, panorama_);
        if (blended != MULTIBAND_OK) return blended;
    }
    reportProgress(progress_, kCapJoined);
    return 0;
}

int FourPictureAssembly::run(cv::Mat* out) {
    reportProgress(progress_, kAssemblyStarted);
    if (!picturesFit()) return kFourPictureGeometryUnfit;
    cutLenses();
    cutTopPlanes();
    int code = warpSeams();
    if (code != 0) return code;
    ForkedJob assembler;
    // The strip join runs on a worker while this thread joins the zenith and maps the cap; the two
    // touch disjoint members.
    assembler.start([this] { GenerateHoriStitch(kFourPictureLenses, strips_, seams_, l_.rowTurn, &panorama_); });
    code = joinTop();
    if (code == 0) code = mapCap();
    // Joined before either code is checked, because the worker uses this object and panorama_.
    assembler.join();
    if (code != 0) return code;
    if (assembler.error() || panorama_.cols != l_.panoramaWidth || panorama_.rows != l_.panoramaHeight)
        return PARVEX_INTERNAL;
    // Needs panorama_ finished, so it only runs after the join.
    cutCapBands();
    if ((code = joinCap()) != 0) return code;
    *out = turnedLeft(panorama_, l_.frontShift);
    panorama_.release();
    reportProgress(progress_, kFourPictureDone);
    return 0;
}

// Loads the four lens pictures on four workers: 0, 12 or 5523.
int loadLensPictures(const char* const names[kFourPictureLenses], const char* dir,
                     const FourPictureStitchOptions& options, cv::Mat* images) {
    char paths[kFourPictureLenses][kWorkPathSize];
    for (int i = 0; i < kFourPictureLenses; ++i)
        if (names[i] == nullptr || !pw_formatPath(paths[i], kWorkPathSize, "%s%s", dir, names[i]))
            return PARVEX_LENS_PICTURE;
    ForkedJob loaders[kFourPictureLenses];
    for (int i = 0; i < kFourPictureLenses; ++i) {
        const char* path = paths[i];
        cv::Mat* picture = &images[i];
        loaders[i].start([path, picture, &options] {
            LoadImageAndVignetting(path, picture, options.vignetting, options.removeFringe, options.vignettingModel);
        });
    }
    // All loaders are joined before returning, since they write into images and read paths and
    // options.
    for (ForkedJob& loader : loaders) loader.join();
    for (const ForkedJob& loader : loaders)
        if (loader.error()) return PARVEX_INTERNAL;
    for (int i = 0; i < kFourPictureLenses; ++i)
        if (images[i].empty()) return PARVEX_LENS_PICTURE;
    return 0;
}

/* The lens strips on this thread beside the two zenith planes on workers of
 * their own: 0 or the first failing reader's code (lens charts first). */
int remapThroughCharts(cv::Mat* images, const char* folder, void (*progress)(int)) {
    // cv::Mat assignment shares pixels, so the zenith slots start as headers onto lens 0 and lens
    // 2, the sources the two workers turn into planes.
    images[kFourPictureLenses] = images[0];
    images[kFourPictureLenses + 1] = images[2];
    int topResults[kFourPictureTopPictures] = {};
    ForkedJob topWorkers[kFourPictureTopPictures];
    for (int j = 0; j < kFourPictureTopPictures; ++j) {
        cv::Mat* plane = &images[kFourPictureLenses + j];
        int* result = &topResults[j];
        topWorkers[j].start([j, plane, folder, result] { *result = TopFisheyeToPlane_Thread(j, plane, folder); });
    }
    reportProgress(progress, kTopWorkersStarted);
    const int code = Fisheye2JinWei_Horital(kFourPictureLenses, images, folder);
    if (code == 0) reportProgress(progress, kLensesRemapped);
    // Joined even when the lens remap failed, because the workers hold pointers into images and
    // topResults.
    for (ForkedJob& worker : topWorkers) worker.join();
    if (code != 0) return code;
    for (int j = 0; j < kFourPictureTopPictures; ++j) {
        if (topWorkers[j].error()) return PARVEX_INTERNAL;
        if (topResults[j] != 0) return topResults[j];
    }
    reportProgress(progress, kTopPlanesRemapped);
    return 0;
}

int stitchFourPicturesUnguarded(void (*progress)(int), Stitching360* h, const char* const names[kFourPictureLenses],
                                const char* dir, const char* caliDir, const FourPictureStitchOptions& options,
                                cv::Mat& out) {
    caliChartSavePathGlobal_stitch_kel(GetMosaicChartPath_ForHDR());
    reportProgress(progress, kAtStart);
    FourPictureLayout layout;
    // The layout is planned before any picture is read, so an unfit handle fails without loading.
    const int planned = planFourPictureLayout(h, &layout);
    if (planned != 0) return planned;
    if (names == nullptr || dir == nullptr) return PARVEX_LENS_PICTURE;
    cv::Mat images[kFourPictureSlots];
    {
        // The tables live only for the loading block and go out of scope once the loaders are
        // joined; a null caliDir is passed as an empty string.
        VignettingTables tables(options.vignetting, options.vignettingModel, dir, names[0],
                                caliDir != nullptr ? caliDir : "");
        const int loaded = loadLensPictures(names, dir, options, images);
        if (loaded != 0) return loaded;
    }
    reportProgress(progress, kPicturesLoaded);
    const int remapped = remapThroughCharts(images, _8kMosaicHandlePath_stitch_kel, progress);
    if (remapped != 0) return remapped;
    cv::Mat panorama;
    // StitchPanorama plans the layout again from the same handle; out is written only on success.
    const int code = StitchPanorama(h, progress, images, &panorama, options.flowMode, dir, options.multiband);
    if (code == 0) out = panorama;
    return code;
}

}  // namespace

int caliChartSavePathGlobal_stitch_kel(const char* path) {
    if (path == nullptr || !pw_formatPath(_8kMosaicHandlePath_stitch_kel, kWorkPathSize, "%s", path)) {
        _8kMosaicHandlePath_stitch_kel[0] = '\0';
        return 0;
    }
    // Length of the stored path, or 0 when it was cleared.
    return static_cast<int>(std::strlen(_8kMosaicHandlePath_stitch_kel));
}

LensSeamWidths lensSeamWidths(int maxFusionWidth) {
    const SeamBandSizes sizes = seamBandSizes(maxFusionWidth);
    // The window spans band plus margin.
    return LensSeamWidths{sizes.margin, sizes.band, sizes.band + sizes.margin};
}

int planFourPictureLayout(const Stitching360* h, FourPictureLayout* layout) {
    const _interface_rgb_bilinear* cylinder = fourCameraCylinderOf(h);
    if (cylinder == nullptr) return kFourPictureHandleUnfit;
    FourPictureLayout l;
    l.lens = lensSeamWidths(GetmaxFusionWidth_universal(const_cast<_interface_rgb_bilinear*>(cylinder)));
    l.panoramaHeight = cylinder->head.height;
    if (l.panoramaHeight <= 0 || !planLensStrips(*cylinder, l) || !planZenith(cylinder->topRepair, l))
        return kFourPictureGeometryUnfit;
    *layout = l;
    return 0;
}

int stitchFourPictures(void (*progress)(int), Stitching360* h, const char* const names[kFourPictureLenses],
                       const char* dir, const char* caliDir, const FourPictureStitchOptions& options, cv::Mat& out) {
    return guardedCode([&] { return stitchFourPicturesUnguarded(progress, h, names, dir, caliDir, options, out); });
}

int StitchAPic_With4Pics(void (*progress)(int), Stitching360* h, char** names, char* dir, char* caliDir,
                         bool vignetting, bool removeFringe, cv::Mat& out, FlowMode mode, bool multiband, int model) {
    FourPictureStitchOptions options;
    options.vignetting = vignetting;
    options.removeFringe = removeFringe;
    options.vignettingModel = model;
    options.flowMode = mode;
    options.multiband = multiband;
    return stitchFourPictures(progress, h, names, dir, caliDir, options, out);
}

int StitchPanorama(Stitching360* h, void (*progress)(int), cv::Mat* images, cv::Mat* out, FlowMode mode,
                   const char* dir, bool multiband) {
    return guardedCode([&]() -> int {
        FourPictureLayout layout;
        const int planned = planFourPictureLayout(h, &layout);
        if (planned != 0) return planned;
        // Layout problems are reported before null arguments are.
        if (images == nullptr || out == nullptr) return kFourPictureGeometryUnfit;
        cv::Mat panorama;
        // The assembly releases each input picture as it is consumed, so images is empty
        // afterwards.
        const int code = FourPictureAssembly(h, layout, progress, images, mode, dir, multiband).run(&panorama);
        if (code == 0) *out = panorama;
        return code;
    });
}
