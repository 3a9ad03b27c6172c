// The drivers that read their charts on demand, each on a synthetic ring
// 7680 columns wide: the open keeps chart headers only, the call reads
// every table, gives the known panorama back in its frame, and frees the
// tables again.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "lens_row_driver_cases.h"

namespace {

constexpr int kWideWidth = 7680;
constexpr int kWideHeight = 480;

TEST(HandleDriversWide, EveryOnDemandDriverReadsItsChartsForTheCallOnly) {
    pwtest::SyntheticRig rig = ringOfWidth(kWideWidth, kWideHeight);
    RigHandle handle(rig);
    ASSERT_EQ(handle.openCode(), 0);
    for (const TruthCase& c : truthCases()) {
        if (!c.chartsOnDemand) continue;
        ASSERT_TRUE(handle.noTable()) << c.name;
        cv::Mat out = handle.blankOutput();
        ASSERT_EQ(c.run(handle, out), 0) << c.name;
        EXPECT_TRUE(handle.noTable()) << c.name;
        const cv::Range rows = c.commonBuffer ? awayFromPoles(out.rows) : cv::Range::all();
        // The seam bands are held to the mean only: the flow of this wider
        // scene's seams comes within a few levels less than the small ring's.
        SkippedColumns skip = c.skip(rig);
        const SkippedColumns bands = skipAroundSeams(rig, -kHalfWidth - kMargin, kHalfWidth + kMargin);
        for (size_t x = 0; x < skip.size(); ++x) skip[x] = skip[x] || bands[x];
        const TruthComparison t = compareWithTruth(rig, out, c.turn(rig), skip, rows);
        EXPECT_LE(t.maxOutsideSkipped, 2) << c.name;
        EXPECT_LT(t.meanDifference, 2.0) << c.name;
    }
}

}  // namespace
