// Work folders for the panorama-metadata and levelling tests: a generated
// camera file "HE.jpg" split into its lens pictures and "MergeThumb.vm", and
// equirectangular panoramas written by OpenCV and given the camera file's
// metadata.
#ifndef PANOWEAVE_TESTSUPPORT_FINISHED_PANORAMA_H
#define PANOWEAVE_TESTSUPPORT_FINISHED_PANORAMA_H

#include <opencv2/core.hpp>

#include <string>

#include "metadata/makernote.h"
#include "testsupport/camera_file_builder.h"

namespace pwtest {

// Writes the camera file of `spec` as folder + "HE.jpg" and splits it there
// (lens pictures and "MergeThumb.vm"); gives the parsed maker-note record,
// which the caller frees with vmFreeMakerNoteParam. `folder` ends in '/'.
// Throws std::runtime_error when the split fails.
tagMarkerNote* writeSplitCameraFile(const std::string& folder, const CameraFileSpec& spec);

// A smooth colour panorama: each channel is a low-order function of the
// pixel's direction on the sphere, so it is continuous across the seam and
// at the poles and survives resampling well.
cv::Mat smoothPanorama(int width, int height);

// Writes `panorama` as folder + name with OpenCV's JPEG writer and gives it
// the metadata of folder + "HE.jpg" (MosaicPostProcessExifInfo with the
// record and a software-version record). Returns the writer's result.
int writeFinishedPanorama(const std::string& folder, const std::string& name, const cv::Mat& panorama,
                          const tagMarkerNote* record);

}  // namespace pwtest

#endif
