// Geometry of the strip and ring panoramas (see cylinder_geometry.h).
#include "stitchers/cylinder_geometry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// How the ring's width is made a multiple of 8: the moves of the first two
// seam ends and the change of the width, per remainder.
struct WidthAlignment {
    // Each move is added to a seam end, and widthChange always equals moveA0 + moveA1, so the
    // returned width stays the sum of a_i - b_(i-1).
    int moveA0;
    int moveA1;
    int widthChange;
};
// Indexed by width mod 8. For example, width 203 has remainder 3, so a0 moves by -2, a1 moves by
// -1, and the width becomes 200.
constexpr WidthAlignment kRingAlignment[8] = {
    {0, 0, 0}, {-1, 0, -1}, {-2, 0, -2}, {-2, -1, -3}, {-2, -2, -4}, {2, 1, 3}, {2, 0, 2}, {1, 0, 1},
};

constexpr uint16_t kNoSource = 0xFFFF;
constexpr int kMostMissingRows = 4;  // a band edge column passes with fewer rows without source
constexpr int kSeamStep = 4;         // columns a blocked seam moves per step

void moveSeam(perspectiveTrans_t* element, int delta) {
    element->seams[0][0] += delta;
    element->seams[1][0] += delta;
}

// The no-source counts at the four band edge columns of a seam.
struct BandEdges {
    int leftOfA, rightOfA, leftOfB, rightOfB;
    bool pass;
};

// A seam passes only when all four band edge columns pass: a's edges are judged in this element's
// table, b's edges in the next element's.
BandEdges judgeSeam(perspectiveTrans_t* element, perspectiveTrans_t* next, int a, int b, int firstRow, int lastRow) {
    BandEdges e{};
    const bool p1 = VR_judge_a_columnIsOk(&e.leftOfA, a - kHalfStitchBand, firstRow, lastRow, element);
    const bool p2 = VR_judge_a_columnIsOk(&e.rightOfA, a + kHalfStitchBand, firstRow, lastRow, element);
    const bool p3 = VR_judge_a_columnIsOk(&e.leftOfB, b - kHalfStitchBand, firstRow, lastRow, next);
    const bool p4 = VR_judge_a_columnIsOk(&e.rightOfB, b + kHalfStitchBand, firstRow, lastRow, next);
    e.pass = p1 && p2 && p3 && p4;
    return e;
}

}  // namespace

void setSeamPoints(perspectiveTrans_t* element) {
    const int b = static_cast<int>(element->overlapWidth / 2);
    const int a = static_cast<int>(element->shift + b);
    element->seams[0][0] = a;
    element->seams[0][1] = 0;
    element->seams[1][0] = b;
    element->seams[1][1] = 0;
}

int stripPanoramaWidth(const perspectiveTrans_t* elements, int count, int firstWidth) {
    long long sum = 0;
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        sum += seamEnd(elements[i]) - previous;
        previous = seamStart(elements[i]);
    }
    // Example with first width 641 and seams (a, b) = (300, 40) and (310, 50): the sum is 300 +
    // 270 = 570, so the width is 641 - 50 + 570 = 1161, which rounds up to 1164.
    const long long width = firstWidth - previous + sum;
    return static_cast<int>((width + 3) / 4 * 4);
}

int ringSeamSum(const perspectiveTrans_t* elements, int count) {
    long long sum = 0;
    // The ring wraps round, so the first term subtracts the last element's b.
    int previous = count > 0 ? seamStart(elements[count - 1]) : 0;
    for (int i = 0; i < count; ++i) {
        sum += seamEnd(elements[i]) - previous;
        previous = seamStart(elements[i]);
    }
    return static_cast<int>(sum);
}

int alignRingWidth(perspectiveTrans_t* elements, int count, int width) {
    if (count < 1) return width;
    // Adding 8 before the second modulo keeps the index in 0..7 even for a negative width: -3 % 8
    // is -3, which becomes 5.
    const WidthAlignment& move = kRingAlignment[((width % 8) + 8) % 8];
    elements[0].seams[0][0] += move.moveA0;
    // In a ring of one, 1 % count is 0, so element 0 takes both moves.
    elements[1 % count].seams[0][0] += move.moveA1;
    return width + move.widthChange;
}

bool VR_judge_a_columnIsOk(int* count, int column, int firstRow, int lastRow, perspectiveTrans_t* element) {
    int missing = 0;
    const uint16_t* table = element != nullptr ? element->composedCoordinates : nullptr;
    if (table != nullptr) {
        const int width = element->composedWidth, height = element->composedHeight;
        for (int y = firstRow; y <= lastRow; ++y) {
            const bool inside = column >= 0 && column < width && y >= 0 && y < height;
            // A table entry spans two uint16 values per pixel, so the index doubles to reach the
            // first one. Rows or columns outside the table count as missing.
            missing += !inside || table[(static_cast<size_t>(y) * width + column) * 2] == kNoSource;
        }
    }
    if (count != nullptr) *count = missing;
    return missing < kMostMissingRows;
}

void placeRingSeams(perspectiveTrans_t* elements, int count, int height) {
    // For height 720, this judges rows 240 through 480, inclusive.
    const int firstRow = height / 3, lastRow = 2 * height / 3;
    for (int i = 0; i < count; ++i) {
        perspectiveTrans_t* element = &elements[i];
        perspectiveTrans_t* next = &elements[(i + 1) % count];
        const int a = seamEnd(*element), b = seamStart(*element);
        const BandEdges start = judgeSeam(element, next, a, b, firstRow, lastRow);
        if (start.pass) continue;
        // The seam steps towards the side whose two edge columns miss fewer rows; a tie steps
        // right.
        const int step = start.leftOfA + start.leftOfB < start.rightOfA + start.rightOfB ? -kSeamStep : kSeamStep;
        // For b = 40, the tries are at moves 4, 8, …, 20. When none of them passes, the seam keeps
        // a and b unchanged.
        const int longestMove = b / 2;
        for (int moved = step; std::abs(moved) <= longestMove; moved += step) {
            if (judgeSeam(element, next, a + moved, b + moved, firstRow, lastRow).pass) {
                moveSeam(element, moved);
                break;
            }
        }
    }
}
