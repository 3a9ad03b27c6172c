/* The one place where a stitch export removes work files. Which files each
 * moment of a job removes, and so which files stay after each outcome, is
 * one table in job_cleanup.cpp; the job reports its moments to a JobCleanup
 * that lives as long as the export. */
#ifndef PANOWEAVE_PIPELINE8K_JOB_CLEANUP_H
#define PANOWEAVE_PIPELINE8K_JOB_CLEANUP_H

#include "metadata/work_folder.h"

/* The moments at which a stitch export removes files. */
enum class JobMoment {
    kExportStarts,       // before anything is written: what an earlier job left
    kSplitFailed,        // the camera file could not be split
    kUnpackFailed,       // the little chart could not be unpacked
    kPhotoCountRefused,  // a photo count other than 4, 8 or 12
    kOneSetEnded,        // a one-set stitch ended with any result but a cancel
    kSetFailed,          // an exposure set of a two- or three-set stitch failed, not by a cancel
    kCancelled,          // the stitch core was cancelled
    kSetsStitched,       // every exposure set of a two- or three-set stitch was stitched
    kInterrupted,        // an exception left the export
    kExportSucceeded,    // the whole export succeeded
};

/* Groups of work files the moments remove. */
enum WorkFiles : unsigned {
    kNoWorkFiles = 0,
    kShotPictures = 1u << 0,     // the lens pictures the split wrote for this shot
    kEarlierPictures = 1u << 1,  // one- and two-exposure lens pictures an earlier job may have left
    kCalibration = 1u << 2,      // the lens records, match and lens parameters unpacked from the little chart
    kSeamFlows = 1u << 3,        // the saved seam flows, in memory and in flow files
    kCamera = 1u << 4,           // the camera file of the folder
    kPanorama = 1u << 5,         // the panorama of the folder
    kSplitOutputs = 1u << 6,     // the little chart and the thumbnail trailer the split writes
};

class JobCleanup {
public:
    /* callerKeeps: WorkFiles that belong to the export's caller and are
     * never removed. Removes what an earlier job left (kExportStarts). */
    JobCleanup(const WorkFolder& work, unsigned callerKeeps);
    /* Leaving by an exception removes what kInterrupted lists. */
    ~JobCleanup();
    JobCleanup(const JobCleanup&) = delete;
    JobCleanup& operator=(const JobCleanup&) = delete;

    /* The split wrote photoCount lens pictures: the shot's pictures of the
     * later moments. */
    void shotHas(int photoCount) { photoCount_ = photoCount; }

    /* Removes what the moment lists and returns result, so that a step can
     * end with `return cleanup.at(moment, result);`. */
    int at(JobMoment moment, int result = 0);

private:
    void remove(unsigned files) const;

    const WorkFolder work_;
    unsigned callerKeeps_;
    int photoCount_ = 0;
    int exceptionsAtStart_;
};

/* Remove a work folder's lens pictures: "0.jpg" to "3.jpg"; "0_0.jpg" to
 * "3_1.jpg"; "0_0.jpg" to "3_2.jpg". Missing files are passed over. */
void Delete4Imgs(const WorkFolder& work);
void Delete8Imgs(const WorkFolder& work);
void Delete12Imgs(const WorkFolder& work);

/* kCancelled when result is the stitch core's cancel code, else moment. */
JobMoment unlessCancelled(int result, JobMoment moment);

#endif
