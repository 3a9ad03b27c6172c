/* An ordinary pinhole view cut out of an equirectangular ("jw") picture, and
 * the conversion of points and vertical disparities from the panorama into
 * that view. The two-view pose runs on points converted here, because the
 * essential-matrix solver wants pinhole coordinates.
 *
 * View: principal point (viewWidth / 2, viewHeight / 2) in integer halves;
 * the ray of view pixel (c, r) is (c - viewWidth / 2, r - viewHeight / 2,
 * focal), x right, y down, z forward.
 *
 * Panorama: row 0 looks straight up, row jwHeight straight down; a unit ray
 * (X, Y, Z) at polar angle t = acos(Y) from straight down and azimuth
 * p = acos(X / sin t) sits at row jwHeight - jwHeight * t / pi and column
 * jwWidth / 2 - (p - pi / 2) * lonScale * jwHeight / pi, so the view's
 * forward direction falls on the middle column. */
#ifndef PANOWEAVE_GEOMETRY_EQUIRECT_VIEW_H
#define PANOWEAVE_GEOMETRY_EQUIRECT_VIEW_H

#include <cstdint>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "pw_export.h"

/* One view of a panorama. The caller fills the fields one by one; the
 * record owns the two remap tables once they are built and releases them
 * when it goes. It cannot be copied; moving hands the tables over. */
struct fish2commView_T {
    double lonScale = 1;  // horizontal angle scale of the panorama's columns
    double jwHeight = 0;  // rows of the panorama
    double jwWidth = 0;   // columns of the panorama
    double focal = 0;     // focal length of the view, in view pixels
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    // viewHeight x viewWidth, 32-bit float: panorama column (mapX) and row
    // (mapY) of every view pixel; null until built.
    CvMat* mapX = nullptr;
    CvMat* mapY = nullptr;

    fish2commView_T() = default;
    fish2commView_T(const fish2commView_T&) = delete;
    fish2commView_T& operator=(const fish2commView_T&) = delete;
    fish2commView_T(fish2commView_T&& other) noexcept { takeFrom(other); }
    fish2commView_T& operator=(fish2commView_T&& other) noexcept {
        if (this != &other) {
            releaseTables();
            takeFrom(other);
        }
        return *this;
    }
    ~fish2commView_T() { releaseTables(); }

    void releaseTables() {
        cvReleaseMat(&mapX);
        cvReleaseMat(&mapY);
    }

private:
    void takeFrom(fish2commView_T& other) {
        lonScale = other.lonScale;
        jwHeight = other.jwHeight;
        jwWidth = other.jwWidth;
        focal = other.focal;
        viewWidth = other.viewWidth;
        viewHeight = other.viewHeight;
        mapX = std::exchange(other.mapX, nullptr);
        mapY = std::exchange(other.mapY, nullptr);
    }
};

/* Builds mapX and mapY when mapX is null; tables already there are kept.
 * Does nothing when a size, focal or lonScale is not finite and positive,
 * or when the tables cannot be allocated. Rows are clamped to
 * [0, jwHeight - 1]; columns are not clamped. */
PW_EXPORT void CalcMapofWuJiBianToJW(fish2commView_T& view);

/* The view image, viewHeight x viewWidth of src's type, sampled bilinearly
 * from the panorama src through the tables; what falls outside src is 0.
 * Empty when the tables are missing or do not fit the view, when src is
 * empty, or when OpenCV refuses the picture. */
PW_EXPORT cv::Mat CreateImage_Basefish2comm(fish2commView_T& view, cv::Mat& src);

/* The view pixel of the panorama point jw: true and out set when it lies in
 * front of the view and inside it ([0, viewWidth - 1] x
 * [0, viewHeight - 1]); false and out untouched otherwise, also for points
 * behind the view and for any non-finite result. */
PW_EXPORT bool CvtFromjw2CommView(cv::Point2f& jw, fish2commView_T& view, cv::Point2f& out);

/* View-row disparities, 8-bit one channel of the map's size, of a vertical
 * disparity map on the panorama grid (32-bit float one channel; a value d
 * at (column j, row i) matches (j, i - d)): the view row of (j, i) minus
 * that of (j, i - d), truncated, 0 when not positive, 255 above 255, and 0
 * where either point is outside the view. Empty for any other map type. */
PW_EXPORT cv::Mat CvtDisparity_jw_commImg(cv::Mat& disparity, fish2commView_T& view);

#endif
