// Frames, matrices and synthetic lenses for the strip and ring panorama
// tests.
#ifndef PANOWEAVE_TESTS_STITCHERS_STITCHER_FIXTURES_H
#define PANOWEAVE_TESTS_STITCHERS_STITCHER_FIXTURES_H

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imagecore/defisheye.h"
#include "imagecore/frame.h"
#include "stitchers/cylinder_panorama.h"
#include "stitchers/plane_panorama.h"
#include "testsupport/frame_planes.h"

namespace stitchtest {

using pwtest::cbOf;
using pwtest::crOf;
using pwtest::FramePtr;
using pwtest::lumaOf;

// Handles closed by their close functions.
struct StripCloser {
    void operator()(CyclinderPanorama_t* p) const { CloseCyclinderPanoramaHANDLE(p); }
};
using StripPtr = std::unique_ptr<CyclinderPanorama_t, StripCloser>;
struct RingCloser {
    void operator()(CyclinderPanorama_t* p) const { Close_360_CyclinderPanoramaHANDLE(p); }
};
using RingPtr = std::unique_ptr<CyclinderPanorama_t, RingCloser>;
struct PlaneCloser {
    void operator()(panorama_t* p) const { panoramaClose(p); }
};
using PlanePtr = std::unique_ptr<panorama_t, PlaneCloser>;

using Matrix = std::array<double, 9>;

// The matrix that moves a point of one picture tx columns to the right in
// the next picture.
inline Matrix translation(double tx) { return {1, 0, tx, 0, 1, 0, 0, 0, 1}; }

// The matrices of a strip or ring, one after another, as the opens read them.
inline std::vector<double> matrixBlock(const std::vector<Matrix>& matrices) {
    std::vector<double> block;
    for (const Matrix& m : matrices) block.insert(block.end(), m.begin(), m.end());
    return block;
}

// A packed I420 frame holding a BGR picture.
inline FramePtr frameFromBgr(const cv::Mat& bgr) {
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    FramePtr f(allocframe(bgr.cols, bgr.rows, 0));
    std::memcpy(f->Y, i420.data, i420.total());
    return f;
}

// A frame of one grey picture (U = V = 128).
inline FramePtr flatFrame(int width, int height, int luma) {
    FramePtr f(allocframe(width, height, 1));
    std::memset(f->Y, luma, static_cast<size_t>(width) * height);
    return f;
}

// Frames chained in order, owned by the list.
class FrameList {
public:
    void add(FramePtr f) {
        if (!frames_.empty()) frames_.back()->next = f.get();
        frames_.push_back(std::move(f));
    }
    frame_t* first() const { return frames_.empty() ? nullptr : frames_.front().get(); }
    frame_t* operator[](size_t i) const { return frames_[i].get(); }
    size_t size() const { return frames_.size(); }

private:
    std::vector<FramePtr> frames_;
};

inline FrameList framesFromBgr(const std::vector<cv::Mat>& pictures) {
    FrameList list;
    for (const cv::Mat& p : pictures) list.add(frameFromBgr(p));
    return list;
}

// A lens record whose float map is the identity over a width x height
// picture: a "fisheye" that leaves the picture as it is. Its map comes from
// calloc, as the lens builders' maps do.
inline fisheyeC_t identityLens(int width, int height) {
    fisheyeC_t lens{};
    lens.srcWidth = lens.width = width;
    lens.srcHeight = lens.height = height;
    lens.floatMap = static_cast<float*>(std::calloc(static_cast<size_t>(width) * height * 2, sizeof(float)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            lens.floatMap[(static_cast<size_t>(y) * width + x) * 2] = static_cast<float>(x);
            lens.floatMap[(static_cast<size_t>(y) * width + x) * 2 + 1] = static_cast<float>(y);
        }
    return lens;
}

}  // namespace stitchtest

#endif
