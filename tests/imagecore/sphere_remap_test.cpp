/*
 * Checks the fisheye-to-band remap tables. A map built by the library is compared with an
 * independent closed form under several OpenCV thread counts. Its cache modes, its repeated-rows
 * repair of the band's lower edge, and the LensBandRemap applier (against plain cv::remap) are
 * also covered. Last comes a full round trip: a synthetic equirectangular scene is rendered
 * through the lens, turned as the stitch turns it, mapped back, and scored by PSNR against the
 * scene. The round trip also checks that mirrored, wrongly turned or transposed inputs score
 * clearly worse.
 */
#include "imagecore/sphere_remap.h"
#include "imagecore/rotation_matrix.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "testsupport/lens_renderer.h"
#include "testsupport/synthetic_scene.h"

namespace {

// The band map of a lens record worked out independently of the library:
// axis matrices multiplied out with cv::Matx, the lens polynomial evaluated
// directly.
cv::Point2d closedForm(const fisheyeC_t& lens, const double* c, double halfFovDeg, int row, int col) {
    // Rotations about x, y and z written out by hand, so the check does not share the library's
    // matrix code.
    auto X = [](double a) { return cv::Matx33d(1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)); };
    auto Y = [](double a) { return cv::Matx33d(std::cos(a), 0, -std::sin(a), 0, 1, 0, std::sin(a), 0, std::cos(a)); };
    auto Z = [](double a) { return cv::Matx33d(std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1); };
    const cv::Matx33d M = X(lens.yaw) * Y(lens.pitch) * Z(lens.roll);
    // For a half field of 97 degrees, a = -7 degrees and b = 187 degrees, so the band's columns
    // sweep 194 degrees of azimuth from b at column 0 to a at the last column.
    const double a = (90 - halfFovDeg) * CV_PI / 180, b = CV_PI - a;
    // Row height/2 lies on the equator (theta = pi/2), and row 0 gives theta = pi. With height
    // 400, row 100 gives 3 pi/4.
    const double theta = CV_PI / 2 - CV_PI * (row - lens.height / 2) / lens.height;
    const double phi = b + (a - b) * col / (lens.width - 1);
    // The world direction uses y for up. Multiplying by the transpose of M carries it into the
    // lens frame, whose axis is +z.
    const cv::Vec3d q =
        M.t() * cv::Vec3d(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
    const double d = std::hypot(q[0], q[1]);
    // Alpha is the angle from the lens axis. Directions behind the lens (negative z) take pi minus
    // the arcsine so alpha can exceed 90 degrees, and the clamp keeps rounding from pushing asin's
    // argument above 1.
    const double alpha = q[2] >= 0 ? std::asin(std::min(d, 1.0)) : CV_PI - std::asin(std::min(d, 1.0));
    // The image radius is a fifth-degree polynomial in alpha plus the constant c[5], scaled by the
    // lens radius.
    const double rho = lens.radius * (c[0] * alpha + c[1] * std::pow(alpha, 2) + c[2] * std::pow(alpha, 3) +
                                      c[3] * std::pow(alpha, 4) + c[4] * std::pow(alpha, 5) + c[5]);
    // The point lies at distance rho from the lens centre, in the direction of the ray's (x, y)
    // part.
    return {lens.centerX + q[0] * rho / d, lens.centerY + q[1] * rho / d};
}

fisheyeC_t lensRecord(int srcW, int srcH, int w, int h, int cx, int cy, int r, double yaw, double pitch, double roll) {
    // Value-initialised, so every field not set below starts at zero.
    fisheyeC_t lens{};
    lens.srcWidth = srcW;
    lens.srcHeight = srcH;
    lens.width = w;
    lens.height = h;
    lens.centerX = cx;
    lens.centerY = cy;
    lens.radius = r;
    lens.yaw = yaw;
    lens.pitch = pitch;
    lens.roll = roll;
    return lens;
}

// The source picture is 1500 x 2000, the band 431 x 400, the lens centre (752, 1003), the radius
// 1000, and yaw, pitch and roll are small angles in radians.
fisheyeC_t remapFixtureLens() { return lensRecord(1500, 2000, 431, 400, 752, 1003, 1000, 0.02, -0.035, 0.05); }

double kCoeffs[13] = {0.62, 0.004, -0.012, 0.001, -0.0002, 0.0005, 0, 0, 0, 0, 0, 0, 195};

class ThreadCount {
public:
    // Sets OpenCV's thread count for one scope. The destructor restores the old count even when an
    // ASSERT leaves the test early.
    explicit ThreadCount(int n) : saved_(cv::getNumThreads()) { cv::setNumThreads(n); }
    ~ThreadCount() { cv::setNumThreads(saved_); }

private:
    int saved_;
};

// Agreement within 1e-3 pixel at 1, 2 and 8 threads shows that splitting rows among workers does
// not change the table. The grid is sampled every 13th row and 11th column.
TEST(SphereRemapMap, MatchesTheClosedFormWithAnyThreadCount) {
    for (int threads : {1, 2, 8}) {
        ThreadCount scope(threads);
        fisheyeC_t lens = remapFixtureLens();
        cv::Mat map;
        openFisheyeC_Non180_Forremap(&lens, kCoeffs, 97, &map, kRemapBuild);
        ASSERT_EQ(map.type(), CV_32FC2);
        ASSERT_EQ(map.size(), cv::Size(431, 400));
        for (int row = 1; row < 400; row += 13) {
            for (int col = 0; col < 431; col += 11) {
                const cv::Point2d want = closedForm(lens, kCoeffs, 97, row, col);
                const cv::Point2f got = map.at<cv::Point2f>(row, col);
                ASSERT_NEAR(got.x, want.x, 1e-3) << threads << " threads, " << row << "," << col;
                ASSERT_NEAR(got.y, want.y, 1e-3) << threads << " threads, " << row << "," << col;
            }
        }
    }
}

TEST(SphereRemapMap, CacheModes) {
    // Clearing first stops a cache entry left by an earlier test from satisfying the reuse call
    // below.
    SF_openFisheyeC_Non180_Forremap_ZY();
    fisheyeC_t lens = remapFixtureLens();
    int marker = 0;
    lens.coeffTable = &marker;
    // Both the non-empty 3 x 3 Mat and the marker pointer show what a cache miss does: it empties
    // the output and leaves the lens record alone.
    cv::Mat map(3, 3, CV_8U);
    openFisheyeC_Non180_Forremap(&lens, kCoeffs, 97, &map, kRemapReuse);
    EXPECT_TRUE(map.empty());             // nothing cached yet
    EXPECT_EQ(lens.coeffTable, &marker);  // and the record untouched

    openFisheyeC_Non180_Forremap(&lens, kCoeffs, 97, &map, kRemapBuildAndCache);
    ASSERT_FALSE(map.empty());
    const cv::Point2f first = map.at<cv::Point2f>(200, 200);
    // Overwriting the returned map must not reach the cached table.
    map.at<cv::Point2f>(200, 200) = cv::Point2f(-5, -5);  // the cache keeps its own copy
    cv::Mat reused;
    openFisheyeC_Non180_Forremap(&lens, kCoeffs, 97, &reused, kRemapReuse);
    ASSERT_FALSE(reused.empty());
    EXPECT_EQ(reused.at<cv::Point2f>(200, 200), first);
    reused.at<cv::Point2f>(200, 200) = cv::Point2f(-7, -7);  // a handed-out copy is independent too
    cv::Mat again;
    openFisheyeC_Non180_Forremap(&lens, kCoeffs, 97, &again, kRemapReuse);
    EXPECT_EQ(again.at<cv::Point2f>(200, 200), first);

    openFisheyeC_Non180_Forremap(&lens, kCoeffs, 97, &map, kRemapBuild);  // mode 0 empties the cache
    openFisheyeC_Non180_Forremap(&lens, kCoeffs, 97, &again, kRemapReuse);
    EXPECT_TRUE(again.empty());

    openFisheyeC_Non180_Forremap(&lens, kCoeffs, 97, &map, kRemapBuildAndCache);
    // This call empties the cache, so a reuse after it finds nothing.
    SF_openFisheyeC_Non180_Forremap_ZY();
    openFisheyeC_Non180_Forremap(&lens, kCoeffs, 97, &again, kRemapReuse);
    EXPECT_TRUE(again.empty());
}

// With no rotation and a half field of 90, a = 0 and b = pi. Equator row 200 then looks along -x
// at column 0 and +x at column 430, both 90 degrees off the axis.
TEST(SphereRemapMap, HalfFieldOfNinetySpansHalfATurn) {
    fisheyeC_t lens = remapFixtureLens();
    lens.yaw = lens.pitch = lens.roll = 0;
    cv::Mat map;
    openFisheyeC_Non180_Forremap(&lens, kCoeffs, 90, &map, kRemapBuild);
    // First and last columns of the equator look 90 degrees to either side.
    const double side = lens.radius * (kCoeffs[0] * CV_PI / 2 + kCoeffs[1] * std::pow(CV_PI / 2, 2) +
                                       kCoeffs[2] * std::pow(CV_PI / 2, 3) + kCoeffs[3] * std::pow(CV_PI / 2, 4) +
                                       kCoeffs[4] * std::pow(CV_PI / 2, 5) + kCoeffs[5]);
    EXPECT_NEAR(map.at<cv::Point2f>(200, 0).x, lens.centerX - side, 1e-2);
    EXPECT_NEAR(map.at<cv::Point2f>(200, 430).x, lens.centerX + side, 1e-2);
}

TEST(SphereRemapMap, BottomRepairRepeatsSeventyRows) {
    fisheyeC_t lens = remapFixtureLens();
    // Lowering the source height to 1600 puts the band's lowest rows outside the lens picture.
    lens.srcHeight = 1600;  // the lowest rows of the band fall below the lens picture
    cv::Mat raw(lens.height, lens.width, CV_32FC2);
    double M[9];
    GenerateMatrix(M, lens.yaw, lens.pitch, lens.roll);
    const double a = (90 - 97) * CV_PI / 180, b = CV_PI - a;
    // Builds the unrepaired table over all rows, without the repair pass, as the reference.
    openFisheyeC_Non180_Forremap_ipt(M, &lens, kCoeffs, &raw, a, b, 0, lens.height);
    cv::Mat map;
    openFisheyeC_Non180_Forremap(&lens, kCoeffs, 97, &map, kRemapBuild);
    auto inside = [&](cv::Point2f p) {
        // Strict bounds keep both bilinear neighbours of each point inside the picture.
        return p.x > 0 && p.x < lens.srcWidth - 1 && p.y > 0 && p.y < lens.srcHeight - 1;
    };
    int repaired = 0;
    for (int col = 0; col < lens.width; ++col) {
        int k = lens.height - 1;
        while (k >= 0 && !inside(raw.at<cv::Point2f>(k, col))) --k;
        // Columns whose last row is still inside, or with no inside row at all, must be left
        // exactly as built.
        if (k == lens.height - 1 || k < 0) {
            for (int r = 0; r < lens.height; ++r) ASSERT_EQ(map.at<cv::Point2f>(r, col), raw.at<cv::Point2f>(r, col));
            continue;
        }
        ++repaired;
        ASSERT_GE(k, 70);
        for (int r = 0; r < k; ++r) ASSERT_EQ(map.at<cv::Point2f>(r, col), raw.at<cv::Point2f>(r, col));
        for (int r = k; r < lens.height; ++r) {
            // Example: with k = 300, rows 300 to 369 take rows 230 to 299, and row 370 starts
            // again at 230.
            const int source = k - 70 + (r - k) % 70;  // the 70 rows above k, repeated
            ASSERT_EQ(map.at<cv::Point2f>(r, col), raw.at<cv::Point2f>(source, col)) << col << "," << r;
        }
    }
    EXPECT_GT(repaired, 0);
}

TEST(LensBandRemap, SameAsRemapThroughTheFloatMap) {
    fisheyeC_t lens = remapFixtureLens();
    cv::Mat map;
    openFisheyeC_Non180_Forremap(&lens, kCoeffs, 97, &map, kRemapBuild);
    cv::Mat pictures[3];
    for (cv::Mat& p : pictures) {
        p.create(lens.srcHeight, lens.srcWidth, CV_8UC3);
        cv::randu(p, 0, 255);
    }
    // A 700 x 900 crop is smaller than the map's source size, so part of its band samples outside
    // and must come out black.
    pictures[1] = pictures[1](cv::Rect(0, 0, 700, 900)).clone();  // partly outside: black border
    cv::Mat expected[3];
    for (int k = 0; k < 3; ++k)
        cv::remap(pictures[k], expected[k], map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                  cv::Scalar::all(0));

    const LensBandRemap remap(map);
    // Band 1 is the same Mat as its picture, so writing the result must not disturb pixels still
    // to be read. The norm checks confirm the output matches the unshared remap.
    cv::Mat bands[3] = {cv::Mat(), pictures[1], cv::Mat()};  // band 1 shares its picture's pixels
    remap.remapAll(pictures, bands, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(cv::norm(bands[k], expected[k], cv::NORM_INF), 0) << k;

    cv::Mat inPlace = pictures[2].clone();
    remap.apply(inPlace);
    EXPECT_EQ(cv::norm(inPlace, expected[2], cv::NORM_INF), 0);
    cv::Mat untouched = expected[0].clone();
    // A remap built from an empty map leaves the picture unchanged.
    LensBandRemap(cv::Mat()).apply(untouched);
    EXPECT_EQ(cv::norm(untouched, expected[0], cv::NORM_INF), 0);
}

// Round trip: scene -> rendered lens picture (stored orientation) -> turned as
// the stitch turns it -> the library's band map -> compared with the scene.
class RoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The scene is built once for the whole suite and freed in TearDownTestSuite.
        pwtest::SceneOptions sceneOptions;
        sceneOptions.width = 2000;
        sceneOptions.height = 1000;
        sceneOptions.seed = 7;
        sceneOptions.blurSigma = 1.0;
        scene_ = new cv::Mat(pwtest::makeEquirectScene(sceneOptions));
        lens_ = lensRecord(756, 1008, 1078, 1000, 380, 502, 504, 0.05, -0.04, 0.06);
        para_ = pwtest::makeLenPara(195);
    }
    static void TearDownTestSuite() { delete scene_; }

    static cv::Mat render(const fisheyeC_t& lens) {
        pwtest::RenderOptions options;
        // The world yaw of 0.3 must equal the 0.3 given to the PSNR scorer, or the band and scene
        // would not line up.
        options.worldYaw = 0.3;
        return pwtest::renderLensPicture(*scene_, lens, para_, options);
    }

    // PSNR of the band built from `turned` against the scene.
    static double bandPsnr(const cv::Mat& turned) {
        fisheyeC_t lens = lens_;
        cv::Mat map;
        openFisheyeC_Non180_Forremap(&lens, para_.data(), 97, &map, kRemapBuild);
        cv::Mat band = turned.clone();
        LensBandRemap(map).apply(band);
        double covered = 0;
        const double psnr = pwtest::bandPsnrAgainstScene(band, map, lens_, 97, 0.3, *scene_, &covered);
        // At least a third of the band must be covered, so the PSNR is not taken over a tiny area.
        EXPECT_GT(covered, 1.0 / 3);
        return psnr;
    }

    static cv::Mat* scene_;
    static fisheyeC_t lens_;
    static pwtest::LenPara para_;
};

cv::Mat* RoundTrip::scene_ = nullptr;
fisheyeC_t RoundTrip::lens_{};
pwtest::LenPara RoundTrip::para_{};

TEST_F(RoundTrip, RenderedLensPictureMapsBackOntoTheScene) {
    const cv::Mat stored = render(lens_);
    // cv::Size is (width, height), so the stored picture is 1008 wide and 756 high, the lens
    // record's size turned on its side.
    EXPECT_EQ(stored.size(), cv::Size(lens_.srcHeight, lens_.srcWidth));  // stored landscape
    const double psnr = bandPsnr(pwtest::storedToStitchOrientation(stored));
    // 35 dB for the correct conventions against below 25 dB for each fault in the next test gives
    // a clear gap between right and wrong.
    EXPECT_GE(psnr, 35.0);
    RecordProperty("psnr_db", std::to_string(psnr));
}

TEST_F(RoundTrip, ConventionFaultsAreCaught) {
    const cv::Mat turned = pwtest::storedToStitchOrientation(render(lens_));
    cv::Mat mirrored;
    // A left-right mirror of the correctly turned picture.
    cv::flip(turned, mirrored, 1);
    EXPECT_LT(bandPsnr(mirrored), 25.0) << "mirrored lens";

    cv::Mat wrongTurn;
    // Turns the stored picture with OpenCV's clockwise rotation instead of the stitch helper's
    // turn.
    cv::rotate(render(lens_), wrongTurn, cv::ROTATE_90_CLOCKWISE);
    EXPECT_LT(bandPsnr(wrongTurn), 25.0) << "wrong turn direction";

    fisheyeC_t transposed = lens_;  // GenerateMatrix(-a,-b,-c) stands for the transposed rotation
    transposed.yaw = -lens_.yaw;
    transposed.pitch = -lens_.pitch;
    transposed.roll = -lens_.roll;
    EXPECT_LT(bandPsnr(pwtest::storedToStitchOrientation(render(transposed))), 25.0) << "transposed rotation";
}

}  // namespace
