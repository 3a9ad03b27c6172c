// The stored-match road of the ring calibration on a synthetic four-lens
// shot: the chart set it writes, checked against the shot's lens pictures.
#ifndef PANOWEAVE_TESTS_CALIBRATION_RING_SHOT_CHECK_H
#define PANOWEAVE_TESTS_CALIBRATION_RING_SHOT_CHECK_H

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagecore/window.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/interface_heads.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/stitch_work_folder.h"
#include "testsupport/working_folder.h"

namespace {

constexpr int kSeamBandHalf = 8;  // columns compared on each side of a seam

// The lens picture remapped through a bilinear chart; mask = 255 where the
// chart has a source.
inline cv::Mat remapThroughChart(const cv::Mat& lens, const _FinalChartXiShuAndZuoBiao_t& chart, cv::Mat* mask) {
    cv::Mat mapX(chart.height_out, chart.width_out, CV_32F), mapY(chart.height_out, chart.width_out, CV_32F);
    *mask = cv::Mat::zeros(chart.height_out, chart.width_out, CV_8U);
    for (int r = 0; r < chart.height_out; ++r)
        for (int c = 0; c < chart.width_out; ++c) {
            const _Int16_2_uint8& e = chart.entries[static_cast<size_t>(r) * chart.width_out + c];
            float x = -1, y = -1;
            if (e.x >= 0) {
                ConvertInt16_2_uint8_tFloat(e, &x, &y);
                mask->at<uchar>(r, c) = 255;
            }
            mapX.at<float>(r, c) = x;
            mapY.at<float>(r, c) = y;
        }
    cv::Mat out;
    cv::remap(lens, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    return out;
}

// Mean absolute difference of the 16-column bands round column a of strip
// A and column b of strip B, over the rows where both have a source.
inline double seamDifference(const cv::Mat& a, const cv::Mat& maskA, int columnA, const cv::Mat& b,
                             const cv::Mat& maskB, int columnB) {
    double sum = 0;
    long count = 0;
    for (int r = 0; r < a.rows && r < b.rows; ++r)
        for (int k = -kSeamBandHalf; k < kSeamBandHalf; ++k) {
            const int ca = columnA + k, cb = columnB + k;
            if (ca < 0 || cb < 0 || ca >= a.cols || cb >= b.cols) continue;
            if (maskA.at<uchar>(r, ca) == 0 || maskB.at<uchar>(r, cb) == 0) continue;
            const cv::Vec3b pa = a.at<cv::Vec3b>(r, ca), pb = b.at<cv::Vec3b>(r, cb);
            for (int ch = 0; ch < 3; ++ch) sum += std::abs(pa[ch] - pb[ch]);
            count += 3;
        }
    return count > 0 ? sum / count : 1e9;
}

/* The shot's four lens pictures remapped through the folder's bilinear
 * charts, each chart rows high. */
inline void ringStrips(const pwtest::StitchWorkFolder& shot, int rows, std::vector<cv::Mat>* strips,
                       std::vector<cv::Mat>* masks) {
    strips->assign(4, cv::Mat());
    masks->assign(4, cv::Mat());
    for (int i = 0; i < 4; ++i) {
        _FinalChartXiShuAndZuoBiao_t chart{};
        ASSERT_EQ(read_pfinalChart(&chart, shot.folder().c_str(), i, 1), 0) << i;
        EXPECT_EQ(chart.height_out, rows) << i;
        (*strips)[i] = remapThroughChart(shot.turnedLensPicture(i), chart, &(*masks)[i]);
        FreefinalChart(&chart, 1);
    }
}

/* Each seam of the head joins the strips of its two lenses. The ring makes
 * its width a multiple of 8 by moving the ends of its first seams: a moved
 * seam joins its lenses that many columns off. Every seam agrees once its
 * move is taken back, and at most the first two are moved. */
inline void expectRingSeamsJoin(const CylinderHead& ring, const std::vector<cv::Mat>& strips,
                                const std::vector<cv::Mat>& masks) {
    ASSERT_EQ(strips.size(), 4u);
    const int spacing = ring.seams[3].seamA - ring.seams[3].seamB;
    for (int j = 0; j < 4; ++j) {
        const int k = (j + 1) % 4;
        const int moved = ring.seams[j].seamA - ring.seams[j].seamB - spacing;
        if (j >= 2) EXPECT_EQ(moved, 0) << j;
        EXPECT_LE(std::abs(moved), 4) << j;
        EXPECT_LE(
            seamDifference(strips[j], masks[j], ring.seams[j].seamA - moved, strips[k], masks[k], ring.seams[j].seamB),
            4.0)
            << "seam " << j << " at " << ring.seams[j].seamA << " / " << ring.seams[j].seamB;
    }
}

/* Runs the stored-match road, without a display, on the folder of a shot
 * of the given size (4 lenses, bilinear charts, no pictures) and checks the
 * head and the seams of the charts. */
inline void checkStoredMatchRing(const pwtest::StitchShotSize& size) {
    unsetenv("DISPLAY");
    pwwindow::selectBackend(pwwindow::Backend::None);
    pwtest::ScopedWorkingFolder working;
    const pwtest::StitchWorkFolder shot(size, pwtest::ShotOptions(), 0);
    const pwtest::FourLensShot& s = shot.shot();
    std::vector<double> para(s.lenPara.begin(), s.lenPara.end());
    std::string folder = shot.folder();
    CCalibration_r calib;
    int progress = -1;
    ASSERT_EQ(calib.Calibration_360_VR_2TouVersion(0, true, para.data(), para.data() + 6, static_cast<int>(para[12]),
                                                   &progress, true, nullptr, 4, &folder[0], &folder[0], 0, true, true),
              0);
    EXPECT_EQ(progress, 100);
    const pwtest::Bytes head = pwtest::readFileBytes(shot.file("IF.if"));
    ASSERT_EQ(head.size(), 140u);
    CylinderHead ring{};
    ASSERT_EQ(readCylinderHead(folder.c_str(), &ring), 0);
    EXPECT_EQ(ring.count, 4);
    EXPECT_EQ(ring.height, s.lens.height);
    for (int j = 4; j < 16; ++j) EXPECT_EQ(ring.seams[j].seamA | ring.seams[j].seamB, 0);
    std::vector<cv::Mat> strips, masks;
    ringStrips(shot, s.lens.height, &strips, &masks);
    expectRingSeamsJoin(ring, strips, masks);
}

}  // namespace

#endif
