// Renders fisheye lens pictures from an equirectangular scene by inverting
// the library's lens model (sphere direction -> lens pixel becomes lens pixel
// -> sphere direction), and makes whole synthetic four-lens shots with their
// little chart, so that the calibration unpack, the remap map and the stitch
// can be checked against the scene they came from.
//
// Conventions shared with the library:
// - A lens record describes the lens picture as the stitch sees it, i.e.
//   after the decoded picture was turned 90 degrees anticlockwise. The
//   renderer draws in that orientation and stores the picture turned back
//   (90 degrees clockwise), as the camera writes it.
// - Lens frame: x right, y down, z along the optical axis. A band direction
//   p = (sin t cos f, cos t, sin t sin f) (t from straight up = pi, f = pi/2 on
//   the axis) is seen by the lens at q = Mᵀ·p, M = GenerateMatrix(yaw, pitch,
//   roll) of the record; the picture point is centre + (q.x, q.y)·rho/|q.xy|
//   with rho = radius·polijisuan(angle of q from the axis).
// - Scene: row v looks at t = pi - pi·v/H (row 0 straight up); column u looks
//   at world longitude f_w = pi/2 - 2·pi·(u - W/2)/W. A lens turned by the
//   world yaw psi (radians, positive to the right) has f_w = f - psi, so its
//   axis sits at scene column W/2 + psi·W/(2·pi).
#ifndef PANOWEAVE_TESTSUPPORT_LENS_RENDERER_H
#define PANOWEAVE_TESTSUPPORT_LENS_RENDERER_H

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/defisheye.h"
#include "testsupport/camera_file_builder.h"

namespace pwtest {

// "LenPara.para": six forward coefficients, six inverse ones, field of view.
using LenPara = std::array<double, 13>;

// Forward polynomial of a lens of the given field of view: nearly
// equidistant, 1.0 (the circle radius) at half the field of view.
LenPara makeLenPara(double fovDeg);

// Scene point (u, v) seen by the band pixel (row, col), also between pixels, of a lens whose record
// gives the band size and whose axis is turned by worldYaw; halfFovDeg as the
// stitch hands it to the remap map.
cv::Point2d bandPixelToScene(const fisheyeC_t& lens, double halfFovDeg, double worldYaw, double row, double col,
                             cv::Size scene);

// PSNR (dB, over the three channels) of a lens's band against the scene,
// over the band pixels whose lens point lies at least 2 px inside the lens
// picture and within 97 % of the circle radius; coveredShare (optional)
// receives the share of band pixels compared.
double bandPsnrAgainstScene(const cv::Mat& band, const cv::Mat& map, const fisheyeC_t& lens, double halfFovDeg,
                            double worldYaw, const cv::Mat& scene, double* coveredShare = nullptr);

// The pixel of `lens` (as the stitch sees the picture) that shows scene
// point (u, v) when the lens is turned by worldYaw: the renderer's mapping
// run forwards. False when the point lies outside the lens's field of view.
bool scenePointInLens(const fisheyeC_t& lens, const LenPara& para, double worldYaw, cv::Point2d scenePoint,
                      cv::Size scene, cv::Point2d* pixel);

struct RenderOptions {
    double worldYaw = 0;  // radians, positive turns the lens to the right
    int supersample = 2;  // samples per pixel side, averaged
};

// The lens picture of `lens` (srcWidth x srcHeight as the stitch sees it)
// in the orientation the camera stores it (srcHeight wide, srcWidth high).
// Pixels outside the image circle are black.
cv::Mat renderLensPicture(const cv::Mat& scene, const fisheyeC_t& lens, const LenPara& para,
                          const RenderOptions& options = RenderOptions());

// Turns between the stored orientation and the one the stitch remaps.
cv::Mat storedToStitchOrientation(const cv::Mat& stored);
cv::Mat stitchToStoredOrientation(const cv::Mat& turned);

struct ShotOptions {
    int storedWidth = 4032;  // lens picture as the camera stores it
    int storedHeight = 3024;
    double fovDeg = 195;
    double radius = 0;                                 // image-circle radius; 0: storedWidth / 2
    double yaw = 0.004, pitch = -0.003, roll = 0.006;  // calibration angles of every lens record
    std::array<double, 4> worldYawErrorDeg{};          // lens turned from what its calibration says
    int supersample = 2;
};

// A realistic four-lens shot: lenses 90 degrees apart (lens k at world yaw
// (k - 3)·90 degrees, so lens 3 looks at the scene's middle column), one
// common lens record (band of storedWidth·4000/4032 rows, even, and the
// columns of 2·(fov/2) degrees at that resolution), "LenPara.para" values,
// "Match.pa" translations and the packed little chart.
struct FourLensShot {
    fisheyeC_t lens{};  // head only, table pointers null
    LenPara lenPara{};
    std::array<double, 36> match{};       // group j: translation by -(column where lens j+1 starts)
    Bytes littleChart;                    // 680 bytes
    std::vector<cv::Mat> storedPictures;  // lens 0..3, BGR, stored orientation
    double halfFovDeg = 0;                // as the stitch derives it from lenPara[12]
    double lensStartColumn = 0;           // columns from one lens's band to the next
};

FourLensShot makeFourLensShot(const cv::Mat& scene, const ShotOptions& options = ShotOptions());

// The shot's little chart: 4 lens records, 4 match records, LenPara.
Bytes packLittleChart(const std::vector<fisheyeC_t>& lenses, const double* match, const LenPara& para);

// A camera-file spec carrying the shot's lens pictures (JPEG) and little chart.
CameraFileSpec shotCameraFileSpec(const FourLensShot& shot, int jpegQuality = 95);

// A work folder as the split and the job driver leave it before the unpack:
// "0.jpg" .. "3.jpg" (JPEG) and "littleChart.vm". folder ends in '/'.
// Throws std::runtime_error when a file cannot be written.
void writeShotWorkFolder(const FourLensShot& shot, const std::string& folder, int jpegQuality = 95);

}  // namespace pwtest

#endif
