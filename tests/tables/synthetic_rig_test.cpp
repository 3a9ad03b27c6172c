// The synthetic rig holds together: its chart folder, read through the
// library's readers, carries its lens pictures back to its panorama.
#include "testsupport/synthetic_rig.h"

#include <gtest/gtest.h>

#include <string>

#include "tables/chart_files.h"
#include "tables/interface_heads.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::RigOptions;
using pwtest::SyntheticRig;

// Every panorama column lies in exactly one camera's band; each band pixel,
// looked up (nearest) in that camera's chart as the library read it, shows
// the panorama's pixel. Returns the number of columns covered.
int expectChartsReproduceThePanorama(const SyntheticRig& rig, const std::string& folder) {
    // Counts, for each panorama column, how many camera bands map onto it; the final loop expects
    // every count to be exactly 1, so a gap or a double cover both fail.
    cv::Mat covered(1, rig.panorama.cols, CV_32S, cv::Scalar(0));
    for (int i = 0; i < rig.options.cameras; ++i) {
        _FinalChart_t nearest{};
        _FinalChartXiShuAndZuoBiao_t bilinear{};
        // The same chart is read twice per camera: the call with a trailing 1 fills the bilinear
        // chart type, the other fills the nearest one.
        EXPECT_EQ(read_pfinalChart(&nearest, folder.c_str(), i), 0) << i;
        EXPECT_EQ(read_pfinalChart(&bilinear, folder.c_str(), i, 1), 0) << i;
        // If either read left its entries null, the helper returns 0 rather than dereference them;
        // the caller's comparison with the panorama width then fails.
        if (nearest.entries == nullptr || bilinear.entries == nullptr) return 0;
        EXPECT_EQ(nearest.width_out, rig.chartWidth());
        EXPECT_EQ(nearest.height_out, rig.panorama.rows);
        EXPECT_EQ(nearest.width_origin, rig.lensPictures[i].cols);
        EXPECT_EQ(nearest.height_origin, rig.lensPictures[i].rows);
        int mismatches = 0;
        // Only chart columns inside the camera's band [bandStart, bandEnd) are compared, so
        // columns outside the band are not checked here.
        for (int c = rig.bandStart(i); c < rig.bandEnd(i); ++c) {
            const int p = rig.panoramaColumn(i, c);
            ++covered.at<int>(0, p);
            for (int r = 0; r < rig.panorama.rows; ++r) {
                // Entries are row-major over the chart width, and the nearest chart holds two ints
                // per entry, x then y; for example r = 1, c = 3 with width 200 gives e = 203, read
                // from entries[406] and entries[407].
                const size_t e = static_cast<size_t>(r) * nearest.width_out + c;
                const int x = nearest.entries[2 * e], y = nearest.entries[2 * e + 1];
                // Each false comparison adds 1, so the total counts every bad pixel instead of
                // stopping at the first one.
                mismatches += rig.lensPictures[i].at<cv::Vec3b>(y, x) != rig.panorama.at<cv::Vec3b>(r, p);
                // The bilinear chart names the same pixel with zero fractions.
                mismatches += bilinear.entries[e].x != x || bilinear.entries[e].y != y || bilinear.entries[e].weight;
            }
        }
        EXPECT_EQ(mismatches, 0) << "camera " << i;
        // Both charts are freed inside the loop, before the next camera's reads reuse the same
        // locals.
        FreefinalChart(&nearest, 1);
        FreefinalChart(&bilinear, 1);
    }
    // Counts the columns covered exactly once; for a correct rig this equals the panorama width
    // the caller expects.
    int columns = 0;
    for (int p = 0; p < rig.panorama.cols; ++p) {
        EXPECT_EQ(covered.at<int>(0, p), 1) << "column " << p;
        columns += covered.at<int>(0, p) == 1;
    }
    return columns;
}

// The head as the library reads it: the rig's count and size, and seam
// pairs that name columns inside both charts with room for 48-column bands.
void expectHeadFitsTheCharts(const SyntheticRig& rig, const std::string& folder) {
    CylinderHead head{};
    // An ASSERT in a void helper returns only from the helper; the test that called it goes on.
    ASSERT_EQ(readCylinderHead(folder.c_str(), &head), 0);
    EXPECT_EQ(head.count, rig.options.cameras);
    EXPECT_EQ(head.width, rig.panorama.cols);
    EXPECT_EQ(head.height, rig.panorama.rows);
    // A ring has a seam between every neighbour pair, including last to first, and a strip has one
    // fewer: 16 seams for the 16-camera ring, 2 for the 3-camera strip.
    const int seams = rig.options.ring ? rig.options.cameras : rig.options.cameras - 1;
    for (int j = 0; j < kMaxChartCameras; ++j) {
        const CylinderSeam& s = head.seams[j];
        // Seam slots past the used count must stay zero.
        if (j >= seams) {
            EXPECT_EQ(s.seamA, 0) << j;
            EXPECT_EQ(s.seamB, 0) << j;
            continue;
        }
        // 24 columns on each side of the seam, so a 48-column band centred on it must fit inside
        // [0, chartWidth].
        EXPECT_GE(s.seamA - 24, 0) << j;
        EXPECT_LE(s.seamA + 24, rig.chartWidth()) << j;
        EXPECT_GE(s.seamB - 24, 0) << j;
        EXPECT_LE(s.seamB + 24, rig.chartWidth()) << j;
        // Both sides of the seam show the same panorama column.
        const int next = (j + 1) % rig.options.cameras;
        EXPECT_EQ(rig.panoramaColumn(j, s.seamA), rig.panoramaColumn(next, s.seamB)) << j;
        EXPECT_EQ(s.seamA, rig.bandEnd(j)) << j;
        EXPECT_EQ(s.seamB, rig.bandStart(next)) << j;
    }
}

// Three rigs are checked: the default options, a 3-camera strip with 100-column bands and a
// 48-column overlap, and a 16-camera ring with 64-column bands and 48 rows.
TEST(ChartFileRig, RingAndStripChartsGiveThePanoramaBack) {
    RigOptions strip;
    strip.ring = false;
    strip.cameras = 3;
    strip.bandWidth = 100;
    strip.overlap = 48;
    RigOptions ringOf16;
    ringOf16.cameras = 16;
    ringOf16.bandWidth = 64;
    ringOf16.height = 48;
    for (const RigOptions& options : {RigOptions(), strip, ringOf16}) {
        SCOPED_TRACE(std::to_string(options.cameras) + (options.ring ? " ring" : " strip"));
        const SyntheticRig rig = pwtest::makeSyntheticRig(options);
        // A ring's panorama is cameras × bandWidth wide, and a strip adds the overlap once: 3 ×
        // 100 + 48 = 348 for the strip here.
        const int width = options.cameras * options.bandWidth + (options.ring ? 0 : options.overlap);
        ASSERT_EQ(rig.panorama.size(), cv::Size(width, options.height));
        pwtest::TempDir dir;
        rig.writeChartFolder(dir.path());
        EXPECT_EQ(expectChartsReproduceThePanorama(rig, dir.folder()), width);
        expectHeadFitsTheCharts(rig, dir.folder());
        // The translation between neighbouring lens pictures.
        ASSERT_EQ(rig.seamHomographies.size(),
                  static_cast<size_t>(options.ring ? options.cameras : options.cameras - 1));
        // Element [2] of the first seam homography is its horizontal shift, which must be minus
        // one band width, for example -100 for the strip.
        EXPECT_EQ(rig.seamHomographies[0][2], -options.bandWidth);
    }
}

TEST(ChartFileRig, IndexChartOfTheRigShowsThePanorama) {
    const SyntheticRig rig = pwtest::makeSyntheticRig();
    pwtest::TempDir dir;
    pwtest::ChartFolderBuilder(dir.path()).indexChartSet(rig.indexChart());
    _FinalChartImgIndex_t index{};
    ASSERT_TRUE(read_5Cams_Sphere360(dir.path().c_str(), &index));
    ASSERT_EQ(index.width, rig.panorama.cols);
    ASSERT_EQ(index.cameraCount, rig.options.cameras);
    int mismatches = 0;
    // Each panorama pixel i of the index chart names a camera in cameras[i] and that camera's x
    // and y in coordinates[2i] and coordinates[2i+1].
    for (int r = 0; r < index.height; ++r)
        for (int p = 0; p < index.width; ++p) {
            const size_t i = static_cast<size_t>(r) * index.width + p;
            const cv::Mat& lens = rig.lensPictures[index.cameras[i]];
            mismatches += lens.at<cv::Vec3b>(index.coordinates[2 * i + 1], index.coordinates[2 * i]) !=
                          rig.panorama.at<cv::Vec3b>(r, p);
        }
    EXPECT_EQ(mismatches, 0);
    delete_Ceng(&index);
}

// An overlap of 49, a zero margin and a single camera must each make the rig builder throw
// std::invalid_argument.
TEST(ChartFileRig, UnusableOptionsAreRefused) {
    RigOptions oddOverlap;
    oddOverlap.overlap = 49;
    RigOptions noMargin;
    noMargin.margin = 0;
    RigOptions oneCamera;
    oneCamera.cameras = 1;
    for (const RigOptions& options : {oddOverlap, noMargin, oneCamera})
        EXPECT_THROW(pwtest::makeSyntheticRig(options), std::invalid_argument);
}

}  // namespace
