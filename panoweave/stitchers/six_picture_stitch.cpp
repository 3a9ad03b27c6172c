/*
 * Stitches six camera pictures into one spherical panorama of outWidth x outWidth / 2 and writes
 * it to the picture folder's mosaic file. SixStitch runs its steps in a fixed order: lens mask,
 * camera numbers, placement of each slot on the sphere, undistortion, projection, ring overlaps
 * and crops, top and bottom overlaps and crops, optical-flow seams, then horizon levelling.
 * Projected pictures and masks live in arrays of seven, the seventh entry being the growing
 * panorama, and each step frees what later steps no longer read. Every step returns 0 or an error
 * code that ends the run, and errors thrown inside seam jobs are rethrown to the caller.
 */
#include "stitchers/six_picture_stitch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/util.hpp>
#include <opencv2/stitching/detail/warpers.hpp>

#include "blending/band_warps_12k.h"
#include "blending/flow_api.h"
#include "imagecore/cylinder_distortion.h"
#include "imagecore/forked_job.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"
#include "pipeline8k/Parvex_w9k.h"
#include "pipeline8k/work_files.h"
#include "stitchers/six_picture_files.h"
#include "stitchers/sphere_projector.h"
#include "tables/lens_distortion_files.h"

namespace {

constexpr int kSlots = 6;
constexpr int kPano = 6;  // the slot index that stands for the whole panorama
constexpr int kNoOverlap = -999999;
// Flow scale used for the whole stitch; FlowScaleRestorer puts the earlier value back when the
// stitch returns.
constexpr float kSeamFlowScale = 0.4f;
// Output width at which mask and pictures keep their own size; any other outWidth scales them by
// outWidth / 12000, e.g. 6000 gives 0.5.
constexpr int kFullWidth = 12000;
// The panorama of a sound rig spans about outWidth x outWidth / 2 at the
// working scale; camera files asking for far more are damaged.
constexpr int kPanoramaSpanLimit = 4;

// Picture file of each slot, and the parking files of slots 0 and 1.
const char* const kPictureFiles[kSlots] = {"3.JPG", "5.JPG", "4.JPG", "1.JPG", "2.JPG", "0.JPG"};
// Only slots 0 and 1 can be parked; projectSlots reads these files back and deletes them.
const char* const kParkingFiles[2] = {"0.J", "1.J"};
// Projection order of the slots.
const int kProjectionOrder[kSlots] = {0, 2, 3, 1, 5, 4};

// Pairs 0 to 3 close the ring 4, 2, 0, 3 (side by side); pairs 4 and 5 join
// the top picture and the bottom picture to the ring (one above the other).
constexpr std::array<_ReldPairZB, 6> kPairs = {{{4, 2, 0, 0, 0, 0, 0, 0},
                                                {2, 0, 0, 0, 0, 0, 0, 0},
                                                {0, 3, 0, 0, 0, 0, 0, 0},
                                                {3, 4, 0, 0, 0, 0, 0, 0},
                                                {1, kPano, 0, 0, 0, 0, 0, 0},
                                                {kPano, 5, 0, 0, 0, 0, 0, 0}}};

// Serialises the pastes of seams that run at the same time.
std::mutex g_seamPasteLock;

std::string joined(const char* folder, const char* name) { return std::string(folder) + name; }

// Puts the process-wide flow scale back to what it was when made.
class FlowScaleRestorer {
public:
    // Captures the value before run() sets its own, so every exit, including rethrown seam errors,
    // restores the caller's flow scale; copying is deleted so the restore happens once.
    FlowScaleRestorer() : saved_(g_downscaleFactor) {}
    ~FlowScaleRestorer() { Set_g_downscaleFactor(saved_); }
    FlowScaleRestorer(const FlowScaleRestorer&) = delete;
    FlowScaleRestorer& operator=(const FlowScaleRestorer&) = delete;

private:
    float saved_;
};

// The four crops of one seam.
struct SeamCrops {
    // Overlap rectangles of both sides of one seam with their masks, cloned so later pastes into
    // the panorama cannot change them.
    cv::Mat pictureA, pictureB, maskA, maskB;
};

cv::Rect firstRect(const _ReldPairZB& p) { return {p.firstX, p.firstY, p.width, p.height}; }
cv::Rect secondRect(const _ReldPairZB& p) { return {p.secondX, p.secondY, p.width, p.height}; }

// Everything the stitch keeps between its steps.
struct SixStitch {
    SixStitch(void (*progress)(int), char* calib, char* pictures, int outWidth, bool park)
        : progress(progress), calib(calib), pictures(pictures), outWidth(outWidth), park(park) {}

    void (*progress)(int);
    char* calib;
    char* pictures;
    int outWidth;
    bool park;

    // scale is outWidth / 12000 when scaled and 1 otherwise; run() sets both before any step.
    bool scaled = false;
    float scale = 1;
    cv::Mat lensMask;
    double maskArea = 0;  // of the lens mask as read
    std::array<cv::detail::CameraParams, kSlots> cameras;
    // Radius of the spherical warp: the median camera focal in output pixels, set by readCameras.
    float warpScale = 1;
    std::array<cv::Mat, kSlots> sources;
    // Index kPano holds the panorama picture and its mask; indices 0 to 5 hold the projected
    // slots.
    std::array<cv::Mat, kSlots + 1> warped, warpedMasks;
    // Top-left and size of each slot on the sphere; kPano ends with the union's.
    std::array<cv::Point, kSlots + 1> corners;
    std::array<cv::Size, kSlots + 1> sizes;
    // Union of the six slot rectangles; every paste is placed relative to its top-left.
    cv::Rect roi;
    // Per-stitch copy of kPairs whose rectangles findOverlaps fills in.
    std::array<_ReldPairZB, 6> pairs = kPairs;
    std::array<SeamCrops, 6> crops;

    void report(int value) const {
        if (progress) progress(value);
    }
    int run();
    int prepareLensMask();
    int readCameras();
    int placeSlots();
    int undistortPictures();
    int projectSlots();
    int findOverlaps(int firstPair, int count);
    void cropRing();
    void cropTopAndBottom();
    void runSeams(int firstPair, int count);
    int levelAndWrite();
};

int SixStitch::prepareLensMask() {
    const WorkPath maskPath = WorkFolder(calib).distortionMask();
    cv::Mat mask = maskPath.fits() ? cv::imread(maskPath.c_str(), cv::IMREAD_UNCHANGED) : cv::Mat();
    if (mask.empty()) return kSixLensMaskMissing;
    if (mask.type() != CV_8UC1) return kSixLensMaskNotGrey;
    maskArea = static_cast<double>(mask.total());
    // Blackening the outer rows and columns lets the erosion also shrink white areas that touch
    // the picture edge, which OpenCV's default erode border would leave as they are.
    SetBoardBlack(mask);
    // A 7x7 erosion pulls every edge of the white area in by three pixels.
    cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    if (scaled) cv::resize(mask, mask, cv::Size(), scale, scale, cv::INTER_NEAREST);
    // Only pixels still at 255 stay white; all others become 0, matching the 255 test in
    // Find_JiaoJi.
    cv::threshold(mask, lensMask, 254, 255, cv::THRESH_BINARY);
    return lensMask.empty() ? kSixLensMaskNotGrey : 0;
}

// A camera whose numbers can place a picture: finite, positive focal length
// and aspect, a rotation without non-finite entries.
bool usableCamera(const cv::detail::CameraParams& camera) {
    return std::isfinite(camera.focal) && camera.focal > 0 && std::isfinite(camera.aspect) && camera.aspect > 0 &&
           std::isfinite(camera.ppx) && std::isfinite(camera.ppy) && cv::checkRange(camera.R);
}

int SixStitch::readCameras() {
    // Scale that brings the mask's full-size area down to 600000 pixels, capped at 1: a 6000 x
    // 4000 mask (24,000,000 pixels) gives sqrt(0.025), about 0.158; areas up to 600000 give 1.
    // maskArea is nonzero because an empty mask already ended the run.
    const double workScale = std::min(1.0, std::sqrt(600000.0 / maskArea));
    std::vector<float> focals;
    for (int i = 0; i < kSlots; ++i) {
        // Any unreadable slot, or one with non-finite or non-positive numbers, ends the run before
        // anything is scaled.
        if (Read_a_cameraPara(&cameras[i], i, calib) != 0 || !usableCamera(cameras[i])) return kSixCameraFileUnreadable;
        focals.push_back(static_cast<float>(cameras[i].focal));
    }
    std::sort(focals.begin(), focals.end());
    // With six focals the median is the mean of the third and fourth smallest, e.g. 800, 810, 820,
    // 830, 840, 850 gives 825.
    const float median = (focals[kSlots / 2 - 1] + focals[kSlots / 2]) / 2;
    // ratio moves camera numbers from that work scale to the output scale, e.g. scale 0.5 over
    // 0.158 gives about 3.16; focal, principal point and warp radius take it, rotations do not.
    const double ratio = scale / workScale;
    warpScale = static_cast<float>(median * ratio);
    for (auto& camera : cameras) {
        camera.focal *= ratio;
        camera.ppx *= ratio;
        camera.ppy *= ratio;
    }
    return 0;
}

cv::Mat singlePrecisionK(const cv::detail::CameraParams& camera) {
    cv::Mat k;
    camera.K().convertTo(k, CV_32F);
    return k;
}

int SixStitch::placeSlots() {
    cv::detail::SphericalWarper warper(warpScale);
    for (int i = 0; i < kSlots; ++i) {
        const cv::Rect r = warper.warpRoi(lensMask.size(), singlePrecisionK(cameras[i]), cameras[i].R);
        corners[i] = r.tl();
        sizes[i] = r.size();
    }
    // The panorama entry first copies slot 5's rectangle so it adds nothing to the union, then
    // takes the union itself.
    corners[kPano] = corners[5];
    sizes[kPano] = sizes[5];
    roi = cv::detail::resultRoi(std::vector<cv::Point>(corners.begin(), corners.end()),
                                std::vector<cv::Size>(sizes.begin(), sizes.end()));
    corners[kPano] = roi.tl();
    sizes[kPano] = roi.size();
    // Computed in 64 bits so a large outWidth cannot overflow; a union wider or taller than four
    // times outWidth, e.g. 48001 for outWidth 12000, is reported as a bad camera file.
    const int64_t limit = int64_t(kPanoramaSpanLimit) * outWidth;
    return roi.width <= limit && roi.height <= limit ? 0 : kSixCameraFileUnreadable;
}

int SixStitch::undistortPictures() {
    Distortion_Trans chart;
    cv::Mat map;
    if (const int code = Read_mat_removeDis(calib, &chart, map)) return code;
    for (int i = 0; i < kSlots; ++i) {
        cv::Mat picture = cv::imread(joined(pictures, kPictureFiles[i]), cv::IMREAD_COLOR);
        if (picture.empty()) return kSixPictureMissing;
        // The chart map sets the undistorted size; source positions outside the picture give black
        // pixels.
        cv::remap(picture, sources[i], map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
        // The projection samples picture and lens mask with one position, so
        // the picture always takes the mask's size.
        if (sources[i].size() != lensMask.size())
            cv::resize(sources[i], sources[i], lensMask.size(), 0, 0, cv::INTER_LINEAR);
        // A slot is released only when its parking file was written in full; after a failed write
        // it simply stays in memory.
        if (park && i < 2 &&
            WriteFinalImage_pano(sources[i].data, sources[i].cols, sources[i].rows, pictures,
                                 const_cast<char*>(kParkingFiles[i])))
            sources[i].release();
        report(2 * i);
    }
    return 0;
}

int SixStitch::projectSlots() {
    for (int k = 0; k < kSlots; ++k) {
        const int i = kProjectionOrder[k];
        // Parked slots were written at the lens mask's size, so reading back at that size matches
        // the file exactly; the file is deleted after a full read.
        if (sources[i].empty()) {  // parked
            sources[i].create(lensMask.size(), CV_8UC3);
            if (!ReadFinalImage_pano(sources[i].data, sources[i].cols, sources[i].rows, pictures,
                                     const_cast<char*>(kParkingFiles[i]), true))
                return kSixPictureMissing;
        }
        ProjectorReld projector;
        projector.setCameraParams(warpScale, singlePrecisionK(cameras[i]), cameras[i].R, cv::Mat::zeros(3, 1, CV_32F));
        warped[i].create(sizes[i], CV_8UC3);
        warpedMasks[i].create(sizes[i], CV_8UC1);
        cv::parallel_for_(
            cv::Range(0, warped[i].rows),
            sphere12InterpInvoker(&projector, &corners[i], &sources[i], &warped[i], &lensMask, &warpedMasks[i]),
            cv::getNumThreads());
        // Each source is freed once projected, keeping only its sphere-sized result.
        sources[i].release();
        report(40 + 2 * k);
    }
    // Projection is the last step that reads the lens mask.
    lensMask.release();
    return 0;
}

int SixStitch::findOverlaps(int firstPair, int count) {
    // At most four pairs run at once; run() asks for 4 and then 2.
    std::array<ForkedJob, 4> jobs;
    for (int k = 0; k < count; ++k) {
        _ReldPairZB* pair = &pairs[firstPair + k];
        // Each job writes only its own pair entry, so the jobs write no shared state.
        jobs[k].start([this, pair] {
            Find_JiaoJi(&warpedMasks[pair->first], corners[pair->first], &warpedMasks[pair->second],
                        corners[pair->second], pair, nullptr, nullptr);
        });
    }
    for (int k = 0; k < count; ++k) {
        jobs[k].join();
        if (jobs[k].error()) std::rethrow_exception(jobs[k].error());
    }
    // With no common white pixel, Find_JiaoJi leaves width and height negative (bottom 0 minus top
    // 1000000), which ends the run here.
    for (int k = 0; k < count; ++k)
        if (pairs[firstPair + k].width <= 0 || pairs[firstPair + k].height <= 0) return kSixPicturesDoNotOverlap;
    return 0;
}

void SixStitch::cropRing() {
    cv::Mat noMask;
    for (const int slot : {4, 0}) {
        // Slots 4 and 0 are pasted first and then become views of the panorama at their placed
        // rectangles, so their crops are read from the panorama.
        const cv::Rect placed =
            copyIMgae_reld_12k(warped[kPano], noMask, warped[slot], warpedMasks[slot], corners[slot], roi);
        warped[slot] = warped[kPano](placed);
    }
    // Each ring slot is the first side of pair k and the second side of the pair before it, pair 0
    // wrapping to pair 3; e.g. slot 4 fills side A of crops[0] and side B of crops[3].
    for (int k = 0; k < 4; ++k) {
        const int slot = pairs[k].first, before = k == 0 ? 3 : k - 1;
        crops[k].pictureA = warped[slot](firstRect(pairs[k])).clone();
        crops[k].maskA = warpedMasks[slot](firstRect(pairs[k])).clone();
        crops[before].pictureB = warped[slot](secondRect(pairs[before])).clone();
        crops[before].maskB = warpedMasks[slot](secondRect(pairs[before])).clone();
    }
    // These are views into the panorama; releasing them drops only the reference.
    warped[4].release();
    warped[0].release();
    // Slots 2 and 3 are pasted only after every ring crop is cloned, so the crops of slots 4 and 0
    // hold none of their pixels.
    for (const int slot : {2, 3}) {
        copyIMgae_reld_12k(warped[kPano], noMask, warped[slot], warpedMasks[slot], corners[slot], roi);
        warped[slot].release();
    }
    // The panorama mask collects only the four ring masks; the top and bottom overlaps are
    // measured against it.
    warpedMasks[kPano] = cv::Mat::zeros(roi.size(), CV_8UC1);
    for (const int slot : {4, 2, 0, 3}) {
        // An empty src makes copyIMgae_reld_12k size the target from the mask.
        copyIMgae_reld_12k(noMask, warpedMasks[kPano], cv::Mat(), warpedMasks[slot], corners[slot], roi);
        warpedMasks[slot].release();
    }
}

void SixStitch::cropTopAndBottom() {
    cv::Mat noMask;
    const struct {
        int slot, pair;
        bool first;
    } ends[2] = {{1, 4, true}, {5, 5, false}};
    for (const auto& end : ends) {
        const cv::Rect r = end.first ? firstRect(pairs[end.pair]) : secondRect(pairs[end.pair]);
        SeamCrops& crop = crops[end.pair];
        (end.first ? crop.pictureA : crop.pictureB) = warped[end.slot](r).clone();
        (end.first ? crop.maskA : crop.maskB) = warpedMasks[end.slot](r).clone();
        // Clearing the overlap from the slot's mask before the paste keeps the ring pixels there
        // until the seam result is pasted over them.
        warpedMasks[end.slot](r).setTo(0);
        copyIMgae_reld_12k(warped[kPano], noMask, warped[end.slot], warpedMasks[end.slot], corners[end.slot], roi);
        warped[end.slot].release();
        warpedMasks[end.slot].release();
        // Both panorama mask crops are taken here, and the panorama mask never receives slot 1 or
        // 5, so they hold ring coverage only.
        if (end.first) {
            crops[4].maskB = warpedMasks[kPano](secondRect(pairs[4])).clone();
            crops[5].maskA = warpedMasks[kPano](firstRect(pairs[5])).clone();
            warpedMasks[kPano].release();
        }
    }
}

void SixStitch::runSeams(int firstPair, int count) {
    const bool vertical = firstPair >= 4;
    if (vertical) {
        // Both panorama crops are taken before either seam pastes, so the
        // result does not depend on which seam finishes first.
        crops[4].pictureB = warped[kPano](secondRect(pairs[4])).clone();
        crops[5].pictureA = warped[kPano](firstRect(pairs[5])).clone();
    }
    std::array<ForkedJob, 4> jobs;
    for (int k = 0; k < count; ++k) {
        const int p = firstPair + k;
        // Progress runs 50 to 80 in steps of 6, one value per pair.
        report(50 + 6 * p);
        // The paste lands at this corner plus the pair's first offset, relative to roi; pair 5's
        // first side is the panorama, whose corner is roi's top-left.
        const cv::Point corner = p == 5 ? roi.tl() : corners[pairs[p].first];
        // Jobs capture the pair index and corner by value; the shared panorama is written only
        // under the paste lock.
        jobs[k].start([this, p, corner, vertical] {
            SeamCrops& c = crops[p];
            GLRH_SP_12k(p, &warped[kPano], &c.maskA, &c.maskB, &c.pictureA, &c.pictureB, &pairs[p], corner, roi,
                        vertical ? 1 : 0);
        });
    }
    for (int k = 0; k < count; ++k) {
        jobs[k].join();
        if (jobs[k].error()) std::rethrow_exception(jobs[k].error());
    }
}

int SixStitch::levelAndWrite() {
    double horizon[9];
    // Nine doubles are needed; a short or missing file ends the run after all stitching work is
    // done.
    if (Read_double_Filename(horizon, 9, calib, "IMAGE_HORIZON_CORRECT") != 0) return kHorizonFileUnreadable;
    // Output height is half the width, e.g. 6000 x 3000.
    cv::Mat out = cv::Mat::zeros(outWidth / 2, outWidth, CV_8UC3);
    GyroCorrect_reld_12k_base_LM(warped[kPano], out, horizon);
    warped[kPano].release();
    const WorkPath mosaic = WorkFolder(pictures).mosaic();
    // A mosaic path that does not fit and a failed write both give PARVEX_PICTURE_WRITE.
    if (!mosaic.fits() || !writePictureFile(mosaic.c_str(), out)) return PARVEX_PICTURE_WRITE;
    report(100);
    return 0;
}

int SixStitch::run() {
    scaled = outWidth != kFullWidth;
    scale = scaled ? static_cast<float>(outWidth) / kFullWidth : 1.0f;
    Set_g_downscaleFactor(kSeamFlowScale);
    report(0);
    if (const int code = prepareLensMask()) return code;
    if (const int code = readCameras()) return code;
    if (const int code = placeSlots()) return code;
    if (const int code = undistortPictures()) return code;
    report(20);
    if (const int code = projectSlots()) return code;
    // The panorama starts black at the union's size; the crop steps paste slots into it.
    warped[kPano] = cv::Mat::zeros(roi.size(), CV_8UC3);
    // Ring overlaps come first because the top and bottom overlaps are measured against the
    // panorama mask that cropRing builds from the ring.
    if (const int code = findOverlaps(0, 4)) return code;
    cropRing();
    if (const int code = findOverlaps(4, 2)) return code;
    cropTopAndBottom();
    // Ring seams paste before runSeams(4, 2) takes its panorama crops, so those crops include the
    // finished ring seams.
    runSeams(0, 4);
    runSeams(4, 2);
    report(90);
    return levelAndWrite();
}

}  // namespace

int OptimalSphere_ForGlOutputXinxi(void (*progress)(int), char* calibFolder, char* pictureFolder, int outWidth,
                                   bool parkPictures) {
    // A null folder or a width under 2 is reported as a missing lens mask.
    if (!calibFolder || !pictureFolder || outWidth < 2) return kSixLensMaskMissing;
    // Declared before the stitch, so it is destroyed after it and restores the flow scale on every
    // exit.
    FlowScaleRestorer restorer;
    SixStitch stitch(progress, calibFolder, pictureFolder, outWidth, parkPictures);
    return stitch.run();
}

int Read_mat_removeDis(char* folder, Distortion_Trans* dt, cv::Mat& map) {
    *dt = Distortion_Trans();
    int32_t sizes[4];
    const WorkFolder chartFolder(folder);
    const WorkPath headerPath = chartFolder.distortionChartHeader();
    // The header holds four int32 values: source width, source height, then the table's width and
    // height.
    if (!headerPath.fits() || pw_readFileHead(headerPath.c_str(), sizes, sizeof sizes) != FileIoResult::kOk)
        return kSixChartHeaderUnreadable;
    // Every value must lie in 1 to 32767.
    for (const int32_t v : sizes)
        if (v < 1 || v > 32767) return kSixChartHeaderUnreadable;
    dt->srcWidth = sizes[0];
    dt->srcHeight = sizes[1];
    dt->width = sizes[2];
    dt->height = sizes[3];
    // The table's size is checked before any room is taken for it, so a
    // damaged header cannot ask for gigabytes.
    const WorkPath tablePath = chartFolder.distortionChartData();
    // Two floats per table entry, e.g. 4000 x 3000 gives 96,000,000 bytes; the file must be
    // exactly this size.
    const uint64_t tableBytes = uint64_t(dt->width) * uint64_t(dt->height) * 2 * sizeof(float);
    std::error_code error;
    if (!tablePath.fits() || std::filesystem::file_size(tablePath.c_str(), error) != tableBytes || error)
        return kSixChartDataUnreadable;
    cv::Mat table(dt->height, dt->width, CV_32FC2);
    if (pw_readExactFile(tablePath.c_str(), table.data, tableBytes) != FileIoResult::kOk)
        return kSixChartDataUnreadable;
    // map is set only after a full read; on any failure the caller's map is left as it was.
    map = table;
    return 0;
}

void Find_JiaoJi(cv::Mat* maskA, cv::Point cornerA, cv::Mat* maskB, cv::Point cornerB, _ReldPairZB* pair,
                 cv::Rect* rectA, cv::Rect* rectB) {
    // Offset from A's pixels to B's: A column c is B column c + dx, e.g. corner x 100 and 60 give
    // dx 40, so A column 10 is B column 50.
    const int dx = cornerA.x - cornerB.x, dy = cornerA.y - cornerB.y;
    int top = 1000000, left = 1000000, bottom = 0, right = 0;
    for (int r = 0; r < maskA->rows; ++r) {
        const int rb = r + dy;
        if (rb < 0 || rb >= maskB->rows) continue;
        const uchar* a = maskA->ptr<uchar>(r);
        const uchar* b = maskB->ptr<uchar>(rb);
        for (int c = 0; c < maskA->cols; ++c) {
            const int cb = c + dx;
            // Only pixels at 255 in both masks count.
            if (a[c] > 254 && cb >= 0 && cb < maskB->cols && b[cb] > 254) {
                top = std::min(top, r);
                bottom = std::max(bottom, r);
                left = std::min(left, c);
                right = std::max(right, c);
            }
        }
    }
    // The rectangle is in A's coordinates; B's is the same size shifted by dx, dy.
    pair->firstX = left;
    pair->firstY = top;
    pair->secondX = left + dx;
    pair->secondY = top + dy;
    pair->width = right - left + 1;
    pair->height = bottom - top + 1;
    if (rectA) *rectA = firstRect(*pair);
    if (rectB) *rectB = secondRect(*pair);
}

void GLRH_SP_12k(int seam, cv::Mat* pano, cv::Mat* maskA, cv::Mat* maskB, cv::Mat* pictureA, cv::Mat* pictureB,
                 _ReldPairZB* pair, cv::Point corner, cv::Rect roi, int vertical) {
    // The flow warp sees only the two crops and their common mask area, never the panorama.
    cv::Mat overlap = *maskA & *maskB;
    cv::Mat result;
    if (vertical)
        OpticalFlowWarp_Vert(seam, pictureA, pictureB, maskA, maskB, &overlap, &result, 1);
    else
        OpticalFlowWarp_Hori(seam, pictureA, pictureB, maskA, maskB, &overlap, &result, 1);
    // An empty flow result leaves the panorama unchanged at this seam.
    if (result.empty()) return;
    // Seam jobs run together and all paste into the one panorama.
    std::lock_guard<std::mutex> lock(g_seamPasteLock);
    copy_rh_IMgae_reld_12k(*pano, result, corner, pair->firstX, pair->firstY, roi);
}

cv::Rect copyIMgae_reld_12k(cv::Mat& dst, cv::Mat& dstMask, const cv::Mat& src, const cv::Mat& srcMask,
                            cv::Point corner, cv::Rect roi) {
    // Target is the corner relative to roi's top-left, e.g. corner (-500, 200) with roi at (-1000,
    // -100) gives (500, 300).
    const cv::Rect target(corner - roi.tl(), src.empty() ? srcMask.size() : src.size());
    // Both copies are masked, so zero mask pixels leave the destination untouched; an empty dst or
    // dstMask skips that copy.
    if (!dst.empty()) src.copyTo(dst(target), srcMask);
    if (!dstMask.empty()) srcMask.copyTo(dstMask(target), srcMask);
    return target;
}

void copy_rh_IMgae_reld_12k(cv::Mat& dst, cv::Mat& src, cv::Point corner, int x, int y, cv::Rect roi) {
    // Unmasked paste: the whole rectangle at corner plus (x, y), relative to roi, is overwritten.
    src.copyTo(dst(cv::Rect(corner - roi.tl() + cv::Point(x, y), src.size())));
}

void GetTwoMat_12k(std::vector<cv::Mat>& pictures, _ReldPairZB& pair, cv::Mat& a, cv::Mat& b) {
    // Views, not copies: a and b share pixels with the pictures.
    a = pictures[pair.first](firstRect(pair));
    b = pictures[pair.second](secondRect(pair));
}

void SetBoardBlack(cv::Mat& m) {
    if (m.empty()) return;
    m.row(0).setTo(0);
    m.row(m.rows - 1).setTo(0);
    m.col(0).setTo(0);
    m.col(m.cols - 1).setTo(0);
}

void SaveMat_12k(char* folder, cv::Mat& m, int n, char* name) {
    char path[4096];
    // Nothing is written when the path would be cut off at 4096 bytes.
    if (std::snprintf(path, sizeof path, "%s%s%d.jpg", folder, name, n) < static_cast<int>(sizeof path))
        writePictureFile(path, m);
}

int CheckMatMask(cv::Mat&, int, int) { return 1; }
