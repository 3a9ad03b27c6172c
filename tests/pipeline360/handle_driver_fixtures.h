// A Stitching360 cylinder handle opened on the chart folder of a synthetic
// ring rig, its lens pictures, and the rig's known panorama in the frame a
// driver gives it back in, for the driver tests of this folder.
#ifndef PANOWEAVE_TESTS_PIPELINE360_HANDLE_DRIVER_FIXTURES_H
#define PANOWEAVE_TESTS_PIPELINE360_HANDLE_DRIVER_FIXTURES_H

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "imagecore/stitching_settings.h"
#include "lens_row_record_fixture.h"
#include "pipeline360/handle_state.h"
#include "pipeline360/pipeline360_api.h"
#include "testsupport/synthetic_rig.h"
#include "testsupport/synthetic_zenith.h"
#include "testsupport/temp_dir.h"

namespace {

inline int stepOf(const cv::Mat& m) { return static_cast<int>(m.step); }

// Pictures and output of a driver call over a rig's lens pictures.
class DriverPictures {
public:
    explicit DriverPictures(std::vector<cv::Mat>& pictures) {
        for (cv::Mat& p : pictures) {
            data_.push_back(p.data);
            strides_.push_back(static_cast<int>(p.step));
        }
    }
    unsigned char** imgs() { return data_.data(); }
    int* strides() { return strides_.data(); }

private:
    std::vector<unsigned char*> data_;
    std::vector<int> strides_;
};

/* The rig's chart folder and a cylinder handle opened on it (bilinear
 * sampling); with rememberFolder 1 the folder is the one the drivers read
 * charts on demand from. */
class RigHandle {
public:
    explicit RigHandle(pwtest::SyntheticRig& rig, int rememberFolder = 1, const pwtest::RigZenith* zenith = nullptr)
        : rig_(rig), pictures_(rig.lensPictures) {
        if (zenith != nullptr)
            pwtest::writeZenithChartFolder(rig, *zenith, charts_.folder());
        else
            rig.writeChartFolder(charts_.folder());
        _8kMosaicHandlePath[0] = '\0';
        openCode_ = open360Stitching_BiLinear(&h_, charts_.folder().c_str(), 1, rememberFolder);
    }
    ~RigHandle() {
        close360Stitching_BiLinear(&h_);
        _8kMosaicHandlePath[0] = '\0';
        _8kMosaicHandlePath_stitch[0] = '\0';
    }
    RigHandle(const RigHandle&) = delete;
    RigHandle& operator=(const RigHandle&) = delete;

    int openCode() const { return openCode_; }
    Stitching360* handle() { return &h_; }
    _interface_rgb_bilinear& cylinder() { return *cylinderOf(&h_); }
    std::string folder() const { return charts_.folder(); }
    unsigned char** imgs() { return pictures_.imgs(); }
    int* strides() { return pictures_.strides(); }
    cv::Mat blankOutput() const {
        return cv::Mat(rig_.head.height, rig_.head.width, CV_8UC3, cv::Scalar::all(kUntouched));
    }
    // The chart tables of the cylinder, in camera order.
    std::vector<const void*> tables() {
        std::vector<const void*> t;
        for (int i = 0; i < rig_.head.count; ++i) t.push_back(cylinder().charts[i].entries);
        return t;
    }
    bool noTable() {
        for (const void* t : tables())
            if (t != nullptr) return false;
        return true;
    }

private:
    pwtest::SyntheticRig& rig_;
    DriverPictures pictures_;
    pwtest::TempDir charts_;
    Stitching360 h_{};
    int openCode_ = -1;
};

inline int wrapped(int64_t column, int width) { return static_cast<int>(((column % width) + width) % width); }

// A picture turned left by t columns: column x shows column x + t.
inline cv::Mat turnedLeft(const cv::Mat& picture, int t) {
    cv::Mat out = picture.clone();
    LeftMoveAImg(out.data, static_cast<int>(out.step), out.cols, out.rows, wrapped(t, out.cols));
    return out;
}

/* The front turn of the drivers, W / 2 - (seamA[N-1] - chartW[N-1] / 2),
 * in 0..W-1. */
inline int frontTurnOf(const pwtest::SyntheticRig& rig) {
    return wrapped(rig.head.width / 2 - (rig.head.seams.back().seamA - rig.chartWidth() / 2), rig.head.width);
}

/* The seams of the lens row in the frame that starts at the wrap seam
 * (lens 0's chart column seamB[N-1]): seam i lies after the widths
 * seamA[k] - seamB[k-1] of lenses 0..i. */
inline std::vector<int> seamColumnsFromWrapSeam(const pwtest::SyntheticRig& rig) {
    std::vector<int> columns;
    const auto& seams = rig.head.seams;
    const size_t n = seams.size();
    int sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += seams[i].seamA - seams[(i + n - 1) % n].seamB;
        columns.push_back(sum % rig.head.width);
    }
    return columns;
}

// Columns of the wrap-seam frame that a comparison with the truth skips.
using SkippedColumns = std::vector<bool>;

inline SkippedColumns skipNothing(const pwtest::SyntheticRig& rig) { return SkippedColumns(rig.head.width, false); }

// Columns [seam + from, seam + to) of every seam.
inline SkippedColumns skipAroundSeams(const pwtest::SyntheticRig& rig, int from, int to) {
    SkippedColumns skip = skipNothing(rig);
    for (int seam : seamColumnsFromWrapSeam(rig))
        for (int k = from; k < to; ++k) skip[wrapped(seam + k, rig.head.width)] = true;
    return skip;
}

/* The end bands of the linear seam fusions, which fade toward the other
 * side's edge and so differ from the truth by design: e columns each side
 * of the 2w middle. */
inline SkippedColumns skipLinearEndBands(const pwtest::SyntheticRig& rig, int w, int e) {
    SkippedColumns skip = skipAroundSeams(rig, -w - e, -w);
    const SkippedColumns after = skipAroundSeams(rig, w, w + e);
    for (size_t x = 0; x < skip.size(); ++x) skip[x] = skip[x] || after[x];
    return skip;
}

/* Compares out with the truth where out column x shows column x + turn of
 * the wrap-seam frame: the largest difference over the columns not skipped
 * (within rows), and the mean difference over all of those rows. */
struct TruthComparison {
    int maxOutsideSkipped = 0;
    double meanDifference = 0;
};

inline TruthComparison compareWithTruth(const pwtest::SyntheticRig& rig, const cv::Mat& out, int turn,
                                        const SkippedColumns& skip, cv::Range rows = cv::Range::all()) {
    const cv::Mat truth = turnedLeft(truthFromWrapSeam(rig), turn);
    cv::Mat difference;
    cv::absdiff(out.rowRange(rows), truth.rowRange(rows), difference);
    TruthComparison c;
    for (int x = 0; x < out.cols; ++x)
        if (!skip[wrapped(x + turn, out.cols)])
            c.maxOutsideSkipped =
                std::max(c.maxOutsideSkipped, static_cast<int>(cv::norm(difference.col(x), cv::NORM_INF)));
    const cv::Scalar mean = cv::mean(difference);
    c.meanDifference = (mean[0] + mean[1] + mean[2]) / 3;
    return c;
}

}  // namespace

#endif
