// An opened lens-row cylinder record held in memory over the synthetic
// rig's charts and pictures, for the lens-row tests of this folder.
#ifndef PANOWEAVE_TESTS_PIPELINE360_LENS_ROW_RECORD_FIXTURE_H
#define PANOWEAVE_TESTS_PIPELINE360_LENS_ROW_RECORD_FIXTURE_H

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

#include "pipeline360/lens_row_geometry.h"
#include "pipeline360/pipeline360_api.h"
#include "stitchers/row_shifts.h"
#include "testsupport/synthetic_rig.h"
#include "testsupport/synthetic_zenith.h"

namespace {

constexpr unsigned char kUntouched = 7;
// The band widths of the lens-row drivers in these tests: half width of a
// seam's blend band and its margin.
constexpr int kHalfWidth = 16;
constexpr int kMargin = 8;

// A ring of synthetic lenses with 48 overlapping columns at each seam.
inline pwtest::SyntheticRig overlappingRing(int cameras, int bandWidth, int height) {
    pwtest::RigOptions o;
    o.cameras = cameras;
    o.bandWidth = bandWidth;
    o.overlap = 48;
    o.height = height;
    return pwtest::makeSyntheticRig(o);
}

/* A ring of four lenses (an 800 x 400 panorama) with its zenith rendered
 * from the known panorama into a plane of 320 x 320 pixels: the rig is
 * replaced, the zenith returned. */
inline pwtest::RigZenith ringWithZenith(pwtest::SyntheticRig* rig) {
    pwtest::RigOptions o;
    o.bandWidth = 200;
    o.overlap = 80;
    o.height = 400;
    *rig = pwtest::makeSyntheticRig(o);
    pwtest::ZenithOptions z;
    z.halfSize = 160;
    z.seamHalfBand = 12;
    z.seamMargin = 12;
    return pwtest::addFourLensZenith(*rig, z);
}

inline bool untouched(const cv::Mat& m) { return cv::countNonZero(m.reshape(1) != kUntouched) == 0; }

// Rows a quarter of the height away from either pole.
inline cv::Range awayFromPoles(int rows) { return cv::Range(rows / 4, rows - rows / 4); }

inline int maxDifference(const cv::Mat& a, const cv::Mat& b) { return static_cast<int>(cv::norm(a, b, cv::NORM_INF)); }

// The truth turned so that its column 0 is lens 0's chart column
// seamB[N-1], where the lens row starts.
inline cv::Mat truthFromWrapSeam(const pwtest::SyntheticRig& rig) {
    cv::Mat truth = rig.panorama.clone();
    LeftMoveAImg(truth.data, static_cast<int>(truth.step), truth.cols, truth.rows,
                 rig.panoramaColumn(0, rig.head.seams.back().seamB));
    return truth;
}

// The truth where the unturned output of a lens row with bands w, e has it:
// the output starts w + e columns right of the wrap seam.
inline cv::Mat truthOfOutput(const pwtest::SyntheticRig& rig, int w, int e) {
    cv::Mat truth = truthFromWrapSeam(rig);
    LeftMoveAImg(truth.data, static_cast<int>(truth.step), truth.cols, truth.rows, w + e);
    return truth;
}

// An opened cylinder record over the rig's charts, held in memory.
class RigRecord {
public:
    explicit RigRecord(const pwtest::SyntheticRig& rig)
        : rig_(rig), record_(std::make_unique<_interface_rgb_bilinear>()) {
        _interface_rgb_bilinear& r = *record_;
        r.head.count = rig.head.count;
        r.head.width = rig.head.width;
        r.head.height = rig.head.height;
        for (size_t j = 0; j < rig.head.seams.size(); ++j)
            r.head.seams[j] = {rig.head.seams[j].seamA, rig.head.seams[j].seamB};
        entries_.resize(rig.charts.size());
        for (size_t i = 0; i < rig.charts.size(); ++i) {
            const pwtest::TestChart& c = rig.charts[i];
            for (const pwtest::TestChartEntry& e : c.entries)
                entries_[i].push_back({static_cast<int16_t>(e.x), static_cast<int16_t>(e.y),
                                       static_cast<uint8_t>(e.xfrac << 4 | e.yfrac), 0});
            r.charts[i] = {c.srcWidth, c.srcHeight, c.width, c.height, entries_[i].data()};
            pictures_.push_back(rig.lensPictures[i].data);
            strides_.push_back(static_cast<int>(rig.lensPictures[i].step));
        }
        r.opened = 1;
        // Bilinear chart sampling and colour tables from gains, as a
        // cylinder open leaves them.
        g_bilinear_chazhi_fangfa = 1;
        YanseNewWay_2Tou_360_biLinear = 0;
    }

    _interface_rgb_bilinear* record() { return record_.get(); }
    unsigned char** pictures() { return pictures_.data(); }
    int* strides() { return strides_.data(); }
    cv::Mat blankOutput() const {
        return cv::Mat(rig_.head.height, rig_.head.width, CV_8UC3, cv::Scalar::all(kUntouched));
    }

    cv::Mat run(int w, int e, int* progress = nullptr, int total = 0) {
        cv::Mat out = blankOutput();
        Proc_A360_Mul_Bil_ReldRH(record(), pictures(), strides(), out.data, static_cast<int>(out.step), w, e, progress,
                                 total);
        return out;
    }

private:
    const pwtest::SyntheticRig& rig_;
    std::unique_ptr<_interface_rgb_bilinear> record_;
    std::vector<std::vector<_Int16_2_uint8>> entries_;
    std::vector<unsigned char*> pictures_;
    std::vector<int> strides_;
};

}  // namespace

#endif
