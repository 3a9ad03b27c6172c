/* Exposure fusion of the older HDR exports. Two or three exposures (8-bit
 * BGR, one size) are fused by per-pixel weights: each exposure gets a raw
 * quality weight (local contrast, colour spread, well-exposedness), the
 * weights are normalised over the exposures, smoothed at successively
 * coarser scales and stored as 8-bit maps that sum to about 255; the output
 * is the weighted sum of the exposures divided by 256. The banded form
 * splits the rows over threads. */
#ifndef PANOWEAVE_PHOTOMETRIC_OLDER_FUSION_H
#define PANOWEAVE_PHOTOMETRIC_OLDER_FUSION_H

#include <vector>

#include <opencv2/core.hpp>

/* Results of vemoHDRReldMultiCore. */
enum OlderFusionResult {
    kOlderFusionOk = 0,
    kOlderFusionBandFailed = 15,  // a band could not be fused; out untouched
    kOlderFusionBadCount = 16,    // count not 2 or 3, or fewer matching exposures and maps; out untouched
};

/* Border handling of the blurs: kWeightPlain blurs with replicated borders,
 * kWeightPanorama mirrors the picture's edges (and evens out the weights of
 * the left and right edges of a panorama). */
enum { kWeightPlain = 1, kWeightPanorama = 2 };

/* The raw weight (CV_32F) and the detail picture (CV_8UC3: per channel the
 * difference to a twice-smoothed copy) of one CV_8UC3 exposure. Another
 * picture or mode leaves both empty. */
void vemoCalWeight_int(cv::Mat& exposure, cv::Mat& weight, cv::Mat& detail, int mode);

/* Fills the two vectors (emptied first) with one detail picture and one
 * 8-bit weight map per exposure. Both stay empty when the exposures are not
 * CV_8UC3 pictures of one size or the mode is unknown. */
void vemoBlurWeight_int(std::vector<cv::Mat>& exposures, std::vector<cv::Mat>& weights, std::vector<cv::Mat>& details,
                        int mode);

/* out (CV_8UC3) = the sum over the exposures of (weight x exposure) >> 8,
 * the shift applied to each exposure's product. out is untouched when the
 * lists differ in length or a picture does not match the first exposure. */
void vemoHDRReld(std::vector<cv::Mat>& exposures, std::vector<cv::Mat>& weights, cv::Mat& out);

/* The same fusion of the first count exposures with the shift applied to the
 * sum, over row bands of even height on threads (clamped to 1 .. 16 and to
 * the rows). 0, or a code of OlderFusionResult. */
int vemoHDRReldMultiCore(std::vector<cv::Mat>& exposures, std::vector<cv::Mat>& weights, cv::Mat& out, int threads,
                         int count);

/* The job of one band thread. */
struct hdrcalc_data__y {
    cv::Mat* first;
    cv::Mat* second;
    cv::Mat* third;  // three exposures only
    int firstRow;
    int rows;
    cv::Mat* firstWeight;
    cv::Mat* secondWeight;
    cv::Mat* thirdWeight;
    cv::Mat* output;  // CV_16UC3 sums
    int count;
    bool failed;  // set by the thread entry when the band could not be fused
};

/* Thread entry of one band: fuses it, or marks it failed on any exception
 * (a band outside the output included). Returns null. */
void* ThreadProc_hecheng_hdr(void* job);

#endif
