/*
 * Builds a synthetic rig in which every camera sees a plain shifted cut of one known panorama, so
 * its charts, seams and seam homographies are pure translations with known answers.
 * makeSyntheticRig checks the options, makes the scene, records each camera's first panorama
 * column and only then cuts the lens pictures through panoramaColumn, which wraps on a ring and
 * clamps on a strip. bandStart and bandEnd split the panorama among the cameras without overlap,
 * and indexChart and twoLensHeadOf derive expected results from the finished rig.
 */
#include "testsupport/synthetic_rig.h"

#include <algorithm>
#include <stdexcept>

#include "testsupport/synthetic_scene.h"

namespace pwtest {
namespace {

// With 4 cameras, bandWidth 100 and overlap 20 the panorama is 400 columns on a ring and 420 on a
// strip.
int panoramaWidthOf(const RigOptions& o) { return o.cameras * o.bandWidth + (o.ring ? 0 : o.overlap); }

void checkOptions(const RigOptions& o) {
    // overlap must be even so that overlap / 2 is exact in the band and seam columns, and a ring's
    // overlap may not exceed a band.
    if (o.cameras < 2 || o.cameras > 16 || o.bandWidth < 1 || o.overlap < 2 || o.overlap % 2 != 0 || o.height < 2 ||
        o.margin < 1 || (o.ring && o.overlap > o.bandWidth))
        throw std::invalid_argument("synthetic rig: unusable options");
}

// Lens picture of a camera: its chart's area of the panorama with a border.
cv::Mat cutLensPicture(const SyntheticRig& rig, int camera) {
    const RigOptions& o = rig.options;
    cv::Mat lens(o.height + 2 * o.margin, rig.chartWidth() + 2 * o.margin, CV_8UC3);
    for (int v = 0; v < lens.rows; ++v) {
        // Clamping the row repeats the top and bottom panorama rows into the margin; columns wrap
        // or clamp through panoramaColumn.
        const cv::Vec3b* source = rig.panorama.ptr<cv::Vec3b>(std::clamp(v - o.margin, 0, o.height - 1));
        cv::Vec3b* row = lens.ptr<cv::Vec3b>(v);
        for (int u = 0; u < lens.cols; ++u) row[u] = source[rig.panoramaColumn(camera, u - o.margin)];
    }
    return lens;
}

// Chart pixel (r, c) shows lens pixel (c + margin, r + margin).
TestChart translationChart(const SyntheticRig& rig) {
    const RigOptions& o = rig.options;
    TestChart chart =
        emptyTestChart(rig.chartWidth() + 2 * o.margin, o.height + 2 * o.margin, rig.chartWidth(), o.height);
    for (int r = 0; r < chart.height; ++r)
        for (int c = 0; c < chart.width; ++c) chart.at(r, c) = {c + o.margin, r + o.margin, 0, 0};
    return chart;
}

}  // namespace

int SyntheticRig::panoramaColumn(int camera, int c) const {
    const int width = panorama.cols, p = firstColumns[camera] + c;
    // The double modulo wraps negative columns too: -3 in a 400-column ring gives 397.
    return options.ring ? ((p % width) + width) % width : std::clamp(p, 0, width - 1);
}

// One camera's band ends exactly where the next one's begins, so each column is claimed once: on a
// 4-camera ring with bandWidth 100 and overlap 20, camera 0 covers 10..109 and camera 3 covers
// 310..409, wrapping to 310..399 and 0..9.
int SyntheticRig::bandStart(int camera) const { return !options.ring && camera == 0 ? 0 : options.overlap / 2; }

int SyntheticRig::bandEnd(int camera) const {
    return !options.ring && camera == options.cameras - 1 ? chartWidth() : options.bandWidth + options.overlap / 2;
}

void SyntheticRig::writeChartFolder(const std::string& folder) const {
    const ChartFolderBuilder builder(folder);
    for (int i = 0; i < options.cameras; ++i) {
        builder.chart(TestChartForm::kNearest, i, charts[i]);
        builder.chart(TestChartForm::kBilinear, i, charts[i]);
    }
    builder.cylinderHead(head);
}

TestIndexChart SyntheticRig::indexChart() const {
    const TestChart& chart = charts.front();
    // The first chart's source size stands for all cameras, since every chart is built alike.
    TestIndexChart index{chart.srcWidth, chart.srcHeight, panorama.cols, panorama.rows, options.cameras, {}};
    index.entries.resize(static_cast<size_t>(panorama.cols) * panorama.rows);
    for (int i = 0; i < options.cameras; ++i)
        for (int c = bandStart(i); c < bandEnd(i); ++c)
            for (int r = 0; r < panorama.rows; ++r) {
                const TestChartEntry& e = charts[i].at(r, c);
                index.entries[static_cast<size_t>(r) * panorama.cols + panoramaColumn(i, c)] = {i, e.x, e.y};
            }
    return index;
}

SyntheticRig makeSyntheticRig(const RigOptions& options) {
    checkOptions(options);
    SyntheticRig rig;
    rig.options = options;
    SceneOptions scene;
    scene.width = panoramaWidthOf(options);
    scene.height = options.height;
    scene.seed = options.seed;
    rig.panorama = makeEquirectScene(scene);
    const int seams = options.ring ? options.cameras : options.cameras - 1;
    rig.head = {options.cameras, scene.width, options.height, {}};
    for (int i = 0; i < options.cameras; ++i) {
        rig.firstColumns.push_back(i * options.bandWidth);
        rig.charts.push_back(translationChart(rig));
    }
    // Cutting waits for this second loop because panoramaColumn needs every camera's first column.
    for (int i = 0; i < options.cameras; ++i) rig.lensPictures.push_back(cutLensPicture(rig, i));
    for (int j = 0; j < seams; ++j) {
        // Column bandWidth + overlap / 2 of camera j's chart is the panorama column of column
        // overlap / 2 of camera j + 1, and the homography shifts x by -bandWidth, the step between
        // the cameras' first columns.
        rig.head.seams.push_back({options.bandWidth + options.overlap / 2, options.overlap / 2});
        rig.seamHomographies.push_back({1, 0, -static_cast<double>(options.bandWidth), 0, 1, 0, 0, 0, 1});
    }
    return rig;
}

TestTwoLensHead twoLensHeadOf(const SyntheticRig& rig) {
    TestTwoLensHead head;
    head.srcWidth = rig.charts[0].srcWidth;
    head.srcHeight = rig.charts[0].srcHeight;
    head.seamA = rig.head.seams[0].seamA;
    head.seamB = rig.head.seams[0].seamB;
    // With seamA 110 and seamB 10 the strip is 100 + chart width - 1 columns; seams[0] exists
    // because a rig has at least two cameras.
    head.stripWidth = head.seamA + rig.charts[0].width - 1 - head.seamB;
    head.stripHeight = rig.charts[0].height;
    return head;
}

}  // namespace pwtest
