// Two-image lens pictures for tests and fuzz seeds.
#include "testsupport/two_image_picture.h"

#include <cstring>
#include <stdexcept>

namespace pwtest {
namespace {

// Writes the low 16 bits of v big-endian. Higher bits are dropped by the byte casts.
void putBe16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void putBe32(Bytes& out, uint32_t v) {
    // High half first, so the 32-bit value comes out big-endian.
    putBe16(out, v >> 16);
    putBe16(out, v & 0xFFFF);
}

struct Segment {
    uint8_t marker;
    Bytes payload;  // after the length field
};

// The header segments of a JPEG after its SOI up to (without) the SOS, and
// the bytes from the SOS on.
void splitHeader(const Bytes& jpeg, std::vector<Segment>& segments, Bytes& scan) {
    size_t p = 2;
    // Starts after the two-byte SOI and walks marker segments until the SOS, or until a byte that
    // is not FF. Each length field counts itself but not the marker: a segment at p with length 16
    // has its payload at p+4 to p+17, and the next segment starts at p+18.
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF && jpeg[p + 1] != 0xDA) {
        const size_t length = (jpeg[p + 2] << 8) | jpeg[p + 3];
        if (p + 2 + length > jpeg.size()) throw std::runtime_error("broken JPEG segment");
        segments.push_back({jpeg[p + 1], Bytes(jpeg.begin() + p + 4, jpeg.begin() + p + 2 + length)});
        p += 2 + length;
    }
    // Needs room for the SOS marker and its length. The scan keeps the SOS marker itself and
    // everything up to the end of the JPEG.
    if (p + 4 > jpeg.size()) throw std::runtime_error("JPEG without SOS");
    scan.assign(jpeg.begin() + p, jpeg.end());
}

// All segments of one marker joined into one (DQT and DHT segments may
// hold several tables), so one recorded position covers them.
Segment joined(const std::vector<Segment>& segments, uint8_t marker) {
    Segment all{marker, {}};
    for (const Segment& s : segments)
        if (s.marker == marker) all.payload.insert(all.payload.end(), s.payload.begin(), s.payload.end());
    return all;
}

// Returns the first segment with that marker, and throws when the encoder wrote none.
const Segment& only(const std::vector<Segment>& segments, uint8_t marker) {
    for (const Segment& s : segments)
        if (s.marker == marker) return s;
    throw std::runtime_error("JPEG segment missing");
}

int32_t appendSegment(Bytes& out, const Segment& s) {
    // Returns the offset of the FF byte, which is what the position records store. The length
    // field is the payload size plus 2.
    const int32_t at = int32_t(out.size());
    out.push_back(0xFF);
    out.push_back(s.marker);
    putBe16(out, uint32_t(s.payload.size() + 2));
    out.insert(out.end(), s.payload.begin(), s.payload.end());
    return at;
}

void setCheckWord(_st_stPhotoExifInfo& record) {
    std::memcpy(record.checkWord, kPositionCheckWord, sizeof record.checkWord);
}

// Positions of the whole-picture fields derived from the SOS.
void setScanFields(_st_stPhotoExifInfo& r, const Bytes& picture) {
    // The SOS header length is read big-endian, two bytes past the marker. For example, sosPos
    // 600, a header length of 12 and a 5000-byte picture give entropyStart 614 and entropyLength
    // 4384, with the last two bytes left out.
    r.sosLength = (picture[size_t(r.sosPos) + 2] << 8) | picture[size_t(r.sosPos) + 3];
    r.totalLength = int32_t(picture.size());
    r.entropyStart = r.sosPos + 2 + r.sosLength;
    r.entropyLength = r.totalLength - r.entropyStart - 2;
    // For the first picture, app1Pos and app1Size stay zero, so this equals entropyStart.
    r.entropyStartAfterApp1 = r.entropyStart - r.app1Size - r.app1Pos;
}

// The first picture's record: only its marker positions matter here.
_st_stPhotoExifInfo firstPictureRecord(const Bytes& jpeg) {
    _st_stPhotoExifInfo r{};
    size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF && jpeg[p + 1] != 0xDA) p += 2 + ((jpeg[p + 2] << 8) | jpeg[p + 3]);
    r.sosPos = int32_t(p);
    setScanFields(r, jpeg);
    setCheckWord(r);
    return r;
}

// The lens picture EXIF segment the camera-file builder writes.
Segment lensExifSegment(const Bytes& lensPicture) {
    std::vector<Segment> segments;
    Bytes scan;
    splitHeader(lensPicture, segments, scan);
    return only(segments, 0xE1);
}

}  // namespace

Bytes positionRecordBytes(const _st_stPhotoExifInfo& record) {
    Bytes bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

Bytes workInfoBytes(int32_t shotType) {
    _st_VmWorkInfo info{};
    info.infoNumber = 7;
    info.shotType = shotType;
    std::strcpy(info.infoText, "two-image shot");
    Bytes bytes(sizeof info);
    std::memcpy(bytes.data(), &info, sizeof info);
    return bytes;
}

TwoImagePicture makeTwoImagePicture(const cv::Mat& first, const cv::Mat& second, int32_t shotType) {
    TwoImagePicture built;
    built.parts.firstPicture = encodeJpeg(first, 90);
    built.firstRecord = firstPictureRecord(built.parts.firstPicture);

    std::vector<Segment> segments;
    Bytes scan;
    splitHeader(encodeJpeg(second, 90), segments, scan);
    // The EXIF APP1 is taken from a one-picture, 16 by 16 camera file, so it matches what the
    // builder writes for a lens picture.
    const Segment exif = lensExifSegment(buildCameraFile(sampleCameraFileSpec(1, 16, 16)).lensPictures[0]);
    const Segment app13{0xED, Bytes{'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0, 1, 2, 3, 4}};

    Bytes& original = built.secondOriginal;
    _st_stPhotoExifInfo& r = built.secondRecord;
    original = {0xFF, 0xD8};
    // Segment order is fixed: EXIF APP1, APP13, APP0, joined DQT, SOF0, joined DHT, then the scan.
    // Each recorded position is the offset of the segment's FF byte within original.
    r.app1Pos = appendSegment(original, exif);
    // Four bytes for the marker and the length field, on top of the payload.
    r.app1Size = int32_t(exif.payload.size() + 4);
    r.app13Pos = appendSegment(original, app13);
    r.app0Pos = appendSegment(original, only(segments, 0xE0));
    r.dqtPos = appendSegment(original, joined(segments, 0xDB));
    r.sof0Pos = appendSegment(original, only(segments, 0xC0));
    r.dhtPos = appendSegment(original, joined(segments, 0xC4));
    r.sosPos = int32_t(original.size());
    original.insert(original.end(), scan.begin(), scan.end());
    // The scan fields need sosPos, app1Pos and app1Size, so this runs after every segment is
    // placed.
    setScanFields(r, original);
    setCheckWord(r);

    built.secondSplit = {0xFF, 0xD8};
    // The expected split result starts at APP13, so the EXIF APP1 is dropped.
    built.secondSplit.insert(built.secondSplit.end(), original.begin() + r.app13Pos, original.end());
    built.secondSplit.insert(built.secondSplit.end(), {0xFF, 0xD9});

    // stored holds the same bytes from APP13 on, so each recorded position p sits at p - app13Pos
    // within it. Both marker bytes at that spot are zeroed.
    Bytes stored(original.begin() + r.app13Pos, original.end());
    for (int32_t pos : {r.app13Pos, r.app0Pos, r.dqtPos, r.sof0Pos, r.dhtPos, r.sosPos})
        stored[size_t(pos - r.app13Pos)] = stored[size_t(pos - r.app13Pos) + 1] = 0;
    std::memset(&stored[size_t(r.app0Pos - r.app13Pos) + 4], 0, 4);  // "JFIF"
    built.parts.storedSecond = stored;
    built.parts.items = {{0xAB02, positionRecordBytes(built.firstRecord)},
                         {0xAB01, positionRecordBytes(r)},
                         {0xAB03, workInfoBytes(shotType)}};
    return built;
}

Bytes assembleTwoImageFile(const TwoImageParts& parts) {
    Bytes block = {0xFF, 0xE2};
    for (const TailItem& item : parts.items) {
        putBe16(block, item.tag);
        putBe16(block, uint32_t(item.payload.size()));
        block.insert(block.end(), item.payload.begin(), item.payload.end());
    }
    // Ten bytes follow the items: item count, version, a 32-bit size and the closing FF D2. With
    // one 80-byte item the block is 2 + 84 = 86 bytes, blockSize is 96, and the size field is 94
    // plus blockSizeDelta.
    const uint32_t blockSize = uint32_t(block.size() + 10);
    // itemCountDelta lets tests write a count that disagrees with the items actually present.
    putBe16(block, uint32_t(int(parts.items.size()) + parts.itemCountDelta));
    putBe16(block, parts.version);
    putBe32(block, uint32_t(int64_t(blockSize) - 2 + parts.blockSizeDelta));
    block.insert(block.end(), {0xFF, 0xD2});
    // The tail block goes after both pictures.
    Bytes file = parts.firstPicture;
    file.insert(file.end(), parts.storedSecond.begin(), parts.storedSecond.end());
    file.insert(file.end(), block.begin(), block.end());
    return file;
}

}  // namespace pwtest
