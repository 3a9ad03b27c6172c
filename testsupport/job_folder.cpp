/*
 * Helpers for whole-job tests: expected file-name sets, writing a generated shot as "HE.jpg", and
 * a progress sink. runStitch resets JobProgress's static state, then passes JobProgress::record to
 * Parvex_mosaic_base as the progress callback. record keeps each value and, once, calls
 * ExitCurrentStitching on a second thread when a value reaches cancelAt. Because the state is
 * static, it serves one stitch at a time.
 */
#include "testsupport/job_folder.h"

#include <cstdio>
#include <thread>

#include "pipeline8k/Parvex_w9k.h"

namespace pwtest {

// Defaults: no values seen and no cancel requested.
std::vector<int> JobProgress::seen;
int JobProgress::cancelAt = -1;
bool JobProgress::cancelRaised = false;

std::set<std::string> filesIn(const TempDir& dir) {
    const std::vector<std::string> names = dir.fileNames();
    return std::set<std::string>(names.begin(), names.end());
}

std::set<std::string> workFilesWith(std::initializer_list<std::string> names) {
    std::set<std::string> files{"HE.jpg", "littleChart.vm", "MergeThumb.vm"};
    files.insert(names.begin(), names.end());
    return files;
}

std::set<std::string> withNames(std::set<std::string> files, const std::vector<std::string>& names) {
    files.insert(names.begin(), names.end());
    return files;
}

// With exposures 3 this gives twelve names, "0_0.jpg" through "3_2.jpg", lens by lens.
std::vector<std::string> lensPictureNames(int exposures) {
    std::vector<std::string> names;
    for (int lens = 0; lens < 4; ++lens) {
        if (exposures == 1) {
            names.push_back(std::to_string(lens) + ".jpg");
            continue;
        }
        for (int e = 0; e < exposures; ++e) names.push_back(std::to_string(lens) + "_" + std::to_string(e) + ".jpg");
    }
    return names;
}

void writeShotFile(const TempDir& dir, const ShotFileOptions& options) {
    writeCameraFile(makeShotFile(options).spec, dir.file("HE.jpg"));
}

void JobProgress::reset(int cancelAtPercent) {
    seen.clear();
    cancelAt = cancelAtPercent;
    cancelRaised = false;
}

void JobProgress::record(int percent) {
    seen.push_back(percent);
    // cancelRaised limits the cancel to the first value at or above cancelAt.
    if (cancelAt >= 0 && !cancelRaised && percent >= cancelAt) {
        cancelRaised = true;
        std::thread canceller(ExitCurrentStitching);
        // join makes record return only after ExitCurrentStitching has returned on the other
        // thread.
        canceller.join();
    }
}

int runStitch(const TempDir& dir, int cancelAt) {
    JobProgress::reset(cancelAt);
    std::string folder = dir.folder();
    // folder.data() gives the non-const char pointer the call takes; the string outlives the call.
    return Parvex_mosaic_base(folder.data(), JobProgress::record, 0);
}

}  // namespace pwtest
