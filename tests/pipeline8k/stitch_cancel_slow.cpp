// Cancelling the stitch core at every one of its polls in turn.
#include <gtest/gtest.h>

#include "stitch_runs.h"
#include "testsupport/stitch_work_folder.h"

namespace {

TEST(StitchCancelEveryPoll, StopsCleanlyAtEachPoll) {
    const pwtest::StitchWorkFolder work(pwtest::kSmallShot);
    pwtest::StitchRun warm;
    pwtest::stitch(warm, work.folder(), false);  // starts the picture library's thread pool
    ASSERT_EQ(warm.result, kStitchOk);
    const int baseline = pwtest::threadCount();
    pwtest::StitchRun first = pwtest::markedRun();
    pwtest::stitch(first, work.folder(), true, FLOW_COMPUTE, pwtest::kCancelBeforeStart);
    EXPECT_EQ(first.result, kStitchCancelled);
    EXPECT_TRUE(first.progress.empty() && pwtest::untouched(first));
    // Every other poll follows one of these progress values.
    for (int after : pwtest::kFullProgress)
        if (after != 100 && after != 90) pwtest::expectCancelAfter(work.folder(), after, baseline);
    // After 90 no poll follows: the stitch completes.
    pwtest::StitchRun last;
    pwtest::stitch(last, work.folder(), true, FLOW_COMPUTE, 90);
    EXPECT_EQ(last.result, kStitchOk);
    EXPECT_EQ(last.progress, pwtest::kFullProgress);
}

}  // namespace
