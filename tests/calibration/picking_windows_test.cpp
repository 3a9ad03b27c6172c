// The operator's picking windows driven by scripted mouse and keys: display
// scale, rectangles, blob-centred points, rows, the detail window, and what
// is left when the operator gives up.
#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <ostream>

#include "calibration/calibration_api.h"
#include "imagecore/frame.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"
#include "operator_script.h"

namespace {

// kPickTitle names the picking window, and kPickMouse sends every scripted mouse event to that
// window.
char kPickTitle[] = "pick";
const OperatorMouse kPickMouse{kPickTitle};
// The detail window's title, "detail display" in GBK bytes.
const char* const kDetailTitle = "\xCF\xB8\xBD\xDA\xCF\xD4\xCA\xBE";
// No picker writes these values, so finding them afterwards shows the output was left untouched.
const CvRect kUntouched = cvRect(-7, -7, -7, -7);

// A 3040 x 1520 picture: shown at half size (1520 x 760).
cv::Mat largePicture(uchar grey = 128) { return cv::Mat(1520, 3040, CV_8UC3, cv::Scalar::all(grey)); }

bool sameRect(const CvRect& a, const CvRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

void expectRect(const CvRect& got, const CvRect& want) {
    EXPECT_TRUE(sameRect(got, want)) << "got (" << got.x << ", " << got.y << ", " << got.width << ", " << got.height
                                     << ") want (" << want.x << ", " << want.y << ", " << want.width << ", "
                                     << want.height << ")";
}

struct ScaleCase {
    int width, height;
    float scale;
};

class CalibWindowsScale : public testing::TestWithParam<ScaleCase> {};

// The expected scale is the larger of width / 1520 and height / 880, never below 1. 3040 x 1520
// gives max(2, 1.73) = 2, 1000 x 1760 gives max(0.66, 2) = 2, and 640 x 480 stays at 1.
TEST_P(CalibWindowsScale, FitsThePictureInto1520By880) {
    cv::Mat picture(GetParam().height, GetParam().width, CV_8UC1, cv::Scalar(0));
    IplImage header = cvIplImage(picture);
    EXPECT_FLOAT_EQ(decide_sacle(&header), GetParam().scale);
}

INSTANTIATE_TEST_SUITE_P(CalibWindowsSizes, CalibWindowsScale,
                         testing::Values(ScaleCase{1520, 880, 1.0f}, ScaleCase{640, 480, 1.0f},
                                         ScaleCase{3040, 1520, 2.0f}, ScaleCase{1521, 880, 1521.0f / 1520.0f},
                                         ScaleCase{1520, 881, 881.0f / 880.0f}, ScaleCase{1000, 1760, 2.0f}));

TEST(CalibWindowsScaleDisplay, LargePictureIsShownAt1520By760) {
    cv::Mat picture = largePicture();
    CvRect out[1] = {kUntouched};
    // With an empty script there is no input at all, so the picker returns false.
    pwwindow::runScript({});
    EXPECT_FALSE(ChooseRect(picture, 1, out, kPickTitle));
    // Cancelled at the set-up wait: only the detail window was shown.
    pwwindow::runScript(script({{key('x')}}));
    EXPECT_FALSE(ChooseRect(picture, 1, out, kPickTitle));
    EXPECT_EQ(pwwindow::scriptedShownImage(kPickTitle).size(), cv::Size(1520, 760));
}

struct PickCase {
    const char* name;
    std::vector<std::vector<Input>> pieces;
    CvRect expected;  // full-size pixels
};

void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class CalibWindowsPickRect : public testing::TestWithParam<PickCase> {};

// PickCase pieces are joined behind a leading empty key wait, the same way script() does it.
TEST_P(CalibWindowsPickRect, StoresTheConfirmedRectangleAtFullSize) {
    cv::Mat picture = largePicture();
    const auto& pieces = GetParam().pieces;
    std::vector<Input> inputs{noKey()};
    for (const auto& piece : pieces) inputs.insert(inputs.end(), piece.begin(), piece.end());
    pwwindow::runScript(inputs);
    CvRect out[1] = {kUntouched};
    ASSERT_TRUE(ChooseRect(picture, 1, out, kPickTitle));
    expectRect(out[0], GetParam().expected);
    // Once the requested rectangle is confirmed, the picking window and the detail window are both
    // closed.
    EXPECT_FALSE(pwwindow::windowExists(kPickTitle));
    EXPECT_FALSE(pwwindow::windowExists(kDetailTitle));
}

// Display coordinates are doubled. The drag from (500, 300) to (420, 240) is ordered to top-left
// (420, 240) with size 80 x 60, which becomes (840, 480, 160, 120). In the fourth case the 's' and
// 'q' before any release are ignored, and the rectangle runs from the press at (10, 10) to the
// release at (40, 50), giving (20, 20, 60, 80).
INSTANTIATE_TEST_SUITE_P(
    CalibWindowsMarks, CalibWindowsPickRect,
    testing::Values(
        PickCase{
            "LowerRightToUpperLeft", {kPickMouse.drag(500, 300, 420, 240), {key('s')}}, cvRect(840, 480, 160, 120)},
        PickCase{
            "UpperLeftToLowerRight", {kPickMouse.drag(420, 240, 500, 300), {key('S')}}, cvRect(840, 480, 160, 120)},
        PickCase{"DiscardThenPickAgain",
                 {kPickMouse.drag(100, 100, 150, 140), {key('q')}, kPickMouse.drag(200, 200, 210, 220), {key('s')}},
                 cvRect(400, 400, 20, 40)},
        PickCase{"KeysBeforeAnyReleaseDoNothing",
                 {{key('s'), key('q'), kPickMouse.down(10, 10), kPickMouse.move(20, 30), key('s')},
                  {kPickMouse.move(40, 50), kPickMouse.up(40, 50), key('s')}},
                 cvRect(20, 20, 60, 80)},
        PickCase{"ClickWithoutDragIsAPoint",
                 {{kPickMouse.down(300, 200), kPickMouse.up(300, 200), key('s')}},
                 cvRect(600, 400, 0, 0)},
        PickCase{"OtherKeysWait",
                 {kPickMouse.drag(50, 60, 70, 90), {key('x'), noKey(), key('s')}},
                 cvRect(100, 120, 40, 60)}),
    [](const testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); });

TEST(CalibWindowsPickMarks, DiscardErasesThePendingMarkAndConfirmedMarksTurnGreen) {
    cv::Mat picture = largePicture();
    pwwindow::runScript(script({kPickMouse.drag(100, 100, 150, 140),
                                {key('q')},
                                kPickMouse.drag(300, 300, 340, 330),
                                {key('s')},
                                kPickMouse.drag(600, 500, 640, 530),
                                {key('s')}}));
    // The first drag is discarded with 'q', so the second and third drags fill the two outputs:
    // (300, 300) to (340, 330) doubles to (600, 600, 80, 60).
    CvRect out[2] = {kUntouched, kUntouched};
    ASSERT_TRUE(ChooseRect(picture, 2, out, kPickTitle));
    expectRect(out[0], cvRect(600, 600, 80, 60));
    expectRect(out[1], cvRect(1200, 1000, 80, 60));
    const cv::Mat shown = pwwindow::scriptedShownImage(kPickTitle);
    ASSERT_EQ(shown.size(), cv::Size(1520, 760));
    // Display pixel (row 120, column 100) lies on the discarded mark's left edge and is back to
    // grey. The two green pixels lie on the left edge of the second mark and the right edge of the
    // third.
    EXPECT_EQ(shown.at<cv::Vec3b>(120, 100), cv::Vec3b(128, 128, 128));  // the discarded mark's left side
    EXPECT_EQ(shown.at<cv::Vec3b>(315, 300), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(shown.at<cv::Vec3b>(515, 640), cv::Vec3b(0, 255, 0));
}

TEST(CalibWindowsPickMarks, EveryMarkIsKeptInOrder) {
    // A 600 x 400 picture fits within 1520 x 880, so display and full-size coordinates are equal,
    // and it goes through the IplImage overload.
    cv::Mat picture(400, 600, CV_8UC1, cv::Scalar(90));  // shown at full size, one channel
    pwwindow::runScript(script({kPickMouse.drag(10, 20, 30, 50),
                                {key('s')},
                                kPickMouse.drag(300, 200, 250, 100),
                                {key('s')},
                                {kPickMouse.down(5, 6), kPickMouse.up(5, 6), key('s')}}));
    CvRect out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    IplImage header = cvIplImage(picture);
    // Three rectangles are requested, so the fourth output keeps its marker. The reversed drag is
    // ordered to (250, 100, 50, 100), and a click without a drag gives a zero-size rectangle.
    ASSERT_TRUE(ChooseRect(&header, 3, out, kPickTitle));
    expectRect(out[0], cvRect(10, 20, 20, 30));
    expectRect(out[1], cvRect(250, 100, 50, 100));
    expectRect(out[2], cvRect(5, 6, 0, 0));
    expectRect(out[3], kUntouched);
}

TEST(CalibWindowsPickMarks, BlobVariantGivesTheDarkDiscCentre) {
    cv::Mat picture = largePicture(230);
    // Centre at display (617.25, 283.25): the display centre truncated and
    // scaled back lands within 1.5 pixels.
    const cv::Point2d centre(1235, 567);
    cv::circle(picture, cv::Point(1235, 567), 16, cv::Scalar::all(20), cv::FILLED, cv::LINE_8);
    // The drag covers full-size (1180, 520) to (1280, 620), which encloses the radius-16 disc. The
    // blob variant returns the disc's centre as a zero-size rectangle.
    pwwindow::runScript(script({kPickMouse.drag(640, 310, 590, 260), {key('s')}}));
    CvRect out[1] = {kUntouched};
    ASSERT_TRUE(ChooseRect_withBlobAnalyze(picture, 1, out, kPickTitle));
    EXPECT_EQ(out[0].width, 0);
    EXPECT_EQ(out[0].height, 0);
    EXPECT_LE(std::hypot(out[0].x - centre.x, out[0].y - centre.y), 2.0) << out[0].x << ", " << out[0].y;
}

TEST(CalibWindowsPickMarks, BlobAnalysisClipsTheBoxToThePicture) {
    cv::Mat picture(100, 120, CV_8UC3, cv::Scalar::all(230));
    cv::circle(picture, cv::Point(112, 92), 5, cv::Scalar::all(10), cv::FILLED);
    IplImage header = cvIplImage(picture);
    // The box runs past the 120 x 100 picture but is clipped, and the disc at (112, 92) is still
    // found. A box wholly outside the picture comes back as its own corner with zero size.
    const CvRect beyond = cvRect(90, 70, 500, 400);
    const CvRect point = blobanalyzeInUIChoosePointCallBack(&header, &beyond);
    EXPECT_EQ(point.width, 0);
    EXPECT_LE(std::hypot(point.x - 112, point.y - 92), 2.0) << point.x << ", " << point.y;
    const CvRect outside = cvRect(200, 300, 10, 10);
    expectRect(blobanalyzeInUIChoosePointCallBack(&header, &outside), cvRect(200, 300, 0, 0));
}

TEST(CalibWindowsPickLine, ReturnsTheConfirmedRowsAtFullSize) {
    cv::Mat picture = largePicture();
    // The row is the one clicked, not the one under the mouse at the key.
    pwwindow::runScript(script({{kPickMouse.move(5, 100), kPickMouse.up(5, 100), kPickMouse.move(5, 150), key('s')},
                                {kPickMouse.move(5, 300), kPickMouse.up(5, 300), key('q')},
                                {kPickMouse.move(5, 310), key('s'), kPickMouse.up(5, 310), key('s')}}));
    int rows[3] = {-9, -9, -9};
    ASSERT_TRUE(ChooseLine(picture, 2, rows, kPickTitle));
    EXPECT_EQ(rows[0], 200);
    EXPECT_EQ(rows[1], 620);
    EXPECT_EQ(rows[2], -9);
    const cv::Mat shown = pwwindow::scriptedShownImage(kPickTitle);
    EXPECT_EQ(shown.at<cv::Vec3b>(100, 700), cv::Vec3b(0, 255, 0));
    // The confirmed row at display 100 is drawn green, while the discarded row at 300 is back to
    // the picture's grey.
    EXPECT_EQ(shown.at<cv::Vec3b>(300, 700), cv::Vec3b(128, 128, 128));
}

TEST(CalibWindowsPickLine, FrameFormConvertsTheFrame) {
    cv::Mat picture(240, 320, CV_8UC3, cv::Scalar(40, 120, 200));
    IplImage header = cvIplImage(picture);
    frame_t* frame = allocframe(320, 240, 1);
    ASSERT_NE(frame, nullptr);
    // IplImage2Frame returns 0 on success here. At 320 x 240 the scale is 1, so the clicked
    // display row 77 is returned as 77.
    ASSERT_EQ(IplImage2Frame(frame, &header, 0), 0);
    pwwindow::runScript(script({{kPickMouse.move(5, 77), kPickMouse.up(5, 77), key('s')}}));
    int rows[1] = {-9};
    EXPECT_TRUE(ChooseLine(frame, 1, rows, kPickTitle));
    EXPECT_EQ(rows[0], 77);
    freeframe(frame);
}

struct DetailCase {
    const char* name;
    int x, y;
    bool black;
};

void PrintTo(const DetailCase& c, std::ostream* os) { *os << c.name; }

class CalibWindowsPickDetail : public testing::TestWithParam<DetailCase> {};

// The detail of the rectangle picker magnifies 35 display pixels (70 at full
// size) round the mouse; nearer the edge than that it turns black.
TEST_P(CalibWindowsPickDetail, TurnsBlackNearAnEdge) {
    cv::Mat picture = largePicture(128);
    pwwindow::runScript(script({{kPickMouse.move(GetParam().x, GetParam().y), noKey()}}));
    CvRect out[1] = {kUntouched};
    EXPECT_FALSE(ChooseRect(picture, 1, out, kPickTitle));
    expectRect(out[0], kUntouched);
    cv::Mat detail = pwwindow::scriptedShownImage(kDetailTitle);
    ASSERT_EQ(detail.size(), cv::Size(284, 284));
    // Away from the red cross in the middle.
    const cv::Scalar mean = cv::mean(detail(cv::Rect(10, 10, 100, 100)));
    if (GetParam().black)
        EXPECT_EQ(mean, cv::Scalar(0, 0, 0, 0));
    else
        EXPECT_NEAR(mean[1], 128, 1);
    // The centre of the 284 x 284 detail, (141, 141), holds the red cross in every case.
    EXPECT_EQ(detail.at<cv::Vec3b>(141, 141), cv::Vec3b(0, 0, 255));
}

INSTANTIATE_TEST_SUITE_P(CalibWindowsPlaces, CalibWindowsPickDetail,
                         testing::Values(DetailCase{"Middle", 700, 400, false}, DetailCase{"LeftEdge", 20, 400, true},
                                         DetailCase{"TopEdge", 700, 30, true}, DetailCase{"InsideLeft", 36, 400, false},
                                         DetailCase{"RightEdge", 1500, 400, true},
                                         DetailCase{"BottomEdge", 700, 740, true}),
                         [](const testing::TestParamInfo<DetailCase>& info) { return std::string(info.param.name); });

TEST(CalibWindowsPickCancel, EscapeOrAnExhaustedScriptLeavesTheOutputs) {
    cv::Mat picture = largePicture();
    // Both an exhausted script and Escape end the picker. Even though one rectangle was already
    // confirmed, neither output is written, because results are stored only when all requested
    // picks are confirmed.
    for (const std::vector<Input>& ending : {std::vector<Input>{}, std::vector<Input>{key(pwwindow::kKeyEscape)}}) {
        pwwindow::runScript(
            script({kPickMouse.drag(10, 10, 40, 40), {key('s')}, kPickMouse.drag(60, 60, 80, 90), ending}));
        CvRect out[2] = {kUntouched, kUntouched};
        EXPECT_FALSE(ChooseRect(picture, 2, out, kPickTitle));
        expectRect(out[0], kUntouched);
        expectRect(out[1], kUntouched);
        EXPECT_FALSE(pwwindow::windowExists(kPickTitle));
        EXPECT_FALSE(pwwindow::windowExists(kDetailTitle));
        int rows[1] = {-9};
        pwwindow::runScript(script({{kPickMouse.move(5, 10), kPickMouse.up(5, 10)}, ending}));
        EXPECT_FALSE(ChooseLine(picture, 1, rows, kPickTitle));
        EXPECT_EQ(rows[0], -9);
    }
}

TEST(CalibWindowsPickCancel, RefusesMissingInput) {
    cv::Mat empty;
    CvRect out[1] = {kUntouched};
    int rows[1] = {-9};
    // The single 's' is never consumed: each call below refuses its arguments before any key wait,
    // and the wait count stays at zero.
    pwwindow::runScript(script({{key('s')}}));
    EXPECT_FALSE(ChooseRect(empty, 1, out, kPickTitle));
    EXPECT_FALSE(ChooseRect(static_cast<IplImage*>(nullptr), 1, out, kPickTitle));
    cv::Mat picture = largePicture();
    EXPECT_FALSE(ChooseRect(picture, 1, nullptr, kPickTitle));
    EXPECT_FALSE(ChooseRect(picture, -1, out, kPickTitle));
    EXPECT_FALSE(ChooseLine(picture, 1, rows, nullptr));
    EXPECT_FALSE(ChooseLine(static_cast<frame_t*>(nullptr), 1, rows, kPickTitle));
    expectRect(out[0], kUntouched);
    EXPECT_EQ(rows[0], -9);
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
}

TEST(CalibWindowsPickDraw, OutlinesRowsAndCross) {
    cv::Mat canvas(21, 21, CV_8UC3, cv::Scalar::all(0));
    IplImage header = cvIplImage(canvas);
    // cvRect(2, 3, 4, 5) spans columns 2 to 6 and rows 3 to 8. Both corners are red outline, and
    // the interior pixel (row 5, column 4) stays black.
    draw_box_red(&header, cvRect(2, 3, 4, 5));
    EXPECT_EQ(canvas.at<cv::Vec3b>(3, 2), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(canvas.at<cv::Vec3b>(8, 6), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(canvas.at<cv::Vec3b>(5, 4), cv::Vec3b(0, 0, 0));
    draw_line_green(&header, 15);
    EXPECT_EQ(canvas.at<cv::Vec3b>(15, 0), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(canvas.at<cv::Vec3b>(15, 20), cv::Vec3b(0, 255, 0));
    cv::Mat cross(9, 9, CV_8UC3, cv::Scalar::all(0));
    IplImage crossHeader = cvIplImage(cross);
    // With arm length 2 on a 9 x 9 canvas, the cross centres at (4, 4). Only the red channel is
    // set, so counting nonzero bytes counts pixels: four arms of 2 plus the centre.
    crossReld(&crossHeader, 2);
    EXPECT_EQ(cv::countNonZero(cross.reshape(1)), 9);  // 2 + 2 arms, one centre
    EXPECT_EQ(cross.at<cv::Vec3b>(4, 2), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(cross.at<cv::Vec3b>(6, 4), cv::Vec3b(0, 0, 255));
}

}  // namespace
