/* Perspective views cut out of an equirectangular BGR panorama, the
 * electronic pan/tilt/zoom chart of a fisheye lens and the chart that
 * re-projects a panorama whose polar axis is turned by 90 degrees. For
 * previews, players and the older SDK; not on the program's panorama road.
 *
 * Panorama convention: column x is longitude (1 - x / (W - 1)) * 2 pi, row y
 * is latitude (1 - y / (H - 1)) * pi measured from the +y view axis, which
 * points down the view's rows. */
#ifndef PANOWEAVE_IMAGECORE_PANO_VIEW_H
#define PANOWEAVE_IMAGECORE_PANO_VIEW_H

#include <opencv2/core.hpp>

#include <cstdint>

/* Request and result of a panorama view. Angles in radians, fields of view in
 * degrees, strictly between 0 and 180. */
struct _ViewDirection {
    int32_t hFovDeg;
    int32_t vFovDeg;
    double zoom;
    unsigned char* panoData;  // BGR, 3 bytes a pixel
    int32_t panoStep;         // bytes per panorama row
    int32_t panoWidth;
    int32_t panoHeight;
    double yaw;
    double pitch;
    double roll;
    unsigned char* outData;  // the view's BGR pixels
    int32_t outWidth;
    int32_t outHeight;
    cv::Mat outMat;  // owns the view of GetImageWithViewDirection
};

/* Sizes the view from its fields of view and zoom (each side a multiple of
 * 4), makes outMat and fills it with the nearest panorama pixel along each
 * view ray. 0, or -1 (no picture made; outMat, outData and the output size
 * left as they were) for a field of view outside (0, 180), a zoom that is not
 * positive, a panorama that is missing or smaller than 2 x 2 or whose step is
 * too short, or a view too large to allocate (over 2 GiB). */
int GetImageWithViewDirection(_ViewDirection* v);

/* Rows row0 .. row1 - 1 of that view, with the view rotation M (row-major)
 * and pixelsPerRadian view pixels per radian at its centre. */
void GetImageWithViewDirection_core(_ViewDirection* v, const double* M, double pixelsPerRadian, int row0, int row1);

/* A view of the size the caller put in outWidth and outHeight, interpolated
 * bilinearly in 1/128; outData becomes a zeroed malloc block that the caller
 * frees. The zoom is not used. 0, or -1 (outData left as it was) for a request
 * refused as above or an output size that is not positive. */
int GetImageWithViewDirection_model_2(_ViewDirection* v);

/* Electronic pan/tilt/zoom request: a plane at distance focal seen through a
 * fisheye lens of radius 0.8 focal per radian. */
struct eptz_t {
    float focal;
    float centerX;
    float centerY;
    double yaw;
    double pitch;
    double roll;
    double step;  // plane units per output pixel
    float offsetX;
    float offsetY;
    float offsetZ;
    int32_t width;
    int32_t height;
    float* out;  // width x height (x, y) pairs, supplied by the caller
};

/* Fills e->out with the lens position of every output pixel, row by row;
 * points behind the lens get (-1e7 + centerX, 1e7 + centerY). Nothing for a
 * null request or output or a size that is not positive. */
void EPTZ(eptz_t* e);

/* Fills outW x outH (x, y) pairs that take each pixel of an equirectangular
 * output to the pixel of a srcW x srcH panorama whose polar axis is turned by
 * 90 degrees, clamped into that panorama. Returns outH; 0 (nothing written)
 * for an output smaller than 2 x 2, an empty source or a null map. */
int GenHengWei2ShuWei(int srcW, int srcH, int outW, int outH, float* map);

#endif
