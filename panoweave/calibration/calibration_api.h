/* Operator-tool exports of the calibration subsystem: display copies and
 * file shims for the window tools, blob labelling and thinning for the
 * picking windows, the point correlation of two grey windows, and the ORB
 * shift estimate between two overlapping pictures. Windows go through the
 * library's window layer (imagecore/window.h), which shows nothing unless a
 * live or scripted backend is chosen. */
#ifndef PANOWEAVE_CALIBRATION_CALIBRATION_API_H
#define PANOWEAVE_CALIBRATION_CALIBRATION_API_H

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include <string>
#include <vector>

#include "pw_export.h"

/* ---- Display copies and file shims -------------------------------------- */

/* New image (caller releases) that fits a maxW x maxH box when useLimits is
 * non-zero, else a 1000 x 500 box: a clone when img already fits, else a
 * bilinear copy touching the box from inside (same depth and channels).
 * Null for a missing or empty image or a box without area. */
PW_EXPORT IplImage* ReldShowImage_same(IplImage* img, int useLimits, int maxW, int maxH);
/* The same for a matrix, returned as a new matrix (empty when refused). */
PW_EXPORT cv::Mat ReldShowImage_mat(cv::Mat& m, int useLimits, int maxW, int maxH);
/* New image (caller releases): img padded with black on the right and at
 * the bottom to at least 1000 x 500. Null for a missing image. */
PW_EXPORT IplImage* kuochong_width_height(const IplImage* img);
/* dst = src rolled right by shift columns (any shift; it is taken modulo the
 * width, negative rolls left). src and dst may be the same image. Nothing
 * happens when they differ in size, depth or channels. */
PW_EXPORT void HorizonMoveImage(IplImage* src, IplImage* dst, int shift);
/* A copy of m rolled right by shift columns. */
PW_EXPORT cv::Mat HorizonMoveImage(cv::Mat& m, int shift);
/* cvLoadImage and cvSaveImage of the image layer under the names the
 * calibration tools use (the save goes through a temporary file; 0, or -1
 * when nothing was written). */
PW_EXPORT IplImage* cvLoadImageReld(const char* path, int flags);
PW_EXPORT int cvSaveImageReld(const char* path, const IplImage* img, const int* params);

/* ---- Blob labelling -------------------------------------------------------
 * Labels (CV_32SC1): 0 background, 1 foreground of the outer pixel ring
 * (never numbered), 2 and up the 4-connected components of the interior
 * foreground (every non-zero pixel of bw), each named by its first
 * provisional label in row order. */

/* Labels of bw (CV_8UC1); labels is emptied for any other input. */
PW_EXPORT void Two_PassNew(const cv::Mat& bw, cv::Mat& labels);
/* Integer centroid (column, row) of the component with the most pixels (on
 * a tie the smaller label) and, when maxLabel is given, its label; 0, 0 and
 * label 0 when there is no component. Nothing is written for labels that
 * are empty or not CV_32SC1. */
PW_EXPORT void BlobMaxAreaCenter_x_y(const cv::Mat& labels, int& cx, int& cy, int* maxLabel);
/* Rewrites bw (CV_8UC1) to 255 on its largest component and 0 elsewhere
 * (all 0 when it has none); with show non-zero the colour labels are shown.
 * Any other input is left alone. */
PW_EXPORT void OnlyBaoLiuMaxArea(cv::Mat& bw, int show);
/* CV_8UC3 display of a label image: black below label 2, one random colour
 * per label. Nothing happens for labels that are empty or not CV_32SC1. */
PW_EXPORT void LabelColor(const cv::Mat& labels, cv::Mat& colour);
/* A colour of three rand() draws, each mapped to 0 .. 254: (B, G, R, 0). */
PW_EXPORT cv::Scalar GetRandomColor();
/* Centre of the largest dark blob of an 8-bit BGR crop (adaptive threshold,
 * then labelling); centre is left alone for a missing or other picture. */
PW_EXPORT void CenterCircle(cv::Mat* bgr, cv::Point* centre, int show);

/* ---- Thinning, correlation and small pixel helpers ----------------------- */

/* Two-subiteration parallel thinning (Zhang and Suen) of a 0/1 CV_8UC1
 * image: at most maxIterations passes (-1 = until a subiteration removes
 * nothing). Empty for any other input. */
PW_EXPORT cv::Mat thinImage(const cv::Mat& src, int maxIterations);
/* Normalised correlation coefficient of the (2r + 1) x (2r + 1) windows
 * around p1 in a and p2 in b (CV_8UC1). 0 when a window leaves its picture,
 * a window is uniform, or the input is of another kind. */
PW_EXPORT double Ostrandcor(cv::Point2f& p1, cv::Point2f& p2, cv::Mat& a, cv::Mat& b, int r);
/* Byte row * widthStep + col of the image; 0 outside it. */
PW_EXPORT uchar GetPixelValueGray(IplImage* img, int row, int col);
/* x + 0.5 truncated toward zero, saturated to the int range (NaN gives 0). */
PW_EXTERN_C PW_EXPORT int round1(double x);
/* True when every byte of every row of m is 255 (an empty m included). */
PW_EXPORT bool IfIsAll255(cv::Mat& m);

/* ---- ORB shift estimate ---------------------------------------------------
 * The displacement of B against A (B minus A) as the mean over the best 15%
 * of ORB matches that move less than maxDx columns and maxDy rows; 10000 in
 * both axes when there are at most minCount such matches. The result is the
 * number of matches accepted. */

/* The full form: also shows the matches and saves two diagnostic pictures,
 * "<index>_orb(big img).jpg" and "<index>_orb(small img).jpg", into the
 * fusion debug folder (imagecore/debug_folders.h) when it exists. */
PW_EXPORT double calc_movement_orb_Core(int index, cv::Mat& A, cv::Mat& B, int& dx, int& dy, double maxDx, double maxDy,
                                        double minCount);
/* The quiet form that accepts only matches moving up (B's point higher) and
 * appends each accepted pair to pointsA and pointsB. */
PW_EXPORT double TeDingcalc_movement_orb_Core(cv::Mat& A, cv::Mat& B, int& dx, int& dy, double maxDx, double maxDy,
                                              double minCount, std::vector<cv::Point2f>& pointsA,
                                              std::vector<cv::Point2f>& pointsB);
/* A and B side by side with a line per point pair, written as name in the
 * fusion debug folder. Nothing is drawn or written for lists of different
 * lengths or a B of another size or type than A. */
PW_EXPORT void DrawMatchPoints(cv::Mat& A, cv::Mat& B, std::vector<cv::Point2f>& pointsLeft,
                               std::vector<cv::Point2f>& pointsRight, std::string name);
/* Normalised camera point ((x - cx) / fx, (y - cy) / fy) of pixel p for the
 * camera matrix K (CV_64FC1, at least 2 x 3); NaN for any other K. */
PW_EXPORT cv::Point2f pixel2cam(const cv::Point2d& p, const cv::Mat& K);

#endif
