/* Result codes of the calibration drivers. The older codes are kept as the
 * tools have always returned them; the codes from 9401 on are this
 * subsystem's own, for faults the older drivers did not report. The codes
 * of the files the drivers read and write pass through unchanged:
 * kParamFileNotOpened / kParamFileShort (tables/param_files.h) and
 * kHeadNotCreated / kHeadWrittenShort (tables/interface_heads.h). */
#ifndef PANOWEAVE_CALIBRATION_CALIBRATION_CODES_H
#define PANOWEAVE_CALIBRATION_CALIBRATION_CODES_H

constexpr int kCalibLensFileMissing = 1111;      // a lens record file could not be read
constexpr int kCalibPictureSizeWrong = 1155;     // a picture's size is not its lens record's source size
constexpr int kCalibFirstPictureMissing = 2222;  // the first lens picture could not be loaded
constexpr int kCalibLaterPictureMissing = 3333;  // a later lens picture could not be loaded
constexpr int kCalibPointFileMissing = 4444;     // the point-pair file could not be opened
// The calibration function interface: a lens or point file that cannot be
// created or opened, and a point file too short for its pairs.
constexpr int kCalibInterfaceFileFailed = 1111;
constexpr int kCalibInterfacePointsShort = 2222;
// The plain table head of a source folder could not be deleted after its
// set was copied at another resolution (100000 plus remove()'s -1).
constexpr int kCalibHeadNotDeleted = 99999;

// With the height constraint (charts half the panorama width high): a chart
// lower than that, or one that does not reach it after its rows were thinned.
constexpr int kCalibNearestChartTooLow = 6666;
constexpr int kCalibBilinearChartTooLow = 8888;
constexpr int kCalibNearestChartNotReduced = 5555;
constexpr int kCalibBilinearChartNotReduced = 7777;

constexpr int kCalibCountOutOfRange = 9401;  // a lens count the driver's arrays cannot hold
constexpr int kCalibCancelled = 9402;        // the operator cancelled a choosing window
constexpr int kCalibHeadNotToggled = 9403;   // the table head could not be scrambled or restored
constexpr int kCalibNoSensorModel = 9404;    // the sensor model was needed before any was loaded
constexpr int kCalibBadFieldAngle = 9405;    // a field angle outside 1 .. 359 degrees
constexpr int kCalibBadPointValues = 9406;   // point values missing, negative in count, or too many
// The ring's tables could not be built from the offsets (a singular or
// non-finite matrix, a lens map that could not be made, no memory).
constexpr int kCalibTablesNotBuilt = 9407;

#endif
