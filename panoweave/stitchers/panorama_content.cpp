// Content rectangle of a panorama (see panorama_content.h).
#include "stitchers/panorama_content.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr int kBackgroundColumn = 4;     // the background value is read at row 0 of this column
constexpr int kLastRowProbeColumn = 49;  // top and bottom are measured on the columns up to this one

class LumaPlane {
public:
    explicit LumaPlane(const frame_t& f) : f_(f), background_(at(kBackgroundColumn, 0)) {}

    unsigned char at(int x, int y) const { return f_.Y[static_cast<ptrdiff_t>(y) * f_.strideY + x]; }
    bool isBackground(int x, int y) const { return at(x, y) == background_; }

    // A column is content when fewer than 0.3 x height of its samples are
    // background (counted exactly: 10 x count < 3 x height).
    bool isContentColumn(int x) const {
        int count = 0;
        for (int y = 0; y < f_.height; ++y) count += isBackground(x, y);
        return 10 * static_cast<long long>(count) < 3 * static_cast<long long>(f_.height);
    }

    // First and last row of column x that are not background; false when none.
    bool contentRows(int x, int* first, int* last) const {
        int y = 0;
        while (y < f_.height && isBackground(x, y)) ++y;
        if (y == f_.height) return false;
        int z = f_.height - 1;
        while (isBackground(x, z)) --z;
        *first = y;
        *last = z;
        return true;
    }

    int width() const { return f_.width; }
    int height() const { return f_.height; }

private:
    const frame_t& f_;
    unsigned char background_;
};

int leftContentColumn(const LumaPlane& plane) {
    for (int x = 0; x < plane.width() / 2; ++x)
        if (plane.isContentColumn(x)) return x;
    return 0;
}

int rightContentColumn(const LumaPlane& plane) {
    for (int x = plane.width() - 1; x > plane.width() / 2; --x)
        if (plane.isContentColumn(x)) return x;
    return plane.width() - 1;
}

}  // namespace

ReldRect ClipImageReld(frame_t* panorama) {
    ReldRect rect{0, 0, 0, 0};
    if (panorama == nullptr || panorama->Y == nullptr || panorama->width <= kBackgroundColumn || panorama->height < 1)
        return rect;
    const LumaPlane plane(*panorama);
    const int left = leftContentColumn(plane), right = rightContentColumn(plane);
    int top = 0, bottom = plane.height() - 1;
    bool measured = false;
    const int lastProbe = std::min(kLastRowProbeColumn, plane.width() - 1);
    for (int x = left + 2; x <= lastProbe; ++x) {
        int first, last;
        if (!plane.contentRows(x, &first, &last)) continue;
        top = measured ? std::max(top, first) : first;
        bottom = measured ? std::min(bottom, last) : last;
        measured = true;
    }
    rect.y = top;
    rect.x = left;
    rect.width = right - left + 1;
    rect.height = bottom - top + 1;
    return rect;
}
