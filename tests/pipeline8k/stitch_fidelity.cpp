/*
 * Measures how closely the stitch core's intermediate and final pictures match the rendered scene
 * they were made from. A FidelityJudge renders the "truth" for each StageFrame by remapping the
 * scene, and a "plain" reference by one remap of the stacked lens pictures. Observers get each
 * stage's pictures through stageDone. StageMeter sums squared errors of stitch against truth,
 * plain against truth, and stitch against plain for each stage name. SeamLineMeter finds sub-pixel
 * displacements of thin scene lines in each warped seam. measureStitch hands the chosen meters to
 * stitchExposureSet through a MeterList, then adds rows for the final panorama and for the
 * finishing curve.
 */
#include "stitch_fidelity.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "blending/flow_api.h"
#include "imagecore/sphere_remap.h"
#include "photometric/tone_curves.h"

#include <gtest/gtest.h>

namespace pwtest {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The truth and reference remaps work in stripes of this many rows, so no coordinate map for a
// whole frame is built at once.
constexpr int kStripeRows = 256;       // frame rows made at once
constexpr double kCircleShare = 0.97;  // lens points compared: within this share of the radius
// Marks a point outside every picture: remap with a constant border paints it with the fill value,
// and lensPoints returns it for frame positions beyond the map.
constexpr float kOutside = -1000.f;

// World yaw of lens k in the suite's shots with exact calibration.
double lensYaw(int lens) { return (lens - 3) * kPi / 2; }

// Calls visit(picture pixel, truth pixel) for every compared pixel.
template <class Visit>
void forEachComparedPixel(const cv::Mat& picture, const cv::Mat& truth, const cv::Mat& compared, Visit visit) {
    // Expects picture and truth to be 8-bit three-channel and compared to be an 8-bit mask, all of
    // one size; only pixels whose mask byte is non-zero are visited.
    for (int y = 0; y < picture.rows; ++y) {
        const cv::Vec3b* p = picture.ptr<cv::Vec3b>(y);
        const cv::Vec3b* t = truth.ptr<cv::Vec3b>(y);
        const uchar* m = compared.ptr<uchar>(y);
        for (int x = 0; x < picture.cols; ++x)
            if (m[x] != 0) visit(p[x], t[x]);
    }
}

// Per-channel colour look-up from picture to truth (mean truth value of
// every picture value over the compared pixels), applied to picture.
cv::Mat fittedToTruth(const cv::Mat& picture, const cv::Mat& truth, const cv::Mat& compared) {
    // Indexed as [channel][picture value]: the sum of the truth values and the count of pixels
    // seen with that picture value.
    std::array<std::array<double, 256>, 3> sums{}, counts{};
    forEachComparedPixel(picture, truth, compared, [&](const cv::Vec3b& p, const cv::Vec3b& t) {
        for (int c = 0; c < 3; ++c) {
            sums[c][p[c]] += t[c];
            counts[c][p[c]] += 1;
        }
    });
    cv::Mat lut(1, 256, CV_8UC3);
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            // Values that never occur take their nearest occurring neighbour's.
            int near = v;
            // Searches outward from v and tests the lower neighbour first, so ties go downward.
            // For example, v = 10 with counts only at 8 and 12 stops at d = 2 with near = 8.
            for (int d = 0; d < 256 && counts[c][near] == 0; ++d) {
                if (v - d >= 0 && counts[c][v - d] > 0)
                    near = v - d;
                else if (v + d < 256 && counts[c][v + d] > 0)
                    near = v + d;
            }
            // When a channel has no compared pixel at all, near stays v and the table maps each
            // value to itself.
            lut.at<cv::Vec3b>(v)[c] =
                counts[c][near] > 0 ? cv::saturate_cast<uchar>(sums[c][near] / counts[c][near]) : v;
        }
    }
    cv::Mat mapped;
    // With a three-channel table, cv::LUT looks up each channel in its own column.
    cv::LUT(picture, lut, mapped);
    return mapped;
}

// Observer of one stitch: measures every intermediate picture as it is
// lent and sums the errors per stage.
class StageMeter : public StitchStageObserver {
public:
    // The judge is held by reference and must outlive the meter.
    StageMeter(const FidelityJudge& judge, int panoramaStep) : judge_(judge), panoramaStep_(panoramaStep) {}

    // Lens bands and seams each get their own frame by index. Every picture of the assembled-band
    // and resized-band stages is measured against the same frame.
    void stageDone(StitchStage stage, const cv::Mat* pictures, int count) override {
        const StitchLayout& layout = judge_.layout();
        for (int i = 0; i < count; ++i) {
            switch (stage) {
                case StitchStage::kLensBands:
                    measure("lens remap", StageFrame::lensBand(layout, i), pictures[i]);
                    break;
                case StitchStage::kSeamsWarped:
                    measure("seam warps", StageFrame::seam(layout, i), pictures[i]);
                    break;
                case StitchStage::kBandAssembled:
                    measure("strip joins", StageFrame::assembledBand(layout), pictures[i]);
                    break;
                case StitchStage::kBandResized:
                    measure("band resize", StageFrame::panorama(layout, panoramaStep_), pictures[i]);
                    break;
            }
        }
    }

    // Each call adds to three sums for the stage: stitched against truth, plain against truth, and
    // stitched against plain. All three use the same mask of compared pixels.
    void measure(const std::string& stage, const StageFrame& frame, const cv::Mat& picture) {
        const cv::Mat truth = judge_.truth(frame);
        cv::Mat plain, compared;
        judge_.reference(frame, plain, compared);
        Sums& sums = sumsOf(stage);
        // Crops or subsamples the stage picture onto the frame's grid, so it lines up pixel for
        // pixel with truth and plain.
        const cv::Mat stitched = frame.sample(picture);
        sums.stitch.add(errorOver(stitched, truth, compared));
        sums.reference.add(errorOver(plain, truth, compared));
        sums.ceiling.add(errorOver(stitched, plain, compared));
    }

    // One row per stage name, in the order each name was first measured.
    std::vector<StageFidelity> table() const {
        std::vector<StageFidelity> rows;
        for (const Sums& s : sums_) rows.push_back({s.stage, s.stitch.psnr(), s.reference.psnr(), s.ceiling.psnr()});
        return rows;
    }

private:
    struct Sums {
        std::string stage;
        ErrorSum stitch, reference, ceiling;
    };
    // A linear search by name; a name not yet seen appends zeroed sums.
    Sums& sumsOf(const std::string& stage) {
        for (Sums& s : sums_)
            if (s.stage == stage) return s;
        sums_.push_back(Sums{stage, {}, {}, {}});
        return sums_.back();
    }

    const FidelityJudge& judge_;
    int panoramaStep_;
    std::vector<Sums> sums_;
};

}  // namespace

// The frame runs from the previous seam's second column minus the reach up to this seam's first
// column plus the reach. With band 20 and margin 20 the reach is 30, so seams at 1155 and 3155
// give columns 1125 to 3184. Sample then crops the stage picture starting at firstPictureColumn.
StageFrame StageFrame::lensBand(const StitchLayout& layout, int lens) {
    StageFrame frame;
    const int reach = layout.seamBand() / 2 + layout.seamMargin();
    const int first = layout.seam(previousLens(lens)).second - reach, end = layout.seam(lens).first + reach;
    frame.firstPictureColumn = first;
    for (int c = first; c < end; ++c) frame.columns.push_back({lens, static_cast<double>(c)});
    for (int r = 0; r < layout.lensHeight(); ++r) frame.rows.push_back(r);
    return frame;
}

// The first reach columns come from lens seam, ending just before its first seam column. The rest
// come from the next lens, starting at its second seam column. With reach 30 and seam {3155,
// 1155}, this gives lens columns 3125 to 3154, then 1155 to 1184 of the next lens.
StageFrame StageFrame::seam(const StitchLayout& layout, int seam) {
    StageFrame frame;
    const int reach = layout.seamBand() / 2 + layout.seamMargin();
    const int next = (seam + 1) % 4;
    for (int x = 0; x < 2 * reach; ++x) {
        if (x < reach)
            frame.columns.push_back({seam, static_cast<double>(layout.seam(seam).first - reach + x)});
        else
            frame.columns.push_back({next, static_cast<double>(layout.seam(seam).second - reach + x)});
    }
    for (int r = 0; r < layout.lensHeight(); ++r) frame.rows.push_back(r);
    return frame;
}

// Every assembled column is traced back to its lens and lens column, over the full band height.
StageFrame StageFrame::assembledBand(const StitchLayout& layout) {
    StageFrame frame;
    for (int x = 0; x < layout.assembledWidth(); ++x) frame.columns.push_back(layout.assembledToLens(x));
    for (int r = 0; r < layout.lensHeight(); ++r) frame.rows.push_back(r);
    return frame;
}

// Only every step-th panorama column and row is listed. Each one is traced back through the
// assembled band to a lens column and a band row.
StageFrame StageFrame::panorama(const StitchLayout& layout, int step) {
    StageFrame frame;
    frame.step = step;
    for (int u = 0; u < kPanoramaWidth; u += step)
        frame.columns.push_back(layout.assembledToLens(layout.panoramaToAssembled(u)));
    for (int v = 0; v < kPanoramaHeight; v += step) frame.rows.push_back(layout.panoramaRowToBand(v));
    return frame;
}

// At step 1 the result is an ROI that shares the picture's pixels. Otherwise it reads every
// step-th pixel as Vec3b. The EXPECTs report a picture too small for the frame.
cv::Mat StageFrame::sample(const cv::Mat& picture) const {
    const int cols = static_cast<int>(columns.size()), n = static_cast<int>(rows.size());
    EXPECT_GE(picture.cols, firstPictureColumn + (cols - 1) * step + 1);
    EXPECT_GE(picture.rows, (n - 1) * step + 1);
    if (step == 1) return picture(cv::Rect(firstPictureColumn, 0, cols, n));
    cv::Mat sampled(n, cols, picture.type());
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < cols; ++x)
            sampled.at<cv::Vec3b>(y, x) = picture.at<cv::Vec3b>(y * step, firstPictureColumn + x * step);
    return sampled;
}

// With no samples the error counts as zero. The 1e-12 floor caps a perfect match at 10·log10(65025
// / 1e-12) ≈ 168.1 dB instead of infinity.
double ErrorSum::psnr() const {
    const double mse = samples > 0 ? squared / samples : 0;
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
}

// The four turned lens pictures are stacked top to bottom, so reference can reach lens k by adding
// k·srcHeight to a point's y. map_ is built from copies of the shot's lens record and LenPara.
FidelityJudge::FidelityJudge(const StitchWorkFolder& work) : work_(work), layout_(work.shot()) {
    cv::Mat pictures[4];
    for (int k = 0; k < 4; ++k) pictures[k] = work.turnedLensPicture(k);
    cv::vconcat(pictures, 4, stackedLenses_);
    fisheyeC_t record = work.shot().lens;
    LenPara para = work.shot().lenPara;
    openFisheyeC_Non180_Forremap(&record, para.data(), work.shot().halfFovDeg, &map_, kRemapBuild);
}

// The scene column is computed from each frame column alone (that lens's yaw, band row 0). The
// scene row is computed from each frame row alone (yaw 0, column 0). Each stripe's full maps are
// then made by repeating these.
cv::Mat FidelityJudge::truth(const StageFrame& frame) const {
    const FourLensShot& shot = work_.shot();
    const cv::Size sceneSize = scene().size();
    const int cols = static_cast<int>(frame.columns.size()), rows = static_cast<int>(frame.rows.size());
    // Scene column of every frame column and scene row of every frame row.
    cv::Mat sceneX(1, cols, CV_32F), sceneY(rows, 1, CV_32F);
    for (int x = 0; x < cols; ++x) {
        const StitchLayout::LensColumn& c = frame.columns[x];
        const cv::Point2d s = bandPixelToScene(shot.lens, shot.halfFovDeg, lensYaw(c.lens), 0, c.column, sceneSize);
        sceneX.at<float>(x) = static_cast<float>(wrapAround(s.x, sceneSize.width));
    }
    for (int y = 0; y < rows; ++y)
        sceneY.at<float>(y) =
            static_cast<float>(bandPixelToScene(shot.lens, shot.halfFovDeg, 0, frame.rows[y], 0, sceneSize).y);
    cv::Mat truth(rows, cols, CV_8UC3, cv::Scalar::all(0));
    for (int y0 = 0; y0 < rows; y0 += kStripeRows) {
        const int n = std::min(kStripeRows, rows - y0);
        cv::Mat mapX, mapY;
        cv::repeat(sceneX, n, 1, mapX);
        cv::repeat(sceneY.rowRange(y0, y0 + n), 1, cols, mapY);
        cv::Mat stripe = truth.rowRange(y0, y0 + n);
        // Lanczos sampling with a wrapping border lets columns near the scene's left and right
        // edges read across the wrap.
        cv::remap(scene(), stripe, mapX, mapY, cv::INTER_LANCZOS4, cv::BORDER_WRAP);
    }
    return truth;
}

namespace {

// Lens picture point of every pixel of rows [y0, y0 + n) of the frame (the
// remap map, which serves every lens, read between its entries).
cv::Mat lensPoints(const cv::Mat& map, const StageFrame& frame, int y0, int n) {
    const int cols = static_cast<int>(frame.columns.size());
    cv::Mat mapX(n, cols, CV_32F), mapY(n, cols, CV_32F);
    for (int y = 0; y < n; ++y) {
        float* mx = mapX.ptr<float>(y);
        float* my = mapY.ptr<float>(y);
        const float row = static_cast<float>(frame.rows[y0 + y]);
        for (int x = 0; x < cols; ++x) {
            mx[x] = static_cast<float>(frame.columns[x].column);
            my[x] = row;
        }
    }
    cv::Mat points;
    cv::remap(map, points, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(kOutside));
    return points;
}

}  // namespace

// A pixel is marked compared only if three tests hold. Its band row lies outside the top and
// bottom sixth. Its lens point is at least 2 pixels inside the left and top edges and more than 3
// inside the right and bottom. The point lies within 97% of the lens radius.
void FidelityJudge::reference(const StageFrame& frame, cv::Mat& plain, cv::Mat& compared) const {
    const fisheyeC_t& lens = work_.shot().lens;
    const int cols = static_cast<int>(frame.columns.size()), rows = static_cast<int>(frame.rows.size());
    plain.create(rows, cols, CV_8UC3);
    compared.create(rows, cols, CV_8U);
    compared.setTo(0);
    // For example, a band 1200 rows high gives capRows 200, so band rows 200 to 1000 can be
    // compared.
    const double capRows = lens.height / 6.0;
    const double circle = lens.radius * kCircleShare;
    const float lastX = static_cast<float>(lens.srcWidth - 1), lastY = static_cast<float>(lens.srcHeight - 1);
    for (int y0 = 0; y0 < rows; y0 += kStripeRows) {
        const int n = std::min(kStripeRows, rows - y0);
        cv::Mat points = lensPoints(map_, frame, y0, n);
        for (int y = 0; y < n; ++y) {
            const double bandRow = frame.rows[y0 + y];
            const bool bandRowCompared = bandRow >= capRows && bandRow <= lens.height - capRows;
            cv::Point2f* p = points.ptr<cv::Point2f>(y);
            uchar* m = compared.ptr<uchar>(y0 + y);
            for (int x = 0; x < cols; ++x) {
                const double dx = p[x].x - lens.centerX, dy = p[x].y - lens.centerY;
                const bool inPicture =
                    p[x].x >= 2 && p[x].y >= 2 && p[x].x < lens.srcWidth - 3 && p[x].y < lens.srcHeight - 3;
                if (bandRowCompared && inPicture && dx * dx + dy * dy < circle * circle) m[x] = 255;
                // The point in the lens's own picture of the stack; black
                // beyond its picture, as the stitch's remap paints it.
                if (p[x].x < 0 || p[x].y < 0 || p[x].x > lastX || p[x].y > lastY)
                    p[x] = cv::Point2f(kOutside, kOutside);
                else
                    p[x].y += static_cast<float>(frame.columns[x].lens * lens.srcHeight);
            }
        }
        cv::Mat stripe = plain.rowRange(y0, y0 + n);
        cv::remap(stackedLenses_, stripe, points, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                  cv::Scalar::all(0));
    }
}

// samples counts channel values, three per pixel, so the mean squared error is per channel value.
ErrorSum errorOver(const cv::Mat& picture, const cv::Mat& truth, const cv::Mat& compared) {
    ErrorSum sum;
    forEachComparedPixel(picture, truth, compared, [&](const cv::Vec3b& p, const cv::Vec3b& t) {
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(p[c]) - t[c];
            sum.squared += d * d;
        }
        sum.samples += 3;
    });
    return sum;
}

// The table is printed before the checks, so it shows even when they fail. Floors must list the
// same stage names in the same order as the measured stages.
void expectStagesAtLeast(const std::vector<StageFidelity>& stages, const std::vector<StageFloor>& floors) {
    printStages(stages);
    ASSERT_EQ(stages.size(), floors.size());
    for (size_t i = 0; i < stages.size(); ++i) {
        EXPECT_EQ(stages[i].stage, floors[i].stage);
        EXPECT_GE(stages[i].stitchPsnr, floors[i].psnr) << stages[i].stage;
    }
}

// The loss column is referencePsnr minus stitchPsnr; the last column prints ceilingPsnr.
void printStages(const std::vector<StageFidelity>& stages) {
    std::printf("%-12s %10s %11s %8s %16s\n", "stage", "stitch dB", "ceiling dB", "loss", "stitch/ceiling");
    for (const StageFidelity& s : stages)
        std::printf("%-12s %10.2f %11.2f %8.2f %16.2f\n", s.stage.c_str(), s.stitchPsnr, s.referencePsnr,
                    s.referencePsnr - s.stitchPsnr, s.ceilingPsnr);
}

}  // namespace pwtest

namespace pwtest {
namespace {

constexpr int kLineWindow = 6;    // pixels on either side of a line compared
constexpr int kLargestShift = 4;  // displacements searched, pixels
constexpr double kShiftStep = 0.05;
// 6 + 4 + 1 = 11, so each profile holds 23 samples. At shift +4 the last window sample reads index
// 11 + 6 + 4 + 1 = 22, the last one; at −4 the first reads index 1.
constexpr int kProfileHalf = kLineWindow + kLargestShift + 1;  // samples on either side of a line read

cv::Mat greyOf(const cv::Mat& bgr) {
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F);
    return grey;
}

// Displacement of `moved` against `still` (two 1-D profiles of
// 2 kProfileHalf + 1 samples, the line in the middle) that makes their
// middles agree best.
double profileShift(const std::vector<float>& moved, const std::vector<float>& still) {
    // Tries 161 shifts from −4 to +4 in steps of 0.05. Each shift interpolates moved linearly and
    // sums squared differences over the 13 middle samples. Only a strictly smaller sum replaces
    // the best, so the first of equal minima wins. The 1e-9 keeps +4 reachable despite rounding in
    // the sum of steps.
    double best = 1e300, bestShift = 0;
    for (double s = -kLargestShift; s <= kLargestShift + 1e-9; s += kShiftStep) {
        double sum = 0;
        for (int i = kProfileHalf - kLineWindow; i <= kProfileHalf + kLineWindow; ++i) {
            const double x = i + s;
            const int x0 = static_cast<int>(std::floor(x));
            const double f = x - x0;
            const double v = moved[x0] * (1 - f) + moved[x0 + 1] * f;
            sum += (v - still[i]) * (v - still[i]);
        }
        if (sum < best) {
            best = sum;
            bestShift = s;
        }
    }
    return bestShift;
}

// Index of the entry of `values` nearest to `target` (values change monotonically).
int nearestIndex(const std::vector<double>& values, double target) {
    int best = 0;
    for (int i = 1; i < static_cast<int>(values.size()); ++i)
        if (std::fabs(values[i] - target) < std::fabs(values[best] - target)) best = i;
    return best;
}

// True when position lies within a few scene pixels of one of the lines.
bool nearAny(double position, const std::vector<int>& lines) {
    constexpr double kCrossing = 3;
    for (int line : lines)
        if (std::fabs(position - line) <= kCrossing) return true;
    return false;
}

struct Shifts {
    std::vector<double> vertical, horizontal;
};

// Leaves largest and p99 unchanged when there are no shifts. The vector is a copy, so sorting does
// not touch the caller's. For example, 250 shifts give p99 at sorted index 247.
void summarise(std::vector<double> shifts, double& largest, double& p99) {
    if (shifts.empty()) return;
    for (double& s : shifts) s = std::fabs(s);
    std::sort(shifts.begin(), shifts.end());
    largest = shifts.back();
    p99 = shifts[shifts.size() * 99 / 100];
}

// Reacts only to the warped-seam stage and keeps one set of shifts per seam picture, in arrival
// order.
class SeamLineMeter : public StitchStageObserver {
public:
    SeamLineMeter(const FidelityJudge& judge, const SceneOptions& lines) : judge_(judge), lines_(lines) {}

    void stageDone(StitchStage stage, const cv::Mat* pictures, int count) override {
        if (stage != StitchStage::kSeamsWarped) return;
        for (int j = 0; j < count; ++j) shifts_.push_back(measureSeam(j, pictures[j]));
    }

    std::vector<SeamLineShift> summary() const {
        std::vector<SeamLineShift> out;
        for (const Shifts& s : shifts_) {
            SeamLineShift seam;
            summarise(s.vertical, seam.verticalMax, seam.verticalP99);
            summarise(s.horizontal, seam.horizontalMax, seam.horizontalP99);
            out.push_back(seam);
        }
        return out;
    }

private:
    // A vertical line is measured only where some frame column lies within one scene pixel of it
    // and the whole profile fits inside the picture. Each row in the middle two-thirds that is not
    // near a horizontal line then gives one shift across the line. Horizontal lines are measured
    // the same way along columns, skipping columns near vertical lines.
    Shifts measureSeam(int j, const cv::Mat& picture) const {
        const StageFrame frame = StageFrame::seam(judge_.layout(), j);
        const cv::Mat stitched = greyOf(picture), truth = greyOf(judge_.truth(frame));
        const FourLensShot& shot = workShot();
        const cv::Size sceneSize = judge_.scene().size();
        std::vector<double> sceneColumns, sceneRows;
        for (const StitchLayout::LensColumn& c : frame.columns)
            sceneColumns.push_back(
                wrapAround(bandPixelToScene(shot.lens, shot.halfFovDeg, lensYaw(c.lens), 0, c.column, sceneSize).x,
                           sceneSize.width));
        for (double r : frame.rows)
            sceneRows.push_back(bandPixelToScene(shot.lens, shot.halfFovDeg, 0, r, 0, sceneSize).y);
        const int cols = stitched.cols, rows = stitched.rows;
        // For example, 1200 rows give rows 200 to 999.
        const int firstRow = rows / 6, endRow = rows - rows / 6;
        Shifts shifts;
        std::vector<float> moved(2 * kProfileHalf + 1), still(2 * kProfileHalf + 1);
        for (int column : lines_.thinLineColumns) {
            const int x = nearestIndex(sceneColumns, column);
            if (std::fabs(sceneColumns[x] - column) > 1 || x < kProfileHalf || x + kProfileHalf >= cols) continue;
            for (int y = firstRow; y < endRow; ++y) {
                if (nearAny(sceneRows[y], lines_.thinLineRows)) continue;  // where a line crosses it
                for (int i = -kProfileHalf; i <= kProfileHalf; ++i) {
                    moved[i + kProfileHalf] = stitched.at<float>(y, x + i);
                    still[i + kProfileHalf] = truth.at<float>(y, x + i);
                }
                shifts.vertical.push_back(profileShift(moved, still));
            }
        }
        for (int row : lines_.thinLineRows) {
            const int y = nearestIndex(sceneRows, row);
            if (y < kProfileHalf || y + kProfileHalf >= rows) continue;
            for (int x = 0; x < cols; ++x) {
                if (nearAny(sceneColumns[x], lines_.thinLineColumns)) continue;
                for (int i = -kProfileHalf; i <= kProfileHalf; ++i) {
                    moved[i + kProfileHalf] = stitched.at<float>(y + i, x);
                    still[i + kProfileHalf] = truth.at<float>(y + i, x);
                }
                shifts.horizontal.push_back(profileShift(moved, still));
            }
        }
        return shifts;
    }
    const FourLensShot& workShot() const { return judge_.shot(); }

    const FidelityJudge& judge_;
    const SceneOptions& lines_;
    std::vector<Shifts> shifts_;
};

}  // namespace

// Seams sit at odd eighths of the width, and offsets scale by width/2000. A width of 8000 puts the
// first seam at 1000, with lines at 760, 880, 960, 1000, 1040, 1120 and 1240. That makes 28
// columns in all. The height is half the width, so 4000 gives rows 1200, 1600, 1800, 2200, 2400
// and 2800.
SceneOptions thinLinesAcrossSeams(int sceneWidth) {
    SceneOptions options;
    options.width = sceneWidth;
    options.height = sceneWidth / 2;
    const double unit = sceneWidth / 2000.0;  // offsets scale with the scene
    for (int k = 0; k < 4; ++k) {
        const double seam = (2 * k + 1) * sceneWidth / 8.0;
        for (double offset : {-60.0, -30.0, -10.0, 0.0, 10.0, 30.0, 60.0})
            options.thinLineColumns.push_back(static_cast<int>(std::lround(seam + offset * unit)));
    }
    for (double share : {0.3, 0.4, 0.45, 0.55, 0.6, 0.7})
        options.thinLineRows.push_back(static_cast<int>(std::lround(share * options.height)));
    return options;
}

namespace {

// Forwards every stage to the meters that were asked for.
class MeterList : public StitchStageObserver {
public:
    // Keeps raw pointers without owning them, so every meter must outlive the list. Stages are
    // forwarded in the order the meters were added.
    void add(StitchStageObserver* meter) { meters_.push_back(meter); }
    void stageDone(StitchStage stage, const cv::Mat* pictures, int count) override {
        for (StitchStageObserver* meter : meters_) meter->stageDone(stage, pictures, count);
    }

private:
    std::vector<StitchStageObserver*> meters_;
};

// The finishing contrast curve (it works on the whole panorama), on the
// stitch's panorama and on the plain one, each against the scene after a
// fitted colour look-up.
StageFidelity finishingFidelity(const FidelityJudge& judge, cv::Mat panorama, const StageFrame& frame) {
    const cv::Mat truth = judge.truth(frame);
    cv::Mat plain, compared, unused;
    // The plain panorama is built from a frame made with the panorama's default step, so the curve
    // sees the whole picture. The mask comes from the sampled frame.
    judge.reference(StageFrame::panorama(judge.layout()), plain, unused);
    judge.reference(frame, unused, compared);
    for (cv::Mat* picture : {&panorama, &plain})
        HouQiProcess_LC200(picture->data, static_cast<int>(picture->step), picture->cols, picture->rows);
    const cv::Mat finished = frame.sample(panorama), plainFinished = frame.sample(plain);
    // Each finished picture gets its own fitted look-up before it is compared with truth, so a
    // pure tone change by the curve costs nothing. The third value compares the two finished
    // pictures directly, without fitting.
    return {"finishing", errorOver(fittedToTruth(finished, truth, compared), truth, compared).psnr(),
            errorOver(fittedToTruth(plainFinished, truth, compared), truth, compared).psnr(),
            errorOver(finished, plainFinished, compared).psnr()};
}

// Reuse mode with the shot's remap map cached and no stored seam flow.
void prepareEmptyFlows(const StitchWorkFolder& work) {
    // Releases what the library holds for every folder first. The map is then rebuilt into the
    // cache, and the local copy is discarded.
    ReleaseGL_resources(nullptr);
    fisheyeC_t record = work.shot().lens;
    LenPara para = work.shot().lenPara;
    cv::Mat map;
    openFisheyeC_Non180_Forremap(&record, para.data(), work.shot().halfFovDeg, &map, kRemapBuildAndCache);
}

}  // namespace

// Vignetting removal is switched off only around the stitch call, and its previous value is
// restored before any check. SF_openFisheyeC_Non180_Forremap_ZY runs whatever the result, and a
// failed stitch returns an empty run.
FidelityRun measureStitch(const StitchWorkFolder& work, const FidelityRequest& request) {
    const FidelityJudge judge(work);
    StageMeter stageMeter(judge, request.panoramaStep);
    SeamLineMeter lineMeter(judge, work.sceneOptions());
    MeterList meters;
    if (request.stages) meters.add(&stageMeter);
    const bool lines = !work.sceneOptions().thinLineColumns.empty() || !work.sceneOptions().thinLineRows.empty();
    if (lines) meters.add(&lineMeter);
    const FlowMode mode = request.flow == SeamFlow::kNone ? FLOW_READ_SAVED : FLOW_COMPUTE;
    if (request.flow == SeamFlow::kNone) prepareEmptyFlows(work);
    // exchange returns the flag's previous value, which is put back right after the stitch.
    const bool previous = G_isRemoveAnJiao_w9k.exchange(false);
    cv::Mat out;
    LensPositions positions{};
    const int result = stitchExposureSet(out, mode, work.names(), WorkFolder(work.folder().c_str()), positions, nullptr,
                                         true, kVignettingV4, &meters);
    G_isRemoveAnJiao_w9k = previous;
    SF_openFisheyeC_Non180_Forremap_ZY();
    EXPECT_EQ(result, kStitchOk);
    FidelityRun run;
    if (result != kStitchOk) return run;
    if (lines) run.lineShifts = lineMeter.summary();
    if (!request.stages) return run;
    const StageFrame frame = StageFrame::panorama(judge.layout(), request.panoramaStep);
    // The stitch's finished panorama is measured after the call returns, under the name "cap
    // join", since the observer's stages end at the band resize.
    stageMeter.measure("cap join", frame, out);
    run.stages = stageMeter.table();
    run.stages.push_back(finishingFidelity(judge, out, frame));
    return run;
}

// One row per seam, in the order the seams were measured.
void printLineShifts(const std::vector<SeamLineShift>& shifts) {
    std::printf("%-5s %14s %14s %14s %14s\n", "seam", "vertical max", "vertical p99", "horiz. max", "horiz. p99");
    for (size_t j = 0; j < shifts.size(); ++j)
        std::printf("%-5zu %14.2f %14.2f %14.2f %14.2f\n", j, shifts[j].verticalMax, shifts[j].verticalP99,
                    shifts[j].horizontalMax, shifts[j].horizontalP99);
}

}  // namespace pwtest
