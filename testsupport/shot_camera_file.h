// Camera files of whole synthetic shots for the job tests, the demo and the
// job benchmark: a scene of known radiance rendered through the four lenses
// once, exposed one, two or more times per lens, packed with its little
// chart, HDR mode and complete EXIF into a merged camera file.
#ifndef PANOWEAVE_TESTSUPPORT_SHOT_CAMERA_FILE_H
#define PANOWEAVE_TESTSUPPORT_SHOT_CAMERA_FILE_H

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/camera_file_builder.h"
#include "testsupport/lens_renderer.h"

namespace pwtest {

struct ShotFileOptions {
    int pictures = 4;        // a multiple of 4: exposures per lens = pictures / 4
    uint32_t hdrMode = 0;    // maker tag 37 (3 or 4 ask an 8-picture shot for HDR)
    int storedWidth = 1008;  // lens pictures as stored
    int storedHeight = 756;
    int sceneWidth = 2000;          // equirectangular scene, 2:1
    bool highDynamicRange = false;  // bright sky and deep shade beyond the middle exposure's range
    std::string make = "Parvex";
    std::string model = "pell2";
    int jpegQuality = 95;
    int supersample = 2;
};

// Full-size lens pictures and a scene of the panorama's size.
ShotFileOptions fullSizeShotOptions(int pictures, uint32_t hdrMode = 0);

struct ShotFile {
    CameraFileSpec spec;        // ready for writeCameraFile
    cv::Mat radiance;           // CV_32FC3 scene; 1.0 is white at the middle exposure
    std::vector<double> gains;  // exposure e multiplies the radiance by gains[e]
    FourLensShot shot;          // lens geometry and the middle exposure's pictures
};

// Radiance multiplier of exposure e of a shot with n exposures per lens:
// exposure 0 dark, 1 the middle one, 2 and later brighter; one exposure is
// the middle one.
double exposureGain(int exposure, int exposures);

// 8-bit BGR picture of radiance x gain, clipped.
cv::Mat exposeRadiance(const cv::Mat& radiance, double gain);

// Renders and packs the shot. Lens pictures are in trailer order: lens 0's
// exposures first, exposure 0 first.
ShotFile makeShotFile(const ShotFileOptions& options);

}  // namespace pwtest

#endif
