// The motor rotation check on the seam bands of the synthetic ring, with
// one lens's picture cut from the panorama a known number of columns off:
// the report's lines and tags, the band pictures it leaves, the bounds of
// the report, and the seam lines drawn on a panorama.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lens_row_record_fixture.h"
#include "pipeline360/motor_check.h"
#include "pipeline360/pipeline360_api.h"
#include "testsupport/synthetic_rig.h"
#include "testsupport/working_folder.h"

namespace {

// This is half the width of each seam band given to the check. A whole band of 160 columns equals
// the rig's overlap and its height.
constexpr int kHalfBand = 80;

// Seam bands 2 x 80 columns wide fit both charts of every seam.
pwtest::SyntheticRig motorRig(int cameras) {
    pwtest::RigOptions o;
    o.cameras = cameras;
    o.bandWidth = 2 * kHalfBand;
    o.overlap = 2 * kHalfBand;
    // The 160 rows match the band pictures' height checked below, and a record one row taller is
    // refused.
    o.height = 160;
    return pwtest::makeSyntheticRig(o);
}

// The rig with lens `lens`'s picture cut `shift` panorama columns to the
// left of where it belongs, so that its bands show the scene moved by
// `shift` columns against its neighbours'.
pwtest::SyntheticRig withShiftedLens(pwtest::SyntheticRig rig, int lens, int shift) {
    cv::Mat& picture = rig.lensPictures[lens];
    const int margin = rig.options.margin;
    // Picture row v takes panorama row v − margin, clamped so the margin rows repeat the
    // panorama's top and bottom rows. Column u takes panoramaColumn(lens, u − margin − shift), so
    // for shift = -24 column u shows what would otherwise sit at u + 24.
    for (int v = 0; v < picture.rows; ++v) {
        const cv::Vec3b* source = rig.panorama.ptr<cv::Vec3b>(std::clamp(v - margin, 0, rig.options.height - 1));
        cv::Vec3b* row = picture.ptr<cv::Vec3b>(v);
        for (int u = 0; u < picture.cols; ++u) row[u] = source[rig.panoramaColumn(lens, u - margin - shift)];
    }
    return rig;
}

// getline drops each '\n', so the vector holds one entry per report line, and an empty report
// gives none.
std::vector<std::string> reportLines() {
    std::vector<std::string> lines;
    std::istringstream text(Getweiyi_aboutDuoji());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

struct SeamLine {
    // seam stays -1 when a line cannot be parsed. tag is the line's last word, such as "-" or
    // "(MotorBad)".
    int seam = -1, moveX = 0, moveY = 0, matches = 0;
    std::string tag;
};

SeamLine parsed(const std::string& line) {
    SeamLine s;
    char tag[32] = {};
    // All five fields must be read. The %31s limit keeps the tag within its 32-byte buffer with
    // room for the terminator.
    EXPECT_EQ(std::sscanf(line.c_str(), " %d:moveX:%d moveY:%d PointNum:%d %31s", &s.seam, &s.moveX, &s.moveY,
                          &s.matches, tag),
              5)
        << line;
    s.tag = tag;
    return s;
}

// Lens 1 is shifted and seam 0's line is returned, since seam 0 has lens 1 on its right. The check
// itself must return 0 and give four lines.
SeamLine checkWithShift(int shift) {
    const pwtest::SyntheticRig rig = withShiftedLens(motorRig(4), 1, shift);
    RigRecord record(rig);
    EXPECT_EQ(FenXiDuojiIsRotateRight(record.record(), record.pictures(), record.strides(), kHalfBand, 0), 0);
    const std::vector<std::string> lines = reportLines();
    EXPECT_EQ(lines.size(), 4u);
    // An empty report yields a default SeamLine, so the callers' field checks fail instead of
    // reading past the vector.
    return lines.empty() ? SeamLine() : parsed(lines[0]);
}

struct ShiftCase {
    int shift;
    const char* tag;
};

class FrameHandleMotorShift : public testing::TestWithParam<ShiftCase> {};

TEST_P(FrameHandleMotorShift, TagsTheSeamByItsMeasuredShift) {
    pwtest::ScopedWorkingFolder folder;
    const SeamLine seam = checkWithShift(GetParam().shift);
    EXPECT_EQ(seam.seam, 0);
    EXPECT_EQ(seam.moveX, GetParam().shift);
    EXPECT_EQ(seam.moveY, 0);
    EXPECT_GT(seam.matches, 0);
    EXPECT_EQ(seam.tag, GetParam().tag);
}

// The shifts -30, -20 and 0 are tagged "-" while -31 and -40 are tagged "(MotorBad)", which places
// the limit between -30 and -31. A shift of 0 checks the unshifted rig.
INSTANTIATE_TEST_SUITE_P(FrameHandleMotor, FrameHandleMotorShift,
                         testing::Values(ShiftCase{-40, "(MotorBad)"}, ShiftCase{-20, "-"}, ShiftCase{-30, "-"},
                                         ShiftCase{-31, "(MotorBad)"}, ShiftCase{0, "-"}));

TEST(FrameHandleMotorCheck, FourLensesGiveFourLinesTheLastForTheWrapSeam) {
    pwtest::ScopedWorkingFolder folder;
    // The folder name's bytes are used exactly as given. The test makes this folder itself so the
    // band pictures can be read back from it.
    const std::string debug = folder.reldLib() + "/SaveFusionPath-\xB1\xA3\xB4\xE6\xD6\xD8\xBA\xCF\xC7\xF8\xD3\xF2/";
    ASSERT_EQ(::mkdir(debug.c_str(), 0777), 0);  // the library writes its diagnostics only into an existing folder
    // Lens 0 is shifted, so both seams it touches, seam 0 and the wrap seam 3, see the shift with
    // opposite signs.
    const pwtest::SyntheticRig rig = withShiftedLens(motorRig(4), 0, -24);
    RigRecord record(rig);
    FenXiDuojiIsRotateRight(record.record(), record.pictures(), record.strides(), kHalfBand, 0);
    const std::vector<std::string> lines = reportLines();
    ASSERT_EQ(lines.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(parsed(lines[i]).seam, i);
    // Lens 0 sits on the right of the wrap seam and on the left of seam 0.
    EXPECT_EQ(parsed(lines[3]).moveX, -24);
    EXPECT_EQ(parsed(lines[0]).moveX, 24);
    // Seam 1 joins lenses 1 and 2, neither of them shifted, so no move is measured.
    EXPECT_EQ(parsed(lines[1]).moveX, 0);

    // The band pictures of every seam are left in the debug folder.
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        // Each seam leaves two band pictures of 2 × kHalfBand by 160 pixels, read back to check
        // their size. It also leaves a small matching picture, checked only for being there.
        const cv::Mat left = cv::imread(debug + n + "\xD7\xF3(\xB4\xFD\xC8\xDA\xBA\xCF).jpg");
        const cv::Mat right = cv::imread(debug + n + "\xD3\xD2(\xB4\xFD\xC8\xDA\xBA\xCF).jpg");
        EXPECT_EQ(left.size(), cv::Size(2 * kHalfBand, 160)) << "seam " << i;
        EXPECT_EQ(right.size(), cv::Size(2 * kHalfBand, 160)) << "seam " << i;
        EXPECT_TRUE(std::ifstream(debug + n + "_orb(small img).jpg").good()) << "seam " << i;
    }
}

TEST(FrameHandleMotorCheck, TheReportIsClearedAtEachCheckAndAlwaysTheSameBuffer) {
    pwtest::ScopedWorkingFolder folder;
    const pwtest::SyntheticRig rig = motorRig(4);
    RigRecord record(rig);
    char* report = Getweiyi_aboutDuoji();
    // All but the last byte become 'x', making one long string. A check that appended to the old
    // text instead of starting over would leave 'x's in front of its lines.
    std::memset(report, 'x', kMotorReportBytes - 1);
    FenXiDuojiIsRotateRight(record.record(), record.pictures(), record.strides(), kHalfBand, 0);
    // The report lives in one buffer across calls, so the pointer taken before the check stays
    // valid after it.
    EXPECT_EQ(Getweiyi_aboutDuoji(), report);
    EXPECT_EQ(reportLines().size(), 4u);
    EXPECT_EQ(std::strchr(report, 'x'), nullptr);
    FenXiDuojiIsRotateRight(record.record(), record.pictures(), record.strides(), kHalfBand, 0);
    EXPECT_EQ(reportLines().size(), 4u) << "not appended to the last report";
    // A null record still clears the report, in the same buffer.
    FenXiDuojiIsRotateRight(nullptr, record.pictures(), record.strides(), kHalfBand, 0);
    EXPECT_EQ(report[0], '\0');
    EXPECT_EQ(Getweiyi_aboutDuoji(), report);
}

TEST(FrameHandleMotorCheck, SkipsSeamsWithoutAPictureOrWhoseBandLeavesItsChart) {
    pwtest::ScopedWorkingFolder folder;
    const pwtest::SyntheticRig rig = motorRig(4);
    RigRecord record(rig);
    record.pictures()[2] = nullptr;  // seams 1 and 2 lose a side
    FenXiDuojiIsRotateRight(record.record(), record.pictures(), record.strides(), kHalfBand, 0);
    std::vector<std::string> lines = reportLines();
    // Only seams 0 and 3 have both their pictures, and their lines keep their seam numbers in
    // order.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(parsed(lines[0]).seam, 0);
    EXPECT_EQ(parsed(lines[1]).seam, 3);

    RigRecord whole(rig);
    // A half band of 81 makes 162-column bands, two more than the 160-column overlap, so no seam
    // fits.
    FenXiDuojiIsRotateRight(whole.record(), whole.pictures(), whole.strides(), kHalfBand + 1, 0);
    EXPECT_TRUE(reportLines().empty()) << "every band one column past its chart";
    // With seamB at 79, one short of kHalfBand, the wrap seam's band reaches one column left of
    // lens 0's chart. The other three seams still report.
    whole.record()->head.seams[3].seamB = kHalfBand - 1;
    FenXiDuojiIsRotateRight(whole.record(), whole.pictures(), whole.strides(), kHalfBand, 0);
    lines = reportLines();
    ASSERT_EQ(lines.size(), 3u) << "the wrap seam's band starts left of lens 0's chart";
    EXPECT_EQ(parsed(lines[2]).seam, 2);
    whole.record()->head.seams[3].seamB = INT_MIN;
    // Seam 3 stays out through its seamB. A record height of 161 exceeds the 160-row charts, so
    // the other seams are skipped as well.
    whole.record()->head.height = 161;
    FenXiDuojiIsRotateRight(whole.record(), whole.pictures(), whole.strides(), kHalfBand, 0);
    EXPECT_TRUE(reportLines().empty()) << "bands taller than the charts";
    for (int w : {0, -5, INT_MAX}) {
        FenXiDuojiIsRotateRight(whole.record(), whole.pictures(), whole.strides(), w, 0);
        EXPECT_TRUE(reportLines().empty()) << w;
    }
}

TEST(FrameHandleMotorCheck, SixteenLensesStayWithinTheReport) {
    pwtest::ScopedWorkingFolder folder;
    const pwtest::SyntheticRig rig = motorRig(16);
    RigRecord record(rig);
    FenXiDuojiIsRotateRight(record.record(), record.pictures(), record.strides(), kHalfBand, 0);
    // Sixteen lenses give sixteen lines, all within the report's bytes.
    EXPECT_EQ(reportLines().size(), 16u);

    // Lines of the largest numbers overrun 1024 bytes: cut, terminated.
    std::vector<char> report(kMotorReportBytes + 16, '#');
    // appendMotorLine writes after the text already there, so the buffer must start empty. The
    // capacity given is kMotorReportBytes, while the vector holds 16 spare '#' bytes to catch any
    // write past it.
    report[0] = '\0';
    // The extreme values make each line as long as these fields can make it.
    for (int i = 0; i < 16; ++i) appendMotorLine(report.data(), kMotorReportBytes, {i, INT_MIN, INT_MIN, INT_MAX});
    // The text is cut at kMotorReportBytes − 1 characters so the terminator still fits, and the
    // first line keeps its full form.
    EXPECT_EQ(std::strlen(report.data()), kMotorReportBytes - 1);
    EXPECT_EQ(report[kMotorReportBytes], '#') << "nothing written past the report";
    EXPECT_EQ(std::string(report.data(), 40).substr(0, 30), " 0:moveX:-2147483648 moveY:-21");
}

TEST(FrameHandleMotorCheck, LineTagsAtTheLimit) {
    char report[kMotorReportBytes] = {};
    // Lines are appended in call order. A moveX of 10000 with no matched points still takes "-".
    appendMotorLine(report, sizeof report, {0, -30, 1, 5});
    appendMotorLine(report, sizeof report, {1, -31, 0, 3});
    appendMotorLine(report, sizeof report, {2, 10000, 10000, 0});
    EXPECT_STREQ(report,
                 " 0:moveX:-30 moveY:1 PointNum:5 -\n"
                 " 1:moveX:-31 moveY:0 PointNum:3 (MotorBad)\n"
                 " 2:moveX:10000 moveY:10000 PointNum:0 -\n");
}

// Red is (0, 0, 255) because OpenCV stores pixels in blue, green, red order, and every row of the
// column must have it.
bool columnIsRed(const cv::Mat& pano, int x) {
    for (int y = 0; y < pano.rows; ++y)
        if (pano.at<cv::Vec3b>(y, x) != cv::Vec3b(0, 0, 255)) return false;
    return true;
}

TEST(FrameHandleMotorPlot, RedColumnsTenLeftOfEachSeamOfTheLensRowLayout) {
    const pwtest::SyntheticRig rig = motorRig(4);
    RigRecord record(rig);
    // The report is emptied first so that only the seam lines are drawn.
    Getweiyi_aboutDuoji()[0] = '\0';
    cv::Mat pano = record.blankOutput();
    EXPECT_EQ(PLotLineAndWriteText(record.record(), pano.data, static_cast<int>(pano.step)), 0);
    // Strips from seam to seam: lens i ends (i + 1) x 160 columns in.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(columnIsRed(pano, (i + 1) * 160 - 10)) << "seam " << i;
    // Columns three to either side of seam 0's line are not all red, so each line is narrower than
    // seven columns.
    EXPECT_FALSE(columnIsRed(pano, 160 - 10 - 3));
    EXPECT_FALSE(columnIsRed(pano, 160 - 10 + 3));
    const cv::Rect textArea(100, 50, 300, 60);
    // This counts the channels in the text area already changed by the lines alone, as the
    // baseline for the text check.
    const int linesInTextArea = cv::countNonZero(pano(textArea).reshape(1) != kUntouched);

    // The report is printed from (100, 100) over the lines.
    std::strcpy(Getweiyi_aboutDuoji(), " 0:moveX:1 moveY:0 PointNum:4 -\n");
    PLotLineAndWriteText(record.record(), pano.data, static_cast<int>(pano.step));
    // The text must change more than 300 channel values beyond those the lines already changed.
    EXPECT_GT(cv::countNonZero(pano(textArea).reshape(1) != kUntouched), linesInTextArea + 300);
    // Row 20 of column 150, above the text, is still on seam 0's red line at 160 − 10.
    EXPECT_EQ(pano.at<cv::Vec3b>(20, 150), cv::Vec3b(0, 0, 255));
    // Column 300 lies on no seam line, so this pixel is untouched only if the text stops above row
    // 140.
    EXPECT_EQ(pano.at<cv::Vec3b>(140, 300), cv::Vec3b::all(kUntouched)) << "below the text";
}

TEST(FrameHandleMotorPlot, DrawsOnlyLinesInsideThePanorama) {
    const pwtest::SyntheticRig rig = motorRig(4);
    RigRecord record(rig);
    Getweiyi_aboutDuoji()[0] = '\0';
    _interface_rgb_bilinear* h = record.record();
    h->head.seams[0].seamA = h->head.seams[3].seamB + 5;  // first line at column -5
    h->head.seams[1].seamA = INT_MAX;                     // second line far right
    cv::Mat pano = record.blankOutput();
    PLotLineAndWriteText(h, pano.data, static_cast<int>(pano.step));
    // Column 0 stays untouched though the first line lies just left of it, so a line off the left
    // edge is not pulled into view.
    EXPECT_EQ(cv::countNonZero(pano.col(0).reshape(1) != kUntouched), 0);
    EXPECT_EQ(cv::countNonZero(pano.reshape(1) != kUntouched), 0) << "lines 3 and 4 lie beyond the width too";
    // A null record, null pixels, or a 3-byte stride far shorter than one row each return 0 and
    // draw nothing.
    EXPECT_EQ(PLotLineAndWriteText(nullptr, pano.data, static_cast<int>(pano.step)), 0);
    EXPECT_EQ(PLotLineAndWriteText(h, nullptr, static_cast<int>(pano.step)), 0);
    EXPECT_EQ(PLotLineAndWriteText(h, pano.data, 3), 0);
    EXPECT_EQ(cv::countNonZero(pano.reshape(1) != kUntouched), 0);
}

}  // namespace
