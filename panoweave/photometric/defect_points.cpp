#include "photometric/defect_points.h"

#include <opencv2/imgproc.hpp>

namespace {

/* A direct neighbour must exceed each diagonal beside it by more than this. */
const int kCrossContrast = 10;
/* Points this close to the border are not tested, so the block rewrite and
 * the values above and to the left of it stay inside the picture. */
const int kMargin = 3;

bool brighter(int direct, int diagonal) { return direct - diagonal > kCrossContrast; }

/* The eight tests in their order: N against NW and NE, S against SW and SE,
 * W against NW and SW, E against NE and SE. */
bool isCross(const uchar* above, const uchar* row, const uchar* below, int x) {
    const int n = above[x], nw = above[x - 1], ne = above[x + 1];
    const int s = below[x], sw = below[x - 1], se = below[x + 1];
    const int w = row[x - 1], e = row[x + 1];
    return brighter(n, nw) && brighter(n, ne) && brighter(s, sw) && brighter(s, se) && brighter(w, nw) &&
           brighter(w, sw) && brighter(e, ne) && brighter(e, se);
}

/* Rewrites the 5 x 5 block around (x, y) from the top left: each sample
 * becomes the mean (rounded down) of the already rewritten samples above and
 * to the left of it. */
void smoothBlock(cv::Mat& picture, int x, int y) {
    const int channels = picture.channels();
    for (int yy = y - 2; yy <= y + 2; ++yy) {
        const uchar* above = picture.ptr<uchar>(yy - 1);
        uchar* row = picture.ptr<uchar>(yy);
        for (int xx = x - 2; xx <= x + 2; ++xx)
            for (int c = 0; c < channels; ++c) {
                const int at = xx * channels + c;
                row[at] = static_cast<uchar>((above[at] + row[at - channels]) / 2);
            }
    }
}

}  // namespace

void vemoDefectPointCorrect(cv::Mat& picture) {
    if (picture.type() != CV_8UC1 && picture.type() != CV_8UC3) return;
    if (picture.rows < 2 * kMargin + 1 || picture.cols < 2 * kMargin + 1) return;
    cv::Mat grey;
    if (picture.type() == CV_8UC3)
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    else
        grey = picture.clone();
    for (int y = kMargin; y < picture.rows - kMargin; ++y) {
        const uchar* above = grey.ptr<uchar>(y - 1);
        const uchar* row = grey.ptr<uchar>(y);
        const uchar* below = grey.ptr<uchar>(y + 1);
        for (int x = kMargin; x < picture.cols - kMargin; ++x)
            if (isCross(above, row, below, x)) smoothBlock(picture, x, y);
    }
}

void vemoDefectPointCorrect(void* data, int step, int width, int height) {
    if (!data || width <= 0 || height <= 0 || static_cast<long long>(step) < 3LL * width) return;
    cv::Mat picture(height, width, CV_8UC3, data, static_cast<size_t>(step));
    vemoDefectPointCorrect(picture);
}
