// Measures of a stitched panorama against the scene it was rendered from
// and against the single lens pictures it was made of.
#ifndef PANOWEAVE_TESTS_PIPELINE8K_STITCH_QUALITY_H
#define PANOWEAVE_TESTS_PIPELINE8K_STITCH_QUALITY_H

#include <opencv2/core.hpp>

#include "testsupport/seam_ghost_measure.h"
#include "testsupport/stitch_work_folder.h"

namespace pwtest {

// Each channel of picture mapped so that its histogram matches reference's.
cv::Mat matchHistograms(const cv::Mat& picture, const cv::Mat& reference);

struct SceneMatch {
    double bandPsnr;    // rows between the caps
    double zenithPsnr;  // top 30 degrees
    double nadirPsnr;   // bottom 30 degrees
    cv::Point2d shift;  // phase-correlation shift of the band rows
};

// The panorama against the scene, at the scene's size, after histogram
// matching of each channel.
SceneMatch matchScene(const cv::Mat& panorama, const cv::Mat& scene);

// Lens `lens` of the work folder remapped like the stitch remaps it and
// placed where the stitch puts it in the 8000 x 4000 panorama (black where
// it has no pixel).
cv::Mat singleLensPanorama(const StitchWorkFolder& work, int lens);

// The four seams of the stitch with the single lens pictures of the work
// folder placed as the stitch places them, for the ghosting measure.
SeamGhostLayout seamGhostLayout(const StitchWorkFolder& work);

// The acceptance checks at a shot size, on a lossless rendered shot with
// the vignetting correction off (the renderer draws none): the panorama
// against the scene (band >= 30 dB, caps >= 25 dB, shift <= 0.5 px), and
// the seams with lens 1 turned 0.3 degrees (>= 35 dB, and 5 dB above a
// cross-fade).
void expectMatchesScene(const StitchShotSize& size);
void expectNoGhosts(const StitchShotSize& size);

}  // namespace pwtest

#endif
