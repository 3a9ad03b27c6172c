// Chart headers and set heads against the largest chart the system makes
// (16384 x 8192 entries, 32768 a side): sizes at the bound are read, sizes
// beyond it are refused with the reader's code, and a refused header, or an
// index chart whose plane files are shorter than its head says, has nothing
// allocated: each such read runs in a child process whose resident peak
// would rise by the hundreds of megabytes the header asks for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tables/chart_files.h"
#include "tables/chart_set_resolution.h"
#include "tables/interface_heads.h"
#include "tables/stitch_handles.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/child_call.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;
using pwtest::ChartFolderBuilder;
using pwtest::TempDir;
using pwtest::TestChartForm;

// A read that allocated nothing of what a refused header asks for (at least
// 160 MiB in every case below) raises the resident peak by far less.
constexpr long kNothingAllocatedKiB = 32 * 1024;

Bytes int32FileBytes(const std::vector<int32_t>& values) {
    Bytes bytes;
    for (int32_t v : values)
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    return bytes;
}

// The reader of one chart form with its data: its code.
int readChartOfForm(TestChartForm form, const std::string& folder) {
    if (form == TestChartForm::kNearest) {
        _FinalChart_t chart{};
        const int code = read_pfinalChart(&chart, folder.c_str(), 0);
        FreefinalChart(&chart, 1);
        return code;
    }
    _FinalChartXiShuAndZuoBiao_t chart{};
    const int code = form == TestChartForm::kBilinear ? read_pfinalChart(&chart, folder.c_str(), 0, 1)
                                                      : read_DB_pfinalChart(&chart, folder.c_str(), 0);
    FreefinalChart(&chart, 1);
    return code;
}

void expectRefusedWithoutAllocating(const std::function<int()>& read, int code) {
    const pwtest::ChildCall call = pwtest::callInChild(read);
    ASSERT_TRUE(call.reported);
    EXPECT_EQ(call.result, code);
    EXPECT_LT(call.peakGrowthKiB, kNothingAllocatedKiB);
}

// Without a data file a chart reader gives a zero table of the header's
// size; for 16384 x 8193 entries (one row beyond the largest chart) that
// would be 512 or 768 MiB, allocated and cleared.
TEST(ChartHeaderBounds, AChartBeyondTheLargestHasNothingAllocated) {
    for (TestChartForm form : {TestChartForm::kNearest, TestChartForm::kBilinear, TestChartForm::kTopView}) {
        SCOPED_TRACE(static_cast<int>(form));
        TempDir dir;
        ChartFolderBuilder(dir.path())
            .file(pwtest::chartFileName(form, 0, false), int32FileBytes({64, 48, 16384, 8193}));
        expectRefusedWithoutAllocating([&] { return readChartOfForm(form, dir.folder()); }, kChartHeaderMissing);
    }
}

// Sizes on both sides of the bound, through the header-only read (nothing
// allocated whatever the sizes); the largest tables are not built in a test.
TEST(ChartHeaderBounds, HeadersUpToTheLargestChartAreRead) {
    struct Case {
        std::vector<int32_t> header;
        bool read;
    };
    const Case cases[] = {
        {{64, 48, 16384, 8192}, true},  {{64, 48, 16384, 8193}, false}, {{64, 48, 32768, 4096}, true},
        {{64, 48, 32768, 4097}, false}, {{64, 48, 4096, 32768}, true},  {{64, 48, 32769, 1}, false},
        {{32768, 32768, 8, 4}, true},   {{32768, 32769, 8, 4}, false},  {{1, 1, 1, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.header));
        TempDir dir;
        ChartFolderBuilder(dir.path()).file("YSChart_B_000.hdr", int32FileBytes(c.header));
        _FinalChartXiShuAndZuoBiao_t chart{};
        ASSERT_EQ(read_pfinalChart(&chart, dir.path().c_str(), 0, 0), c.read ? 0 : kChartHeaderMissing);
        EXPECT_EQ(chart.width_out, c.read ? c.header[2] : 0);
        EXPECT_EQ(chart.height_out, c.read ? c.header[3] : 0);
        EXPECT_EQ(chart.entries, nullptr);
    }
}

// A whole chart of the widest grid and the largest source, read with its
// table: entries at both ends of the row come back.
TEST(ChartHeaderBounds, TheWidestChartIsReadWithItsTable) {
    TempDir dir;
    pwtest::TestChart chart = pwtest::emptyTestChart(kMaxChartSide, kMaxChartSide, kMaxChartSide, 1);
    chart.at(0, 0) = {1, 2, 0, 0};
    chart.at(0, kMaxChartSide - 1) = {kMaxChartSide - 2, kMaxChartSide - 3, 0, 0};
    ChartFolderBuilder(dir.path()).chart(TestChartForm::kNearest, 0, chart);
    _FinalChart_t read{};
    ASSERT_EQ(read_pfinalChart(&read, dir.folder().c_str(), 0), 0);
    EXPECT_EQ(read.width_out, kMaxChartSide);
    EXPECT_EQ(read.entries[1], 2);
    EXPECT_EQ(read.entries[2 * (kMaxChartSide - 1)], kMaxChartSide - 2);
    EXPECT_EQ(read.entries[2 * (kMaxChartSide - 1) + 1], kMaxChartSide - 3);
    FreefinalChart(&read, 1);
}

pwtest::TestIndexChart indexHead(int width, int height) { return {320, 240, width, height, 5, {}}; }

// Index charts whose planes (5 bytes a cell) would be allocated and cleared
// before the plane files are read: a head beyond the largest chart, and
// 8192 x 4096 heads (160 MiB of planes) whose plane files are short.
TEST(ChartHeaderBounds, AnIndexChartBeyondTheLargestOrWithShortPlanesHasNothingAllocated) {
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::pair<const char*, size_t>> planeFiles;  // name and length
    };
    const Case cases[] = {
        {"16384 x 8193 cells, no plane files", 16384, 8193, {}},
        {"ZB.RAW 100 bytes", 8192, 4096, {{"ZB.RAW", 100}}},
        {"ZB.RAW one byte short of 8 x 4096", 8, 4096, {{"ZB.RAW", 8 * 4096 * 4 - 1}}},
        {"INDEX.RAW 100 bytes, no ZB.RAW", 8192, 4096, {{"INDEX.RAW", 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const ChartFolderBuilder builder(dir.path());
        builder.file("IF.if", pwtest::indexHeadBytes(indexHead(c.width, c.height)));
        for (const auto& [name, length] : c.planeFiles) builder.file(name, Bytes(length, 1));
        expectRefusedWithoutAllocating(
            [&] {
                _FinalChartImgIndex_t index{};
                const bool read = read_5Cams_Sphere360(dir.folder().c_str(), &index);
                const bool untouched = index.width == 0 && index.coordinates == nullptr && index.cameras == nullptr;
                delete_Ceng(&index);
                return read ? 2 : untouched ? 0 : 1;
            },
            0);
    }
}

// The heads of a chart set state the panorama, the lens pictures and the
// strip; beyond the largest chart they are refused as damaged, and so is a
// panorama of no column or row.
TEST(ChartHeaderBounds, SetHeadsBeyondTheLargestChartAreRefused) {
    struct CylinderCase {
        int width, height, code;
    };
    const CylinderCase cylinders[] = {
        {16384, 8192, 0},          {32768, 4096, 0},           {16384, 8193, kHeadShort}, {32769, 2, kHeadShort},
        {4000, 32769, kHeadShort}, {65536, 65536, kHeadShort}, {0, 4000, kHeadShort},     {8000, -4000, kHeadShort},
    };
    for (const CylinderCase& c : cylinders) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        TempDir dir;
        ChartFolderBuilder(dir.path()).cylinderHead({2, c.width, c.height, {}});
        CylinderHead head{};
        EXPECT_EQ(readCylinderHead(dir.path().c_str(), &head), c.code);
        EXPECT_EQ(head.width, c.code == 0 ? c.width : 0);
        interFaceCyc_ handle{};
        EXPECT_EQ(read_interFaceCyc(dir.path().c_str(), &handle), c.code);
    }
    struct TwoLensCase {
        pwtest::TestTwoLensHead head;
        int code;
    };
    const TwoLensCase twoLens[] = {
        {{2, 32768, 32768, 16384, 8192, 0, 0}, 0},        {{2, 32769, 3000, 6000, 3000, 0, 0}, kHeadShort},
        {{2, 3000, 0, 6000, 3000, 0, 0}, kHeadShort},     {{2, 3000, 3000, 16384, 8193, 0, 0}, kHeadShort},
        {{2, 3000, 3000, 6000, -3000, 0, 0}, kHeadShort},
    };
    for (const TwoLensCase& c : twoLens) {
        SCOPED_TRACE(std::to_string(c.head.srcWidth) + " " + std::to_string(c.head.stripHeight));
        TempDir dir;
        ChartFolderBuilder(dir.path()).twoLensHead(c.head);
        TwoLensHead head{};
        EXPECT_EQ(readTwoLensHead(dir.path().c_str(), &head), c.code);
        EXPECT_EQ(head.stripWidth, c.code == 0 ? c.head.stripWidth : 0);
    }
}

// A set is not rescaled into charts beyond the largest chart: a new width of
// 70000 would make charts 35000 rows high; nothing is written.
TEST(ChartHeaderBounds, NoSetIsRescaledBeyondTheLargestChart) {
    TempDir dir;
    const std::string src = dir.file("src/"), dst = dir.file("dst/");
    ASSERT_EQ(mkdir(src.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dst.c_str(), 0777), 0);
    const ChartFolderBuilder set(src);
    set.cylinderHead({2, 800, 400, {{300, 12}, {310, 14}}});
    pwtest::TestChart chart = pwtest::emptyTestChart(600, 400, 50, 20);
    set.chart(TestChartForm::kBilinear, 0, chart);
    set.chart(TestChartForm::kBilinear, 1, chart);
    expectRefusedWithoutAllocating([&] { return SuoFang2TouChart_outReso(src.c_str(), dst.c_str(), 70000); },
                                   kChartSetBadSize);
    set.twoLensHead({2, 600, 400, 99, 800, 50, 0});
    expectRefusedWithoutAllocating([&] { return SuoFang2TouChart_outReso_Way2(src.c_str(), dst.c_str(), 40000); },
                                   kChartSetBadSize);
    EXPECT_TRUE(std::filesystem::is_empty(dst));
}

}  // namespace
