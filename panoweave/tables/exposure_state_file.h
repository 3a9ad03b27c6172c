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

/* The text has the form in which OpenCV writes a document of integer
 * matrices: the XML declaration, the storage element, and only matrix
 * elements holding rows, cols, dt and whitespace-separated integers, each
 * closed by its own name, then nothing but whitespace. OpenCV's XML parser
 * reads out of bounds on some texts that end inside a tag or hold a zero
 * byte; none of those has this form. */
bool isExposureStateText(const std::string& text);

#endif
