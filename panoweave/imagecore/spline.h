/* Natural cubic spline through a few knots, polar angle of a 2-D vector and
 * the 3 x 3 matrix-vector product used by the lens and view-direction code. */
#ifndef PANOWEAVE_IMAGECORE_SPLINE_H
#define PANOWEAVE_IMAGECORE_SPLINE_H

/* z[k] = natural cubic spline through (x[i], y[i]), i < n, at t[k], k < m;
 * returns the integral of the spline from x[0] to x[n-1]. x strictly
 * increasing. Two knots give the straight segment; fewer than two are
 * refused: z is left untouched and the result is 0. Points outside the knots
 * are extrapolated with the first or last piece. */
double spline(const double* x, const double* y, int n, const double* t, int m, double* z);

/* Polar angle in (0, 2 pi]: the positive x axis gives 2 pi, the zero vector 0. */
double GetFia(double x, double y);

/* out = m v (m row-major 3 x 3); out must not be v. Returns out. */
double* Rotation_left(const double* m, const double* v, double* out);

#endif
