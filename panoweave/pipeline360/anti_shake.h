/* Anti-shake levelling of an equirectangular panorama, the parts below the
 * exports of pipeline360_api.h: the stripe job, its thread entry and the
 * rotation built from the attitude angles.
 *
 * Every output pixel is a direction on the sphere (longitude pi at column
 * 0 falling to -pi at the last column, latitude pi/2 on row 0 falling to
 * -pi/2 on the last row), turned by the rotation M and sampled back from
 * the source. The attitude angles are those of the camera's gyro: element 1
 * (a, degrees) and element 2 (b, degrees); the orientation "1" or "2"
 * chooses the sign of a fixed quarter turn about x, and a near -90 ("1") or
 * +90 ("2") is the level attitude. The constants pi = 3.14159, pi / 2 =
 * 1.570795 and 2 pi = 6.28318 are the camera maker's and are kept, so that
 * a panorama levels to the same pixels as on the camera's own tools. */
#ifndef PANOWEAVE_PIPELINE360_ANTI_SHAKE_H
#define PANOWEAVE_PIPELINE360_ANTI_SHAKE_H

#include <cstdint>

#include "imagecore/debug_view.h"

// The widest panorama the column tables serve.
constexpr int kAntiShakeMaxWidth = 10000;

// Sampling of the source.
enum AntiShakeSampling { kAntiShakeNearest = 1, kAntiShakeBilinear = 2 };

/* One stripe of rows. The output rows are written into dst turned left by
 * `outputShift` columns (with wrap-around), the heading correction. */
struct _CorrectParas {
    const __SMatUChar* src;
    __SMatUChar* dst;
    int32_t startCol;  // added to every sampled source column, 0 .. width - 1
    int32_t step;      // sampling step in rows and columns
    int32_t mode;      // AntiShakeSampling
    const double (*rotation)[3];
    const double* cosTable;  // cos of the longitude of every sampled column
    const double* sinTable;
    int32_t startRow;
    int32_t rowCount;
    int32_t outputShift;       // 0 .. width - 1
    unsigned char* blockRows;  // the stripe's scratch: rows of a group of output rows
    float* directionScratch;   // the stripe's scratch: per-column directions
    int32_t* positionScratch;  // the stripe's scratch: sampling positions of a tile
};

/* The rotation M of the angles (elements 1 and 2, degrees) for orientation
 * 1 or 2; false (M untouched) for another orientation or an angle that is
 * not finite. */
bool antiShakeRotation(const double* angles, int orientation, double M[3][3]);

/* The orientation text as an integer (leading blanks and digits, as atoi
 * reads it); 0 for null. */
int antiShakeOrientation(const char* text);

/* Renders the stripe's rows into dst. */
void kaAntiShake(_CorrectParas* p);
/* Thread entry: kaAntiShake on the _CorrectParas; returns null. */
void* kaThreadFun_AntiShake(void* params);

#endif
