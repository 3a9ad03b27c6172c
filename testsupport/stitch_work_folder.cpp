/*
 * Fills a stitch work folder from a rendered four-lens shot: the little chart is written and
 * unpacked first, then the four lens pictures are written as JPEG or PNG; turnedLensPicture reads
 * one back as the stitch sees it.
 */
#include "testsupport/stitch_work_folder.h"

#include <opencv2/imgcodecs.hpp>

#include <stdexcept>
#include <vector>

#include "imagecore/rotate.h"
#include "tables/calibration_r.h"
#include "testsupport/camera_file_builder.h"

namespace pwtest {
namespace {

Bytes encodePicture(const cv::Mat& picture, int jpegQuality) {
    if (jpegQuality > 0) return encodeJpeg(picture, jpegQuality);
    std::vector<uchar> png;
    // Any quality of 0 or below takes this path; PNG compression level 1 is lossless and quick to
    // write.
    cv::imencode(".png", picture, png, {cv::IMWRITE_PNG_COMPRESSION, 1});
    return Bytes(png.begin(), png.end());
}

}  // namespace

StitchWorkFolder::StitchWorkFolder(const StitchShotSize& size, ShotOptions options, int jpegQuality,
                                   SceneOptions sceneOptions)
    : folder_(dir_.folder()) {
    sceneOptions.width = size.sceneWidth;
    sceneOptions.height = size.sceneWidth / 2;
    sceneOptions_ = sceneOptions;
    scene_ = makeEquirectScene(sceneOptions);
    options.storedWidth = size.storedWidth;
    options.storedHeight = size.storedHeight;
    shot_ = makeFourLensShot(scene_, options);
    writeFileBytes(dir_.file("littleChart.vm"), shot_.littleChart);
    // The unpack works on the chart file written just above; a nonzero result stops construction
    // before any picture is written.
    if (cppInterface::ShiFangXiaoBiaoGe(folder_.c_str(), true, 4) != 0)
        throw std::runtime_error("little chart not unpacked");
    for (int k = 0; k < 4; ++k)
        writeFileBytes(dir_.file(names_[k]), encodePicture(shot_.storedPictures[k], jpegQuality));
}

cv::Mat StitchWorkFolder::turnedLensPicture(int lens) const {
    // Reading back from disk keeps the codec's losses, and ignoring EXIF orientation leaves the
    // explicit quarter turn as the only rotation.
    cv::Mat picture = cv::imread(file(names_[lens]), cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
    myRotateAntiClockWise90(picture);
    return picture;
}

}  // namespace pwtest
