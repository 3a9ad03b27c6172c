// Lens distortion chart files against OpenCV's fisheye undistortion map, the
// refusals of a damaged record, the camera parameter files, and the
// distortion handle loading the chart pair.
#include "tables/lens_distortion_files.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/stitching/detail/camera.hpp>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imagecore/cylinder_distortion.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/yuv_frames.h"

namespace {

using pwtest::Bytes;
using pwtest::TempDir;

const std::vector<std::string> kChartFiles = {"YSChartDistor.hdr", "YSChartDistorFloat.raw"};

Bytes readBytes(const std::string& path) { return pwtest::readFileBytes(path); }

// Wraps the raw buffer in a byte vector, so that exactly size bytes are written; writeRecord
// relies on this to write truncated records.
void writeBytes(const std::string& path, const void* data, size_t size) {
    pwtest::writeFileBytes(
        path, Bytes(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size));
}

using pwtest::pathExists;

/* A lens of W x H in a map twice its size: the picture's centre sits at map
 * (W/2 + W/2, H/2 + H/2); mild fisheye coefficients. */
_little_remove_DISTORTION sampleRecord(int W, int H) {
    // Value-initialised, so every field not set below is zero.
    _little_remove_DISTORTION r{};
    r.mapRows = 2 * H;
    r.mapColumns = 2 * W;
    r.srcWidth = W;
    r.srcHeight = H;
    const double f = 0.45 * W;
    // The centre is the integer half plus the exact half, which is the middle of the doubled map;
    // for W = 1001 that is 500 + 500.5 = 1000.5 in a 2002-wide map. fy is 2 % larger than fx.
    const double K[9] = {f, 0, W / 2 + W / 2.0, 0, f * 1.02, H / 2 + H / 2.0, 0, 0, 1};
    std::memcpy(r.K, K, sizeof K);
    const double D[4] = {0.06, -0.012, 0.003, -0.0004};
    std::memcpy(r.D, D, sizeof D);
    // Leaves margins on all four sides; for 64 x 48 the map is 128 x 96, the rows run 3 .. 88 (h =
    // 86) and the columns 5 .. 126 (w = 122).
    r.firstRow = 3;
    r.lastRow = r.mapRows - 8;
    r.firstColumn = 5;
    r.lastColumn = r.mapColumns - 2;
    return r;
}

// Any byte count below sizeof(r) writes only the leading part of the record.
void writeRecord(const TempDir& dir, const _little_remove_DISTORTION& r, size_t bytes = sizeof(r)) {
    writeBytes(dir.file("little_remove_DISTORTION.xq"), &r, bytes);
}

// The API takes a non-const char*. data() on a non-const std::string gives a writable pointer into
// it, so the string must outlive the call.
char* folderOf(std::string& s) { return s.data(); }

// The chart pair in memory: the four int32 header fields (source width, source height, w, h) and
// the table as (x, y) float pairs.
struct ChartFiles {
    int32_t head[4];
    std::vector<float> table;
};

ChartFiles readChart(const TempDir& dir) {
    ChartFiles c{};
    const Bytes head = readBytes(dir.file("YSChartDistor.hdr"));
    EXPECT_EQ(head.size(), 16u);
    // Copies at most 16 bytes, so a short header fails the expectation above without reading past
    // the buffer.
    std::memcpy(c.head, head.data(), std::min<size_t>(head.size(), 16));
    const Bytes data = readBytes(dir.file("YSChartDistorFloat.raw"));
    // The float count is the file length divided by 4; any trailing partial float is dropped.
    c.table.resize(data.size() / sizeof(float));
    std::memcpy(c.table.data(), data.data(), c.table.size() * sizeof(float));
    return c;
}

class ProjectionsDistortionChartOpenCv : public ::testing::TestWithParam<cv::Size> {};

// The chart is OpenCV's fisheye undistortion map of the full map (K as the
// new camera matrix) on the record's rectangle, shifted into source
// coordinates, with no source wherever the map leaves the 4-pixel border.
TEST_P(ProjectionsDistortionChartOpenCv, ChartIsTheShiftedFisheyeMap) {
    const cv::Size src = GetParam();
    TempDir dir;
    std::string folder = dir.folder();
    const _little_remove_DISTORTION r = sampleRecord(src.width, src.height);
    writeRecord(dir, r);
    ASSERT_EQ(JieYa_littlechart_LenDistor(folderOf(folder)), 0);

    cv::Mat mapX, mapY;
    // The reference map uses an identity rectification with K as the new camera matrix, over the
    // whole map size; CV_32FC1 gives separate x and y maps.
    cv::fisheye::initUndistortRectifyMap(cv::Matx33d(r.K), cv::Vec4d(r.D), cv::Matx33d::eye(), cv::Matx33d(r.K),
                                         cv::Size(r.mapColumns, r.mapRows), CV_32FC1, mapX, mapY);
    const ChartFiles c = readChart(dir);
    // Inclusive bounds: for 1001 x 61 the map is 2002 x 122, giving w = 2000 - 5 + 1 = 1996 and h
    // = 114 - 3 + 1 = 112.
    const int w = r.lastColumn - r.firstColumn + 1, h = r.lastRow - r.firstRow + 1;
    EXPECT_EQ(c.head[0], src.width);
    EXPECT_EQ(c.head[1], src.height);
    EXPECT_EQ(c.head[2], w);
    EXPECT_EQ(c.head[3], h);
    ASSERT_EQ(c.table.size(), static_cast<size_t>(w) * h * 2);

    const int halfW = src.width / 2, halfH = src.height / 2;
    // Map coordinates sit halfW / halfH ahead of source coordinates, so the source range [4, W -
    // 5] becomes these map bounds; for W = 160 that is 84 .. 155.
    const double xmin = halfW + 4, xmax = src.width + halfW - 5, ymin = halfH + 4, ymax = src.height + halfH - 5;
    int valid = 0, empty = 0, mismatches = 0;
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            const float x = mapX.at<float>(r.firstRow + i, r.firstColumn + j);
            const float y = mapY.at<float>(r.firstRow + i, r.firstColumn + j);
            // Entries are stored row-major over the rectangle, each as an (x, y) pair.
            const float* e = &c.table[(static_cast<size_t>(i) * w + j) * 2];
            const double margin =
                std::min({std::fabs(x - xmin), std::fabs(x - xmax), std::fabs(y - ymin), std::fabs(y - ymax)});
            // Float rounding near a bound may put the chart's value on either side, so such
            // entries are not judged.
            if (margin < 1e-3) continue;  // on a border: either answer is right
            if (x > xmin && x < xmax && y > ymin && y < ymax) {
                ++valid;
                // Inside the window, each entry must equal the map value minus the truncated half,
                // to within 1e-4.
                if (std::fabs(e[0] - (x - halfW)) > 1e-4 || std::fabs(e[1] - (y - halfH)) > 1e-4) ++mismatches;
                EXPECT_GE(e[0], 4);
                EXPECT_LE(e[0], src.width - 5);
            } else {
                ++empty;
                // Outside the window, both floats must hold 1e35f.
                if (e[0] != 1e35f || e[1] != 1e35f) ++mismatches;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Requiring more than a tenth valid and at least one empty entry makes sure both branches were
    // really exercised.
    EXPECT_GT(valid, w * h / 10);
    EXPECT_GT(empty, 0);
}

// W = 1001 shifts map x by the truncated half, 500.
INSTANTIATE_TEST_SUITE_P(ProjectionsSizes, ProjectionsDistortionChartOpenCv,
                         ::testing::Values(cv::Size(1001, 61), cv::Size(160, 121)));

// A record the chart builder must refuse, with its code; no chart file may
// appear.
struct RecordRefusal {
    const char* name;
    size_t bytes;  // of the record file written (0: no file)
    // Applied to the sample record before it is written; nullptr leaves the record intact.
    void (*damage)(_little_remove_DISTORTION&);
    int code;
};

// Lets gtest print the case by its name rather than by the struct's raw bytes.
void PrintTo(const RecordRefusal& c, std::ostream* os) { *os << c.name; }

class ProjectionsDistortionRecordRefused : public ::testing::TestWithParam<RecordRefusal> {};

TEST_P(ProjectionsDistortionRecordRefused, GivesItsCodeAndWritesNothing) {
    const RecordRefusal& c = GetParam();
    TempDir dir;
    std::string folder = dir.folder();
    _little_remove_DISTORTION r = sampleRecord(64, 48);
    if (c.damage) c.damage(r);
    // With a byte count of zero no record file is written, which covers the missing-file case.
    if (c.bytes) writeRecord(dir, r, c.bytes);
    EXPECT_EQ(JieYa_littlechart_LenDistor(folderOf(folder)), c.code);
    for (const std::string& name : kChartFiles) EXPECT_FALSE(pathExists(dir.file(name))) << name;
}

// A missing record, a short record and bad map or source sizes give 6612. A rectangle outside the
// map, negative, or reversed by two gives 6613.
const RecordRefusal kRefusals[] = {
    {"NoRecordFile", 0, nullptr, 6612},
    {"ShortRecord", 135, nullptr, 6612},
    {"ZeroMapRows", 136, [](_little_remove_DISTORTION& r) { r.mapRows = 0; }, 6612},
    {"NegativeSourceWidth", 136, [](_little_remove_DISTORTION& r) { r.srcWidth = -64; }, 6612},
    {"HugeMap", 136, [](_little_remove_DISTORTION& r) { r.mapColumns = 1 << 30; }, 6612},
    {"LastColumnPastMap", 136, [](_little_remove_DISTORTION& r) { r.lastColumn = r.mapColumns; }, 6613},
    {"LastRowPastMap", 136, [](_little_remove_DISTORTION& r) { r.lastRow = r.mapRows; }, 6613},
    {"NegativeFirstRow", 136, [](_little_remove_DISTORTION& r) { r.firstRow = -1; }, 6613},
    {"NegativeFirstColumn", 136, [](_little_remove_DISTORTION& r) { r.firstColumn = -3; }, 6613},
    {"ReversedColumns", 136, [](_little_remove_DISTORTION& r) { r.lastColumn = r.firstColumn - 2; }, 6613},
};

// The case names become the test-name suffixes, so each one must be a unique valid identifier.
INSTANTIATE_TEST_SUITE_P(ProjectionsRecords, ProjectionsDistortionRecordRefused, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProjectionsDistortionChartFiles, ShortRecordLeavesTheCallersRecordAlone) {
    TempDir dir;
    std::string folder = dir.folder();
    // 100 bytes is shorter than the record, so the reader must refuse it.
    writeRecord(dir, sampleRecord(64, 48), 100);
    _little_remove_DISTORTION r;
    // The 0x5A fill shows whether the failed read wrote any part of the record.
    std::memset(&r, 0x5A, sizeof r);
    std::string name = "little_remove_DISTORTION.xq";
    EXPECT_EQ(readlittle_remove_DISTORTION(&r, folderOf(folder), name.data()), 6612);
    EXPECT_EQ(r.mapRows, 0x5A5A5A5A);
}

// A zero-width rectangle writes the header with w = 0 and an empty table.
TEST(ProjectionsDistortionChartFiles, ZeroWidthRectangleWritesHeaderAndEmptyTable) {
    TempDir dir;
    std::string folder = dir.folder();
    _little_remove_DISTORTION r = sampleRecord(64, 48);
    // lastColumn one below firstColumn gives w = 0, which is accepted. One lower (ReversedColumns
    // above) gives w = -1 and is refused with 6613.
    r.lastColumn = r.firstColumn - 1;
    writeRecord(dir, r);
    ASSERT_EQ(JieYa_littlechart_LenDistor(folderOf(folder)), 0);
    const Bytes head = readBytes(dir.file("YSChartDistor.hdr"));
    ASSERT_EQ(head.size(), 16u);
    int32_t fields[4];
    std::memcpy(fields, head.data(), 16);
    EXPECT_EQ(fields[0], 64);
    EXPECT_EQ(fields[1], 48);
    EXPECT_EQ(fields[2], 0);
    EXPECT_EQ(fields[3], r.lastRow - r.firstRow + 1);
    EXPECT_TRUE(pathExists(dir.file("YSChartDistorFloat.raw")));
    EXPECT_TRUE(readBytes(dir.file("YSChartDistorFloat.raw")).empty());
}

// A table that cannot be written gives 6614, and no header is left
// describing a table that is not there.
TEST(ProjectionsDistortionChartFiles, UnwritableTableGives6614AndLeavesNoHeader) {
    TempDir dir;
    std::string folder = dir.folder();
    writeRecord(dir, sampleRecord(64, 48));
    // A directory at the table's path makes the table write fail.
    ASSERT_EQ(mkdir(dir.file("YSChartDistorFloat.raw").c_str(), 0755), 0);
    EXPECT_EQ(JieYa_littlechart_LenDistor(folderOf(folder)), 6614);
    EXPECT_FALSE(pathExists(dir.file("YSChartDistor.hdr")));
}

TEST(ProjectionsDistortionChartFiles, MissingFolderGives6614) {
    TempDir dir;
    // The trailing slash is needed because the folder is used as a prefix for the file names.
    std::string missing = dir.file("not-there/");
    _little_remove_DISTORTION r = sampleRecord(64, 48);
    EXPECT_EQ(CreateYSChartFrom_littleRemoveDistor(&r, folderOf(missing)), 6614);
}

cv::detail::CameraParams sampleCamera(int depth) {
    cv::detail::CameraParams camera;
    camera.focal = 812.25;
    camera.aspect = 1.0625;
    camera.ppx = 640.5;
    camera.ppy = -12.75;
    cv::Mat R;
    cv::Rodrigues(cv::Vec3d(0.1, -0.4, 0.25), R);
    R.convertTo(camera.R, depth);
    // The translation is set so that the round trip below can show it is neither written nor read.
    camera.t = (cv::Mat_<double>(3, 1) << 1, 2, 3);
    return camera;
}

// "3.OPScampara" sits right after the folder prefix and holds the four
// doubles and the nine floats of R; the reader gives the camera back.
TEST(ProjectionsCameraParaFiles, WritesSixtyEightBytesAndReadsThemBack) {
    TempDir dir;
    std::string folder = dir.folder();
    cv::detail::CameraParams camera = sampleCamera(CV_32F);
    ASSERT_EQ(Write_a_cameraPara(&camera, 3, folderOf(folder)), 0);
    EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"3.OPScampara"});
    const Bytes bytes = readBytes(dir.file("3.OPScampara"));
    // 68 bytes: four doubles (32) followed by nine floats (36).
    ASSERT_EQ(bytes.size(), 68u);
    double head[4];
    float R[9];
    std::memcpy(head, bytes.data(), 32);
    std::memcpy(R, bytes.data() + 32, 36);
    EXPECT_EQ(head[0], 812.25);
    EXPECT_EQ(head[1], 1.0625);
    EXPECT_EQ(head[2], 640.5);
    EXPECT_EQ(head[3], -12.75);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(R[k], camera.R.at<float>(k / 3, k % 3)) << k;

    cv::detail::CameraParams back;
    // Preset to 7, 8, 9; the read must leave it as it is.
    back.t = (cv::Mat_<double>(3, 1) << 7, 8, 9);
    ASSERT_EQ(Read_a_cameraPara(&back, 3, folderOf(folder)), 0);
    EXPECT_EQ(back.focal, camera.focal);
    EXPECT_EQ(back.aspect, camera.aspect);
    EXPECT_EQ(back.ppx, camera.ppx);
    EXPECT_EQ(back.ppy, camera.ppy);
    ASSERT_EQ(back.R.type(), CV_32F);
    EXPECT_EQ(cv::norm(back.R, camera.R, cv::NORM_INF), 0);
    EXPECT_EQ(back.t.at<double>(2), 9);  // the translation is not stored
}

TEST(ProjectionsCameraParaFiles, DoubleRotationIsStoredAsFloats) {
    TempDir dir;
    std::string folder = dir.folder();
    cv::detail::CameraParams camera = sampleCamera(CV_64F), back;
    ASSERT_EQ(Write_a_cameraPara(&camera, 0, folderOf(folder)), 0);
    ASSERT_EQ(Read_a_cameraPara(&back, 0, folderOf(folder)), 0);
    // A CV_64F rotation comes back as floats, so it is compared with its float conversion, within
    // 1e-7.
    EXPECT_LT(cv::norm(back.R, cv::Mat_<float>(camera.R), cv::NORM_INF), 1e-7);
}

TEST(ProjectionsCameraParaFiles, RotationNotThreeByThreeWritesNothing) {
    TempDir dir;
    std::string folder = dir.folder();
    cv::detail::CameraParams camera = sampleCamera(CV_32F);
    camera.R = cv::Mat::eye(2, 2, CV_32F);
    EXPECT_EQ(Write_a_cameraPara(&camera, 1, folderOf(folder)), 6614);
    EXPECT_TRUE(dir.fileNames().empty());
}

TEST(ProjectionsCameraParaFiles, MissingOrShortFileGives19AndLeavesTheCamera) {
    TempDir dir;
    std::string folder = dir.folder();
    cv::detail::CameraParams back;
    back.focal = 5;
    // Both a missing file and one of 67 bytes (one short of 68) give 19 and leave focal at 5.
    EXPECT_EQ(Read_a_cameraPara(&back, 2, folderOf(folder)), 19);
    const Bytes shortFile(67, 0x11);
    pwtest::writeFileBytes(dir.file("2.OPScampara"), shortFile);
    EXPECT_EQ(Read_a_cameraPara(&back, 2, folderOf(folder)), 19);
    EXPECT_EQ(back.focal, 5);
}

// The distortion handle over chart files.
class ProjectionsDistortionLoad : public ::testing::Test {
protected:
    // Runs after every test, even one stopped by a failed ASSERT, so both handles are closed each
    // time.
    void TearDown() override {
        closeDistronTrans(&written_);
        closeDistronTrans(&loaded_);
    }
    // Writes the float chart of written_ as the chart pair.
    void saveWritten() {
        // The chart is built from the handle's size and float map; the last three fields are null.
        _Step1_t chart{written_.srcWidth,
                       written_.srcHeight,
                       written_.width,
                       written_.height,
                       written_.floatMap,
                       nullptr,
                       nullptr};
        // An ASSERT in a void helper returns only from the helper, so the calling test goes on
        // after a failure here.
        ASSERT_EQ(SaveCahrt_lenDist(&chart, folder_.c_str()), 0);
    }
    TempDir dir_;
    // dir_ is declared first, so it is built before this initialiser reads its folder.
    std::string folder_ = dir_.folder();
    Distortion_Trans written_{};
    Distortion_Trans loaded_{};
};

// A handle loaded from the files of a scaled chart has the same integer
// tables and renders the same frame byte for byte, in both modes.
TEST_F(ProjectionsDistortionLoad, LoadedHandleRendersLikeTheOneThatWroteIt) {
    // Builds a 160 x 120 handle from the two coefficients; the chart it saves comes from its float
    // map.
    openDistronTrans_FZ(&written_, 160, 120, -2.5e-6, 1e-11);
    ASSERT_NE(written_.floatMap, nullptr);
    saveWritten();
    ASSERT_EQ(readCahrt_distorByPath_SameCali(&loaded_, folder_.c_str()), 0);
    ASSERT_EQ(loaded_.width, written_.width);
    ASSERT_EQ(loaded_.height, written_.height);
    const size_t n = static_cast<size_t>(written_.width) * written_.height;
    // Per entry, the integer map takes 4 bytes, the weights 8 and the fractions 2.
    EXPECT_EQ(std::memcmp(loaded_.map, written_.map, n * 4), 0);
    EXPECT_EQ(std::memcmp(loaded_.weights, written_.weights, n * 8), 0);
    EXPECT_EQ(std::memcmp(loaded_.fractions, written_.fractions, n * 2), 0);

    cv::Mat picture(120, 160, CV_8UC3);
    cv::randu(picture, 0, 256);
    // The blur makes neighbouring pixels vary smoothly, so the interpolated output is not mere
    // noise.
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 1.2);
    const pwtest::FramePtr src = pwtest::frameFromBgr(picture);
    // Both modes are rendered, each into fresh frames sized from its own handle, so any difference
    // in the loaded tables would show in the output.
    for (uint8_t mode : {1, 0}) {
        pwtest::FramePtr a(allocframe(written_.width, written_.height, 1)),
            b(allocframe(loaded_.width, loaded_.height, 1));
        ASSERT_EQ(processDistronTrans(&written_, src.get(), a.get(), mode, 128), 0);
        ASSERT_EQ(processDistronTrans(&loaded_, src.get(), b.get(), mode, 128), 0);
        EXPECT_EQ(std::memcmp(a->Y, b->Y, frameBytes(a->width, a->height)), 0) << int(mode);
    }
}

// The chart the record becomes loads into a handle whose integer entries
// follow its float chart.
TEST_F(ProjectionsDistortionLoad, ChartOfARecordLoads) {
    // A writable copy for folderOf, because folder_ is still needed for c_str() below.
    std::string folder = folder_;
    writeRecord(dir_, sampleRecord(96, 64));
    ASSERT_EQ(JieYa_littlechart_LenDistor(folderOf(folder)), 0);
    ASSERT_EQ(readCahrt_distorByPath_SameCali(&loaded_, folder_.c_str()), 0);
    EXPECT_EQ(loaded_.srcWidth, 96);
    int withSource = 0;
    for (int k = 0; k < loaded_.width * loaded_.height; ++k) {
        const float x = loaded_.floatMap[2 * k], y = loaded_.floatMap[2 * k + 1];
        // Empty entries (1e35f in the float chart) become 65535 in the integer map; all other
        // entries are the truncated floats.
        if (x >= 1e5f) {
            EXPECT_EQ(loaded_.map[2 * k], 65535) << k;
            continue;
        }
        ++withSource;
        EXPECT_EQ(loaded_.map[2 * k], static_cast<int>(x)) << k;
        EXPECT_EQ(loaded_.map[2 * k + 1], static_cast<int>(y)) << k;
    }
    EXPECT_GT(withSource, 0);
}

// Damaged pairs: the header's size against the table file's length.
TEST_F(ProjectionsDistortionLoad, DamagedPairsGiveTheirCodes) {
    const int32_t head[4] = {64, 48, 10, 6};
    // 10 x 6 entries x 2 floats x 4 bytes = 480 bytes.
    const size_t tableBytes = 10 * 6 * 2 * sizeof(float);
    const std::vector<float> table(10 * 6 * 2 + 2, 20.f);  // two floats more than the header asks for
    // No files, or a 12-byte header, give 1111. A full header with no table, or a table of the
    // wrong length, gives 1113.
    EXPECT_EQ(readCahrt_distorByPath_SameCali(&loaded_, folder_.c_str()), 1111);
    writeBytes(dir_.file("YSChartDistor.hdr"), head, 12);
    EXPECT_EQ(readCahrt_distorByPath_SameCali(&loaded_, folder_.c_str()), 1111);
    writeBytes(dir_.file("YSChartDistor.hdr"), head, 16);
    EXPECT_EQ(readCahrt_distorByPath_SameCali(&loaded_, folder_.c_str()), 1113);
    writeBytes(dir_.file("YSChartDistorFloat.raw"), table.data(), tableBytes - 4);
    EXPECT_EQ(readCahrt_distorByPath_SameCali(&loaded_, folder_.c_str()), 1113);
    // After a refused load the map is null, and processing with the handle returns -1.
    EXPECT_EQ(loaded_.map, nullptr);
    frame_t dummy{};
    EXPECT_EQ(processDistronTrans(&loaded_, &dummy, &dummy, 1, 128), -1);
    // A table 8 bytes too long is refused, just as one 4 bytes short is.
    writeBytes(dir_.file("YSChartDistorFloat.raw"), table.data(), tableBytes + 8);
    EXPECT_EQ(readCahrt_distorByPath_SameCali(&loaded_, folder_.c_str()), 1113);
    writeBytes(dir_.file("YSChartDistorFloat.raw"), table.data(), tableBytes);
    EXPECT_EQ(readCahrt_distorByPath_SameCali(&loaded_, folder_.c_str()), 0);
    // With the exact length the load succeeds, and the float 20 becomes the integer 20.
    EXPECT_EQ(loaded_.map[0], 20);

    // A header of 2^20 x 2^20 gives 1111 even though a valid table is present, and it clears the
    // map left by the earlier successful load.
    const int32_t hugeHead[4] = {64, 48, 1 << 20, 1 << 20};
    writeBytes(dir_.file("YSChartDistor.hdr"), hugeHead, 16);
    EXPECT_EQ(readCahrt_distorByPath_SameCali(&loaded_, folder_.c_str()), 1111);
    EXPECT_EQ(loaded_.map, nullptr);
}

}  // namespace
