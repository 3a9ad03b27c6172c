// The four-lens rig with its zenith for the four-picture stitch tests: its
// chart folder, stored lens pictures and an open handle, and the check of a
// whole stitch against the rig's known panorama (shared by the default
// suite and the full-size case).
#ifndef PANOWEAVE_TESTS_PIPELINE360_FOUR_PICTURE_RIG_H
#define PANOWEAVE_TESTS_PIPELINE360_FOUR_PICTURE_RIG_H

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pipeline360/four_picture_stitch.h"
#include "testsupport/synthetic_zenith.h"
#include "testsupport/temp_dir.h"

namespace {

const std::vector<std::string> kLensNames = {"0.jpg", "1.jpg", "2.jpg", "3.jpg"};

// A four-lens rig with its zenith, its chart folder, its stored lens
// pictures and an open handle on the folder.
struct StitchRig {
    pwtest::SyntheticRig rig;
    pwtest::RigZenith zenith;
    pwtest::TempDir charts, work;
    Stitching360 handle{};

    StitchRig(const pwtest::RigOptions& options, const pwtest::ZenithOptions& zenithOptions)
        : rig(pwtest::makeSyntheticRig(options)), zenith(pwtest::addFourLensZenith(rig, zenithOptions)) {
        pwtest::writeZenithChartFolder(rig, zenith, charts.folder());
        pwtest::writeStoredLensPictures(rig, work.folder(), kLensNames);
    }
    ~StitchRig() { close360Stitching_BiLinear(&handle); }

    int open() { return open360Stitching_BiLinear(&handle, charts.folder().c_str(), 1, 1); }

    int stitch(cv::Mat& out, FlowMode mode, bool multiband, std::vector<int>* progress = nullptr) {
        FourPictureStitchOptions options;
        options.flowMode = mode;
        options.multiband = multiband;
        return stitch(out, options, progress);
    }

    // The stitch of the stored lens pictures; the work folder holds the lens records too.
    int stitch(cv::Mat& out, const FourPictureStitchOptions& options, std::vector<int>* progress = nullptr) {
        const char* names[4] = {kLensNames[0].c_str(), kLensNames[1].c_str(), kLensNames[2].c_str(),
                                kLensNames[3].c_str()};
        progressLog() = progress;
        const int code = stitchFourPictures(progress != nullptr ? &recordProgress : nullptr, &handle, names,
                                            work.folder().c_str(), work.folder().c_str(), options, out);
        progressLog() = nullptr;
        return code;
    }

    static std::vector<int>*& progressLog() {
        static std::vector<int>* log = nullptr;
        return log;
    }
    static void recordProgress(int value) { progressLog()->push_back(value); }
};

inline pwtest::RigOptions rigOptions(int bandWidth, int overlap, int height) {
    pwtest::RigOptions o;
    o.bandWidth = bandWidth;
    o.overlap = overlap;
    o.height = height;
    return o;
}

inline pwtest::ZenithOptions zenithOptions(int halfSize, int halfBand, int margin) {
    pwtest::ZenithOptions z;
    z.halfSize = halfSize;
    z.seamHalfBand = halfBand;
    z.seamMargin = margin;
    return z;
}

// One rig with an 800 x 400 panorama for all cases of a suite.
class OnSharedRig : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rig_ = new StitchRig(rigOptions(200, 80, 400), zenithOptions(160, 12, 12)); }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }
    static inline StitchRig* rig_ = nullptr;
};

inline cv::Mat grey(const cv::Mat& bgr) {
    cv::Mat g, f;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    g.convertTo(f, CV_32F);
    return f;
}

// Every row turned right by k columns.
inline cv::Mat turnedRight(const cv::Mat& picture, int k) {
    cv::Mat out(picture.size(), picture.type());
    const int w = picture.cols;
    picture.colRange(0, w - k).copyTo(out.colRange(k, w));
    if (k > 0) picture.colRange(w - k, w).copyTo(out.colRange(0, k));
    return out;
}

// The column shift the stitch gives, from the rig: the joined row starts at
// the last seam's seamB column; the front turn brings the middle of lens 3's
// chart, seamA[3] - chart width / 2 columns before its seam, to the middle.
inline int expectedShift(const StitchRig& r) {
    const int width = r.rig.panorama.cols;
    const pwtest::TestSeam& last = r.rig.head.seams.back();
    const int front = width / 2 - (last.seamA - r.rig.chartWidth() / 2);
    return ((front + last.seamB) % width + width) % width;
}

/* A stitched panorama against the rig's truth: the circular shift of the
 * front turn within 1 px, at least minPsnr dB over the whole panorama and
 * minPsnrBelowCap dB below the cap and its seam (after a colour look-up). */
inline void expectTruthTurnedToTheFront(const StitchRig& r, const cv::Mat& out, double minPsnr,
                                        double minPsnrBelowCap) {
    ASSERT_EQ(out.size(), r.rig.panorama.size());
    // out column q shows truth column q + shift.
    const int width = out.cols, shift = expectedShift(r);
    const cv::Point2d found = cv::phaseCorrelate(grey(r.rig.panorama), grey(out));
    const double foundShift = std::fmod(-found.x + width, width);
    EXPECT_NEAR(std::min(std::abs(foundShift - shift), width - std::abs(foundShift - shift)), 0.0, 1.0);
    EXPECT_NEAR(found.y, 0.0, 1.0);

    const cv::Mat undone = turnedRight(out, shift);
    EXPECT_GE(pwtest::psnrAfterColourLookUp(undone, r.rig.panorama), minPsnr);
    const PolarSeamGeometry cap = polarSeamGeometry(r.zenith.head.mapHeight, r.zenith.head.span2);
    const int below = cap.top + cap.band + 2 * cap.overlap;
    const cv::Range rows(below, out.rows);
    EXPECT_GE(pwtest::psnrAfterColourLookUp(undone.rowRange(rows), r.rig.panorama.rowRange(rows)), minPsnrBelowCap);
}

/* Stitches the rig and checks the panorama against its truth: 35 dB over
 * the whole panorama, 40 dB below the cap. */
inline void expectKnownPanoramaBack(StitchRig& r, bool multiband) {
    ASSERT_EQ(r.open(), 0);
    cv::Mat out;
    std::vector<int> progress;
    ASSERT_EQ(r.stitch(out, FLOW_COMPUTE, multiband, &progress), 0);
    ASSERT_EQ(out.size(), r.rig.panorama.size());
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);

    expectTruthTurnedToTheFront(r, out, 35.0, 40.0);
}

}  // namespace

#endif
