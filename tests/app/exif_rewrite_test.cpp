// EXIF rewriting of extracted pictures: the new APP1 built from the camera
// file and a split lens picture, its layout, the refusals that leave the
// picture as it was, and the atomic replacement.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "exifrewrite.h"
#include "metadata/mergetrailer.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"

namespace {

using parvex::ByteBuffer;
using pwtest::Bytes;

// Big-endian readers: the written TIFF block must start with "MM". be32 is assembled from two be16
// reads.
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) { return (uint32_t(be16(p)) << 16) | be16(p + 2); }

// --- Reading back the written segment ----------------------------------------

struct Value {
    // type is the TIFF field type (1–10) and count the number of units. bytes holds the value,
    // copied either from the entry itself or from its offset.
    uint16_t type;
    uint32_t count;
    Bytes bytes;
};
using Directory = std::map<uint16_t, Value>;

// The three directories read back from the written block. Because std::map sorts by tag, exifOrder
// keeps the slot order separately for the Exif directory.
struct WrittenExif {
    Directory ifd0, exif, gps;
    std::vector<uint16_t> exifOrder;  // Exif tags in slot order
};

// Reads a directory of the written TIFF block and checks that every slot is
// an entry (the count equals the entries written) and that the directory and
// its values lie inside the block without overlapping what came before.
Directory readDirectory(const Bytes& tiff, uint32_t at, uint32_t* claimedUpTo, std::vector<uint16_t>* order) {
    Directory dir;
    // claimedUpTo carries the end of everything read so far. Each directory must start exactly
    // there, so the block is required to be packed with no gaps.
    EXPECT_EQ(at, *claimedUpTo) << "directory does not follow the values before it";
    if (at + 2 > tiff.size()) {
        ADD_FAILURE() << "directory outside the segment";
        return dir;
    }
    // Bytes per unit for each TIFF type; index 0 is unused. Types 5 and 10 are rationals of 8
    // bytes, and types 3 and 8 are 2 bytes.
    static const uint32_t kUnit[11] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8};
    const uint16_t count = be16(&tiff[at]);
    // The end of the entries plus the 4-byte next-directory offset. For example, 8 entries
    // starting at 8 end at 8 + 2 + 96 + 4 = 110, which is where the first out-of-line value must
    // begin.
    uint32_t next = at + 2 + count * 12 + 4;
    EXPECT_LE(next, tiff.size());
    if (next > tiff.size()) return dir;
    EXPECT_EQ(be32(&tiff[next - 4]), 0u) << "next-directory offset";
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = &tiff[at + 2 + i * 12];
        const uint16_t tag = be16(e), type = be16(e + 2);
        const uint32_t n = be32(e + 4);
        // A zero count or an unknown type means the slot holds no real entry, so the entry count
        // written does not match the entries actually filled.
        EXPECT_TRUE(type >= 1 && type <= 10 && n > 0) << "empty slot " << i << " at " << at;
        if (type < 1 || type > 10) continue;
        const uint64_t size = uint64_t(kUnit[type]) * n;
        const uint8_t* value = e + 8;
        // Values of 4 bytes or less stay inline at entry offset 8. Larger ones must sit exactly at
        // next, so out-of-line values follow entry order without padding.
        if (size > 4) {
            const uint32_t offset = be32(e + 8);
            EXPECT_EQ(offset, next) << "value of tag " << tag << " not packed after the one before";
            EXPECT_LE(offset + size, tiff.size());
            if (offset + size > tiff.size()) continue;
            value = &tiff[offset];
            next = uint32_t(offset + size);
        }
        EXPECT_EQ(dir.count(tag), 0u) << "tag " << tag << " twice";
        dir[tag] = {type, n, Bytes(value, value + size)};
        if (order) order->push_back(tag);
    }
    *claimedUpTo = next;
    return dir;
}

WrittenExif readWrittenExif(const Bytes& app1) {
    WrittenExif out;
    // 20 bytes is the smallest segment holding the marker, length, "Exif\0\0", TIFF header and a
    // 2-byte entry count.
    EXPECT_GE(app1.size(), 20u);
    if (app1.size() < 20) return out;
    EXPECT_EQ(be16(&app1[0]), 0xFFE1);
    // The 16-bit length counts itself but not the marker, hence size − 2.
    EXPECT_EQ(be16(&app1[2]), app1.size() - 2);
    EXPECT_EQ(std::string(app1.begin() + 4, app1.begin() + 10), std::string("Exif\0\0", 6));
    // The TIFF block starts after the 4 bytes of marker and length and the 6-byte identifier, and
    // all its offsets are relative to this start.
    const Bytes tiff(app1.begin() + 10, app1.end());
    EXPECT_EQ(std::string(tiff.begin(), tiff.begin() + 4), std::string("MM\0*", 4));
    EXPECT_EQ(be32(&tiff[4]), 8u);
    uint32_t claimed = 8;
    out.ifd0 = readDirectory(tiff, 8, &claimed, nullptr);
    // IFD0 must hold the Exif pointer (0x8769) and the GPS pointer (0x8825); without them the
    // other two directories cannot be found.
    if (!out.ifd0.count(0x8769) || !out.ifd0.count(0x8825)) {
        ADD_FAILURE() << "directory pointers missing";
        return out;
    }
    // Reading in the order IFD0, Exif, GPS with one shared claimed value requires the writer to
    // lay them out in that order, one after another.
    out.exif = readDirectory(tiff, be32(out.ifd0[0x8769].bytes.data()), &claimed, &out.exifOrder);
    out.gps = readDirectory(tiff, be32(out.ifd0[0x8825].bytes.data()), &claimed, nullptr);
    // The GPS values must end exactly at the end of the segment.
    EXPECT_EQ(claimed, tiff.size()) << "bytes after the GPS values";
    return out;
}

std::string text(const Value& v) { return std::string(v.bytes.begin(), v.bytes.end()); }

// Returns the i-th rational as signed 32-bit numerator and denominator. This lets type-10 values
// such as −7/10 print correctly.
std::string rational(const Value& v, size_t i = 0) {
    return std::to_string(int32_t(be32(&v.bytes[i * 8]))) + "/" + std::to_string(int32_t(be32(&v.bytes[i * 8 + 4])));
}

// The APP1 segment after SOI and the APP0 segment of a rewritten picture.
Bytes writtenApp1(const Bytes& picture) {
    // Byte 4 holds the APP0 length. SOI, the APP0 marker and that length end at 4 + length, which
    // is where the APP1 marker starts. The APP1 length at +2 plus its 2 marker bytes gives the
    // segment size. For example, an APP0 length of 16 puts APP1 at offset 20.
    const size_t app0End = 4 + be16(&picture[4]);
    return Bytes(picture.begin() + std::ptrdiff_t(app0End),
                 picture.begin() + std::ptrdiff_t(app0End + 2 + be16(&picture[app0End + 2])));
}

// Returns everything from the first quantization-table marker (FF DB) to the end, or empty if
// there is none. The search starts after SOI. The tests use this tail to compare the image data
// itself.
Bytes fromDqt(const Bytes& jpeg) {
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB) return Bytes(jpeg.begin() + std::ptrdiff_t(i), jpeg.end());
    return {};
}

// A JPEG without its leading APP0 segment.
Bytes withoutApp0(const Bytes& jpeg) {
    // Keeps SOI, then skips the APP0 marker, its length and its body.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), jpeg.begin() + 4 + be16(&jpeg[4]), jpeg.end());
    return out;
}

// --- Shots ------------------------------------------------------------------

pwtest::LensExif firstLensExif() {
    // Exposure values for the first lens picture. They are expected back in the written Exif as
    // 1/250, 28/10, ISO 400 and −7/10.
    pwtest::LensExif exif;
    exif.exposureTime = {1, 250};
    exif.fNumber = {28, 10};
    exif.iso = 400;
    exif.exposureBias = {-7, 10};
    return exif;
}

// Four 64×48 lens pictures. The primary date string is longer than its 20-byte field so that
// cutting can be checked.
pwtest::CameraFileSpec shotSpec(const std::string& make = "Parvex", const std::string& model = "pell2") {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 64, 48);
    spec.lensExif[0] = firstLensExif();
    spec.primaryExif = pwtest::completePrimaryExif(make, model);
    spec.primaryExif.dateTime = "2026:01:02 03:04:05 and more";
    return spec;
}

// A work folder after an extraction: the camera file "HE.jpg", the split
// lens pictures and an extracted picture "IMG_1.jpg".
class ExifRewrite : public testing::Test {
protected:
    void SetUp() override {
        pwtest::writeCameraFile(shotSpec(), camera);
        tagMarkerNote* record = nullptr;
        int count = 0;
        // ParsePhoto works on the folder and must report 4 records, one per lens picture. The
        // record list is freed right away because only the files it leaves behind are used.
        ASSERT_EQ(::ParsePhoto(dir.folder().c_str(), "HE.jpg", &record, &count), 0);
        vmFreeMakerNoteParam(&record);
        ASSERT_EQ(count, 4);
        // The extracted picture is kept in memory so every test can compare the file against its
        // original bytes.
        extracted = pwtest::encodeJpeg(pwtest::patternPicture(1, 64, 48));
        pwtest::writeFileBytes(picture, extracted);
    }

    int rewrite(const std::string& source, const std::string& lens, const std::string& in,
                const std::string& out) const {
        // Returns 0 on success or the code under test. Source is the camera file, lens the lens
        // picture; in and out may be the same path.
        return parvex::ModifyExif().modifyExifInfo(source.c_str(), lens.c_str(), in.c_str(), out.c_str());
    }

    int rewriteInPlace(const std::string& source) const { return rewrite(source, lens, picture, picture); }

    std::string writeCamera(const std::string& name, const pwtest::CameraFileSpec& spec) const {
        pwtest::writeCameraFile(spec, dir.file(name));
        return dir.file(name);
    }

    std::string writeBytes(const std::string& name, const Bytes& bytes) const {
        pwtest::writeFileBytes(dir.file(name), bytes);
        return dir.file(name);
    }

    // dir is declared before the path members, so it is constructed before they call dir.file.
    pwtest::TempDir dir;
    const std::string camera = dir.file("HE.jpg");
    const std::string lens = dir.file("0.jpg");
    const std::string picture = dir.file("IMG_1.jpg");
    Bytes extracted;
};

TEST_F(ExifRewrite, PictureGetsCameraApp0NewApp1AndItsOwnImageData) {
    ASSERT_EQ(rewriteInPlace(camera), 0);
    const Bytes out = pwtest::readFileBytes(picture);
    const Bytes cameraBytes = pwtest::readFileBytes(camera);
    // The APP0 marker plus its length field's value, which counts the length bytes but not the
    // marker.
    const size_t app0Size = 2 + be16(&cameraBytes[4]);
    ASSERT_EQ(be16(&out[0]), 0xFFD8);
    ASSERT_EQ(be16(&out[2]), 0xFFE0);
    EXPECT_TRUE(std::equal(out.begin() + 2, out.begin() + 2 + std::ptrdiff_t(app0Size), cameraBytes.begin() + 2));
    EXPECT_EQ(be16(&out[2 + app0Size]), 0xFFE1);
    const Bytes app1 = writtenApp1(out);
    // After SOI, APP0 and the new APP1 comes the extracted picture's own data from its DQT on,
    // byte for byte.
    EXPECT_EQ(Bytes(out.begin() + std::ptrdiff_t(2 + app0Size + app1.size()), out.end()), fromDqt(extracted));
    const cv::Mat before = cv::imdecode(extracted, cv::IMREAD_COLOR);
    const cv::Mat after = cv::imdecode(out, cv::IMREAD_COLOR);
    ASSERT_FALSE(after.empty());
    // An infinity-norm of 0 means every decoded pixel is unchanged.
    EXPECT_EQ(cv::norm(before, after, cv::NORM_INF), 0.0);
    // No file with the picture's name plus a suffix may be left behind by the replacement.
    for (const std::string& name : dir.fileNames()) EXPECT_EQ(name.find("IMG_1.jpg."), std::string::npos) << name;
}

TEST_F(ExifRewrite, NewSegmentHoldsTheEntriesInTheirOrderWithMatchingCounts) {
    ASSERT_EQ(rewriteInPlace(camera), 0);
    WrittenExif w = readWrittenExif(writtenApp1(pwtest::readFileBytes(picture)));
    // Eight entries: the six checked below plus the Exif and GPS pointers.
    EXPECT_EQ(w.ifd0.size(), 8u);
    // ASCII counts include the terminating NUL, so "360 shot" has count 9.
    EXPECT_EQ(text(w.ifd0[0x010E]), std::string("360 shot", 9));
    EXPECT_EQ(text(w.ifd0[0x010F]), std::string("KORDAN", 7));
    EXPECT_EQ(text(w.ifd0[0x0110]), std::string("Parvex pell2", 13));
    EXPECT_EQ(be16(w.ifd0[0x0112].bytes.data()), 1);
    EXPECT_EQ(text(w.ifd0[0x0131]), std::string("Parvex 360 camera software 1.0", 31));
    // The 28-character source date is cut to 19 characters plus NUL.
    EXPECT_EQ(text(w.ifd0[0x0132]), std::string("2026:01:02 03:04:05", 20)) << "cut to its 20-byte field";

    // Fixed slot order, not sorted by tag: 0x829A follows 0xA405. This is the order exiftool later
    // reports as "out of order".
    const std::vector<uint16_t> exifOrder = {0x9000, 0x9003, 0x920A, 0xA20E, 0xA20F, 0xA210,
                                             0xA405, 0x829A, 0x829D, 0x9204, 0x8827, 0x927C};
    EXPECT_EQ(w.exifOrder, exifOrder);
    EXPECT_EQ(text(w.exif[0x9000]), "0230");
    EXPECT_EQ(text(w.exif[0x9003]), std::string("2026:12:12 08:00:00", 20));
    EXPECT_EQ(rational(w.exif[0x920A]), "2165/1000");
    EXPECT_EQ(rational(w.exif[0xA20E]), "16407/10");
    EXPECT_EQ(rational(w.exif[0xA20F]), "16407/10");
    EXPECT_EQ(be16(w.exif[0xA210].bytes.data()), 2);
    EXPECT_EQ(be16(w.exif[0xA405].bytes.data()), 12);
    EXPECT_EQ(rational(w.exif[0x829A]), "1/250");
    EXPECT_EQ(rational(w.exif[0x829D]), "28/10");
    EXPECT_EQ(rational(w.exif[0x9204]), "-7/10");
    EXPECT_EQ(w.exif[0x9204].type, 10);
    EXPECT_EQ(be16(w.exif[0x8827].bytes.data()), 400);
    // The maker note is copied verbatim from its position in the camera file.
    const pwtest::BuiltCameraFile built = pwtest::buildCameraFile(shotSpec());
    EXPECT_EQ(w.exif[0x927C].bytes, Bytes(built.bytes.begin() + built.makerNotePos,
                                          built.bytes.begin() + built.makerNotePos + built.makerNoteLen));

    EXPECT_EQ(w.gps.size(), 7u);
    EXPECT_EQ(w.gps[0].bytes, Bytes({2, 2, 0, 0}));
    EXPECT_EQ(text(w.gps[1]), std::string("N", 2));
    // 22/1 32/1 0/1 is 22° 32′, which exiftool shows as 22.5333…. Longitude 113 + 56/60 + 30/3600
    // gives 113.941666…, and 1205/10 gives altitude 120.5.
    EXPECT_EQ(rational(w.gps[2], 0) + " " + rational(w.gps[2], 1) + " " + rational(w.gps[2], 2), "22/1 32/1 0/1");
    EXPECT_EQ(text(w.gps[3]), std::string("E", 2));
    EXPECT_EQ(rational(w.gps[4], 0) + " " + rational(w.gps[4], 1) + " " + rational(w.gps[4], 2), "113/1 56/1 30/1");
    EXPECT_EQ(w.gps[5].bytes, Bytes({0}));
    EXPECT_EQ(rational(w.gps[6]), "1205/10");
}

// Output of a shell command, or "" when it cannot run.
std::string commandOutput(const std::string& command) {
    // pclose runs through the deleter. A null pipe skips the loop and gives an empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    std::string out;
    char chunk[4096];
    while (pipe && std::fgets(chunk, sizeof chunk, pipe.get())) out += chunk;
    return out;
}

// std::system returns 0 only if the shell ran exiftool and it exited with status 0.
bool haveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

TEST_F(ExifRewrite, ExiftoolReadsTheValuesAndFindsNoStructureError) {
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    ASSERT_EQ(rewriteInPlace(camera), 0);
    // -n prints numbers instead of formatted text, and -s -s prints bare tag names. 2165/1000
    // shows as 2.165 and 1/250 as 0.004.
    EXPECT_EQ(commandOutput("exiftool -s -s -n -Make -Model -FocalLength -FocalLengthIn35mmFormat -ExposureTime "
                            "-GPS:GPSLatitude -GPS:GPSLongitude -GPS:GPSAltitude '" +
                            picture + "'"),
              "Make: KORDAN\n"
              "Model: Parvex pell2\n"
              "FocalLength: 2.165\n"
              "FocalLengthIn35mmFormat: 12\n"
              "ExposureTime: 0.004\n"
              "GPSLatitude: 22.5333333333333\n"
              "GPSLongitude: 113.941666666667\n"
              "GPSAltitude: 120.5\n");
    // Warnings that the written layout brings by design (values packed
    // without padding, the Exif entries in their fixed order, the fixed
    // entry set) or that the camera's own maker note brings; anything else
    // is a structure error.
    const char* const expected[] = {"Odd offset", "out of order", "out of sequence", "Missing required", "MakerNotes"};
    const std::string report = commandOutput("exiftool -validate -warning -a '" + picture + "' 2>&1");
    // Without a Validate line, the report did not come from a validation run.
    ASSERT_NE(report.find("Validate"), std::string::npos) << report;
    size_t start = 0;
    for (size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = report.substr(start, end - start);
        // rfind at position 0 is a starts-with test, so the summary lines are skipped.
        if (line.rfind("Validate", 0) == 0) continue;
        EXPECT_TRUE(std::any_of(std::begin(expected), std::end(expected), [&](const char* known) {
            return line.find(known) != std::string::npos;
        })) << line;
    }
}

TEST_F(ExifRewrite, KnownCameraModelsAreRenamedExactly) {
    struct Case {
        const char* make;
        const char* model;
        const char* writtenMake;
        const char* writtenModel;
    };
    // Only exact make and model pairs are rewritten. A different model, a different capitalisation
    // of the make, or a known model under the other make keeps the camera's values.
    const Case cases[] = {
        {"Parvex", "pell2", "KORDAN", "Parvex pell2"},  {"Sorvanelle", "corvina2", "KORDAN", "Sorvanelle corvina2"},
        {"Parvex", "pell3", "Parvex", "pell3"},         {"parvex", "pell2", "parvex", "pell2"},
        {"Sorvanelle", "pell2", "Sorvanelle", "pell2"},
    };
    const parvex::ModifyExif rewriter;
    for (const Case& c : cases) {
        ByteBuffer app0, app1;
        ASSERT_EQ(
            rewriter.getExifInfoFromFile(writeCamera("model.jpg", shotSpec(c.make, c.model)).c_str(), &app0, &app1), 0);
        parvex::tagExifFileInfo info;
        ASSERT_EQ(rewriter.getExifFromBuf(app1.data(), unsigned(app1.size()), &info), 0) << c.make;
        EXPECT_EQ(info.make, c.writtenMake) << c.make << " " << c.model;
        EXPECT_EQ(info.model, c.writtenModel) << c.make << " " << c.model;
    }
}

TEST_F(ExifRewrite, LensPictureWithoutExposureEntriesGivesZeros) {
    // The camera file's own EXIF has an Exif directory without exposure entries.
    ASSERT_EQ(rewrite(camera, camera, picture, picture), 0);
    WrittenExif w = readWrittenExif(writtenApp1(pwtest::readFileBytes(picture)));
    EXPECT_EQ(rational(w.exif[0x829A]), "0/0");
    EXPECT_EQ(rational(w.exif[0x829D]), "0/0");
    EXPECT_EQ(rational(w.exif[0x9204]), "0/0");
    // Missing entries give 0/0 rationals and ISO 0 instead of a refusal.
    EXPECT_EQ(be16(w.exif[0x8827].bytes.data()), 0);
}

TEST_F(ExifRewrite, SegmentsBeforeTheFirstDqtAreReplaced) {
    Bytes withApp2(extracted.begin(), extracted.begin() + 2);
    // An APP2 segment whose length 6 covers itself and "ICC\0", inserted right after SOI.
    const Bytes app2 = {0xFF, 0xE2, 0x00, 0x06, 'I', 'C', 'C', 0};
    withApp2.insert(withApp2.end(), app2.begin(), app2.end());
    withApp2.insert(withApp2.end(), extracted.begin() + 2, extracted.end());
    pwtest::writeFileBytes(picture, withApp2);
    ASSERT_EQ(rewriteInPlace(camera), 0);
    const Bytes out = pwtest::readFileBytes(picture);
    EXPECT_EQ(std::search(out.begin(), out.end(), app2.begin(), app2.end()), out.end());
    const Bytes data = fromDqt(extracted);
    // Comparing from the back checks that the output ends with the original data from the DQT on.
    EXPECT_TRUE(std::equal(data.rbegin(), data.rend(), out.rbegin()));
}

TEST_F(ExifRewrite, WritesToAnotherFileAndKeepsTheInput) {
    const std::string out = dir.file("out.jpg");
    ASSERT_EQ(rewrite(camera, lens, picture, out), 0);
    // With a separate output path, the input keeps its exact bytes.
    EXPECT_EQ(pwtest::readFileBytes(picture), extracted);
    EXPECT_EQ(fromDqt(pwtest::readFileBytes(out)), fromDqt(extracted));
}

// Damaged inputs are refused with their code and the picture stays as it was.
TEST_F(ExifRewrite, MalformedInputsLeaveThePictureByteIdentical) {
    const pwtest::BuiltCameraFile built = pwtest::buildCameraFile(shotSpec());
    const Bytes& cameraBytes = built.bytes;
    // The in-memory build must equal the file on disk so its maker-note offsets apply to it.
    ASSERT_EQ(pwtest::readFileBytes(camera), cameraBytes);
    // The camera file with `replacement` written `skip` bytes into the first
    // match of `needle` in its EXIF block outside the maker note.
    auto patched = [&](const Bytes& needle, size_t skip, const Bytes& replacement) {
        Bytes bytes = cameraBytes;
        const auto noteStart = bytes.begin() + built.makerNotePos;
        const auto noteEnd = noteStart + built.makerNoteLen;
        // The part before the maker note is searched first, then the part after it. Bytes inside
        // the note are never patched. If neither part matches, the expectation fails and the bytes
        // stay unpatched.
        auto at = std::search(bytes.begin(), noteStart, needle.begin(), needle.end());
        if (at == noteStart) at = std::search(noteEnd, bytes.end(), needle.begin(), needle.end());
        EXPECT_NE(at, bytes.end());
        if (at != bytes.end()) std::copy(replacement.begin(), replacement.end(), at + std::ptrdiff_t(skip));
        return bytes;
    };
    pwtest::CameraFileSpec noApp0 = shotSpec();
    noApp0.primaryJpeg = withoutApp0(pwtest::encodeJpeg(pwtest::patternPicture(9, 64, 48)));
    pwtest::CameraFileSpec noDate = shotSpec();
    noDate.primaryExif.dateTimeOriginal.clear();
    pwtest::CameraFileSpec noGps = shotSpec();
    noGps.primaryExif.gpsEntries = 0;
    pwtest::CameraFileSpec noDescription = shotSpec();
    noDescription.primaryExif.imageDescription.clear();
    pwtest::CameraFileSpec noExif = shotSpec();
    noExif.damage.omitExif = true;
    pwtest::CameraFileSpec defaultExif = pwtest::sampleCameraFileSpec(4, 64, 48);
    // APP1 starts right after APP0, and app1End is one past its last byte. "APP1 cut short" drops
    // exactly that last byte.
    const size_t app1At = 4 + be16(&cameraBytes[4]);
    const size_t app1End = app1At + 2 + be16(&cameraBytes[app1At + 2]);

    struct Case {
        const char* name;
        std::string camera;
        std::string lens;
        std::string picture;
        int code;
    };
    const std::string plain = writeBytes("plain.jpg", extracted);
    // Each patch finds an entry by its tag and type. 010F 0002 gets count FFFFFFFF. GPS tag 2, a
    // rational, gets count 0x40000001, whose 8-byte size of 0x200000008 is just 8 if kept in 32
    // bits. 0110 0002 gets type 11. 8769 0004 0000 0001 gets an offset of 0x7F000000.
    const std::vector<Case> cases = {
        {"camera file missing", dir.file("missing.jpg"), lens, picture, 5500},
        {"camera file not a JPEG", writeBytes("text.jpg", {'h', 'e', 'l', 'l', 'o'}), lens, picture, 5501},
        {"camera file without APP0", writeCamera("noapp0.jpg", noApp0), lens, picture, 5512},
        {"camera file without EXIF", writeCamera("noexif.jpg", noExif), lens, picture, 5512},
        {"no DateTimeOriginal", writeCamera("nodate.jpg", noDate), lens, picture, 5507},
        {"no GPS directory", writeCamera("nogps.jpg", noGps), lens, picture, 5507},
        {"no ImageDescription", writeCamera("nodesc.jpg", noDescription), lens, picture, 5507},
        {"camera file's EXIF ahead of its APP0", writeCamera("default.jpg", defaultExif), lens, picture, 5512},
        {"APP1 cut short",
         writeBytes("cut.jpg", Bytes(cameraBytes.begin(), cameraBytes.begin() + std::ptrdiff_t(app1End - 1))), lens,
         picture, 5512},
        {"little-endian TIFF", writeBytes("ii.jpg", patched({'M', 'M', 0, 42}, 0, {'I', 'I', 42, 0})), lens, picture,
         5512},
        {"huge Make count", writeBytes("make.jpg", patched({0x01, 0x0F, 0, 2}, 4, {0xFF, 0xFF, 0xFF, 0xFF})), lens,
         picture, 5507},
        {"huge GPS latitude count", writeBytes("lat.jpg", patched({0, 2, 0, 5}, 4, {0x40, 0, 0, 1})), lens, picture,
         5507},
        {"type above 10 in IFD0", writeBytes("type.jpg", patched({0x01, 0x10, 0, 2}, 2, {0, 11})), lens, picture, 5507},
        {"Exif pointer past the end",
         writeBytes("ptr.jpg", patched({0x87, 0x69, 0, 4, 0, 0, 0, 1}, 8, {0x7F, 0, 0, 0})), lens, picture, 5507},
        {"lens picture without EXIF", camera, plain, picture, 5512},
        {"lens picture missing", camera, dir.file("missing.jpg"), picture, 5500},
        {"picture without DQT", camera, lens, writeBytes("nodqt.jpg", {0xFF, 0xD8, 0xFF, 0xD9}), 5512},
        {"picture not a JPEG", camera, lens, writeBytes("notjpeg.jpg", {0, 1, 2, 3}), 5501},
    };
    for (const Case& c : cases) {
        const Bytes before = pwtest::readFileBytes(c.picture);
        EXPECT_EQ(rewrite(c.camera, c.lens, c.picture, c.picture), c.code) << c.name;
        // Every refusal must leave the picture byte for byte as it was.
        EXPECT_EQ(pwtest::readFileBytes(c.picture), before) << c.name;
    }
}

// Every cut of the camera file or the lens picture is either refused, with
// the picture unchanged, or gives a well-formed picture.
TEST_F(ExifRewrite, TruncatedSourcesNeverDamageThePicture) {
    for (const std::string& source : {camera, lens}) {
        const Bytes whole = pwtest::readFileBytes(source);
        const size_t app0End = 4 + be16(&whole[4]);
        // Cuts go up to 16 bytes past the end of the source's APP1, or the whole file if it is
        // shorter. The step of 3 keeps the number of runs down.
        const size_t end = std::min(whole.size(), app0End + 2 + size_t(be16(&whole[app0End + 2])) + 16);
        for (size_t len = 0; len < end; len += 3) {
            const std::string cut = writeBytes("cut.jpg", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(len)));
            // The picture is restored before each run, so every result is compared against the
            // same original.
            pwtest::writeFileBytes(picture, extracted);
            const int rc = source == camera ? rewriteInPlace(cut) : rewrite(camera, cut, picture, picture);
            const Bytes out = pwtest::readFileBytes(picture);
            if (rc != 0)
                ASSERT_EQ(out, extracted) << source << " cut at " << len;
            else
                ASSERT_EQ(fromDqt(out), fromDqt(extracted)) << source << " cut at " << len;
        }
    }
}

TEST(ExifSegmentBuilder, RefusesASegmentLongerThanAJpegSegment) {
    const parvex::ModifyExif rewriter;
    parvex::tagExifFileInfo info;
    info.makerNote.assign(5, 0x11);
    ByteBuffer out;
    ASSERT_EQ(rewriter.makeExifBuf(info, &out), 0);
    // Everything but the 5 maker-note bytes is fixed size.
    const size_t fixedPart = out.size() - 5;
    // The 16-bit length counts itself but not the marker: at most 65,537 bytes.
    info.makerNote.assign(65537 - fixedPart, 0x22);
    // Filling to 65,537 bytes gives the length field 65,535 (0xFFFF). One byte more must be
    // refused with 5507.
    ASSERT_EQ(rewriter.makeExifBuf(info, &out), 0);
    EXPECT_EQ(out.size(), 65537u);
    EXPECT_EQ(be16(&out[2]), 0xFFFF);
    info.makerNote.push_back(0x33);
    EXPECT_EQ(rewriter.makeExifBuf(info, &out), 5507);
}

TEST(ExifSegmentBuilder, EmptyMakerNoteIsLeftOut) {
    const parvex::ModifyExif rewriter;
    parvex::tagExifFileInfo info;
    ByteBuffer out;
    ASSERT_EQ(rewriter.makeExifBuf(info, &out), 0);
    const WrittenExif w = readWrittenExif(Bytes(out.begin(), out.end()));
    // The 12 slots of the fixed order minus the maker note.
    EXPECT_EQ(w.exif.size(), 11u);
    EXPECT_EQ(w.exif.count(0x927C), 0u);
}

TEST(ExifHeaderCheck, CodesForEachDefect) {
    // A minimal 20-byte header: APP1 marker, length 18, "Exif\0\0", "MM", 42, first-directory
    // offset 8, and a zero entry count.
    Bytes good = {0xFF, 0xE1, 0, 18, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    struct Case {
        const char* name;
        size_t at;
        uint8_t byte;
        unsigned len;
        int code;
    };
    // Each case overwrites one byte and passes a length. The "good" case rewrites byte 0 with its
    // own value.
    const Case cases[] = {
        {"good", 0, 0xFF, 20, 0},
        {"19 bytes", 0, 0xFF, 19, 5506},
        {"APP2 marker", 1, 0xE2, 20, 5502},
        {"no zero after Exif", 9, 1, 20, 5502},
        {"II byte order", 10, 'I', 20, 5503},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        bytes[c.at] = c.byte;
        // The byte-order case also changes byte 11, so both order bytes read "II".
        if (c.code == 5503) bytes[11] = 'I';
        EXPECT_EQ(parvex::ModifyExif::checkExifHeader(bytes.data(), c.len), c.code) << c.name;
    }
    // A null buffer gives the same 5506 as the buffer that is one byte short.
    EXPECT_EQ(parvex::ModifyExif::checkExifHeader(nullptr, 20), 5506);
}

// A write that fails part-way (the file-size limit stands in for a full
// disk) is reported as a short write and leaves the original picture.
TEST_F(ExifRewrite, FailedWriteLeavesTheOriginalPicture) {
    // Used afterwards to check that no temporary file remains.
    const auto names = dir.fileNames();
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 1024;
    // With SIGXFSZ ignored, a write beyond the limit fails instead of ending the process.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int rc = rewriteInPlace(camera);
    // The limit and the signal handler are restored before any expectation runs, so the test's own
    // output is not capped at 1,024 bytes.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(rc, 5505);
    EXPECT_EQ(pwtest::readFileBytes(picture), extracted);
    EXPECT_EQ(dir.fileNames(), names) << "temporary file left";
}

}  // namespace
