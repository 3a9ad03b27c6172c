// Skeleton thinning of a 0/1 mask: the two-subiteration parallel thinning of
// Zhang and Suen. Each subiteration first marks, on the picture as it stands,
// every foreground pixel whose eight neighbours allow its removal, then
// clears the marked pixels together. Whether a pixel may go depends only on
// its eight neighbours, so each subiteration's rule is a table of the 256
// neighbourhoods.
#include <array>
#include <bitset>
#include <vector>

#include "calibration/calibration_api.h"

namespace {

using RemovalTable = std::array<bool, 256>;

// Neighbour bits: bit 0 = p2 (up), then clockwise: p3 up-right, p4 right,
// p5 down-right, p6 down, p7 down-left, p8 left, bit 7 = p9 up-left.
bool bitOf(unsigned code, int neighbour) { return (code >> (neighbour - 2)) & 1u; }

int zeroToOneTransitions(unsigned code) {
    int transitions = 0;
    for (int n = 2; n <= 9; ++n) transitions += !bitOf(code, n) && bitOf(code, n == 9 ? 2 : n + 1);
    return transitions;
}

// Removal rule of one subiteration: the second subiteration turns the two
// product tests from the south-east to the north-west.
RemovalTable removalTable(bool firstSubiteration) {
    RemovalTable table{};
    for (unsigned code = 0; code < 256; ++code) {
        const auto p = [code](int n) { return bitOf(code, n); };
        const size_t neighbours = std::bitset<8>(code).count();
        const bool productsClear = firstSubiteration ? !(p(2) && p(4) && p(6)) && !(p(4) && p(6) && p(8))
                                                     : !(p(2) && p(4) && p(8)) && !(p(2) && p(6) && p(8));
        table[code] = neighbours >= 2 && neighbours <= 6 && zeroToOneTransitions(code) == 1 && productsClear;
    }
    return table;
}

unsigned neighbourhoodCode(const uchar* above, const uchar* row, const uchar* below, int c) {
    const bool p[8] = {above[c] == 1, above[c + 1] == 1, row[c + 1] == 1, below[c + 1] == 1,
                       below[c] == 1, below[c - 1] == 1, row[c - 1] == 1, above[c - 1] == 1};
    unsigned code = 0;
    for (int bit = 0; bit < 8; ++bit) code |= unsigned(p[bit]) << bit;
    return code;
}

// One subiteration over the interior of the padded picture; false when it
// removed nothing.
bool removeMarkedPixels(cv::Mat& padded, const RemovalTable& removable) {
    std::vector<uchar*> marked;
    for (int r = 1; r < padded.rows - 1; ++r) {
        const uchar* above = padded.ptr<uchar>(r - 1);
        uchar* row = padded.ptr<uchar>(r);
        const uchar* below = padded.ptr<uchar>(r + 1);
        for (int c = 1; c < padded.cols - 1; ++c)
            if (row[c] == 1 && removable[neighbourhoodCode(above, row, below, c)]) marked.push_back(row + c);
    }
    for (uchar* pixel : marked) *pixel = 0;
    return !marked.empty();
}

}  // namespace

cv::Mat thinImage(const cv::Mat& src, int maxIterations) {
    if (src.empty() || src.type() != CV_8UC1) return cv::Mat();
    static const RemovalTable kFirst = removalTable(true), kSecond = removalTable(false);
    // A ring of background around the picture stands for the outside.
    cv::Mat padded;
    cv::copyMakeBorder(src, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    for (int pass = 1; maxIterations == -1 || pass <= maxIterations; ++pass) {
        if (!removeMarkedPixels(padded, kFirst) || !removeMarkedPixels(padded, kSecond)) break;
    }
    return padded(cv::Rect(1, 1, src.cols, src.rows)).clone();
}
