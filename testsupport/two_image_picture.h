// Two-image lens pictures of the earlier camera form, for tests and fuzz
// seeds: a first JPEG, then a second JPEG stored from its APP13 on with its
// recorded markers masked, then the tail block (FF E2, tagged items, the
// 10-byte tail ending FF D2). The position records are filled from the
// builder's own walk of the second picture, not by the library.
#ifndef PANOWEAVE_TESTSUPPORT_TWO_IMAGE_PICTURE_H
#define PANOWEAVE_TESTSUPPORT_TWO_IMAGE_PICTURE_H

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "metadata/photo_positions.h"
#include "testsupport/camera_file_builder.h"

namespace pwtest {

// One tagged item of a tail block.
struct TailItem {
    uint16_t tag;
    Bytes payload;
};

// The parts a two-image lens picture is assembled from; tests change them
// to make hostile variants.
struct TwoImageParts {
    Bytes firstPicture;  // a complete JPEG
    Bytes storedSecond;  // the second picture from its APP13 on, markers masked
    std::vector<TailItem> items;
    uint16_t version = 1;
    int itemCountDelta = 0;      // added to the item count of the tail
    int64_t blockSizeDelta = 0;  // added to the block size field
};

struct TwoImagePicture {
    TwoImageParts parts;
    Bytes secondOriginal;  // SOI, EXIF APP1, APP13, APP0, one DQT, SOF0, one DHT, SOS, data, EOI
    Bytes secondSplit;     // what splitting must give: FF D8, the original from its APP13 on, FF D9
    _st_stPhotoExifInfo firstRecord{};
    _st_stPhotoExifInfo secondRecord{};
};

// A two-image picture of the two pictures (JPEG quality 90) with the given
// shot type in its work information. The second picture carries the lens
// picture EXIF of the camera-file builder and an APP13.
TwoImagePicture makeTwoImagePicture(const cv::Mat& first, const cv::Mat& second, int32_t shotType = 2);

// The file bytes: first picture, stored second picture, tail block.
Bytes assembleTwoImageFile(const TwoImageParts& parts);

// Item payloads: an 80-byte position record, a 384-byte work information.
Bytes positionRecordBytes(const _st_stPhotoExifInfo& record);
Bytes workInfoBytes(int32_t shotType);

}  // namespace pwtest

#endif
