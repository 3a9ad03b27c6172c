/* Zenith image of the 8K road: two square perspective views of the top of
 * the sphere, rendered from the raw fisheye pictures of lens 0 and lens 2,
 * the zenith record that describes the plane and the cap it covers, and the
 * map that carries the plane onto the top rows of the panorama. */
#ifndef PANOWEAVE_PIPELINE8K_ZENITH_H
#define PANOWEAVE_PIPELINE8K_ZENITH_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "imagecore/defisheye.h"
#include "pipeline8k/panorama_layout.h"

/* Head of a 16-byte chart record as the older top-fusion handle keeps it. */
struct ZenithChartRecord {
    int32_t head[4];
    void* data;
};

/* Zenith record. The first 44 bytes (11 int32) are the "IF_DB.if" head; the
 * rest is only used by the older top-fusion handle and stays null here. */
struct _ForDingBu2MuPinjie {
    int32_t cameraCount;    // cameras that supply the zenith: 2
    int32_t angleSpan;      // polar angle covered by the cap, degrees: 30
    int32_t srcWidth;       // lens source picture width
    int32_t srcHeight;      // lens source picture height
    int32_t headingOffset;  // whole degrees added to every column's azimuth
    int32_t mapWidth;       // cap width: the panorama width
    int32_t mapHeight;      // cap rows, a multiple of 4
    int32_t angleSpan2;     // the angle span again, read by the polar seam
    int32_t planeHalfSize;  // R: half the side of the square zenith plane
    int32_t seamHalfBand;   // P: half the blended band of the zenith seam
    int32_t seamMargin;     // Q: one-sided margin of the zenith seam
    // The heading offset before it was cut to whole degrees: the sphere map
    // uses it, since a cut of up to a degree would turn the cap against the
    // band by up to 22 of the panorama's 8000 columns.
    double headingOffsetDeg;
    ZenithChartRecord topCharts[2];
    cv::Mat* planeImage;
    float* sphereMapX;
    float* sphereMapY;
    uint8_t opened;
};
constexpr int kZenithHeadBytes = 44;
static_assert(offsetof(_ForDingBu2MuPinjie, topCharts) >= kZenithHeadBytes, "zenith head is 44 bytes");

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
