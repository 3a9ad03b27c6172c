/* The exposure state file "ExpoSate.xml" of a sphere rig: the camera list
 * and the sample maps of the exposure-compensation builders, as an OpenCV
 * FileStorage XML document with the nodes "ImgIdx_out" and "map-0" ..
 * "map-(E-1)" (chart_tools_api.h). Written whole through a new file renamed
 * into place; read through OpenCV once the text has the form OpenCV writes
 * (see isExposureStateText). */
#ifndef PANOWEAVE_TABLES_EXPOSURE_STATE_FILE_H
#define PANOWEAVE_TABLES_EXPOSURE_STATE_FILE_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

/* Writes the camera list and one map per entry into folder's state file;
 * false when it could not be written (any old file then stays). */
bool writeExposureStateFile(const char* folder, const std::vector<unsigned char>& cameras,
                            const std::vector<cv::Mat>& maps);

/* Replaces both lists by the folder's state file: the camera list, and per
 * entry its map, or an empty matrix where the map node is missing or not a
 * CV_16SC2 matrix whose data fills its size. A missing, unreadable or
 * damaged file gives two empty lists. Throws nothing but std::bad_alloc. */
void readExposureStateFile(const char* folder, std::vector<unsigned char>& cameras, std::vector<cv::Mat>& maps);

/* The text has the form of a storage document of matrices
 * (isMatrixStorageText, storage_text.h): the only texts the reader gives to
 * OpenCV's parser. */
bool isExposureStateText(const std::string& text);

#endif
