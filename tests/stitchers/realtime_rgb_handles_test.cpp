// Opens and closes of the real-time RGB handles and the zenith repair
// record, on chart folders of the synthetic rig written byte by byte.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "stitchers/realtime_rgb_handles.h"
#include "stitchers/stitchers_api.h"
#include "stitchers/zenith_repair.h"
#include "tables/chart_files.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/synthetic_rig.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;
using pwtest::ChartFolderBuilder;
using pwtest::TestChartForm;
using pwtest::twoLensHeadOf;

// Three cameras with 64-column bands overlapping by 48, over a 24-row panorama; the RGB opens and
// the zenith folder writer below all build their folders from this rig.
pwtest::SyntheticRig smallRig() {
    pwtest::RigOptions o;
    o.cameras = 3;
    o.bandWidth = 64;
    o.overlap = 48;
    o.height = 24;
    return pwtest::makeSyntheticRig(o);
}

// ---- The three RGB opens on damaged folders --------------------------------

enum class RgbOpen { kNearest, kBilinear, kTwoLensTop };

// Opens, checks the record, closes; returns the open's code.
int openAndClose(RgbOpen which, const std::string& folder) {
    // Each case opens, checks that opened is 1 exactly when the code is 0, and closes whether or
    // not the open succeeded, so every close here must also accept a handle whose open failed.
    switch (which) {
        case RgbOpen::kNearest: {
            interFaceCyc__RGB_t h;
            const int rc = OpenCylinderRTMosaic_RGB(&h, folder.c_str());
            EXPECT_EQ(h.opened, rc == 0 ? 1 : 0);
            // A refused open must keep no table: the first chart's entries stay null, leaving the
            // close nothing to free.
            if (rc != 0) EXPECT_EQ(h.charts[0].entries, nullptr);
            CloseCylinderRTMosaic_RGB(&h);
            return rc;
        }
        case RgbOpen::kBilinear: {
            auto h = std::make_unique<_interface_rgb_bilinear>();
            const int rc = OpenCylinderRTMosaic_RGB_bilinear(h.get(), folder.c_str());
            EXPECT_EQ(h->opened, rc == 0 ? 1 : 0);
            if (rc != 0) EXPECT_EQ(h->charts[0].entries, nullptr);
            CloseCylinderRTMosaic_RGB_bilinear(h.get());
            return rc;
        }
        case RgbOpen::kTwoLensTop: {
            _interface_rgb_Only2Tou h;
            // The two-lens top handle is checked only for its opened flag and code, not for its
            // chart tables.
            const int rc = OpenRT_DingBu_RGB_bilinear(&h, folder.c_str());
            EXPECT_EQ(h.opened, rc == 0 ? 1 : 0);
            CloseCylinderRTMosaic_RGB_bilinear_DingBu(&h);
            return rc;
        }
    }
    // Reached only for a value outside the enum, since every case returns.
    return -1;
}

// One way of spoiling a folder: a name for the failure message, the change made after the intact
// head is written, and the code the open must return.
struct DamageCase {
    const char* name;
    std::function<void(const ChartFolderBuilder&, RgbOpen)> damage;
    int code;
};

// The nearest open reads nearest charts; both bilinear opens, the two-lens top among them, read
// bilinear charts.
TestChartForm formOf(RgbOpen which) {
    return which == RgbOpen::kNearest ? TestChartForm::kNearest : TestChartForm::kBilinear;
}

// std::remove's result is ignored, so removing a file that is already absent does nothing.
void removeFile(const ChartFolderBuilder& b, const std::string& name) { std::remove(b.path(name).c_str()); }

// The two-lens top open reads its own head layout; the nearest and bilinear opens read the
// cylinder head.
Bytes headBytes(const pwtest::SyntheticRig& rig, RgbOpen which) {
    return which == RgbOpen::kTwoLensTop ? pwtest::twoLensHeadBytes(twoLensHeadOf(rig))
                                         : pwtest::cylinderHeadBytes(rig.head);
}

class RealTimeRgbOpen : public ::testing::TestWithParam<RgbOpen> {};

TEST_P(RealTimeRgbOpen, GivesTheReadersCodesAndKeepsNothingOnFailure) {
    const RgbOpen which = GetParam();
    const pwtest::SyntheticRig rig = smallRig();
    // The codes per failure: 4444 for no head file, 3333 for a head that is malformed, 2221 for a
    // missing chart header and 2222 for missing chart data.
    const std::vector<DamageCase> cases = {
        {"intact", [](const ChartFolderBuilder&, RgbOpen) {}, 0},
        {"missing head", [](const ChartFolderBuilder& b, RgbOpen) { removeFile(b, "IF.if"); }, 4444},
        {"short head",
         [&rig](const ChartFolderBuilder& b, RgbOpen w) {
             Bytes head = headBytes(rig, w);
             // One byte short of the full head is enough for the open to refuse it as malformed.
             head.resize(head.size() - 1);
             b.file("IF.if", head);
         },
         3333},
        {"count 17",
         [&rig](const ChartFolderBuilder& b, RgbOpen w) {
             Bytes head = headBytes(rig, w);
             // Byte 0 becomes 17, a count the opens refuse with the same code as a short head.
             head[0] = 17;
             b.file("IF.if", head);
         },
         3333},
        {"missing chart header",
         [](const ChartFolderBuilder& b, RgbOpen w) { removeFile(b, pwtest::chartFileName(formOf(w), 1, false)); },
         2221},
        {"missing chart data",
         [](const ChartFolderBuilder& b, RgbOpen w) { removeFile(b, pwtest::chartFileName(formOf(w), 1, true)); },
         2222},
    };
    for (const DamageCase& c : cases) {
        pwtest::TempDir dir;
        // Each case starts from a fresh folder: the rig writes its charts and head, IF.if is then
        // overwritten with the layout of the open under test, and only then is the damage applied.
        rig.writeChartFolder(dir.folder());
        const ChartFolderBuilder builder(dir.folder());
        builder.file("IF.if", headBytes(rig, which));
        c.damage(builder, which);
        EXPECT_EQ(openAndClose(which, dir.folder()), c.code) << c.name;
    }
}

// The damage cases run once for each of the three opens.
INSTANTIATE_TEST_SUITE_P(RealTimeRgbOpens, RealTimeRgbOpen,
                         ::testing::Values(RgbOpen::kNearest, RgbOpen::kBilinear, RgbOpen::kTwoLensTop));

TEST(RealTimeRgbNearest, CopiesTheHeadAndReadsEveryChart) {
    const pwtest::SyntheticRig rig = smallRig();
    pwtest::TempDir dir;
    rig.writeChartFolder(dir.folder());
    interFaceCyc__RGB_t h;
    ASSERT_EQ(OpenCylinderRTMosaic_RGB(&h, dir.folder().c_str()), 0);
    EXPECT_EQ(h.count, 3);
    EXPECT_EQ(h.width, rig.panorama.cols);
    EXPECT_EQ(h.height, rig.panorama.rows);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(h.seams[j].seamA, rig.head.seams[j].seamA) << j;
        EXPECT_EQ(h.seams[j].seamB, rig.head.seams[j].seamB) << j;
        ASSERT_NE(h.charts[j].entries, nullptr) << j;
        // width_out of every chart is the rig's chart width, read from that chart's header.
        EXPECT_EQ(h.charts[j].width_out, rig.chartWidth());
        // Entry (row 2, column 5) as the rig wrote it.
        const size_t e = 2 * static_cast<size_t>(rig.chartWidth()) + 5;
        EXPECT_EQ(h.charts[j].entries[2 * e], rig.charts[j].at(2, 5).x);
        EXPECT_EQ(h.charts[j].entries[2 * e + 1], rig.charts[j].at(2, 5).y);
    }
    CloseCylinderRTMosaic_RGB(&h);
    // The close leaves the table pointers null, so a second close finds nothing to free.
    EXPECT_EQ(h.charts[0].entries, nullptr);
}

// Bilinear charts of panoramas 4000 columns wide and more are opened with
// their headers only; narrower ones with their tables.
TEST(RealTimeRgbBilinear, ReadsHeadersOnlyFromWidth4000) {
    const pwtest::SyntheticRig rig = smallRig();
    // width goes into the head; removeData deletes all three charts' data files; code is the
    // expected open result; tables says whether the entries must be loaded.
    struct Case {
        int width;
        bool removeData;
        int code;
        bool tables;
    };
    // At 3999 columns the data files are needed, and removing them gives 2222; from 4000 on,
    // missing data files do not matter and no table is loaded.
    for (const Case c : {Case{3999, false, 0, true}, Case{3999, true, 2222, false}, Case{4000, false, 0, false},
                         Case{4000, true, 0, false}, Case{8000, false, 0, false}}) {
        pwtest::TempDir dir;
        rig.writeChartFolder(dir.folder());
        const ChartFolderBuilder builder(dir.folder());
        pwtest::TestCylinderHead head = rig.head;
        head.width = c.width;
        builder.cylinderHead(head);
        if (c.removeData)
            for (int i = 0; i < 3; ++i) removeFile(builder, pwtest::chartFileName(TestChartForm::kBilinear, i, true));
        auto h = std::make_unique<_interface_rgb_bilinear>();
        EXPECT_EQ(OpenCylinderRTMosaic_RGB_bilinear(h.get(), dir.folder().c_str()), c.code) << c.width;
        if (c.code == 0) {
            EXPECT_EQ(h->head.width, c.width);
            for (int i = 0; i < 3; ++i) {
                // The header-only opens still take width_out and height_out from each chart's
                // header.
                EXPECT_EQ(h->charts[i].entries != nullptr, c.tables) << c.width << " " << i;
                EXPECT_EQ(h->charts[i].width_out, rig.chartWidth());
                EXPECT_EQ(h->charts[i].height_out, rig.panorama.rows);
            }
        }
        CloseCylinderRTMosaic_RGB_bilinear(h.get());
    }
}

TEST(RealTimeRgbBilinear, CloseFreesTheFusionBufferAndTheZenithRecord) {
    const pwtest::SyntheticRig rig = smallRig();
    pwtest::TempDir dir;
    rig.writeChartFolder(dir.folder());
    auto h = std::make_unique<_interface_rgb_bilinear>();
    ASSERT_EQ(OpenCylinderRTMosaic_RGB_bilinear(h.get(), dir.folder().c_str()), 0);
    // What the 360 road leaves in them (malloc blocks, a plane picture).
    h->gongRH.pCamRGB[3] = static_cast<uint8_t*>(std::malloc(64));
    // The fusion record is given blocks and a nonzero width, as the 360 road would leave it, so
    // the close has something to release and reset.
    h->gongRH.pGongImgB = static_cast<uint8_t*>(std::malloc(64));
    h->gongRH.gongW = 12;
    // The zenith record is marked open with a plane picture made by new, as a load leaves it.
    h->topRepair.opened = 1;
    h->topRepair.planeImage = new cv::Mat(4, 4, CV_8UC3);
    CloseCylinderRTMosaic_RGB_bilinear(h.get());
    // After the close, the fusion record's block pointer is null, its width is zero, the zenith
    // picture is gone, and both opened flags are 0.
    EXPECT_EQ(h->gongRH.pCamRGB[3], nullptr);
    EXPECT_EQ(h->gongRH.gongW, 0);
    EXPECT_EQ(h->topRepair.planeImage, nullptr);
    EXPECT_EQ(h->topRepair.opened, 0);
    EXPECT_EQ(h->opened, 0);
}

TEST(RealTimeRgbTwoLensTop, TheTwentyEightByteHeadOpens) {
    const pwtest::SyntheticRig rig = smallRig();
    pwtest::TempDir dir;
    rig.writeChartFolder(dir.folder());
    const ChartFolderBuilder builder(dir.folder());
    const pwtest::TestTwoLensHead head = twoLensHeadOf(rig);
    // Writes the two-lens head into the folder in place of the cylinder head the rig wrote.
    builder.twoLensHead(head);
    _interface_rgb_Only2Tou h;
    ASSERT_EQ(OpenRT_DingBu_RGB_bilinear(&h, dir.folder().c_str()), 0);
    EXPECT_EQ(h.head.count, 2);
    EXPECT_EQ(h.head.srcWidth, head.srcWidth);
    EXPECT_EQ(h.head.stripWidth, head.stripWidth);
    EXPECT_EQ(h.head.seamA, head.seamA);
    EXPECT_EQ(h.head.seamB, head.seamB);
    EXPECT_NE(h.charts[0].entries, nullptr);
    EXPECT_NE(h.charts[1].entries, nullptr);
    // The open makes no top picture; only the zenith path creates one.
    EXPECT_EQ(h.topImage, nullptr);
    // The 360 road's zenith path makes the picture and the maps.
    h.topImage = new cv::Mat(4, 4, CV_8UC3);
    h.mapX = new cv::Mat(4, 4, CV_32F);
    h.mapY = new cv::Mat(4, 4, CV_32F);
    // With the maps made and flagged ready, the close must free all three pictures and clear the
    // flag.
    h.mapsReady = 1;
    CloseCylinderRTMosaic_RGB_bilinear_DingBu(&h);
    EXPECT_EQ(h.topImage, nullptr);
    EXPECT_EQ(h.mapX, nullptr);
    EXPECT_EQ(h.mapsReady, 0);
    EXPECT_EQ(h.charts[0].entries, nullptr);
}

TEST(RealTimeRgbOpens, ResetTheColourGainHistory) {
    const pwtest::SyntheticRig rig = smallRig();
    pwtest::TempDir dir;
    rig.writeChartFolder(dir.folder());
    // These colour gain tables are global, shared by every handle; one cell is dirtied so the open
    // can be seen resetting it (the float table to 1, the integer table to 0).
    m_f_ColorSuanFaArray[2][1][7] = 3.0f;
    m_ColorSuanFaArray[2][1][7] = 3;
    interFaceCyc__RGB_t h;
    ASSERT_EQ(OpenCylinderRTMosaic_RGB(&h, dir.folder().c_str()), 0);
    EXPECT_FLOAT_EQ(m_f_ColorSuanFaArray[2][1][7], 1.0f);
    EXPECT_EQ(m_ColorSuanFaArray[2][1][7], 0);
    CloseCylinderRTMosaic_RGB(&h);
}

TEST(RealTimeGongRH, ReleaseFreesWhatIsSetAndZeroesTheRecord) {
    // The record is value-initialised, so every pointer not set below is null.
    _gong_zi_rh g{};
    g.camW = 8;
    g.pCamRGB[0] = static_cast<uint8_t*>(std::malloc(16));
    g.pBandIdx = static_cast<uint16_t*>(std::malloc(16));
    g.pGongIdx = static_cast<int16_t*>(std::malloc(16));
    ReleaseGongRH(&g);
    const _gong_zi_rh zero{};
    // The release frees the set pointers and leaves the whole record byte-equal to a zero record.
    EXPECT_EQ(std::memcmp(&g, &zero, sizeof g), 0);
    // Releasing an already empty record and releasing a null record must both be harmless.
    ReleaseGongRH(&g);  // an empty record
    ReleaseGongRH(nullptr);
}

// ---- Zenith repair record ----------------------------------------------------

struct ZenithHead {
    // Eleven int fields in the order the head file holds them; the defaults describe two cameras,
    // a 30-degree span, a heading of 15, a 90-by-12 map and a half size of 20.
    int count = 2, span = 30, srcWidth = 0, srcHeight = 0, heading = 15, mapWidth = 90, mapHeight = 12, span2 = 30,
        halfSize = 20, halfBand = 0, margin = 0;
};

Bytes zenithHeadBytes(const ZenithHead& h) {
    Bytes out;
    // Each field is written as 4 little-endian bytes, 44 bytes in all; heading 15 becomes 0F 00 00
    // 00, and the unsigned cast turns a negative value into its two's-complement bytes.
    for (int v : {h.count, h.span, h.srcWidth, h.srcHeight, h.heading, h.mapWidth, h.mapHeight, h.span2, h.halfSize,
                  h.halfBand, h.margin})
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    return out;
}

// A folder with "IF_DB.if" and two top charts.
void writeZenithFolder(const std::string& folder, const ZenithHead& head) {
    const pwtest::SyntheticRig rig = smallRig();
    const ChartFolderBuilder builder(folder);
    // The zenith head goes into IF_DB.if, and charts 0 and 1 of the rig are written as top-view
    // charts; no IF.if is written.
    builder.file("IF_DB.if", zenithHeadBytes(head));
    for (int i = 0; i < 2; ++i) builder.chart(TestChartForm::kTopView, i, rig.charts[i]);
}

TEST(RealTimeZenithRecord, OpensLoadsReleasesAndCloses) {
    pwtest::TempDir dir;
    const ZenithHead head;
    writeZenithFolder(dir.folder(), head);
    _ForDingBu2MuPinjie r;
    // The open reads the head only; planeImage stays null until a load.
    ASSERT_EQ(OpenDingBuXiuFu(&r, dir.folder().c_str()), 0);
    EXPECT_EQ(r.opened, 1);
    EXPECT_EQ(r.cameraCount, 2);
    EXPECT_EQ(r.headingOffset, 15);
    // The integer heading is also kept as a double in degrees.
    EXPECT_DOUBLE_EQ(r.headingOffsetDeg, 15.0);
    EXPECT_EQ(r.planeImage, nullptr);

    ASSERT_EQ(load_dingbu_some_memory(&r, dir.folder().c_str()), 0);
    ASSERT_NE(r.planeImage, nullptr);
    // The plane picture is square with a side of 2 * halfSize, 40 for the default half size of 20.
    EXPECT_EQ(r.planeImage->rows, 40);
    EXPECT_EQ(r.planeImage->cols, 40);
    EXPECT_EQ(r.planeImage->type(), CV_8UC3);
    EXPECT_NE(r.topCharts[1].entries, nullptr);
    // The maps are the top-view map split into x and y.
    std::vector<float> pairs(static_cast<size_t>(head.mapWidth) * head.mapHeight * 2);
    // The input holds mapWidth * mapHeight interleaved x, y pairs, 90 * 12 * 2 = 2160 floats; the
    // call splits them into two separate planes.
    GenDingBu2NormalJW(&r, pairs.data());
    ASSERT_NE(r.sphereMapX, nullptr);
    ASSERT_NE(r.sphereMapY, nullptr);
    for (size_t k = 0; k < pairs.size() / 2; ++k) {
        ASSERT_EQ(r.sphereMapX[k], pairs[2 * k]) << k;
        ASSERT_EQ(r.sphereMapY[k], pairs[2 * k + 1]) << k;
    }
    // Loading again replaces what the first load made.
    ASSERT_EQ(load_dingbu_some_memory(&r, dir.folder().c_str()), 0);

    // Release frees what the load made but keeps the head, which is why opened stays 1 and the
    // next load succeeds without reopening.
    release_dingbu_some_memory(&r);
    EXPECT_EQ(r.planeImage, nullptr);
    EXPECT_EQ(r.sphereMapX, nullptr);
    EXPECT_EQ(r.topCharts[0].entries, nullptr);
    EXPECT_EQ(r.opened, 1);  // the head stays
    ASSERT_EQ(load_dingbu_some_memory(&r, dir.folder().c_str()), 0);
    // Closing after a load frees the loaded parts too and zeroes the head fields.
    CloseDingBuXiuFu(&r);
    EXPECT_EQ(r.opened, 0);
    EXPECT_EQ(r.planeImage, nullptr);
    EXPECT_EQ(r.cameraCount, 0);
}

TEST(RealTimeZenithRecord, FailuresLeaveNothingLoaded) {
    {
        pwtest::TempDir dir;
        _ForDingBu2MuPinjie r;
        // An empty folder has no IF_DB.if and gives 4444, the missing-head code; the close of the
        // failed record must still be harmless.
        EXPECT_EQ(OpenDingBuXiuFu(&r, dir.folder().c_str()), 4444);
        EXPECT_EQ(r.opened, 0);
        CloseDingBuXiuFu(&r);
    }
    {
        pwtest::TempDir dir;
        writeZenithFolder(dir.folder(), ZenithHead());
        // Only top chart 1's header is removed, so the open still succeeds and only the load
        // fails.
        std::remove((dir.folder() + pwtest::chartFileName(TestChartForm::kTopView, 1, false)).c_str());
        _ForDingBu2MuPinjie r;
        ASSERT_EQ(OpenDingBuXiuFu(&r, dir.folder().c_str()), 0);
        EXPECT_EQ(load_dingbu_some_memory(&r, dir.folder().c_str()), 2221);
        // The failed load also frees chart 0, which it had already read.
        EXPECT_EQ(r.topCharts[0].entries, nullptr);
        EXPECT_EQ(r.planeImage, nullptr);
        EXPECT_EQ(r.sphereMapX, nullptr);
        CloseDingBuXiuFu(&r);
    }
    // Heads that describe no top the load could make.
    ZenithHead noPlane;
    // With half size 0 there is no plane to make.
    noPlane.halfSize = 0;
    ZenithHead oneColumn;
    // With one column the angle step around the circle, 2π / (mapWidth - 1), has no step to take.
    oneColumn.mapWidth = 1;
    ZenithHead huge;
    // 2^20 columns by 2^12 rows is 2^32 map entries, beyond a 32-bit count.
    huge.mapWidth = 1 << 20;
    huge.mapHeight = 1 << 12;
    for (const ZenithHead& head : {noPlane, oneColumn, huge}) {
        pwtest::TempDir dir;
        writeZenithFolder(dir.folder(), head);
        _ForDingBu2MuPinjie r;
        ASSERT_EQ(OpenDingBuXiuFu(&r, dir.folder().c_str()), 0);
        // The open accepts each of these heads; only the load refuses them, with 3333.
        EXPECT_EQ(load_dingbu_some_memory(&r, dir.folder().c_str()), 3333);
        EXPECT_EQ(r.planeImage, nullptr);
        CloseDingBuXiuFu(&r);
    }
}

// Row r of the top-view map is a circle of radius R tan(theta) / tan(S)
// around the plane's centre (R, R), walked against the clock from the
// heading; points that leave the square [1, 2R - 2] give (-1, -1).
TEST(RealTimeZenithMap, PointsOutsideThePlaneGiveMinusOne) {
    // The record is zero-initialised and only the map fields are set; the map is made without any
    // file.
    _ForDingBu2MuPinjie r{};
    r.planeHalfSize = 50;
    r.angleSpan = 30;
    r.headingOffset = 10;
    r.mapWidth = 73;
    r.mapHeight = 9;
    // Prefilled with 7 so that any entry the call leaves unwritten fails the checks.
    std::vector<float> map(static_cast<size_t>(r.mapWidth) * r.mapHeight * 2, 7.0f);
    GenDingBu2NormalJW(&r, map.data());
    const double R = 50, pi = std::acos(-1.0), span = 30 * pi / 180;
    int outside = 0, inside = 0;
    for (int row = 0; row < r.mapHeight; ++row) {
        // Row 0 has radius 0, and the last row, 8, has radius R = 50.
        const double radius = R * std::tan(span * row / (r.mapHeight - 1)) / std::tan(span);
        for (int c = 0; c < r.mapWidth; ++c) {
            const float x = map[2 * (static_cast<size_t>(row) * r.mapWidth + c)];
            const float y = map[2 * (static_cast<size_t>(row) * r.mapWidth + c) + 1];
            // Column 0 is at heading 10° plus a full turn, and column 72 is back at 10°, so the
            // first and last columns point the same way.
            const double angle = 10 * pi / 180 + 2 * pi - 2 * pi * c / (r.mapWidth - 1);
            const double ex = R - radius * std::sin(angle), ey = R - radius * std::cos(angle);
            // The square is [1, 98] for R = 50; for example, row 8 at column 0 gives ey = 50 - 50
            // cos 10° ≈ 0.76, which is outside.
            if (ex < 1 || ex > 2 * R - 2 || ey < 1 || ey > 2 * R - 2) {
                ++outside;
                EXPECT_EQ(x, -1.0f) << row << " " << c;
                EXPECT_EQ(y, -1.0f) << row << " " << c;
                continue;
            }
            ++inside;
            EXPECT_NEAR(std::hypot(x - R, y - R), radius, 1e-3) << row << " " << c;
            EXPECT_NEAR(x, ex, 1e-3);
            EXPECT_NEAR(y, ey, 1e-3);
        }
    }
    // Row 0 is the centre; the last row touches the square's edges, where
    // it leaves the plane.
    EXPECT_EQ(map[0], 50.0f);
    // With radius 0, row 0's first pair is exactly the centre (50, 50).
    EXPECT_EQ(map[1], 50.0f);
    EXPECT_GT(outside, 0);
    // Most of the map lies inside the plane; only the outer rows reach past the square.
    EXPECT_GT(inside, outside);
}

}  // namespace
