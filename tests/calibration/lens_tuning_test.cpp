// The lens tuning window driven by scripted keys and clicks, and the
// picture operations under it: the shift-and-turn map against OpenCV's
// affine transform, the chart lookup, the strip and its guide lines.
#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "calibration/calibration_api.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"
#include "operator_script.h"
#include "tables/param_files.h"
#include "testsupport/yuv_frames.h"

namespace {

// Scripted mouse events are addressed to the tuning window by its title, so clicks reach only that
// window.
const OperatorMouse kTuningMouse{kTuningTitle};
// The value the shift-and-turn map writes for both coordinates of a pixel whose source falls
// outside the inner area of the picture.
constexpr float kOutside = 1e35f;

// A fixed seed gives the same picture on every run, and different seeds make the lenses differ
// from each other.
cv::Mat seededPicture(int rows, int cols, uint64_t seed) {
    cv::Mat picture(rows, cols, CV_8UC3);
    cv::RNG(seed).fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

// A row of three 200 x 100 lens frames, their identity chart and records;
// the strip is 600 x 100 and shown at full size, 200 display pixels a lens.
struct LensRowFixture {
    static constexpr int kWidth = 200, kHeight = 100, kLenses = 3;
    // owned keeps the frames alive while frames holds the raw pointers Decide_PX takes. The chart
    // stores one (x, y) pair of shorts per pixel in row order, so looking a pixel up returns it
    // unchanged. Every record starts with an x shift of 7 and no y shift or turn.
    LensRowFixture() {
        for (int i = 0; i < kLenses; ++i) {
            cv::Mat picture = seededPicture(kHeight, kWidth, 10 + i);
            cv::GaussianBlur(picture, picture, cv::Size(9, 9), 3);  // smooth enough to survive YUV 4:2:0
            owned.push_back(pwtest::frameFromBgr(picture));
            frames.push_back(owned.back().get());
        }
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                chart.push_back(static_cast<short>(x));
                chart.push_back(static_cast<short>(y));
            }
        params.assign(kLenses, PYW_{7, 0, 0.0f});
    }
    // The inputs are queued before Decide_PX opens its window and reads them. The tests get true
    // back only when an 's' is reached, and false when the script ends first or hits Escape.
    bool run(const std::vector<Input>& inputs) {
        pwwindow::runScript(inputs);
        return Decide_PX(frames.data(), kLenses, params.data(), kWidth, kHeight, chart.data());
    }
    std::vector<pwtest::FramePtr> owned;
    std::vector<frame_t*> frames;
    std::vector<short> chart;
    std::vector<PYW_> params;
};

// No key or click changes x, so every record is expected to keep its x of 7.
void expectRecord(const PYW_& got, int y, float rotation) {
    EXPECT_EQ(got.x, 7);
    EXPECT_EQ(got.y, y);
    EXPECT_NEAR(got.rotation, rotation, 1e-6);
}

// One key press on lens 0, with the y change and turn in degrees that it should leave in that
// lens's record.
struct TuneCase {
    int key;
    int dy;
    float turn;
};

class CalibWindowsTuneKeys : public testing::TestWithParam<TuneCase> {};

// With no click, lens 0 is the selected lens. One key followed by 's' saves the records and closes
// the window.
TEST_P(CalibWindowsTuneKeys, TuneTheSelectedLensOnly) {
    LensRowFixture row;
    ASSERT_TRUE(row.run({key(GetParam().key), key('s')}));
    expectRecord(row.params[0], GetParam().dy, GetParam().turn);
    expectRecord(row.params[1], 0, 0);
    expectRecord(row.params[2], 0, 0);
    EXPECT_FALSE(pwwindow::windowExists(kTuningTitle));
}

// Each j or left arrow turns by -0.2 and each l or right arrow by +0.2. Each i or up arrow moves
// the lens 2 rows up (y -2), and each k or down arrow moves it 2 rows down. 'x' and 'q' change
// nothing, yet the later 's' still saves.
INSTANTIATE_TEST_SUITE_P(CalibWindowsKeys, CalibWindowsTuneKeys,
                         testing::Values(TuneCase{'j', 0, -0.2f}, TuneCase{pwwindow::kKeyArrowLeft, 0, -0.2f},
                                         TuneCase{'l', 0, 0.2f}, TuneCase{pwwindow::kKeyArrowRight, 0, 0.2f},
                                         TuneCase{'i', -2, 0}, TuneCase{pwwindow::kKeyArrowUp, -2, 0},
                                         TuneCase{'k', 2, 0}, TuneCase{pwwindow::kKeyArrowDown, 2, 0},
                                         TuneCase{'x', 0, 0}, TuneCase{'q', 0, 0}));

// At full size each lens takes 200 display pixels. A click at x 250 picks lens 1, which k moves to
// y 2. A click at 450 picks lens 2, which two l presses turn by 0.4. A click at 10 picks lens 0,
// which i moves to y -2.
TEST(CalibWindowsTune, ClicksSelectTheLensUnderThem) {
    LensRowFixture row;
    ASSERT_TRUE(row.run({kTuningMouse.up(250, 50), key('k'), kTuningMouse.up(450, 50), key('l'), key('l'),
                         kTuningMouse.up(10, 50), key('i'), key('s')}));
    expectRecord(row.params[0], -2, 0);
    expectRecord(row.params[1], 2, 0);
    expectRecord(row.params[2], 0, 0.4f);
}

// The clicks at 200 and 400 fall on the boundaries between lenses, and the one at 450 is a press
// rather than a release. None of them changes the selection, so all three k presses move lens 0,
// to 2 + 2 + 2 = 6.
TEST(CalibWindowsTune, AClickOnABoundaryOrAPressSelectsNothing) {
    LensRowFixture row;
    ASSERT_TRUE(row.run({kTuningMouse.up(200, 50), key('k'), kTuningMouse.down(450, 50), key('k'),
                         kTuningMouse.up(400, 50), key('k'), key('s')}));
    expectRecord(row.params[0], 6, 0);
    expectRecord(row.params[1], 0, 0);
    expectRecord(row.params[2], 0, 0);
}

// The strip after k and l must match the strip drawn straight from records preset to y 2 and turn
// 0.2. The strip is therefore drawn from the current records, and a run without 's' still shows
// it.
TEST(CalibWindowsTune, TheStripIsRedrawnAfterEveryKey) {
    LensRowFixture tuned;
    ASSERT_TRUE(tuned.run({key('k'), key('l'), key('s')}));
    const cv::Mat afterKeys = pwwindow::scriptedShownImage(kTuningTitle);

    LensRowFixture preset;
    preset.params[0] = PYW_{7, 2, 0.2f};
    EXPECT_FALSE(preset.run({}));
    const cv::Mat asSet = pwwindow::scriptedShownImage(kTuningTitle);
    ASSERT_EQ(afterKeys.size(), cv::Size(600, 100));
    EXPECT_EQ(cv::norm(afterKeys, asSet, cv::NORM_INF), 0);

    LensRowFixture untouched;
    EXPECT_FALSE(untouched.run({}));
    EXPECT_GT(cv::norm(afterKeys, pwwindow::scriptedShownImage(kTuningTitle), cv::NORM_INF), 0);
}

TEST(CalibWindowsTune, UntunedStripShowsTheLensPicturesSideBySide) {
    LensRowFixture row;
    EXPECT_FALSE(row.run({}));
    const cv::Mat shown = pwwindow::scriptedShownImage(kTuningTitle);
    ASSERT_EQ(shown.size(), cv::Size(600, 100));
    for (int lens = 0; lens < LensRowFixture::kLenses; ++lens) {
        cv::Mat picture(LensRowFixture::kHeight, LensRowFixture::kWidth, CV_8UC3);
        IplImage header = cvIplImage(picture);
        // The frame is turned back into a picture so the shown strip can be compared with what the
        // lens frame actually holds after its YUV round trip.
        ASSERT_EQ(Frame2IplImage(&header, row.frames[lens]), 0);
        // Rows 40 to 45 hold no guide line; columns 20 to 180 no seam mark.
        // Every lens is shown moved right by its x shift of 7.
        const cv::Rect inner(20, 40, 160, 6);
        // Shown column c of each lens comes from picture column c - 7.
        EXPECT_EQ(cv::norm(shown(inner + cv::Point(lens * 200, 0)), picture(inner - cv::Point(7, 0)), cv::NORM_INF), 0)
            << lens;
    }
    // In BGR order (0, 0, 255) is red and (255, 0, 0) is blue.
    EXPECT_EQ(shown.at<cv::Vec3b>(50, 100), cv::Vec3b(0, 0, 255));  // the middle guide row
    EXPECT_EQ(shown.at<cv::Vec3b>(33, 100), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(shown.at<cv::Vec3b>(80, 200), cv::Vec3b(0, 0, 255));  // the seam mark
}

TEST(CalibWindowsTune, CancelLeavesTheRecordsAndClosesTheWindow) {
    LensRowFixture row;
    // The script runs out before any 's', so the k, j and i edits are discarded and the records
    // stay as they were.
    EXPECT_FALSE(row.run({key('k'), key('j'), kTuningMouse.up(250, 50), key('i')}));
    for (const PYW_& record : row.params) expectRecord(record, 0, 0);
    EXPECT_FALSE(pwwindow::windowExists(kTuningTitle));
    // Escape ends the run before the queued 's' is read, so the records are again left untouched.
    EXPECT_FALSE(row.run({key('k'), key(pwwindow::kKeyEscape), key('s')}));
    for (const PYW_& record : row.params) expectRecord(record, 0, 0);
}

// Lens counts outside 1 to 32, a null chart and a null frame are all refused before any window is
// shown or any key is awaited. The queued script is left unread.
TEST(CalibWindowsTune, LensCountsOutside1To32AreRefused) {
    LensRowFixture row;
    std::vector<frame_t*> many(33, row.frames[0]);
    std::vector<PYW_> records(33, PYW_{7, 0, 0.0f});
    for (const int n : {0, -1, 33}) {
        pwwindow::runScript({key('k'), key('s')});
        EXPECT_FALSE(Decide_PX(many.data(), n, records.data(), LensRowFixture::kWidth, LensRowFixture::kHeight,
                               row.chart.data()));
        EXPECT_TRUE(pwwindow::scriptedShownImage(kTuningTitle).empty());
        EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
    }
    for (const PYW_& record : records) expectRecord(record, 0, 0);
    pwwindow::runScript({key('k'), key('s')});
    EXPECT_FALSE(Decide_PX(row.frames.data(), 3, row.params.data(), 200, 100, nullptr));
    frame_t* missing[3] = {row.frames[0], nullptr, row.frames[2]};
    EXPECT_FALSE(Decide_PX(missing, 3, row.params.data(), 200, 100, row.chart.data()));
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
}

TEST(CalibWindowsTune, ThirtyTwoLensesAreTuned) {
    LensRowFixture row;
    std::vector<frame_t*> many(32, row.frames[1]);
    std::vector<PYW_> records(32, PYW_{7, 0, 0.0f});
    // 6400 / 32 = 200 strip pixels per lens, and 1520 / 32 = 47.5 display pixels per lens. A click
    // at x 1480 gives 1480 / 47.5 ≈ 31.2, which selects lens 31.
    pwwindow::runScript({kTuningMouse.up(1480, 20), key('k'), key('s')});
    // The 6400 x 100 strip is shown about 1520 wide: 47 display pixels a lens.
    EXPECT_TRUE(Decide_PX(many.data(), 32, records.data(), 200, 100, row.chart.data()));
    expectRecord(records[31], 2, 0);
    expectRecord(records[0], 0, 0);
}

// With null pictures only the map is filled, as interleaved (x, y) source coordinates per
// destination pixel. The outermost ring of pixels always gets kOutside.
TEST(CalibWindowsTuneMap, ZeroShiftMapsInnerPixelsToThemselves) {
    const int w = 40, h = 30;
    std::vector<float> map(2 * w * h, -1.0f);
    PX_progress(nullptr, nullptr, w, h, 0, 0, 0.0f, map.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float* pair = &map[2 * (y * w + x)];
            const bool ring = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            EXPECT_EQ(pair[0], ring ? kOutside : float(x)) << x << ", " << y;
            EXPECT_EQ(pair[1], ring ? kOutside : float(y)) << x << ", " << y;
        }
}

// Inner pixels must match the affine map of each destination pixel into the source, and pixels
// whose source lies off the inner area must get kOutside. The two counts make sure both cases are
// tested: more than half inside, and more outside than the picture's perimeter.
TEST(CalibWindowsTuneMap, ShiftAndTurnMatchAnAffineTransform) {
    const int w = 64, h = 48, dx = 3, dy = -2;
    const float angle = 7.5f;
    std::vector<float> map(2 * w * h);
    PX_progress(nullptr, nullptr, w, h, dx, dy, angle, map.data());

    // The transform sends destination (x, y) to source (c(x - cx) + s(y - cy) + w/2, -s(x - cx) +
    // c(y - cy) + h/2). For example, the shifted centre (35, 22) reads the source centre (32, 24).
    const double a = angle * CV_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double cx = w / 2 + dx, cy = h / 2 + dy;
    const cv::Matx23d affine(c, s, -c * cx - s * cy + w / 2, -s, c, s * cx - c * cy + h / 2);
    cv::Mat grid(h, w, CV_64FC2), sent;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) grid.at<cv::Vec2d>(y, x) = cv::Vec2d(x, y);
    cv::transform(grid, sent, affine);

    int inside = 0, outside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const cv::Vec2d want = sent.at<cv::Vec2d>(y, x);
            const float* got = &map[2 * (y * w + x)];
            // The distance to the nearest edge of the inner area, columns 1 to w - 2 and rows 1 to
            // h - 2; it is positive only strictly inside.
            const double margin = std::min({want[0] - 1, w - 2 - want[0], want[1] - 1, h - 2 - want[1]});
            if (std::abs(margin) < 1e-6) continue;  // on the border: either answer is right
            if (margin > 0) {
                ++inside;
                EXPECT_NEAR(got[0], want[0], 1e-3) << x << ", " << y;
                EXPECT_NEAR(got[1], want[1], 1e-3) << x << ", " << y;
            } else {
                ++outside;
                EXPECT_EQ(got[0], kOutside) << x << ", " << y;
                EXPECT_EQ(got[1], kOutside) << x << ", " << y;
            }
        }
    EXPECT_GT(inside, w * h / 2);
    EXPECT_GT(outside, 2 * (w + h));
}

// dst starts at 77 everywhere, so a ring of zeros shows that the call itself blackened the
// outermost ring.
TEST(CalibWindowsTuneMap, ZeroShiftCopiesInnerPixelsAndBlackensTheRing) {
    cv::Mat src = seededPicture(30, 40, 3), dst(30, 40, CV_8UC3, cv::Scalar::all(77));
    IplImage srcHeader = cvIplImage(src), dstHeader = cvIplImage(dst);
    PX_progress(&srcHeader, &dstHeader, 40, 30, 0, 0, 0.0f, nullptr);
    const cv::Rect inner(1, 1, 38, 28);
    EXPECT_EQ(cv::norm(dst(inner), src(inner), cv::NORM_INF), 0);
    cv::Mat ring = dst.clone();
    ring(inner).setTo(cv::Scalar::all(0));
    EXPECT_EQ(cv::countNonZero(ring.reshape(1)), 0);
}

TEST(CalibWindowsTuneChart, LooksUpPixelsAndLeavesTheRestBlack) {
    const cv::Mat src = seededPicture(8, 10, 4);
    cv::Mat dst(2, 3, CV_8UC3, cv::Scalar::all(99));
    // Per destination pixel: a source pixel, negative x, x or y beyond the
    // picture, a negative y.
    std::vector<short> chart = {2, 3, -1, 5, 9, 7, 10, 0, 4, 8, 4, -2};
    IplImage srcHeader = cvIplImage(src), dstHeader = cvIplImage(dst);
    queryChart_progress(&srcHeader, &dstHeader, chart.data());
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 0), src.at<cv::Vec3b>(3, 2));
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 2), src.at<cv::Vec3b>(7, 9));
    EXPECT_EQ(dst.at<cv::Vec3b>(1, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(dst.at<cv::Vec3b>(1, 1), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(dst.at<cv::Vec3b>(1, 2), cv::Vec3b(0, 0, 0));
}

// The 10-column pictures land at columns 0, 10 and 20. With seam marks on, the bottom row of each
// seam column between pictures turns red, and the rest of the first picture stays as it was.
TEST(CalibWindowsTuneStrip, PlacesPicturesSideBySideWithSeamMarks) {
    std::vector<cv::Mat> pictures = {seededPicture(20, 10, 5), seededPicture(20, 10, 6), seededPicture(20, 10, 7)};
    std::vector<IplImage> headers;
    for (cv::Mat& p : pictures) headers.push_back(cvIplImage(p));
    std::vector<IplImage*> imgs = {&headers[0], &headers[1], &headers[2]};
    cv::Mat strip(20, 30, CV_8UC3, cv::Scalar::all(0));
    IplImage stripHeader = cvIplImage(strip);
    Put_n_img_2_big_img(imgs.data(), &stripHeader, 3, false);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cv::norm(strip(cv::Rect(10 * i, 0, 10, 20)), pictures[i], cv::NORM_INF), 0);
    Put_n_img_2_big_img(imgs.data(), &stripHeader, 3, true);
    EXPECT_EQ(strip.at<cv::Vec3b>(19, 10), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(strip.at<cv::Vec3b>(19, 20), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(cv::norm(strip(cv::Rect(0, 0, 5, 20)), pictures[0](cv::Rect(0, 0, 5, 20)), cv::NORM_INF), 0);
    // A strip too narrow for the third picture takes the first two only.
    cv::Mat narrow(20, 25, CV_8UC3, cv::Scalar::all(0));
    IplImage narrowHeader = cvIplImage(narrow);
    Put_n_img_2_big_img(imgs.data(), &narrowHeader, 3, false);
    EXPECT_EQ(cv::countNonZero(narrow(cv::Rect(20, 0, 5, 20)).reshape(1)), 0);
}

TEST(CalibWindowsTuneStrip, GuideLines) {
    cv::Mat img(31, 30, CV_8UC3, cv::Scalar::all(0));
    IplImage header = cvIplImage(img);
    // With a count of 0, nothing at all is drawn, not even the row guides.
    DrawAsistantLines(&header, 0, false, true);  // no lens: no column guide
    EXPECT_EQ(cv::countNonZero(img.reshape(1)), 0);
    // In the 31-row image, blue rows lie at 10 and 20 and the red row at 15. The top and bottom
    // rows are marked blue only at columns 5, 15 and 25, the middles of the three 10-column lens
    // bands; column 6 stays black.
    DrawAsistantLines(&header, 3, true, true);
    EXPECT_EQ(img.at<cv::Vec3b>(10, 0), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(img.at<cv::Vec3b>(20, 29), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(img.at<cv::Vec3b>(15, 0), cv::Vec3b(0, 0, 255));
    for (const int x : {5, 15, 25}) {
        EXPECT_EQ(img.at<cv::Vec3b>(0, x), cv::Vec3b(255, 0, 0)) << x;
        EXPECT_EQ(img.at<cv::Vec3b>(30, x), cv::Vec3b(255, 0, 0)) << x;
    }
    EXPECT_EQ(img.at<cv::Vec3b>(0, 6), cv::Vec3b(0, 0, 0));
}

}  // namespace
