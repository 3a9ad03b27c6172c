/* Internal pieces of the older SDK's dispatcher and its multi-exposure HDR
 * stitches: the stored progress callback and the stage mappers that place
 * each pass in a fixed range of it. */
#ifndef PANOWEAVE_PIPELINE360_SDK_DISPATCH_H
#define PANOWEAVE_PIPELINE360_SDK_DISPATCH_H

#include <atomic>

#include <opencv2/core.hpp>

/* The caller's callback of the last HDR stitch (null at load); the mappers
 * report through it when it is set. */
extern std::atomic<void (*)(int)> ghdr20_SAMLLMEMfnStitchProgress;

/* Each reports base + p x span / 100 to the stored callback. */
void setjindu_hdr20_0(int p);                     // 0-50
void setjindu_hdr20_1(int p);                     // 50-70
void setjinduStitchAPic_hdr20_SAMLLMEM_2(int p);  // 70-100
void setjindu_hdr20_0_3_IMAGE(int p);             // 0-30
void setjindu_hdr20_1_3_IMAGE(int p);             // 30-50
void setjindu_hdr20_2_3_IMAGE(int p);             // 50-70
void setjindu_hdr20_rh_3_IMAGE(int p);            // 70-100

/* Contrast curve of a one-exposure panorama (8-bit BGR, in place):
 * firmware '4' takes the 210 curve, except a loaded maker note's night
 * shot (at least 5 s, ISO gain above 400) which keeps its tones; any other
 * firmware takes the 200 curve. */
void applyContrastCurve(cv::Mat& pano);

/* The three-exposure stitch on a camera whose firmware character is not
 * '3': no pass runs. */
enum { kThreeExposureRefused = 7351 };

/* Dispatcher results of its own. */
enum { kDispatchNotParsed = -1, kDispatchNoInput = -3, kDispatchPhotoCount = -5, kDispatchThreeExposureRefused = -6 };

#endif
