/* The motor rotation check's report: one line per seam in a process-wide
 * buffer of fixed size, appended within that size. */
#ifndef PANOWEAVE_PIPELINE360_MOTOR_CHECK_H
#define PANOWEAVE_PIPELINE360_MOTOR_CHECK_H

#include <cstddef>

constexpr size_t kMotorReportBytes = 1024;
// A seam whose band moved further left than this many columns is tagged bad.
constexpr int kMotorMostLeftShift = -30;

// One seam's estimate.
struct MotorSeamShift {
    int seam;
    int moveX;
    int moveY;
    int matches;
};

/* Appends the seam's line to the zero-terminated report of reportBytes
 * bytes, cut at the report's end; the report stays terminated. */
void appendMotorLine(char* report, size_t reportBytes, const MotorSeamShift& shift);

#endif
