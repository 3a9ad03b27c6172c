// The table unpacks from stored calibration: their file checks on crafted
// folders, and the four-lens unpack of a synthetic shot end to end.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "calibration/calibration_api.h"
#include "crafted_rig.h"
#include "imagecore/window.h"
#include "rig_lens_records.h"
#include "ring_shot_check.h"
#include "stitchers/zenith_repair.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/param_files.h"
#include "tables/interface_heads.h"
#include "tables/stitch_handles.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/lens_renderer.h"
#include "testsupport/stitch_work_folder.h"
#include "testsupport/working_folder.h"

namespace {

// ---- File checks -----------------------------------------------------------

// The unpack drivers under one signature: useStored, progress, folder.
struct UnpackDriver {
    // Shown by SCOPED_TRACE so a failing expectation names the driver.
    const char* name;
    // Number of lens files the driver looks for: fc_0.fc up to fc_(lenses-1).fc, or the fc_yh_ set
    // when stored files are used.
    int lenses;
    // Name of the alignment file whose absence gives code 5.
    const char* alignment;
    std::function<int(bool, int*, char*)> run;
};

// Built once on first call and shared by every test; the entries run Way1, Way2, then FourLens.
// Each lambda adapts one driver to the (useStored, progress, folder) form: the two-lens drivers
// get the same folder as both of their folder arguments, and the four-lens one takes folder before
// progress.
const std::vector<UnpackDriver>& unpackDrivers() {
    static const std::vector<UnpackDriver> drivers{
        {"Way1", 2, "Match.pa",
         [](bool s, int* p, char* f) { return cppInterface::JieYaBiaoGe_2Sensors_2Mu_WAY_1(s, p, f, f); }},
        {"Way2", 2, "MatchNew.pa",
         [](bool s, int* p, char* f) { return cppInterface::JieYaBiaoGe_2Sensors_2Mu_WAY_2(s, p, f, f); }},
        {"FourLens", 4, "Match.pa",
         [](bool s, int* p, char* f) {
             // A fresh facade per call, since jieya_k4tou_pinjie is a member function and not a
             // static one.
             cppInterface facade;
             return facade.jieya_k4tou_pinjie(s, f, p);
         }},
    };
    return drivers;
}

// Declaration order matters: working_ is built before folder_, so folder_ reads the current path
// only once the scoped working folder exists.
class UnpackFolder {
public:
    // folder_ ends in '/', so file() can append a bare file name.
    UnpackFolder() { fs::create_directories(folder_); }
    std::string file(const std::string& name) const { return folder_ + name; }
    void write(const std::string& name, size_t bytes) const {
        // A file of `bytes` zero bytes; with 0 it is empty but present, which is all the existence
        // checks need.
        pwtest::writeFileBytes(file(name), pwtest::Bytes(bytes, 0));
    }
    void writeLenPara(double fieldAngle, double spoilt = 0) const {
        // 13 doubles make 104 bytes. Slot 12 holds the field angle and slot 3 the value the tests
        // spoil with NaN; every other slot is zero.
        std::vector<double> values(13, 0.0);
        values[12] = fieldAngle;
        values[3] = spoilt;
        const auto* b = reinterpret_cast<const uint8_t*>(values.data());
        pwtest::writeFileBytes(file("LenPara.para"), pwtest::Bytes(b, b + values.size() * 8));
    }
    // Every stored file of the driver (lens files empty: the checks only look
    // for them, the rebuild cannot read them).
    void writeAll(const UnpackDriver& d, bool useStored) const {
        // With useStored the FourLens driver gets fc_yh_0.fc to fc_yh_3.fc, otherwise fc_0.fc to
        // fc_3.fc; all are empty.
        for (int i = 0; i < d.lenses; ++i) write((useStored ? "fc_yh_" : "fc_") + std::to_string(i) + ".fc", 0);
        // Eight zero bytes, which is enough to pass the presence check.
        write(d.alignment, 8);
        // 190 is the angle the success path uses; writing it again also undoes an earlier spoilt
        // LenPara.
        writeLenPara(190);
    }
    // &folder_[0] hands the drivers the writable char buffer of the string, trailing slash
    // included.
    int run(const UnpackDriver& d, bool useStored, int* progress) { return d.run(useStored, progress, &folder_[0]); }

private:
    pwtest::ScopedWorkingFolder working_;
    std::string folder_ = fs::current_path().string() + "/unpack/";
};

TEST(CalibUnpackFiles, EveryDriverChecksItsFilesBeforeTheRebuild) {
    for (const UnpackDriver& d : unpackDrivers()) {
        SCOPED_TRACE(d.name);
        UnpackFolder folder;
        int progress = -1;
        // The optimised set counts: the plain files do not stand in for it.
        folder.write("fc_yh_0.fc", 96);
        folder.write("fc_0.fc", 96);
        folder.write("fc_1.fc", 96);
        EXPECT_EQ(folder.run(d, true, &progress), 2);
        // Progress starts at -1, so this shows that a failed check resets it to 0.
        EXPECT_EQ(progress, 0);
        folder.writeAll(d, false);
        // Drops the last plain lens file. The code equals the lens count: 2 for Way1 and Way2, 4
        // for FourLens.
        fs::remove(folder.file("fc_" + std::to_string(d.lenses - 1) + ".fc"));
        // A null progress pointer is accepted on the failure path.
        EXPECT_EQ(folder.run(d, false, nullptr), d.lenses);
        // Rewriting every file restores the one removed before, so each step below breaks exactly
        // one file.
        folder.writeAll(d, true);
        fs::remove(folder.file(d.alignment));
        // The alignment file is missing.
        EXPECT_EQ(folder.run(d, true, &progress), 5);
        folder.writeAll(d, true);
        fs::remove(folder.file("LenPara.para"));
        // Code 7 covers every LenPara fault checked here: missing, 100 bytes instead of 104, NaN
        // in slot 3, and an infinite field angle.
        EXPECT_EQ(folder.run(d, true, &progress), 7);
        folder.write("LenPara.para", 100);
        EXPECT_EQ(folder.run(d, true, &progress), 7);
        folder.writeLenPara(190, std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(folder.run(d, true, nullptr), 7);
        folder.writeLenPara(std::numeric_limits<double>::infinity());
        EXPECT_EQ(folder.run(d, true, &progress), 7);
        EXPECT_EQ(progress, 0);
        // With every file present the rebuild runs, and its code comes back
        // unchanged: the empty lens files are short.
        folder.writeLenPara(190);
        // 1111 is the rebuild's own code. It comes from the empty lens files and shows that every
        // check above passed.
        EXPECT_EQ(folder.run(d, true, nullptr), 1111);
    }
}

TEST(CalibUnpackFiles, TheFacadeStoresTheAngleAlsoAfterAFailure) {
    // Only here to hold a scoped working folder for the test.
    UnpackFolder folder;
    g_dingANGLE_bet_2_cams = 12.5;
    cppInterface facade;
    // With null folder and progress the facade returns 1, yet the global angle has still been
    // copied by then.
    EXPECT_EQ(facade.jieya_k4tou_pinjie(true, nullptr, nullptr), 1);
    EXPECT_EQ(facade.topLensAngleDeg, 12.5);
    // Resets the global so later tests start from zero.
    g_dingANGLE_bet_2_cams = 0;
}

// ---- The four-lens unpack of a shot ---------------------------------------

// The lens picture remapped through a top chart (mask: where it has a source).
cv::Mat remapThroughTopChart(const cv::Mat& lens, const std::string& folder, int index, cv::Mat* mask) {
    // The chart is zeroed, read for the given top index, used for the remap and only then freed.
    _FinalChartXiShuAndZuoBiao_t chart{};
    EXPECT_EQ(read_DB_pfinalChart(&chart, folder.c_str(), index), 0);
    const cv::Mat view = remapThroughChart(lens, chart, mask);
    FreefinalChart(&chart, 1);
    return view;
}

TEST(CalibUnpackShot, FourLensUnpackRebuildsTheRingAndAZenithWhoseViewsAgree) {
    // Removes DISPLAY from the environment for the rest of this run.
    unsetenv("DISPLAY");
    pwwindow::runScript({});
    pwtest::ScopedWorkingFolder working;
    const pwtest::StitchWorkFolder shot(pwtest::kSmallShot, pwtest::ShotOptions(), 0);
    std::string folder = shot.folder();
    cppInterface facade;
    int progress = -1;
    // Stdout is captured and thrown away to keep the unpack's printing out of the test log.
    testing::internal::CaptureStdout();
    // folder is a local copy, so its buffer can be passed as char*.
    ASSERT_EQ(facade.jieya_k4tou_pinjie(true, &folder[0], &progress), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(progress, 100);
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
    EXPECT_EQ(facade.topLensAngleDeg, CCalibration_r::Read_g_dingANGLE_bet_2_cams());
    // Ring head and chart plus the top-repair head and its two charts must be written.
    for (const char* name : {"IF.if", "YSChart_B_003.raw", "IF_DB.if", "YSChart_DB_B_000.raw", "YSChart_DB_B_001.raw"})
        EXPECT_TRUE(fs::exists(shot.file(name))) << name;
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string().rfind("TempBuffer", 0), 0u) << entry.path();

    _ForDingBu2MuPinjie top{};
    ASSERT_EQ(OpenDingBuXiuFu(&top, folder.c_str()), 0);
    // side is the full top plane width and k the seam half band. Both are copied out before
    // CloseDingBuXiuFu releases the handle.
    const int side = 2 * top.planeHalfSize, k = top.seamHalfBand;
    CloseDingBuXiuFu(&top);
    // k must be positive, or the band checked below is empty.
    ASSERT_GT(k, 0);
    // The ring: charts half the panorama width high, whose seams join the
    // shot's lens pictures.
    CylinderHead ring{};
    ASSERT_EQ(readCylinderHead(folder.c_str(), &ring), 0);
    EXPECT_EQ(ring.height, ring.width / 2);
    std::vector<cv::Mat> strips, stripMasks;
    ringStrips(shot, ring.width / 2, &strips, &stripMasks);
    expectRingSeamsJoin(ring, strips, stripMasks);
    cv::Mat masks[2];
    const cv::Mat views[2] = {remapThroughTopChart(shot.turnedLensPicture(0), folder, 0, &masks[0]),
                              remapThroughTopChart(shot.turnedLensPicture(2), folder, 1, &masks[1])};
    // A 2k-wide band centred on the plane's middle column, at full height. For example side 400
    // and k 10 give columns 190 to 209.
    const cv::Rect joined(side / 2 - k, 0, 2 * k, side);
    double sum = 0;
    long count = 0;
    for (int r = joined.y; r < joined.br().y; ++r)
        for (int c = joined.x; c < joined.br().x; ++c) {
            // Only pixels that both views have a source for are compared.
            if (masks[0].at<uchar>(r, c) == 0 || masks[1].at<uchar>(r, c) == 0) continue;
            const cv::Vec3b a = views[0].at<cv::Vec3b>(r, c), b = views[1].at<cv::Vec3b>(r, c);
            for (int ch = 0; ch < 3; ++ch) sum += std::abs(a[ch] - b[ch]);
            count += 3;
        }
    // The band holds 6·k·side channel samples, so this asks that at least a quarter of them have
    // both sources. With side 400 and k 10 that is more than 6000 of 24000.
    ASSERT_GT(count, 3L * k * side / 2);
    // The mean absolute channel difference must stay within 4 grey levels.
    EXPECT_LE(sum / count, 4.0);
}

}  // namespace

// ---- Stereo unpacks --------------------------------------------------------

// Four crafted sensors (bands of 160 columns and 140 rows) and both eyes'
// matches: neighbours 60 columns apart. Each sensor's pictures have a side
// of their own (200, 208, 216, 224), so a chart's source width tells which
// sensor it was made from.
class StereoFolder {
public:
    // Sensors 0 to 3 give sides 200, 208, 216 and 224.
    static int sensorSide(int sensor) { return 200 + 8 * sensor; }

    StereoFolder() {
        fs::create_directories(in_);
        fs::create_directories(out_);
        for (int i = 0; i < 4; ++i) writeLensRecord(in_, i, false, smallRigLens(140, sensorSide(i)));
        std::vector<double> match;
        // Four copies of the same nine-value matrix, each with a -60 column shift; Match0.pa and
        // Match1.pa both hold these 36 doubles.
        for (int i = 0; i < 4; ++i) match.insert(match.end(), {1, 0, -60, 0, 1, 0, 0, 0, 1});
        for (const char* name : {"Match0.pa", "Match1.pa"}) writeDoubles(in_ + name, match);
        const pwtest::LenPara para = pwtest::makeLenPara(190);
        writeDoubles(in_ + "LenPara.para", std::vector<double>(para.begin(), para.end()));
    }
    static void writeDoubles(const std::string& path, const std::vector<double>& values) {
        // Raw host-order bytes, sizeof(double) per value.
        const auto* b = reinterpret_cast<const uint8_t*>(values.data());
        pwtest::writeFileBytes(path, pwtest::Bytes(b, b + values.size() * sizeof(double)));
    }
    int run(int generation, int* progress) {
        // Generation 1 selects v1 and 2 selects v2; any other value, 0 in these tests, runs the
        // default export.
        return generation == 1   ? cppInterface::JieYaBiaoGe_4Sensors3D_v1(progress, &in_[0], &out_[0])
               : generation == 2 ? cppInterface::JieYaBiaoGe_4Sensors3D_v2(progress, &in_[0], &out_[0])
                                 : cppInterface::JieYaBiaoGe_4Sensors3D(progress, &in_[0], &out_[0]);
    }
    std::string in(const std::string& name) const { return in_ + name; }
    std::string out(const std::string& name) const { return out_ + name; }

private:
    pwtest::ScopedWorkingFolder working_;
    // Built after working_, as in UnpackFolder.
    std::string in_ = fs::current_path().string() + "/stereo/";
    std::string out_ = fs::current_path().string() + "/joined/";
};

// What a stereo chart shows of its sensor: the source width and the mean
// source column of its entries.
struct StereoChartSource {
    int srcWidth;
    double meanColumn;
};
// Averages the source x of all entries with x >= 0, since negative entries have no source. With
// none it gives -1; the source width comes from width_origin.
StereoChartSource stereoChartSource(const std::string& folder, int index) {
    _FinalChartXiShuAndZuoBiao_t chart{};
    EXPECT_EQ(read_pfinalChart(&chart, folder.c_str(), index, 1), 0) << folder << index;
    double sum = 0;
    long count = 0;
    // The long cast keeps width × height from overflowing int.
    for (long k = 0; k < static_cast<long>(chart.width_out) * chart.height_out; ++k)
        if (chart.entries[k].x >= 0) {
            sum += chart.entries[k].x;
            ++count;
        }
    const StereoChartSource source{chart.width_origin, count > 0 ? sum / count : -1};
    FreefinalChart(&chart, 1);
    return source;
}

/* Generation 1 (also the default export) gives the left eye sensors 0 and
 * 2 and the right eye sensors 1 and 3, whole; generation 2 gives each eye
 * all four, the left eye the right part of every picture and the right eye
 * the left part. */
TEST(CalibUnpackStereo, EachEyeKeepsItsSensorsAndSidesAndNoWorkFolder) {
    struct Eyes {
        int generation;
        std::vector<int> left, right;  // sensor of each chart
        bool halves;
    };
    const Eyes cases[] = {
        {1, {0, 2}, {1, 3}, false}, {0, {0, 2}, {1, 3}, false}, {2, {0, 1, 2, 3}, {0, 1, 2, 3}, true}};
    for (const Eyes& e : cases) {
        SCOPED_TRACE(e.generation);
        StereoFolder stereo;
        int progress = -1;
        ASSERT_EQ(stereo.run(e.generation, &progress), 0);
        EXPECT_EQ(progress, 100);
        // The work folders must be gone after a successful run.
        EXPECT_FALSE(fs::exists(stereo.out("LLCaliFile")));
        EXPECT_FALSE(fs::exists(stereo.out("RRCaliFile")));
        // 2 charts per eye for generations 0 and 1, 4 for generation 2.
        const int lenses = static_cast<int>(e.left.size());
        for (const char* eye : {"l/", "r/"}) {
            const bool left = eye[0] == 'l';
            EXPECT_FALSE(fs::exists(WorkFolder(stereo.out(eye).c_str()).bilinearChartHeader(lenses).c_str()));
            for (int i = 0; i < lenses; ++i) {
                SCOPED_TRACE(std::string(eye) + std::to_string(i));
                const int sensor = (left ? e.left : e.right)[i];
                const StereoChartSource source = stereoChartSource(stereo.out(eye), i);
                // The sides differ, so the source width shows which sensor a chart was made from.
                EXPECT_EQ(source.srcWidth, StereoFolder::sensorSide(sensor));
                if (!e.halves) continue;
                // The picture's middle column: the left eye's entries lie to
                // its right, the right eye's to its left.
                const double middle = StereoFolder::sensorSide(sensor) / 2.0;
                // Sensor 0 has side 200 and middle 100, so the left eye's mean must exceed 120 and
                // the right eye's stay under 80.
                EXPECT_GT(left ? source.meanColumn - middle : middle - source.meanColumn, 20.0);
            }
        }
        // Both eyes' charts of the same index must have the same output size.
        for (int i = 0; i < lenses; ++i) {
            _FinalChartXiShuAndZuoBiao_t l{}, r{};
            ASSERT_EQ(read_pfinalChart(&l, stereo.out("l/").c_str(), i, 1), 0) << i;
            ASSERT_EQ(read_pfinalChart(&r, stereo.out("r/").c_str(), i, 1), 0) << i;
            EXPECT_EQ(l.width_out, r.width_out) << i;
            EXPECT_EQ(l.height_out, r.height_out) << i;
            FreefinalChart(&l, 1);
            FreefinalChart(&r, 1);
        }
    }
}

TEST(CalibUnpackStereo, FilesAreCheckedFirstAndAForeignFileKeepsItsFolder) {
    StereoFolder stereo;
    int progress = -1;
    fs::remove(stereo.in("Match1.pa"));
    // A missing Match1.pa gives 6 and resets progress to 0.
    EXPECT_EQ(stereo.run(1, &progress), 6);
    EXPECT_EQ(progress, 0);
    EXPECT_FALSE(fs::exists(stereo.out("LLCaliFile")));
    fs::rename(stereo.in("fc_0.fc"), stereo.in("fc_yh_0.fc"));
    // With only fc_yh_0.fc in place of fc_0.fc the run gives 1; the stored name does not count for
    // the plain file.
    EXPECT_EQ(stereo.run(2, nullptr), 1);
    fs::rename(stereo.in("fc_yh_0.fc"), stereo.in("fc_0.fc"));
    // Match1.pa gets two matrices, 18 doubles, where the constructor wrote four.
    StereoFolder::writeDoubles(stereo.in("Match1.pa"), {1, 0, -60, 0, 1, 0, 0, 0, 1, 1, 0, -60, 0, 1, 0, 0, 0, 1});
    fs::create_directories(stereo.out("RRCaliFile"));
    pwtest::writeFileBytes(stereo.out("RRCaliFile/note.txt"), pwtest::Bytes(3, 'x'));
    // With that file and a foreign note already in RRCaliFile the run gives 9, the note stays and
    // no LLCaliFile remains.
    EXPECT_EQ(stereo.run(1, &progress), 9);
    EXPECT_TRUE(fs::exists(stereo.out("RRCaliFile/note.txt")));
    EXPECT_FALSE(fs::exists(stereo.out("LLCaliFile")));
}

// ---- Two-lens unpacks ------------------------------------------------------

void writeLenPara(const CraftedRig& rig, double fieldAngle) {
    const pwtest::LenPara para = pwtest::makeLenPara(fieldAngle);
    rig.writeDoubles("LenPara.para", std::vector<double>(para.begin(), para.end()));
}

TEST(CalibUnpackTwoLens, Way1WritesChartsHalfThePanoramaWidthHigh) {
    CraftedRig rig(110);  // two lenses 100 columns apart: a ring 200 wide, bands of 110 rows
    rig.writeLenses(true);
    rig.writeShiftMatch(-100);
    writeLenPara(rig, 190);
    int progress = -1;
    ASSERT_EQ(cppInterface::JieYaBiaoGe_2Sensors_2Mu_WAY_1(true, &progress, &rig.folder()[0], &rig.folder()[0]), 0);
    EXPECT_EQ(progress, 100);
    CylinderHead head{};
    ASSERT_EQ(readCylinderHead(rig.folder().c_str(), &head), 0);
    EXPECT_EQ(head.count, 2);
    EXPECT_EQ(head.width, 200);
    EXPECT_EQ(head.height, 100);
    // Every chart is 100 rows high, half the 200-column ring.
    for (const ChartSize& size : readChartSizes(rig.folder(), 2, true)) EXPECT_EQ(size.height, 100);
    // The rebuild's code comes back unchanged.
    rig.writeDoubles("Match.pa", std::vector<double>(10, 0.0));
    EXPECT_EQ(cppInterface::JieYaBiaoGe_2Sensors_2Mu_WAY_1(true, &progress, &rig.folder()[0], nullptr),
              kParamFileShort);
}

TEST(CalibUnpackTwoLens, Way2WritesTheTwoLensHeadAndTwoCharts) {
    CraftedRig rig(720);
    rig.lens() = smallRigLens(720, 400);
    rig.writeLenses(false);
    // The four values this driver reads from MatchNew.pa.
    rig.writeDoubles("MatchNew.pa", {300, 100, 40, 102});
    writeLenPara(rig, 180);
    int progress = -1;
    ASSERT_EQ(cppInterface::JieYaBiaoGe_2Sensors_2Mu_WAY_2(false, &progress, &rig.folder()[0], nullptr), 0);
    EXPECT_EQ(progress, 100);
    // The two-lens head written to IF.if is 28 bytes.
    EXPECT_EQ(pwtest::readFileBytes(rig.file("IF.if")).size(), 28u);
    for (const ChartSize& size : readChartSizes(rig.folder(), 2, true)) {
        EXPECT_EQ(size.width, 360);
        EXPECT_EQ(size.height, 1440);
    }
}
