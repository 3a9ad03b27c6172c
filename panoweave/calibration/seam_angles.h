/* Angles of the seam columns of a lens ring's corrected pictures, which
 * span the lens's field angle F over their width W: column x looks at
 * hi + (lo - hi) x / (W - 1) degrees, lo = 90 - F / 2 and hi = 180 - lo,
 * clamped to [lo, hi] and truncated to whole degrees. From the seam
 * columns of the first four lenses follows the turn between the top views
 * of lenses 0 and 2. */
#ifndef PANOWEAVE_CALIBRATION_SEAM_ANGLES_H
#define PANOWEAVE_CALIBRATION_SEAM_ANGLES_H

#include <array>

// Whole degrees of a column; lo for a picture narrower than two columns.
int seamColumnAngle(int column, int width, int fieldAngle);

/* Columns 2k and 2k + 1 (k = 0 .. 3): where lens k's part of the ring
 * starts and ends in its picture; zero beyond the lens count. */
using SeamColumns = std::array<int, 8>;

struct SeamSpans {
    int total;        // T: the four spans summed
    double firstTwo;  // B: the first two spans in degrees of the ring, (span 0 + span 1) 360 / T
    int outerAngles;  // A: (A(0) - 90) + 90 + (180 - A(4)), A(k) the angle of column k
};

// The spans of the columns; firstTwo is 0 when they sum to 0.
SeamSpans seamSpans(const SeamColumns& columns, int width, int fieldAngle);

#endif
