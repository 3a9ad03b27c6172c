// Template search near a seam (see the search tools in stitchers_api.h).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "blending/frame_seam_blend.h"
#include "stitchers/stitchers_api.h"

namespace {

// Width in columns of every template and every searched block.
constexpr int kTemplateColumns = 7;
// Returned when nothing could be searched; larger energies are clamped to it.
constexpr int kNoEnergy = INT_MAX;
// GetMosaicLine_x gives up with fewer matched points than this.
constexpr int kFewestPoints = 4;

// A plane with its size, for placing blocks inside it.
struct SizedPlane {
    unsigned char* data;
    int width;
    int height;
    int stride;

    // True only for a block of positive size wholly inside a plane that has data; the sums are
    // taken in 64 bits so x + w cannot overflow.
    bool holds(int x, int y, int w, int h) const {
        return data != nullptr && w > 0 && h > 0 && x >= 0 && y >= 0 && static_cast<int64_t>(x) + w <= width &&
               static_cast<int64_t>(y) + h <= height;
    }
    // Does no bounds check: callers test holds first.
    rect_t block(int x, int y, int w, int h) const { return {data, stride, x, y, w, h}; }

    /* The corners of blocks of w x h that lie in the plane, out of the
     * corners x0 .. x0 + columns - 1, y0 .. y0 + rows - 1; the area may end
     * up empty (width or height 0). */
    rect_t cornersInside(int x0, int y0, int columns, int rows, int w, int h) const {
        // Clips the corner range so that a block at each corner stays in the plane. In a plane 100
        // wide with w 7, corners from 90 over 20 columns end before min(110, 94), which leaves 4
        // columns; a negative start moves to 0. An empty result makes SearchRect return kNoEnergy.
        const int64_t firstX = std::max(x0, 0), firstY = std::max(y0, 0);
        const int64_t endX = std::min<int64_t>(static_cast<int64_t>(x0) + columns, static_cast<int64_t>(width) - w + 1);
        const int64_t endY = std::min<int64_t>(static_cast<int64_t>(y0) + rows, static_cast<int64_t>(height) - h + 1);
        return {data,
                stride,
                static_cast<int>(firstX),
                static_cast<int>(firstY),
                static_cast<int>(std::max<int64_t>(endX - firstX, 0)),
                static_cast<int>(std::max<int64_t>(endY - firstY, 0))};
    }
};

// An unsigned energy beyond INT_MAX becomes INT_MAX, so it never beats a real match.
int clampedEnergy(uint32_t e) { return e > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(e); }

void setPosition(int* pos, int x, int y) {
    pos[0] = x;
    pos[1] = y;
}

}  // namespace

// Scans every corner of the area row by row and keeps the first corner with the lowest energy. The
// area holds corners, so the caller must make sure each block placed at them fits in the plane.
// The template is built into work once and reused for every corner. pos is written at the first
// corner even when its energy is INT_MAX, and is left alone when any check fails.
int SearchRect(rect_t* templ, rect_t* area, short* work, int* pos) {
    if (templ == nullptr || area == nullptr || work == nullptr || pos == nullptr || templ->plane == nullptr ||
        area->plane == nullptr || templ->width < 1 || templ->height < 1 || area->width < 1 || area->height < 1)
        return kNoEnergy;
    const unsigned char* t = templ->plane + static_cast<ptrdiff_t>(templ->y) * templ->stride + templ->x;
    GenerateTemplate(t, templ->width, templ->height, templ->stride, work);
    int best = kNoEnergy;
    bool found = false;
    for (int y = area->y; y < area->y + area->height; ++y) {
        for (int x = area->x; x < area->x + area->width; ++x) {
            const unsigned char* corner = area->plane + static_cast<ptrdiff_t>(y) * area->stride + x;
            const int e = clampedEnergy(GetTemplateEnergy(corner, templ->width, templ->height, area->stride, work));
            if (!found || e < best) {
                best = e;
                setPosition(pos, x, y);
                found = true;
            }
        }
    }
    return best;
}

int GetMosaicMatchPos(perspectiveTrans_t* element, unsigned char* left, int leftWidth, int leftHeight, int leftStride,
                      int* leftPos, unsigned char* right, int rightWidth, int rightHeight, int rightStride,
                      int* rightPos) {
    if (element == nullptr || leftPos == nullptr || rightPos == nullptr) return kNoEnergy;
    const SizedPlane l{left, leftWidth, leftHeight, leftStride}, r{right, rightWidth, rightHeight, rightStride};
    const int shift = static_cast<int>(element->shift);
    const double top = element->overlapRows[0], bottom = element->overlapRows[1];
    // Template rows are three quarters of the overlap height, truncated before scaling. An overlap
    // from row 100 to 500 gives 300 rows, with the template at row 150 and the area from row 119
    // over 63 rows.
    const int rows = static_cast<int>(bottom - top) * 3 / 4;
    const int templateRow = static_cast<int>(top + (bottom - top) / 8);
    const int areaRow = std::max(static_cast<int>(top + (bottom - top) / 8 - 31), 0);
    if (rows < 1) return kNoEnergy;
    std::vector<short> work(static_cast<size_t>(kTemplateColumns) * rows);
    // Candidate template columns run from 8 before the overlap's centre to 8 after it, cut at the
    // left picture's width.
    const double centre = shift + element->overlapWidth / 2;
    const double end = std::min(centre + 8, static_cast<double>(leftWidth));
    int best = kNoEnergy;
    for (int x = static_cast<int>(centre - 8); x < end; ++x) {
        if (!l.holds(x, templateRow, kTemplateColumns, rows)) continue;
        rect_t templ = l.block(x, templateRow, kTemplateColumns, rows);
        // In the right picture the corners run from x - shift - 31 to x - shift + 30, clipped at
        // column 0 and to the plane.
        const int firstColumn = std::max(x - shift - 31, 0);
        rect_t area = r.cornersInside(firstColumn, areaRow, x - shift + 31 - firstColumn, 63, kTemplateColumns, rows);
        int found[2];
        const int e = SearchRect(&templ, &area, work.data(), found);
        // Only a strictly lower energy replaces the best. The first column therefore wins ties,
        // and the positions stay unset when no template finds an energy below INT_MAX.
        if (e < best) {
            best = e;
            // The reported columns lie 5 to the right of both block corners.
            setPosition(leftPos, x + 5, templateRow);
            setPosition(rightPos, found[0] + 5, found[1]);
        }
    }
    return best;
}

int GetMosaicLine_x(match_t* match, unsigned char* left, int leftWidth, int leftHeight, int leftStride, int* leftPos,
                    unsigned char* right, int rightWidth, int rightHeight, int rightStride, int* rightPos,
                    int firstColumn) {
    // Needs between kFewestPoints and kMatchPoints matched points; the function returns -1
    // otherwise, and on every other failure.
    if (match == nullptr || leftPos == nullptr || rightPos == nullptr || match->pointCount < kFewestPoints ||
        match->pointCount > kMatchPoints)
        return -1;
    const SizedPlane l{left, leftWidth, leftHeight, leftStride}, r{right, rightWidth, rightHeight, rightStride};
    // Block height is 70 % of the shorter picture, computed in 64 bits: heights of 1080 and 960
    // give 672.
    const int rows = std::min(7 * static_cast<int64_t>(leftHeight), 7 * static_cast<int64_t>(rightHeight)) / 10;
    double columnSum = 0;
    for (int k = 0; k < match->pointCount; ++k) columnSum += match->points[k][2];
    const double meanColumn = columnSum / match->pointCount;
    // The negated test also rejects a NaN mean.
    if (!(std::fabs(meanColumn) < INT_MAX / 2)) return -1;
    const int mx = static_cast<int>(meanColumn);
    constexpr int kRightRow = 30;
    // The right template sits at row 30 of column mx, the truncated mean of the points' third
    // entries.
    if (!r.holds(mx, kRightRow, kTemplateColumns, rows)) return -1;
    std::vector<short> work(static_cast<size_t>(kTemplateColumns) * rows);
    // Coarse: the right picture's template over the left picture.
    rect_t templ = r.block(mx, kRightRow, kTemplateColumns, rows);
    const int firstX = std::max(firstColumn, 0);
    // Coarse corners cover the left picture from firstColumn to leftWidth - 7 and from row 10 over
    // leftHeight - rows - 20 rows, clipped so every block fits.
    rect_t area = l.cornersInside(firstX, 10, leftWidth - kTemplateColumns - firstX, leftHeight - rows - 20,
                                  kTemplateColumns, rows);
    int coarse[2];
    const int coarseBest = SearchRect(&templ, &area, work.data(), coarse);
    // An empty coarse area means nothing was searched and coarse was never written.
    if (area.width < 1 || area.height < 1) return -1;
    // Fine: the best left block back over the right picture near mx.
    rect_t leftBlock = l.block(coarse[0], coarse[1], kTemplateColumns, rows);
    // Fine corners are columns mx - 10 to mx + 9 and rows 20 to 39 of the right picture.
    rect_t near = r.cornersInside(mx - 10, 20, 20, 20, kTemplateColumns, rows);
    int fine[2] = {mx, kRightRow};
    int found[2];
    // The right position moves off (mx, 30) only when the reverse search strictly beats the coarse
    // energy.
    if (near.width > 0 && near.height > 0 && SearchRect(&leftBlock, &near, work.data(), found) < coarseBest)
        setPosition(fine, found[0], found[1]);
    setPosition(leftPos, coarse[0], coarse[1]);
    setPosition(rightPos, fine[0], fine[1]);
    return 0;
}

// Reports success without reading or writing anything.
int match_imgs(frame_t*, frame_t*, match_t*, int) { return 0; }
