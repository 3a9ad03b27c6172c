// Running the stitch core in tests: progress recording, a cancel raised
// right after a chosen progress value, and a marked output that a failed
// stitch must leave alone.
#ifndef PANOWEAVE_TESTS_PIPELINE8K_STITCH_RUNS_H
#define PANOWEAVE_TESTS_PIPELINE8K_STITCH_RUNS_H

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "pipeline8k/stitching.h"

namespace pwtest {

// Every progress value of a complete stitch, in order.
extern const std::vector<int> kFullProgress;

struct StitchRun {
    int result = -1;
    cv::Mat out;
    LensPositions positions{};
    std::vector<int> progress;  // values the callback received
};

// A run whose output and lens positions hold markers.
StitchRun markedRun();
// True when the markers of markedRun are untouched.
bool untouched(const StitchRun& run);

// Stitches "0.jpg" .. "3.jpg" of folder into run; with cancelAfter >= 0 the
// cancel flag is raised right after that progress value is reported, with
// kCancelBeforeStart before the call. readAhead: as an exposure set of an
// HDR shot.
constexpr int kCancelBeforeStart = -2;
void stitch(StitchRun& run, const std::string& folder, bool multiband = true, FlowMode mode = FLOW_COMPUTE,
            int cancelAfter = -1, SetReadAhead readAhead = SetReadAhead());

// Threads of this process now.
int threadCount();

// Cancels right after the progress value cancelAfter and checks the result,
// the last progress value, the threads and the untouched output.
void expectCancelAfter(const std::string& folder, int cancelAfter, int baselineThreads);

}  // namespace pwtest

#endif
