// A synthetic shot for the six-picture stitch: six pinhole views of a
// seeded scene (four around the horizon, one up, one down) with camera files
// of their true rotations and focal length, an identity chart, a full lens
// mask and an identity horizon; and the scene as the stitch should give it
// back. Compiled at the build's level: the pictures are made pixel by
// pixel.
#ifndef PANOWEAVE_TESTS_STITCHERS_SIX_SHOT_H
#define PANOWEAVE_TESTS_STITCHERS_SIX_SHOT_H

#include <cmath>
#include <cstddef>
#include <string>

#include <opencv2/core.hpp>

#include "testsupport/temp_dir.h"

namespace sixtest {

// Picture file of each slot, as the stitch names them.
inline const char* const kPictureFiles[6] = {"3.JPG", "5.JPG", "4.JPG", "1.JPG", "2.JPG", "0.JPG"};

// Sizes of one synthetic shot.
struct ShotSize {
    int outWidth;
    int pictureWidth, pictureHeight;
    double workFocal;      // focal length at the stitch's working size
    int sceneDetailWidth;  // the scene is made at this width and enlarged
    // The stitch works at outWidth / 12000 of the pictures' size: one
    // working pixel spans shrink() picture pixels.
    double shrink() const { return 12000.0 / outWidth; }
    cv::Size workSize() const {
        return {static_cast<int>(std::lround(pictureWidth / shrink())),
                static_cast<int>(std::lround(pictureHeight / shrink()))};
    }
};

// Small pictures: working size 200 x 150, about 120 degrees across.
constexpr ShotSize kSmallShot{2400, 1000, 750, 58.0, 200};

// A scene without detail finer than the stitch's working scale, at the
// output size.
cv::Mat smoothScene(const ShotSize& size);

void writeBytes(const std::string& path, const void* data, size_t size);

// A calibration folder and a picture folder of one synthetic shot.
class SixShot {
public:
    SixShot(const ShotSize& shotSize, const cv::Mat& scene);

    int stitch(bool park = false, void (*progress)(int) = nullptr);

    ShotSize size;
    pwtest::TempDir calib, pictures;
};

// How closely a mosaic shows the scene.
struct SceneMatch {
    double coveredShare;  // of the mosaic's pixels that are not black
    double psnr;          // over the covered pixels
    cv::Point2d shift;    // phase correlation against the expected panorama
};

SceneMatch compareWithScene(const SixShot& shot, const cv::Mat& scene);

}  // namespace sixtest

#endif
