// Work folders of the stitch-core and calibration tests: a synthetic scene
// rendered as a four-lens shot, its little chart unpacked into the lens
// files, "Match.pa" and "LenPara.para", and the lens pictures written as the
// split leaves them.
#ifndef PANOWEAVE_TESTSUPPORT_STITCH_WORK_FOLDER_H
#define PANOWEAVE_TESTSUPPORT_STITCH_WORK_FOLDER_H

#include <opencv2/core.hpp>

#include <string>

#include "testsupport/lens_renderer.h"
#include "testsupport/synthetic_scene.h"
#include "testsupport/temp_dir.h"

namespace pwtest {

struct StitchShotSize {
    int storedWidth;  // lens picture as stored
    int storedHeight;
    int sceneWidth;  // equirectangular scene, 2:1
};

// Small lens pictures: the fast cases of the default suite.
constexpr StitchShotSize kSmallShot{1008, 756, 2000};
// The camera's lens pictures and a scene of the panorama's size.
constexpr StitchShotSize kRealShot{4032, 3024, 8000};

class StitchWorkFolder {
public:
    // Renders the scene as a shot (options' sizes are replaced by size's) and
    // fills the folder: pictures "0.jpg" .. "3.jpg" and the unpacked chart.
    // jpegQuality 0 stores the pictures losslessly (PNG data under the same
    // names; the reader goes by content), so that quality measures see the
    // stitch and not the codec.
    // scene: what the scene holds besides its size (thin lines).
    StitchWorkFolder(const StitchShotSize& size, ShotOptions options = ShotOptions(), int jpegQuality = 95,
                     SceneOptions scene = SceneOptions());

    const std::string& folder() const { return folder_; }
    const cv::Mat& scene() const { return scene_; }
    const SceneOptions& sceneOptions() const { return sceneOptions_; }
    const FourLensShot& shot() const { return shot_; }
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string* names() const { return names_; }
    // Lens picture `lens` as the stitch remaps it: read, turned a quarter
    // anticlockwise.
    cv::Mat turnedLensPicture(int lens) const;

private:
    TempDir dir_;
    std::string folder_;
    SceneOptions sceneOptions_;
    cv::Mat scene_;
    FourLensShot shot_;
    std::string names_[4] = {"0.jpg", "1.jpg", "2.jpg", "3.jpg"};
};

}  // namespace pwtest

#endif
