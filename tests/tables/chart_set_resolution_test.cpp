// Chart sets for another panorama width or lens picture size: the heads
// written, the charts resampled as the single-chart resizers do, a scene
// rendered through a set and through its half-width form, the stereo pair's
// refusals, the top view, and the refusals of bad heads, widths and
// destinations. Sets are written by the test's own chart-folder builder and
// read back byte by byte.
#include "tables/chart_set_resolution.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "chart_fixtures.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/chart_resize.h"
#include "tables/interface_heads.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/synthetic_scene.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::ChartFolderBuilder;
using pwtest::TempDir;
using pwtest::TestChart;
using pwtest::TestChartForm;

int32_t intAt(const pwtest::Bytes& bytes, size_t offset) {
    int32_t v = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// A chart whose positions move smoothly across a source picture, well inside it.
TestChart smoothChart(int srcWidth, int srcHeight, int width, int height, double phase = 0) {
    TestChart chart = pwtest::emptyTestChart(srcWidth, srcHeight, width, height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const double x = 8 + (srcWidth - 20) * (c + 0.5) / width + 3 * std::sin(r * 0.05 + phase);
            const double y = 8 + (srcHeight - 20) * (r + 0.5) / height + 2 * std::cos(c * 0.03);
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            chart.at(r, c) = {ix, iy, static_cast<int>((x - ix) * 15), static_cast<int>((y - iy) * 15)};
        }
    return chart;
}

// A set of two charts under a cylinder head, written into folder.
void writeCylinderSet(const std::string& folder, int width, std::vector<pwtest::TestSeam> seams,
                      const std::vector<TestChart>& charts) {
    ChartFolderBuilder set(folder);
    set.cylinderHead({static_cast<int>(charts.size()), width, width / 2, std::move(seams)});
    for (size_t j = 0; j < charts.size(); ++j) set.chart(TestChartForm::kBilinear, static_cast<int>(j), charts[j]);
}

void makeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0777), 0) << path; }

// Every file and folder under folder.
std::vector<std::string> entriesUnder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(entry.path().string());
    return names;
}

// Chart j of a folder as the library reads it, freed with the fixture.
struct ReadChart {
    _FinalChartXiShuAndZuoBiao_t chart{};
    int code;
    ReadChart(const std::string& folder, int j) : code(read_pfinalChart(&chart, folder.c_str(), j, 1)) {}
    ~ReadChart() { FreefinalChart(&chart, 1); }
    size_t bytes() const { return static_cast<size_t>(chart.width_out) * chart.height_out * kBilinearEntryBytes; }
};

bool sameTable(const _FinalChartXiShuAndZuoBiao_t& a, const _FinalChartXiShuAndZuoBiao_t& b) {
    return a.width_origin == b.width_origin && a.height_origin == b.height_origin && a.width_out == b.width_out &&
           a.height_out == b.height_out &&
           std::memcmp(a.entries, b.entries, static_cast<size_t>(a.width_out) * a.height_out * kBilinearEntryBytes) ==
               0;
}

// The picture a chart shows of scene, by OpenCV's bilinear remap of each
// entry's position; black where an entry has no source.
cv::Mat renderThrough(const _FinalChartXiShuAndZuoBiao_t& chart, const cv::Mat& scene) {
    cv::Mat mapX(chart.height_out, chart.width_out, CV_32F), mapY(chart.height_out, chart.width_out, CV_32F);
    for (int r = 0; r < chart.height_out; ++r)
        for (int c = 0; c < chart.width_out; ++c) {
            const _Int16_2_uint8 e = chart.entries[static_cast<size_t>(r) * chart.width_out + c];
            float x = -100, y = -100;
            if (e.x >= 0) ConvertInt16_2_uint8_tFloat(e, &x, &y);
            mapX.at<float>(r, c) = x;
            mapY.at<float>(r, c) = y;
        }
    cv::Mat out;
    cv::remap(scene, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

class ChartSetResolution : public ::testing::Test {
protected:
    TempDir dir;
    std::string src = dir.file("src/"), dst = dir.file("dst/");
    void SetUp() override {
        makeFolder(src);
        makeFolder(dst);
    }
};

// 7680 -> 8000: s = 0.96; the seams, the head and both charts as the
// single-chart output resize makes them (on 4 threads, equal to one).
TEST_F(ChartSetResolution, OutputResolutionRescalesSeamsHeadAndCharts) {
    const std::vector<TestChart> charts = {smoothChart(300, 200, 96, 30), smoothChart(300, 200, 48, 30, 1.0)};
    writeCylinderSet(src, 7680, {{3840, 0}, {3840, 0}}, charts);
    ASSERT_EQ(SuoFang2TouChart_outReso(src.c_str(), dst.c_str(), 8000), 0);

    // Pairs at offsets 12 and 20, the rest zero.
    EXPECT_EQ(pwtest::readFileBytes(dst + "IF.if"), pwtest::cylinderHeadBytes({2, 8000, 4000, {{4000, 0}, {4000, 0}}}));

    const int widths[] = {100, 50};  // trunc(96 / 0.96), trunc(48 / 0.96)
    for (int j = 0; j < 2; ++j) {
        ReadChart original(src, j), resized(dst, j);
        ASSERT_EQ(resized.code, 0);
        EXPECT_EQ(resized.chart.width_origin, 300);
        EXPECT_EQ(resized.chart.height_origin, 200);
        EXPECT_EQ(resized.chart.width_out, widths[j]);
        EXPECT_EQ(resized.chart.height_out, 4000);
        charttest::BilinearChart oneThread(300, 200, widths[j], 4000);
        ASSERT_TRUE(ResizeBilinearChart_outRe(&original.chart, &oneThread.chart));
        EXPECT_TRUE(sameTable(resized.chart, oneThread.chart)) << "chart " << j;
    }
}

// Widths whose rescaled seam differences fall one short of the new width:
// the pairs are rescaled one by one and no correction is stored anywhere.
TEST_F(ChartSetResolution, SeamsAreRescaledEachOnItsOwn) {
    writeCylinderSet(src, 1000, {{333, 10}, {333, 10}, {334, 10}},
                     {smoothChart(100, 80, 40, 10), smoothChart(100, 80, 40, 10), smoothChart(100, 80, 40, 10)});
    ASSERT_EQ(SuoFang2TouChart_outReso(src.c_str(), dst.c_str(), 700), 0);
    const pwtest::Bytes head = pwtest::readFileBytes(dst + "IF.if");
    // s = 1000 / 700 as float32; 333 / s = 233.1.., 10 / s = 7.0.., 334 / s = 233.8..
    const int expected[] = {233, 7, 233, 7, 233, 7};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(intAt(head, 12 + 4 * k), expected[k]) << k;
    EXPECT_EQ(intAt(head, 36), 0);
    EXPECT_EQ(intAt(head, 8), 350);
}

// A smooth scene seen through a set and through the set rescaled to half
// the width: the area-reduced first picture and the second agree.
TEST_F(ChartSetResolution, HalfWidthSetShowsTheAreaReducedScene) {
    pwtest::SceneOptions options;
    options.width = 640;
    options.height = 360;
    options.detailPeriod = 24;
    options.blurSigma = 2.0;
    const cv::Mat scene = pwtest::makeEquirectScene(options);
    writeCylinderSet(src, 800, {{380, 20}, {380, 20}},
                     {smoothChart(640, 360, 400, 400), smoothChart(640, 360, 400, 400, 2.0)});
    ASSERT_EQ(SuoFang2TouChart_outReso(src.c_str(), dst.c_str(), 400), 0);
    for (int j = 0; j < 2; ++j) {
        ReadChart full(src, j), half(dst, j);
        ASSERT_EQ(half.code, 0);
        ASSERT_EQ(half.chart.width_out, 200);
        ASSERT_EQ(half.chart.height_out, 200);
        cv::Mat reduced;
        cv::resize(renderThrough(full.chart, scene), reduced, cv::Size(200, 200), 0, 0, cv::INTER_AREA);
        EXPECT_GE(cv::PSNR(reduced, renderThrough(half.chart, scene)), 35) << "chart " << j;
    }
}

TEST_F(ChartSetResolution, TwoLensSetGetsChartsAsTallAsTheNewWidth) {
    ChartFolderBuilder set(src);
    // Strip width = seamA + chart 0's width - 1 - seamB.
    set.twoLensHead({2, 300, 200, 60 + 80 - 1 - 20, 160, 60, 20});
    set.chart(TestChartForm::kBilinear, 0, smoothChart(300, 200, 80, 160));
    set.chart(TestChartForm::kBilinear, 1, smoothChart(300, 200, 80, 160, 1.0));
    ASSERT_EQ(SuoFang2TouChart_outReso_Way2(src.c_str(), dst.c_str(), 320), 0);  // s = 0.5
    const pwtest::Bytes head = pwtest::readFileBytes(dst + "IF.if");
    ASSERT_EQ(head.size(), 28u);
    const int expected[] = {2, 300, 200, 120 + 160 - 1 - 40, 320, 120, 40};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(intAt(head, 4 * k), expected[k]) << "field " << k;
    for (int j = 0; j < 2; ++j) {
        ReadChart original(src, j), resized(dst, j);
        ASSERT_EQ(resized.code, 0);
        EXPECT_EQ(resized.chart.width_out, 160);
        EXPECT_EQ(resized.chart.height_out, 320);
        charttest::BilinearChart reference(300, 200, 160, 320);
        ASSERT_TRUE(ResizeBilinearChart_outRe(&original.chart, &reference.chart));
        EXPECT_TRUE(sameTable(resized.chart, reference.chart));
    }
}

// Input resolution: the cylinder head copied as it is, the two-lens head
// given the new picture size; each chart as the single-chart input resize
// makes it.
TEST_F(ChartSetResolution, InputResolutionScalesEveryChartAndKeepsTheHead) {
    writeCylinderSet(src, 800, {{300, 12}, {310, 14}}, {smoothChart(600, 400, 50, 20), smoothChart(600, 400, 40, 20)});
    ASSERT_EQ(SuoFang2TouChart_InputReso(src.c_str(), dst.c_str(), 300, 200), 0);
    EXPECT_EQ(pwtest::readFileBytes(dst + "IF.if"), pwtest::readFileBytes(src + "IF.if"));
    for (int j = 0; j < 2; ++j) {
        ReadChart original(src, j), resized(dst, j);
        ASSERT_EQ(resized.code, 0);
        charttest::BilinearChart reference(300, 200, original.chart.width_out, 20);
        ASSERT_TRUE(ResizeBilinearChart_inRe(&original.chart, &reference.chart));
        EXPECT_TRUE(sameTable(resized.chart, reference.chart));
    }

    const std::string src2 = dir.file("two/"), dst2 = dir.file("two-out/");
    makeFolder(src2);
    makeFolder(dst2);
    ChartFolderBuilder set(src2);
    set.twoLensHead({2, 600, 400, 99, 160, 30, 10});
    set.chart(TestChartForm::kBilinear, 0, smoothChart(600, 400, 80, 160));
    set.chart(TestChartForm::kBilinear, 1, smoothChart(600, 400, 80, 160));
    ASSERT_EQ(SuoFang2TouChart_InputReso_Way2(src2.c_str(), dst2.c_str(), 1200, 800), 0);
    const pwtest::Bytes head = pwtest::readFileBytes(dst2 + "IF.if");
    const int expected[] = {2, 1200, 800, 99, 160, 30, 10};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(intAt(head, 4 * k), expected[k]) << "field " << k;
    ReadChart resized(dst2, 1);
    ASSERT_EQ(resized.code, 0);
    EXPECT_EQ(resized.chart.width_origin, 1200);
    EXPECT_EQ(resized.chart.height_origin, 800);
}

// The top view with span 40 at width 8000: (40 x 8000 / 360 + 3) with the
// low bits cleared = 888; the rest of the head and the top charts unchanged.
TEST_F(ChartSetResolution, TopViewHeadForANewWidthAndChartsCopied) {
    ChartFolderBuilder set(src);
    const int32_t fields[11] = {2, 40, 300, 200, 7, 4000, 444, 40, 120, 10, 5};
    pwtest::Bytes head(44);
    std::memcpy(head.data(), fields, sizeof fields);
    set.file("IF_DB.if", head);
    for (int i = 0; i < 2; ++i) set.chart(TestChartForm::kTopView, i, smoothChart(300, 200, 30, 12, i));
    ASSERT_EQ(SuoFang_FixTop_outReso(src.c_str(), dst.c_str(), 8000), 0);
    const pwtest::Bytes written = pwtest::readFileBytes(dst + "IF_DB.if");
    ASSERT_EQ(written.size(), 44u);
    for (int k = 0; k < 11; ++k) {
        const int expected = k == 5 ? 8000 : k == 6 ? 888 : fields[k];
        EXPECT_EQ(intAt(written, 4 * k), expected) << "field " << k;
    }
    for (int i = 0; i < 2; ++i)
        for (bool data : {false, true}) {
            const std::string name = pwtest::chartFileName(TestChartForm::kTopView, i, data);
            EXPECT_EQ(pwtest::readFileBytes(dst + name), pwtest::readFileBytes(src + name)) << name;
        }
    // A top chart missing in the source: copy code 1.
    std::remove((src + "YSChart_DB_B_001.raw").c_str());
    EXPECT_EQ(SuoFang_FixTop_outReso(src.c_str(), dst.c_str(), 4000), 1);
}

// Refusals, each before anything is written: a head counting 17 cameras, a
// head of no width, a new width of 1, a chart missing, a picture size too
// small; and a destination that cannot be written, reported.
TEST_F(ChartSetResolution, BadHeadsWidthsAndDestinationsAreReported) {
    writeCylinderSet(src, 800, {{300, 12}, {310, 14}}, {smoothChart(600, 400, 50, 20), smoothChart(600, 400, 40, 20)});
    EXPECT_EQ(SuoFang2TouChart_outReso(src.c_str(), dst.c_str(), 1), kChartSetBadSize);
    EXPECT_EQ(SuoFang2TouChart_outReso_Way2(src.c_str(), dst.c_str(), 0), kChartSetBadSize);
    EXPECT_EQ(SuoFang2TouChart_InputReso(src.c_str(), dst.c_str(), 1, 200), kChartSetBadSize);
    EXPECT_EQ(SuoFang2TouChart_InputReso(src.c_str(), dst.c_str(), 40000, 200), kChartSetBadSize);
    EXPECT_EQ(SuoFang_FixTop_outReso(src.c_str(), dst.c_str(), -5), kChartSetBadSize);
    // Shrinking a 40-column chart a hundredfold leaves it no column.
    EXPECT_EQ(SuoFang2TouChart_outReso(src.c_str(), dst.c_str(), 8), kChartSetBadSize);
    EXPECT_TRUE(entriesUnder(dst).empty());

    // An unwritable destination (a folder that does not exist).
    const std::string nowhere = dir.file("missing/");
    EXPECT_EQ(SuoFang2TouChart_outReso(src.c_str(), nowhere.c_str(), 1600), kHeadNotCreated);
    EXPECT_EQ(SuoFang2TouChart_outReso_Way2(src.c_str(), nowhere.c_str(), 1600), kHeadNotCreated);
    EXPECT_EQ(SuoFang2TouChart_InputReso(src.c_str(), nowhere.c_str(), 300, 200), kHeadNotCreated);

    // Chart 1's data missing: the reader's code.
    std::remove((src + "YSChart_B_001.raw").c_str());
    EXPECT_EQ(SuoFang2TouChart_InputReso(src.c_str(), dst.c_str(), 300, 200), kChartDataMissing);
    EXPECT_TRUE(entriesUnder(dst).empty());

    // A head of 17 cameras; a head of width 0.
    pwtest::Bytes head = pwtest::readFileBytes(src + "IF.if");
    const int32_t seventeen = 17, zero = 0;
    std::memcpy(head.data(), &seventeen, 4);
    ChartFolderBuilder(src).file("IF.if", head);
    EXPECT_EQ(SuoFang2TouChart_outReso(src.c_str(), dst.c_str(), 1600), kHeadShort);
    EXPECT_EQ(SuoFang2TouChart_InputReso(src.c_str(), dst.c_str(), 300, 200), kHeadShort);
    const int32_t two = 2;
    std::memcpy(head.data(), &two, 4);
    std::memcpy(head.data() + 4, &zero, 4);
    ChartFolderBuilder(src).file("IF.if", head);
    EXPECT_EQ(SuoFang2TouChart_outReso(src.c_str(), dst.c_str(), 1600), kHeadShort);
    EXPECT_EQ(SuoFang2TouChart_outReso(dir.file("none/").c_str(), dst.c_str(), 1600), kHeadNotOpened);
    EXPECT_TRUE(entriesUnder(dst).empty());
}

// A stereo pair of two-camera sets in "l/" and "r/".
class ChartSetStereo : public ChartSetResolution {
protected:
    void SetUp() override {
        ChartSetResolution::SetUp();
        for (const char* side : {"l/", "r/"}) {
            makeFolder(src + side);
            writeCylinderSet(src + side, 800, {{390, 10}, {390, 10}},
                             {smoothChart(600, 400, 40, 400), smoothChart(600, 400, 40, 400, 1.0)});
        }
    }
};

TEST_F(ChartSetStereo, BothSetsRescaledIntoTheirFolders) {
    CCalibration_r calibration;
    ASSERT_EQ(calibration.SuoFang3DStitchChart_outPUTResolution(src.c_str(), dst.c_str(), 1600), 0);
    for (const char* side : {"l/", "r/"}) {
        const pwtest::Bytes head = pwtest::readFileBytes(dst + side + "IF.if");
        EXPECT_EQ(intAt(head, 4), 1600);
        EXPECT_EQ(intAt(head, 12), 780);
        ReadChart chart(dst + side, 1);
        ASSERT_EQ(chart.code, 0);
        EXPECT_EQ(chart.chart.width_out, 80);
        EXPECT_EQ(chart.chart.height_out, 800);
    }
    ASSERT_EQ(cppInterface::SuoFang3DStitchChart_inPUTResolution(dst.c_str(), dst.c_str(), 300, 200), 0);
    ReadChart chart(dst + "r/", 0);
    EXPECT_EQ(chart.chart.width_origin, 300);
}

TEST_F(ChartSetStereo, RefusalsWriteNothing) {
    CCalibration_r calibration;
    EXPECT_EQ(calibration.SuoFang3DStitchChart_outPUTResolution(src.c_str(), dst.c_str(), 479), kChartSetBadSize);
    EXPECT_TRUE(entriesUnder(dst).empty());
    std::remove((src + "r/YSChart_B_001.raw").c_str());
    EXPECT_EQ(calibration.SuoFang3DStitchChart_outPUTResolution(src.c_str(), dst.c_str(), 1600), 10010);
    EXPECT_EQ(calibration.SuoFang3DStitchChart_inPUTResolution(src.c_str(), dst.c_str(), 300, 200), 10010);
    std::remove((src + "l/IF.if").c_str());
    EXPECT_EQ(calibration.SuoFang3DStitchChart_outPUTResolution(src.c_str(), dst.c_str(), 1600), 10001);
    EXPECT_TRUE(entriesUnder(dst).empty());
}

// Both resolutions through the work folder: the result equals the two
// changes made one after the other, and the intermediate set stays.
TEST_F(ChartSetResolution, BothResolutionsThroughTheWorkFolder) {
    writeCylinderSet(src, 800, {{390, 10}, {390, 10}},
                     {smoothChart(600, 400, 40, 400), smoothChart(600, 400, 40, 400, 1.0)});
    ASSERT_EQ(cppInterface::AnyInputOutputResolutionChange_2D(src.c_str(), dst.c_str(), 300, 200, 1600), 0);
    const std::string by = dir.file("by-hand/"), step = dir.file("step/");
    makeFolder(by);
    makeFolder(step);
    ASSERT_EQ(SuoFang2TouChart_outReso(src.c_str(), step.c_str(), 1600), 0);
    ASSERT_EQ(SuoFang2TouChart_InputReso(step.c_str(), by.c_str(), 300, 200), 0);
    for (const std::string name : {"IF.if", "YSChart_B_000.hdr", "YSChart_B_000.raw", "YSChart_B_001.raw"}) {
        EXPECT_EQ(pwtest::readFileBytes(dst + name), pwtest::readFileBytes(by + name)) << name;
        EXPECT_EQ(pwtest::readFileBytes(dst + "tempFolderRELD/" + name), pwtest::readFileBytes(step + name)) << name;
    }
    // A failure of either step is returned as it is.
    EXPECT_EQ(cppInterface::AnyInputOutputResolutionChange_2D(src.c_str(), dst.c_str(), 300, 200, 1), kChartSetBadSize);
    EXPECT_EQ(cppInterface::AnyInputOutputResolutionChange_2D(src.c_str(), dst.c_str(), 1, 200, 1600),
              kChartSetBadSize);
    EXPECT_EQ(cppInterface::AnyInputOutputResolutionChange(src.c_str(), dst.c_str(), 300, 200, 1600),
              kStereoLeftFileMissing);
}

}  // namespace
