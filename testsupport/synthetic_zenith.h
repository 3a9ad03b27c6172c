// The zenith of a four-lens synthetic ring rig, for the four-picture stitch.
// The zenith plane (2R x 2R) is rendered from the rig's known panorama
// through the zenith record's own geometry: the inverse of the sphere map
// that carries the plane onto the cap, so that the cap the stitch makes
// shows the panorama's top rows again. Lens pictures 0 and 2 gain a block
// of 2R rows below their own that holds the left and the right part of the
// plane (each with the centre band the zenith seam needs); the two top
// charts point into those blocks; "IF_DB.if" carries R, the seam widths, the
// span and the cap's size.
#ifndef PANOWEAVE_TESTSUPPORT_SYNTHETIC_ZENITH_H
#define PANOWEAVE_TESTSUPPORT_SYNTHETIC_ZENITH_H

#include <opencv2/core.hpp>

#include <array>
#include <string>
#include <vector>

#include "testsupport/camera_file_builder.h"
#include "testsupport/synthetic_rig.h"

namespace pwtest {

struct ZenithOptions {
    int halfSize = 400;     // R: half the side of the zenith plane
    int seamHalfBand = 20;  // h: half the blended band of the zenith seam
    int seamMargin = 20;    // s: own columns of each side of the zenith seam
    int angleSpan = 30;     // degrees of the cap
};

// The eleven words of "IF_DB.if", in file order.
struct TestZenithHead {
    int count = 2, span = 30, srcWidth = 0, srcHeight = 0, heading = 0, mapWidth = 0, mapHeight = 0, span2 = 30,
        halfSize = 0, halfBand = 0, margin = 0;
};
Bytes zenithHeadBytes(const TestZenithHead& head);  // 44 bytes

struct RigZenith {
    TestZenithHead head;
    cv::Mat plane;                       // the rendered zenith plane, BGR
    std::array<TestChart, 2> topCharts;  // "YSChart_DB_B_000" (lens 0), "_001" (lens 2)
    int capColumnShift = 0;              // panorama column shown by cap column 0
    // Plane columns each lens picture carries: [0, width) and [2R - width, 2R).
    int carriedColumns() const { return head.halfSize + head.halfBand; }
};

/* Adds the zenith to a four-camera ring rig: extends lens pictures 0 and 2
 * and the source height of their charts (and of every chart, so that all
 * lens pictures keep one size: 1 and 3 get black rows). capColumnShift:
 * the panorama column that cap column 0 shows (the stitch's panorama,
 * before its front turn, starts at the seamB column of the last seam). */
RigZenith addFourLensZenith(SyntheticRig& rig, const ZenithOptions& options = ZenithOptions());

/* The rig's full chart folder with the zenith: lens charts, "IF.if", top
 * charts and "IF_DB.if". */
void writeZenithChartFolder(const SyntheticRig& rig, const RigZenith& zenith, const std::string& folder);

/* The lens pictures as the camera stores them (turned clockwise), written
 * losslessly as PNG under the given names (".jpg" names: readers go by
 * content). */
void writeStoredLensPictures(const SyntheticRig& rig, const std::string& folder, const std::vector<std::string>& names);

/* A camera file of the rig's lens pictures as the camera stores them (JPEG),
 * one picture per lens and gain, in trailer order: lens 0's first, gain 0
 * first (the split names them "<lens>_<exposure>.jpg"); exposure e is the
 * rig's picture times gains[e]. Lens EXIF and maker note as
 * sampleCameraFileSpec gives them. */
CameraFileSpec rigCameraFileSpec(const SyntheticRig& rig, const std::vector<double>& gains = {1.0},
                                 int jpegQuality = 95);

/* PSNR of picture against truth after a colour look-up fitted from the
 * picture's colours to the truth's (per channel, per 8-level bin: the mean
 * truth value of the bin), so that tone changes do not count. */
double psnrAfterColourLookUp(const cv::Mat& picture, const cv::Mat& truth);

}  // namespace pwtest

#endif
