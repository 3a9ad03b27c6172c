// Merge trailer, splitting camera files, the thumbnail trailer and EXIF stripping.
#include "metadata/mergetrailer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "testsupport/camera_file_builder.h"
#include "testsupport/finished_panorama.h"
#include "testsupport/temp_dir.h"

using pwtest::BuiltCameraFile;
using pwtest::Bytes;
using pwtest::CameraFileSpec;
using pwtest::MakerEntry;

namespace {

// Checks how ParsePhoto splits a camera file into its lens pictures and MergeThumb.vm, the layout
// and range checks of the thumbnail trailer, the codes given for damaged files, thumbnail masking,
// single directory entries and EXIF stripping. Each split test writes the bytes as HE.jpg into a
// fresh TempDir through split. split stores ParsePhoto's code, count and record in a SplitResult,
// whose destructor frees the record. A trailer that is read back is parsed into a calloc'd
// tagMergeNote held by MergeNotePtr. unmask undoes the key XOR at each mask position, so thumbnail
// slices can be compared with the builder's plain bytes.
struct NoteDeleter {
    // Releases the note through FreeMergeNoteParam instead of delete, since newMergeNote allocates
    // it with calloc.
    void operator()(tagMergeNote* n) const { FreeMergeNoteParam(n); }
};
using MergeNotePtr = std::unique_ptr<tagMergeNote, NoteDeleter>;

// calloc zeroes every field, so the parser or MergeThumbFile starts from a note whose counts are
// all zero.
MergeNotePtr newMergeNote() { return MergeNotePtr(static_cast<tagMergeNote*>(calloc(1, sizeof(tagMergeNote)))); }

// Splits a camera file written as "HE.jpg" into `dir` through ParsePhoto.
struct SplitResult {
    // Both fields start at -1, so a test that reads them without a ParsePhoto call sees a value no
    // successful call gives.
    int code = -1;
    int count = -1;
    tagMarkerNote* record = nullptr;
    // Runs even when an ASSERT returns early, so a record ParsePhoto allocated is released on
    // every path; it is handed the pointer's address.
    ~SplitResult() { vmFreeMakerNoteParam(&record); }
};

// An empty folder means dir.path(); any other string is passed to ParsePhoto as given, which is
// how the test below hands in dir.folder().
void split(const Bytes& file, const pwtest::TempDir& dir, SplitResult* out, const std::string& folder = "") {
    pwtest::writeFileBytes(dir.file("HE.jpg"), file);
    out->code = ParsePhoto((folder.empty() ? dir.path() : folder).c_str(), "HE.jpg", &out->record, &out->count);
}

// Each position p is relative to the trailer start and marks a pair: bytes trailer+p and
// trailer+p+1 are XORed with the two key bytes. XOR is its own inverse, so calling this twice
// brings back the masked bytes. Nothing checks bounds, so every position must leave room for its
// second byte inside buf.
void unmask(Bytes* buf, size_t trailer, const tagMergeNote& note) {
    for (uint32_t i = 0; i < note.maskPositionCount; ++i) {
        (*buf)[trailer + note.maskPositions[i]] ^= EncryptKey[0];
        (*buf)[trailer + note.maskPositions[i] + 1] ^= EncryptKey[1];
    }
}

// Copies [start, start+size) without bounds checks; callers must keep the range inside buf.
Bytes slice(const Bytes& buf, size_t start, size_t size) {
    return Bytes(buf.begin() + long(start), buf.begin() + long(start + size));
}

// --- splitting ---------------------------------------------------------------------

struct SplitCase {
    // Number of lens pictures in the built file; names lists the files ParsePhoto must write for
    // them, in the same order as built.lensPictures.
    int pictures;
    std::vector<std::string> names;
};

// Four and six pictures give single-index names; eight and twelve give index_subindex names, four
// groups of two or three.
const SplitCase kSplitCases[] = {
    {4, {"0.jpg", "1.jpg", "2.jpg", "3.jpg"}},
    {6, {"0.jpg", "1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}},
    {8, {"0_0.jpg", "0_1.jpg", "1_0.jpg", "1_1.jpg", "2_0.jpg", "2_1.jpg", "3_0.jpg", "3_1.jpg"}},
    {12,
     {"0_0.jpg", "0_1.jpg", "0_2.jpg", "1_0.jpg", "1_1.jpg", "1_2.jpg", "2_0.jpg", "2_1.jpg", "2_2.jpg", "3_0.jpg",
      "3_1.jpg", "3_2.jpg"}},
};

// Lets gtest print a failing parameter as "N pictures" instead of raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.pictures << " pictures"; }

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, WritesEveryPictureByteIdenticalAndTheThumbnailTrailer) {
    const SplitCase& c = GetParam();
    const BuiltCameraFile built = pwtest::buildCameraFile(pwtest::sampleCameraFileSpec(c.pictures, 96, 64));
    pwtest::TempDir dir;
    SplitResult result;
    split(built.bytes, dir, &result);
    ASSERT_EQ(0, result.code);
    EXPECT_EQ(c.pictures, result.count);
    ASSERT_NE(nullptr, result.record);

    // The camera file and the thumbnail trailer sit beside the pictures. The list is sorted
    // because it is compared whole against dir.fileNames(), so that comparison depends on
    // fileNames giving sorted names.
    std::vector<std::string> expected = c.names;
    expected.push_back("HE.jpg");
    expected.push_back("MergeThumb.vm");
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected, dir.fileNames());
    // Every lens picture must be written byte for byte as the builder embedded it.
    for (size_t i = 0; i < c.names.size(); ++i)
        EXPECT_EQ(built.lensPictures[i], pwtest::readFileBytes(dir.file(c.names[i]))) << c.names[i];
    // The camera file itself stays as it was.
    EXPECT_EQ(built.bytes, pwtest::readFileBytes(dir.file("HE.jpg")));

    // "MergeThumb.vm" is a trailer of its own (T = 0) holding the thumbnails.
    Bytes thumbs = pwtest::readFileBytes(dir.file("MergeThumb.vm"));
    MergeNotePtr note = newMergeNote();
    // 99 is a value ParsePhoto's result cannot hold here, so the check below proves
    // ParseMergeTagInfo wrote the start offset.
    unsigned trailer = 99;
    // The thumbnail file begins with FF EA, so the trailer found in it starts at offset 0.
    ASSERT_EQ(0, ParseMergeTagInfo(thumbs.data(), unsigned(thumbs.size()), note.get(), &trailer));
    EXPECT_EQ(0u, trailer);
    EXPECT_EQ(1, note->version[0]);
    EXPECT_EQ(0, note->version[1]);
    ASSERT_EQ(unsigned(c.pictures), note->pictureCount);
    uint32_t total = 0, masks = 0;
    for (const Bytes& t : built.thumbnails) total += uint32_t(t.size());
    // keptTag2 must equal the summed sizes of all thumbnails.
    EXPECT_EQ(total, note->keptTag2);
    // The stored thumbnails carry masked marker bytes, so they are unmasked before slicing;
    // offsets are relative to the file start because trailer is 0.
    unmask(&thumbs, 0, *note);
    for (int i = 0; i < c.pictures; ++i) {
        EXPECT_EQ(built.thumbnails[i], slice(thumbs, note->thumbOffsets[i], note->thumbSizes[i]));
        // keptTag11 is a running sum. If thumbnail 0 has 5 mask positions and thumbnail 1 has 7,
        // entries 0, 1 and 2 read 0, 5 and 12.
        EXPECT_EQ(masks, note->keptTag11[i]);  // first index of its positions
        masks += note->thumbMaskCounts[i];
    }
    // After the loop the running sum is every thumbnail's count, which must equal the total number
    // of mask positions.
    EXPECT_EQ(masks, note->maskPositionCount);
}

// Instances are named by picture count, for example
// PictureCounts/SplitTest.WritesEveryPicture...\/8.
INSTANTIATE_TEST_SUITE_P(PictureCounts, SplitTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::to_string(info.param.pictures); });

TEST(Split, FolderWithSeparatorAndMissingFolder) {
    const BuiltCameraFile built = pwtest::buildCameraFile(pwtest::sampleCameraFileSpec(4, 64, 48));
    pwtest::TempDir dir;
    SplitResult withSlash;
    split(built.bytes, dir, &withSlash, dir.folder());
    EXPECT_EQ(0, withSlash.code);
    EXPECT_EQ(built.lensPictures[3], pwtest::readFileBytes(dir.file("3.jpg")));

    SplitResult missing;
    // ParsePhoto is called directly so the folder can point at a subfolder that was never created;
    // it must give 5500.
    missing.code = ParsePhoto((dir.path() + "/absent").c_str(), "HE.jpg", &missing.record, &missing.count);
    EXPECT_EQ(5500, missing.code);
}

TEST(ThumbnailTrailer, LayoutOfAFourPictureFile) {
    const BuiltCameraFile built = pwtest::buildCameraFile(pwtest::sampleCameraFileSpec(4, 64, 48));
    pwtest::TempDir dir;
    SplitResult result;
    split(built.bytes, dir, &result);
    ASSERT_EQ(0, result.code);
    const Bytes vm = pwtest::readFileBytes(dir.file("MergeThumb.vm"));
    // d starts past the two-byte FF EA and adds each thumbnail's size, giving the offset of the FF
    // EB directory marker.
    uint32_t d = 2;
    for (const Bytes& t : built.thumbnails) d += uint32_t(t.size());
    // Guards the slices below: the directory and its out-of-line data must lie inside the file.
    ASSERT_GT(vm.size(), d + 112 + 10);
    EXPECT_EQ(Bytes({0xFF, 0xEA}), slice(vm, 0, 2));
    // FF EB is followed by the two-byte big-endian entry count, 9 here.
    EXPECT_EQ(Bytes({0xFF, 0xEB, 0x00, 0x09}), slice(vm, d, 4));
    // Entry tags in order and the version inline, left-aligned.
    const uint16_t tags[9] = {0, 1, 2, 5, 6, 7, 8, 11, 12};
    // Entry k starts 12 bytes apart after the count, at d+4+12k, and its tag is the entry's first
    // two bytes read big-endian.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(tags[k], vm[d + 4 + 12 * k] << 8 | vm[d + 5 + 12 * k]);
    // Entry 0 is tag 0, type 9, count 2, with the version bytes 1 and 0 in the first half of the
    // value field and zero padding after them.
    EXPECT_EQ(Bytes({0, 0, 0, 9, 0, 0, 0, 2, 1, 0, 0, 0}), slice(vm, d + 4, 12));
    // Tag 5's data is the first out-of-line data: 112 bytes after FF EB.
    EXPECT_EQ(Bytes({0, 0, 0, 112}), slice(vm, d + 4 + 36 + 8, 4));
    // The trailer ends with FF EC.
    EXPECT_EQ(Bytes({0xFF, 0xEC}), slice(vm, vm.size() - 2, 2));
}

TEST(ThumbnailTrailer, RefusesThumbnailsOutsideOrOverlappingTheTrailer) {
    const Bytes thumb = pwtest::encodeJpeg(pwtest::patternPicture(0, 16, 16), 60);
    // The thumbnail follows the two-byte FF EA, so offset 2 with the full size is the only range
    // that fits.
    Bytes trailer = {0xFF, 0xEA};
    trailer.insert(trailer.end(), thumb.begin(), thumb.end());
    struct Case {
        uint32_t count, offset, size;
        int code;
    };
    const uint32_t size = uint32_t(thumb.size());
    // The last case relies on 0xFFFFFFF0 + 32 wrapping to 16 in 32 bits; a sum taken in 32 bits
    // would look in range, and the test expects refusal anyway.
    const Case cases[] = {
        {1, 2, size, 0},
        {1, 3, size, 5516},          // ends one byte past the buffer
        {20, 2, size, 5516},         // twenty copies of one range add up past the trailer
        {1, 0xFFFFFFF0u, 32, 5516},  // offset plus size past 32 bits
    };
    for (const Case& c : cases) {
        MergeNotePtr note = newMergeNote();
        // Major version 1, as a parsed trailer carries.
        note->version[0] = 1;
        // Up to twenty pictures are written into thumbOffsets and thumbSizes, so those fields must
        // hold at least twenty entries.
        note->pictureCount = c.count;
        for (uint32_t i = 0; i < c.count; ++i) {
            note->thumbOffsets[i] = c.offset;
            note->thumbSizes[i] = c.size;
        }
        pwtest::TempDir dir;
        EXPECT_EQ(c.code, MergeThumbFile(trailer.data(), unsigned(trailer.size()), note.get(), dir.folder().c_str(),
                                         "MergeThumb.vm"));
        // A success leaves exactly one file, MergeThumb.vm, and a refusal leaves the folder empty.
        EXPECT_EQ(c.code == 0, dir.fileNames().size() == 1u);
    }
    // The caller's buffer is left unmasked.
    EXPECT_EQ(thumb, slice(trailer, 2, size));
}

// --- damaged camera files ---------------------------------------------------------

struct TrailerDamageCase {
    const char* name;
    // A factory instead of bytes, so each file is built when its test runs. The FinishedPanorama
    // case needs a running test for its EXPECT_EQ and its TempDir.
    std::function<Bytes()> file;
    int code;
};

// Starts from the same sample spec as the good files, so each case differs from a good file only
// by what edit changes; pictures defaults to four.
Bytes damaged(const std::function<void(CameraFileSpec&)>& edit, int pictures = 4) {
    CameraFileSpec spec = pwtest::sampleCameraFileSpec(pictures, 64, 48);
    edit(spec);
    return pwtest::buildCameraFile(spec).bytes;
}

// Each case pairs a built file with the code ParsePhoto must give for it.
const TrailerDamageCase kTrailerDamageCases[] = {
    {"NoEndMarker", [] { return damaged([](CameraFileSpec& s) { s.damage.omitEndMarker = true; }); }, 5516},
    {"ZeroBackPointer", [] { return damaged([](CameraFileSpec& s) { s.damage.zeroTrailerDistance = true; }); }, 5516},
    {"TrailerVersion11", [] { return damaged([](CameraFileSpec& s) {
                                  // Trailer versions other than 1.0, here 1.1 and 2.0, are refused
                                  // with the same code as a missing end marker.
                                  s.damage.trailerVersion = {1, 1};
                              }); }, 5516},
    {"TrailerVersion20", [] { return damaged([](CameraFileSpec& s) {
                                  s.damage.trailerVersion = {2, 0};
                              }); }, 5516},
    {"Type12Entry", [] { return damaged([](CameraFileSpec& s) { s.damage.addType12Entry = true; }); }, 5516},
    {"ZeroCountEntry", [] { return damaged([](CameraFileSpec& s) { s.damage.addZeroCountEntry = true; }); }, 5516},
    {"TwentyOnePictures", [] { return damaged([](CameraFileSpec&) {}, 21); }, 5516},
    {"CountSays21", [] { return damaged([](CameraFileSpec& s) { s.damage.announcedPictureCount = 21; }); }, 5516},
    {"LastPicturePastEnd", [] { return damaged([](CameraFileSpec& s) { s.damage.picturePastEnd = 3; }); }, 5516},
    {"NoExif", [] { return damaged([](CameraFileSpec& s) { s.damage.omitExif = true; }); }, 5512},
    {"MakerNoteVersionByteZero", [] { return damaged([](CameraFileSpec& s) { s.damage.zeroVersionByte = true; }); },
     5508},
    {"DataOneBytePastNote", [] { return damaged([](CameraFileSpec& s) { s.damage.makerNoteLengthDelta = -1; }); },
     5508},
    {"EightByteFile", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0xFF, 0xD9}; }, 5506},
    {"FinishedPanorama",  // its trailer holds thumbnails only
     [] {
         // Splits a good camera file in a separate work folder and writes a finished panorama from
         // its record; the panorama's bytes become the input to split.
         pwtest::TempDir work;
         tagMarkerNote* record = pwtest::writeSplitCameraFile(work.folder(), pwtest::sampleCameraFileSpec(4, 64, 48));
         const int written =
             pwtest::writeFinishedPanorama(work.folder(), "pano.jpg", pwtest::smoothPanorama(64, 32), record);
         // The record is freed before returning so the factory leaks nothing, whatever the write
         // gave.
         vmFreeMakerNoteParam(&record);
         EXPECT_EQ(0, written);
         return pwtest::readFileBytes(work.file("pano.jpg"));
     },
     5516},
    {"EndMarkerOnlyInFirstThird",
     [] {
         // With the real end marker gone, FF EC is placed at bytes 40 and 41, inside the primary
         // JPEG's EXIF. A search that accepted a marker in the first third of the file would find
         // it, and the expected code shows it is not accepted.
         Bytes file = damaged([](CameraFileSpec& s) { s.damage.omitEndMarker = true; });
         file[40] = 0xFF;  // inside the primary JPEG's EXIF
         file[41] = 0xEC;
         return file;
     },
     5516},
};

// Prints a failing case by its name.
void PrintTo(const TrailerDamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedFileTest : public ::testing::TestWithParam<TrailerDamageCase> {};

TEST_P(DamagedFileTest, GivesTheCodeAndWritesNoPicture) {
    pwtest::TempDir dir;
    SplitResult result;
    split(GetParam().file(), dir, &result);
    EXPECT_EQ(GetParam().code, result.code);
    // Whatever the failure, ParsePhoto writes neither pictures nor MergeThumb.vm, so HE.jpg is the
    // only file left.
    EXPECT_EQ(std::vector<std::string>{"HE.jpg"}, dir.fileNames());
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFileTest, ::testing::ValuesIn(kTrailerDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file without a maker note still splits into four pictures, and the record stays null rather
// than holding empty fields.
TEST(Split, MissingMakerNoteStillSplitsWithoutRecord) {
    pwtest::TempDir dir;
    SplitResult result;
    split(damaged([](CameraFileSpec& s) { s.damage.omitMakerNote = true; }), dir, &result);
    EXPECT_EQ(0, result.code);
    EXPECT_EQ(4, result.count);
    EXPECT_EQ(nullptr, result.record);
}

TEST(Split, MaskPositionOnTheLastByteIsLeftAlone) {
    // A hand-made trailer: one 4-byte "picture" and a mask position whose
    // first byte is the file's last byte.
    Bytes file(64, 0x11);
    // The trailer starts at 64, after the filler bytes; AA BB CC DD is the picture at trailer
    // offset 2.
    const uint32_t trailer = uint32_t(file.size());
    file.insert(file.end(), {0xFF, 0xEA, 0xAA, 0xBB, 0xCC, 0xDD});
    const uint32_t directory = uint32_t(file.size());
    // 70 + 2 (FF EB) + 2 (count) + 72 (six entries) + 8 (two 32-bit distances) = 154, where FF EC
    // begins.
    const uint32_t end = directory + 2 + 2 + 12 * 6 + 8;  // FF EC position
    // 155 − 64 = 91, so trailer+91 is the EC byte, the last byte of the 156-byte file; its pair
    // would need byte 156, which lies past the end.
    const uint32_t last = end + 1 - trailer;
    // The values 2 and 4 match the picture's offset from FF EA and its length, and the mask
    // position is 91 with a mask count of 1.
    const std::vector<MakerEntry> entries = {
        {0, 9, 2, {1, 0}},
        {1, 3, 1, {0, 0, 0, 1}},
        {3, 3, 1, {0, 0, 0, 2}},
        {4, 3, 1, {0, 0, 0, 4}},
        {7, 3, 1, {0, 0, 0, uint8_t(last)}},
        {8, 3, 1, {0, 0, 0, 1}},
    };
    file.insert(file.end(), {0xFF, 0xEB});
    const Bytes body = pwtest::encodeDirectory(entries, 2);
    file.insert(file.end(), body.begin(), body.end());
    // Both distances are taken at byte 146, just after the directory: a = 146 − 64 = 82 from FF
    // EA, and b = 146 + 4 − 70 = 80 from FF EB.
    const uint32_t a = uint32_t(file.size()) - trailer, b = uint32_t(file.size()) + 4 - directory;
    file.insert(file.end(), {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), uint8_t(b >> 24),
                             uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b), 0xFF, 0xEC});
    // 154 + 2 = 156 bytes; the builder arithmetic above must agree with what was appended.
    ASSERT_EQ(end + 2, file.size());
    pwtest::TempDir dir;
    int count = 0;
    // getPhotosFromPic works on the buffer itself, so the check below sees whether the mask
    // touched the caller's bytes.
    ASSERT_EQ(0, getPhotosFromPic(file.data(), unsigned(file.size()), dir.folder().c_str(), &count));
    EXPECT_EQ(1, count);
    // The pair that would run past the end is skipped, so EC is left unXORed.
    EXPECT_EQ(0xEC, file.back());
    EXPECT_EQ(Bytes({0xAA, 0xBB, 0xCC, 0xDD}), pwtest::readFileBytes(dir.file("0.jpg")));
}

// --- masking a thumbnail -------------------------------------------------------------

// Marker bytes (second byte of each pair) of a stream at the positions.
std::vector<uint8_t> markersAt(const Bytes& plain, const std::vector<uint32_t>& positions, uint32_t base) {
    // Positions include base, so p − base indexes the stream; each must point at an FF whose
    // following byte is the marker.
    std::vector<uint8_t> markers;
    for (uint32_t p : positions) {
        EXPECT_EQ(0xFF, plain[p - base]);
        markers.push_back(plain[p - base + 1]);
    }
    return markers;
}

TEST(EncryThumbData, MasksHeaderMarkersAndEndInStreamOrder) {
    const Bytes plain = pwtest::encodeJpeg(pwtest::patternPicture(1, 32, 24), 80);
    // Five filler bytes precede the stream, so EncryThumbData is given start 5 and must not touch
    // the filler.
    Bytes buf(5, 0x22);
    buf.insert(buf.end(), plain.begin(), plain.end());
    // A seed position checks that EncryThumbData appends to the vector instead of clearing it; it
    // is erased before the markers are read.
    std::vector<uint32_t> positions = {7};
    // Base 1000 is added to each recorded offset, so the stream's first byte is recorded as 1000.
    EncryThumbData(buf.data(), 5, unsigned(plain.size()), &positions, 1000);
    ASSERT_GE(positions.size(), 7u);
    positions.erase(positions.begin());
    const std::vector<uint8_t> markers = markersAt(plain, positions, 1000);
    // Recorded in stream order: SOI first, APP0 second, SOS second to last and EOI last, with DQT,
    // SOF0 and DHT somewhere between.
    EXPECT_EQ(0xD8, markers.front());
    EXPECT_EQ(0xE0, markers[1]);
    EXPECT_EQ(0xDA, markers[markers.size() - 2]);
    EXPECT_EQ(0xD9, markers.back());
    for (uint8_t m : {0xDB, 0xC0, 0xC4}) EXPECT_NE(markers.end(), std::find(markers.begin(), markers.end(), m));
    for (uint32_t p : positions) {
        // Each recorded pair is XORed in place: FF with 0x71 and the marker byte with 0x3D.
        EXPECT_EQ(0xFF ^ 0x71, buf[5 + p - 1000]);
        EXPECT_EQ(plain[p - 1000 + 1] ^ 0x3D, buf[5 + p - 1000 + 1]);
    }
}

TEST(EncryThumbData, StreamNotEndingInEoiGetsItsLastEoiMasked) {
    Bytes plain = pwtest::encodeJpeg(pwtest::patternPicture(2, 32, 24), 80);
    // Offset of the encoder's own EOI, taken before three zero bytes are appended behind it.
    const size_t eoi = plain.size() - 2;
    plain.insert(plain.end(), {0x00, 0x00, 0x00});
    Bytes buf = plain;
    std::vector<uint32_t> positions;
    EncryThumbData(buf.data(), 0, unsigned(buf.size()), &positions, 0);
    ASSERT_FALSE(positions.empty());
    // With base 0, positions are buffer offsets; the last one recorded is the EOI that sits before
    // the padding.
    EXPECT_EQ(eoi, positions.back());
    EXPECT_EQ(0xD9 ^ 0x3D, buf[eoi + 1]);
}

TEST(EncryThumbData, SegmentLengthPastTheStreamStopsTheScan) {
    // SOI at 0, then APP0 at 2 whose length FF F0 (65520) runs far past the 8-byte buffer.
    Bytes buf = {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xF0, 0x01, 0x02};
    std::vector<uint32_t> positions;
    EncryThumbData(buf.data(), 0, unsigned(buf.size()), &positions, 0);
    // Only SOI and the APP0 are recorded; the scan stops at the bad length and records no EOI.
    EXPECT_EQ((std::vector<uint32_t>{0, 2}), positions);
}

// --- one directory entry -------------------------------------------------------------

TEST(WriteMakerTagInfo, InlineAndOutOfLineEntries) {
    // Entries start at 2 and out-of-line data at 40 in a buffer filled with EE, so any byte
    // written outside those places would show.
    Bytes buf(64, 0xEE);
    unsigned entry = 2, data = 40;
    const uint32_t one = 0x01020304;
    const uint8_t version[2] = {1, 0};
    const uint32_t three[3] = {1, 2, 3};
    // Argument order after the buffer and its size: tag, type, count and a pointer to the value.
    ASSERT_EQ(0, WriteMakerTagInfo(&entry, &data, buf.data(), 64, 1, 3, 1, &one));
    ASSERT_EQ(0, WriteMakerTagInfo(&entry, &data, buf.data(), 64, 0, 9, 2, version));
    ASSERT_EQ(0, WriteMakerTagInfo(&entry, &data, buf.data(), 64, 5, 3, 3, three));
    // Each call moves entry by 12: 2, 14, 26, 38. Only the out-of-line entry moves data, by 3 × 4
    // bytes from 40 to 52.
    EXPECT_EQ(38u, entry);
    EXPECT_EQ(52u, data);
    // Type 3 with count 1 stores its four value bytes big-endian in the value field.
    EXPECT_EQ(Bytes({0, 1, 0, 3, 0, 0, 0, 1, 1, 2, 3, 4}), slice(buf, 2, 12));
    // Type 9 with count 2 stores two bytes in the first half of the value field and pads with
    // zero.
    EXPECT_EQ(Bytes({0, 0, 0, 9, 0, 0, 0, 2, 1, 0, 0, 0}), slice(buf, 14, 12));
    // Twelve bytes do not fit the value field, so it holds 40, the buffer offset where the data
    // was written.
    EXPECT_EQ(Bytes({0, 5, 0, 3, 0, 0, 0, 3, 0, 0, 0, 40}), slice(buf, 26, 12));
    // The three values at offset 40, each as a big-endian 32-bit word.
    EXPECT_EQ(Bytes({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}), slice(buf, 40, 12));
}

TEST(WriteMakerTagInfo, RefusesEmptyUnknownAndOversizedEntries) {
    Bytes buf(64, 0);
    const uint32_t three[3] = {1, 2, 3};
    unsigned entry = 0, data = 56;
    // A count of 0 and type 10 get 5507; data at 56 + 12 bytes = 68 overruns the 64-byte buffer
    // and gets 5506.
    EXPECT_EQ(5507, WriteMakerTagInfo(&entry, &data, buf.data(), 64, 1, 3, 0, three));
    EXPECT_EQ(5507, WriteMakerTagInfo(&entry, &data, buf.data(), 64, 1, 10, 1, three));
    EXPECT_EQ(5506, WriteMakerTagInfo(&entry, &data, buf.data(), 64, 1, 3, 3, three));
    // An entry at 60 would need bytes up to 72, so it is refused even though this value fits
    // inline.
    entry = 60;
    EXPECT_EQ(5506, WriteMakerTagInfo(&entry, &data, buf.data(), 64, 1, 3, 1, three));
    // Refused calls move neither entry nor data.
    EXPECT_EQ(60u, entry);
    EXPECT_EQ(56u, data);
}

// --- stripping the EXIF --------------------------------------------------------------

TEST(SavePicWithOutExif, LeavesOutTheApp1SegmentAndKeepsTheSource) {
    const BuiltCameraFile built = pwtest::buildCameraFile(pwtest::sampleCameraFileSpec(4, 64, 48));
    const Bytes& picture = built.lensPictures[0];
    // The APP1 sits right after SOI: its big-endian length at bytes 4–5 counts itself and the
    // payload, and + 2 adds the FF E1 marker.
    const size_t app1Length = (picture[4] << 8 | picture[5]) + 2;
    // Expected output: SOI, then everything after the APP1 segment.
    Bytes expected(picture.begin(), picture.begin() + 2);
    expected.insert(expected.end(), picture.begin() + 2 + long(app1Length), picture.end());
    pwtest::TempDir dir;
    pwtest::writeFileBytes(dir.file("0.jpg"), picture);
    ASSERT_TRUE(savePicWithOutExif(dir.file("0.jpg").c_str(), dir.file("IMG_1.jpg").c_str()));
    EXPECT_EQ(expected, pwtest::readFileBytes(dir.file("IMG_1.jpg")));
    // The source file is read, not changed.
    EXPECT_EQ(picture, pwtest::readFileBytes(dir.file("0.jpg")));
}

TEST(SavePicWithOutExif, PictureWithoutApp1IsMoved) {
    const Bytes plain = pwtest::encodeJpeg(pwtest::patternPicture(0, 32, 24));
    pwtest::TempDir dir;
    pwtest::writeFileBytes(dir.file("0.jpg"), plain);
    ASSERT_TRUE(savePicWithOutExif(dir.file("0.jpg").c_str(), dir.file("IMG_1.jpg").c_str()));
    EXPECT_EQ(plain, pwtest::readFileBytes(dir.file("IMG_1.jpg")));
    // Without an APP1 the output equals the input and the source is gone, so the file was moved
    // rather than copied.
    EXPECT_EQ(std::vector<std::string>{"IMG_1.jpg"}, dir.fileNames());
}

TEST(SavePicWithOutExif, RefusesBrokenPicturesAndWritesNothing) {
    // An APP1 length of 0x4000 runs past the end, the second file starts with no SOI, and the
    // third ends inside a marker.
    const std::vector<Bytes> broken = {
        {0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00, 'E', 'x', 'i', 'f', 0, 0},  // APP1 past the end
        {0x00, 0x00, 0xFF, 0xE1, 0x00, 0x04, 0, 0},                      // no SOI
        {0xFF, 0xD8, 0xFF},                                              // cut inside a marker
    };
    for (const Bytes& file : broken) {
        pwtest::TempDir dir;
        pwtest::writeFileBytes(dir.file("0.jpg"), file);
        EXPECT_FALSE(savePicWithOutExif(dir.file("0.jpg").c_str(), dir.file("IMG_1.jpg").c_str()));
        // A refusal writes no IMG_1.jpg and keeps the source.
        EXPECT_EQ(std::vector<std::string>{"0.jpg"}, dir.fileNames());
    }
    pwtest::TempDir dir;
    // A missing source is refused too.
    EXPECT_FALSE(savePicWithOutExif(dir.file("absent.jpg").c_str(), dir.file("IMG_1.jpg").c_str()));
}

}  // namespace
