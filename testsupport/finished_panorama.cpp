// Work folders for the panorama-metadata and levelling tests.
#include "testsupport/finished_panorama.h"

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "metadata/mergetrailer.h"
#include "metadata/pano_metadata.h"

namespace pwtest {

// The file name "HE.jpg" is the one writeFinishedPanorama later names as the camera file, so both
// calls must use the same folder.
tagMarkerNote* writeSplitCameraFile(const std::string& folder, const CameraFileSpec& spec) {
    writeCameraFile(spec, folder + "HE.jpg");
    tagMarkerNote* record = nullptr;
    int pictures = 0;
    const int rc = ParsePhoto(folder.c_str(), "HE.jpg", &record, &pictures);
    // On failure the partly filled record is freed before throwing, so the caller owns a record
    // only on success.
    if (rc != 0) {
        vmFreeMakerNoteParam(&record);
        throw std::runtime_error("camera file split failed: " + std::to_string(rc));
    }
    return record;
}

cv::Mat smoothPanorama(int width, int height) {
    cv::Mat picture(height, width, CV_8UC3);
    const double pi = 3.14159265358979;
    for (int y = 0; y < height; ++y) {
        // Latitude runs from +pi/2 on the first row to -pi/2 on the last, and longitude from 0 to
        // 2pi, so the first and last columns share one direction. Both sizes must be at least 2,
        // because they are divided by size - 1.
        const double lat = pi / 2 - pi * y / (height - 1);
        for (int x = 0; x < width; ++x) {
            const double lon = 2 * pi * x / (width - 1);
            // (d0, d1, d2) is the unit vector of the pixel's direction; each channel is 128 plus a
            // linear and a quadratic term in it.
            const double d0 = std::cos(lat) * std::cos(lon), d1 = std::cos(lat) * std::sin(lon);
            const double d2 = std::sin(lat);
            cv::Vec3b& px = picture.at<cv::Vec3b>(y, x);
            // The terms can sum to more than 127, so saturate_cast clamps each channel to 0..255.
            px[0] = cv::saturate_cast<uchar>(128 + 90 * d0 + 20 * d1 * d2);
            px[1] = cv::saturate_cast<uchar>(128 + 90 * d1 - 25 * d0 * d2);
            px[2] = cv::saturate_cast<uchar>(128 + 90 * d2 + 30 * d0 * d1);
        }
    }
    return picture;
}

int writeFinishedPanorama(const std::string& folder, const std::string& name, const cv::Mat& panorama,
                          const tagMarkerNote* record) {
    if (!cv::imwrite(folder + name, panorama)) throw std::runtime_error("cannot write " + name);
    unsigned char version[kSoftwareVersionRecordSize] = {};
    // The firmware text is null when there is no record or the record carries no firmware data.
    const char* firmware =
        record && record->firmwareVersion.data ? reinterpret_cast<const char*>(record->firmwareVersion.data) : nullptr;
    produceSoftwareVersion_corvsdk(version, firmware, "1.9.0.3", "S_1.2.3_45", "A_4.5.6_7890");
    // The panorama's own folder serves as both output and camera-file folder, and its size is
    // passed from the matrix.
    return MosaicPostProcessExifInfo(folder.c_str(), name.c_str(), folder.c_str(), "HE.jpg", record,
                                     unsigned(panorama.cols), unsigned(panorama.rows), version);
}

}  // namespace pwtest
