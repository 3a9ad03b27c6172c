/* What the calibration-room point finders and the factory inspection
 * checks share: the marking colours and fonts, cells of a picture with their
 * red dots, the debug folder, picture loading and the fitted display; and
 * the two free functions of the checks. */
#ifndef PANOWEAVE_CALIBRATION_ROOM_TARGETS_H
#define PANOWEAVE_CALIBRATION_ROOM_TARGETS_H

#include <opencv2/core.hpp>

#include <array>
#include <cmath>
#include <string>
#include <vector>

/* The sharpness of the chart under the mask (8-bit, the picture's size,
 * dilated by 5 x 5 first): a histogram of the green channel's gradient
 * magnitudes in 26 bins of 10, printed on standard output, decides 30.0
 * (sharp) or 0.0. Pictures that are not 8-bit three-channel, a mask of
 * another size and a mask that selects no pixel score 0.0. */
double panduan_duijioaban_isClear(const cv::Mat& picture, cv::Mat& mask, int show);

/* The n = trunc(length) sample points of the segment (x0, y0) to (x1, y1)
 * after its start, the last one at the end, truncated to ints; returns n.
 * -1 (lists empty) when x1 < x0 or y1 < y0; -2 for a segment shorter than
 * 1, a coordinate that is not a finite number, or a length beyond the int
 * range. */
int Calc_Line_x_y(std::vector<int>& xs, std::vector<int>& ys, double x0, double y0, double x1, double y1);

namespace pwcalib {

// Marking colours (B, G, R).
const cv::Scalar kMarkGreen(0, 255, 0);
const cv::Scalar kMarkRed(0, 0, 255);
const cv::Scalar kMarkBlue(255, 0, 0);
const cv::Scalar kMarkCyan(255, 255, 0);
const cv::Scalar kMarkYellow(0, 255, 255);

// Hershey complex fonts of the verdict texts.
enum class TextFont { Small, CoverLarge, SharpnessLarge };
void writeText(cv::Mat& picture, const std::string& text, const cv::Point& at, const cv::Scalar& colour, TextFont font);

// printf-style text of at most 255 bytes.
std::string formatText(const char* pattern, ...);

// cells[row * columns + column] of a picture split into equal cells of
// trunc(size / count), in row order.
std::vector<cv::Rect> gridCells(const cv::Size& size, int columns, int rows);

// A red dot found in one cell: its centre in the whole picture and the side
// of a square of its area.
struct CellDot {
    cv::Point centre;
    int size = 0;
};
// FindRedDot on a copy of the cell; false when the cell holds no dot.
bool findRedDotInCell(const cv::Mat& picture, const cv::Rect& cell, int show, const std::string& folder, int minCount,
                      CellDot& dot);

// Blackens the first top and the last bottom rows (clipped to the picture).
void clearRows(cv::Mat& picture, int top, int bottom);

// The automatic choosers' debug folder, created (as one folder) when missing.
std::string createAutoChoosePointFolder();

// The picture file as 8-bit BGR; empty when it cannot be read.
cv::Mat loadColourPicture(const char* path);

// Shows a copy fitted into 1280 x 768 in the window, moved to at, then
// waits waitMs (0 = for a key).
void showFitted(const cv::Mat& picture, const std::string& window, const cv::Point& at, int waitMs);

// The wait after the final display: 30 ms, or for a key when paused.
inline int finalWaitMs(int pause) { return pause == 0 ? 30 : 0; }

// Sharpness verdict of a 26-bin gradient histogram (bin k counts magnitudes
// 10k .. 10k + 9): the bins normalised to a tallest bin of 100 give 30.0 when
// bin 7 > 0, or bin 1 <= 15 and bin 3 > 0; else 0.0. An empty histogram
// scores 0.0. The histogram is printed on standard output.
constexpr int kGradientBins = 26;
double sharpnessOfHistogram(const std::array<int, kGradientBins>& bins);

// Verdict texts of the sharpness and tilt checks.
std::string focusVerdictText(int quarter, double score, double minScore, bool passed);
std::string tiltVerdictText(double angle, bool passed);

// Tilt of the line from the bottom middle to the top middle, dx and dy in
// whole pixels: atan(dx / dy) in degrees (+-90 for dy 0, NaN for both 0).
double tiltAngleDegrees(int dx, int dy);
// |angle| < maxAngle (false for NaN).
inline bool tiltPasses(double angle, double maxAngle) { return std::abs(angle) < maxAngle; }

}  // namespace pwcalib

#endif
