// JPEG pictures damaged in their coded data, as a camera file damaged after
// it was written carries them, and djpeg's verdict on a picture as a
// reference independent of the library's own decoder.
#ifndef PANOWEAVE_TESTSUPPORT_DAMAGED_JPEG_H
#define PANOWEAVE_TESTSUPPORT_DAMAGED_JPEG_H

#include <string>
#include <vector>

#include "testsupport/camera_file_builder.h"

namespace pwtest {

enum class CodedDataDamage {
    kInvertedBytes,   // 200 bytes of the second half of the coded data inverted
    kZeroedRun,       // a run of 2000 zero bytes in the middle of the coded data
    kCutHalfWay,      // the picture ends half-way through its coded data
    kBadHuffmanTable  // a Huffman table announces more codes than it holds
};

// Every kind of damage, for tables of cases.
const std::vector<CodedDataDamage>& allCodedDataDamages();

// A name for test names ("InvertedBytes", ...).
const char* damageName(CodedDataDamage damage);

// The JPEG with the damage applied (throws std::runtime_error when the
// bytes are not a baseline JPEG with room for it).
Bytes damageJpeg(const Bytes& jpeg, CodedDataDamage damage);

// Damages lens picture `index` of the camera file's description. The
// thumbnails, when the description has none, are first made from the pictures as they were, as the camera
// made them before the file was damaged.
void damageLensPicture(CameraFileSpec& spec, int index, CodedDataDamage damage);

// True when djpeg (Debian's libjpeg-turbo-progs) is installed.
bool djpegFound();

// True when djpeg decodes the file with neither a warning nor an error.
bool djpegDecodesCleanly(const std::string& path);

}  // namespace pwtest

#endif
