/* Pinhole views of an equirectangular panorama: the remap tables, the view
 * image and the point and disparity conversions. */
#include "geometry/equirect_view.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

bool finitePositive(double value) { return std::isfinite(value) && value > 0; }

// Each value that fillTables divides or scales by is checked, so the tables cannot pick up NaN
// from a zero or non-finite setting.
bool describesAView(const fish2commView_T& view) {
    return view.viewWidth > 0 && view.viewHeight > 0 && finitePositive(view.focal) && finitePositive(view.lonScale) &&
           finitePositive(view.jwWidth) && finitePositive(view.jwHeight);
}

/* Rounding may carry a cosine just past +-1; acos would then give NaN. */
double clampedCosineAngle(double cosine) { return std::acos(std::min(1.0, std::max(-1.0, cosine))); }

/* Panorama point (column x, row y) of the view ray (dx, dy, focal). */
cv::Point2f panoramaPointOfRay(double dx, double dy, const fish2commView_T& view) {
    // This is focal / |ray|, so multiplying by dy / focal gives the ray's unit y component.
    // Example: ray (0, focal, focal) gives 0.707, so the polar angle is 45 degrees.
    const double cosOffAxis = std::cos(std::atan(std::sqrt(dx * dx + dy * dy) / view.focal));
    const double polar = clampedCosineAngle(cosOffAxis * dy / view.focal);
    // Dividing by sin(polar) turns the unit x component into the azimuth's cosine. The centre
    // pixel (dx = dy = 0) gets polar = azimuth = pi/2, i.e. the panorama's middle column and row
    // jwHeight/2.
    const double azimuth = clampedCosineAngle((cosOffAxis * dx / view.focal) / std::sin(polar));
    double row = view.jwHeight - view.jwHeight * polar / CV_PI;
    // Rows are clamped; columns are not, so remap's zero border fills view pixels beyond the
    // panorama's sides.
    if (row >= view.jwHeight - 1)
        row = view.jwHeight - 1;
    else if (row <= 0)
        row = 0;
    const double column = view.jwWidth / 2 - (azimuth - CV_PI / 2) * view.lonScale * view.jwHeight / CV_PI;
    return cv::Point2f(static_cast<float>(column), static_cast<float>(row));
}

void fillTables(fish2commView_T& view) {
    // Integer halves: a 641-wide view uses 320, the same convention CvtFromjw2CommView applies.
    const int halfWidth = view.viewWidth / 2;
    const int halfHeight = view.viewHeight / 2;
    for (int r = 0; r < view.viewHeight; r++) {
        // step is in bytes, so the row address is computed in bytes before the float cast.
        float* columns = reinterpret_cast<float*>(view.mapX->data.ptr + static_cast<size_t>(r) * view.mapX->step);
        float* rows = reinterpret_cast<float*>(view.mapY->data.ptr + static_cast<size_t>(r) * view.mapY->step);
        for (int c = 0; c < view.viewWidth; c++) {
            const cv::Point2f point = panoramaPointOfRay(c - halfWidth, r - halfHeight, view);
            columns[c] = point.x;
            rows[c] = point.y;
        }
    }
}

bool tablesFitView(const fish2commView_T& view) {
    for (const CvMat* table : {view.mapX, view.mapY})
        if (!table || table->rows != view.viewHeight || table->cols != view.viewWidth ||
            CV_MAT_TYPE(table->type) != CV_32FC1)
            return false;
    return true;
}

/* The view row of the panorama point (column, row), or NaN outside. */
float viewRowOf(float column, float row, fish2commView_T& view) {
    cv::Point2f jw(column, row), out;
    return CvtFromjw2CommView(jw, view, out) ? out.y : NAN;
}

uchar disparityByte(float viewDisparity) {
    // NaN (either point outside the view) fails this test and gives 0; 12.9 truncates to 12.
    if (!(viewDisparity > 0)) return 0;
    if (viewDisparity > 255) return 255;
    return static_cast<uchar>(viewDisparity);
}

}  // namespace

void CalcMapofWuJiBianToJW(fish2commView_T& view) {
    // Existing tables are kept. releaseTables here also frees a stray mapY left behind with a null
    // mapX.
    if (view.mapX || !describesAView(view)) return;
    view.releaseTables();
    // If either allocation throws, both are released, so the view is left with null tables, which
    // tablesFitView rejects.
    try {
        view.mapX = cvCreateMat(view.viewHeight, view.viewWidth, CV_32FC1);
        view.mapY = cvCreateMat(view.viewHeight, view.viewWidth, CV_32FC1);
    } catch (...) {
        view.releaseTables();
        return;
    }
    fillTables(view);
}

cv::Mat CreateImage_Basefish2comm(fish2commView_T& view, cv::Mat& src) {
    // remap would read garbage through tables of the wrong size or type, so they are checked
    // against the view first.
    if (src.empty() || !tablesFitView(view)) return cv::Mat();
    try {
        cv::Mat dst = cv::Mat::zeros(view.viewHeight, view.viewWidth, src.type());
        cv::remap(src, dst, cv::cvarrToMat(view.mapX), cv::cvarrToMat(view.mapY), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                  cv::Scalar::all(0));
        return dst;
    } catch (...) {
        return cv::Mat();
    }
}

bool CvtFromjw2CommView(cv::Point2f& jw, fish2commView_T& view, cv::Point2f& out) {
    // Row jwHeight/2 gives theta = pi/2 (level). Rows are clamped so that theta stays in [0, pi].
    const double theta = std::min(CV_PI, std::max(0.0, CV_PI / 2 - (jw.y - view.jwHeight / 2) * CV_PI / view.jwHeight));
    // The middle column gives phi = pi/2, so X = 0 and the point lies straight ahead.
    const double phi = ((view.jwWidth / 2 - jw.x) * CV_PI / view.jwHeight) / view.lonScale + CV_PI / 2;
    const double X = std::sin(theta) * std::cos(phi);
    const double Y = std::cos(theta);
    const double Z = std::sin(theta) * std::sin(phi);
    // Behind the view (or sideways) a point has no projection; the mirrored
    // one would be a false match.
    if (!(Z > 1e-10)) return false;
    const double u = view.viewWidth / 2 + view.focal * X / Z;
    // Example: the panorama's centre maps to (viewWidth/2, viewHeight/2), i.e. (320, 240) for a
    // 640 x 480 view.
    const double v = view.viewHeight / 2 + view.focal * Y / Z;
    if (!std::isfinite(u) || !std::isfinite(v)) return false;
    if (u < 0 || u > view.viewWidth - 1 || v < 0 || v > view.viewHeight - 1) return false;
    out = cv::Point2f(static_cast<float>(u), static_cast<float>(v));
    return true;
}

cv::Mat CvtDisparity_jw_commImg(cv::Mat& disparity, fish2commView_T& view) {
    if (disparity.empty() || disparity.type() != CV_32FC1) return cv::Mat();
    cv::Mat result = cv::Mat::zeros(disparity.size(), CV_8UC1);
    for (int i = 0; i < disparity.rows; i++) {
        const float* values = disparity.ptr<float>(i);
        uchar* bytes = result.ptr<uchar>(i);
        for (int j = 0; j < disparity.cols; j++) {
            const float lower = viewRowOf(static_cast<float>(j), static_cast<float>(i), view);
            // Example: d = 5 at row 100 compares row 100 with row 95. When the point with the
            // lower view row lies higher, the difference is positive.
            const float higher = viewRowOf(static_cast<float>(j), i - values[j], view);
            bytes[j] = disparityByte(lower - higher);
        }
    }
    return result;
}
