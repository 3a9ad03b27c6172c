/* The seam alignment file "YSChartAligin.txt" of a calibrated chart set:
 * for each seam, in seam order, the column at which it ends in its own
 * camera's chart and the column at which it starts in the next camera's,
 * one value a line. Its writers are CCalibration_r::writeAliginment (a
 * strip) and writeAliginment360 (a ring). */
#ifndef PANOWEAVE_CALIBRATION_ALIGNMENT_FILE_H
#define PANOWEAVE_CALIBRATION_ALIGNMENT_FILE_H

#include <vector>

/* The values of 1 or more of the folder's alignment file, in file order (a
 * line of 0 or less, such as an unused seam, is dropped). false when the
 * file cannot be opened; seams is then untouched. */
bool readChartAlignment(const char* folder, std::vector<int>* seams);

// Cameras of a set with these seam values: a strip has one more camera
// than seams, a ring as many.
inline int stripCameraCount(const std::vector<int>& seams) { return static_cast<int>(seams.size() / 2) + 1; }
inline int ringCameraCount(const std::vector<int>& seams) { return static_cast<int>(seams.size() / 2); }

#endif
