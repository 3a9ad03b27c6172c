// The removals of a stitch export's work files (see job_cleanup.h).
#include "pipeline8k/job_cleanup.h"

#include <cstdio>
#include <exception>

#include "blending/flow_api.h"
#include "pipeline8k/panorama_layout.h"
#include "pipeline8k/pipeline_state.h"

namespace {

struct Removal {
    JobMoment moment;
    unsigned files;
};

// What each moment removes; every other work file stays. So a failed split
// leaves what it wrote, a failed unpack leaves everything, a failed set of a
// two- or three-set stitch leaves its lens pictures (the next export's start
// removes the one- and two-exposure ones), and the little chart and the
// thumbnail trailer stay after every outcome. They are removed only when the
// next export starts, so that a camera file without a little chart is never
// stitched with the chart of an earlier shot.
constexpr Removal kRemovals[] = {
    {JobMoment::kExportStarts, kEarlierPictures | kCamera | kPanorama | kSplitOutputs},
    {JobMoment::kSplitFailed, kSeamFlows},
    {JobMoment::kUnpackFailed, kNoWorkFiles},
    {JobMoment::kPhotoCountRefused, kCalibration | kSeamFlows},
    {JobMoment::kOneSetEnded, kShotPictures | kCalibration | kSeamFlows},
    {JobMoment::kSetFailed, kCalibration | kSeamFlows},
    {JobMoment::kCancelled, kShotPictures | kCalibration | kSeamFlows},
    {JobMoment::kSetsStitched, kShotPictures | kCalibration | kSeamFlows},
    {JobMoment::kInterrupted, kCalibration | kSeamFlows},
    {JobMoment::kExportSucceeded, kEarlierPictures | kCamera | kPanorama},
};

void removeFile(const WorkPath& path) {
    if (path.fits()) std::remove(path.c_str());
}

void deleteExposurePictures(const WorkFolder& work, int exposures) {
    for (int lens = 0; lens < kStitchLensCount; ++lens)
        for (int exposure = exposures - 1; exposure >= 0; --exposure) removeFile(work.lensPicture(lens, exposure));
}

void delete_xiao_chart_6(const WorkFolder& work) {
    for (int lens = 0; lens < kStitchLensCount; ++lens) removeFile(work.lensRecord(lens, true));
    removeFile(work.matchParameters());
    removeFile(work.lensParameters());
}

void removeShotPictures(const WorkFolder& work, int photoCount) {
    if (photoCount == 4) Delete4Imgs(work);
    if (photoCount == 8) Delete8Imgs(work);
    if (photoCount == 12) Delete12Imgs(work);
}

}  // namespace

void Delete4Imgs(const WorkFolder& work) {
    for (int lens = 0; lens < kStitchLensCount; ++lens) removeFile(work.lensPicture(lens));
}

void Delete8Imgs(const WorkFolder& work) { deleteExposurePictures(work, 2); }

void Delete12Imgs(const WorkFolder& work) { deleteExposurePictures(work, 3); }

JobCleanup::JobCleanup(const WorkFolder& work, unsigned callerKeeps)
    : work_(work), callerKeeps_(callerKeeps), exceptionsAtStart_(std::uncaught_exceptions()) {
    at(JobMoment::kExportStarts);
}

JobCleanup::~JobCleanup() {
    if (std::uncaught_exceptions() > exceptionsAtStart_) at(JobMoment::kInterrupted);
}

int JobCleanup::at(JobMoment moment, int result) {
    for (const Removal& removal : kRemovals)
        if (removal.moment == moment) remove(removal.files & ~callerKeeps_);
    return result;
}

void JobCleanup::remove(unsigned files) const {
    if (files & kShotPictures) removeShotPictures(work_, photoCount_);
    if (files & kEarlierPictures) {
        Delete8Imgs(work_);
        Delete4Imgs(work_);
    }
    if (files & kCalibration) delete_xiao_chart_6(work_);
    if (files & kSeamFlows) ReleaseGL_resources(work_.path());
    if (files & kCamera) removeFile(work_.mergedCamera());
    if (files & kPanorama) removeFile(work_.mosaic());
    if (files & kSplitOutputs) {
        removeFile(work_.littleChart());
        removeFile(work_.thumbTrailer());
    }
}

JobMoment unlessCancelled(int result, JobMoment moment) {
    return result == kStitchCancelled ? JobMoment::kCancelled : moment;
}
