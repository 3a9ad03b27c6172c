// Opens and closes of the Stitching360 handles on chart folders of the
// synthetic rig: codes and sizes of every kind as one table, the switches
// the opens set, the zenith head that does not fit, the sphere index with
// missing files, and re-opening and closing every kind (the sanitizer run
// reports any leak).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "imagecore/stitching_settings.h"
#include "pipeline360/handle_state.h"
#include "pipeline360/pipeline360_api.h"
#include "stitch360_fixtures.h"
#include "tables/chart_colour_remap.h"
#include "tables/sphere_blend_table.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;
using pwtest::ChartFolderBuilder;

// Picks which open and close pair a row exercises: the lens-row cylinder open, the top-strip open,
// or the stereo open, which fills its own Stitching360_3D record.
enum class OpenKind { kCylinder, kTopStrip, kStereo };

// One row of the open table: a writer that prepares the folder, the code the open must return, and
// the panorama size, which is checked only when that code is 0.
struct OpenCase {
    const char* name;
    OpenKind kind;
    // Writes the folder (ending in '/') the open reads.
    std::function<void(const std::string&)> write;
    // In the rows below, 4444 goes with an absent head file, 3333 with a head that is short or out
    // of range, 2221 with a missing chart header and 2222 with missing chart data.
    int code;
    int panoWidth;  // expected on success
    int panoHeight;
};

// Builds the small rig, lets change edit it, and then writes every file from the edited rig, so a
// row alters one head field while the rest of the folder stays consistent with it.
void cylinderWith(const std::string& folder, const std::function<void(pwtest::SyntheticRig&)>& change) {
    pwtest::SyntheticRig rig = smallRig();
    change(rig);
    rig.writeChartFolder(folder);
}

// std::remove gives 0 on success. A failing ASSERT here returns only from this helper, not from
// the test, so the open that follows then reports the mismatch, and the path is shown in the
// message.
void removeFile(const std::string& path) { ASSERT_EQ(std::remove(path.c_str()), 0) << path; }

// Writes a complete folder and then overwrites only IF.if with size zero bytes; with 100 bytes the
// open treats the head as short and returns 3333.
void headBytes(const std::string& folder, size_t size) {
    smallRig().writeChartFolder(folder);
    ChartFolderBuilder(folder).file("IF.if", Bytes(size, 0));
}

// The rows with counts 0 and 17 both give 3333, so the open checks the camera count on both sides
// of its range.
void headCount(const std::string& folder, int count) {
    cylinderWith(folder, [count](pwtest::SyntheticRig& rig) { rig.head.count = count; });
}

std::vector<OpenCase> openCases() {
    // Captured by value into the rows that first write a full folder and then remove one file from
    // it.
    const auto plain = [](const std::string& f) { smallRig().writeChartFolder(f); };
    return {
        {"cylinder", OpenKind::kCylinder, plain, 0, 192, 24},
        {"cylinderHeadMissing", OpenKind::kCylinder, [](const std::string&) {}, 4444, 0, 0},
        {"cylinderHeadShort", OpenKind::kCylinder, [](const std::string& f) { headBytes(f, 100); }, 3333, 0, 0},
        {"cylinderCount0", OpenKind::kCylinder, [](const std::string& f) { headCount(f, 0); }, 3333, 0, 0},
        {"cylinderCount17", OpenKind::kCylinder, [](const std::string& f) { headCount(f, 17); }, 3333, 0, 0},
        {"cylinderChartHeaderMissing", OpenKind::kCylinder,
         [plain](const std::string& f) {
             plain(f);
             // Without chart 1's header the open stops with 2221, the code for a missing chart
             // header.
             removeFile(f + "YSChart_B_001.hdr");
         },
         2221, 0, 0},
        {"cylinderChartDataMissing", OpenKind::kCylinder,
         [plain](const std::string& f) {
             plain(f);
             removeFile(f + "YSChart_B_002.raw");
         },
         2222, 0, 0},
        {"cylinder7680HeadersOnly", OpenKind::kCylinder,
         [](const std::string& f) {
             // At width 7680 the chart tables are not loaded (see ChartTablesOnlyBelowWidth4000),
             // so removing chart 2's data still lets the open succeed at 7680 x 24.
             cylinderWith(f, [](pwtest::SyntheticRig& rig) { rig.head.width = 7680; });
             removeFile(f + "YSChart_B_002.raw");
         },
         0, 7680, 24},
        {"cylinder3840WithTables", OpenKind::kCylinder,
         [](const std::string& f) { cylinderWith(f, [](pwtest::SyntheticRig& rig) { rig.head.width = 3840; }); }, 0,
         3840, 24},
        {"topStrip", OpenKind::kTopStrip, [](const std::string& f) { writeTopStripFolder(f, smallRig()); }, 0, 24, 12},
        {"topStripHeadMissing", OpenKind::kTopStrip, [](const std::string&) {}, 4444, 0, 0},
        {"topStripChartDataMissing", OpenKind::kTopStrip,
         [](const std::string& f) {
             writeTopStripFolder(f, smallRig());
             // Unlike the wide cylinder, the strip open reads chart data, so the missing file
             // gives 2222.
             removeFile(f + "YSChart_B_001.raw");
         },
         2222, 0, 0},
        {"topStripOfNoSize", OpenKind::kTopStrip,
         [](const std::string& f) {
             pwtest::SyntheticRig rig = smallRig();
             writeTopStripFolder(f, rig);
             pwtest::TestTwoLensHead head = twoLensHeadOf(rig);
             // Only the two-lens head is rewritten, with a strip one row high, which the open
             // refuses with 3333.
             head.stripHeight = 1;
             ChartFolderBuilder(f).twoLensHead(head);
         },
         3333, 0, 0},
        {"stereo", OpenKind::kStereo, [](const std::string& f) { writeStereoFolder(f, smallRig(3), smallRig(2)); }, 0,
         192, 24},
        {"stereoLeftMissing", OpenKind::kStereo,
         [](const std::string& f) {
             writeStereoFolder(f, smallRig(3), smallRig(2));
             // The stereo open reads each eye from the l/ and r/ subfolders; without the left head
             // it returns 4444.
             removeFile(f + "l/IF.if");
         },
         4444, 0, 0},
        {"stereoOfNoWidth", OpenKind::kStereo,
         [](const std::string& f) {
             pwtest::SyntheticRig left = smallRig(3);
             // A left eye of width 0 gives 3333 even though both eyes' files are present.
             left.head.width = 0;
             writeStereoFolder(f, left, smallRig(2));
         },
         3333, 0, 0},
        {"stereoRightChartHeaderMissing", OpenKind::kStereo,
         [](const std::string& f) {
             writeStereoFolder(f, smallRig(3), smallRig(2));
             removeFile(f + "r/YSChart_B_000.hdr");
         },
         2221, 0, 0},
    };
}

// Found by argument-dependent lookup in this namespace, so a failing row is reported by its name
// instead of as a byte dump.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class Stitch360HandleOpenTable : public ::testing::TestWithParam<OpenCase> {};

TEST_P(Stitch360HandleOpenTable, CodesAndSizes) {
    const OpenCase& c = GetParam();
    pwtest::TempDir dir;
    c.write(dir.folder());
    const std::string path = dir.folder();
    // Stereo rows use their own record type and return early, so the checks below for the
    // single-eye kinds never see them.
    if (c.kind == OpenKind::kStereo) {
        Stitching360_3D h{};
        ASSERT_EQ(open360Stitching3D(&h, path.c_str(), 1), c.code);
        // Even a failed open leaves pHandle set, so every path must call the close.
        EXPECT_NE(h.pHandle, nullptr) << "a failed open keeps its block for the close";
        if (c.code == 0) {
            EXPECT_EQ(h.panoWidth, c.panoWidth);
            EXPECT_EQ(h.panoHeight, c.panoHeight);
            // The record's full height is twice an eye's height: 2 x 24 = 48 for the plain stereo
            // rig.
            EXPECT_EQ(h.panoHeightAll, 2 * c.panoHeight);
            // This is the sum of the eyes' cameras, 3 from smallRig(3) plus 2 from smallRig(2).
            EXPECT_EQ(h.cameraNum, 5);
            EXPECT_EQ(h.srcWidth, 120);
            EXPECT_EQ(h.srcHeight, 32);
            ASSERT_NE(h.pValid, nullptr);
            EXPECT_EQ(*h.pValid, 1);
        } else {
            EXPECT_EQ(h.pValid, nullptr);
        }
        close360Stitching3D(&h);
        EXPECT_EQ(h.pHandle, nullptr);
        EXPECT_EQ(h.pValid, nullptr);
        return;
    }
    Stitching360 h{};
    // The cylinder open is called with remember 0, so these rows leave the remembered folder
    // globals untouched.
    const int rc = c.kind == OpenKind::kCylinder ? open360Stitching_BiLinear(&h, path.c_str(), 1, 0)
                                                 : open360Stitching_DingBu_BiLinear(&h, path.c_str(), 1);
    ASSERT_EQ(rc, c.code);
    EXPECT_NE(h.pHandle, nullptr) << "a failed open keeps its block for the close";
    if (c.code == 0) {
        EXPECT_EQ(h.panoWidth, c.panoWidth);
        EXPECT_EQ(h.panoHeight, c.panoHeight);
        // The small rig has 3 cameras; the top strip is a two-lens head.
        EXPECT_EQ(h.cameraNum, c.kind == OpenKind::kCylinder ? 3 : 2);
        EXPECT_EQ(h.srcWidth, 120);
        EXPECT_EQ(h.srcHeight, 32);
        ASSERT_NE(h.pValid, nullptr);
        EXPECT_EQ(*h.pValid, 1);
        // Only the five-camera open fills the sphere blend table.
        EXPECT_EQ(h.pSphereRH, nullptr);
    } else {
        EXPECT_EQ(h.pValid, nullptr);
        EXPECT_EQ(h.panoWidth, 0) << "a failed open leaves the sizes alone";
    }
    if (c.kind == OpenKind::kCylinder) {
        close360Stitching_BiLinear(&h);
        const Stitching360 zero{};
        // The cylinder close must leave the record byte for byte equal to a freshly zeroed one,
        // which is stricter than the pointer checks made after the strip close.
        EXPECT_EQ(std::memcmp(&h, &zero, sizeof h), 0);
    } else {
        close360Stitching_BiLinearDingBu(&h);
        EXPECT_EQ(h.pHandle, nullptr);
        EXPECT_EQ(h.pValid, nullptr);
    }
}

// The prefix is empty and each test is named after its row, so the row names must be unique and
// must use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, Stitch360HandleOpenTable, ::testing::ValuesIn(openCases()),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// ---- What the cylinder open keeps and sets ---------------------------------

class Stitch360HandleOpenCylinder : public ::testing::Test {
protected:
    // Closes even after a failed ASSERT. The tests call open on the same record several times with
    // no close in between, so each open has to free what the previous one left.
    void TearDown() override { close360Stitching_BiLinear(&h); }
    int open(int interpolation, int remember = 0) {
        return open360Stitching_BiLinear(&h, dir.folder().c_str(), interpolation, remember);
    }
    pwtest::TempDir dir;
    Stitching360 h{};
};

// The same folder is rewritten at 7680 and then at 3840, and the second open replaces the first
// state in h.
TEST_F(Stitch360HandleOpenCylinder, ChartTablesOnlyBelowWidth4000) {
    cylinderWith(dir.folder(), [](pwtest::SyntheticRig& rig) { rig.head.width = 7680; });
    ASSERT_EQ(open(1), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cylinderOf(&h)->charts[i].entries, nullptr);
    cylinderWith(dir.folder(), [](pwtest::SyntheticRig& rig) { rig.head.width = 3840; });
    ASSERT_EQ(open(1), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NE(cylinderOf(&h)->charts[i].entries, nullptr);
}

TEST_F(Stitch360HandleOpenCylinder, InterpolationSevenBecomesBilinearZeroStaysNearest) {
    smallRig().writeChartFolder(dir.folder());
    ASSERT_EQ(open(7), 0);
    // Each open sets this process-wide sampling switch: 7 becomes 1, and 0 stays 0.
    EXPECT_EQ(g_bilinear_chazhi_fangfa, 1);
    ASSERT_EQ(open(0), 0);
    EXPECT_EQ(g_bilinear_chazhi_fangfa, 0);
}

TEST_F(Stitch360HandleOpenCylinder, RemembersTheFolderOnlyWhenAsked) {
    smallRig().writeChartFolder(dir.folder());
    // Both globals are cleared first because an earlier test in the process may have set them.
    _8kMosaicHandlePath[0] = '\0';
    _8kMosaicHandlePath_stitch[0] = '\0';
    ASSERT_EQ(open(1, 0), 0);
    EXPECT_STREQ(_8kMosaicHandlePath, "");
    ASSERT_EQ(open(1, 1), 0);
    // The folder is stored as passed, including its trailing '/'.
    EXPECT_EQ(std::string(_8kMosaicHandlePath), dir.folder());
    EXPECT_EQ(std::string(_8kMosaicHandlePath_stitch), dir.folder());
}

TEST_F(Stitch360HandleOpenCylinder, KeepsAFittingZenithAndClosesAnotherWidth) {
    const pwtest::SyntheticRig rig = smallRig();
    rig.writeChartFolder(dir.folder());
    ZenithHead zenith = fittingZenith(rig);
    ChartFolderBuilder(dir.folder()).file("IF_DB.if", zenithHeadBytes(zenith));
    ASSERT_EQ(open(1), 0);
    EXPECT_EQ(cylinderOf(&h)->topRepair.opened, 1);
    EXPECT_EQ(cylinderOf(&h)->topRepair.headingOffset, 15);
    // The unary + turns each captureless lambda into a plain function pointer, so the braced list
    // deduces a single element type.
    for (auto change : {+[](ZenithHead& z) { z.mapWidth += 1; }, +[](ZenithHead& z) { z.srcWidth += 1; },
                        +[](ZenithHead& z) { z.srcHeight -= 1; }}) {
        ZenithHead other = zenith;
        change(other);
        ChartFolderBuilder(dir.folder()).file("IF_DB.if", zenithHeadBytes(other));
        ASSERT_EQ(open(1), 0);
        // A zenith head whose map width, source width or source height does not match the rig is
        // closed and its fields cleared, yet the open itself still returns 0.
        EXPECT_EQ(cylinderOf(&h)->topRepair.opened, 0);
        EXPECT_EQ(cylinderOf(&h)->topRepair.headingOffset, 0) << "closed and cleared";
    }
}

TEST_F(Stitch360HandleOpenCylinder, FreesTheFlowFusionStateOnClose) {
    smallRig().writeChartFolder(dir.folder());
    ASSERT_EQ(open(1), 0);
    // The state is attached after the open, so only the close can delete it along with its matrix.
    cylinderOf(&h)->flowFusion = new FlowFusionState;
    cylinderOf(&h)->flowFusion->seamFlows[0].create(4, 4, CV_32FC2);
    close360Stitching_BiLinear(&h);  // the sanitizer run reports the state if it stayed
    EXPECT_EQ(h.pHandle, nullptr);
}

// ---- The five-camera sphere index -----------------------------------------

struct SphereCase {
    const char* name;
    // The name of the file to damage, or null to leave the folder complete.
    const char* missing;  // file removed, or null
    size_t shortenTo;     // bytes kept of it when not removed (0: removed)
    // The value expected in *pValid after the open.
    int valid;
    int panoWidth;
    // The record count expected in pSphereRH; writeSphereFolder is asked for 2.
    int blendRecords;
};

void PrintTo(const SphereCase& c, std::ostream* os) { *os << c.name; }

class Stitch360HandleOpenSphere : public ::testing::TestWithParam<SphereCase> {};

TEST_P(Stitch360HandleOpenSphere, ValidOnlyWithTheWholeIndex) {
    const SphereCase& c = GetParam();
    pwtest::TempDir dir;
    writeSphereFolder(dir.folder(), smallRig(), 2);
    if (c.missing != nullptr) {
        // A shortenTo of 0 removes the file; any other value overwrites it with that many zero
        // bytes.
        if (c.shortenTo == 0)
            removeFile(dir.file(c.missing));
        else
            ChartFolderBuilder(dir.folder()).file(c.missing, Bytes(c.shortenTo, 0));
    }
    Stitching360 h{};
    // This open returns nothing, so its outcome is read back from the record.
    open5Cameras_360Stitching(&h, dir.folder().c_str());
    // The block, the valid flag and the blend table are kept even when the index is incomplete, so
    // the close always has state to free.
    ASSERT_NE(h.pHandle, nullptr);
    ASSERT_NE(h.pValid, nullptr);
    EXPECT_EQ(*h.pValid, c.valid);
    EXPECT_EQ(h.panoWidth, c.panoWidth);
    ASSERT_NE(h.pSphereRH, nullptr);
    EXPECT_EQ(h.pSphereRH->count, c.blendRecords);
    // Rows that expect width 0 skip the remaining size checks.
    if (c.panoWidth != 0) {
        EXPECT_EQ(h.panoHeight, 24);
        EXPECT_EQ(h.cameraNum, 3);
        EXPECT_EQ(h.srcWidth, 120);
        EXPECT_EQ(h.srcHeight, 32);
    }
    close5Cameras_360Stitching(&h);
    EXPECT_EQ(h.pHandle, nullptr);
    EXPECT_EQ(h.pValid, nullptr);
    EXPECT_EQ(h.pSphereRH, nullptr);
}

// A missing plane leaves width 192 but clears valid, while a shortened plane clears the width as
// well. A missing head still loads 2 blend records, and missing blend data keeps valid at 1 with 0
// records.
INSTANTIATE_TEST_SUITE_P(, Stitch360HandleOpenSphere,
                         ::testing::Values(SphereCase{"complete", nullptr, 0, 1, 192, 2},
                                           SphereCase{"headMissing", "IF.if", 0, 0, 0, 2},
                                           SphereCase{"coordinatesMissing", "ZB.RAW", 0, 0, 192, 2},
                                           SphereCase{"coordinatesShort", "ZB.RAW", 100, 0, 0, 2},
                                           SphereCase{"camerasMissing", "INDEX.RAW", 0, 0, 192, 2},
                                           SphereCase{"camerasShort", "INDEX.RAW", 10, 0, 0, 2},
                                           SphereCase{"blendDataMissing", "DataOfLinerRH.reld", 0, 1, 192, 0}),
                         [](const ::testing::TestParamInfo<SphereCase>& info) { return std::string(info.param.name); });

// ---- Re-opening and closing every kind -------------------------------------

TEST(Stitch360HandleReopen, EveryKindOnOneRecordLeaksNothing) {
    pwtest::TempDir cylinder, strip, sphere, stereo;
    const pwtest::SyntheticRig rig = smallRig();
    rig.writeChartFolder(cylinder.folder());
    writeTopStripFolder(strip.folder(), rig);
    writeSphereFolder(sphere.folder(), rig);
    writeStereoFolder(stereo.folder(), rig, rig);

    Stitching360 h{};
    ASSERT_EQ(open360Stitching_BiLinear(&h, cylinder.folder().c_str(), 1, 0), 0);
    // The second open on the same record must free the first open's state.
    ASSERT_EQ(open360Stitching_BiLinear(&h, cylinder.folder().c_str(), 1, 0), 0);
    // The strip folder's two-lens head is too short for the cylinder open. The same record is then
    // opened as a strip.
    EXPECT_EQ(open360Stitching_BiLinear(&h, strip.folder().c_str(), 1, 0), 3333) << "a two-lens head is short";
    ASSERT_EQ(open360Stitching_DingBu_BiLinear(&h, strip.folder().c_str(), 1), 0);
    EXPECT_EQ(h.panoWidth, 24);
    // The sphere open lands on a record that holds strip state, and then on its own state.
    open5Cameras_360Stitching(&h, sphere.folder().c_str());
    EXPECT_EQ(h.panoWidth, 192);
    open5Cameras_360Stitching(&h, sphere.folder().c_str());
    ASSERT_EQ(open360Stitching_BiLinear(&h, cylinder.folder().c_str(), 1, 0), 0);
    // A close of another kind frees the state by what the record holds.
    close5Cameras_360Stitching(&h);
    EXPECT_EQ(h.pHandle, nullptr);
    ASSERT_EQ(open360Stitching_DingBu_BiLinear(&h, strip.folder().c_str(), 1), 0);
    close360Stitching_BiLinear(&h);
    close360Stitching_BiLinear(&h);  // closing a closed record is harmless
    // Closes of the strip and sphere kinds on an already closed record are expected to do nothing.
    close360Stitching_BiLinearDingBu(&h);
    close5Cameras_360Stitching(&h);

    Stitching360_3D s{};
    ASSERT_EQ(open360Stitching3D(&s, stereo.folder().c_str(), 0), 0);
    ASSERT_EQ(open360Stitching3D(&s, stereo.folder().c_str(), 0), 0);
    // The cylinder folder has no l/ or r/ heads, so the stereo open returns 4444 on a record that
    // already holds stereo state.
    EXPECT_EQ(open360Stitching3D(&s, cylinder.folder().c_str(), 0), 4444);
    close360Stitching3D(&s);
    close360Stitching3D(&s);
}

TEST(Stitch360HandleReopen, NullArgumentsAreRefused) {
    Stitching360 h{};
    Stitching360_3D s{};
    EXPECT_EQ(open360Stitching_BiLinear(nullptr, "/tmp/", 1, 0), 4444);
    EXPECT_EQ(open360Stitching_BiLinear(&h, nullptr, 1, 0), 4444);
    EXPECT_EQ(open360Stitching_DingBu_BiLinear(&h, nullptr, 1), 4444);
    EXPECT_EQ(open360Stitching3D(&s, nullptr, 1), 4444);
    // Unlike the failed opens above, which keep their block, a null folder leaves pHandle null.
    open5Cameras_360Stitching(&h, nullptr);
    EXPECT_EQ(h.pHandle, nullptr);
    close360Stitching_BiLinear(nullptr);
    close360Stitching_BiLinearDingBu(nullptr);
    close5Cameras_360Stitching(nullptr);
    close360Stitching3D(nullptr);
}

}  // namespace
