/* Small tools around the two-view 3-D work: an edge mask without long
 * vertical lines, a preview of a dense optical-flow field, a per-point
 * preview of measured lengths, and the text file of a coloured point cloud.
 *
 * The mask's debug picture and the cloud file go to the two-view test folder
 * "../RELDLib/2个图有或没夹角制3D/" (GBK bytes), relative to the working
 * folder. A write that fails there is skipped. The previews go through the
 * library's window layer: with its default backend they show nothing and do
 * not wait. No exception leaves these functions. */
#ifndef PANOWEAVE_GEOMETRY_CLOUD_PREVIEWS_H
#define PANOWEAVE_GEOMETRY_CLOUD_PREVIEWS_H

#include <vector>

#include <opencv2/core.hpp>

#include "pw_export.h"

/* One point of a coloured point cloud; the colour is written in stored order. */
struct cloudPoint_r_T {
    unsigned char colour[3];
    float x;
    float y;
    float z;
};

/* 8-bit one-channel mask of the edges of src (colour, or one-channel used as
 * its own grey) with the vertical structures of 180 rows or more removed.
 * The removed part is written to "mat_0line_pure.jpg" in the test folder.
 * An empty picture gives an empty mask. */
PW_EXPORT cv::Mat FindLines_useful(cv::Mat& src);
/* Shows the flow (two 32-bit floats per pixel: the displacement) as red
 * arrows over a copy of img at every step-th row and column, in the window
 * "稠密光流", and waits 60 ms for a key. Nothing happens unless the flow has
 * img's size and that type and step is positive. */
PW_EXPORT void show_gl(cv::Mat& img, cv::Mat& flow, int step);
/* For each point in order: a display copy (at most 1000 x 1000) of img with
 * an arrow from the point to 50 px right and below, captioned with the z of
 * the matching 3-D point, shown in the window "length" until a key. Uses the
 * shorter of the two lists; the first argument is not read. */
PW_EXPORT void SaveCP_with_rectReld(int, cv::Mat& img, std::vector<cv::Point2f>& points,
                                    std::vector<cv::Point3d>& points3d);
/* Replaces "CloudPoint.txt" in the test folder by the cloud, one line
 * "x  y  z  b  g  r" per point ("%.6f" positions, decimal colours). An empty
 * cloud, a missing folder or a failed write leave any old file as it was. */
PW_EXPORT void fnSaveCP(std::vector<cloudPoint_r_T>& cloud);

#endif
