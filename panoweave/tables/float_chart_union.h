/* Float charts and chart union. A multi-camera warp done with OpenCV places
 * each camera's warped picture in the panorama and gives, for every warped
 * pixel, a float position in an intermediate picture; a float chart maps
 * every pixel of that intermediate picture to a float position in the
 * camera's lens picture. The union composes the two: a warp position is
 * looked up in the float chart and rounded to an integer lens position, the
 * entry of a nearest chart or of a 16-bit coordinate map. Here also are the
 * point tests over the warp layout and the collectors of the pixels two
 * cameras share.
 *
 * Warp layout, indexed by camera k: corners[k] (top-left of k's warped
 * picture in panorama coordinates), sizes[k], masks[k] (8-bit, non-zero =
 * k covers the warped pixel), xmaps[k] and ymaps[k] (32-bit float: the
 * intermediate position of each warped pixel), and roi, the panorama
 * rectangle. Panorama points are relative to roi's top-left corner; point p
 * lies at p - (corners[k] - roi.tl()) in camera k's warped picture.
 *
 * Plain functions over caller-owned data: no state, no files, no threads. */
#ifndef PANOWEAVE_TABLES_FLOAT_CHART_UNION_H
#define PANOWEAVE_TABLES_FLOAT_CHART_UNION_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "tables/chart_records.h"

/* Float chart: per intermediate pixel (x, y) the lens-picture x then y, at
 * pair y x mapWidth + x, row by row. The caller owns it and its map. */
struct commYSChart {
    int32_t srcWidth;  // lens picture width
    int32_t srcHeight;
    int32_t mapWidth;  // intermediate picture width
    int32_t mapHeight;
    float* map;
};

/* Float index chart of a panorama. While the warp plane is filled the first
 * two fields hold the intermediate picture's size; the chart's users later
 * replace them by the float chart's source size. */
struct _FinalChartImgIndex_f_t {
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t width;     // panorama width
    int32_t height;    // panorama height
    float* warp;       // width x height pairs: intermediate x, y of each panorama pixel
    int16_t* chart;    // width x height pairs: lens x, y; x negative = no source
    uint8_t* cameras;  // camera of each panorama pixel
};

/* Looks up the intermediate position (x, y) in the float chart: bilinear
 * over the four map pixels, then each axis rounded (a fraction of 0.5 or
 * more rounds up). Fails when (x, y) lies outside [1, map size - 2] or the
 * result outside [1, source size - 2]. On success true and the rounded lens
 * position, on failure false and (0xFFFF, 0xFFFF); the outputs are written
 * only when outX is not null (outY must then be valid too). */
bool ReturnTheUnoinCordinate(const commYSChart* chart, float x, float y, short* outX, short* outY);

/* Union of every pixel of out (2-channel int16, made by the caller) with
 * the same pixel of warp (2-channel double, at least out's size), whose
 * values are taken as floats. A pixel that cannot be composed gets
 * (0xFFFF, 0xFFFF). Wrong matrix types raise OpenCV's assertion error. */
void UnionTheFinalMat(const commYSChart* chart, const cv::Mat& warp, cv::Mat& out);
/* Pixel k (row-major) of out gets the union of (xs[5k], ys[5k]): every fifth
 * pair; a pixel whose pair lies beyond the lists gets (0xFFFF, 0xFFFF). */
void UnionTheFinalMat(const commYSChart* chart, const std::vector<float>& xs, const std::vector<float>& ys,
                      cv::Mat& out);
/* Entry k of the chart gets the union of (warp[2k], warp[2k + 1]); warp holds
 * width_out x height_out pairs. The chart's header is not touched. */
void UnionTheFinalMat(const commYSChart* chart, const float* warp, _FinalChart_t* out);

/* Enters camera's warped pixels into a float index chart of the panorama:
 * every masked pixel whose warp position the float chart can compose gets
 * the camera number and the warp position itself; where cameras overlap,
 * the one fed last wins. Pixels outside the chart's width x height, and
 * pixels beyond any of the three matrices, are skipped. A mask that is not
 * 8-bit single channel ("mask.type() == CV_8U") or maps that are not 32-bit
 * float raise OpenCV's assertion error before the chart is touched. */
void feed_a_camera(const commYSChart* chart, int camera, const cv::Mat& xmap, const cv::Mat& ymap, const cv::Mat& mask,
                   cv::Point corner, _FinalChartImgIndex_f_t* out, cv::Rect roi);

/* The lowest camera whose warped picture contains p with a non-zero mask
 * byte; -1 when none does. */
int JudgeAPointBelongWhichOneImage(const std::vector<cv::Point>& corners, const std::vector<cv::Size>& sizes,
                                   const std::vector<cv::Mat>& masks, cv::Rect roi, cv::Point p);
/* The same test for camera k alone; local is always set to p's position in
 * camera k's warped picture (to p for a camera that does not exist). */
bool JudgeAPointIsBelongOneImage(const std::vector<cv::Point>& corners, const std::vector<cv::Size>& sizes,
                                 const std::vector<cv::Mat>& masks, cv::Rect roi, cv::Point p, int k, cv::Point& local);
// Both points inside their masks and both mask bytes non-zero.
bool IsJiaoJi(int x1, int y1, int x2, int y2, const cv::Mat& mask1, const cv::Mat& mask2);

/* out(row, col) = (xmaps[k], ymaps[k]) at the local position of panorama
 * point (r.x + col, r.y + row), as doubles; out is 2-channel double of at
 * least r's size. A rectangle not wholly inside camera k's maps is refused
 * by OpenCV's sub-matrix error, out untouched. sizes is not read. */
void Return_x_y_through_Rect(const std::vector<cv::Point>& corners, const std::vector<cv::Size>& sizes, cv::Rect roi,
                             const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps, cv::Mat& out,
                             cv::Rect r, int k);

/* For the camera pair a = pairs[2 pair], b = pairs[2 pair + 1], appends for
 * every roi pixel both cover, in row-major order: a's x and y map values and
 * b's x and y map values (Version01, Version02), or a's and b's local
 * positions (the mask-coordinate variant, maps not read). The lists are
 * appended to, never cleared. A pair naming a camera that does not exist,
 * or (map variants) whose maps are not 32-bit float of its mask's size,
 * appends nothing. */
void Return_x_yWith2ImageVersion01(std::vector<float>& xa, std::vector<float>& ya, std::vector<float>& xb,
                                   std::vector<float>& yb, int pair, const unsigned char* pairs,
                                   const std::vector<cv::Point>& corners, const std::vector<cv::Mat>& masks,
                                   cv::Rect roi, const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps);
void Return_x_yWith2ImageVersion02(std::vector<float>& xa, std::vector<float>& ya, std::vector<float>& xb,
                                   std::vector<float>& yb, int pair, const unsigned char* pairs,
                                   const std::vector<cv::Point>& corners, const std::vector<cv::Mat>& masks,
                                   cv::Rect roi, const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps);
void Return_x_yInMaskCordinateWith2ImageIndex(std::vector<float>& xa, std::vector<float>& ya, std::vector<float>& xb,
                                              std::vector<float>& yb, int pair, const unsigned char* pairs,
                                              const std::vector<cv::Point>& corners, const std::vector<cv::Mat>& masks,
                                              cv::Rect roi, const std::vector<cv::Mat>& xmaps,
                                              const std::vector<cv::Mat>& ymaps);

/* Rows needed to sample a list of n entries at every (1/p)-th entry: the
 * first i with i / p >= n - 2, less one; 0 when n is 2 or less or no i
 * qualifies. With p = 0.2 and n >= 3: ceil((n - 2) / 5) - 1. */
int GeShuWithPercent(int n, double p);

#endif
