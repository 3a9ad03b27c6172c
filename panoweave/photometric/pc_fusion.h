/* Desktop-tool exposure fusion: fuses the exposures of one lens into one lens
 * picture (used by the extraction of original lens pictures). */
#ifndef PANOWEAVE_PHOTOMETRIC_PC_FUSION_H
#define PANOWEAVE_PHOTOMETRIC_PC_FUSION_H

#include <vector>

#include <opencv2/core.hpp>

#include "metadata/work_paths.h"

enum PcFusionResult {
    PC_FUSION_OK = 0,
    PC_FUSION_ERR_INPUT = 5000, /* empty list, unreadable picture, or pictures of different size/type */
    PC_FUSION_ERR_NULL_ARGUMENT = 5001,
    PC_FUSION_ERR_WRITE = 5008 /* the fused picture could not be written, or the output is an input */
};

/* Reads count pictures from the path table (entries of kWorkPathSize bytes), fuses them and
 * writes the result to outputPath (format from its extension), replacing any
 * file there only once the new one is complete. */
int ImageFusion_PC(const char (*paths)[kWorkPathSize], int count, const char* outputPath);

/* Fuses 8-bit BGR pictures of one size into out. The pictures of a list of two
 * or more are consumed (left empty); a single picture is shared into out. */
int HDR_PyramidFusion_YUV_PC(std::vector<cv::Mat>& pictures, cv::Mat& out);

#endif
