/*
 * Exercises the little chart of a four-lens calibration. ShiFangXiaoBiaoGe splits littleChart.vm
 * in a folder into one 72-byte record file per lens, a Match.pa of 72 bytes per lens and a
 * 104-byte LenPara.para, and HeBingXiaoBiaoGe joins those files back into the chart. The tests
 * check that the chart holds the lens records first, then Match.pa, then LenPara.para, so n lenses
 * need 144n + 104 bytes (680 for four). calibration_5VR_readParameters reads the record files back
 * into fisheyeC_t structs. The last test follows a chart from a rendered shot through its camera
 * file's maker note into those files, and each test works in its own temporary folder.
 */
#include "tables/calibration_r.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "metadata/makernote.h"
#include "tables/param_files.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/lens_renderer.h"
#include "testsupport/synthetic_scene.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;
using pwtest::readFileBytes;
using pwtest::writeFileBytes;

using pwtest::pathExists;

// Byte i is (i x 7 + 3) mod 256, so neighbouring bytes differ and the pattern repeats only every
// 256 bytes; a slice taken at the wrong offset shows unless the offset is off by a multiple of
// 256.
Bytes numberedChart(size_t n) {
    Bytes chart(n);
    for (size_t i = 0; i < n; ++i) chart[i] = static_cast<unsigned char>(i * 7 + 3);
    return chart;
}

// Takes n bytes starting at from; the caller keeps from + n within b.
Bytes slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

// With the optimised flag the unpack names the lens files fc_yh_<i>.fc and writes no fc_<i>.fc;
// packing the four-lens set rebuilds the 680-byte chart exactly.
TEST(LittleChart, UnpackWritesSlicesAndPackRestoresThem) {
    pwtest::TempDir tmp;
    const std::string folder = tmp.folder();
    const Bytes chart = numberedChart(680);
    writeFileBytes(tmp.file("littleChart.vm"), chart);
    ASSERT_EQ(cppInterface::ShiFangXiaoBiaoGe(folder.c_str(), true, 4), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readFileBytes(tmp.file("fc_yh_" + std::to_string(i) + ".fc")), slice(chart, 72 * i, 72)) << i;
    EXPECT_EQ(readFileBytes(tmp.file("Match.pa")), slice(chart, 288, 288));
    EXPECT_EQ(readFileBytes(tmp.file("LenPara.para")), slice(chart, 576, 104));
    EXPECT_FALSE(pathExists(tmp.file("fc_0.fc")));

    // The chart is removed first, so the comparison proves the pack wrote it rather than finding
    // the old file.
    std::remove(tmp.file("littleChart.vm").c_str());
    ASSERT_EQ(cppInterface::HeBingXiaoBiaoGe(folder.c_str(), true, 4), 0);
    EXPECT_EQ(readFileBytes(tmp.file("littleChart.vm")), chart);

    // The plain set stands beside the optimised one.
    ASSERT_EQ(cppInterface::ShiFangXiaoBiaoGe(folder.c_str(), false, 4), 0);
    // With the flag false the record files are named fc_<i>.fc; lens 3 is the slice at 3 x 72 =
    // 216.
    EXPECT_EQ(readFileBytes(tmp.file("fc_3.fc")), slice(chart, 216, 72));
}

TEST(LittleChart, UnpackResultsTable) {
    struct Case {
        const char* what;
        size_t chartBytes;  // 0: no little chart
        int n;
        int result;
        std::vector<std::string> written;
    };
    // Sizes follow 144n + 104: four lenses need 680, so 600 is short and 700 still unpacks; 34
    // lenses need exactly 5000, while 35 gets the count code although 5000 bytes would also be
    // short for it (5144).
    const Case cases[] = {
        {"short chart", 600, 4, kUnpackChartShort, {}},
        {"no chart", 0, 4, kUnpackChartMissing, {}},
        {"too many lenses", 5000, 35, kLittleChartBadCount, {}},
        {"negative count", 680, -1, kLittleChartBadCount, {}},
        {"long chart", 700, 4, 0, {"fc_yh_0.fc", "fc_yh_3.fc", "Match.pa", "LenPara.para"}},
        {"no lenses", 104, 0, 0, {"Match.pa", "LenPara.para"}},
        {"34 lenses", 5000, 34, 0, {"fc_yh_33.fc", "Match.pa"}},
    };
    for (const Case& c : cases) {
        pwtest::TempDir tmp;
        if (c.chartBytes) writeFileBytes(tmp.file("littleChart.vm"), numberedChart(c.chartBytes));
        EXPECT_EQ(cppInterface::ShiFangXiaoBiaoGe(tmp.folder().c_str(), true, c.n), c.result) << c.what;
        // The chart file itself is left out of the count of files the unpack wrote.
        const size_t files = tmp.fileNames().size() - (c.chartBytes ? 1 : 0);
        // A failing case must leave the folder without any output files.
        if (c.result != 0) EXPECT_EQ(files, 0u) << c.what;
        for (const std::string& name : c.written) EXPECT_TRUE(pathExists(tmp.file(name))) << c.what << ": " << name;
    }
    // With no lenses Match.pa is empty and LenPara.para takes the whole 104-byte chart.
    pwtest::TempDir tmp;
    writeFileBytes(tmp.file("littleChart.vm"), numberedChart(104));
    ASSERT_EQ(cppInterface::ShiFangXiaoBiaoGe(tmp.folder().c_str(), true, 0), 0);
    EXPECT_EQ(readFileBytes(tmp.file("Match.pa")).size(), 0u);
    EXPECT_EQ(readFileBytes(tmp.file("LenPara.para")), numberedChart(104));
    // A 600-character folder path cannot serve as the chart's location, and that failure has its
    // own code.
    EXPECT_EQ(cppInterface::ShiFangXiaoBiaoGe((std::string(600, 'x') + "/").c_str(), true, 4), kUnpackChartNotOpened);
}

// A folder named like lens file 2 makes its write fail; the result is that lens index plus one
// (3), the earlier lens files stay, and Match.pa and LenPara.para, written after the lens files,
// never appear.
TEST(LittleChart, UnpackStopsAtALensFileThatCannotBeWritten) {
    pwtest::TempDir tmp;
    writeFileBytes(tmp.file("littleChart.vm"), numberedChart(680));
    ASSERT_EQ(mkdir(tmp.file("fc_yh_2.fc").c_str(), 0755), 0);  // a folder in the way
    EXPECT_EQ(cppInterface::ShiFangXiaoBiaoGe(tmp.folder().c_str(), true, 4), 3);
    EXPECT_TRUE(pathExists(tmp.file("fc_yh_0.fc")));
    EXPECT_TRUE(pathExists(tmp.file("fc_yh_1.fc")));
    EXPECT_FALSE(pathExists(tmp.file("Match.pa")));
    EXPECT_FALSE(pathExists(tmp.file("LenPara.para")));

    pwtest::TempDir other;
    writeFileBytes(other.file("littleChart.vm"), numberedChart(680));
    // With Match.pa blocked the unpack returns its own code and stops before LenPara.para.
    ASSERT_EQ(mkdir(other.file("Match.pa").c_str(), 0755), 0);
    EXPECT_EQ(cppInterface::ShiFangXiaoBiaoGe(other.folder().c_str(), true, 4), kUnpackMatchNotWritten);
    EXPECT_FALSE(pathExists(other.file("LenPara.para")));
}

// Each case unpacks a fresh four-lens chart, removes the chart, then deletes or resizes one file
// before packing.
TEST(LittleChart, PackResultsTable) {
    struct Case {
        const char* what;
        const char* file;  // changed file
        size_t bytes;      // its new length; 0 removes it
        int result;
    };
    // A missing lens file returns its index plus one (lens 2 gives 3), a short one returns
    // kPackLensNotOpenedBase plus its index; a short Match.pa or LenPara.para gets the same code
    // as a missing one, and a lens file longer than 72 bytes still packs into the original chart.
    const Case cases[] = {
        {"lens 2 missing", "fc_yh_2.fc", 0, 3},
        {"Match.pa missing", "Match.pa", 0, kPackMatchMissing},
        {"LenPara.para missing", "LenPara.para", 0, kPackLenParaMissing},
        {"lens 1 short", "fc_yh_1.fc", 40, kPackLensNotOpenedBase + 1},
        {"Match.pa short", "Match.pa", 100, kPackMatchMissing},
        {"LenPara.para short", "LenPara.para", 50, kPackLenParaMissing},
        {"calibration-tool lens file", "fc_yh_0.fc", 96, 0},
    };
    for (const Case& c : cases) {
        pwtest::TempDir tmp;
        const Bytes chart = numberedChart(680);
        writeFileBytes(tmp.file("littleChart.vm"), chart);
        ASSERT_EQ(cppInterface::ShiFangXiaoBiaoGe(tmp.folder().c_str(), true, 4), 0);
        std::remove(tmp.file("littleChart.vm").c_str());
        if (c.bytes == 0) {
            std::remove(tmp.file(c.file).c_str());
        } else {
            Bytes changed = readFileBytes(tmp.file(c.file));
            // resize cuts a file down or pads it with zero bytes, so the 96-byte lens file keeps
            // its original 72 bytes at the front.
            changed.resize(c.bytes, 0);
            writeFileBytes(tmp.file(c.file), changed);
        }
        EXPECT_EQ(cppInterface::HeBingXiaoBiaoGe(tmp.folder().c_str(), true, 4), c.result) << c.what;
        // A failed pack must leave no chart behind.
        if (c.result == 0)
            EXPECT_EQ(readFileBytes(tmp.file("littleChart.vm")), chart) << c.what;
        else
            EXPECT_FALSE(pathExists(tmp.file("littleChart.vm"))) << c.what;
    }
}

// After unpacking, lens file 1 is removed so that a two-lens read meets a missing file.
TEST(LensFiles, ReadParametersCountsOnlyWholeRecords) {
    pwtest::TempDir tmp;
    const std::string folder = tmp.folder();
    writeFileBytes(tmp.file("littleChart.vm"), numberedChart(680));
    ASSERT_EQ(cppInterface::ShiFangXiaoBiaoGe(folder.c_str(), true, 4), 0);
    std::remove(tmp.file("fc_yh_1.fc").c_str());

    fisheyeC_t cams[2] = {};
    int marker = 0;
    // A marker pointer in coeffTable shows whether the read overwrites the struct's table
    // pointers.
    cams[0].coeffTable = &marker;
    CCalibration_r calibration;
    // A one-lens read returns 1 and copies the 72 record bytes over the struct's first 72 bytes.
    EXPECT_EQ(calibration.calibration_5VR_readParameters(folder.c_str(), cams, 1, true), 1);
    EXPECT_EQ(std::memcmp(&cams[0], numberedChart(72).data(), 72), 0);
    EXPECT_EQ(cams[0].coeffTable, &marker);  // table pointers untouched
    // Asking for two lenses with file 1 missing returns 0, not the one record read; the plain flag
    // looks for fc_0.fc, which the optimised unpack never wrote.
    EXPECT_EQ(calibration.calibration_5VR_readParameters(folder.c_str(), cams, 2, true), 0);
    EXPECT_EQ(calibration.calibration_5VR_readParameters(folder.c_str(), cams, 1, false), 0);

    writeFileBytes(tmp.file("fc_yh_0.fc"), Bytes(60, 0xEE));  // shorter than a record
    fisheyeC_t fresh{};
    // A 60-byte record is short of the 72 needed, so the read returns 0 and leaves the fresh
    // struct's fields at zero.
    EXPECT_EQ(calibration.calibration_5VR_readParameters(folder.c_str(), &fresh, 1, true), 0);
    EXPECT_EQ(fresh.srcWidth, 0);
}

// Besides the cleared fields, checks the folder helpers: a created folder exists, can be deleted,
// and is gone afterwards.
TEST(CalibrationClass, ConstructionClearsItsFields) {
    CCalibration_r calibration;
    EXPECT_EQ(calibration.workPointer, nullptr);
    for (double v : calibration.workingHomography) EXPECT_EQ(v, 0);
    for (const auto& h : calibration.cameraHomographies)
        for (double v : h) EXPECT_EQ(v, 0);
    pwtest::TempDir tmp;
    const std::string sub = tmp.file("made");
    cppInterface::CreateNecessaryFolder(sub.c_str());
    EXPECT_TRUE(CCalibration_r::IsDirectoryExists(sub.c_str()));
    EXPECT_TRUE(CCalibration_r::DeleteDirectory(sub.c_str()));
    EXPECT_FALSE(CCalibration_r::PathFileExists_reld_c(sub.c_str()));
    // Deleting a folder that is no longer there still returns true.
    EXPECT_TRUE(CCalibration_r::DeleteDirectory(sub.c_str()));
}

// The little chart of a rendered shot, carried in a camera file's maker note,
// unpacks into the files the stitch reads: lens record 0, "LenPara.para" and
// a "Match.pa" whose group j, third value negated, is the column where lens
// j+1 starts.
TEST(LittleChart, ShotChartServesTheStitch) {
    // The scene is 800 x 400 and each stored lens picture 504 x 378, rendered without
    // supersampling.
    pwtest::SceneOptions sceneOptions;
    sceneOptions.width = 800;
    sceneOptions.height = 400;
    pwtest::ShotOptions options;
    options.storedWidth = 504;
    options.storedHeight = 378;
    options.supersample = 1;
    const pwtest::FourLensShot shot = pwtest::makeFourLensShot(pwtest::makeEquirectScene(sceneOptions), options);
    // 680 bytes is the four-lens chart size, 4 x 144 + 104.
    ASSERT_EQ(shot.littleChart.size(), 680u);
    ASSERT_EQ(shot.storedPictures.size(), 4u);
    EXPECT_EQ(shot.storedPictures[0].size(), cv::Size(504, 378));
    EXPECT_EQ(shot.lens.srcWidth, 378);
    EXPECT_EQ(shot.lens.height, 500);
    EXPECT_EQ(shot.lens.width, 539);

    // The camera file built from the shot carries the chart in its maker note; the parsed record
    // is freed once its chart bytes are copied out.
    const pwtest::BuiltCameraFile file = pwtest::buildCameraFile(pwtest::shotCameraFileSpec(shot));
    ASSERT_EQ(file.lensPictures.size(), 4u);
    tagMarkerNote* record = nullptr;
    ASSERT_EQ(getMarkerInfoFromPic(file.bytes.data(), static_cast<unsigned int>(file.bytes.size()), &record), 0);
    const Bytes carried(record->littleChart.data, record->littleChart.data + record->littleChart.size);
    vmFreeMakerNoteParam(&record);
    EXPECT_EQ(carried, Bytes(shot.littleChart.begin(), shot.littleChart.end()));

    pwtest::TempDir tmp;
    const std::string folder = tmp.folder();
    // The work folder gets the chart as littleChart.vm and the lens pictures as numbered JPEGs,
    // checked here through 2.jpg.
    pwtest::writeShotWorkFolder(shot, folder);
    EXPECT_EQ(readFileBytes(tmp.file("littleChart.vm")), carried);
    EXPECT_EQ(cv::imread(tmp.file("2.jpg")).size(), cv::Size(504, 378));
    ASSERT_EQ(cppInterface::ShiFangXiaoBiaoGe(folder.c_str(), true, 4), 0);
    fisheyeC_t lens{};
    CCalibration_r calibration;
    ASSERT_EQ(calibration.calibration_5VR_readParameters(folder.c_str(), &lens, 1, true), 1);
    // Only the first kFisheyeHeadBytes of the record read back are compared with the shot's lens.
    EXPECT_EQ(std::memcmp(&lens, &shot.lens, kFisheyeHeadBytes), 0);
    double match[36];
    // Read_double fills the 36 doubles, nine per lens, of the folder's Match.pa.
    ASSERT_EQ(Read_double(match, 36, folder.c_str()), 0);
    const Bytes para = readFileBytes(tmp.file("LenPara.para"));
    ASSERT_EQ(para.size(), 104u);
    double fov;
    // The field of view is the double in the last 8 bytes of LenPara.para; its truncation halved
    // being 97 puts it in [194, 196).
    std::memcpy(&fov, para.data() + 96, 8);
    EXPECT_EQ(static_cast<int>(fov) / 2, 97);
    for (int j = 0; j < 4; ++j) {
        const int start = static_cast<int>(-match[9 * j + 2]);
        // Each lens group is a 3 x 3 matrix with ones at entries 0 and 4 and minus the start
        // column at entry 2; with width 539 the start is trunc(538 x 90 / 194) = 249 for all four
        // lenses.
        EXPECT_EQ(start, static_cast<int>((lens.width - 1) * 90.0 / 194)) << j;  // 90 degrees of band columns
        EXPECT_EQ(match[9 * j], 1);
        EXPECT_EQ(match[9 * j + 4], 1);
    }
}

}  // namespace
