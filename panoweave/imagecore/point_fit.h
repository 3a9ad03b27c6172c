/* Least-squares fits of matched point pairs: a similarity transform
 * (rotation, uniform scale, shift) or an affine transform, as 3 x 3
 * homogeneous matrices (nine doubles, row-major, last row 0 0 1). */
#ifndef PANOWEAVE_IMAGECORE_POINT_FIT_H
#define PANOWEAVE_IMAGECORE_POINT_FIT_H

#include <opencv2/core.hpp>

#include <vector>

/* H = [a -b c; b a d; 0 0 1]; false (H untouched) with fewer than 2 pairs or
 * lists of different length. */
bool lsq_rotatehomog(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, double H[9]);
/* The same as a new 3 x 3 double matrix; empty when the fit is refused. */
cv::Mat lsq_rotatehomog(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst);
/* Similarity of the pair of the four source points that lies farthest apart;
 * empty Mat unless both lists hold exactly 4 points. Copied to H when given. */
cv::Mat _2of4_Rotatelsp(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, double* H);
/* Affine fit; H untouched with fewer than 3 pairs or lists of different length. */
void lsq_FangShehomog(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, double H[9]);

#endif
