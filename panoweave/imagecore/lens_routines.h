/* Small lens-unit routines of the previews and the older SDK: a least-squares
 * circle through points, a mean, the view angles of a phone's attitude and a
 * pause that does not wait. */
#ifndef PANOWEAVE_IMAGECORE_LENS_ROUTINES_H
#define PANOWEAVE_IMAGECORE_LENS_ROUTINES_H

/* Least-squares circle through the n points (x[i], y[i]). Points that are
 * all collinear or repeated have no circle: radius 0 and the centre at their
 * mean. n < 1 gives centre and radius 0. */
void CircleSim1(const double* x, const double* y, int n, double* cx, double* cy, double* r);

/* Mean of the n values; 0 for n < 1. */
double Average(const double* v, int n);

/* View angles (whole degrees, truncated toward zero) of a phone held at
 * pitchDeg and rollDeg: outA the elevation, outB the turn. Defined for pitch
 * from -90 to 0; any other pitch, or an attitude without a view direction,
 * writes nothing. The first int and the first pointer are not used. */
void calc_direction_of_cellPhone(int unused, int pitchDeg, int rollDeg, int* unusedOut, int* outA, int* outB);

/* Returns at once for any argument: the library's callers must not wait. */
void Sleep(int ms);

#endif
