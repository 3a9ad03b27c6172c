/* Lens distortion chart files. A lens whose fisheye calibration (camera
 * matrix K and the four fisheye coefficients D) comes as the 136-byte
 * record "little_remove_DISTORTION.xq" gets a float undistortion chart,
 * written beside it as "YSChartDistor.hdr" (source width and height, chart
 * width and height: four int32) and "YSChartDistorFloat.raw" (one float x,
 * y source position per chart pixel, row by row; 1e35 in both = no
 * source). The distortion handle of imagecore/cylinder_distortion.h loads
 * that pair. Also here: the per-camera parameter files of the six-picture
 * sphere stitcher, "<index>.OPScampara".
 *
 * Every file is a raw little-endian dump. Folders are prefixes of the file
 * names; a separator is added when missing. */
#ifndef PANOWEAVE_TABLES_LENS_DISTORTION_FILES_H
#define PANOWEAVE_TABLES_LENS_DISTORTION_FILES_H

#include <cstddef>
#include <cstdint>

#include "tables/chart_merging.h"

enum {
    kLensDistortionRecordRefused = 6612,  // no record file, a short one, or sizes it cannot hold
    kLensDistortionRectOutside = 6613,    // the chart rectangle is not inside the full map
    kLensDistortionWriteFailed = 6614,    // a chart file could not be written
};

/* Content of "little_remove_DISTORTION.xq". K describes the source picture
 * placed in a larger frame with its top-left pixel at (W/2, H/2): a map x of
 * W/2 is source column 0. */
struct _little_remove_DISTORTION {
    int32_t mapRows;  // size of the full undistortion map
    int32_t mapColumns;
    int32_t srcWidth;  // source picture W x H
    int32_t srcHeight;
    double K[9];       // camera matrix, row-major
    double D[4];       // fisheye coefficients k1 .. k4
    int32_t firstRow;  // chart rectangle in the map, last row and column inclusive
    int32_t lastRow;
    int32_t firstColumn;
    int32_t lastColumn;
};
static_assert(sizeof(_little_remove_DISTORTION) == 136, "the record file is 136 bytes");

/* Reads folder + name into the record (exactly its 136 bytes; a longer file
 * is read up to them). 0, or 6612 (record untouched) when the file cannot be
 * opened or holds fewer bytes. */
int readlittle_remove_DISTORTION(_little_remove_DISTORTION* record, char* folder, char* name);

/* Reads the folder's record and writes its chart files. 0; 6612 when the
 * record cannot be read or holds sizes outside 1 .. 32767; 6613 when its
 * chart rectangle is not inside the full map; 6614 when a chart file cannot
 * be written. Nothing is written when the record is refused; after 6614
 * neither chart file is left in the folder. */
int JieYa_littlechart_LenDistor(char* folder);

/* Builds the record's chart with OpenCV's fisheye undistortion map (K as
 * the new camera matrix too) and writes it; the results of
 * JieYa_littlechart_LenDistor after the read. */
int CreateYSChartFrom_littleRemoveDistor(_little_remove_DISTORTION* record, char* folder);

/* Writes the chart's four leading ints and its float table. 0, or 6614 when
 * either file cannot be written (neither is then left). */
int SaveCahrt_lenDist(_Step1_t* chart, const char* folder);

/* The 68 bytes of "<index>.OPScampara": focal, aspect, principal point x and
 * y (float64 each), then the rotation R as nine float32, row-major. The
 * translation of the camera is not stored. */
constexpr size_t kCameraParaBytes = 68;

/* Writes the camera of cameraParams (a cv::detail::CameraParams whose R is a
 * 3 x 3 matrix) to folder + "<index>.OPScampara" through a temporary file.
 * 0, or 6614 when R is not 3 x 3 of float or double (nothing is written)
 * or the file cannot be written. */
int Write_a_cameraPara(void* cameraParams, int index, char* folder);
/* Fills the cv::detail::CameraParams at cameraParams from that file: R
 * becomes a 3 x 3 float matrix holding the nine floats; the translation is
 * left alone. 0, or 19 (camera untouched) when the file cannot be opened or
 * does not hold exactly 68 bytes. */
int Read_a_cameraPara(void* cameraParams, int index, char* folder);

#endif
