// The rectangle nudging window driven by scripted mouse and keys: corner
// picking, dragging, key nudges in display pixels, keys pressed during a
// drag, the pair colours, and many rectangles.
#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <ostream>
#include <vector>

#include "calibration/calibration_api.h"
#include "imagecore/window.h"
#include "operator_script.h"

namespace {

// Kept as a writable char array. The same title is given to MoveRect_UI, to the scripted mouse and
// to the shown-image lookup, so events and pictures are matched to this one window.
char kNudgeTitle[] = "nudge";
// Builds mouse events for that window in display coordinates, half the full-size ones.
const OperatorMouse kNudgeMouse{kNudgeTitle};

// Shown at half size: display pixels are two full-size pixels.
cv::Mat nudgePicture() { return cv::Mat(1520, 3040, CV_8UC3, cv::Scalar::all(100)); }

// Corners at display (100, 100), (300, 100), (500, 300) twice; pick radius
// 20 display pixels (rectangle 0 is 40 full-size pixels wide).
std::vector<CvRect_float> fourRects() {
    // Rectangles 2 and 3 share a corner but differ in size, which lets the cases test ties.
    return {{200, 200, 40, 40}, {600, 200, 40, 40}, {1000, 600, 30, 30}, {1000, 600, 50, 50}};
}

// Checks only the top-left corner, each coordinate to within four float ULPs.
void expectCorner(const CvRect_float& r, float x, float y) {
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
}

// One script. pieces are input groups joined in order, and corners are the expected top-left
// corners afterwards.
struct NudgeCase {
    const char* name;
    std::vector<std::vector<Input>> pieces;
    std::vector<cv::Point2f> corners;  // of the four rectangles, full-size pixels
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const NudgeCase& c, std::ostream* os) { *os << c.name; }

class CalibWindowsNudge : public testing::TestWithParam<NudgeCase> {};

// Queues the whole script, runs the window and requires it to return true, which every case gets
// by ending with s. Nudging may move corners only: widths and heights must stay as given.
TEST_P(CalibWindowsNudge, MovesTheCornersAsTheOperatorAsked) {
    cv::Mat picture = nudgePicture();
    IplImage header = cvIplImage(picture);
    std::vector<CvRect_float> rects = fourRects();
    // The script opens with one empty key wait before the case's pieces.
    std::vector<Input> inputs{noKey()};
    for (const auto& piece : GetParam().pieces) inputs.insert(inputs.end(), piece.begin(), piece.end());
    pwwindow::runScript(inputs);
    ASSERT_TRUE(MoveRect_UI(&header, 4, rects.data(), kNudgeTitle));
    const std::vector<CvRect_float> original = fourRects();
    for (size_t i = 0; i < rects.size(); ++i) {
        SCOPED_TRACE(i);
        expectCorner(rects[i], GetParam().corners[i].x, GetParam().corners[i].y);
        EXPECT_EQ(rects[i].width, original[i].width);
        EXPECT_EQ(rects[i].height, original[i].height);
    }
}

// The corners of fourRects, unchanged.
const std::vector<cv::Point2f> kStill = {{200, 200}, {600, 200}, {1000, 600}, {1000, 600}};

INSTANTIATE_TEST_SUITE_P(
    CalibWindowsScripts, CalibWindowsNudge,
    testing::Values(
        // Each key moves one display pixel, two full-size pixels.
        NudgeCase{"KeysMoveOneDisplayPixel",
                  {{kNudgeMouse.down(300, 100), kNudgeMouse.up(300, 100), key('l'), key('L'), key('i')},
                   {key('x'), noKey(), key('s')}},
                  {{200, 200}, {604, 198}, {1000, 600}, {1000, 600}}},
        NudgeCase{
            "EveryDirectionKey",
            {{kNudgeMouse.down(100, 100), kNudgeMouse.up(100, 100), key('k'), key('K'), key('k'), key('j'), key('J')},
             {key('I'), key('s')}},
            {{196, 204}, {600, 200}, {1000, 600}, {1000, 600}}},
        // (305, 103) is nearest to rectangle 1; (503, 300) is as near to 2 as to 3.
        NudgeCase{"NearestCornerAndTheFirstOnATie",
                  {kNudgeMouse.drag(305, 103, 306, 103), kNudgeMouse.drag(503, 300, 510, 310), {key('s')}},
                  {{200, 200}, {612, 206}, {1020, 620}, {1000, 600}}},
        // 20 display pixels from rectangle 0's corner is not nearer than its width.
        NudgeCase{"OutsideThePickRadiusNothingIsSelected",
                  {kNudgeMouse.drag(120, 100, 140, 100),
                   {key('l')},
                   kNudgeMouse.drag(700, 700, 720, 720),
                   {key('k'), key('s')}},
                  kStill},
        NudgeCase{"AFarPressKeepsTheSelection",
                  {kNudgeMouse.drag(300, 100, 300, 100), kNudgeMouse.drag(700, 700, 720, 720), {key('k'), key('s')}},
                  {{200, 200}, {600, 202}, {1000, 600}, {1000, 600}}},
        NudgeCase{"KeysDuringADragApplyAfterTheRelease",
                  {{kNudgeMouse.down(100, 100), kNudgeMouse.move(110, 110), key('k')},
                   {kNudgeMouse.move(120, 120), noKey()},
                   {kNudgeMouse.up(120, 120), noKey(), key('s')}},
                  {{240, 242}, {600, 200}, {1000, 600}, {1000, 600}}}),
    [](const testing::TestParamInfo<NudgeCase>& info) { return std::string(info.param.name); });

// Without s the window returns false. The shown picture is half size, 1520 wide by 760 high. Row
// 110 at column 100 lies on rectangle 0's left edge, ten display rows below its corner, and column
// 300 on rectangle 1's, so rectangles are coloured in pairs 0–1 and 2–3.
TEST(CalibWindowsNudgeShow, ShowsTheRectanglesInTheirPairColours) {
    cv::Mat picture = nudgePicture();
    IplImage header = cvIplImage(picture);
    std::vector<CvRect_float> rects = fourRects();
    pwwindow::runScript(script({{noKey()}}));
    EXPECT_FALSE(MoveRect_UI(&header, 4, rects.data(), kNudgeTitle));
    const cv::Mat shown = pwwindow::scriptedShownImage(kNudgeTitle);
    ASSERT_EQ(shown.size(), cv::Size(1520, 760));
    EXPECT_EQ(shown.at<cv::Vec3b>(110, 100), cv::Vec3b(32, 85, 234));  // pair 0
    EXPECT_EQ(shown.at<cv::Vec3b>(110, 300), cv::Vec3b(32, 85, 234));
    EXPECT_EQ(shown.at<cv::Vec3b>(305, 500), cv::Vec3b(154, 134, 238));  // pair 1
}

// Each ending, the script running out or Escape, cancels after a drag and a key on rectangle 1.
// Every rectangle must be back to what it was on entry, including the off-grid 201.5. The window
// must be closed and g_pOutRect cleared.
TEST(CalibWindowsNudgeShow, CancelRestoresTheRectangles) {
    cv::Mat picture = nudgePicture();
    IplImage header = cvIplImage(picture);
    for (const std::vector<Input>& ending : {std::vector<Input>{}, std::vector<Input>{key(pwwindow::kKeyEscape)}}) {
        std::vector<CvRect_float> rects = fourRects();
        rects[0].x = 201.5f;
        pwwindow::runScript(script({kNudgeMouse.drag(300, 100, 350, 150), {key('l')}, ending}));
        EXPECT_FALSE(MoveRect_UI(&header, 4, rects.data(), kNudgeTitle));
        EXPECT_FLOAT_EQ(rects[0].x, 201.5f);
        expectCorner(rects[1], 600, 200);
        EXPECT_EQ(rects[3].width, 50);
        EXPECT_FALSE(pwwindow::windowExists(kNudgeTitle));
        EXPECT_EQ(g_pOutRect, nullptr);
    }
}

// Zero rectangles with a null array, and a null picture, are both refused before any key is
// awaited. The globals are then set to an empty state directly: selection finds nothing and must
// leave NowIndex at 5.
TEST(CalibWindowsNudgeShow, NoRectangleIsRefused) {
    cv::Mat picture = nudgePicture();
    IplImage header = cvIplImage(picture);
    pwwindow::runScript(script({{key('s')}}));
    EXPECT_FALSE(MoveRect_UI(&header, 0, nullptr, kNudgeTitle));
    std::vector<CvRect_float> rects = fourRects();
    EXPECT_FALSE(MoveRect_UI(nullptr, 4, rects.data(), kNudgeTitle));
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
    g_nPoint = 0;
    g_pOutRect = nullptr;
    NowIndex = 5;
    EXPECT_FALSE(IsSelectARectangle(0, 0));
    EXPECT_EQ(NowIndex, 5);
}

// 60 rectangles: 30 pairs, the colours taken round the 24-entry table.
TEST(CalibWindowsNudgeColours, ManyPairsWrapRoundTheTable) {
    // draw_Many_box_ takes its rectangles from g_nPoint and g_pOutRect. They are set here and
    // cleared at the end so later tests start empty.
    cv::Mat canvas(700, 700, CV_8UC3, cv::Scalar::all(0));
    std::vector<CvRect_float> rects;
    // Ten rectangles per row, 65 pixels apart, with rows 110 apart; each is 20 × 20.
    for (int i = 0; i < 60; ++i) rects.push_back({float(10 + (i % 10) * 65), float(10 + (i / 10) * 110), 20, 20});
    g_nPoint = 60;
    g_pOutRect = rects.data();
    IplImage header = cvIplImage(canvas);
    draw_Many_box_(&header);
    // Pair 24 repeats pair 0's colour, so the colour index is the pair number taken round the 24
    // entries.
    const struct {
        int pair;
        cv::Vec3b colour;
    } expected[] = {{0, {32, 85, 234}}, {7, {64, 0, 215}}, {8, {32, 85, 11}},   {15, {64, 0, 11}},
                    {16, {32, 85, 88}}, {23, {64, 0, 88}}, {24, {32, 85, 234}}, {29, {209, 229, 235}}};
    for (const auto& e : expected) {
        for (int member = 0; member < 2; ++member) {
            const CvRect_float& r = rects[2 * e.pair + member];
            // Samples column r.x five rows below the corner, on the rectangle's left edge, for
            // both members of the pair.
            EXPECT_EQ(canvas.at<cv::Vec3b>(int(r.y) + 5, int(r.x)), e.colour) << "pair " << e.pair;
        }
    }
    g_nPoint = 0;
    g_pOutRect = nullptr;
}

// Three rectangles make one pair and a leftover. The pair is drawn, while the 20 × 20 area round
// the third stays black. reshape(1) gives countNonZero the single channel it needs.
TEST(CalibWindowsNudgeColours, AnOddLastRectangleIsNotDrawn) {
    cv::Mat canvas(100, 100, CV_8UC3, cv::Scalar::all(0));
    std::vector<CvRect_float> rects = {{10, 10, 5, 5}, {30, 10, 5, 5}, {60, 60, 5, 5}};
    g_nPoint = 3;
    g_pOutRect = rects.data();
    IplImage header = cvIplImage(canvas);
    draw_Many_box_(&header);
    EXPECT_EQ(canvas.at<cv::Vec3b>(10, 10), cv::Vec3b(32, 85, 234));
    EXPECT_EQ(cv::countNonZero(canvas(cv::Rect(55, 55, 20, 20)).reshape(1)), 0);
    g_nPoint = 0;
    g_pOutRect = nullptr;
}

// 60 rectangles sit 280 full-size pixels apart, which is 140 display pixels. Rectangle 59 is at
// (100 + 9·280, 100 + 5·240) = (2620, 1300). A click on its display corner selects it and j takes
// 2 off x, giving 2618. Rectangle 58 at (2340, 1300) stays put.
TEST(CalibWindowsNudgeMany, SixtyRectanglesAreNudgedAndDrawn) {
    cv::Mat picture = nudgePicture();
    IplImage header = cvIplImage(picture);
    std::vector<CvRect_float> rects;
    for (int i = 0; i < 60; ++i) rects.push_back({float(100 + (i % 10) * 280), float(100 + (i / 10) * 240), 30, 30});
    // Rectangle 59's corner: display (50 + 9 * 140, 50 + 5 * 120).
    pwwindow::runScript(script({kNudgeMouse.drag(1310, 650, 1310, 650), {key('j'), key('s')}}));
    ASSERT_TRUE(MoveRect_UI(&header, 60, rects.data(), kNudgeTitle));
    expectCorner(rects[59], 2618, 1300);
    expectCorner(rects[58], 2340, 1300);
}

}  // namespace
