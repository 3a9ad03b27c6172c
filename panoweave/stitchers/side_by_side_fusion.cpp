/* Side-by-side fusion handle RongHE_ (stitchers_api.h): a row of n equal
 * pictures placed edge to edge, their brightness evened out across the
 * joints from fixed overlap rectangles, the joints softened by a 5-tap blur.
 *
 * Joint i compares rectangle 0, the last `overlap` columns of picture i,
 * with rectangle 1, the first `overlap` columns of picture i+1, over the
 * full height. */
#include <algorithm>
#include <array>
#include <cstring>

#include "blending/frame_pyramid_blend.h"
#include "blending/frame_seam_blend.h"
#include "imagecore/iplimage_frame_conv.h"
#include "stitchers/brightness_adjust.h"
#include "stitchers/realtime_jobs.h"
#include "stitchers/stitchers_api.h"
#include "stitchers/yuv_columns.h"

namespace {

bool usable(const RongHE_* h) {
    return h != nullptr && h->count >= 1 && h->count <= kMaxChartCameras && h->outFrame != nullptr;
}

/* The pictures a process can work on: count frames of one size, each
 * within its share of the output and holding the joint rectangles. */
bool picturesFit(const RongHE_& h, frame_t* const* pictures) {
    if (pictures == nullptr) return false;
    const frame_t* first = pictures[0];
    for (int j = 0; j < h.count; ++j) {
        const frame_t* f = pictures[j];
        if (f == nullptr || first == nullptr || f->width != first->width || f->height != first->height) return false;
    }
    const ReldRect& r0 = h.seamRects[0][0];
    const bool rectsInside = h.count == 1 || (r0.x + r0.width <= first->width && r0.height <= first->height);
    return first->width * h.count <= h.outFrame->width && first->height <= h.outFrame->height && rectsInside;
}

// A joint rectangle in plane p (chroma: every field halved).
ReldRect inPlane(const ReldRect& r, int p) {
    if (p == 0) return r;
    return {r.y / 2, r.x / 2, r.width / 2, r.height / 2};
}

int rectMean(const frame_t* f, int p, const ReldRect& rect) {
    const PlaneBlock plane = planeOfFrame(f, p);
    const ReldRect r = inPlane(rect, p);
    if (r.width < 1 || r.height < 1) return 0;
    return getAvgYuv(plane.data + static_cast<size_t>(r.y) * plane.stride + r.x, r.width, r.height, plane.stride);
}

void shiftPlane(const frame_t* f, int p, int offset) {
    const PlaneBlock plane = planeOfFrame(f, p);
    AdjustYuv(plane.data, plane.width, plane.height, plane.stride, offset);
}

/* One pass of plane p: measures every joint, evens the joints out from the
 * left (a joint's correction moves every value measured left of it), and
 * shifts each picture by the difference of its evened and measured value. */
void evenPlane(const RongHE_& h, frame_t* const* pictures, int p) {
    const int n = h.count;
    std::array<int, 2 * kMaxChartCameras> v{};
    for (int i = 0; i + 1 < n; ++i) {
        v[2 * i] = rectMean(pictures[i], p, h.seamRects[i][0]);
        v[2 * i + 1] = rectMean(pictures[i + 1], p, h.seamRects[i][1]);
    }
    const std::array<int, 2 * kMaxChartCameras> measured = v;
    for (int i = 0; i + 1 < n; ++i) {
        const int a = v[2 * i], b = v[2 * i + 1], m = (a + b) >> 1;
        for (int k = 0; k <= 2 * i; ++k) v[k] += m - a;
        v[2 * i + 1] += m - b;
        if (i + 2 < n) v[2 * i + 2] += m - b;
    }
    for (int j = 0; j < n; ++j) {
        const int k = j + 1 < n ? 2 * j : 2 * n - 3;
        const int offset = n > 1 ? measured[k] - v[k] : 0;
        const PlaneBlock plane = planeOfFrame(pictures[j], p);
        setPlaneJob(j, plane.data, plane.width, plane.height, plane.stride, offset, 1.0f);
    }
    runPlaneJobs(n, PlaneJobKind::kShift);
}

void placePictures(const RongHE_& h, frame_t* const* pictures) {
    const int width = pictures[0]->width;
    for (int j = 0; j < h.count; ++j) copyFrameColumns(pictures[j], 0, width, h.outFrame, j * width);
}

// Blurs the block of plane p from column first, cols wide, clipped to the plane.
void blurColumns(const RongHE_& h, int p, int first, int cols) {
    const PlaneBlock plane = planeOfFrame(h.outFrame, p);
    const int from = std::max(first, 0), to = std::min(first + cols, plane.width);
    if (to <= from || plane.height < 1) return;
    blur5tap(plane.data + from, to - from, plane.height, plane.stride, h.kernelFixed);
}

void blurJoints(const RongHE_& h, int pictureWidth, int r) {
    if (r < 1) return;
    for (int i = 0; i + 1 < h.count; ++i) {
        const int x = (i + 1) * pictureWidth;
        blurColumns(h, 0, x - r, 2 * r);
        blurColumns(h, 1, x / 2 - r / 2, r);
        blurColumns(h, 2, x / 2 - r / 2, r);
    }
}

void finish(const RongHE_& h, frame_t* const* pictures, bool blur, int blurWidth) {
    placePictures(h, pictures);
    if (blur) blurJoints(h, pictures[0]->width, blurWidth);
}

}  // namespace

void InitRongHE(RongHE_* h, int width, int height, int count, int overlap) {
    if (h == nullptr) return;
    std::memset(static_cast<void*>(h), 0, sizeof(*h));
    if (count < 1 || count > kMaxChartCameras || width < count || height < 1) return;
    InitCvtTable();
    const int pictureWidth = width / count;
    overlap = std::clamp(overlap, 0, pictureWidth);
    h->workFrame = allocframe(width, height, 1);
    h->outFrame = allocframe(width, height, 1);
    if (h->workFrame == nullptr || h->outFrame == nullptr || !standardFixedKernel(h->kernelFixed)) {
        CloseRongHE(h);
        return;
    }
    for (int i = 0; i + 1 < count; ++i) {
        h->seamRects[i][0] = {0, pictureWidth - overlap, overlap, height};
        h->seamRects[i][1] = {0, 0, overlap, height};
    }
    h->width = width;
    h->height = height;
    h->count = count;
}

void ProcessRongHE(RongHE_* h, frame_t** pictures, bool matchY, bool matchUV, bool blurJoints, int blurWidth) {
    if (!usable(h) || !picturesFit(*h, pictures)) return;
    if (matchY) {
        const int planes = matchUV ? 3 : 1;
        for (int p = 0; p < planes; ++p) evenPlane(*h, pictures, p);
    }
    finish(*h, pictures, blurJoints, blurWidth);
}

int ProcessRongHE_BAD(RongHE_* h, frame_t** pictures, bool matchY, bool matchUV, bool blurJoints, int blurWidth) {
    if (!usable(h) || !picturesFit(*h, pictures)) return 0;
    const int planes = matchY ? (matchUV ? 3 : 1) : 0;
    for (int i = 0; i + 1 < h->count; ++i) {
        for (int p = 0; p < planes; ++p) {
            const int m1 = rectMean(pictures[i], p, h->seamRects[i][0]);
            const int m2 = rectMean(pictures[i + 1], p, h->seamRects[i][1]);
            const int m = (m1 + m2) >> 1;
            for (int k = 0; k <= i + 1; ++k) {
                const int offset = k <= i ? m1 - m : m2 - m;
                if (p != 0) {
                    shiftPlane(pictures[k], p, offset);
                    continue;
                }
                const PlaneBlock plane = planeOfFrame(pictures[k], 0);
                setPlaneJob(k, plane.data, plane.width, plane.height, plane.stride, offset, 1.0f);
            }
            if (p == 0) runPlaneJobs(i + 2, PlaneJobKind::kShift);
        }
    }
    finish(*h, pictures, blurJoints, blurWidth);
    return h->count - 1;
}

void CloseRongHE(RongHE_* h) {
    if (h == nullptr) return;
    freeframe(h->workFrame);
    freeframe(h->outFrame);
    std::memset(static_cast<void*>(h), 0, sizeof(*h));
}
