/* Multiband (Laplacian-pyramid) blending of two pictures that overlap in a
 * vertical band, and the pyramid kernels with cyclic rows it uses. */
#ifndef PANOWEAVE_BLENDING_MULTIBAND_BLEND_H
#define PANOWEAVE_BLENDING_MULTIBAND_BLEND_H

#include <vector>

#include <opencv2/core.hpp>

enum MultibandResult {
    MULTIBAND_OK = 0,
    MULTIBAND_EMPTY_INPUT = 6000,
    MULTIBAND_BAD_MODE = 6001,
    MULTIBAND_BAD_GEOMETRY = 6002 /* width, position, sizes, types or mode-1 rows out of range */
};

/* Blends a and b into out. b's first width columns show the same scene as a's
 * last width columns; pos must be (a.cols - width, 0). mode 0: whole colour
 * pictures with mirrored borders; mode 1: channel by channel with cyclic rows,
 * a limited band of b through the pyramids. a and b are not changed; out must
 * be a different matrix. Returns a MultibandResult. */
int vemoMultibandBlend(cv::Mat& a, cv::Mat& b, cv::Mat& out, cv::Point pos, int width, int mode);

/* Padded region of a cols x rows picture placed at pos in the work region roi
 * for a pyramid of levels + 1 levels: border (top, bottom, left, right),
 * bottomList (levels + 1 entries), corners tl and br. */
void calExpandValue(cv::Point pos, cv::Rect roi, int levels, int cols, int rows, int* border, int* bottomList,
                    cv::Point& tl, cv::Point& br);

/* Halving with the 1-4-6-4-1 kernel; the source's last e rows repeat its first
 * e rows and rows beyond either edge wrap around the cycle. Destination size
 * ((cols + 1) / 2, (rows + 1) / 2). 8U, 16S, 16U, 32F and 64F. */
void pyrDown2(const cv::Mat& src, cv::Mat& dst, int e);

/* Doubling with the same kernel and the same row cycle; dsize when both sides
 * are at least 1, else twice the source size. */
void pyrUp2(const cv::Mat& src, cv::Mat& dst, const cv::Size& dsize, int e);

/* Adds the pyrUp2 expansion of src into dst (its size given by dst) with
 * saturation, as pyrUp2 followed by cv::add would. */
void pyrUp2Add(const cv::Mat& src, cv::Mat& dst, int e);

#endif
