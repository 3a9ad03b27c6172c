// Line mask, flow and length previews and the point-cloud file.
#include "geometry/cloud_previews.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hand_drawn_arrow.h"
#include "imagecore/window.h"
#include "testsupport/working_folder.h"

namespace {

namespace fs = std::filesystem;

// The two-view test folder's name inside RELDLib, as GBK bytes.
const char kTestFolderName[] =
    "2\xB8\xF6\xCD\xBC\xD3\xD0\xBB\xF2\xC3\xBB\xBC\xD0\xBD\xC7\xD6\xC6"
    "3D";
// Window name that show_gl's picture is read back under in the flow cases; the bytes are kept
// exactly as they stand.
const char kFlowWindow[] = "\xB3\xED\xC3\xDC\xB9\xE2\xC1\xF7";

// Every case runs in a scratch working folder and leaves the window layer
// on its default backend.
class CloudPreviewFixture : public ::testing::Test {
protected:
    // Puts the window layer back on the None backend after every case, so a case that switched to
    // a scripted backend does not leave it switched for the cases that follow.
    void TearDown() override { pwwindow::selectBackend(pwwindow::Backend::None); }

    // Path of the test folder inside the scratch RELDLib folder. It is not created here: cases
    // that need it call makeTestFolder, and others check how the code behaves when it is missing.
    std::string testFolder() const { return folders_.reldLib() + "/" + kTestFolderName; }
    void makeTestFolder() const { fs::create_directories(testFolder()); }
    // The file that fnSaveCP is expected to write, compared byte for byte by the point-file cases.
    std::string cloudFile() const { return testFolder() + "/CloudPoint.txt"; }

    // Owns the scratch RELDLib and work folders for the life of one case.
    pwtest::ScopedWorkingFolder folders_;
};

// Reads the whole file as raw bytes, so line endings are compared exactly. A missing file gives an
// empty string because the stream fails at once.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening in binary output mode truncates, so the file holds exactly these bytes afterwards.
void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Clips the area to the image by intersecting it with the image rectangle. This lets callers pass
// boxes that run past an edge without the region lookup failing.
bool anyNonZero(const cv::Mat& mask, cv::Rect area) {
    return cv::countNonZero(mask(area & cv::Rect(0, 0, mask.cols, mask.rows))) > 0;
}

// Share of the rows (or columns) of a line that keep a mask pixel within
// 8 px of it.
struct MaskLine {
    cv::Point from, to;
};

// Walks every position from first to last inclusive and tests a strip 17 pixels across (8 on each
// side) at that position. It assumes an axis-aligned line with from not after to. For
// kShortVertical that is 150 rows, so a share of 0.9 needs 135 of them kept.
double keptShare(const cv::Mat& mask, const MaskLine& line) {
    const bool vertical = line.from.x == line.to.x;
    const int first = vertical ? line.from.y : line.from.x, last = vertical ? line.to.y : line.to.x;
    int kept = 0;
    for (int i = first; i <= last; ++i) {
        const cv::Rect around = vertical ? cv::Rect(line.from.x - 8, i, 17, 1) : cv::Rect(i, line.from.y - 8, 1, 17);
        kept += anyNonZero(mask, around);
    }
    return static_cast<double>(kept) / (last - first + 1);
}

// The lengths separate the cases: this vertical is 200 px tall, the short one 150 px, and the
// horizontal 300 px wide.
const MaskLine kLongVertical{{100, 100}, {100, 299}};
const MaskLine kShortVertical{{300, 150}, {300, 299}};
const MaskLine kHorizontal{{200, 420}, {499, 420}};

// Black 640 x 480 three-channel picture with each line drawn 1 px wide and white, 8-connected.
cv::Mat linePicture(const std::vector<MaskLine>& lines) {
    cv::Mat picture(480, 640, CV_8UC3, cv::Scalar::all(0));
    for (const MaskLine& l : lines) cv::line(picture, l.from, l.to, cv::Scalar::all(255), 1, cv::LINE_8);
    return picture;
}

cv::Rect nearLine(const MaskLine& l) {
    // Adding (1,1) to the end point makes the rectangle include it; the rectangle is then grown by
    // 8 px on every side. For kLongVertical: x 100, y 100, 1 x 200, then 17 x 216 at (92,92).
    return cv::Rect(l.from, l.to + cv::Point(1, 1)) + cv::Size(16, 16) - cv::Point(8, 8);
}

using CloudPreviewLineMask = CloudPreviewFixture;

// The long vertical must vanish from the mask within 8 px of where it was, while the short
// vertical and the horizontal keep at least 90% of their length.
TEST_F(CloudPreviewLineMask, LongVerticalLinesLeaveShortOnesAndHorizontalsStay) {
    cv::Mat picture = linePicture({kLongVertical, kShortVertical, kHorizontal});
    // Only a single-channel mask of the picture's size is accepted.
    const cv::Mat mask = FindLines_useful(picture);
    ASSERT_EQ(mask.type(), CV_8UC1);
    ASSERT_EQ(mask.size(), picture.size());
    EXPECT_FALSE(anyNonZero(mask, nearLine(kLongVertical)));
    EXPECT_GE(keptShare(mask, kShortVertical), 0.9);
    EXPECT_GE(keptShare(mask, kHorizontal), 0.9);
}

// A line only 20 grey levels above its background still gives edges (the
// low thresholds 20 and 60), and a bar 8 rows thick is closed across: its
// two edges lie within the 11 x 11 square.
TEST_F(CloudPreviewLineMask, FaintLinesAndThickBarsStay) {
    // The background is grey 40 and the line grey 60, which gives the 20-level step.
    cv::Mat picture(480, 640, CV_8UC3, cv::Scalar::all(40));
    const MaskLine faint{{100, 100}, {499, 100}};
    cv::line(picture, faint.from, faint.to, cv::Scalar::all(60), 1, cv::LINE_8);
    cv::rectangle(picture, cv::Rect(100, 300, 400, 8), cv::Scalar::all(255), cv::FILLED);
    const cv::Mat mask = FindLines_useful(picture);
    EXPECT_GE(keptShare(mask, faint), 0.9);
    int closed = 0;
    // Rows 303 and 304 sit in the middle of the bar, which covers rows 300 to 307, so a set pixel
    // in both means the gap between the edges was filled. Columns 120 to 479 leave out 20 px at
    // each end of the bar, which gives 360 columns.
    for (int x = 120; x < 480; ++x) closed += mask.at<uchar>(303, x) > 0 && mask.at<uchar>(304, x) > 0;
    EXPECT_GE(closed, 0.9 * 360);
}

// The saved image is the part that was taken out of the mask. Since JPEG is lossy, only nonzero
// values along the long vertical are checked, not exact values.
TEST_F(CloudPreviewLineMask, RemovedPartIsWrittenToTheTestFolder) {
    makeTestFolder();
    cv::Mat picture = linePicture({kLongVertical, kHorizontal});
    FindLines_useful(picture);
    const cv::Mat removed = cv::imread(testFolder() + "/mat_0line_pure.jpg", cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(removed.size(), picture.size());
    for (int y = kLongVertical.from.y; y <= kLongVertical.to.y; ++y)
        ASSERT_GT(removed.at<uchar>(y, kLongVertical.from.x), 0) << "row " << y;
}

// The first call runs before the test folder exists and must leave RELDLib empty. The second call
// writes its side file, yet the mask must match the first to the last pixel.
TEST_F(CloudPreviewLineMask, WithoutTheTestFolderTheMaskIsTheSameAndNothingIsWritten) {
    cv::Mat picture = linePicture({kLongVertical, kShortVertical, kHorizontal});
    const cv::Mat without = FindLines_useful(picture);
    EXPECT_TRUE(fs::is_empty(folders_.reldLib()));
    makeTestFolder();
    const cv::Mat with = FindLines_useful(picture);
    ASSERT_EQ(without.size(), with.size());
    EXPECT_EQ(cv::norm(without, with, cv::NORM_INF), 0);
}

// An empty input gives an empty mask, and grey and BGR versions of one picture give identical
// masks.
TEST_F(CloudPreviewLineMask, EmptyPictureGivesEmptyMaskAndGreyWorks) {
    cv::Mat empty;
    EXPECT_TRUE(FindLines_useful(empty).empty());
    cv::Mat colour = linePicture({kLongVertical, kShortVertical, kHorizontal});
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    const cv::Mat fromColour = FindLines_useful(colour);
    const cv::Mat fromGrey = FindLines_useful(grey);
    ASSERT_EQ(fromGrey.size(), fromColour.size());
    EXPECT_EQ(cv::norm(fromGrey, fromColour, cv::NORM_INF), 0);
}

using CloudPreviewPointFile = CloudPreviewFixture;

// Fills the aggregate with the colour in b, g, r order first, then x, y, z.
cloudPoint_r_T cloudPoint(float x, float y, float z, unsigned char b, unsigned char g, unsigned char r) {
    return cloudPoint_r_T{{b, g, r}, x, y, z};
}

TEST_F(CloudPreviewPointFile, OnePointIsOneExactLine) {
    makeTestFolder();
    std::vector<cloudPoint_r_T> cloud = {cloudPoint(1.5f, -2.f, 0.25f, 10, 20, 30)};
    fnSaveCP(cloud);
    // The line holds x, y and z with six decimals, then b, g and r as integers, all separated by
    // two spaces and ended by a newline.
    EXPECT_EQ(fileBytes(cloudFile()), "1.500000  -2.000000  0.250000  10  20  30\n");
}

TEST_F(CloudPreviewPointFile, PointsAreWrittenInOrderAndReplaceAnOldFile) {
    makeTestFolder();
    // The old file is far longer than the new text, so an exact match proves the file was
    // truncated and not just written over at its start.
    writeBytes(cloudFile(), std::string(4096, 'x'));
    // A colour of 255 checks that the colour bytes print as unsigned numbers, and 1e3 checks fixed
    // notation ("1000.000000").
    std::vector<cloudPoint_r_T> cloud = {cloudPoint(0, 0, 0, 0, 0, 0), cloudPoint(1, 2, 3, 255, 1, 2),
                                         cloudPoint(-0.5f, 1e3f, 7, 9, 8, 7)};
    fnSaveCP(cloud);
    EXPECT_EQ(fileBytes(cloudFile()),
              "0.000000  0.000000  0.000000  0  0  0\n"
              "1.000000  2.000000  3.000000  255  1  2\n"
              "-0.500000  1000.000000  7.000000  9  8  7\n");
}

TEST_F(CloudPreviewPointFile, EmptyCloudLeavesAnOldFileUnchanged) {
    makeTestFolder();
    writeBytes(cloudFile(), "old bytes\n");
    std::vector<cloudPoint_r_T> cloud;
    fnSaveCP(cloud);
    EXPECT_EQ(fileBytes(cloudFile()), "old bytes\n");
    // Exactly one entry remains, so an empty cloud creates no other file either.
    EXPECT_EQ(std::distance(fs::directory_iterator(testFolder()), fs::directory_iterator()), 1);
}

// The test folder is never created here; afterwards both scratch folders must still be empty.
TEST_F(CloudPreviewPointFile, MissingTestFolderWritesNothing) {
    std::vector<cloudPoint_r_T> cloud = {cloudPoint(1, 2, 3, 4, 5, 6)};
    fnSaveCP(cloud);
    EXPECT_TRUE(fs::is_empty(folders_.reldLib()));
    EXPECT_TRUE(fs::is_empty(folders_.work()));
}

using CloudPreviewFlow = CloudPreviewFixture;

// Pure red in BGR order, the colour the previews draw their arrows in.
const cv::Vec3b kRed(0, 0, 255);

// True when p is farther than reach from every sample point of the grid.
bool farFromGrid(cv::Point p, int step, int size, double reach) {
    for (int y = 0; y < size; y += step)
        for (int x = 0; x < size; x += step)
            if (cv::norm(cv::Point2d(p - cv::Point(x, y))) <= reach) return false;
    return true;
}

// A 64 x 64 picture with step 16 has 16 sample points. Each must be red, every pixel more than 10
// px from all of them must be unchanged, and the caller's picture must stay as it was.
TEST_F(CloudPreviewFlow, ConstantFlowShowsOneArrowPerSamplePoint) {
    // Starts an empty scripted run, so what is read back afterwards comes only from this case.
    pwwindow::runScript({});
    cv::Mat picture(64, 64, CV_8UC3, cv::Scalar(40, 80, 120));
    cv::Mat flow(64, 64, CV_32FC2, cv::Scalar(4, 0));
    show_gl(picture, flow, 16);
    const cv::Mat shown = pwwindow::scriptedShownImage(kFlowWindow);
    ASSERT_EQ(shown.size(), picture.size());
    ASSERT_EQ(shown.type(), CV_8UC3);
    // One key wait for the whole flow picture, not one per arrow.
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 1);
    for (int y = 0; y < 64; y += 16)
        for (int x = 0; x < 64; x += 16) EXPECT_EQ(shown.at<cv::Vec3b>(y, x), kRed) << x << "," << y;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (farFromGrid({x, y}, 16, 64, 10))
                ASSERT_EQ(shown.at<cv::Vec3b>(y, x), picture.at<cv::Vec3b>(y, x)) << x << "," << y;
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), cv::Vec3b(40, 80, 120));
}

// Every sample's arrow ends where the flow, rounded, carries it.
TEST_F(CloudPreviewFlow, ArrowsEndWhereTheFlowCarriesEachSample) {
    pwwindow::runScript({});
    cv::Mat picture(64, 64, CV_8UC3, cv::Scalar(40, 80, 120));
    // The flow (5.4, -2.6) rounds to (5, -3). The expected image is built by drawing those arrows
    // with the hand-drawn helper, and it must match exactly.
    cv::Mat flow(64, 64, CV_32FC2, cv::Scalar(5.4f, -2.6f));
    show_gl(picture, flow, 16);
    cv::Mat expected = picture.clone();
    for (int y = 0; y < 64; y += 16)
        for (int x = 0; x < 64; x += 16)
            geometrytest::drawArrowByHand(expected, {x, y}, {x + 5, y - 3}, 8, 30, cv::Scalar(0, 0, 255), 1);
    const cv::Mat shown = pwwindow::scriptedShownImage(kFlowWindow);
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_EQ(cv::norm(shown, expected, cv::NORM_INF), 0);
}

// A flow smaller than the picture, or one with a single channel, is rejected before anything is
// shown or waited for.
TEST_F(CloudPreviewFlow, FlowOfAnotherSizeOrTypeShowsNothing) {
    pwwindow::runScript({});
    cv::Mat picture(64, 64, CV_8UC3, cv::Scalar::all(0));
    cv::Mat smaller(32, 32, CV_32FC2, cv::Scalar(4, 0));
    cv::Mat oneChannel(64, 64, CV_32FC1, cv::Scalar(4));
    show_gl(picture, smaller, 16);
    show_gl(picture, oneChannel, 16);
    EXPECT_TRUE(pwwindow::scriptedShownImage(kFlowWindow).empty());
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
}

using CloudPreviewLength = CloudPreviewFixture;

// Searches the square of side 2*reach+1 around the rounded centre and skips pixels outside the
// image. A pixel counts as red when R > 40 and R is more than twice both G and B. This tolerance
// allows for colours blended by resizing.
bool redDominantNear(const cv::Mat& shown, cv::Point2d centre, int reach) {
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const cv::Point p(cvRound(centre.x) + dx, cvRound(centre.y) + dy);
            if (!cv::Rect(0, 0, shown.cols, shown.rows).contains(p)) continue;
            const cv::Vec3b c = shown.at<cv::Vec3b>(p);
            if (c[2] > 40 && c[2] > 2 * c[1] && c[2] > 2 * c[0]) return true;
        }
    return false;
}

// Three points give three waits, and the last shown image carries the third point's arrow. (200.7,
// 120.9) truncates to (200, 120), and its end lies 50 px further at (250, 170). The caller's
// picture stays black.
TEST_F(CloudPreviewLength, EveryPointIsShownAndWaitedFor) {
    pwwindow::runScript({});
    cv::Mat picture(300, 400, CV_8UC3, cv::Scalar::all(0));
    std::vector<cv::Point2f> points = {{10, 10}, {100, 50}, {200.7f, 120.9f}};
    std::vector<cv::Point3d> points3d = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
    SaveCP_with_rectReld(0, picture, points, points3d);
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 3);
    const cv::Mat shown = pwwindow::scriptedShownImage("length");
    ASSERT_EQ(shown.size(), picture.size());
    EXPECT_EQ(shown.at<cv::Vec3b>(120, 200), kRed);
    EXPECT_EQ(shown.at<cv::Vec3b>(170, 250), kRed);
    EXPECT_EQ(cv::countNonZero(picture.reshape(1)), 0);
}

// A picture within the display box is shown as it is, with the arrow from
// the point (truncated) 50 pixels down and right, and the length in yellow.
TEST_F(CloudPreviewLength, SmallPictureShowsTheArrowAndTheCaption) {
    pwwindow::runScript({});
    // Wide enough for the whole caption.
    cv::Mat picture(200, 640, CV_8UC3, cv::Scalar(30, 60, 90));
    // Truncates to (100, 50), so the arrow ends at (150, 100). The length 1.234 is printed with
    // two decimals.
    std::vector<cv::Point2f> points = {{100.6f, 50.2f}};
    std::vector<cv::Point3d> points3d = {{0, 0, 1.234}};
    SaveCP_with_rectReld(0, picture, points, points3d);
    cv::Mat expected = picture.clone();
    geometrytest::drawArrowByHand(expected, {100, 50}, {150, 100}, 8, 30, cv::Scalar(0, 0, 255), 1);
    cv::putText(expected, "PAUSE length(or z):1.23", {25, 25}, cv::FONT_HERSHEY_COMPLEX, 1.0, cv::Scalar(0, 255, 255),
                2, cv::LINE_8);
    const cv::Mat shown = pwwindow::scriptedShownImage("length");
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_EQ(cv::norm(shown, expected, cv::NORM_INF), 0);
}

// 1600 x 1200 is shrunk by 0.625 on both axes to 1000 x 750. The arrow end (850, 650) therefore
// lands near (531, 406). The caption's yellow lies in the top strip from x 25 on, and there is
// none in the left 20 columns.
TEST_F(CloudPreviewLength, LargePictureIsShrunkToTheDisplayBoxWithArrowAndCaption) {
    pwwindow::runScript({});
    cv::Mat picture(1200, 1600, CV_8UC3, cv::Scalar::all(0));
    std::vector<cv::Point2f> points = {{800, 600}};
    std::vector<cv::Point3d> points3d = {{0, 0, 2.5}};
    SaveCP_with_rectReld(0, picture, points, points3d);
    const cv::Mat shown = pwwindow::scriptedShownImage("length");
    ASSERT_EQ(shown.size(), cv::Size(1000, 750));
    EXPECT_TRUE(redDominantNear(shown, cv::Point2d(850, 650) * 0.625, 2));
    cv::Mat yellow;
    cv::inRange(shown, cv::Scalar(0, 255, 255), cv::Scalar(0, 255, 255), yellow);
    EXPECT_GT(cv::countNonZero(yellow(cv::Rect(25, 0, 600, 40))), 0);
    EXPECT_EQ(cv::countNonZero(yellow(cv::Rect(0, 0, 20, 750))), 0);
}

// Three points against two 3D points give two waits. An empty point list or an empty picture then
// adds no waits, so the count stays at 2.
TEST_F(CloudPreviewLength, UnequalListsUseTheShorter) {
    pwwindow::runScript({});
    cv::Mat picture(100, 100, CV_8UC3, cv::Scalar::all(0));
    std::vector<cv::Point2f> points = {{1, 1}, {2, 2}, {3, 3}};
    std::vector<cv::Point3d> points3d = {{0, 0, 1}, {0, 0, 2}};
    SaveCP_with_rectReld(0, picture, points, points3d);
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 2);
    std::vector<cv::Point2f> none;
    SaveCP_with_rectReld(0, picture, none, points3d);
    cv::Mat empty;
    SaveCP_with_rectReld(0, empty, points, points3d);
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 2);
}

// Huge and NaN coordinates still cost one wait each, yet no pure red pixel reaches the shown
// image.
TEST_F(CloudPreviewLength, PointsFarOutsideOrNotANumberAreStillPreviewed) {
    pwwindow::runScript({});
    cv::Mat picture(100, 100, CV_8UC3, cv::Scalar::all(0));
    const float huge = 3e9f, nan = std::nanf("");
    std::vector<cv::Point2f> points = {{huge, huge}, {-huge, 5}, {nan, nan}};
    std::vector<cv::Point3d> points3d(3, cv::Point3d(0, 0, 1));
    SaveCP_with_rectReld(0, picture, points, points3d);
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 3);
    const cv::Mat shown = pwwindow::scriptedShownImage("length");
    ASSERT_EQ(shown.size(), picture.size());
    cv::Mat red;
    cv::inRange(shown, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), red);
    EXPECT_EQ(cv::countNonZero(red), 0);
}

using CloudPreviewDefaultBackend = CloudPreviewFixture;

TEST_F(CloudPreviewDefaultBackend, PreviewsReturnAtOnceAndShowNothing) {
    pwwindow::runScript({});  // forgets what earlier cases showed
    pwwindow::selectBackend(pwwindow::Backend::None);
    // A large picture and a full-size flow, so the resizing and per-sample paths also run without
    // a backend.
    cv::Mat picture(1200, 1600, CV_8UC3, cv::Scalar::all(0));
    cv::Mat flow(1200, 1600, CV_32FC2, cv::Scalar(4, 0));
    std::vector<cv::Point2f> points = {{10, 10}, {20, 20}};
    std::vector<cv::Point3d> points3d = {{0, 0, 1}, {0, 0, 2}};
    // Without a backend a key wait returns Escape at once, so neither preview
    // waits for the user; a preview that blocked would hang this case until
    // ctest's timeout.
    show_gl(picture, flow, 16);
    // Must return like show_gl did, and no image may be recorded under either window name.
    SaveCP_with_rectReld(0, picture, points, points3d);
    EXPECT_TRUE(pwwindow::scriptedShownImage(kFlowWindow).empty());
    EXPECT_TRUE(pwwindow::scriptedShownImage("length").empty());
}

}  // namespace
