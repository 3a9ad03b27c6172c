// Work folders of whole jobs for the job tests: a generated shot
// written as "HE.jpg", the progress values a job reports, a cancel raised
// from a second thread at a chosen progress value, and the files a job
// leaves.
#ifndef PANOWEAVE_TESTSUPPORT_JOB_FOLDER_H
#define PANOWEAVE_TESTSUPPORT_JOB_FOLDER_H

#include <set>
#include <string>
#include <vector>

#include "testsupport/shot_camera_file.h"
#include "testsupport/temp_dir.h"

namespace pwtest {

// Names of the files in a folder.
std::set<std::string> filesIn(const TempDir& dir);

// "HE.jpg", "littleChart.vm", "MergeThumb.vm" and the given names.
std::set<std::string> workFilesWith(std::initializer_list<std::string> names);

// The set of files with the given names added.
std::set<std::string> withNames(std::set<std::string> files, const std::vector<std::string>& names);

// "%d_%d.jpg" (lens, exposure) for all four lenses and the given exposures,
// or "0.jpg" .. "3.jpg" for exposures == 1.
std::vector<std::string> lensPictureNames(int exposures);

// Writes the shot of options as dir + "HE.jpg".
void writeShotFile(const TempDir& dir, const ShotFileOptions& options);

// Progress values of the running job, in order, and a cancel raised from a
// second thread right after the first value at or above cancelAt (no
// cancel when cancelAt < 0).
struct JobProgress {
    static std::vector<int> seen;
    static int cancelAt;
    static bool cancelRaised;
    static void reset(int cancelAtPercent = -1);
    static void record(int percent);
};

// Stitches dir's "HE.jpg" through the export with JobProgress.
int runStitch(const TempDir& dir, int cancelAt = -1);

}  // namespace pwtest

#endif
