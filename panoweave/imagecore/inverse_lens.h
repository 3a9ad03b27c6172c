/* Inverse lens mapping: from a point of a lens picture to its place in the
 * hemisphere chart or the sphere band, or to its sphere angles; and the two
 * tabulated lens models (angle to sensor height, angle to radius ratio) with
 * their interpolating lookups. The coefficient arrays passed here are inverse
 * polynomials: polijisuan(r / R, c) is the angle from the optical axis in
 * radians for a radius ratio r / R. */
#ifndef PANOWEAVE_IMAGECORE_INVERSE_LENS_H
#define PANOWEAVE_IMAGECORE_INVERSE_LENS_H

#include <cstdint>

#include "imagecore/defisheye.h"

constexpr int kDisModelCount = 101;
constexpr int kBiliModelCount = 171;

/* Angle (degrees, ascending) to height on the sensor (millimetres). */
struct fish_modle_dis {
    const double* angle;
    const double* mm;
    double pitch;  // millimetres per pixel
    int32_t count;
    int32_t fovDeg;
};

/* Angle (radians, ascending) to radius ratio (image radius / circle radius). */
struct fish_modle_bili {
    const double* angle;
    const double* ratio;
    int32_t count;
};

extern const double sv_195_377_dis_angle[kDisModelCount];
extern const double sv_195_377_dis_mm[kDisModelCount];
extern const double sv_377_195_inv_model_hudu[kBiliModelCount];
extern const double sv_377_195_inv_model_bili[kBiliModelCount];
extern const fish_modle_dis sv_195_377_disModel;
extern const fish_modle_bili sv_195_377_biliModel;

/* Name of the tabulated model. */
const char* GetFsModelT();

/* Lens point to hemisphere-chart position (inverse of openFisheyeC), lens
 * model 1..5; a point outside the image circle is taken on the circle;
 * results clamped to the chart. Outputs are left unwritten for
 * an unknown model, a missing coefficient array (model 5) or a record
 * without a radius. */
void GetMapCordinateFisheye(const fisheyeC_t* fc, int model, const double* coeffs, double sx, double sy, double* column,
                            double* row);
/* Lens point to sphere-band position (inverse of the sphere-band chart);
 * always the polynomial model. */
void GetMapCordinateFisheye_Non180(const fisheyeC_t* fc, int model, const double* coeffs, double sx, double sy,
                                   double* column, double* row, int halfFovDeg);
/* Sphere angles (radians) of a lens point; the angle from the axis is capped
 * at 80 degrees. Returns 1, or 0 (outputs unwritten) when fc or coeffs is
 * missing or the radius is not positive. */
int GetMap_Angle_Fisheye_Non180(const fisheyeC_t* fc, const double* coeffs, double sx, double sy, double* lon,
                                double* lat);

/* Table lookups by linear interpolation: 1 when the value lies inside the
 * table, else 0 and the output is not written. */
int QiuPixel_BaseDisModel(const fish_modle_dis* m, double angleDeg, int* pixel);
int QiuRushejiao_BaseDisModel(const fish_modle_dis* m, int pixel, double* angleDeg);
int QiuRushejiao_BaseBiliModel(const fish_modle_bili* m, double ratio, double* angleRad);

/* Inverts a fixed lens polynomial pair by fixed-point iteration (at most 100
 * steps each). true when both converge with a small residual; otherwise
 * false and r, t are not written. */
bool GetFisheyeCoords(double theta, double fia, double R, double* r, double* t);

/* Shared with the zenith patch: the sphere-frame point, scaled by R, of a
 * lens point whose angle from the optical axis is theta and whose offset from
 * the circle centre is (dx, dy) at distance r (r = 0 is the lens axis), i.e.
 * the lens ray turned back by the record's angles. */
void lensPointToSphere(const fisheyeC_t* fc, double dx, double dy, double r, double theta, double q[3]);
/* acos with its argument limited to [-1, 1]; a zero denominator gives acos(0). */
double clampedAcos(double numerator, double denominator);

#endif
