/* Files around the exposure fusion of the older HDR exports: the HDR work
 * folder "HDRUSE/" that holds the stitching charts rescaled for the HDR
 * output, tests for the input files, and the loading and parking of several
 * pictures at once, each on a thread of its own. Folders may be given with
 * or without their trailing '/'. */
#ifndef PANOWEAVE_PHOTOMETRIC_OLDER_HDR_FILES_H
#define PANOWEAVE_PHOTOMETRIC_OLDER_HDR_FILES_H

#include <opencv2/core.hpp>

#include "metadata/work_paths.h"

/* Kinds of input judge_which_pinjie_is_use finds. */
enum { kInputUnknown = -1, kInputLensPictures = 1, kInputMergedCamera = 2 };

/* kInputMergedCamera when dir holds "HE.jpg" (a merged camera file), else
 * kInputLensPictures when it holds "0.jpg" to "3.jpg" (four lens pictures),
 * else kInputUnknown. */
int judge_which_pinjie_is_use(const char* dir);

/* true when dir holds each of the three names of each of the groups; false
 * at the first missing file (or a null name). */
bool IsHDRFileexit(char* dir, char* names[][3], int groups);

/* The chart folder of the 360 stitch handle (_8kMosaicHandlePath). */
char* GetMosaicChartPath_ForHDR();

/* Creates workDir + "HDRUSE/" when it does not exist and writes into it the
 * chart set of chartDir (cylinder head and bilinear charts) rescaled to the
 * panorama width outWidth. Reports nothing: the caller verifies the folder
 * with MosaicFolderForHDRIsExit. */
void Make_MosaicFolderForHDR(char* workDir, char* chartDir, int outWidth);

/* true when workDir + "HDRUSE/" holds "IF.if" and, for k below chartCount,
 * "YSChart_B_%03d.hdr" and "YSChart_B_%03d.raw"; false at the first
 * missing file. */
bool MosaicFolderForHDRIsExit(char* workDir, int chartCount);

/* The job of one loader or spill thread. */
struct hdrreadimg_t {
    cv::Mat* picture;
    char path[kWorkPathSize];  // the file a loader reads
    int index;                 // the temp slot a spiller writes
};

/* Thread entries: load job->path as colour turned a quarter anticlockwise
 * (empty when it cannot be read), or park the picture in temp slot
 * job->index and release it. Every exception is caught; they return null. */
void* ThreadProc_readImgs_hdr(void* job);
void* ThreadProc_cvtIMGAndSave(void* job);

/* pictures[i] = the colour picture dir + names[i] turned 90 degrees
 * anticlockwise, or empty when it cannot be read; six at a time. */
void FastReadImgAndRotate(int n, cv::Mat* pictures, char* dir, char** names);

/* Writes pictures[i] to the low-memory temp slot i ("Temp%d.arrayData" in
 * the temp folder of stitching_settings.h) and releases it; six at a time.
 * An empty picture writes nothing. */
void FastCvtImgAndWrite(int n, cv::Mat* pictures);

#endif
