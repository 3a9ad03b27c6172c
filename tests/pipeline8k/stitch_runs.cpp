/*
 * Runs the stitch core for tests through process-wide state. The progress callback receives only
 * the percent, so it reaches the current run through g_progress and raises the core's cancel flag
 * g_ExitMosaic_w9k when the percent equals g_cancelAfter. stitch sets both before the call and
 * clears them after. markedRun and untouched bracket a stitch so that a failed one can be shown to
 * have left its output alone.
 */
#include "stitch_runs.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pwtest {

const std::vector<int> kFullProgress = {0,  10, 15, 20, 25, 30, 35, 40, 42, 44, 46,
                                        48, 50, 60, 65, 70, 75, 80, 85, 90, 100};

namespace {

// Null outside stitch, so a callback made outside a test run records nothing.
std::vector<int>* g_progress = nullptr;
int g_cancelAfter = -1;

void recordProgress(int percent) {
    if (g_progress != nullptr) g_progress->push_back(percent);
    // Neither -1 nor kCancelBeforeStart (-2) is a percent in kFullProgress, so those settings
    // never raise the flag here.
    if (percent == g_cancelAfter) g_ExitMosaic_w9k = 1;
}

const cv::Scalar kMarkerColour(1, 2, 3);
constexpr uint16_t kMarkerPosition = 77;

}  // namespace

StitchRun markedRun() {
    StitchRun run;
    run.out = cv::Mat(7, 5, CV_8UC3, kMarkerColour);
    for (auto& p : run.positions) p[0] = p[1] = kMarkerPosition;
    return run;
}

bool untouched(const StitchRun& run) {
    if (run.out.size() != cv::Size(5, 7) || cv::norm(run.out, cv::Mat(7, 5, CV_8UC3, kMarkerColour), cv::NORM_INF) != 0)
        return false;
    for (const auto& p : run.positions)
        if (p[0] != kMarkerPosition || p[1] != kMarkerPosition) return false;
    return true;
}

void stitch(StitchRun& run, const std::string& folder, bool multiband, FlowMode mode, int cancelAfter,
            SetReadAhead readAhead) {
    const std::string names[4] = {"0.jpg", "1.jpg", "2.jpg", "3.jpg"};
    run.progress.clear();
    g_progress = &run.progress;
    g_cancelAfter = cancelAfter;
    // kCancelBeforeStart raises the flag before the first poll, and any other value starts the
    // flag cleared.
    g_ExitMosaic_w9k = cancelAfter == kCancelBeforeStart ? 1 : 0;
    run.result = stitchExposureSet(run.out, mode, names, WorkFolder(folder.c_str()), run.positions, recordProgress,
                                   multiband, kVignettingV4, nullptr, readAhead);
    // Reset so that later code sees no dangling pointer to run.progress and no raised flag.
    g_progress = nullptr;
    g_cancelAfter = -1;
    g_ExitMosaic_w9k = 0;
}

int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

void expectCancelAfter(const std::string& folder, int cancelAfter, int baselineThreads) {
    SCOPED_TRACE("cancel after " + std::to_string(cancelAfter));
    StitchRun run = markedRun();
    stitch(run, folder, true, FLOW_COMPUTE, cancelAfter);
    EXPECT_EQ(run.result, kStitchCancelled);
    // 15 is reported without a poll before it, so a cancel after 10 is seen
    // at the poll that follows 15.
    const int last = cancelAfter == 10 ? 15 : cancelAfter;
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back(), last);
    EXPECT_EQ(threadCount(), baselineThreads);
    EXPECT_TRUE(untouched(run));
}

}  // namespace pwtest
