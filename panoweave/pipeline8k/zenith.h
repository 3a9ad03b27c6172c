/* Zenith image of the 8K road: two square perspective views of the top of
 * the sphere, rendered from the raw fisheye pictures of lens 0 and lens 2,
 * the zenith record that describes the plane and the cap it covers (its
 * record, shared with the frame stitchers, is in tables/stitch_handles.h),
 * and the map that carries the plane onto the top rows of the panorama. */
#ifndef PANOWEAVE_PIPELINE8K_ZENITH_H
#define PANOWEAVE_PIPELINE8K_ZENITH_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "imagecore/defisheye.h"
#include "pipeline8k/panorama_layout.h"
#include "tables/stitch_handles.h"

/* Column-to-angle rule of a remapped lens picture of width lensWidth for a
 * field of view of fovDeg: column 0 looks at 90 + fov/2 degrees, the last
 * column at 90 - fov/2 (fov/2 in whole degrees); in degrees, and truncated
 * to whole degrees. */
double zenithColumnAngle(int column, int lensWidth, int fovDeg);
int zenithColumnAngleDeg(int column, int lensWidth, int fovDeg);

/* Size of the zenith plane and of its seam, from the lens record's output
 * height and the field of view: focal length f, side S = 2R, seam half-band
 * P and seam margin Q (all in plane pixels). */
struct ZenithPlaneGeometry {
    double focal;
    int side;
    int halfSize;
    int seamHalfBand;
    int seamMargin;
    // Columns of each plane view kept outside the seam: R - P - Q.
    int keepWidth() const { return halfSize - seamHalfBand - seamMargin; }
};
ZenithPlaneGeometry zenithPlaneGeometry(int lensHeight, int fovDeg);
// The same for a plane whose edge lies spanDeg (not 30) degrees from the zenith.
ZenithPlaneGeometry zenithPlaneGeometry(int lensHeight, int fovDeg, int spanDeg);

/* Rows of the cap: (angleSpan * mapWidth) / 360 rounded up to a multiple of 4. */
int zenithCapRows(int angleSpanDeg, int mapWidth);

/* which 0: plane view of lens 0 into plane; which 1: of lens 2, and fills
 * *record. coeffs: the 13 lens parameters; fovDeg: field of view; source:
 * the turned, unremapped lens picture. plane is left empty when the lens
 * model gives no view. */
void MakeDingbuImage(int which, const fisheyeC_t* lens, const double* coeffs, int fovDeg, const cv::Mat& source,
                     cv::Mat& plane, const SeamPair seams[kStitchLensCount], _ForDingBu2MuPinjie* record,
                     int panoramaWidth);

/* Map (record map height x map width, CV_32FC2) carrying the zenith plane
 * onto the cap; entries outside the plane hold (-1, -1). A null record
 * leaves map untouched. */
void Plane2Spherical(const _ForDingBu2MuPinjie* record, cv::Mat& map);

/* Fills rows of the sphere map of the zenith plane. */
class Plane2SphInvoker : public cv::ParallelLoopBody {
public:
    Plane2SphInvoker(const _ForDingBu2MuPinjie* record, cv::Mat* map);
    void operator()(const cv::Range& rows) const override;

private:
    const _ForDingBu2MuPinjie* record_;
    cv::Mat* map_;
    // Cosine and sine of every column's azimuth, the same on every row.
    std::vector<double> cosAzimuth_, sinAzimuth_;
};

#endif
