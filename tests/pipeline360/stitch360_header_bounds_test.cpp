// The Stitching360 opens and the zenith load on chart folders whose heads
// ask for more than the largest chart the system makes (16384 x 8192
// entries, 32768 a side), or whose sphere index planes are shorter than the
// head says: each is refused, and runs in a child process whose resident
// peak would rise by the hundreds of megabytes the head asks for had
// anything been allocated from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "pipeline360/pipeline360_api.h"
#include "stitch360_fixtures.h"
#include "stitchers/zenith_repair.h"
#include "tables/interface_heads.h"
#include "testsupport/child_call.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;
using pwtest::ChartFolderBuilder;

// Far below the smallest allocation (160 MiB) a refused head asks for.
constexpr long kNothingAllocatedKiB = 32 * 1024;

void expectInChild(const std::function<int()>& call, int result) {
    const pwtest::ChildCall child = pwtest::callInChild(call);
    ASSERT_TRUE(child.reported);
    EXPECT_EQ(child.result, result);
    EXPECT_LT(child.peakGrowthKiB, kNothingAllocatedKiB);
}

// The five-camera open on a folder whose index head is width x height with
// one plane file of the given length: the handle is not valid and holds no
// size; the result is 0 when that is so.
int openSphereExpectingNothing(const std::string& folder) {
    Stitching360 h{};
    open5Cameras_360Stitching(&h, folder.c_str());
    const bool refused = h.pValid != nullptr && *h.pValid == 0 && h.panoWidth == 0 && h.panoHeight == 0;
    close5Cameras_360Stitching(&h);
    return refused ? 0 : 1;
}

TEST(Stitch360HeaderBounds, SphereIndexBeyondTheLargestChartOrWithShortPlanesIsNotOpened) {
    struct Case {
        const char* what;
        int width, height;
        const char* plane;  // a plane file of 100 bytes, or none
    };
    const Case cases[] = {
        {"head of 16384 x 8193 cells", 16384, 8193, nullptr},
        {"ZB.RAW shorter than 8192 x 4096 cells", 8192, 4096, "ZB.RAW"},
        {"INDEX.RAW shorter than 8192 x 4096 cells", 8192, 4096, "INDEX.RAW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pwtest::TempDir dir;
        writeSphereFolder(dir.folder(), smallRig());
        const ChartFolderBuilder builder(dir.folder());
        builder.file("IF.if", pwtest::indexHeadBytes({120, 32, c.width, c.height, 3, {}}));
        std::remove(dir.file("ZB.RAW").c_str());
        std::remove(dir.file("INDEX.RAW").c_str());
        if (c.plane != nullptr) builder.file(c.plane, Bytes(100, 1));
        expectInChild([&] { return openSphereExpectingNothing(dir.folder()); }, 0);
    }
}

// A lens-row, top-strip or stereo open whose head states a panorama or
// strip beyond the largest chart: the short-head code, before any picture
// or map is made from it.
TEST(Stitch360HeaderBounds, OpensOfHeadsBeyondTheLargestChartAreRefused) {
    const pwtest::SyntheticRig rig = smallRig();
    {
        pwtest::TempDir dir;
        pwtest::SyntheticRig wide = rig;
        wide.head.width = 16384;
        wide.head.height = 8193;
        wide.writeChartFolder(dir.folder());
        expectInChild(
            [&] {
                Stitching360 h{};
                const int code = open360Stitching_BiLinear(&h, dir.folder().c_str(), 1, 0);
                close360Stitching_BiLinear(&h);
                return code;
            },
            kHeadShort);
        std::filesystem::create_directories(dir.file("l"));
        std::filesystem::create_directories(dir.file("r"));
        wide.writeChartFolder(dir.folder() + "l/");
        rig.writeChartFolder(dir.folder() + "r/");
        expectInChild(
            [&] {
                Stitching360_3D h{};
                const int code = open360Stitching3D(&h, dir.folder().c_str(), 1);
                close360Stitching3D(&h);
                return code;
            },
            kHeadShort);
    }
    // A strip within the bound, 4096 x 32768, whose panorama (32768 x 16384)
    // is not; and a strip beyond it.
    for (const auto& [stripWidth, stripHeight] : {std::pair{4096, 32768}, std::pair{16384, 8193}}) {
        SCOPED_TRACE(std::to_string(stripWidth) + " x " + std::to_string(stripHeight));
        pwtest::TempDir dir;
        writeTopStripFolder(dir.folder(), rig);
        pwtest::TestTwoLensHead head = twoLensHeadOf(rig);
        head.stripWidth = stripWidth;
        head.stripHeight = stripHeight;
        ChartFolderBuilder(dir.folder()).twoLensHead(head);
        expectInChild(
            [&] {
                Stitching360 h{};
                const int code = open360Stitching_DingBu_BiLinear(&h, dir.folder().c_str(), 1);
                close360Stitching_BiLinearDingBu(&h);
                return code;
            },
            kHeadShort);
    }
}

// The zenith head states the cap's map and the plane picture; beyond the
// largest chart its load is refused before either is made.
TEST(Stitch360HeaderBounds, ZenithBeyondTheLargestChartIsNotLoaded) {
    const pwtest::SyntheticRig rig = smallRig();
    ZenithHead wideMap = fittingZenith(rig);
    wideMap.mapWidth = 16384;
    wideMap.mapHeight = 8193;
    ZenithHead widePlane = fittingZenith(rig);
    widePlane.halfSize = 8193;
    for (const ZenithHead& zenith : {wideMap, widePlane}) {
        pwtest::TempDir dir;
        const ChartFolderBuilder builder(dir.folder());
        builder.file("IF_DB.if", zenithHeadBytes(zenith));
        for (int i = 0; i < 2; ++i) builder.chart(pwtest::TestChartForm::kTopView, i, rig.charts[i]);
        expectInChild(
            [&] {
                _ForDingBu2MuPinjie record;
                if (OpenDingBuXiuFu(&record, dir.folder().c_str()) != 0) return -1;
                const int code = load_dingbu_some_memory(&record, dir.folder().c_str());
                CloseDingBuXiuFu(&record);
                return code;
            },
            kHeadShort);
    }
}

// The top strip's seam column, as its head gives it, is the widest fusion:
// at the lowest int the bands (that width - 2, at most 50) stay the lowest
// int rather than wrap round to a wide fusion.
TEST(Stitch360HeaderBounds, MosaicInfoOfAStripWhoseSeamIsTheLowestInt) {
    const pwtest::SyntheticRig rig = smallRig();
    pwtest::TempDir dir;
    writeTopStripFolder(dir.folder(), rig);
    pwtest::TestTwoLensHead head = twoLensHeadOf(rig);
    head.seamB = INT32_MIN;
    ChartFolderBuilder(dir.folder()).twoLensHead(head);
    Stitching360 h{};
    ASSERT_EQ(open360Stitching_DingBu_BiLinear(&h, dir.folder().c_str(), 1), 0);
    int width = 0, bands = 0, margin = 0;
    GetInfoForMosaicDingBu(&h, &width, &bands, &margin);
    EXPECT_EQ(width, INT32_MIN);
    EXPECT_EQ(bands, INT32_MIN);
    EXPECT_EQ(margin, 24);
    close360Stitching_BiLinearDingBu(&h);
}

}  // namespace
