// Gyro levelling: rotation matrices, the image form with its codes and its
// exact inverse, and the file forms with the panorama's metadata.
#include "imagecore/gyro_level.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "metadata/attitude.h"
#include "metadata/pano_metadata.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/finished_panorama.h"
#include "testsupport/temp_dir.h"

namespace {

const enumRotSeq kSequences[] = {RotSeq_ZYX, RotSeq_ZXY, RotSeq_YXZ, RotSeq_YZX, RotSeq_XYZ, RotSeq_XZY};

double MaxDifference(const double* a, const double* b) {
    double worst = 0;
    for (int i = 0; i < 9; ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// For ZYX the first row must be cos(y)cos(z), cos(y)sin(z), -sin(y), with the angles passed in the
// order z, y, x; only this row is checked, to 1e-12.
TEST(DirectionCosine, ZyxHasTheKnownFirstRow) {
    const double z = 0.3, y = -0.2, x = 0.7;
    double m[9];
    ASSERT_TRUE(angle2dcm(m, z, y, x, RotSeq_ZYX));
    EXPECT_NEAR(std::cos(y) * std::cos(z), m[0], 1e-12);
    EXPECT_NEAR(std::cos(y) * std::sin(z), m[1], 1e-12);
    EXPECT_NEAR(-std::sin(y), m[2], 1e-12);
}

// Rotating by the negated angles in the reversed sequence must undo the forward rotation, so that
// matrix must equal the forward one's inverse (its transpose). The loop also checks M times its
// transpose against the identity for every sequence.
TEST(DirectionCosine, NegatedAnglesInTheReversedSequenceGiveTheTranspose) {
    for (enumRotSeq seq : kSequences) {
        SCOPED_TRACE(seq);
        double forward[9], inverse[9], transpose[9], product[9];
        ASSERT_TRUE(angle2dcm(forward, 0.4, -0.3, 0.25, seq));
        ASSERT_TRUE(angle2dcm(inverse, -0.4, 0.3, -0.25, ReverseRotSeq(seq)));
        // DcmInv writes the inverse of the 3x3 forward matrix into transpose; the identity check
        // below shows it really is the transpose.
        DcmInv(forward, transpose, 3);
        EXPECT_LT(MaxDifference(transpose, inverse), 1e-12);
        // A rotation: M * M^T = I.
        std::memcpy(product, forward, sizeof product);
        DcmRightMult(product, transpose);
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        EXPECT_LT(MaxDifference(product, identity), 1e-12);
    }
    // The six sequences give six different matrices.
    double m[6][9];
    // The same three angles go through every sequence; a gap above 1e-3 between every pair shows
    // that the order of the axes changes the result.
    for (int i = 0; i < 6; ++i) angle2dcm(m[i], 0.4, -0.3, 0.25, kSequences[i]);
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j) EXPECT_GT(MaxDifference(m[i], m[j]), 1e-3) << i << " " << j;
}

// Value 6 is outside the six sequences: angle2dcm must return false and write nothing, which the
// 7.0 prefill would reveal. ReverseRotSeq maps both 6 and -1 to 4, the same result it gives ZYX
// (0).
TEST(DirectionCosine, RefusesAnUnknownSequenceAndReversesItAsZyx) {
    double m[9];
    std::fill(m, m + 9, 7.0);
    EXPECT_FALSE(angle2dcm(m, 0.1, 0.2, 0.3, static_cast<enumRotSeq>(6)));
    for (double v : m) EXPECT_EQ(7.0, v);
    // Pairs line up by index: reversed[i] is the expected reversal of sequences[i], so 0 and 4
    // swap, 1 and 2 swap, 3 and 5 swap, and out-of-range values fall to 4.
    const int reversed[] = {4, 2, 1, 5, 0, 3, 4, 4};
    const int sequences[] = {0, 1, 2, 3, 4, 5, 6, -1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(reversed[i], ReverseRotSeq(sequences[i])) << sequences[i];
}

// DcmMult(a, b, c) stores b*a*c in a. With b swapping rows 0 and 1, b*a is {4,5,6, 1,2,3, 7,8,10}.
// Scaling its columns by 2, 3 and 4 gives {8,15,24, 2,6,12, 14,24,40}. Every value is an exact
// small integer, so zero difference is demanded.
TEST(DirectionCosine, MatrixProducts) {
    const double a0[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const double b[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};  // swaps rows or columns 0 and 1
    const double c[9] = {2, 0, 0, 0, 3, 0, 0, 0, 4};  // scales
    double a[9];
    std::memcpy(a, a0, sizeof a);
    DcmMult(a, b, c);  // b * a * c
    const double expected[9] = {8, 15, 24, 2, 6, 12, 14, 24, 40};
    EXPECT_EQ(0.0, MaxDifference(a, expected));
    std::memcpy(a, a0, sizeof a);
    DcmLeftMult(a, b);
    const double left[9] = {4, 5, 6, 1, 2, 3, 7, 8, 10};
    EXPECT_EQ(0.0, MaxDifference(a, left));
    // Saturation(value, upper, lower) clamps to [lower, upper]: 5 becomes 2, -5 becomes -1, and
    // 0.5 passes.
    EXPECT_EQ(2.0, Saturation(5.0, 2.0, -1.0));
    EXPECT_EQ(-1.0, Saturation(-5.0, 2.0, -1.0));
    EXPECT_EQ(0.5, Saturation(0.5, 2.0, -1.0));
}

// Every channel is drawn uniformly from [0, 256), so any pixel the code moves or overwrites shows
// up as a difference.
cv::Mat NoisyPicture(int width, int height, int type) {
    cv::Mat picture(height, width, type);
    cv::randu(picture, 0, 256);
    return picture;
}

// The destination starts as unrelated noise, so a call that declines to level must leave it bit
// for bit unchanged. The cases show a large first angle (40) with the other two below 3 is not
// levelled. A tilt exactly equal to the threshold is levelled, and so are a -3.5 tilt under a
// negative threshold and zero angles under a zero threshold.
TEST(GyroCorrectImage, ThresholdDecidesWhetherToLevel) {
    const cv::Mat src = pwtest::smoothPanorama(200, 100);
    const cv::Mat untouched = NoisyPicture(200, 100, CV_8UC3);
    const double logo[2] = {0, 0};
    struct Case {
        double euler[3];
        double threshold;
        int expected;
    };
    const Case cases[] = {
        {{40, 2.9, -2.9}, 3.0, GYRO_NOTHING_TO_LEVEL},
        {{0, 3.0, 0}, 3.0, 0},
        {{0, 0, -3.5}, -3.0, 0},
        {{0, 0, 0}, 0.0, 0},
    };
    for (const Case& c : cases) {
        cv::Mat dst = untouched.clone();
        // Argument order: source, destination, angles, their sequence, threshold, logo position,
        // logo sequence.
        EXPECT_EQ(c.expected, GyroCorrect(src, dst, c.euler, RotSeq_ZYX, c.threshold, logo, RotSeq_ZYX));
        // Only refused calls are checked for an untouched destination; successful ones have
        // overwritten it.
        if (c.expected != 0) EXPECT_EQ(0.0, cv::norm(dst, untouched, cv::NORM_INF));
    }
}

TEST(GyroCorrectImage, ZeroAnglesCopyTheInterior) {
    const cv::Mat src = NoisyPicture(64, 32, CV_8UC3);
    cv::Mat dst(src.size(), src.type(), cv::Scalar::all(0));
    const double euler[3] = {0, 0, 0}, logo[2] = {0, 0};
    ASSERT_EQ(0, GyroCorrect(src, dst, euler, RotSeq_ZYX, 0.0, logo, RotSeq_ZYX));
    // The one-pixel border is left out, so only the interior must match the source exactly.
    const cv::Rect interior(1, 1, src.cols - 2, src.rows - 2);
    EXPECT_EQ(0.0, cv::norm(src(interior), dst(interior), cv::NORM_INF));
}

// One destination is reused across all calls. An empty source or destination, a height or width of
// 1, a size mismatch (41 wide) and non-8-bit pixels each give GYRO_BAD_PICTURE. Missing angles
// give GYRO_NO_ANGLES.
TEST(GyroCorrectImage, ResultCodes) {
    const cv::Mat src = NoisyPicture(40, 20, CV_8UC3);
    cv::Mat dst(src.size(), src.type());
    const double euler[3] = {0, 10, 5}, noLogo[2] = {0, 0}, logo[2] = {30, 5};
    cv::Mat empty, tiny(1, 40, CV_8UC3), narrow(20, 1, CV_8UC3), other(20, 41, CV_8UC3);
    cv::Mat floats(20, 40, CV_32FC3);
    const auto bad = static_cast<enumRotSeq>(6);
    EXPECT_EQ(GYRO_BAD_PICTURE, GyroCorrect(empty, dst, euler, RotSeq_ZYX, 0, noLogo, RotSeq_ZYX));
    EXPECT_EQ(GYRO_BAD_PICTURE, GyroCorrect(src, empty, euler, RotSeq_ZYX, 0, noLogo, RotSeq_ZYX));
    EXPECT_EQ(GYRO_BAD_PICTURE, GyroCorrect(tiny, tiny, euler, RotSeq_ZYX, 0, noLogo, RotSeq_ZYX));
    EXPECT_EQ(GYRO_BAD_PICTURE, GyroCorrect(narrow, narrow, euler, RotSeq_ZYX, 0, noLogo, RotSeq_ZYX));
    EXPECT_EQ(GYRO_BAD_PICTURE, GyroCorrect(src, other, euler, RotSeq_ZYX, 0, noLogo, RotSeq_ZYX));
    EXPECT_EQ(GYRO_BAD_PICTURE, GyroCorrect(floats, floats, euler, RotSeq_ZYX, 0, noLogo, RotSeq_ZYX));
    EXPECT_EQ(GYRO_BAD_PICTURE, GyroAntiCorrect(empty, dst, euler, RotSeq_ZYX, 0, noLogo, RotSeq_ZYX));
    EXPECT_EQ(GYRO_NO_ANGLES, GyroCorrect(src, dst, nullptr, RotSeq_ZYX, 0, noLogo, RotSeq_ZYX));
    EXPECT_EQ(GYRO_NO_ANGLES, GyroAntiCorrect(src, dst, nullptr, RotSeq_ZYX, 0, noLogo, RotSeq_ZYX));
    // Levelling rejects an unknown sequence, but unlevelling accepts it, as the next line shows.
    EXPECT_EQ(GYRO_BAD_SEQUENCE, GyroCorrect(src, dst, euler, bad, 0, noLogo, RotSeq_ZYX));
    EXPECT_EQ(0, GyroAntiCorrect(src, dst, euler, bad, 0, noLogo, RotSeq_ZYX));  // read as XYZ
    // The logo sequence is validated only when a logo position is given; with {0, 0} the bad value
    // is accepted.
    EXPECT_EQ(GYRO_BAD_LOGO_SEQUENCE, GyroCorrect(src, dst, euler, RotSeq_ZYX, 0, logo, bad));
    EXPECT_EQ(0, GyroCorrect(src, dst, euler, RotSeq_ZYX, 0, noLogo, bad));  // no logo: unused
}

// A logo at exactly (width/2, height/2) = (60, 30) gives the same pixels as {0, 0}, while one
// pixel to the right changes the output.
TEST(GyroCorrectImage, LogoAtTheCentreMeansNoLogo) {
    const cv::Mat src = pwtest::smoothPanorama(120, 60);
    const double euler[3] = {0, 12, -7};
    const double none[2] = {0, 0}, centre[2] = {60, 30}, beside[2] = {61, 30};
    cv::Mat a(src.size(), src.type()), b(src.size(), src.type()), c(src.size(), src.type());
    ASSERT_EQ(0, GyroCorrect(src, a, euler, RotSeq_ZYX, 3, none, RotSeq_ZYX));
    ASSERT_EQ(0, GyroCorrect(src, b, euler, RotSeq_ZYX, 3, centre, RotSeq_ZYX));
    ASSERT_EQ(0, GyroCorrect(src, c, euler, RotSeq_ZYX, 3, beside, RotSeq_ZYX));
    EXPECT_EQ(0.0, cv::norm(a, b, cv::NORM_INF));
    EXPECT_GT(cv::norm(a, c, cv::NORM_INF), 0.0);
}

// For 1, 3 and 4 channels, levelling into the source's own buffer must equal levelling into a
// separate one, so writing results cannot corrupt pixels still to be read. The last check shows
// the picture really changed.
TEST(GyroCorrectImage, WorksInPlaceAndOnAnyChannelCount) {
    const double euler[3] = {0, 8, 15}, logo[2] = {30, 12};
    for (int type : {CV_8UC1, CV_8UC3, CV_8UC4}) {
        SCOPED_TRACE(type);
        const cv::Mat src = NoisyPicture(90, 45, type);
        cv::Mat separate(src.size(), type);
        ASSERT_EQ(0, GyroCorrect(src, separate, euler, RotSeq_YXZ, 0, logo, RotSeq_ZYX));
        cv::Mat inPlace = src.clone();
        ASSERT_EQ(0, GyroCorrect(inPlace, inPlace, euler, RotSeq_YXZ, 0, logo, RotSeq_ZYX));
        EXPECT_EQ(0.0, cv::norm(separate, inPlace, cv::NORM_INF));
        EXPECT_GT(cv::norm(separate, src, cv::NORM_INF), 0.0);
    }
}

// A smooth panorama keeps the loss from resampling twice small. PSNR below 30 after levelling
// shows the picture turned, and at least 30 after unlevelling shows the round trip comes back
// close, not exact.
TEST(GyroCorrectImage, UnlevellingUndoesLevellingForEverySequence) {
    const cv::Mat src = pwtest::smoothPanorama(400, 200);
    const double euler[3] = {25, 14, -9}, logo[2] = {310, 120};
    for (enumRotSeq seq : kSequences) {
        SCOPED_TRACE(seq);
        cv::Mat levelled(src.size(), src.type()), restored(src.size(), src.type());
        ASSERT_EQ(0, GyroCorrect(src, levelled, euler, seq, 3.0, logo, RotSeq_ZYX));
        EXPECT_LT(cv::PSNR(src, levelled), 30.0);  // the picture did turn
        ASSERT_EQ(0, GyroAntiCorrect(levelled, restored, euler, seq, 3.0, logo, RotSeq_ZYX));
        EXPECT_GE(cv::PSNR(src, restored), 30.0);
    }
}

// A work folder with a camera file and a finished panorama of known
// attitude: lens 1's angles become the panorama's (state 0).
class GyroFile : public ::testing::Test {
protected:
    // Four lenses are described and only lens 1 gets angles and a sequence. UpdateEulerVectInfo
    // takes one position pair per lens, and mosaic.jpg is then written with state 0 and that
    // record.
    void SetUp() override {
        pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 160, 120);
        spec.maker.gyroCorrectState = 0;
        spec.maker.lensEulerAngles[1] = {{{0, 1}, {120, 10}, {-85, 10}}};
        spec.maker.lensRotationSequence[1] = RotSeq_ZYX;
        record_ = pwtest::writeSplitCameraFile(dir_.folder(), spec);
        const uint16_t positions[4][2] = {{100, 100}, {300, 100}, {500, 100}, {700, 100}};
        ASSERT_EQ(0, UpdateEulerVectInfo(record_, positions));
        original_ = pwtest::smoothPanorama(400, 200);
        ASSERT_EQ(0, pwtest::writeFinishedPanorama(dir_.folder(), "mosaic.jpg", original_, record_));
    }
    // record_ is owned by the fixture and freed here through its address.
    void TearDown() override { vmFreeMakerNoteParam(&record_); }

    std::string path(const char* name) const { return dir_.file(name); }

    // Gives the gyro state stored in a file's metadata, or the negated return code when it cannot
    // be read.
    int stateOf(const char* name) const {
        double angles[3], logo[2];
        int seq = 0, state = -1;
        const int rc = GetEulerInfoFromPano(path(name).c_str(), angles, &seq, logo, &state);
        return rc == 0 ? state : -rc;
    }

    // Temporary work folder; path() builds file names inside it.
    pwtest::TempDir dir_;
    tagMarkerNote* record_ = nullptr;
    // The pixels written as mosaic.jpg, kept for pixel and PSNR comparisons.
    cv::Mat original_;
};

TEST_F(GyroFile, LevelsAndRestoresWithTheMetadata) {
    // The file form of levelling takes only a threshold; angles, sequence and logo come from the
    // panorama's metadata.
    ASSERT_EQ(0, GyroCorrect(path("mosaic.jpg").c_str(), path("level.jpg").c_str(), 3.0));
    // The output is marked state 1, and the source keeps state 0.
    EXPECT_EQ(1, stateOf("level.jpg"));
    EXPECT_EQ(0, stateOf("mosaic.jpg"));

    // EXIF and trailer come along.
    unsigned char* thumb = nullptr;
    unsigned thumbLen = 0;
    ASSERT_EQ(0, GetThumbInfoFromFile(path("level.jpg").c_str(), &thumb, &thumbLen));
    // The thumbnail embedded in the output must equal the MergeThumb.vm file in the folder byte
    // for byte.
    EXPECT_EQ(pwtest::readFileBytes(path("MergeThumb.vm")), pwtest::Bytes(thumb, thumb + thumbLen));
    std::free(thumb);
    unsigned char* exif = nullptr;
    unsigned exifLen = 0;
    ASSERT_EQ(0, GetExifInfoFromFile(path("level.jpg").c_str(), &exif, &exifLen));
    tagMarkerNote* levelled = getMarkerInfoForApp(exif, exifLen);
    std::free(exif);
    ASSERT_NE(nullptr, levelled);
    // The Euler angles are copied byte for byte; state 1, not zeroed angles, records the
    // levelling.
    EXPECT_EQ(0, std::memcmp(record_->eulerAngles, levelled->eulerAngles, sizeof levelled->eulerAngles));
    vmFreeMakerNoteParam(&levelled);
    int w = 0, h = 0;
    ASSERT_EQ(0, GetSizeInfoFromPano(path("level.jpg").c_str(), &w, &h));
    EXPECT_EQ(400, w);
    EXPECT_EQ(200, h);

    // The camera's nadir (the original's bottom row) lies away from the
    // bottom centre of the levelled panorama, where GetLogoPos finds it.
    double uv[2];
    ASSERT_EQ(0, GetLogoPos(path("level.jpg").c_str(), uv));
    EXPECT_GT(std::fabs(uv[0] - 0.5) + std::fabs(uv[1] - 1.0), 0.01);
    const cv::Mat levelledPicture = cv::imread(path("level.jpg"));
    // Scaling by w - 1 and h - 1 makes uv 1.0 land on the last row or column, and cvRound picks
    // the nearest pixel.
    const cv::Point nadir(cvRound(uv[0] * (w - 1)), cvRound(uv[1] * (h - 1)));
    const cv::Vec3b atNadir = levelledPicture.at<cv::Vec3b>(nadir);
    const cv::Vec3b originalNadir = original_.at<cv::Vec3b>(h - 1, w / 2);
    // Six grey levels of slack per channel absorb the JPEG round trip and resampling.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(originalNadir[k], atNadir[k], 6) << k;

    // Unlevelling a file needs no threshold and brings the state back to 0.
    ASSERT_EQ(0, GyroAntiCorrect(path("level.jpg").c_str(), path("back.jpg").c_str()));
    EXPECT_EQ(0, stateOf("back.jpg"));
    const cv::Mat restored = cv::imread(path("back.jpg"));
    EXPECT_LT(cv::PSNR(original_, levelledPicture), 30.0);
    EXPECT_GE(cv::PSNR(original_, restored), 30.0);
}

// Unlevelling a state-0 panorama and levelling a state-1 one are both refused. A threshold of 0
// makes sure the tilt itself never decides.
TEST_F(GyroFile, RefusesWhatTheStateForbids) {
    const pwtest::Bytes before = pwtest::readFileBytes(path("mosaic.jpg"));
    EXPECT_EQ(GYRO_STATE_FORBIDS, GyroAntiCorrect(path("mosaic.jpg").c_str(), path("x.jpg").c_str()));
    ASSERT_EQ(0, GyroCorrect(path("mosaic.jpg").c_str(), path("level.jpg").c_str(), 0.0));
    EXPECT_EQ(GYRO_STATE_FORBIDS, GyroCorrect(path("level.jpg").c_str(), path("y.jpg").c_str(), 0.0));
    // Levelling in place replaces the panorama only with a complete result.
    ASSERT_EQ(0, GyroCorrect(path("mosaic.jpg").c_str(), path("mosaic.jpg").c_str(), 0.0));
    EXPECT_EQ(1, stateOf("mosaic.jpg"));
    EXPECT_NE(before, pwtest::readFileBytes(path("mosaic.jpg")));
    // access with F_OK fails when the file does not exist, so the refused calls created no output.
    for (const char* name : {"x.jpg", "y.jpg"}) EXPECT_NE(0, access(path(name).c_str(), F_OK)) << name;
}

TEST_F(GyroFile, SmallTiltsAndFileAccessWriteNothing) {
    // Threshold 20 is above the fixture's tilt, so nothing is levelled and a.jpg must not appear.
    EXPECT_EQ(GYRO_NOTHING_TO_LEVEL, GyroCorrect(path("mosaic.jpg").c_str(), path("a.jpg").c_str(), 20.0));
    EXPECT_EQ(GYRO_FILE_ACCESS, GyroCorrect(path("none.jpg").c_str(), path("b.jpg").c_str(), 0.0));
    EXPECT_EQ(GYRO_FILE_ACCESS, GyroAntiCorrect(path("none.jpg").c_str(), path("b.jpg").c_str()));
    // An output path that is a folder cannot be written: the complete result
    // cannot be renamed over it (5505), and the folder stays.
    ASSERT_EQ(0, mkdir(path("folder.jpg").c_str(), 0755));
    EXPECT_EQ(5505, GyroCorrect(path("mosaic.jpg").c_str(), path("folder.jpg").c_str(), 0.0));
    EXPECT_TRUE(std::filesystem::is_directory(path("folder.jpg")));
    // A name beginning with "folder.jpg." would be a leftover partial result; rfind with position
    // 0 is a prefix test.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_NE(entry.path().filename().string().rfind("folder.jpg.", 0), 0u) << entry.path();  // no partial file
    // An output extension no encoder knows.
    EXPECT_EQ(GYRO_FILE_ACCESS, GyroCorrect(path("mosaic.jpg").c_str(), path("c.unknown").c_str(), 0.0));
    // A picture that cannot be decoded: its metadata without image data.
    pwtest::Bytes broken = pwtest::readFileBytes(path("mosaic.jpg"));
    unsigned app0Pos, app0Len, dataPos, dataLen;
    // FindImgData locates the image data, and cutting the bytes at dataPos keeps only the metadata
    // before it.
    ASSERT_EQ(0, FindImgData(broken.data(), unsigned(broken.size()), &app0Pos, &app0Len, &dataPos, &dataLen));
    broken.resize(dataPos);
    pwtest::writeFileBytes(path("broken.jpg"), broken);
    EXPECT_EQ(GYRO_FILE_ACCESS, GyroCorrect(path("broken.jpg").c_str(), path("d.jpg").c_str(), 0.0));
    for (const char* name : {"a.jpg", "b.jpg", "c.unknown", "d.jpg"})
        EXPECT_NE(0, access(path(name).c_str(), F_OK)) << name;
    double uv[2];
    EXPECT_EQ(GYRO_FILE_ACCESS, GetLogoPos(path("none.jpg").c_str(), uv));
}

// An unlevelled panorama reports exactly the bottom centre, (0.5, 1.0).
TEST_F(GyroFile, LogoPositionOfAnUnlevelledOrUntiltedPanorama) {
    double uv[2] = {-1, -1};
    ASSERT_EQ(0, GetLogoPos(path("mosaic.jpg").c_str(), uv));
    EXPECT_EQ(0.5, uv[0]);
    EXPECT_EQ(1.0, uv[1]);

    // State 1, zero angles, no logo position: exactly the bottom centre.
    tagMarkerNote flat = *record_;
    std::memset(flat.eulerAngles, 0, sizeof flat.eulerAngles);
    flat.logoPosition[0] = flat.logoPosition[1] = 0;
    flat.gyroCorrectState = 1;
    ASSERT_EQ(0, pwtest::writeFinishedPanorama(dir_.folder(), "flat.jpg", original_, &flat));
    ASSERT_EQ(0, GetLogoPos(path("flat.jpg").c_str(), uv));
    EXPECT_EQ(0.5, uv[0]);
    EXPECT_EQ(1.0, uv[1]);
}

}  // namespace
