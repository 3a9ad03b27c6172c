// Stage-by-stage fidelity of the exposure stitch: after every stage the
// stitch's intermediate picture is compared with the scene it shows, and so
// is the same picture made the plain way (the lens pictures remapped by
// OpenCV's cv::remap, bilinear, through the float map of the same
// calibration: each pixel one bilinear sample of its lens picture, a hard
// cut at every seam centre, no flow). The plain picture is the ceiling of
// what a remap of these lens pictures can reach, so a stage that loses
// detail shows as a drop against it; the stitch's picture is also compared
// with the ceiling directly.
#ifndef PANOWEAVE_TESTS_PIPELINE8K_STITCH_FIDELITY_H
#define PANOWEAVE_TESTS_PIPELINE8K_STITCH_FIDELITY_H

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "pipeline8k/stitching.h"
#include "stitch_layout.h"
#include "testsupport/stitch_work_folder.h"

namespace pwtest {

// The geometry of one stage picture: every column shows one band column of
// one lens, every row one band row.
struct StageFrame {
    std::vector<StitchLayout::LensColumn> columns;
    std::vector<double> rows;
    int firstPictureColumn = 0;  // column of the stage picture that shows columns[0]
    int step = 1;                // the frame holds every step-th row and column of the picture

    // The frame's pixels of a stage picture.
    cv::Mat sample(const cv::Mat& picture) const;

    static StageFrame lensBand(const StitchLayout& layout, int lens);
    static StageFrame seam(const StitchLayout& layout, int seam);
    static StageFrame assembledBand(const StitchLayout& layout);
    static StageFrame panorama(const StitchLayout& layout, int step = 1);
};

// Squared errors summed over the three channels and the compared pixels.
struct ErrorSum {
    double squared = 0;
    double samples = 0;
    void add(const ErrorSum& other) {
        squared += other.squared;
        samples += other.samples;
    }
    double psnr() const;
};

// The scene, the lens pictures and the remap map of a shot, and the two
// pictures every stage is measured with: the scene through the geometry
// (the truth) and the plain picture (the reference).
class FidelityJudge {
public:
    explicit FidelityJudge(const StitchWorkFolder& work);

    // The scene at every pixel of the frame (Lanczos).
    cv::Mat truth(const StageFrame& frame) const;
    // Every pixel of the frame one bilinear sample of its lens picture
    // (plain), and the pixels compared (compared, 255): band rows between
    // the caps, lens points well inside the image circle.
    void reference(const StageFrame& frame, cv::Mat& plain, cv::Mat& compared) const;

    const cv::Mat& scene() const { return work_.scene(); }
    const FourLensShot& shot() const { return work_.shot(); }
    const StitchLayout& layout() const { return layout_; }

private:
    const StitchWorkFolder& work_;
    StitchLayout layout_;
    cv::Mat stackedLenses_;  // lens pictures 0 to 3 as the stitch remaps them, one below the other
    cv::Mat map_;
};

// Error of picture against truth over the compared pixels.
ErrorSum errorOver(const cv::Mat& picture, const cv::Mat& truth, const cv::Mat& compared);

// One row of the stage table.
struct StageFidelity {
    std::string stage;
    double stitchPsnr;     // the stitch's picture against the scene
    double referencePsnr;  // the plain picture (the cv::remap ceiling) of the same stage against the scene
    double ceilingPsnr;    // the stitch's picture against the plain picture
};

// Prints the table.
void printStages(const std::vector<StageFidelity>& stages);

// The least PSNR the stitch may reach at a stage.
struct StageFloor {
    const char* stage;
    double psnr;
};
// Prints the table and checks it stage by stage against the floors.
void expectStagesAtLeast(const std::vector<StageFidelity>& stages, const std::vector<StageFloor>& floors);

// A scene of the given width with thin dark lines across the seams of the
// suite's shots (lens k looks at column (2k + 3)/8 of the width, so the
// seams lie near the odd eighths): vertical lines in the blended bands and
// margins of every seam, horizontal lines crossing all of them.
SceneOptions thinLinesAcrossSeams(int sceneWidth);

// How far the seam warps move the scene's thin lines: per seam, the
// largest and the 99th-percentile displacement (band pixels) of the
// vertical lines (over the rows between the caps) and of the horizontal
// lines (over the seam's columns), against the scene through the geometry;
// samples where two lines cross are left out.
struct SeamLineShift {
    double verticalMax = 0, verticalP99 = 0;
    double horizontalMax = 0, horizontalP99 = 0;
};
void printLineShifts(const std::vector<SeamLineShift>& shifts);

// The seam flows estimated as usual, or none at all (the stitch reads back
// empty flow slots, so the seams are plain cross-fades).
enum class SeamFlow { kEstimated, kNone };

struct FidelityRequest {
    SeamFlow flow = SeamFlow::kEstimated;
    bool stages = true;    // measure the stage table
    int panoramaStep = 1;  // pictures of the panorama's size measured at every step-th row and column
};

struct FidelityRun {
    std::vector<StageFidelity> stages;
    std::vector<SeamLineShift> lineShifts;  // when the scene has thin lines
};

// Stitches the work folder (vignetting off, multiband on, as the suite's
// quality checks do) and measures what was asked. The stage table ends
// with the finished panorama (cap joined) and the finishing contrast
// curve, the latter after a per-channel colour look-up fitted to the
// scene, so that only what the curve does to detail counts.
FidelityRun measureStitch(const StitchWorkFolder& work, const FidelityRequest& request = FidelityRequest());

}  // namespace pwtest

#endif
