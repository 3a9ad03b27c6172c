/* File operations of the 8K road's work folders: result pictures written
 * beside their final name and renamed into place, path identity, and which
 * files of a work folder the stitch job owns. (File copies are the chart
 * files' ReldCopyFileBaseCLangue, tables/chart_files.h.) */
#ifndef PANOWEAVE_PIPELINE8K_WORK_FILES_H
#define PANOWEAVE_PIPELINE8K_WORK_FILES_H

#include <vector>

#include <opencv2/core.hpp>

#include "metadata/work_folder.h"

/* Encodes the picture by the extension of path (the codec's default
 * parameters) into encoded. false when the picture is empty or cannot be
 * encoded. */
bool encodePicture(const char* path, const cv::Mat& picture, std::vector<unsigned char>& encoded);

/* Encodes the picture by the extension of path (the codec's default
 * parameters), writes it beside path and renames it over path. false when
 * the picture is empty, cannot be encoded or the file cannot be written
 * whole; path is then left as it was. */
bool writePictureFile(const char* path, const cv::Mat& picture);

/* true when both paths name the same file (canonical forms compared; the
 * files need not exist). */
bool samePath(const char* a, const char* b);

/* true when path names a file in the work folder that a stitch job writes
 * or removes there (its camera file and panorama, the lens pictures, the
 * little chart and its unpacked files, the thumbnail trailer, the flow
 * files), other than `allowed`. */
bool isJobFileOtherThan(const WorkFolder& work, const char* path, const WorkPath& allowed);

#endif
