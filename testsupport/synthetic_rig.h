// A synthetic camera rig for the chart-based stitchers: a known panorama
// (the truth), lens pictures cut from it by pure translation, and for every
// camera a translation chart from its part of the panorama into its lens
// picture, with the cylinder head that joins them. A stitcher run on the
// lens pictures through these charts must give the truth back.
//
// Layout. Camera i's chart covers the panorama columns firstColumns[i] ..
// firstColumns[i] + chartWidth() - 1 (wrapping round for a ring), all rows;
// neighbouring charts share `overlap` columns. Chart pixel (row r, column c)
// shows lens pixel (c + margin, r + margin): the lens picture is the chart's
// area with a border of `margin` pixels, cut from the panorama (columns wrap
// round for a ring and are clamped for a strip, rows are clamped). Seam j
// lies in the middle of the overlap of cameras j and j+1: seamA =
// bandWidth + overlap / 2 in camera j's chart, seamB = overlap / 2 in camera
// j+1's; camera i's band [seamB of seam i-1, seamA of seam i) is bandWidth
// columns wide.
// - A ring of n cameras: panorama n x bandWidth columns, camera i starts at
//   column i x bandWidth, n seams (the last joins camera n-1 and camera 0).
// - A strip of n cameras: panorama n x bandWidth + overlap columns, camera i
//   starts at column i x bandWidth, n - 1 seams; camera 0's band starts at
//   its column 0 and the last camera's band ends at its last column.
#ifndef PANOWEAVE_TESTSUPPORT_SYNTHETIC_RIG_H
#define PANOWEAVE_TESTSUPPORT_SYNTHETIC_RIG_H

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/chart_folder_builder.h"

namespace pwtest {

struct RigOptions {
    int cameras = 4;
    bool ring = true;     // a closed 360-degree ring; false: an open strip
    int bandWidth = 128;  // panorama columns each camera contributes
    int overlap = 64;     // columns neighbouring charts share (even; 48 or more leaves room for 48-column seam bands)
    int height = 96;      // panorama rows
    int margin = 4;       // lens picture border around the chart's area (at least 1 for bilinear entries)
    uint32_t seed = 1;
};

struct SyntheticRig {
    RigOptions options;
    cv::Mat panorama;                   // the truth, BGR
    std::vector<cv::Mat> lensPictures;  // BGR, (chartWidth + 2 margin) x (height + 2 margin)
    std::vector<int> firstColumns;      // panorama column of chart column 0, per camera
    std::vector<TestChart> charts;      // per camera, fractions 0
    TestCylinderHead head;              // count, panorama size and the seam pairs
    // Per seam j, the 3x3 matrix (row by row) that takes a point of lens
    // picture j to lens picture j+1: a translation by -bandWidth columns.
    std::vector<std::array<double, 9>> seamHomographies;

    int chartWidth() const { return options.bandWidth + options.overlap; }
    // Panorama column shown by column c of camera i's chart.
    int panoramaColumn(int camera, int c) const;
    // Camera i's band in its own chart columns: [first, end).
    int bandStart(int camera) const;
    int bandEnd(int camera) const;

    // The charts as nearest ("YSChart%03d") and bilinear ("YSChart_B_%03d")
    // files and the cylinder head "IF.if", through the chart-folder builder.
    void writeChartFolder(const std::string& folder) const;
    // The sphere index chart of the panorama: each pixel from the camera
    // whose band holds its column.
    TestIndexChart indexChart() const;
};

SyntheticRig makeSyntheticRig(const RigOptions& options = RigOptions());

// The two-lens head of a top strip made of the rig's first two charts and
// their seam: strip width seamA + chart width - 1 - seamB, the chart's height.
TestTwoLensHead twoLensHeadOf(const SyntheticRig& rig);

}  // namespace pwtest

#endif
