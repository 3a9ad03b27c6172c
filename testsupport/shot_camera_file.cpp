/*
 * Builds camera files of whole synthetic shots: the scene becomes float radiance, optionally
 * brightened in the sky rows and darkened in the shade rows, is rendered once through the four
 * lenses, and is then exposed at each gain and JPEG-encoded per lens. makeShotFile ties these
 * steps together and, once the files are encoded, leaves the shot's stored pictures as 8-bit
 * middle exposures.
 */
#include "testsupport/shot_camera_file.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "testsupport/synthetic_scene.h"

namespace pwtest {

namespace {

// Sky rows brighter than the middle exposure can hold, ground rows darker.
constexpr double kSkyGain = 2.4;
constexpr double kShadeGain = 0.25;

cv::Mat radianceOf(const cv::Mat& scene, bool highDynamicRange) {
    cv::Mat radiance;
    scene.convertTo(radiance, CV_32FC3, 1.0 / 255);
    if (!highDynamicRange) return radiance;
    for (int r = 0; r < radiance.rows; ++r) {
        // The two ramps never overlap: sky is full up to v = 0.35 and gone from 0.45, shade starts
        // at 0.7 and is full from 0.8, so v = 0.2 gets gain 2.4, v = 0.4 gets 1.7 and v = 0.9 gets
        // 0.25.
        const double v = (r + 0.5) / radiance.rows;
        // Smooth steps: sky above 40 % of the height, shade below 75 %.
        const double sky = std::clamp((0.45 - v) / 0.1, 0.0, 1.0);
        const double shade = std::clamp((v - 0.7) / 0.1, 0.0, 1.0);
        const double gain = 1.0 + sky * (kSkyGain - 1.0) + shade * (kShadeGain - 1.0);
        radiance.row(r) *= gain;
    }
    return radiance;
}

}  // namespace

ShotFileOptions fullSizeShotOptions(int pictures, uint32_t hdrMode) {
    ShotFileOptions options;
    options.pictures = pictures;
    options.hdrMode = hdrMode;
    options.storedWidth = 4032;
    options.storedHeight = 3024;
    options.sceneWidth = 8000;
    options.supersample = 1;
    return options;
}

double exposureGain(int exposure, int exposures) {
    static const double kGains[] = {0.35, 1.0, 2.5, 5.0, 8.0};
    // Out-of-range exposure indexes are clamped to the table: exposure 7 gets 8.0 and a negative
    // one 0.35.
    if (exposures <= 1) return 1.0;
    return kGains[std::clamp(exposure, 0, static_cast<int>(std::size(kGains)) - 1)];
}

cv::Mat exposeRadiance(const cv::Mat& radiance, double gain) {
    cv::Mat picture;
    // The conversion saturates, so radiance 0.5 at gain 2.5 gives 318.75 and is stored as 255.
    radiance.convertTo(picture, CV_8UC3, 255.0 * gain);
    return picture;
}

ShotFile makeShotFile(const ShotFileOptions& options) {
    SceneOptions sceneOptions;
    sceneOptions.width = options.sceneWidth;
    sceneOptions.height = options.sceneWidth / 2;
    ShotFile file;
    file.radiance = radianceOf(makeEquirectScene(sceneOptions), options.highDynamicRange);
    ShotOptions shotOptions;
    shotOptions.storedWidth = options.storedWidth;
    shotOptions.storedHeight = options.storedHeight;
    shotOptions.supersample = options.supersample;
    file.shot = makeFourLensShot(file.radiance, shotOptions);  // lens pictures as radiance
    // pictures 8 gives two exposures per lens; fewer than 4 still gives one.
    const int exposures = std::max(1, options.pictures / 4);
    for (int e = 0; e < exposures; ++e) file.gains.push_back(exposureGain(e, exposures));
    file.spec.maker.littleChart = file.shot.littleChart;
    file.spec.maker.exposureMode = options.hdrMode;
    file.spec.primaryExif = completePrimaryExif(options.make, options.model);
    for (int lens = 0; lens < 4; ++lens)
        for (int e = 0; e < exposures; ++e)
            file.spec.lensPictures.push_back(
                encodeJpeg(exposeRadiance(file.shot.storedPictures[lens], file.gains[e]), options.jpegQuality));
    // Exposure 1 has gain 1.0 for any count; the stored pictures are replaced only here, after the
    // loop above has read them as radiance.
    const double middle = exposureGain(1, exposures);
    for (cv::Mat& picture : file.shot.storedPictures) picture = exposeRadiance(picture, middle);
    return file;
}

}  // namespace pwtest
