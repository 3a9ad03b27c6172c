/*
 * Tests the nadir-logo module. AddLogo2Img blends a BGRA strip into the bottom rows of a BGR
 * panorama. The strip's aspect gives an angle, truncated to whole degrees, of 360 * strip height /
 * strip width, and the band has panorama height * degrees / 180 rows. GenerateLogo_reld builds
 * such a strip from a round logo, and tuxiangAdd blends one picture onto another. Strips are
 * written as solid-colour PNGs into a temporary folder, and each refusal is checked to leave the
 * panorama unchanged.
 */
#include "imagecore/nadir_logo.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>

#include "testsupport/temp_dir.h"

namespace {

class NadirLogoTest : public ::testing::Test {
protected:
    // Writes a solid BGRA picture of the given size and colour, to be used as a strip.
    std::string writeStrip(const std::string& name, int width, int height, const cv::Scalar& bgra) {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(cv::imwrite(path, cv::Mat(height, width, CV_8UC4, bgra)));
        return path;
    }
    static cv::Mat panorama(int width, int height) {
        cv::Mat p(height, width, CV_8UC3);
        cv::randu(p, cv::Scalar::all(0), cv::Scalar::all(256));
        return p;
    }
    // Passes the Mat's real row step, which can be larger than 3 * width for a view.
    static int paste(cv::Mat& p, const std::string& strip) {
        return AddLogo2Img(p.data, p.cols, p.rows, static_cast<int>(p.step[0]), strip.c_str());
    }
    pwtest::TempDir dir_;
};

TEST_F(NadirLogoTest, OpaqueStripCoversExactlyTheBottomRows) {
    struct Case {
        int stripW, stripH, panoW, panoH, band;
    };
    // 800 x 77 gives 360 * 77 / 800 = 34.65 degrees.
    const Case cases[] = {
        {800, 80, 800, 400, 80},  // 36 degrees: the bottom fifth
        {800, 77, 800, 400, 75},  // trunc(34.65) = 34 degrees: 400 * 34 / 180 = 75 rows
    };
    for (const Case& c : cases) {
        const std::string strip = writeStrip("opaque.png", c.stripW, c.stripH, cv::Scalar(10, 20, 30, 255));
        cv::Mat p = panorama(c.panoW, c.panoH);
        const cv::Mat before = p.clone();
        // Alpha 255 means the band is replaced by the strip colour and nothing above it is
        // touched.
        ASSERT_EQ(paste(p, strip), kLogoBlended);
        const int top = c.panoH - c.band;
        EXPECT_EQ(cv::norm(p.rowRange(0, top), before.rowRange(0, top), cv::NORM_INF), 0.0);
        cv::Mat expected(c.band, c.panoW, CV_8UC3, cv::Scalar(10, 20, 30));
        EXPECT_EQ(cv::norm(p.rowRange(top, c.panoH), expected, cv::NORM_INF), 0.0) << c.stripH;
    }
}

TEST_F(NadirLogoTest, TransparentStripChangesNothingAndRowStepIsHonoured) {
    // Alpha 0 everywhere: blending must leave every byte as it was.
    const std::string strip = writeStrip("clear.png", 400, 40, cv::Scalar(255, 255, 255, 0));
    cv::Mat wide = panorama(420, 200);
    // p is a view into wide, so the paste must follow the step of 1260 bytes and keep off columns
    // 400..419.
    cv::Mat p = wide.colRange(0, 400);  // rows 420 * 3 bytes apart
    const cv::Mat before = wide.clone();
    ASSERT_EQ(paste(p, strip), kLogoBlended);
    // The whole of wide is compared, so a write into the last 20 columns would fail too.
    EXPECT_EQ(cv::norm(wide, before, cv::NORM_INF), 0.0);
}

TEST_F(NadirLogoTest, HalfAlphaBlendsInSinglePrecision) {
    const std::string strip = writeStrip("half.png", 360, 36, cv::Scalar(200, 0, 100, 51));
    cv::Mat p(180, 360, CV_8UC3, cv::Scalar(100, 50, 0));
    ASSERT_EQ(paste(p, strip), kLogoBlended);
    // 51 / 255 is 0.2 in float; the first channel gives 100 * 0.8 + 200 * 0.2, about 120,
    // truncated as the blend computes it.
    const float alpha = static_cast<float>(51 / 255.0);
    const auto blend = [&](int d, int s) { return static_cast<int>(d * (1.0f - alpha) + s * alpha); };
    EXPECT_EQ(p.at<cv::Vec3b>(179, 0), cv::Vec3b(blend(100, 200), blend(50, 0), blend(0, 100)));
}

TEST_F(NadirLogoTest, RefusalsLeaveThePanoramaUntouched) {
    cv::Mat p = panorama(100, 50);
    const cv::Mat before = p.clone();
    // Each refusal has its own return code.
    EXPECT_EQ(paste(p, dir_.file("missing.png")), kLogoStripNotLoaded);
    const std::string noAlpha = dir_.file("bgr.png");
    cv::imwrite(noAlpha, cv::Mat(10, 100, CV_8UC3, cv::Scalar::all(9)));
    // A 3-channel strip is refused for lack of alpha.
    EXPECT_EQ(paste(p, noAlpha), kLogoStripWithoutAlpha);
    // 8000 x 20: 0 degrees, no band; 100 x 30: 108 degrees, taller than the nadir allows.
    EXPECT_EQ(paste(p, writeStrip("flat.png", 8000, 20, cv::Scalar::all(255))), kLogoStripDoesNotFit);
    EXPECT_EQ(paste(p, writeStrip("tall.png", 100, 30, cv::Scalar::all(255))), kLogoStripDoesNotFit);
    // 1 degree on a panorama of 100 rows: 100 * 1 / 180 = 0 rows.
    EXPECT_EQ(paste(p, writeStrip("thin.png", 360, 1, cv::Scalar::all(255))), kLogoStripDoesNotFit);
    const std::string good = writeStrip("good.png", 100, 10, cv::Scalar::all(255));
    // A row step of 299 bytes is below 3 * 100 and is refused.
    EXPECT_EQ(AddLogo2Img(p.data, 100, 50, 299, good.c_str()), kLogoStripDoesNotFit);  // step below 3 * w
    // A null panorama is refused with the same code.
    EXPECT_EQ(AddLogo2Img(nullptr, 100, 50, 300, good.c_str()), kLogoStripDoesNotFit);
    // None of the refusals may have written a pixel.
    EXPECT_EQ(cv::norm(p, before, cv::NORM_INF), 0.0);
}

TEST_F(NadirLogoTest, GeneratedStripSamplesTheLogoRing) {
    // Logo: left half red, right half blue, opaque, 3 channels (gets alpha 255).
    cv::Mat logo(200, 200, CV_8UC3, cv::Scalar(0, 0, 255));
    logo.colRange(100, 200).setTo(cv::Scalar(255, 0, 0));
    const std::string logoPath = dir_.file("logo.png"), stripPath = dir_.file("strip.png");
    cv::imwrite(logoPath, logo);
    // 720 x 72 gives 360 * 72 / 720 = 36 degrees.
    ASSERT_TRUE(GenerateLogo_reld_if(logoPath.c_str(), stripPath.c_str(), 720, 72));  // 36 degrees
    const cv::Mat strip = cv::imread(stripPath, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(strip.type(), CV_8UC4);
    ASSERT_EQ(strip.size(), cv::Size(720, 72));
    // Last row: the logo centre; row 0: the ring of radius 100 (partly outside: transparent).
    EXPECT_EQ(strip.at<cv::Vec4b>(71, 360)[3], 255);
    // Column 0 looks straight down (+y) from the centre; a quarter turn later (column ~180)
    // the direction is -x (red half), three quarters later +x (blue half).
    EXPECT_EQ(strip.at<cv::Vec4b>(40, 180), cv::Vec4b(0, 0, 255, 255));
    // Both samples lie on row 40, between the centre and the ring.
    EXPECT_EQ(strip.at<cv::Vec4b>(40, 540), cv::Vec4b(255, 0, 0, 255));
}

TEST_F(NadirLogoTest, GenerationRefusals) {
    const std::string logoPath = dir_.file("logo.png"), stripPath = dir_.file("strip.png");
    cv::imwrite(logoPath, cv::Mat(50, 50, CV_8UC3, cv::Scalar::all(80)));
    EXPECT_FALSE(GenerateLogo_reld(dir_.file("missing.png").c_str(), stripPath.c_str(), 720, 72));
    // A strip height of 1 is refused.
    EXPECT_FALSE(GenerateLogo_reld(logoPath.c_str(), stripPath.c_str(), 720, 1));    // H below 2
    // 720 x 180 gives 90 degrees and is refused.
    EXPECT_FALSE(GenerateLogo_reld(logoPath.c_str(), stripPath.c_str(), 720, 180));  // 90 degrees
    // 8000 x 20 gives 0.9 degrees, truncated to 0, and is refused.
    EXPECT_FALSE(GenerateLogo_reld(logoPath.c_str(), stripPath.c_str(), 8000, 20));  // 0 degrees
    // No refused call may leave a strip file behind.
    EXPECT_FALSE(std::filesystem::exists(stripPath));
    // A folder that does not exist makes the write fail.
    EXPECT_FALSE(GenerateLogo_reld(logoPath.c_str(), dir_.file("no/dir/s.png").c_str(), 720, 72));
}

TEST(TuxiangAdd, RefusesMismatchedPictures) {
    cv::Mat dst(4, 4, CV_8UC3, cv::Scalar::all(1));
    cv::Mat src(4, 5, CV_8UC4, cv::Scalar::all(255));
    IplImage d = cvIplImage(dst), s = cvIplImage(src);
    // The sizes differ (4 x 4 against 4 x 5), so dst must stay unchanged.
    tuxiangAdd(&d, &s);
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 1, 1));
    cv::Mat same(4, 4, CV_8UC4, cv::Scalar(9, 8, 7, 255));
    IplImage o = cvIplImage(same);
    // The same size and full alpha copy the BGR values of the source into dst.
    tuxiangAdd(&d, &o);
    EXPECT_EQ(dst.at<cv::Vec3b>(3, 3), cv::Vec3b(9, 8, 7));
}

}  // namespace
