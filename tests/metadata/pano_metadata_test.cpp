// Panorama metadata writing: the rewritten JPEG's layout, the XMP packet,
// the software-version record, the attitude rewrite, and the failures that
// must leave the panorama intact.
#include "metadata/pano_metadata.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <signal.h>
#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "metadata/attitude.h"
#include "metadata/bytes_be.h"
#include "metadata/exif_parser.h"
#include "metadata/makernote.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/command_run.h"
#include "testsupport/finished_panorama.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;

// The exact packet produceXmpInfo must give for an 8000 by 4000 picture: the crop width and height
// and the full panorama width and height are the picture size, and both crop offsets are 0. With
// its final newline it is 634 bytes.
const char kPacket8000x4000[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.1.0-jc003\">\n"
    "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "    <rdf:Description rdf:about=\"\"\n"
    "        xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\"\n"
    "      GPano:ProjectionType=\"equirectangular\"\n"
    "      GPano:PoseHeadingDegrees=\"0\"\n"
    "      GPano:UsePanoramaViewer=\"True\"\n"
    "      GPano:CroppedAreaImageWidthPixels=\"8000\"\n"
    "      GPano:CroppedAreaImageHeightPixels=\"4000\"\n"
    "      GPano:FullPanoWidthPixels=\"8000\"\n"
    "      GPano:FullPanoHeightPixels=\"4000\"\n"
    "      GPano:CroppedAreaLeftPixels=\"0\"\n"
    "      GPano:CroppedAreaTopPixels=\"0\"/>\n"
    "  </rdf:RDF>\n"
    "</x:xmpmeta>\n";

// The whole APP1 segment as produceXmpInfo returned it, plus the packet text that follows its
// header.
struct XmpSegment {
    Bytes bytes;
    std::string packet;
};

// produceXmpInfo allocates the segment and the caller frees it with std::free. The packet starts
// at 33: 2 marker bytes, 2 length bytes, the 28-character namespace identifier and its NUL.
XmpSegment MakeXmp(unsigned width, unsigned height) {
    unsigned char* segment = nullptr;
    int length = 0;
    produceXmpInfo(&segment, &length, width, height);
    XmpSegment xmp;
    xmp.bytes.assign(segment, segment + length);
    xmp.packet.assign(reinterpret_cast<char*>(segment) + 33, size_t(length - 33));
    std::free(segment);
    return xmp;
}

TEST(XmpPacket, IsThePanoramaPacketSizedToThePicture) {
    const XmpSegment xmp = MakeXmp(8000, 4000);
    EXPECT_EQ(kPacket8000x4000, xmp.packet);
    EXPECT_EQ(634u, xmp.packet.size());
    // 634 + 33 = 667 bytes in all.
    ASSERT_EQ(667u, xmp.bytes.size());
    EXPECT_EQ(0xFF, xmp.bytes[0]);
    EXPECT_EQ(0xE1, xmp.bytes[1]);
    // The length field 0x0299 = 665 = 667 − 2, counting everything but the marker.
    EXPECT_EQ(0x02, xmp.bytes[2]);  // length 665
    EXPECT_EQ(0x99, xmp.bytes[3]);
    EXPECT_EQ("http://ns.adobe.com/xap/1.0/", std::string(xmp.bytes.begin() + 4, xmp.bytes.begin() + 32));
    EXPECT_EQ(0, xmp.bytes[32]);

    const XmpSegment wide = MakeXmp(12345, 4000);
    EXPECT_NE(std::string::npos, wide.packet.find("GPano:CroppedAreaImageWidthPixels=\"12345\"\n"));
    EXPECT_NE(std::string::npos, wide.packet.find("GPano:FullPanoWidthPixels=\"12345\"\n"));
    // 12345 has one digit more than 8000 in both width attributes, so the packet grows by 2 to
    // 636.
    EXPECT_EQ(636u, wide.packet.size());
    // The length field still counts everything but the two marker bytes.
    EXPECT_EQ(wide.bytes.size() - 2, size_t(pw_be16(wide.bytes.data() + 2)));
}

TEST(SoftwareVersion, PacksVersionTexts) {
    struct Case {
        const char* text;
        // 1 asks for the prefix form "<letter>_a.b.c_<build>", 0 for plain "a.b.c[.d]".
        int withPrefix;
        bool accepted;
        std::vector<uint8_t> bytes;
        // −1 passes a null fourth pointer; otherwise it is the value expected through that
        // pointer, 0 when the text has no fourth number.
        int fourth;
    };
    // Plain texts give three bytes. Prefix texts give six: the letter or 0 when there is none,
    // three numbers, then the build number as big-endian 16 bits (300 → 01 2C). Numbers above 255,
    // builds above 65535, missing, empty or non-digit parts, and texts of 20 characters are
    // refused.
    const Case cases[] = {
        {"1.9.0.3", 0, true, {1, 9, 0}, 3},
        {"2.1.7", 0, true, {2, 1, 7}, 0},
        {"V_2.1.7_300", 1, true, {'V', 2, 1, 7, 0x01, 0x2C}, -1},
        {"2.1.7_65535", 1, true, {0, 2, 1, 7, 0xFF, 0xFF}, -1},
        {"2.1.7_65536", 1, false, {}, -1},
        {"2.1.256", 0, false, {}, -1},
        {"1.2", 0, false, {}, -1},
        {"2.x.1", 0, false, {}, -1},
        {"1..2.3", 0, false, {}, -1},
        {"1.2.3.", 0, false, {}, -1},
        {"12345678901234.1.22", 0, false, {}, -1},  // 20 characters
        {"123456789012.1.2.33", 0, false, {}, -1},  // 19 characters, first number too large
        {"1.2.3.256", 0, false, {}, 0},             // fourth number too large for its byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::array<uint8_t, 6> out;
        // Filled with EE so a refusal that wrote anything would show.
        out.fill(0xEE);
        uint8_t fourth = 0xEE;
        const bool accepted =
            versionStringFormat_corvsdk(out.data(), c.text, c.withPrefix, c.fourth >= 0 ? &fourth : nullptr);
        ASSERT_EQ(c.accepted, accepted);
        if (!accepted) {
            for (uint8_t b : out) EXPECT_EQ(0xEE, b);  // nothing written
            continue;
        }
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(c.bytes[i], out[i]) << i;
        if (c.fourth >= 0) EXPECT_EQ(c.fourth, fourth);
    }
    // A null text is refused.
    EXPECT_FALSE(versionStringFormat_corvsdk(std::array<uint8_t, 6>{}.data(), nullptr, 0, nullptr));
}

TEST(SoftwareVersion, FillsTheRecord) {
    // The record starts at zero, so any field left unwritten reads as zero.
    uint8_t record[kSoftwareVersionRecordSize] = {};
    // Firmware, library, SDK and application texts. The application text "bad" fits neither form,
    // so its six bytes stay zero.
    produceSoftwareVersion_corvsdk(record, "2.1.7.300", "1.9.0.3", "S_1.2.3_45", "bad");
    // 25 bytes: firmware 3, library 3, SDK 6, application 6, the library's fourth number 1, and 6
    // more bytes whose values are fixed by this expectation.
    const uint8_t expected[kSoftwareVersionRecordSize] = {2,   1, 7,            // firmware
                                                          1,   9, 0,            // library
                                                          'S', 1, 2, 3, 0, 45,  // SDK
                                                          0,   0, 0, 0, 0, 0,   // application text refused
                                                          3,                    // library's fourth number
                                                          0,   0, 0, 0, 2, 0};
    EXPECT_EQ(0, std::memcmp(expected, record, sizeof record));
}

// JPEG pieces for the segment reader: SOI, then segments, then "image data".
Bytes Segment(uint8_t marker, const Bytes& payload) {
    Bytes s{0xFF, marker};
    const size_t length = payload.size() + 2;
    s.push_back(uint8_t(length >> 8));
    s.push_back(uint8_t(length));
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kSoi{0xFF, 0xD8};
// DQT, SOF0 and SOS segments, then scan bytes and EOI: 71 + 19 + 14 + 5 = 109 bytes, the part
// FindImgData must find from the DQT on.
const Bytes kImageData = Concat({Segment(0xDB, Bytes(67, 1)), Segment(0xC0, Bytes(15, 2)), Segment(0xDA, Bytes(10, 3)),
                                 Bytes{9, 9, 9, 0xFF, 0xD9}});

TEST(FindImgData, WalksSegmentsByTheirLength) {
    // An APP2 and a COM whose payloads hold FF DB must not be taken for the DQT.
    const Bytes app0a = Segment(0xE0, Bytes{'J', 'F', 'I', 'F', 0, 1});
    const Bytes app0b = Segment(0xE0, Bytes{'J', 'F', 'X', 'X', 0});
    const Bytes app2 = Segment(0xE2, Bytes{0xFF, 0xDB, 0, 4, 1, 2});
    const Bytes com = Segment(0xFE, Bytes{0xFF, 0xDB, 0, 3});
    // A byte search for FF DB would stop inside the APP2 or the COM, so only a walk that skips
    // each segment by its length lands on the real DQT.
    const Bytes jpeg = Concat({kSoi, app0a, app2, app0b, com, kImageData});
    unsigned app0Pos = 0, app0Len = 0, dataPos = 0, dataLen = 0;
    ASSERT_EQ(0, FindImgData(jpeg.data(), unsigned(jpeg.size()), &app0Pos, &app0Len, &dataPos, &dataLen));
    // With two APP0 segments the one reported is the later one, at 2 + app0a + app2.
    EXPECT_EQ(2 + app0a.size() + app2.size(), app0Pos);  // the last APP0
    EXPECT_EQ(app0b.size(), app0Len);
    EXPECT_EQ(jpeg.size() - kImageData.size(), dataPos);
    EXPECT_EQ(kImageData.size(), dataLen);

    const Bytes noApp0 = Concat({kSoi, com, kImageData});
    ASSERT_EQ(0, FindImgData(noApp0.data(), unsigned(noApp0.size()), &app0Pos, &app0Len, &dataPos, &dataLen));
    // Without any APP0 the reported length is 0.
    EXPECT_EQ(0u, app0Len);
}

TEST(FindImgData, RefusesWhatIsNoJpeg) {
    struct Case {
        const char* name;
        Bytes bytes;
        int expected;
    };
    const Bytes app0 = Segment(0xE0, Bytes(20, 0));
    Bytes runsPast = Concat({kSoi, app0, kImageData});
    // Byte 5 is the low byte of the APP0 length. 0x00F0 = 240 makes the segment end at byte 244 of
    // a 133-byte file.
    runsPast[5] = 0xF0;  // APP0 length far past the end
    const Case cases[] = {
        {"shorter than 22 bytes", Bytes(21, 0xFF), 5506},
        {"no start of image", Concat({Bytes{0xFF, 0xD9}, app0, kImageData}), 5501},
        {"no DQT before the scan", Concat({kSoi, app0, Segment(0xDA, Bytes(30, 3))}), 5501},
        {"segment past the end", runsPast, 5501},
        {"garbage where a marker belongs", Concat({kSoi, Bytes(30, 7), kImageData}), 5501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned a = 0, b = 0, d = 0, e = 0;
        EXPECT_EQ(c.expected, FindImgData(c.bytes.data(), unsigned(c.bytes.size()), &a, &b, &d, &e));
    }
    // A null buffer gets 5506 before any output pointer is used.
    EXPECT_EQ(5506, FindImgData(nullptr, 100, nullptr, nullptr, nullptr, nullptr));
}

TEST(CheckExifHeader, ResultCodes) {
    // FF E1, a length field, "Exif" with two NULs, the big-endian byte order mark MM and 42, then
    // padding.
    const Bytes good =
        Concat({Bytes{0xFF, 0xE1, 0, 30}, Bytes{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42}, Bytes(20, 0)});
    Bytes intel = good;
    // Bytes 10 and 11 hold the byte order mark; II turns it little-endian, which gets 5503.
    intel[10] = intel[11] = 'I';
    Bytes noExif = good;
    // Byte 5 is the 'x' of "Exif", so the identifier check is case-sensitive.
    noExif[5] = 'X';
    Bytes app0 = good;
    // Any marker but E1 gets the same code as a wrong identifier.
    app0[1] = 0xE0;
    EXPECT_EQ(0, CheckExifHeader(good.data(), unsigned(good.size())));
    EXPECT_EQ(5503, CheckExifHeader(intel.data(), unsigned(intel.size())));
    EXPECT_EQ(5502, CheckExifHeader(noExif.data(), unsigned(noExif.size())));
    EXPECT_EQ(5502, CheckExifHeader(app0.data(), unsigned(app0.size())));
    // The same bytes with a length of 19 get 5506.
    EXPECT_EQ(5506, CheckExifHeader(good.data(), 19));
    EXPECT_EQ(5506, CheckExifHeader(nullptr, 100));
}

TEST(GetSizeInfoFromPano, ReadsTheBaselineFrameHeader) {
    pwtest::TempDir dir;
    // 45 rows by 123 columns, so the expected width is 123 and the height 45.
    const cv::Mat picture(45, 123, CV_8UC3, cv::Scalar(10, 20, 30));
    ASSERT_TRUE(cv::imwrite(dir.file("plain.jpg"), picture));
    ASSERT_TRUE(cv::imwrite(dir.file("progressive.jpg"), picture, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
    pwtest::writeFileBytes(dir.file("text.jpg"), Bytes(100, 'x'));
    int w = 0, h = 0;
    ASSERT_EQ(0, GetSizeInfoFromPano(dir.file("plain.jpg").c_str(), &w, &h));
    EXPECT_EQ(123, w);
    EXPECT_EQ(45, h);
    // The size is read only from a baseline frame header; progressive output gets 5507.
    EXPECT_EQ(5507, GetSizeInfoFromPano(dir.file("progressive.jpg").c_str(), &w, &h));
    EXPECT_EQ(5501, GetSizeInfoFromPano(dir.file("text.jpg").c_str(), &w, &h));
    EXPECT_EQ(5500, GetSizeInfoFromPano(dir.file("missing.jpg").c_str(), &w, &h));
}

// A segment of a JPEG file: marker position and whole length.
struct Seg {
    size_t pos;
    uint8_t marker;
    size_t length;
};

// The segments from the SOI up to (not including) the first DQT.
std::vector<Seg> HeadSegments(const Bytes& jpeg) {
    std::vector<Seg> segs;
    for (size_t p = 2; p + 4 <= jpeg.size() && jpeg[p] == 0xFF && jpeg[p + 1] != 0xDB;) {
        const size_t length = 2 + pw_be16(&jpeg[p + 2]);
        segs.push_back({p, jpeg[p + 1], length});
        p += length;
    }
    return segs;
}

Bytes Slice(const Bytes& b, size_t pos, size_t length) {
    return Bytes(b.begin() + long(pos), b.begin() + long(pos + length));
}

size_t DqtPosition(const Bytes& jpeg) {
    const std::vector<Seg> segs = HeadSegments(jpeg);
    // When the DQT follows SOI directly there are no head segments and it starts at 2.
    return segs.empty() ? 2 : segs.back().pos + segs.back().length;
}

// The 25-byte data of the IFD0 Software entry of a big-endian APP1.
Bytes Ifd0SoftwareData(const Bytes& app1) {
    const unsigned count = pw_be16(&app1[18]);
    for (unsigned k = 0; k < count; ++k) {
        const unsigned char* e = &app1[20 + 12 * k];
        if (pw_be16(e) == 0x0131) return Slice(app1, 10 + pw_be32(e + 8), kSoftwareVersionRecordSize);
    }
    return {};
}

// Takes the segment by value because VisitMakerEntries gets a non-const pointer. The visitor
// returns true to go on and false to stop at the first entry with this tag and data. It gives an
// empty result when there is none.
Bytes MakerTagData(Bytes app1, uint16_t tag) {
    Bytes data;
    VisitMakerEntries(app1.data(), unsigned(app1.size()), [&](const MakerEntryView& e) {
        if (e.tag != tag || !e.data) return true;
        data.assign(e.data, e.data + e.size);
        return false;
    });
    return data;
}

// A work folder with a split camera file and an OpenCV panorama.
class FinishedPanorama : public ::testing::Test {
protected:
    // Lens 1 gets its own angles and attitude so the rewrite has values to carry, and
    // writeSplitCameraFile leaves HE.jpg, its pictures and MergeThumb.vm in the folder and returns
    // the record. The state is set to 1 only after UpdateEulerVectInfo, as after levelling.
    // encoded_ keeps the encoder's bytes as the reference each test compares against.
    void SetUp() override {
        spec_ = pwtest::sampleCameraFileSpec(4, 160, 120);
        spec_.maker.gyroCorrectState = 0;
        spec_.maker.lensEulerAngles[1] = {{{150, 10}, {-75, 10}, {40, 10}}};
        spec_.maker.lensAttitudeData[1] = {{{1, 3}, {2, 3}, {-4, 3}, {5, 3}}};
        record_ = pwtest::writeSplitCameraFile(dir_.folder(), spec_);
        const uint16_t positions[4][2] = {{1000, 2000}, {3000, 2000}, {5000, 2000}, {7000, 2000}};
        ASSERT_EQ(0, UpdateEulerVectInfo(record_, positions));
        record_->gyroCorrectState = 1;  // as after levelling the panorama
        panorama_ = pwtest::smoothPanorama(800, 400);
        ASSERT_TRUE(cv::imwrite(dir_.file("mosaic.jpg"), panorama_));
        encoded_ = pwtest::readFileBytes(dir_.file("mosaic.jpg"));
    }
    void TearDown() override { vmFreeMakerNoteParam(&record_); }

    // Fills version_ first, then rewrites mosaic.jpg in place from HE.jpg in the same folder. The
    // folder is given as path() for the panorama and as folder() for the source;
    // WithoutRecordsKeepsTheCameraExif swaps the two.
    int Finish(const tagMarkerNote* record) {
        produceSoftwareVersion_corvsdk(version_, "2.1.7.300", "1.9.0.3", "S_1.2.3_45", "A_4.5.6_7890");
        return MosaicPostProcessExifInfo(dir_.path().c_str(), "mosaic.jpg", dir_.folder().c_str(), "HE.jpg", record,
                                         800, 400, version_);
    }

    // The first APP1 among the camera file's head segments, or empty when there is none.
    Bytes CameraApp1() const {
        const Bytes camera = pwtest::readFileBytes(dir_.file("HE.jpg"));
        for (const Seg& s : HeadSegments(camera))
            if (s.marker == 0xE1) return Slice(camera, s.pos, s.length);
        return {};
    }

    pwtest::TempDir dir_;
    pwtest::CameraFileSpec spec_;
    tagMarkerNote* record_ = nullptr;
    cv::Mat panorama_;
    Bytes encoded_;
    uint8_t version_[kSoftwareVersionRecordSize] = {};
};

// A record whose attitude is rewritten must read back as written.
void ExpectAttitude(const tagMarkerNote& expected, const tagMarkerNote& got) {
    EXPECT_EQ(0, std::memcmp(expected.eulerAngles, got.eulerAngles, sizeof got.eulerAngles));
    EXPECT_EQ(expected.rotationSequence, got.rotationSequence);
    EXPECT_EQ(expected.logoPosition[0], got.logoPosition[0]);
    EXPECT_EQ(expected.logoPosition[1], got.logoPosition[1]);
    EXPECT_EQ(0, std::memcmp(expected.attitudeData, got.attitudeData, sizeof got.attitudeData));
    EXPECT_EQ(expected.gyroCorrectState, got.gyroCorrectState);
}

TEST_F(FinishedPanorama, HasTheLayoutAndThePixelsOfTheEncoderOutput) {
    ASSERT_EQ(0, Finish(record_));
    const Bytes out = pwtest::readFileBytes(dir_.file("mosaic.jpg"));
    const Bytes cameraApp1 = CameraApp1();
    const Bytes trailer = pwtest::readFileBytes(dir_.file("MergeThumb.vm"));
    const XmpSegment xmp = MakeXmp(800, 400);

    const std::vector<Seg> encoderSegs = HeadSegments(encoded_);
    ASSERT_FALSE(encoderSegs.empty());
    ASSERT_EQ(0xE0, encoderSegs[0].marker);
    const std::vector<Seg> segs = HeadSegments(out);
    // Exactly three head segments: the encoder's APP0 unchanged, the camera APP1 at its original
    // length, then the XMP APP1.
    ASSERT_EQ(3u, segs.size());
    EXPECT_EQ(0xFF, out[0]);
    EXPECT_EQ(0xD8, out[1]);
    EXPECT_EQ(Slice(encoded_, encoderSegs[0].pos, encoderSegs[0].length), Slice(out, segs[0].pos, segs[0].length));
    ASSERT_EQ(0xE1, segs[1].marker);
    ASSERT_EQ(cameraApp1.size(), segs[1].length);
    EXPECT_EQ(xmp.bytes, Slice(out, segs[2].pos, segs[2].length));

    // Image data from the DQT, then the thumbnail trailer.
    const size_t dataPos = DqtPosition(out), encodedDataPos = DqtPosition(encoded_);
    const size_t dataLen = encoded_.size() - encodedDataPos;
    // The output is only the head segments, the encoder's data from its DQT on, and the thumbnail
    // trailer, with nothing else added.
    ASSERT_EQ(out.size(), dataPos + dataLen + trailer.size());
    EXPECT_EQ(Slice(encoded_, encodedDataPos, dataLen), Slice(out, dataPos, dataLen));
    EXPECT_EQ(trailer, Slice(out, dataPos + dataLen, trailer.size()));

    // The camera EXIF: attitude from the record, the version record in maker
    // tag 5 and IFD0 Software, the rest as the camera wrote it.
    const Bytes app1 = Slice(out, segs[1].pos, segs[1].length);
    // The maker note is read back into a record so the rewritten attitude can be compared field by
    // field.
    tagMarkerNote* written = getMarkerInfoForApp(app1.data(), unsigned(app1.size()));
    ASSERT_NE(nullptr, written);
    ExpectAttitude(*record_, *written);
    EXPECT_EQ(1, written->gyroCorrectState);
    vmFreeMakerNoteParam(&written);
    const Bytes tag5 = MakerTagData(app1, 5), cameraTag5 = MakerTagData(cameraApp1, 5);
    // Tag 5 keeps its size: its first 25 bytes become the version record and the rest stays as the
    // camera wrote it.
    ASSERT_EQ(cameraTag5.size(), tag5.size());
    EXPECT_EQ(Bytes(version_, version_ + kSoftwareVersionRecordSize), Slice(tag5, 0, kSoftwareVersionRecordSize));
    EXPECT_EQ(Slice(cameraTag5, 25, cameraTag5.size() - 25), Slice(tag5, 25, tag5.size() - 25));
    EXPECT_EQ(Bytes(version_, version_ + kSoftwareVersionRecordSize), Ifd0SoftwareData(app1));
    easyexif::EXIFInfo exif;
    // The parser takes the segment from the "Exif" identifier, so the 4 marker and length bytes
    // are skipped.
    ASSERT_EQ(0, exif.parseFromEXIFSegment(app1.data() + 4, unsigned(app1.size() - 4)));
    // Fields the rewrite does not own keep the camera's values.
    EXPECT_EQ("Parvex", exif.Make);
    EXPECT_EQ("2026:12:12 08:00:00", exif.DateTimeOriginal);

    const cv::Mat before = cv::imdecode(encoded_, cv::IMREAD_COLOR);
    const cv::Mat after = cv::imdecode(out, cv::IMREAD_COLOR);
    ASSERT_FALSE(after.empty());
    // An infinity norm of 0 means the decoded pixels are identical, since the scan data was copied
    // unchanged.
    EXPECT_EQ(0.0, cv::norm(before, after, cv::NORM_INF));
}

TEST_F(FinishedPanorama, WithoutApp0TheExifFollowsTheStartOfImage) {
    const std::vector<Seg> encoderSegs = HeadSegments(encoded_);
    ASSERT_EQ(0xE0, encoderSegs[0].marker);
    // The APP0 segment, cut out by copying what follows it over it.
    Bytes noApp0 = encoded_;
    const size_t app0End = 2 + encoderSegs[0].length;
    ASSERT_LT(app0End, noApp0.size());
    // Everything after the APP0 is moved down to offset 2 and the vector shrinks by the APP0's
    // length, which cuts the segment out.
    std::copy(encoded_.begin() + long(app0End), encoded_.end(), noApp0.begin() + 2);
    noApp0.resize(noApp0.size() - encoderSegs[0].length);
    pwtest::writeFileBytes(dir_.file("mosaic.jpg"), noApp0);
    ASSERT_EQ(0, Finish(record_));
    const Bytes out = pwtest::readFileBytes(dir_.file("mosaic.jpg"));
    const std::vector<Seg> segs = HeadSegments(out);
    // Without an APP0 the camera APP1 sits at offset 2 and the XMP follows it, giving two
    // segments.
    ASSERT_EQ(2u, segs.size());
    EXPECT_EQ(2u, segs[0].pos);
    EXPECT_EQ(CameraApp1().size(), segs[0].length);
    EXPECT_EQ(MakeXmp(800, 400).bytes, Slice(out, segs[1].pos, segs[1].length));
}

enum class ByteOrder { kIntel, kMotorola };

// An EXIF segment with no more than a TIFF header in the given byte order.
Bytes ExifApp1(ByteOrder order) {
    const Bytes tiff =
        order == ByteOrder::kIntel ? Bytes{'I', 'I', 42, 0, 8, 0, 0, 0} : Bytes{'M', 'M', 0, 42, 0, 0, 0, 8};
    return Segment(0xE1, Concat({Bytes{'E', 'x', 'i', 'f', 0, 0}, tiff, Bytes(8, 0)}));
}

// A small grey JPEG as OpenCV writes it (no EXIF).
Bytes SmallPlainJpeg() {
    const cv::Mat picture(16, 16, CV_8UC3, cv::Scalar::all(50));
    std::vector<uchar> jpeg;
    if (!cv::imencode(".jpg", picture, jpeg)) return {};
    return Bytes(jpeg.begin(), jpeg.end());
}

TEST(GetExifInfoFromFile, ResultCodes) {
    pwtest::TempDir dir;
    const Bytes plain = SmallPlainJpeg();
    ASSERT_FALSE(plain.empty());
    // An Intel-order EXIF segment right after the SOI.
    const Bytes intelApp1 = ExifApp1(ByteOrder::kIntel);
    // The Intel segment goes between SOI and the rest of the plain file.
    const Bytes intel = Concat({kSoi, intelApp1, Slice(plain, 2, plain.size() - 2)});
    Bytes notJpeg = plain;
    // Byte 1 of SOI becomes 0, so the file no longer starts like a JPEG.
    notJpeg[1] = 0;
    pwtest::writeFileBytes(dir.file("plain.jpg"), plain);
    pwtest::writeFileBytes(dir.file("intel.jpg"), intel);
    pwtest::writeFileBytes(dir.file("text.jpg"), notJpeg);
    struct Case {
        const char* name;
        int expected;
    };
    // No EXIF and a little-endian EXIF both get 5512, a broken SOI 5501 and a missing file 5500.
    const Case cases[] = {{"plain.jpg", 5512}, {"intel.jpg", 5512}, {"text.jpg", 5501}, {"none.jpg", 5500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char* exif = nullptr;
        // The outputs start non-zero so the checks below prove every failure resets them to null
        // and 0.
        unsigned len = 7;
        EXPECT_EQ(c.expected, GetExifInfoFromFile(dir.file(c.name).c_str(), &exif, &len));
        EXPECT_EQ(nullptr, exif);
        EXPECT_EQ(0u, len);
    }
}

TEST(GetExifInfoFromFile, FindsTheSegmentBehindLargeHeaderSegments) {
    pwtest::TempDir dir;
    const Bytes plain = SmallPlainJpeg();
    ASSERT_FALSE(plain.empty());
    const Bytes app1 = ExifApp1(ByteOrder::kMotorola);
    // APP2 segments of the largest size before the EXIF: none, a few, and
    // so many that the EXIF starts far into the file.
    for (const int largeSegments : {0, 3, 4, 12}) {
        SCOPED_TRACE(largeSegments);
        Bytes file = kSoi;
        // A 65533-byte payload makes the length field 65535, its largest value, so each segment is
        // 65537 bytes. With 3, 4 and 12 of them the EXIF starts at 196613, 262150 and 786446.
        for (int i = 0; i < largeSegments; ++i) file = Concat({file, Segment(0xE2, Bytes(65533, 0xA5))});
        file = Concat({file, app1, Slice(plain, 2, plain.size() - 2)});
        pwtest::writeFileBytes(dir.file("large.jpg"), file);
        unsigned char* exif = nullptr;
        unsigned len = 0;
        ASSERT_EQ(0, GetExifInfoFromFile(dir.file("large.jpg").c_str(), &exif, &len));
        // The returned buffer is the whole APP1, marker included, and is freed with std::free.
        EXPECT_EQ(app1, Bytes(exif, exif + len));
        std::free(exif);
    }
}

TEST_F(FinishedPanorama, FromMemoryEqualsTheRewrittenFile) {
    produceSoftwareVersion_corvsdk(version_, "2.1.7.300", "1.9.0.3", "S_1.2.3_45", "A_4.5.6_7890");
    const std::string fromMemory = dir_.file("memory.jpg");
    // The encoder bytes from memory go to memory.jpg, and the file path rewrites mosaic.jpg; both
    // outputs must be equal byte for byte.
    ASSERT_EQ(0, WritePanoramaWithExifInfo(fromMemory.c_str(), encoded_.data(), unsigned(encoded_.size()),
                                           dir_.folder().c_str(), "HE.jpg", record_, 800, 400, version_));
    ASSERT_EQ(0, Finish(record_));
    EXPECT_EQ(pwtest::readFileBytes(dir_.file("mosaic.jpg")), pwtest::readFileBytes(fromMemory));

    // Without a thumbnail trailer nothing is written.
    std::remove(fromMemory.c_str());
    // The trailer is moved aside and not restored, since each test gets its own TempDir.
    std::rename(dir_.file("MergeThumb.vm").c_str(), dir_.file("thumb.keep").c_str());
    EXPECT_EQ(5500, WritePanoramaWithExifInfo(fromMemory.c_str(), encoded_.data(), unsigned(encoded_.size()),
                                              dir_.folder().c_str(), "HE.jpg", record_, 800, 400, version_));
    // Writing from memory fails with 5500 without the trailer and creates no output file.
    EXPECT_FALSE(std::filesystem::exists(fromMemory));
}

TEST_F(FinishedPanorama, WithoutAttitudeKeepsTheCameraTagsButWritesTheVersion) {
    // With this state the camera's attitude tags 33–36 and 49 are copied as they were, while tag 5
    // still gets the version record.
    record_->gyroCorrectState = kGyroStateNoAttitude;
    ASSERT_EQ(0, Finish(record_));
    const Bytes out = pwtest::readFileBytes(dir_.file("mosaic.jpg"));
    const std::vector<Seg> segs = HeadSegments(out);
    ASSERT_GE(segs.size(), 2u);
    const Bytes app1 = Slice(out, segs[1].pos, segs[1].length);
    const Bytes cameraApp1 = CameraApp1();
    for (uint16_t tag : {33, 34, 35, 36, 49}) EXPECT_EQ(MakerTagData(cameraApp1, tag), MakerTagData(app1, tag)) << tag;
    EXPECT_EQ(Bytes(version_, version_ + kSoftwareVersionRecordSize), Slice(MakerTagData(app1, 5), 0, 25));
}

TEST_F(FinishedPanorama, WithoutRecordsKeepsTheCameraExif) {
    // A null record and a null version record leave the camera APP1 byte-identical in the output.
    ASSERT_EQ(0, MosaicPostProcessExifInfo(dir_.folder().c_str(), "mosaic.jpg", dir_.path().c_str(), "HE.jpg", nullptr,
                                           800, 400, nullptr));
    const Bytes out = pwtest::readFileBytes(dir_.file("mosaic.jpg"));
    const std::vector<Seg> segs = HeadSegments(out);
    ASSERT_GE(segs.size(), 2u);
    EXPECT_EQ(CameraApp1(), Slice(out, segs[1].pos, segs[1].length));
}

// The steps share one folder, so the trailer and HE.jpg are put back before the next step runs.
TEST_F(FinishedPanorama, FailuresLeaveThePanoramaIntact) {
    // No thumbnail trailer.
    std::rename(dir_.file("MergeThumb.vm").c_str(), dir_.file("thumb.keep").c_str());
    EXPECT_EQ(5500, Finish(record_));
    EXPECT_EQ(encoded_, pwtest::readFileBytes(dir_.file("mosaic.jpg")));
    std::rename(dir_.file("thumb.keep").c_str(), dir_.file("MergeThumb.vm").c_str());

    // A source without EXIF.
    const Bytes camera = pwtest::readFileBytes(dir_.file("HE.jpg"));
    // The encoder output has no EXIF, so as a source it gives 5512.
    pwtest::writeFileBytes(dir_.file("HE.jpg"), encoded_);
    EXPECT_EQ(5512, Finish(record_));
    EXPECT_EQ(encoded_, pwtest::readFileBytes(dir_.file("mosaic.jpg")));
    pwtest::writeFileBytes(dir_.file("HE.jpg"), camera);

    // Unreadable source folder, too long a path.
    EXPECT_EQ(5500, MosaicPostProcessExifInfo(dir_.path().c_str(), "mosaic.jpg", dir_.file("none").c_str(), "HE.jpg",
                                              record_, 800, 400, version_));
    // A 600-character panorama name gives 5500, as does a missing source folder; mosaic.jpg is
    // checked once for both.
    EXPECT_EQ(5500, MosaicPostProcessExifInfo(dir_.path().c_str(), std::string(600, 'm').c_str(), dir_.path().c_str(),
                                              "HE.jpg", record_, 800, 400, version_));
    EXPECT_EQ(encoded_, pwtest::readFileBytes(dir_.file("mosaic.jpg")));
}

TEST_F(FinishedPanorama, ShortWriteKeepsTheOldFile) {
    // A file-size limit below the finished size makes the write fail.
    struct rlimit old;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The limit lets the file reach the encoder's size plus 100 bytes, below what the added APP1,
    // XMP and trailer need.
    small.rlim_cur = encoded_.size() + 100;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const int rc = Finish(record_);
    // Limit and handler are restored before any check, so a failing assertion cannot leave them in
    // force.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(5505, rc);
    EXPECT_EQ(encoded_, pwtest::readFileBytes(dir_.file("mosaic.jpg")));
    // No leftover file whose name contains "mosaic.jpg." may remain after the failed write.
    for (const std::string& name : dir_.fileNames()) EXPECT_EQ(std::string::npos, name.find("mosaic.jpg.")) << name;
}

TEST_F(FinishedPanorama, LogoPictureGetsTheSourceMetadata) {
    ASSERT_EQ(0, Finish(record_));
    ASSERT_TRUE(cv::imwrite(dir_.file("logo.jpg"), panorama_));
    // Copies the finished panorama's EXIF and thumbnail trailer to logo.jpg.
    ASSERT_EQ(0, LogoPicPostProcessExifInfo(dir_.file("mosaic.jpg").c_str(), dir_.file("logo.jpg").c_str(), 800, 400));
    unsigned char* exifA = nullptr;
    unsigned char* exifB = nullptr;
    unsigned lenA = 0, lenB = 0;
    ASSERT_EQ(0, GetExifInfoFromFile(dir_.file("mosaic.jpg").c_str(), &exifA, &lenA));
    ASSERT_EQ(0, GetExifInfoFromFile(dir_.file("logo.jpg").c_str(), &exifB, &lenB));
    EXPECT_EQ(Bytes(exifA, exifA + lenA), Bytes(exifB, exifB + lenB));
    std::free(exifA);
    std::free(exifB);
    exifA = exifB = nullptr;  // the reader frees what the pointer holds
    unsigned char* thumb = nullptr;
    unsigned thumbLen = 0;
    ASSERT_EQ(0, GetThumbInfoFromFile(dir_.file("logo.jpg").c_str(), &thumb, &thumbLen));
    // The trailer read from logo.jpg is byte-identical to MergeThumb.vm.
    EXPECT_EQ(pwtest::readFileBytes(dir_.file("MergeThumb.vm")), Bytes(thumb, thumb + thumbLen));
    std::free(thumb);

    // A source without metadata: the destination gets only the XMP packet.
    ASSERT_EQ(0, LogoPicPostProcessExifInfo(dir_.file("logo.jpg").c_str(), dir_.file("logo.jpg").c_str(), 800, 400));
    ASSERT_TRUE(cv::imwrite(dir_.file("bare.jpg"), panorama_));
    // A plain encoder file as its own source gets only the XMP packet, so both readers below fail.
    ASSERT_EQ(0, LogoPicPostProcessExifInfo(dir_.file("bare.jpg").c_str(), dir_.file("bare.jpg").c_str(), 800, 400));
    EXPECT_EQ(5516, GetThumbInfoFromFile(dir_.file("bare.jpg").c_str(), &thumb, &thumbLen));
    EXPECT_EQ(5512, GetExifInfoFromFile(dir_.file("bare.jpg").c_str(), &exifA, &lenA));
    EXPECT_EQ(nullptr, exifA);
}

TEST(ModifyExif, RewritesOnlyEntriesOfTheExpectedForm) {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 64, 48);
    // A 24-byte version tag is one byte short of the 25-byte record.
    spec.maker.softwareVersion.resize(24);  // too short for the record
    const pwtest::BuiltCameraFile built = pwtest::buildCameraFile(spec);
    std::vector<Seg> segs = HeadSegments(built.bytes);
    Bytes app1;
    for (const Seg& s : segs)
        if (s.marker == 0xE1) app1 = Slice(built.bytes, s.pos, s.length);
    ASSERT_FALSE(app1.empty());
    const Bytes original = app1;
    uint8_t version[kSoftwareVersionRecordSize];
    std::memset(version, 0x5A, sizeof version);
    // ModifySoftwareInMarker refuses the short tag with 5512 and leaves the segment unchanged.
    EXPECT_EQ(5512, ModifySoftwareInMarker(app1.data(), unsigned(app1.size()), version));
    EXPECT_EQ(original, app1);

    // Tag 36 stored with count 3 instead of 4: it is left alone.
    tagMarkerNote record{};
    record.eulerAngles[0] = {7, 1};
    record.attitudeData[0] = {9, 1};
    record.rotationSequence = 5;
    record.gyroCorrectState = 1;
    Bytes odd = app1;
    VisitMakerEntries(odd.data(), unsigned(odd.size()), [](const MakerEntryView& e) {
        // valueField − 4 is the entry's count field, so tag 36 now claims 3 items instead of 4.
        if (e.tag == 36) pw_put_be32(e.valueField - 4, 3);
        return true;
    });
    const Bytes tag36 = MakerTagData(odd, 36);
    // The call gives 5512 because of tag 36, yet tags 33 and 34 are still rewritten: the pair 7, 1
    // as big-endian 32-bit words and the sequence 5 as two bytes.
    EXPECT_EQ(5512, ModifyExifInfo(odd.data(), unsigned(odd.size()), &record));
    EXPECT_EQ(tag36, MakerTagData(odd, 36));
    EXPECT_EQ((Bytes{0, 0, 0, 7, 0, 0, 0, 1}), Slice(MakerTagData(odd, 33), 0, 8));
    EXPECT_EQ((Bytes{0, 5}), MakerTagData(odd, 34));
    // A null record gives 5518.
    EXPECT_EQ(5518, ModifyExifInfo(odd.data(), unsigned(odd.size()), nullptr));

    // An IFD0 announcing 129 entries: the Software data stays.
    Bytes many = original;
    // With 129 announced entries ModifySoftwareTag changes nothing; once the real count is
    // restored the segment equals the original, and a second call writes the record.
    pw_put_be16(&many[18], 129);
    ModifySoftwareTag(many.data(), unsigned(many.size()), version);
    pw_put_be16(&many[18], pw_be16(&original[18]));
    EXPECT_EQ(original, many);
    ModifySoftwareTag(many.data(), unsigned(many.size()), version);
    EXPECT_EQ(Bytes(version, version + 25), Ifd0SoftwareData(many));
}

// A final newline adds no empty element; empty lines between newlines are kept.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST_F(FinishedPanorama, ExiftoolReadsThePanoramaTagsAndFindsNoExifError) {
    // Skipped rather than failed when exiftool is missing.
    if (!pwtest::exiftoolFound()) GTEST_SKIP() << "exiftool is not installed";
    ASSERT_EQ(0, Finish(record_));
    const std::string file = dir_.file("mosaic.jpg");
    // -n asks for numeric values, so dimensions compare as plain digits.
    const auto tags =
        pwtest::exifTags(file, {"-n", "-XMP-GPano:all", "-EXIF:Make", "-EXIF:Model", "-EXIF:DateTimeOriginal"});
    const std::map<std::string, std::string> expected = {
        {"ProjectionType", "equirectangular"},
        {"UsePanoramaViewer", "True"},
        {"CroppedAreaImageWidthPixels", "800"},
        {"CroppedAreaImageHeightPixels", "400"},
        {"FullPanoWidthPixels", "800"},
        {"FullPanoHeightPixels", "400"},
        {"CroppedAreaLeftPixels", "0"},
        {"CroppedAreaTopPixels", "0"},
        {"PoseHeadingDegrees", "0"},
        {"Make", "Parvex"},
        {"Model", "PV-4L"},
        {"DateTimeOriginal", "2026:12:12 08:00:00"},
    };
    for (const auto& [tag, value] : expected) {
        const auto found = tags.find(tag);
        ASSERT_NE(tags.end(), found) << tag;
        EXPECT_EQ(value, found->second) << tag;
    }
    // The structure is sound: no error, and every warning is either minor
    // (the camera's own maker-note form) or about tags the camera never
    // writes.
    const pwtest::CommandRun validation =
        pwtest::runCommand("exiftool", {"-validate", "-warning", "-error", "-a", "-S", file});
    const std::string report = validation.output + validation.errors;
    // The report must contain the validation summary, so a run that did not validate cannot pass.
    EXPECT_NE(std::string::npos, report.find("Validate: ")) << report;
    for (const std::string& line : SplitLines(report)) {
        EXPECT_EQ(std::string::npos, line.find("Error")) << line;
        // rfind with position 0 tests whether the line starts with the prefix; only "Warning: "
        // lines are judged.
        if (line.rfind("Warning: ", 0) != 0) continue;
        const std::string text = line.substr(9);
        // A warning is allowed only when it starts with "[minor]" or "Missing required".
        const bool tolerated = text.rfind("[minor]", 0) == 0 || text.rfind("Missing required", 0) == 0;
        EXPECT_TRUE(tolerated) << line;
    }
}

}  // namespace
