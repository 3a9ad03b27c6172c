// Vignetting removal: response curves, inverse lookup, round trip through a
// lens falloff, and the safety of initialisation and correction.
#include "photometric/vignetting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "photometric/response_curves.h"
#include "testsupport/lens_falloff.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Circle of a lens record: picture size, centre and radius in pixels.
struct LensCircle {
    int width, height, centreX, centreY, radius;
};

// Fresh folder for lens files, removed with the fixture.
class VignettingTest : public ::testing::Test {
protected:
    // Releases the tables after every test, even one ended early by an ASSERT, so the next test's
    // initialisation starts from nothing.
    void TearDown() override { release_AnjiaoResource_3Way_crf(); }

    // Writes a lens record: little-endian ints at 0, 4, 24, 28, 32.
    void writeLensFile(const std::string& name, const LensCircle& c, size_t bytes = 36) {
        // The vector is at least 36 bytes, so put never writes past its end, yet only the first
        // bytes bytes reach the file; a smaller bytes gives a truncated record.
        std::vector<unsigned char> record(std::max<size_t>(bytes, 36), 0);
        const auto put = [&](size_t at, int32_t v) {
            // Byte i takes bits 8i..8i+7 of the value taken as unsigned, so a negative radius such
            // as -5 is written as its two's-complement bytes FB FF FF FF.
            for (int i = 0; i < 4; ++i) record[at + i] = static_cast<unsigned char>(uint32_t(v) >> (8 * i));
        };
        put(0, c.width);
        put(4, c.height);
        put(24, c.centreX);
        put(28, c.centreY);
        put(32, c.radius);
        // The temporary ofstream is closed at the end of this statement, so the record is on disk
        // before any initialisation reads it.
        std::ofstream(dir_ + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(bytes));
    }

    // temp_ is declared before dir_ and so is built first; dir_'s initialiser reads its folder.
    pwtest::TempDir temp_;
    const std::string dir_ = temp_.folder();
};

void correct(bool v4, cv::Mat& picture, int camera) {
    // The IplImage header shares the Mat's pixels, so the correction writes straight into picture.
    IplImage header = cvIplImage(picture);
    if (v4)
        V4_anjiao_correct_fast_Ipl(&header, camera);
    else
        anjiao_correct_fast_Ipl_3Way(&header, camera);
}

bool initOne(bool v4, const std::string& dir, bool yh, int camera, int hw) {
    return v4 ? V4_Anjiao_init_a_camera_CRF(dir.c_str(), yh, camera, hw)
              : Anjiao_init_a_camera_CRF_Way(dir.c_str(), yh, camera, hw);
}

bool initAll(bool v4, const std::string& dir, int count, int hw) {
    return v4 ? V4_Anjiao_init_all_camera_CRF(dir.c_str(), true, count, hw)
              : Anjiao_init_all_camera_3Way_CRF(dir.c_str(), true, count, hw);
}

// hw 1 selects the hiV100 curve of the chosen family; any other value selects hiV200.
const double* curveFor(bool v4, int hw) {
    if (hw == 1) return v4 ? V4_G_CRF_377_SV_195_hiV100 : G_CRF_377_SV_195_hiV100;
    return v4 ? V4_G_CRF_377_SV_195_hiV200 : G_CRF_377_SV_195_hiV200;
}

int distanceOf(int x, int y, const LensCircle& c) {
    const float dx = float(x) - float(c.centreX), dy = float(y) - float(c.centreY);
    // Truncated distance: an offset of (3, 4) gives 5, and one of (1, 1) gives 1.
    return int(std::sqrt(dy * dy + dx * dx));
}

TEST(ResponseCurves, StrictlyIncreasingThroughTheMeasuredEntries) {
    struct Entry {
        int index;
        double v100, v200, v4;
    };
    const Entry measured[] = {{0, 0.0132, 0.0125206104, 0.03740117}, {1, 0.0153, 0.0164679624, 0.03963329},
                              {2, 0.0179, 0.020466648, 0.04199862},  {32, 0.1839, 0.125160202, 0.1769508},
                              {64, 0.3848, 0.385515153, 0.3700802},  {96, 0.6441, 0.675797939, 0.6339238},
                              {127, 0.9808, 0.977731228, 0.9869813}, {128, 0.993, 0.992409408, 1.0},
                              {160, 1.4927, 1.65998757, 1.515895},   {192, 2.3748, 2.63099432, 2.423509},
                              {224, 4.0578, 4.51601839, 4.041068},   {253, 7.0428, 13.8780098, 6.452282},
                              {254, 7.2763, 16.1120262, 6.555123},   {255, 7.5226, 18.7050934, 6.659602}};
    // EXPECT_EQ on doubles: the tables must hold exactly these literals.
    for (const Entry& e : measured) {
        EXPECT_EQ(G_CRF_377_SV_195_hiV100[e.index], e.v100) << e.index;
        EXPECT_EQ(G_CRF_377_SV_195_hiV200[e.index], e.v200) << e.index;
        EXPECT_EQ(V4_G_CRF_377_SV_195_hiV200[e.index], e.v4) << e.index;
    }
    for (const double* curve :
         {G_CRF_377_SV_195_hiV100, G_CRF_377_SV_195_hiV200, V4_G_CRF_377_SV_195_hiV200, V4_G_CRF_377_SV_195_hiV100})
        for (int i = 1; i < 256; ++i) ASSERT_GT(curve[i], curve[i - 1]) << i;
    for (int i = 0; i < 256; ++i) {
        const double scaled = G_CRF_377_SV_195_hiV100[i] * 10000.0;
        // Every hiV100 entry has at most four decimals: times 10000 it lies within 1e-6 of an
        // integer.
        EXPECT_NEAR(scaled, std::round(scaled), 1e-6) << "four decimals at " << i;
    }
    // V4: growth of about 1.0597 per level at the dark end, 1.0159 at the bright end.
    EXPECT_NEAR(V4_G_CRF_377_SV_195_hiV200[10] / V4_G_CRF_377_SV_195_hiV200[9], 1.0597, 0.01);
    EXPECT_NEAR(V4_G_CRF_377_SV_195_hiV200[250] / V4_G_CRF_377_SV_195_hiV200[249], 1.0159, 0.002);
    // Three-way, other hardware: the sharp rise sits in the last ten entries.
    const double* c200 = G_CRF_377_SV_195_hiV200;
    // Mean logarithmic growth per level over the last ten entries, compared with the 21 before
    // them; the last stretch must be more than three times as steep.
    const double lastTenGrowth = std::log(c200[255] / c200[245]) / 10;
    const double before = std::log(c200[245] / c200[224]) / 21;
    EXPECT_GT(lastTenGrowth, 3 * before);
}

TEST(LookBrightFromEnergy, InterpolatesBetweenNeighbours) {
    const double* c = G_CRF_377_SV_195_hiV100;
    struct Case {
        double energy;
        int start;
        double expected;
    };
    // The lookup inverts the curve: energy between two entries is interpolated linearly, so
    // halfway between c[100] and c[101] gives 100.5; energy above c[255] gives 255 and energy at
    // or below c[0] gives 0.
    const Case cases[] = {
        {c[255] * 1.001, 0, 255.0},  // above the curve
        {c[0] * 0.5, 0, 0.0},        // below the first entry
        {c[0], 0, 0.0},
        {c[128], 0, 128.0},                 // exact entry
        {(c[100] + c[101]) / 2, 0, 100.5},  // halfway
        {c[100] + 0.25 * (c[101] - c[100]), 0, 100.25},
        {c[200], 200, 200.0},  // search from the input value
        {(c[200] + c[201]) / 2, 200, 200.5},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(Look_bright_from_energy_double(c, k.energy, k.start), k.expected, 1e-9)
            << k.energy << " from " << k.start;
    // The two-argument call must equal the call that searches from 0.
    EXPECT_EQ(Look_bright_from_energy_double(c, c[77] * 1.0001), Look_bright_from_energy_double(c, c[77] * 1.0001, 0));

    // Neighbours closer than 1e-8: the upper index without interpolation.
    std::vector<double> flat(256);
    for (int i = 0; i < 256; ++i) flat[i] = i;
    // Entries 50 and 51 now differ by 5e-9, less than 1e-8, so energy between them gives 51
    // instead of an interpolated 50.4.
    flat[51] = 50.0 + 5e-9;
    EXPECT_EQ(Look_bright_from_energy_double(flat.data(), 50.0 + 2e-9), 51.0);
}

TEST_F(VignettingTest, FlatFieldRoundTripAndUntouchedOutsideCircle) {
    // A strip from the circle centre outwards covers every distance; the
    // circle ends before the strip does. The radii are those of real lenses,
    // where the falloff stays above one half.
    struct Case {
        bool v4;
        int hw;
        LensCircle circle;
    };
    // Each circle is centred at column 0, row 3 of a 6-row strip, so x runs along the radius: a
    // 1300-wide strip with radius 1200 covers distances 0 to about 1300, and its last hundred
    // columns lie outside the circle.
    const Case cases[] = {
        {false, 1, {1300, 6, 0, 3, 1200}},
        {false, 3, {1300, 6, 0, 3, 1200}},
        {true, 1, {2100, 6, 0, 3, 2000}},
        {true, 2, {2100, 6, 0, 3, 2000}},
    };
    const int levels[] = {12, 40, 90, 128, 180, 230, 245};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "v4 " << k.v4 << " hw " << k.hw);
        // Every case writes camera 0's file; the release at the end of the loop body lets the next
        // case load its own circle.
        writeLensFile("fc_yh_0.fc", k.circle);
        ASSERT_TRUE(initOne(k.v4, dir_, true, 0, k.hw));
        const double* crf = curveFor(k.v4, k.hw);
        for (int level : levels) {
            cv::Mat picture(k.circle.height, k.circle.width, CV_8UC3);
            for (int y = 0; y < picture.rows; ++y)
                for (int x = 0; x < picture.cols; ++x) {
                    const int d = distanceOf(x, y, k.circle);
                    const double f = d < k.circle.radius ? pwtest::lensFalloff(k.v4, d, k.circle.radius) : 1.0;
                    // The darkened value is the level's energy crf[level] times the falloff,
                    // turned back into a recorded value; outside the radius the falloff is 1, so
                    // those pixels hold the level itself.
                    const int dark = pwtest::recordedValue(crf, crf[level] * f);
                    picture.at<cv::Vec3b>(y, x) = cv::Vec3b(dark, dark, dark);
                }
            const cv::Mat darkened = picture.clone();
            correct(k.v4, picture, 0);
            int checked = 0;
            for (int y = 0; y < picture.rows; ++y)
                for (int x = 0; x < picture.cols; ++x) {
                    const cv::Vec3b in = darkened.at<cv::Vec3b>(y, x), out = picture.at<cv::Vec3b>(y, x);
                    if (distanceOf(x, y, k.circle) >= k.circle.radius) {
                        ASSERT_EQ(in, out) << "outside the circle at " << x;
                        continue;
                    }
                    // Pixels whose input is below 8, or whose output is 250 or above, are skipped;
                    // every other pixel inside the circle must come back within 2 of the level.
                    if (in[0] < 8 || out[0] >= 250) continue;
                    ++checked;
                    for (int c = 0; c < 3; ++c)
                        ASSERT_LE(std::abs(out[c] - level), 2) << "level " << level << " at x " << x;
                }
            // Guards against a level at which every pixel was skipped and nothing was checked.
            EXPECT_GT(checked, 0) << "level " << level;
        }
        release_AnjiaoResource_3Way_crf();
    }
}

TEST_F(VignettingTest, CentreValuesMoveAtMostOneLevelAndFourthChannelStays) {
    // Three-way falloff is 1.0124 at the centre: slightly darker before dither.
    writeLensFile("fc_yh_0.fc", {16, 16, 8, 8, 1000});
    ASSERT_TRUE(Anjiao_init_all_camera_3Way_CRF(dir_.c_str(), true, 1, 2));
    cv::Mat picture(16, 16, CV_8UC4);
    // Row-major filling gives every level 0..255 once, with a fourth channel of 255 - i that
    // differs from pixel to pixel.
    for (int i = 0; i < 256; ++i) picture.at<cv::Vec4b>(i / 16, i % 16) = cv::Vec4b(i, i, i, 255 - i);
    const cv::Mat before = picture.clone();
    correct(false, picture, 0);
    for (int i = 0; i < 256; ++i) {
        const cv::Vec4b out = picture.at<cv::Vec4b>(i / 16, i % 16);
        for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(out[c] - i), 1) << i;
        EXPECT_EQ(out[3], before.at<cv::Vec4b>(i / 16, i % 16)[3]);
    }
}

TEST_F(VignettingTest, V4StopsAtTheEndOfPositiveFalloff) {
    // Beyond d = 2332 the V4 falloff is not positive: those pixels stay.
    const LensCircle circle{2700, 2, 0, 1, 2650};
    writeLensFile("fc_yh_0.fc", circle);
    ASSERT_TRUE(V4_Anjiao_init_all_camera_CRF(dir_.c_str(), true, 1, 2));
    cv::Mat picture(circle.height, circle.width, CV_8UC3, cv::Scalar::all(60));
    correct(true, picture, 0);
    for (int x = 0; x < circle.width; ++x) {
        const int value = picture.at<cv::Vec3b>(0, x)[0];
        // Between 1000 and 2300 the pixels brighten, beyond 2340 they stay at 60; the columns
        // around the limit go unchecked.
        if (x > 1000 && x < 2300) EXPECT_GT(value, 60) << x;
        if (x > 2340) EXPECT_EQ(value, 60) << x;
    }
}

TEST_F(VignettingTest, UnusableLensFilesAndCamerasFailInitialisation) {
    struct Case {
        const char* what;
        LensCircle circle;
        size_t bytes;
        int camera;
        bool yh;
    };
    // A 20-byte file ends before offset 24, where centre and radius begin; the sizes, radii and
    // camera numbers listed each make initialisation fail for both families.
    const Case cases[] = {
        {"20-byte lens file", {64, 48, 32, 24, 20}, 20, 0, true},
        {"radius 0", {64, 48, 32, 24, 0}, 36, 0, true},
        {"negative radius", {64, 48, 32, 24, -5}, 36, 0, true},
        {"radius above 65535", {64, 48, 32, 24, 70000}, 36, 0, true},
        {"width 0", {0, 48, 32, 24, 20}, 36, 0, true},
        {"height above 65535", {64, 70000, 32, 24, 20}, 36, 0, true},
        {"camera 16", {64, 48, 32, 24, 20}, 36, 16, true},
        {"camera -1", {64, 48, 32, 24, 20}, 36, -1, true},
        {"no fc_ file", {64, 48, 32, 24, 20}, 36, 0, false},
    };
    for (const Case& k : cases)
        for (bool v4 : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.what << " v4 " << v4);
            // The folder is emptied and rebuilt for each case, so no lens file from an earlier
            // case remains.
            fs::remove_all(dir_);
            fs::create_directories(dir_);
            // A negative camera still writes camera 0's file, so only the camera number can cause
            // its failure; with yh false the initialisation does not find the fc_yh_ file written
            // here.
            writeLensFile("fc_yh_" + std::to_string(std::max(k.camera, 0)) + ".fc", k.circle, k.bytes);
            EXPECT_FALSE(initOne(v4, dir_, k.yh, k.camera, 2));
            cv::Mat picture(48, 64, CV_8UC3, cv::Scalar::all(100));
            correct(v4, picture, 0);
            // After the failure, correcting camera 0 must leave every byte at 100.
            EXPECT_EQ(cv::countNonZero(picture.reshape(1) != 100), 0);
        }
    int out[5] = {7, 7, 7, 7, 7};
    // A missing file returns 1, and the 7s written beforehand show the output was not written.
    EXPECT_EQ(ReadCircleInfo((dir_ + "missing.fc").c_str(), out), 1);
    EXPECT_EQ(out[0], 7);
    const std::string longDir(600, 'a');
    // A folder path of 600 characters must be refused.
    EXPECT_FALSE(Anjiao_init_a_camera_CRF_Way(longDir.c_str(), true, 0, 2));
}

TEST_F(VignettingTest, EachCameraKeepsItsOwnSizeAndWrongSizesStayUnchanged) {
    writeLensFile("fc_yh_0.fc", {64, 48, 32, 24, 30});
    writeLensFile("fc_yh_1.fc", {32, 24, 16, 12, 15});
    for (bool v4 : {false, true}) {
        SCOPED_TRACE(v4);
        ASSERT_TRUE(initAll(v4, dir_, 2, 2));
        cv::Mat big(48, 64, CV_8UC3, cv::Scalar::all(100));
        cv::Mat small(24, 32, CV_8UC3, cv::Scalar::all(100));
        // Each camera keeps its own picture size: a picture of the other camera's size is left
        // untouched, and only a matching size is corrected.
        correct(v4, small, 0);  // wrong size for camera 0
        EXPECT_EQ(cv::countNonZero(small.reshape(1) != 100), 0);
        correct(v4, big, 1);  // wrong size for camera 1
        EXPECT_EQ(cv::countNonZero(big.reshape(1) != 100), 0);
        correct(v4, small, 1);
        correct(v4, big, 0);
        EXPECT_GT(cv::countNonZero(small.reshape(1) != 100), 0);
        EXPECT_GT(cv::countNonZero(big.reshape(1) != 100), 0);
        // Called for both families; afterwards neither correction changes a picture.
        V4_release_AnjiaoResource_crf();
        cv::Mat after(48, 64, CV_8UC3, cv::Scalar::all(100));
        correct(v4, after, 0);  // released: nothing happens
        EXPECT_EQ(cv::countNonZero(after.reshape(1) != 100), 0);
    }
}

TEST_F(VignettingTest, AllCameraInitialisationStopsAtTheFirstFailure) {
    writeLensFile("fc_yh_0.fc", {64, 48, 32, 24, 30});
    // A count of 0 succeeds with nothing to load; a count of 2 loads camera 0 and then fails on
    // camera 1, whose file is missing, while camera 0 stays loaded.
    EXPECT_TRUE(Anjiao_init_all_camera_3Way_CRF(dir_.c_str(), true, 0, 2));
    EXPECT_FALSE(Anjiao_init_all_camera_3Way_CRF(dir_.c_str(), true, 2, 2));
    cv::Mat picture(48, 64, CV_8UC3, cv::Scalar::all(100));
    correct(false, picture, 0);  // camera 0 stays initialised
    EXPECT_GT(cv::countNonZero(picture.reshape(1) != 100), 0);
}

TEST(VignettingVersion, NamesTheWays) {
    EXPECT_STREQ(cvtAnJiaoVersion(2), "2.0.1");
    EXPECT_STREQ(cvtAnJiaoVersion(3), "3.0.1");
    EXPECT_STREQ(cvtAnJiaoVersion(4), "null");
}

}  // namespace
