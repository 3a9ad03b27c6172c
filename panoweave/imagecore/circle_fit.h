/* Least-squares circle fit shared by the image-circle detector's edge
 * search and its refits (circle_api.h). */
#ifndef PANOWEAVE_IMAGECORE_CIRCLE_FIT_H
#define PANOWEAVE_IMAGECORE_CIRCLE_FIT_H

#include "imagecore/circle_api.h"

/* Sums of the algebraic circle fit over points scaled by 1/10 (each
 * coordinate divided in single precision, summed in double). */
class CircleSums {
public:
    void add(int x, int y);
    int count() const { return static_cast<int>(n_); }
    /* The fitted circle; false for fewer than 3 points or points that fit
     * no circle (all on one line), when `out` is left alone. */
    bool fit(Circle_d& out) const;

private:
    double n_ = 0, su_ = 0, sv_ = 0, suu_ = 0, svv_ = 0, suuu_ = 0, svvv_ = 0, suv_ = 0, suvv_ = 0, suuv_ = 0;
};

#endif
