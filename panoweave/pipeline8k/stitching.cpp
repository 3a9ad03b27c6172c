#include "pipeline8k/stitching.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "blending/OpticalFlowWarp.h"
#include "blending/multiband_blend.h"
#include "imagecore/forked_job.h"
#include "imagecore/large_pictures.h"
#include "imagecore/sphere_remap.h"
#include "metadata/attitude.h"
#include "metadata/whole_file.h"
#include "photometric/picture_batches.h"
#include "photometric/purple_fringe.h"
#include "photometric/vignetting.h"
#include "pipeline8k/picture_pieces.h"
#include "pipeline8k/quarter_turn.h"
#include "pipeline8k/zenith.h"
#include "tables/calibration_r.h"
#include "tables/param_files.h"

std::atomic<unsigned char> g_ExitMosaic_w9k{0};
std::atomic<bool> G_isRemoveAnJiao_w9k{true};

namespace {

constexpr int kLenParaCount = 13;
constexpr int kFovIndex = 12;
constexpr int kMinFovDeg = 180;  // exclusive bounds of a usable field of view
constexpr int kMaxFovDeg = 240;
constexpr int kMatchValuesPerSeam = 9;
constexpr int kMatchTranslationIndex = 2;
constexpr int kMaxLensSide = 8192;  // a lens record beyond this is not a lens of this camera
constexpr int kPurpleFringeSize = 20;
constexpr int kSeamFlowSlots = 4;  // slots 0..3: the horizontal seams
constexpr int kZenithFlowSlot = 4;
constexpr int kPolarFlowSlot = 5;
constexpr float kBandShareOfOverlap = 0.1f;
constexpr int kZenithSpanDeg = 30;  // latitude covered by the zenith cap
constexpr double kPolarOverlapShare = 0.6;
constexpr int kPolarBlendReachUnits = 6;

// Progress values of the stitch, in order.
enum StitchProgress {
    kAtStart = 0,
    kCalibrationRead = 10,
    kTablesReady = 15,
    kPicturesLoaded = 20,
    kLensRemapped = 25,
    kLensCut = 42,
    kZenithCut = 50,
    kSeamsWarped = 60,
    kBandAssembled = 65,
    kZenithJoined = 70,
    kCapMapped = 75,
    kPolarBandsCut = 80,
    kPolarSeamWarped = 85,
    kCapJoined = 90,
    kDone = 100,
};

// A new picture holding a copy of the region.
cv::Mat cloneParallel(const cv::Mat& region) {
    cv::Mat copy;
    onLargePictures(copy).create(region.size(), region.type());
    copyParallel(region, copy);
    return copy;
}

bool insideColumns(const cv::Mat& picture, int x, int width) {
    return width > 0 && x >= 0 && static_cast<int64_t>(x) + width <= picture.cols;
}
bool insideRows(const cv::Mat& picture, int y, int height) {
    return height > 0 && y >= 0 && static_cast<int64_t>(y) + height <= picture.rows;
}

// Copies of picture's columns [x, x + width) / rows [y, y + height); false
// (dst untouched) when the rectangle is not inside the picture.
bool cutColumns(const cv::Mat& picture, int x, int width, cv::Mat& dst) {
    if (!insideColumns(picture, x, width)) return false;
    dst = cloneParallel(picture.colRange(x, x + width));
    return true;
}
bool cutRows(const cv::Mat& picture, int y, int height, cv::Mat& dst) {
    if (!insideRows(picture, y, height)) return false;
    dst = cloneParallel(picture.rowRange(y, y + height));
    return true;
}
// Pastes piece over picture from row y; false when it does not fit.
bool pasteRows(const cv::Mat& piece, cv::Mat& picture, int y) {
    if (piece.cols != picture.cols || piece.type() != picture.type() || !insideRows(picture, y, piece.rows))
        return false;
    copyParallel(piece, picture.rowRange(y, y + piece.rows));
    return true;
}

// Pastes piece, turned clockwise, over picture from row y; false when the
// turned piece does not fit.
bool pasteTurnedRows(const cv::Mat& piece, cv::Mat& picture, int y) {
    if (piece.rows != picture.cols || piece.type() != picture.type() || !insideRows(picture, y, piece.cols))
        return false;
    return turnClockwiseInto(piece, picture.rowRange(y, y + piece.cols));
}

int previousSeam(int lens) { return (lens + kStitchLensCount - 1) % kStitchLensCount; }

// The calibration values of one run and the geometry derived from them,
// checked as a whole before any picture is cut.
struct StitchGeometry {
    int lensWidth = 0, lensHeight = 0;
    int fovDeg = 0;
    double coeffs[kLenParaCount] = {};
    SeamPair seams[kStitchLensCount] = {};
    int band = 0;    // b: blended band of a seam
    int margin = 0;  // c: one-sided margin of a seam
    ZenithPlaneGeometry zenith{};
    int capRows = 0;
    PolarSeamGeometry polar{};

    int seamReach() const { return band / 2 + margin; }
    int stripStart(int lens) const { return seams[previousSeam(lens)].second + seamReach(); }
    int stripEnd(int lens) const { return seams[lens].first - seamReach(); }
};

// Reads the 13 lens parameters of the lens-parameter file; false when the
// file is missing or short.
bool readLenPara(const WorkFolder& folder, double* values) {
    const WorkPath path = folder.lensParameters();
    return path.fits() && pw_readFileHead(path.c_str(), values, kLenParaCount * sizeof(double)) == FileIoResult::kOk;
}

bool readSeamPairs(const WorkFolder& folder, StitchGeometry& g, int* smallestHalfOverlap) {
    double match[kMatchValuesPerSeam * kStitchLensCount];
    if (Read_double(match, kMatchValuesPerSeam * kStitchLensCount, folder.path()) != 0) return false;
    int smallest = 100000;
    for (int j = 0; j < kStitchLensCount; ++j) {
        const double translation = -match[kMatchValuesPerSeam * j + kMatchTranslationIndex];
        if (!std::isfinite(translation) || std::fabs(translation) > kMaxLensSide) return false;
        const int x0 = static_cast<int>(translation);
        const int overlap = g.lensWidth - x0;
        g.seams[j] = SeamPair{x0 + overlap / 2, overlap / 2};
        if (g.seams[j].first < 0 || g.seams[j].first >= g.lensWidth || g.seams[j].second < 0 ||
            g.seams[j].second >= g.lensWidth)
            return false;
        smallest = std::min(smallest, overlap / 2);
    }
    *smallestHalfOverlap = smallest;
    return true;
}

// Every rectangle the stitch cuts lies inside its picture.
bool geometryIsUsable(const StitchGeometry& g) {
    if (g.band < 1 || g.margin < 1) return false;
    for (int i = 0; i < kStitchLensCount; ++i) {
        if (g.stripEnd(i) - g.stripStart(i) < 1) return false;
        if (g.seams[i].first - g.seamReach() < 0 || g.seams[i].first + g.band / 2 > g.lensWidth) return false;
        if (g.seams[i].second - g.band / 2 < 0 || g.seams[i].second + g.seamReach() > g.lensWidth) return false;
    }
    const ZenithPlaneGeometry& z = g.zenith;
    if (z.seamHalfBand < 1 || z.seamMargin < 1 || z.keepWidth() < 1) return false;
    const PolarSeamGeometry& p = g.polar;
    return p.top >= 1 && p.band >= 1 && p.top + p.band + 2 * p.overlap < kPanoramaHeight;
}

int readGeometry(const WorkFolder& folder, const fisheyeC_t& lens, StitchGeometry& g) {
    g.lensWidth = lens.width;
    g.lensHeight = lens.height;
    if (lens.width < 2 || lens.height < 2 || lens.width > kMaxLensSide || lens.height > kMaxLensSide)
        return kStitchCalibrationInvalid;
    if (!readLenPara(folder, g.coeffs)) return kStitchCalibrationInvalid;
    for (double value : g.coeffs)
        if (!std::isfinite(value)) return kStitchCalibrationInvalid;
    const double fov = g.coeffs[kFovIndex];
    if (fov <= kMinFovDeg || fov >= kMaxFovDeg) return kStitchCalibrationInvalid;
    g.fovDeg = static_cast<int>(fov);
    if (g.fovDeg <= kMinFovDeg) return kStitchCalibrationInvalid;
    int smallestHalfOverlap = 0;
    if (!readSeamPairs(folder, g, &smallestHalfOverlap)) return kStitchCalibrationInvalid;
    const SeamBandSizes sizes = seamBandSizes(smallestHalfOverlap);
    g.band = sizes.band;
    g.margin = sizes.margin;
    g.zenith = zenithPlaneGeometry(g.lensHeight, g.fovDeg);
    g.capRows = zenithCapRows(kZenithSpanDeg, kPanoramaWidth);
    g.polar = polarSeamGeometry(g.capRows, kZenithSpanDeg);
    return geometryIsUsable(g) ? kStitchOk : kStitchCalibrationInvalid;
}

// Vignetting tables of a way's family for camera 0; false when the way
// corrects nothing or the tables cannot be built.
bool initVignetting(const WorkFolder& folder, const std::string& firstPicture, int way) {
    const int chip = GetChipType(folder.path(), firstPicture.c_str(), nullptr);
    if (way == kVignetting3Way) return Anjiao_init_all_camera_3Way_CRF(folder.path(), true, 1, chip);
    if (way == kVignettingV4) return V4_Anjiao_init_all_camera_CRF(folder.path(), true, 1, chip);
    return false;
}

void releaseVignetting(int way) {
    if (way == kVignetting3Way) release_AnjiaoResource_3Way_crf();
    if (way == kVignettingV4) V4_release_AnjiaoResource_crf();
}

// Where each output sample of a linear resampling reads: source samples
// first[i] and next[i], the second with weight weight[i] / 256.
struct LinearTaps {
    static constexpr int kWeightBits = 8;
    static constexpr int kWeightOne = 1 << kWeightBits;
    std::vector<int> first, next, weight;

    // Output sample i reads source position origin + i * step; positions wrap
    // round a cyclic source and are held inside any other.
    LinearTaps(int count, double origin, double step, int sourceCount, bool cyclic)
        : first(count), next(count), weight(count) {
        for (int i = 0; i < count; ++i) {
            const double position = origin + i * step;
            const double whole = std::floor(position);
            int w = static_cast<int>(std::lround((position - whole) * kWeightOne));
            int a = static_cast<int>(whole);
            if (w == kWeightOne) {
                w = 0;
                ++a;
            }
            int b = a + 1;
            if (cyclic) {
                a = ((a % sourceCount) + sourceCount) % sourceCount;
                b = a + 1 < sourceCount ? a + 1 : 0;
            } else {
                a = std::clamp(a, 0, sourceCount - 1);
                b = std::clamp(b, 0, sourceCount - 1);
            }
            first[i] = a;
            next[i] = b;
            weight[i] = w;
        }
    }
};

// Bilinear resampling through row and column taps, rounded once. Each
// output row first blends its two source rows into a row of integer sums
// (a plain loop the compiler vectorises), then reads its columns' taps from
// those sums: the same integer sums as blending the four neighbours of
// every pixel, so the same pixels.
class LinearResampleInvoker : public cv::ParallelLoopBody {
public:
    LinearResampleInvoker(const cv::Mat& src, cv::Mat& dst, const LinearTaps& rows, const LinearTaps& columns)
        : src_(src), dst_(dst), rows_(rows), columns_(columns) {}

    void operator()(const cv::Range& range) const override {
        constexpr int kOne = LinearTaps::kWeightOne;
        constexpr int kHalf = kOne * kOne / 2;
        constexpr int kBits = 2 * LinearTaps::kWeightBits;
        const int sourceValues = src_.cols * 3;
        std::vector<int> blended(static_cast<size_t>(sourceValues));
        int* sums = blended.data();
        for (int y = range.start; y < range.end; ++y) {
            const uchar* top = src_.ptr<uchar>(rows_.first[y]);
            const uchar* bottom = src_.ptr<uchar>(rows_.next[y]);
            const int wy1 = rows_.weight[y], wy0 = kOne - wy1;
            for (int k = 0; k < sourceValues; ++k) sums[k] = top[k] * wy0 + bottom[k] * wy1;
            uchar* out = dst_.ptr<uchar>(y);
            for (int x = 0; x < dst_.cols; ++x) {
                const int* left = sums + 3 * columns_.first[x];
                const int* right = sums + 3 * columns_.next[x];
                const int wx1 = columns_.weight[x], wx0 = kOne - wx1;
                for (int k = 0; k < 3; ++k)
                    out[3 * x + k] = static_cast<uchar>((left[k] * wx0 + right[k] * wx1 + kHalf) >> kBits);
            }
        }
    }

private:
    const cv::Mat& src_;
    cv::Mat& dst_;
    const LinearTaps& rows_;
    const LinearTaps& columns_;
};

// The band (360 degrees of longitude, so its columns wrap around) resized
// to size, bilinear, placed so that band column anchor lands exactly on
// column target: the whole-column roll that follows then puts the lens
// geometry where it belongs instead of up to a column off. Rows keep their
// latitude: band rows and panorama rows both start straight up and are
// spaced evenly in angle (as the remap map spaces them), so output row v
// reads band row v * band rows / output rows.
cv::Mat resizeCyclicBand(const cv::Mat& band, double anchor, int target, cv::Size size) {
    const double sx = static_cast<double>(band.cols) / size.width;
    const LinearTaps columns(size.width, anchor - target * sx, sx, band.cols, true);
    const LinearTaps rows(size.height, 0, static_cast<double>(band.rows) / size.height, band.rows, false);
    cv::Mat out;
    onLargePictures(out).create(size, band.type());
    cv::parallel_for_(cv::Range(0, size.height), LinearResampleInvoker(band, out, rows, columns), kCopyStripes);
    return out;
}

// Columns [from, to) of a piece copied to column at of the joined band.
struct PiecePlacement {
    const cv::Mat* piece;
    int from, to, at;
};

class PlacePiecesInvoker : public cv::ParallelLoopBody {
public:
    PlacePiecesInvoker(const std::vector<PiecePlacement>& placements, cv::Mat& joined)
        : placements_(placements), joined_(joined) {}
    void operator()(const cv::Range& rows) const override {
        for (const PiecePlacement& p : placements_) {
            const cv::Mat source = p.piece->rowRange(rows).colRange(p.from, p.to);
            source.copyTo(joined_.rowRange(rows).colRange(p.at, p.at + p.to - p.from));
        }
    }

private:
    const std::vector<PiecePlacement>& placements_;
    cv::Mat& joined_;
};

// Turns every row of picture left by shift columns with wrap-around, in
// place: column x then holds the former column (x + shift) modulo the width.
class RowRollInvoker : public cv::ParallelLoopBody {
public:
    RowRollInvoker(cv::Mat& picture, int shift) : picture_(picture), shift_(shift) {}
    void operator()(const cv::Range& rows) const override {
        const size_t pixel = picture_.elemSize();
        for (int y = rows.start; y < rows.end; ++y) {
            uchar* row = picture_.ptr<uchar>(y);
            std::rotate(row, row + shift_ * pixel, row + picture_.cols * pixel);
        }
    }

private:
    cv::Mat& picture_;
    int shift_;
};

void rollColumnsInPlace(cv::Mat& picture, int shift) {
    const int width = picture.cols;
    shift = ((shift % width) + width) % width;
    if (shift != 0) cv::parallel_for_(cv::Range(0, picture.rows), RowRollInvoker(picture, shift), kCopyStripes);
}

// Rows of the panorama below the polar seam that go through the multiband
// blend with it: enough for the coarsest pyramid level of a band of the
// given width to reach several of its pixels past the band.
int polarBlendReach(int band) {
    int unit = 1;
    while (unit < band) unit *= 2;
    return kPolarBlendReachUnits * unit + band;
}

// One run of the stitch core; every working picture is a member, so a
// return at any step drops them all.
class ExposureStitch {
public:
    ExposureStitch(FlowMode flowMode, const std::string* names, const WorkFolder& folder, StitchProgressFn progress,
                   bool multiband, int way, StitchStageObserver* observer, SetReadAhead readAhead)
        : flowMode_(flowMode),
          names_(names),
          folder_(folder),
          progress_(progress),
          multiband_(multiband),
          way_(way),
          observer_(observer),
          readAhead_(readAhead) {}

    int run(cv::Mat& out, LensPositions positions);

private:
    bool cancelled() const {
        if (g_ExitMosaic_w9k.load() == 0) return false;
        releaseResource_QE_w9k();
        return true;
    }
    void report(int percent) const {
        if (progress_ != nullptr) progress_(percent);
    }
    void show(StitchStage stage, const cv::Mat* pictures, int count) const {
        if (observer_ != nullptr) observer_->stageDone(stage, pictures, count);
    }
    // Columns the finished panorama is rolled by so that lens 3's optical
    // centre lands on the middle column.
    int finalRoll() const { return kPanoramaWidth / 2 - (scaledSeams_[3].first - scaledLensWidth_ / 2); }

    int readCalibration();
    int loadPicturesAndBuildMap();
    void readNextSetAhead();
    int remapLenses();
    int cutLenses();
    int cutZenith();
    int warpSeams();
    int assembleBand();
    int buildZenithImage();
    int mapCap();
    int cutPolarBands();
    int warpPolarSeam();
    int joinCap();

    FlowMode flowMode_;
    const std::string* names_;
    const WorkFolder& folder_;
    StitchProgressFn progress_;
    bool multiband_;
    int way_;
    StitchStageObserver* observer_;
    SetReadAhead readAhead_;

    fisheyeC_t lens_{};
    StitchGeometry g_;
    cv::Mat remapMap_;
    cv::Mat lensPictures_[kStitchLensCount];
    cv::Mat zenithSlots_[2];
    _ForDingBu2MuPinjie zenithRecord_{};
    cv::Mat strips_[kStitchLensCount], leftMargins_[kStitchLensCount], rightMargins_[kStitchLensCount];
    cv::Mat seams_[kStitchLensCount];
    cv::Mat zenithKeep_[2], zenithMargins_[2], zenithSeam_, zenithHalves_[2];
    cv::Mat panorama_, zenithImage_, cap_, capKeep_, capBand_, panoramaBand_, polarSeam_, polarHalves_[2];
    SeamPair scaledSeams_[kStitchLensCount] = {};
    int scaledLensWidth_ = 0;
    LensPositions lensPositions_{};
};

int ExposureStitch::run(cv::Mat& out, LensPositions positions) {
    if (cancelled()) return kStitchCancelled;
    report(kAtStart);
    int result = readCalibration();
    // Every stage hands the buffers of released pictures to its next
    // pictures (the seam flows' levels included).
    const LargePictureReuse reuse;
    if (result != kStitchOk || (result = loadPicturesAndBuildMap()) != kStitchOk) return result;
    if (cancelled()) return kStitchCancelled;
    report(kCalibrationRead);
    report(kTablesReady);
    if (cancelled()) return kStitchCancelled;
    report(kPicturesLoaded);
    if ((result = remapLenses()) != kStitchOk || (result = cutLenses()) != kStitchOk) return result;
    // The steps after the lens loops: each is followed by a poll and its
    // progress value.
    struct Step {
        int (ExposureStitch::*run)();
        int progress;
    };
    static const Step kSteps[] = {
        {&ExposureStitch::cutZenith, kZenithCut},
        {&ExposureStitch::warpSeams, kSeamsWarped},
        {&ExposureStitch::assembleBand, kBandAssembled},
        {&ExposureStitch::buildZenithImage, kZenithJoined},
        {&ExposureStitch::mapCap, kCapMapped},
        {&ExposureStitch::cutPolarBands, kPolarBandsCut},
        {&ExposureStitch::warpPolarSeam, kPolarSeamWarped},
        {&ExposureStitch::joinCap, kCapJoined},
    };
    for (const Step& step : kSteps) {
        if ((result = (this->*step.run)()) != kStitchOk) return result;
        if (cancelled()) return kStitchCancelled;
        report(step.progress);
    }
    rollColumnsInPlace(panorama_, finalRoll());
    out = panorama_;
    std::memcpy(positions, lensPositions_, sizeof(lensPositions_));
    report(kDone);
    return kStitchOk;
}

// Lens record, lens parameters and seams.
int ExposureStitch::readCalibration() {
    CCalibration_r calibration;
    if (calibration.calibration_5VR_readParameters(folder_.path(), &lens_, 1, true) != 1)
        return kStitchLensRecordMissing;
    lens_.map = nullptr;
    lens_.coeffTable = nullptr;
    lens_.floatMap = nullptr;
    return readGeometry(folder_, lens_, g_);
}

// The lens remap map is built while the pictures are read, unless they were
// read ahead while the set before finished; both are done before the poll
// that follows.
int ExposureStitch::loadPicturesAndBuildMap() {
    LensPictureLoading own;
    const bool readAhead = readAhead_.ahead != nullptr && readAhead_.ahead->holds(names_);
    LensPictureLoading& loading = readAhead ? *readAhead_.ahead : own;
    if (!readAhead) own.start(folder_, names_, way_);
    openFisheyeC_Non180_Forremap(&lens_, g_.coeffs, g_.fovDeg / 2, &remapMap_, flowMode_);
    loading.finish(lensPictures_);
    return remapMap_.empty() && flowMode_ == FLOW_READ_SAVED ? kStitchCalibrationInvalid : kStitchOk;
}

// Starts reading the next exposure set's pictures, when there is a next
// set; this set is done with its own pictures and tables by then.
void ExposureStitch::readNextSetAhead() {
    if (readAhead_.ahead != nullptr && readAhead_.nextNames != nullptr)
        readAhead_.ahead->start(folder_, readAhead_.nextNames, way_);
}

// Zenith halves from the raw pictures of lenses 0 and 2, then every lens
// picture remapped onto its sphere band.
int ExposureStitch::remapLenses() {
    const LensBandRemap remap(remapMap_);
    for (int i = 0; i < kStitchLensCount; ++i) {
        if (lensPictures_[i].empty()) return kStitchLensPictureMissing;
        if (i == 0 || i == 2) {
            const int which = i / 2;
            MakeDingbuImage(which, &lens_, g_.coeffs, g_.fovDeg, lensPictures_[i], zenithSlots_[which], g_.seams,
                            &zenithRecord_, kPanoramaWidth);
        }
        if (!remap.empty()) {
            cv::Mat band;
            remap.remap(lensPictures_[i], onLargePictures(band));
            lensPictures_[i] = band;
        }
        if (cancelled()) return kStitchCancelled;
        report(kLensRemapped + 5 * i);
    }
    remapMap_.release();
    show(StitchStage::kLensBands, lensPictures_, kStitchLensCount);
    return kStitchOk;
}

// Core strip and seam margins of every lens; each lens picture is released
// once cut.
int ExposureStitch::cutLenses() {
    for (int i = 0; i < kStitchLensCount; ++i) {
        const cv::Mat& picture = lensPictures_[i];
        if (picture.rows != g_.lensHeight || picture.cols != g_.lensWidth) return kStitchCalibrationInvalid;
        const int p = previousSeam(i);
        const int reach = g_.seamReach();
        if (!cutColumns(picture, g_.stripStart(i), g_.stripEnd(i) - g_.stripStart(i), strips_[i]) ||
            !cutColumns(picture, g_.seams[i].first - reach, g_.band + g_.margin, leftMargins_[i]) ||
            !cutColumns(picture, g_.seams[p].second - g_.band / 2, g_.band + g_.margin, rightMargins_[p]))
            return kStitchCalibrationInvalid;
        lensPictures_[i].release();
        if (cancelled()) return kStitchCancelled;
        report(kLensCut + 2 * i);
    }
    return kStitchOk;
}

int ExposureStitch::cutZenith() {
    const ZenithPlaneGeometry& z = g_.zenith;
    const int keep = z.keepWidth();
    const int marginWidth = 2 * z.seamHalfBand + z.seamMargin;
    for (const cv::Mat& slot : zenithSlots_)
        if (slot.cols != z.side || slot.rows != z.side) return kStitchCalibrationInvalid;
    const int side = z.side;
    if (!cutColumns(zenithSlots_[0], 0, keep, zenithKeep_[0]) ||
        !cutColumns(zenithSlots_[0], keep, marginWidth, zenithMargins_[0]) ||
        !cutColumns(zenithSlots_[1], side - keep, keep, zenithKeep_[1]) ||
        !cutColumns(zenithSlots_[1], side - keep - marginWidth, marginWidth, zenithMargins_[1]))
        return kStitchCalibrationInvalid;
    zenithSlots_[0].release();
    zenithSlots_[1].release();
    return kStitchOk;
}

// The four horizontal seams and the zenith seam, each on a thread of its own.
int ExposureStitch::warpSeams() {
    // A set that reuses the saved flows is through the rest of its work in a
    // fraction of a second: the next set's pictures are read beside all of it.
    if (flowMode_ == FLOW_READ_SAVED) readNextSetAhead();
    int results[kSeamFlowSlots + 1] = {};
    ForkedJob warpers[kSeamFlowSlots + 1];
    const FlowMode mode = flowMode_;
    const char* folder = folder_.path();
    for (int j = 0; j < kSeamFlowSlots; ++j) {
        const StitchGeometry& g = g_;
        cv::Mat* first = &leftMargins_[j];
        cv::Mat* second = &rightMargins_[j];
        cv::Mat* seam = &seams_[j];
        int* result = &results[j];
        warpers[j].start([=, &g] {
            *result = OpticalFlowWarp_simple(first, second, g.margin, g.band, seam, false, j, mode, folder, false, true,
                                             nullptr, nullptr);
        });
    }
    const ZenithPlaneGeometry& z = g_.zenith;
    int* zenithResult = &results[kSeamFlowSlots];
    warpers[kSeamFlowSlots].start([this, z, zenithResult, mode, folder] {
        *zenithResult = OpticalFlowWarp_simple(&zenithMargins_[0], &zenithMargins_[1], z.seamMargin, 2 * z.seamHalfBand,
                                               &zenithSeam_, true, kZenithFlowSlot, mode, folder, false, !multiband_,
                                               &zenithHalves_[0], &zenithHalves_[1]);
    });
    for (ForkedJob& warper : warpers) warper.join();
    for (int i = 0; i <= kSeamFlowSlots; ++i)
        if (results[i] != SEAMWARP_OK) return results[i];
    for (const ForkedJob& warper : warpers)
        if (warper.error()) return SEAMWARP_FAILED;
    show(StitchStage::kSeamsWarped, seams_, kStitchLensCount);
    return kStitchOk;
}

int ExposureStitch::assembleBand() {
    cv::Mat band;
    ForkedJob assembler;
    const int shift = g_.seamReach();
    assembler.start([this, shift, &band] { GenerateHoriStitch(kStitchLensCount, strips_, seams_, shift, &band); });
    assembler.join();
    if (band.empty() || assembler.error()) return SEAMWARP_FAILED;
    show(StitchStage::kBandAssembled, &band, 1);
    const float scale = static_cast<float>(band.cols) / kPanoramaWidth;
    scaledLensWidth_ = static_cast<int>(g_.lensWidth / scale);
    for (int i = 0; i < kStitchLensCount; ++i)
        scaledSeams_[i] =
            SeamPair{static_cast<int>(g_.seams[i].first / scale), static_cast<int>(g_.seams[i].second / scale)};
    Get_EVERY90_pos_w9k(scaledSeams_, kPanoramaWidth, scaledLensWidth_, lensPositions_);
    // Lens 3's optical axis, the middle column of its remapped picture, is to
    // land exactly on the middle of the panorama once it is rolled.
    double lens3Axis = (g_.lensWidth - 1) / 2.0 - g_.seams[2].second;
    for (int i = 0; i < 3; ++i) lens3Axis += g_.seams[i].first - g_.seams[previousSeam(i)].second;
    const int target = ((kPanoramaWidth / 2 + finalRoll()) % kPanoramaWidth + kPanoramaWidth) % kPanoramaWidth;
    panorama_ = resizeCyclicBand(band, lens3Axis, target, cv::Size(kPanoramaWidth, kPanoramaHeight));
    if (observer_ != nullptr) {
        cv::Mat rolled = panorama_.clone();
        rollColumnsInPlace(rolled, finalRoll());
        show(StitchStage::kBandResized, &rolled, 1);
    }
    return kStitchOk;
}

int ExposureStitch::buildZenithImage() {
    const ZenithPlaneGeometry& z = g_.zenith;
    if (!multiband_) {
        zenithImage_ = joinSideBySide({zenithKeep_[0], zenithSeam_, zenithKeep_[1]});
    } else {
        cv::Mat left = joinSideBySide({zenithKeep_[0], zenithHalves_[0]});
        cv::Mat right = joinSideBySide({zenithHalves_[1], zenithKeep_[1]});
        const int blended = vemoMultibandBlend(left, right, zenithImage_, cv::Point(z.keepWidth() + z.seamMargin, 0),
                                               2 * z.seamHalfBand, 0);
        if (blended != MULTIBAND_OK) return blended;
    }
    zenithKeep_[0].release();
    zenithKeep_[1].release();
    zenithSeam_.release();
    zenithHalves_[0].release();
    zenithHalves_[1].release();
    return zenithImage_.cols == z.side && zenithImage_.rows == z.side ? kStitchOk : kStitchCalibrationInvalid;
}

int ExposureStitch::mapCap() {
    cv::Mat map;
    Plane2Spherical(&zenithRecord_, map);
    if (map.rows != g_.capRows || map.cols != kPanoramaWidth) return kStitchCalibrationInvalid;
    cv::remap(zenithImage_, onLargePictures(cap_), map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
              cv::Scalar::all(0));
    zenithImage_.release();
    return kStitchOk;
}

int ExposureStitch::cutPolarBands() {
    const PolarSeamGeometry& p = g_.polar;
    if (!insideRows(cap_, p.top, p.depth) || !insideRows(panorama_, p.top + p.overlap, p.depth) ||
        !cutRows(cap_, 0, p.top, capKeep_))
        return kStitchCalibrationInvalid;
    // The turns write new pictures straight from the bands' rows.
    capBand_ = cap_.rowRange(p.top, p.top + p.depth);
    turnAnticlockwiseParallel(capBand_);
    cap_.release();
    panoramaBand_ = panorama_.rowRange(p.top + p.overlap, p.top + p.overlap + p.depth);
    turnAnticlockwiseParallel(panoramaBand_);
    return pasteRows(capKeep_, panorama_, 0) ? kStitchOk : kStitchCalibrationInvalid;
}

int ExposureStitch::warpPolarSeam() {
    // A set that computes its flows keeps the cores busy through its
    // horizontal seams; this seam's single flow leaves most of them idle.
    if (flowMode_ != FLOW_READ_SAVED) readNextSetAhead();
    return OpticalFlowWarp_simple(&capBand_, &panoramaBand_, g_.polar.overlap, g_.polar.band, &polarSeam_, true,
                                  kPolarFlowSlot, flowMode_, folder_.path(), false, !multiband_, &polarHalves_[0],
                                  &polarHalves_[1]);
}

int ExposureStitch::joinCap() {
    bool joined = false;
    if (!multiband_) {
        joined = pasteTurnedRows(polarSeam_, panorama_, g_.polar.top);
    } else {
        joined = blendCapIntoPanorama(capKeep_, polarHalves_, g_.polar, panorama_) == MULTIBAND_OK;
    }
    polarSeam_.release();
    capKeep_.release();
    polarHalves_[0].release();
    polarHalves_[1].release();
    return joined ? kStitchOk : kStitchCalibrationInvalid;
}

}  // namespace

void releaseResource_QE_w9k() {}

void LensPictureLoading::start(const WorkFolder& folder, const std::string names[kStitchLensCount], int way) {
    finish(nullptr);
    started_ = true;
    way_ = way;
    vignetting_ = G_isRemoveAnJiao_w9k.load() && initVignetting(folder, names[0], way);
    for (int i = 0; i < kStitchLensCount; ++i) {
        names_[i] = names[i];
        paths_[i] = folder.file(names[i].c_str());
        if (!paths_[i].fits()) continue;
        cv::Mat* slot = &pictures_[i];
        const char* path = paths_[i].c_str();
        const bool vignetting = vignetting_;
        loaders_[i].start(
            [path, slot, vignetting, way] { LoadImageAndVignetting(path, slot, vignetting, false, way); });
    }
}

bool LensPictureLoading::holds(const std::string names[kStitchLensCount]) const {
    return started_ && std::equal(names_, names_ + kStitchLensCount, names);
}

void LensPictureLoading::finish(cv::Mat* pictures) {
    for (ForkedJob& loader : loaders_) loader.join();
    if (vignetting_) releaseVignetting(way_);
    vignetting_ = false;
    started_ = false;
    for (int i = 0; i < kStitchLensCount; ++i) {
        if (pictures != nullptr) pictures[i] = pictures_[i];
        pictures_[i].release();
        names_[i].clear();
    }
}

void LoadImageAndVignetting(const char* path, cv::Mat* picture, bool vignetting, bool purpleFringe, int way) {
    try {
        // A damaged lens picture is no picture: the stitch then fails with 12.
        *picture = readColourPicture(path);
        if (picture->empty()) return;
        turnAnticlockwiseParallel(*picture);
        if (vignetting) {
            IplImage header = cvIplImage(*picture);
            if (way == kVignetting3Way) anjiao_correct_fast_Ipl_3Way(&header, 0);
            if (way == kVignettingV4) V4_anjiao_correct_fast_Ipl(&header, 0);
        }
        if (purpleFringe) vemoRemovePurpleFringing(*picture, kPurpleFringeSize);
    } catch (...) {
        picture->release();
    }
}

void GenerateHoriStitch(int count, cv::Mat* strips, cv::Mat* seams, int shift, cv::Mat* out) {
    try {
        out->release();
        if (count < 1) return;
        std::vector<cv::Mat*> pieces;
        for (int i = 0; i < count; ++i) {
            pieces.push_back(&strips[i]);
            pieces.push_back(&seams[i]);
        }
        int width = 0;
        for (const cv::Mat* piece : pieces) {
            if (piece->rows != strips[0].rows || piece->type() != CV_8UC3 || piece->cols < 1) return;
            width += piece->cols;
        }
        // Where each piece's columns land in the result turned right by shift.
        std::vector<PiecePlacement> placements;
        int column = ((shift % width) + width) % width;
        for (const cv::Mat* piece : pieces) {
            const int first = std::min(piece->cols, width - column);
            placements.push_back(PiecePlacement{piece, 0, first, column});
            if (first < piece->cols) placements.push_back(PiecePlacement{piece, first, piece->cols, 0});
            column = (column + piece->cols) % width;
        }
        cv::Mat joined;
        onLargePictures(joined).create(strips[0].rows, width, CV_8UC3);
        cv::parallel_for_(cv::Range(0, joined.rows), PlacePiecesInvoker(placements, joined), kCopyStripes);
        for (cv::Mat* piece : pieces) piece->release();
        *out = joined;
    } catch (...) {
        out->release();
    }
}

void Get_EVERY90_pos_w9k(const SeamPair seams[kStitchLensCount], int panoramaWidth, int lensWidth, LensPositions out) {
    int start = 0;
    const int shift = panoramaWidth / 2 - (seams[3].first - lensWidth / 2);
    for (int i = 0; i < kStitchLensCount; ++i) {
        const int previous = seams[previousSeam(i)].second;
        int centre = start + lensWidth / 2 - previous - shift;
        if (centre < 0) centre += panoramaWidth;
        if (centre >= panoramaWidth) centre = panoramaWidth;
        if (centre < 2) centre = 1;
        out[i][0] = static_cast<uint16_t>(centre);
        out[i][1] = static_cast<uint16_t>(panoramaWidth / 4);
        start += seams[i].first - previous;
    }
}

int server_make_caliHandle(cv::Mat& out, FlowMode flowMode, const std::string names[kStitchLensCount],
                           const WorkFolder& folder, LensPositions positions, StitchProgressFn progress, bool multiband,
                           int way) {
    return stitchExposureSet(out, flowMode, names, folder, positions, progress, multiband, way, nullptr);
}

int stitchExposureSet(cv::Mat& out, FlowMode flowMode, const std::string names[kStitchLensCount],
                      const WorkFolder& folder, LensPositions positions, StitchProgressFn progress, bool multiband,
                      int way, StitchStageObserver* observer, SetReadAhead readAhead) {
    if (names == nullptr || !folder.valid() || positions == nullptr) return kStitchCalibrationInvalid;
    try {
        ExposureStitch stitch(flowMode, names, folder, progress, multiband, way, observer, readAhead);
        return stitch.run(out, positions);
    } catch (...) {
        return SEAMWARP_FAILED;
    }
}

int blendCapIntoPanorama(cv::Mat& capKeep, cv::Mat halves[2], const PolarSeamGeometry& join, cv::Mat& panorama) {
    const int depth = join.depth;
    const int restStart = join.top + join.band + 2 * join.overlap;
    if (capKeep.rows != join.top || capKeep.cols != panorama.cols || halves[0].cols != depth ||
        halves[1].cols != depth || halves[0].rows != panorama.cols || halves[1].rows != panorama.cols ||
        restStart >= panorama.rows)
        return MULTIBAND_BAD_GEOMETRY;
    for (const cv::Mat* piece : {&capKeep, &halves[0], &halves[1]})
        if (piece->type() != panorama.type()) return MULTIBAND_BAD_GEOMETRY;
    // The cap side: the kept cap rows turned, then the cap's warped half. The
    // turns land straight in their columns of the joined sides.
    cv::Mat capSide;
    onLargePictures(capSide).create(panorama.cols, join.top + depth, panorama.type());
    turnAnticlockwiseInto(capKeep, capSide.colRange(0, join.top));
    copyParallel(halves[0], capSide.colRange(join.top, join.top + depth));
    // The band side: the panorama's warped half, then the rows below it as
    // far as the blend reaches turned; rows beyond keep their pixels.
    const int restRows = std::min(panorama.rows - restStart, polarBlendReach(join.band));
    cv::Mat bandSide;
    onLargePictures(bandSide).create(panorama.cols, depth + restRows, panorama.type());
    copyParallel(halves[1], bandSide.colRange(0, depth));
    turnAnticlockwiseInto(panorama.rowRange(restStart, restStart + restRows),
                          bandSide.colRange(depth, depth + restRows));
    cv::Mat blended;
    const int result =
        vemoMultibandBlend(capSide, bandSide, blended, cv::Point(join.top + join.overlap, 0), join.band, 1);
    if (result != MULTIBAND_OK) return result;
    capSide.release();
    bandSide.release();
    return pasteTurnedRows(blended, panorama, 0) ? MULTIBAND_OK : MULTIBAND_BAD_GEOMETRY;
}

SeamBandSizes seamBandSizes(int smallestHalfOverlap) {
    const int a = static_cast<int>(static_cast<float>(smallestHalfOverlap) * kBandShareOfOverlap);
    return SeamBandSizes{2 * ((a + 1) & ~1), 2 * a};
}

PolarSeamGeometry polarSeamGeometry(int capRows, int angleSpanDeg) {
    PolarSeamGeometry p{};
    if (angleSpanDeg <= 0) return p;
    const int half = ((angleSpanDeg / 4) * capRows / angleSpanDeg) / 2;
    p.band = 2 * ((half + 3) / 4 * 4);
    const float overlap =
        std::min<float>(static_cast<float>(p.band), static_cast<float>(kPolarOverlapShare * (capRows - p.band)));
    p.overlap = (static_cast<int>(overlap) + 3) / 4 * 4;
    p.depth = p.band + p.overlap;
    p.top = capRows - p.depth;
    return p;
}
