// Exposure-compensation samples of a sphere rig: the seam-window and
// all-over builders on synthetic warp layouts, their state file read back
// through ReadExpoSate and through OpenCV directly, and the byte-list
// conversions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "tables/chart_tools_api.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/warp_layout.h"

namespace {

using pwtest::Bytes;
using pwtest::readFileBytes;
using pwtest::TempDir;
using pwtest::TestWarpLayout;

constexpr const char* kStateFile = "ExpoSate.xml";

using pwtest::pathExists;

// The expected sample map of camera k over a panorama rectangle of layout:
// each element the identity chart's union of the camera's map values.
cv::Mat expectedSamples(const TestWarpLayout& layout, const commYSChart& chart, int k, cv::Rect window) {
    cv::Mat samples(window.size(), CV_16SC2);
    for (int r = 0; r < window.height; ++r)
        for (int c = 0; c < window.width; ++c) {
            const cv::Vec2f m = layout.mapAt(k, window.tl() + cv::Point(c, r));
            samples.at<cv::Vec2s>(r, c) = pwtest::identityUnion(chart, m[0], m[1]);
        }
    return samples;
}

bool sameMatrix(const cv::Mat& a, const cv::Mat& b) {
    return a.type() == b.type() && a.size() == b.size() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

struct StateRead {
    std::vector<unsigned char> cameras;
    std::vector<cv::Mat> maps;
};

StateRead readState(const std::string& folder) {
    StateRead state;
    ReadExpoSate(state.cameras, state.maps, folder.c_str());
    return state;
}

// Top-level node names of a state file, in order, read by OpenCV itself.
std::vector<std::string> nodeNames(const std::string& path) {
    cv::FileStorage storage(path, cv::FileStorage::READ);
    std::vector<std::string> names;
    const cv::FileNode root = storage.root();
    for (auto it = root.begin(); it != root.end(); ++it) names.push_back((*it).name());
    return names;
}

/* Four cameras in a ring around a 2400 x 600 panorama at roi (100, 50).
 * From left to right the cameras are numbered 2, 0, 3, 1. The camera at
 * position p has a 1200-column warped picture starting 300 columns left of
 * column 600p, its mask covering 600 + 100 columns of it, so neighbours
 * share the 100 columns around 600p; the seam at column 0 is cut by the
 * panorama's edges. Each camera shifts its map by its own offset. */
class SeamRig {
public:
    static constexpr int kBand = 600, kOverlap = 100, kHeight = 600, kWidth = 4 * kBand;
    static constexpr int kLabel = 200;
    const int leftToRight[4] = {2, 0, 3, 1};

    TestWarpLayout layout{cv::Rect(100, 50, kWidth, kHeight)};
    pwtest::IdentityFloatChart chart{1240, 610};

    SeamRig() {
        const int positionOf[4] = {1, 3, 0, 2};
        for (int camera = 0; camera < 4; ++camera) {
            const int p = positionOf[camera];
            layout.add({layout.roi.tl() + cv::Point(p * kBand - 300, 0),
                        {kBand + 600, kHeight},
                        {300 - kOverlap / 2, 0, kBand + kOverlap, kHeight},
                        0.25f + 10.f * camera,
                        0.75f + camera});
        }
    }

    // The label image with the seam zones: the shared columns of each pair
    // of neighbours, the wrapping one split over both edges.
    static cv::Mat label(int rows = kHeight) {
        cv::Mat label(rows, kWidth, CV_8U, cv::Scalar(0));
        for (int p = 1; p < 4; ++p) label.colRange(p * kBand - kOverlap / 2, p * kBand + kOverlap / 2).setTo(kLabel);
        label.colRange(0, kOverlap / 2).setTo(kLabel);
        label.colRange(kWidth - kOverlap / 2, kWidth).setTo(kLabel);
        return label;
    }

    int make(const cv::Mat& label, const std::string& folder, int value = kLabel) const {
        std::vector<cv::Mat> notRead;
        return MakeExpoureCompesateSelf(label, value, layout.corners, layout.sizes, layout.masks, layout.roi,
                                        layout.xmaps, layout.ymaps, &chart.chart, folder.c_str(), notRead);
    }

    // Window of seam k (between positions k and k + 1): the zone's mean
    // column 600(k + 1) - 0.5 and mean row 299.5 truncate to the centre.
    static cv::Rect window(int k) { return {kBand * (k + 1) - 1 - 250, 299 - 250, 500, 500}; }
};

class SphereBlendExposureSeams : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rig_ = std::make_unique<SeamRig>(); }
    static void TearDownTestSuite() { rig_.reset(); }

    // The state a good label gives: seam k's pair is the cameras at
    // positions k and k + 1, both sampled over its window.
    void expectSeamState(const StateRead& state) const {
        const SeamRig& rig = *rig_;
        EXPECT_EQ(state.cameras, (std::vector<unsigned char>{2, 0, 0, 3, 3, 1}));
        ASSERT_EQ(state.maps.size(), 6u);
        for (int k = 0; k < 3; ++k)
            for (int side = 0; side < 2; ++side) {
                const int camera = rig.leftToRight[k + side];
                const cv::Mat expected = expectedSamples(rig.layout, rig.chart.chart, camera, SeamRig::window(k));
                EXPECT_TRUE(sameMatrix(state.maps[2 * k + side], expected)) << "seam " << k << " side " << side;
            }
    }

    static std::unique_ptr<SeamRig> rig_;
};
std::unique_ptr<SeamRig> SphereBlendExposureSeams::rig_;

TEST_F(SphereBlendExposureSeams, PairsOfNeighboursLeftToRightWithTheirWindows) {
    const TempDir dir;
    ASSERT_EQ(rig_->make(SeamRig::label(), dir.folder()), 1);
    EXPECT_EQ(nodeNames(dir.file(kStateFile)),
              (std::vector<std::string>{"ImgIdx_out", "map-0", "map-1", "map-2", "map-3", "map-4", "map-5"}));

    BuLianXuCalcSphereExpoComp.recalcNow = 0;
    BuLianXuCalcSphereExpoComp.frameCount = 0;
    BuLianXuCalcSphereExpoComp.recalcPeriod = 0;
    const StateRead state = readState(dir.folder());
    EXPECT_EQ(BuLianXuCalcSphereExpoComp.recalcNow, 1);
    EXPECT_EQ(BuLianXuCalcSphereExpoComp.frameCount, 27);
    EXPECT_EQ(BuLianXuCalcSphereExpoComp.recalcPeriod, 25);
    expectSeamState(state);
    // Window pixel (250, 250) is the zone's centre: some samples have a
    // source, and each map is its own copy.
    EXPECT_EQ(state.maps[0].at<cv::Vec2s>(250, 250)[0], 300 + SeamRig::kBand - 1 + 20);
    EXPECT_NE(state.maps[0].data, state.maps[1].data);
}

TEST_F(SphereBlendExposureSeams, ZonesAfterTheNeededOnesAreNotLookedAt) {
    // One more interior zone right of the last seam whose window would
    // leave the maps (its label pixels are in the top rows only).
    cv::Mat label = SeamRig::label();
    label(cv::Rect(2200, 0, 10, 10)).setTo(SeamRig::kLabel);
    const TempDir dir;
    ASSERT_EQ(rig_->make(label, dir.folder()), 1);
    expectSeamState(readState(dir.folder()));
}

TEST_F(SphereBlendExposureSeams, Refusals) {
    const TempDir dir;
    // No zone touching the panorama's edges counts, even when none wraps:
    // with the zone at column 0 and no zone at the last seam, two remain.
    cv::Mat edgeZone = SeamRig::label();
    edgeZone.colRange(3 * SeamRig::kBand - 50, 3 * SeamRig::kBand + 50).setTo(0);
    edgeZone.colRange(SeamRig::kWidth - 50, SeamRig::kWidth).setTo(0);
    EXPECT_EQ(rig_->make(edgeZone, dir.folder()), -2);
    // A label value no byte can hold.
    EXPECT_EQ(rig_->make(SeamRig::label(), dir.folder(), 256), -2);
    // A label image that is not 8-bit single channel.
    cv::Mat wide;
    SeamRig::label().convertTo(wide, CV_16U);
    EXPECT_EQ(rig_->make(wide, dir.folder()), -2);
    // The middle row of a taller label lies below every camera: no neighbour.
    EXPECT_EQ(rig_->make(SeamRig::label(1400), dir.folder()), -1);
    // A zone whose label pixels are in its top rows only: its window
    // starts above the maps.
    cv::Mat topRows = SeamRig::label();
    topRows.colRange(2 * SeamRig::kBand - 50, 2 * SeamRig::kBand + 50).setTo(0);
    topRows(cv::Rect(2 * SeamRig::kBand - 50, 0, 100, 10)).setTo(SeamRig::kLabel);
    EXPECT_EQ(rig_->make(topRows, dir.folder()), -5);
    EXPECT_FALSE(pathExists(dir.file(kStateFile)));
    // A folder that cannot be written.
    EXPECT_EQ(rig_->make(SeamRig::label(), dir.folder() + "missing/"), -3);
    EXPECT_TRUE(dir.fileNames().empty());
}

TEST(SphereBlendExposureOneCamera, NeedsNoZone) {
    TestWarpLayout layout(cv::Rect(0, 0, 40, 20));
    layout.add({{0, 0}, {40, 20}, {0, 0, 40, 20}});
    const pwtest::IdentityFloatChart chart(50, 30);
    const TempDir dir;
    std::vector<cv::Mat> notRead;
    ASSERT_EQ(
        MakeExpoureCompesateSelf(cv::Mat(20, 40, CV_8U, cv::Scalar(0)), 7, layout.corners, layout.sizes, layout.masks,
                                 layout.roi, layout.xmaps, layout.ymaps, &chart.chart, dir.folder().c_str(), notRead),
        1);
    EXPECT_EQ(nodeNames(dir.file(kStateFile)), (std::vector<std::string>{"ImgIdx_out"}));
    const StateRead state = readState(dir.folder());
    EXPECT_TRUE(state.cameras.empty());
    EXPECT_TRUE(state.maps.empty());
    // No cameras at all.
    EXPECT_EQ(MakeExpoureCompesateSelf(cv::Mat(20, 40, CV_8U, cv::Scalar(0)), 7, {}, {}, {}, layout.roi, {}, {},
                                       &chart.chart, dir.folder().c_str(), notRead),
              -2);
}

/* Two cameras over a 256 x 4 panorama: camera 0 covers row 0, camera 1 the
 * first `shared` columns of row 0, so they share those pixels. */
struct SharedRow {
    TestWarpLayout layout{cv::Rect(10, 20, 256, 4)};
    pwtest::IdentityFloatChart chart{300, 10};

    explicit SharedRow(int shared) {
        layout.add({{10, 20}, {256, 4}, {0, 0, 256, 1}, 1.25f, 1.25f});
        layout.add({{10, 20}, {256, 4}, {0, 0, shared, 1}, 3.75f, 2.25f});
    }

    int make(const std::vector<unsigned char>& pairs, const std::string& folder, int entries = -1) const {
        return MakeExpoureCompesateSelfALLOver(pairs.data(), entries < 0 ? static_cast<int>(pairs.size()) : entries,
                                               layout.corners, layout.sizes, layout.masks, layout.roi, layout.xmaps,
                                               layout.ymaps, &chart.chart, folder.c_str());
    }

    // Every fifth shared pixel of camera k, from the first.
    cv::Mat expected(int k, int rows) const {
        cv::Mat samples(rows, 1, CV_16SC2);
        for (int r = 0; r < rows; ++r)
            samples.at<cv::Vec2s>(r, 0) = expectedSamples(layout, chart.chart, k, {5 * r, 0, 1, 1}).at<cv::Vec2s>(0, 0);
        return samples;
    }
};

TEST(SphereBlendExposureAllOver, SampleCountsOfSharedPixels) {
    const struct {
        int shared;
        int rows;
    } cases[] = {{100, 19}, {13, 2}, {12, 1}, {8, 1}, {7, 0}, {5, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}};
    for (const auto& c : cases) {
        const SharedRow rig(c.shared);
        const TempDir dir;
        ASSERT_EQ(rig.make({0, 1, 1, 0}, dir.folder()), 1) << c.shared;
        const StateRead state = readState(dir.folder());
        EXPECT_EQ(state.cameras, (std::vector<unsigned char>{0, 1, 1, 0})) << c.shared;
        ASSERT_EQ(state.maps.size(), 4u) << c.shared;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(state.maps[i].rows, c.rows) << c.shared << " map " << i;
        if (c.rows == 0) continue;
        // Both maps of a pair show the same panorama pixels; the reversed
        // pair gives the same maps the other way round.
        EXPECT_TRUE(sameMatrix(state.maps[0], rig.expected(0, c.rows))) << c.shared;
        EXPECT_TRUE(sameMatrix(state.maps[1], rig.expected(1, c.rows))) << c.shared;
        EXPECT_TRUE(sameMatrix(state.maps[2], state.maps[1])) << c.shared;
        EXPECT_TRUE(sameMatrix(state.maps[3], state.maps[0])) << c.shared;
    }
}

TEST(SphereBlendExposureAllOver, EntryCounts) {
    const SharedRow rig(20);
    const TempDir dir;
    // An odd last entry has no partner: a map of 0 rows, still listed.
    ASSERT_EQ(rig.make({0, 1, 1}, dir.folder()), 1);
    StateRead state = readState(dir.folder());
    EXPECT_EQ(state.cameras, (std::vector<unsigned char>{0, 1, 1}));
    ASSERT_EQ(state.maps.size(), 3u);
    EXPECT_EQ(state.maps[0].rows, 3);
    EXPECT_EQ(state.maps[2].rows, 0);
    // A camera the layout does not have shares nothing.
    ASSERT_EQ(rig.make({0, 9}, dir.folder()), 1);
    state = readState(dir.folder());
    EXPECT_EQ(state.cameras, (std::vector<unsigned char>{0, 9}));
    EXPECT_EQ(state.maps[1].rows, 0);
    // No entries.
    ASSERT_EQ(rig.make({}, dir.folder()), 1);
    EXPECT_TRUE(readState(dir.folder()).cameras.empty());
    // Sixteen entries are held, seventeen are refused, the file left alone.
    const std::vector<unsigned char> sixteen = {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0};
    ASSERT_EQ(rig.make(sixteen, dir.folder()), 1);
    const Bytes written = readFileBytes(dir.file(kStateFile));
    std::vector<unsigned char> seventeen = sixteen;
    seventeen.push_back(0);
    EXPECT_EQ(rig.make(seventeen, dir.folder()), -4);
    EXPECT_EQ(rig.make(sixteen, dir.folder(), 1000), -4);
    EXPECT_EQ(MakeExpoureCompesateSelfEverywhere(sixteen.data(), -1, rig.layout.corners, rig.layout.sizes,
                                                 rig.layout.masks, rig.layout.roi, rig.layout.xmaps, rig.layout.ymaps,
                                                 &rig.chart.chart, dir.folder().c_str()),
              -4);
    EXPECT_EQ(MakeExpoureCompesateSelfEverywhere(nullptr, 2, rig.layout.corners, rig.layout.sizes, rig.layout.masks,
                                                 rig.layout.roi, rig.layout.xmaps, rig.layout.ymaps, &rig.chart.chart,
                                                 dir.folder().c_str()),
              -4);
    EXPECT_EQ(readFileBytes(dir.file(kStateFile)), written);
    EXPECT_EQ(readState(dir.folder()).cameras, sixteen);
}

TEST(SphereBlendExposureAllOver, BothNamesWriteTheSameFile) {
    const SharedRow rig(40);
    const TempDir a, b;
    const std::vector<unsigned char> pairs = {1, 0};
    ASSERT_EQ(rig.make(pairs, a.folder()), 1);
    ASSERT_EQ(MakeExpoureCompesateSelfEverywhere(pairs.data(), 2, rig.layout.corners, rig.layout.sizes,
                                                 rig.layout.masks, rig.layout.roi, rig.layout.xmaps, rig.layout.ymaps,
                                                 &rig.chart.chart, b.folder().c_str()),
              1);
    EXPECT_EQ(readFileBytes(a.file(kStateFile)), readFileBytes(b.file(kStateFile)));
    // A folder that cannot be written.
    EXPECT_EQ(rig.make(pairs, a.folder() + "missing/"), -3);
    EXPECT_FALSE(pathExists(a.folder() + "missing"));
}

TEST(SphereBlendExposureState, MissingFileArmsTheRecordAndEmptiesTheLists) {
    const TempDir dir;
    BuLianXuCalcSphereExpoComp.recalcNow = 0;
    BuLianXuCalcSphereExpoComp.frameCount = 3;
    BuLianXuCalcSphereExpoComp.recalcPeriod = 4;
    std::vector<unsigned char> cameras = {1, 2};
    std::vector<cv::Mat> maps(2, cv::Mat(2, 2, CV_16SC2));
    ReadExpoSate(cameras, maps, dir.folder().c_str());
    EXPECT_TRUE(cameras.empty());
    EXPECT_TRUE(maps.empty());
    EXPECT_EQ(BuLianXuCalcSphereExpoComp.recalcNow, 1);
    EXPECT_EQ(BuLianXuCalcSphereExpoComp.frameCount, 27);
    EXPECT_EQ(BuLianXuCalcSphereExpoComp.recalcPeriod, 25);
    ReadExpoSate(cameras, maps, nullptr);
    EXPECT_TRUE(cameras.empty());
}

// A state file's text from its nodes.
std::string stateText(const std::string& nodes) {
    return "<?xml version=\"1.0\"?>\n<opencv_storage>\n" + nodes + "</opencv_storage>\n";
}

std::string matrixNode(const std::string& name, int rows, int cols, const std::string& dt, const std::string& data) {
    return "<" + name + " type_id=\"opencv-matrix\"><rows>" + std::to_string(rows) + "</rows><cols>" +
           std::to_string(cols) + "</cols><dt>" + dt + "</dt><data>" + data + "</data></" + name + ">\n";
}

TEST(SphereBlendExposureState, DamagedFiles) {
    const std::string twoCameras = matrixNode("ImgIdx_out", 2, 1, "u", "4 5");
    const std::string goodMap = matrixNode("map-0", 1, 2, "\"2s\"", "7 8 -1 -1");
    const struct {
        const char* what;
        std::string text;
        std::vector<unsigned char> cameras;
        std::vector<int> mapRows;  // rows of each map read
    } cases[] = {
        {"sound", stateText(twoCameras + goodMap + matrixNode("map-1", 1, 1, "\"2s\"", "3 4")), {4, 5}, {1, 1}},
        {"not a document", "this is no state file", {}, {}},
        {"empty file", "", {}, {}},
        // OpenCV's parser reads out of bounds on this one.
        {"a zero byte", std::string("<?xml version=\0\6\"1.0\"?>", 23), {}, {}},
        {"a zero byte after a sound state", stateText(twoCameras + goodMap) + std::string(1, '\0'), {}, {}},
        {"cut short", stateText(twoCameras + goodMap).substr(0, 150), {}, {}},
        {"no camera list", stateText(goodMap), {}, {}},
        {"camera list as a number", stateText("<ImgIdx_out>3</ImgIdx_out>\n" + goodMap), {}, {}},
        {"camera list larger than its data",
         stateText(matrixNode("ImgIdx_out", 100000000, 1, "u", "1 2") + goodMap),
         {},
         {}},
        {"camera list of another type", stateText(matrixNode("ImgIdx_out", 2, 1, "f", "1. 2.") + goodMap), {}, {}},
        {"missing map", stateText(twoCameras + goodMap), {4, 5}, {1, 0}},
        {"map of another type",
         stateText(twoCameras + matrixNode("map-0", 1, 2, "\"2u\"", "1 2 3 4") +
                   matrixNode("map-1", 1, 1, "\"2s\"", "3 4")),
         {4, 5},
         {0, 1}},
        {"map whose type and data disagree",
         stateText(twoCameras + matrixNode("map-0", 1, 2, "u", "1 2 3 4")),
         {4, 5},
         {0, 0}},
        {"map larger than its data",
         stateText(twoCameras + matrixNode("map-0", 30000, 30000, "\"2s\"", "1 2") +
                   matrixNode("map-1", 1, 1, "\"2s\"", "3 4")),
         {4, 5},
         {0, 1}},
        {"map with a negative size", stateText(twoCameras + matrixNode("map-0", -1, 2, "\"2s\"", "")), {4, 5}, {0, 0}},
        // Texts not in the form OpenCV writes are refused whole.
        {"map data not numbers", stateText(twoCameras + matrixNode("map-0", 1, 1, "\"2s\"", "a b")), {}, {}},
        {"cut inside the declaration", "<?xml vn=", {}, {}},
        {"cut inside a tag", stateText(twoCameras).substr(0, 60), {}, {}},
        {"closing name differs",
         stateText(twoCameras + "<map-0 type_id=\"opencv-matrix\"><rows>1</rows><cols>1</cols><dt>\"2s\"</dt>"
                                "<data>1 2</data></map-1>\n"),
         {},
         {}},
        {"a comment", stateText("<!-- note -->\n" + twoCameras + goodMap), {}, {}},
        {"text after the storage", stateText(twoCameras + goodMap) + "<x/>", {}, {}},
        {"blank lines and other spacing",
         "<?xml version=\"1.0\"?>\r\n<opencv_storage>\r\n\t" + twoCameras +
             "<map-0 type_id=\"opencv-matrix\">\n<rows> 1 </rows><cols>1</cols><dt> \"2s\" </dt><data>\n\n "
             "5\t-6\n</data>"
             "</map-0>\n</opencv_storage>\n\n",
         {4, 5},
         {1, 0}},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        pwtest::writeFileBytes(dir.file(kStateFile), Bytes(c.text.begin(), c.text.end()));
        const StateRead state = readState(dir.folder());
        EXPECT_EQ(state.cameras, c.cameras) << c.what;
        std::vector<int> rows;
        for (const cv::Mat& m : state.maps) rows.push_back(m.rows);
        EXPECT_EQ(rows, c.mapRows) << c.what;
        for (const cv::Mat& m : state.maps) EXPECT_TRUE(m.empty() || m.type() == CV_16SC2) << c.what;
    }
    // A folder in the file's place.
    const TempDir dir;
    ASSERT_EQ(mkdir(dir.file(kStateFile).c_str(), 0755), 0);
    EXPECT_TRUE(readState(dir.folder()).cameras.empty());
}

TEST(SphereBlendExposureState, ByteListConversions) {
    const cv::Mat column = pointArray2Mat_uchar({3, 250, 0});
    ASSERT_EQ(column.type(), CV_8UC1);
    ASSERT_EQ(column.size(), cv::Size(1, 3));
    EXPECT_EQ(column.at<uchar>(0, 0), 3);
    EXPECT_EQ(column.at<uchar>(1, 0), 250);
    EXPECT_EQ(column.at<uchar>(2, 0), 0);
    EXPECT_TRUE(pointArray2Mat_uchar({}).empty());

    std::vector<unsigned char> list = {9, 9, 9, 9};
    Mat2pointArray_uchar(list, column);
    EXPECT_EQ(list, (std::vector<unsigned char>{3, 250, 0}));
    // Element (i, 0) of each row, its first byte.
    cv::Mat wide = (cv::Mat_<uint16_t>(2, 2) << 0x0102, 7, 0x0304, 8);
    Mat2pointArray_uchar(list, wide);
    EXPECT_EQ(list, (std::vector<unsigned char>{0x02, 0x04}));
    Mat2pointArray_uchar(list, cv::Mat());
    EXPECT_TRUE(list.empty());
}

}  // namespace
