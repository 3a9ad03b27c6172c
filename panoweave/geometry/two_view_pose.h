/* Relative pose of two equirectangular pictures of one scene from matched
 * points, solved through one pinhole view of both; the thinning of matched
 * pairs; and the conversions between rotation matrices and Euler angles.
 *
 * Euler angles (x, y, z) turn about x, then y, then z: R = Rz * Ry * Rx.
 * Mind the units: eulerAnglesToRotationMatrix takes radians, the
 * rotationMatrixToEulerAngles forms return degrees. */
#ifndef PANOWEAVE_GEOMETRY_TWO_VIEW_POSE_H
#define PANOWEAVE_GEOMETRY_TWO_VIEW_POSE_H

#include <vector>

#include <opencv2/core.hpp>

#include "geometry/equirect_view.h"
#include "pw_export.h"

/* Rotation R (3 x 3) and unit translation t (3 x 1), doubles, taking the
 * left picture's camera frame to the right one's (sign of t as OpenCV's
 * pose recovery picks it). Every pair is converted into the view, the
 * right point raised by offset rows first; pairs where either point falls
 * outside the view are dropped. False, with R and t untouched, when the
 * lists differ in length, fewer than five different points remain in
 * either view, or the solver finds no essential matrix or fails. */
PW_EXPORT bool pose_estimation_2d2dReld(std::vector<cv::Point2f>& pointsLeft, std::vector<cv::Point2f>& pointsRight,
                                        int offset, fish2commView_T& view, cv::Mat& R, cv::Mat& t);

/* Thins matched pairs (a[i] with b[i]) in place: in order, a pair is kept
 * unless its point of a lies closer than minDist to a point of a already
 * kept; the first pair is always kept. Empty lists and lists of unequal
 * length are left as they are. */
PW_EXPORT void FilterVector(std::vector<cv::Point2f>& a, std::vector<cv::Point2f>& b, int minDist);

/* True when R is a 3 x 3 one-channel matrix with |I - R^T R| below 1e-6. */
PW_EXPORT bool isRotationMatrix(cv::Mat& R);

/* Euler angles in degrees of the 3 x 3 rotation R; (0, 0, 0) for a matrix
 * of another shape. A matrix that is no rotation still goes through the
 * same formulas. Near gimbal lock (y at +-90 degrees) z is 0. */
PW_EXPORT cv::Vec3f rotationMatrixToEulerAngles(cv::Mat& R);

/* The same for a matrix of any element type. */
PW_EXPORT cv::Vec3f rotationMatrixToEulerAngles_float(cv::Mat& R);

/* The 3 x 3 rotation, 32-bit float, of Euler angles in radians. */
PW_EXPORT cv::Mat eulerAnglesToRotationMatrix(cv::Vec3f& theta);

#endif
