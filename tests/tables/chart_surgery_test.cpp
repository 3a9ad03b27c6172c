// Chart surgery and the stereo union: band cuts of 180- and 360-degree sets,
// row and column deletion and preservation, the row-spread bound of small
// blocks, the union of the two halves of a stereo pair, and the lens-file
// copies. Charts carry their own position (x = column, y = row, unless a
// case says otherwise), so every copied entry shows where it came from.
#include "tables/chart_surgery.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "chart_fixtures.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/temp_dir.h"

namespace {

using charttest::BilinearChart;
using charttest::NearestChart;
using pwtest::TempDir;

// A nearest chart whose entry (r, c) is (c, r).
void fillWithPlaces(NearestChart& chart) {
    // Each entry is set to its own column as x and its own row as y, so any later copy can be
    // traced back to where it came from.
    for (int r = 0; r < chart.chart.height_out; ++r)
        for (int c = 0; c < chart.chart.width_out; ++c) chart.set(r, c, c, r);
}

// The bilinear form also stores the fractions c % 16 and r % 16. Neighbouring entries then differ
// in their fractions as well, so a whole-entry memcmp catches a copy that is off by one place.
void fillWithPlaces(BilinearChart& chart) {
    for (int r = 0; r < chart.chart.height_out; ++r)
        for (int c = 0; c < chart.chart.width_out; ++c) chart.set(r, c, c, r, c % 16, r % 16);
}

// The source columns a cut chart shows in its row r, or -1 for a no-source entry.
std::vector<int> columnsOf(const _FinalChart_t& chart, int r) {
    // Each nearest entry takes two values in entries, x then y, so index 2 * (r * width_out + c)
    // is the x of entry (r, c). The cast to int16_t reads it as a signed value, so a no-source
    // entry shows as a negative number.
    std::vector<int> columns;
    for (int c = 0; c < chart.width_out; ++c)
        columns.push_back(static_cast<int16_t>(chart.entries[2 * (r * chart.width_out + c)]));
    return columns;
}

// Both ends are included, so range(0, 39) holds 40 values; when first > last the result is empty.
std::vector<int> range(int first, int last) {
    std::vector<int> v;
    for (int i = first; i <= last; ++i) v.push_back(i);
    return v;
}

// Two nearest charts of 1000 x 3 entries and the records cut into.
struct TwoCameraSet {
    // The source charts are 2000 x 1000 and each output is 1000 columns by 3 rows. The fill runs
    // in the constructor, before src takes the two records.
    NearestChart a{2000, 1000, 1000, 3}, b{2000, 1000, 1000, 3};
    _FinalChart_t src[2];
    // Zeroed destinations let a refused cut be checked as untouched: null entries and zero width.
    _FinalChart_t dst[2] = {};
    TwoCameraSet() {
        fillWithPlaces(a);
        fillWithPlaces(b);
        src[0] = a.chart;
        src[1] = b.chart;
    }
    // Both destinations are freed on every path, including after a refused cut, when they are
    // still zero.
    ~TwoCameraSet() { FreefinalChart(dst, 2); }
};

struct BandCase {
    const char* name;
    bool ring;
    std::vector<int> seams;
    int first[2], last[2];  // expected bands; first[0] = -1: refused
};

class ChartSetBandCut : public ::testing::TestWithParam<BandCase> {};

TEST_P(ChartSetBandCut, CutsTheBandsOrRefusesBeforeTouchingTheDestination) {
    const BandCase& t = GetParam();
    TwoCameraSet set;
    // ring picks the 360-degree cut, which the cases give four seams; the 180-degree cut gets two.
    const bool cut = t.ring ? TiquPart_360(2, t.seams, set.src, set.dst) : TiquPart_180(2, t.seams, set.src, set.dst);
    // On refusal nothing may be written into either destination, so the test checks entries and
    // width of both.
    if (t.first[0] < 0) {
        EXPECT_FALSE(cut);
        for (const _FinalChart_t& d : set.dst) {
            EXPECT_EQ(d.entries, nullptr);
            EXPECT_EQ(d.width_out, 0);
        }
        return;
    }
    ASSERT_TRUE(cut);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(set.dst[i].width_origin, 2000);
        EXPECT_EQ(set.dst[i].height_origin, 1000);
        EXPECT_EQ(set.dst[i].height_out, 3);
        // A band from first to last keeps last - first + 1 columns; for "Half", camera 0 keeps 525
        // and camera 1 keeps 624. All three rows must show the same run of source columns.
        EXPECT_EQ(set.dst[i].width_out, t.last[i] - t.first[i] + 1);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(columnsOf(set.dst[i], r), range(t.first[i], t.last[i])) << i;
    }
}

// The refused cases cover a seam too close to either edge, a missing seam list, too few seams for
// a ring, and seams at INT_MAX and INT_MIN. The last must be refused rather than wrap around into
// a band inside the chart.
INSTANTIATE_TEST_SUITE_P(
    ChartSetSurgery, ChartSetBandCut,
    ::testing::Values(
        // Camera 0: 0 .. 524 is odd, one more column at the end; camera 1: 376 .. 999.
        BandCase{"Half", false, {500, 400}, {0, 376}, {525, 999}},
        // The last camera's odd band takes one more column at its start.
        BandCase{"HalfOddLast", false, {500, 401}, {0, 376}, {525, 999}},
        // Rotated list {30, 500, 400, 950}: 6 .. 524 and 376 .. 974.
        BandCase{"Ring", true, {500, 400, 950, 30}, {6, 376}, {524, 974}},
        BandCase{"HalfPastTheRightEdge", false, {990, 400}, {-1, -1}, {0, 0}},
        BandCase{"HalfPastTheLeftEdge", false, {500, 10}, {-1, -1}, {0, 0}},
        BandCase{"RingPastTheLeftEdge", true, {500, 400, 950, 20}, {-1, -1}, {0, 0}},
        BandCase{"RingPastTheRightEdge", true, {500, 400, 990, 30}, {-1, -1}, {0, 0}},
        BandCase{"HalfWithoutSeams", false, {}, {-1, -1}, {0, 0}},
        BandCase{"RingWithTooFewSeams", true, {500, 400, 950}, {-1, -1}, {0, 0}},
        BandCase{"HugeSeamsDoNotWrap", true, {2147483647, 400, 950, -2147483647 - 1}, {-1, -1}, {0, 0}}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

TEST(ChartSetSurgery, BilinearRingCutCopiesWholeEntries) {
    BilinearChart a(2000, 1000, 1000, 2), b(2000, 1000, 1000, 2);
    fillWithPlaces(a);
    fillWithPlaces(b);
    // _FinalChartXiShuAndZuoBiao_t is the record type of the bilinear fixture; its entries hold
    // one struct per place rather than two values.
    _FinalChartXiShuAndZuoBiao_t src[2] = {a.chart, b.chart}, dst[2] = {};
    ASSERT_TRUE(TiquPart_360(2, {500, 400, 950, 30}, src, dst));
    EXPECT_EQ(dst[1].width_out, 599);
    // For the ring cut, camera 1 keeps 376 .. 974, which is 599 columns. Index 599 + 10 is
    // therefore row 1, column 10 of the result, and it must equal source entry (1, 376 + 10) = (1,
    // 386) byte for byte.
    EXPECT_EQ(std::memcmp(&dst[1].entries[599 + 10], &b.at(1, 386), kBilinearEntryBytes), 0);
    FreefinalChart(dst, 2);
}

struct ListCase {
    const char* name;
    bool rows;     // rows (Hang) or columns (Lie)
    bool deleted;  // the list names what goes, not what stays
    std::vector<int> list;
    std::vector<int> expected;  // rows or columns of the result; empty: refused
};

class ChartSetRowsAndColumns : public ::testing::TestWithParam<ListCase> {};

TEST_P(ChartSetRowsAndColumns, KeepsTheListedOnesInListOrder) {
    const ListCase& t = GetParam();
    // The source is 50 x 40 and the output is 10 columns by 6 rows. Each case runs the same list
    // against both chart forms.
    NearestChart nearest(50, 40, 10, 6);
    BilinearChart bilinear(50, 40, 10, 6);
    fillWithPlaces(nearest);
    fillWithPlaces(bilinear);
    // Zeroed results let a refusal be checked by their entries staying null.
    _FinalChart_t n{};
    _FinalChartXiShuAndZuoBiao_t b{};
    bool done[2];
    if (t.rows) {
        // The four list functions are chosen by the case: Hang works on rows and Lie on columns;
        // Delete names what goes and Preserve what stays.
        done[0] =
            t.deleted ? DeleteSeveralHang(t.list, &nearest.chart, &n) : PreserveSeveralHang(t.list, &nearest.chart, &n);
        done[1] = t.deleted ? DeleteSeveralHang(t.list, &bilinear.chart, &b)
                            : PreserveSeveralHang(t.list, &bilinear.chart, &b);
    } else {
        done[0] =
            t.deleted ? DeleteSeveralLie(t.list, &nearest.chart, &n) : PreserveSeveralLie(t.list, &nearest.chart, &n);
        done[1] =
            t.deleted ? DeleteSeveralLie(t.list, &bilinear.chart, &b) : PreserveSeveralLie(t.list, &bilinear.chart, &b);
    }
    if (t.expected.empty()) {
        EXPECT_FALSE(done[0]);
        EXPECT_FALSE(done[1]);
        EXPECT_EQ(n.entries, nullptr);
        EXPECT_EQ(b.entries, nullptr);
        return;
    }
    ASSERT_TRUE(done[0] && done[1]);
    const int count = static_cast<int>(t.expected.size());
    // A row list changes only the height, leaving 10 columns; a column list changes only the
    // width, leaving 6 rows. The origin size is kept in both cases.
    EXPECT_EQ(n.width_out, t.rows ? 10 : count);
    EXPECT_EQ(n.height_out, t.rows ? count : 6);
    EXPECT_EQ(b.width_out, n.width_out);
    EXPECT_EQ(b.height_out, n.height_out);
    EXPECT_EQ(n.width_origin, 50);
    EXPECT_EQ(b.height_origin, 40);
    for (int r = 0; r < n.height_out; ++r)
        for (int c = 0; c < n.width_out; ++c) {
            // Result row r comes from source row expected[r] when rows were listed. Otherwise
            // result column c comes from source column expected[c]. The other index passes through
            // unchanged.
            const int fromRow = t.rows ? t.expected[r] : r, fromColumn = t.rows ? c : t.expected[c];
            const size_t k = static_cast<size_t>(r) * n.width_out + c;
            // Because the source entry at (row, column) holds (column, row), the nearest result
            // must hold the column it came from as x and the row as y.
            EXPECT_EQ(n.entries[2 * k], fromColumn);
            EXPECT_EQ(n.entries[2 * k + 1], fromRow);
            // The bilinear result must match its source entry in every byte, fractions included.
            EXPECT_EQ(std::memcmp(&b.entries[k], &bilinear.at(fromRow, fromColumn), kBilinearEntryBytes), 0);
        }
    FreefinalChart(&n, 1);
    FreefinalChart(&b, 1);
}

// "DeleteRows" on 6 rows ignores -3 and keeps 0, 2, 3, 4. "KeepColumnsInListOrder" keeps the
// repeated 2 twice. A kept index past the end or below zero refuses the whole list. An empty
// result, from keeping nothing or deleting every row, is refused too.
INSTANTIATE_TEST_SUITE_P(ChartSetSurgery, ChartSetRowsAndColumns,
                         ::testing::Values(
                             // Out of range and repeated indices change nothing: column 0 goes.
                             ListCase{"DeleteColumnZeroTwiceAndOneFarOut", false, true, {0, 0, 5000}, range(1, 9)},
                             ListCase{"DeleteRows", true, true, {5, 1, -3}, {0, 2, 3, 4}},
                             ListCase{"KeepColumnsInListOrder", false, false, {7, 2, 2}, {7, 2, 2}},
                             ListCase{"KeepRowsInListOrder", true, false, {5, 0}, {5, 0}},
                             ListCase{"KeepARowPastTheEnd", true, false, {1, 6}, {}},
                             ListCase{"KeepANegativeColumn", false, false, {-1}, {}},
                             ListCase{"KeepNothing", false, false, {}, {}},
                             ListCase{"DeleteEveryRow", true, true, range(0, 5), {}}),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(ChartSetSurgery, KeptIndicesAreThoseNotDeletedAscending) {
    std::vector<int> kept = {99};
    // From 6 indices, 4 and 0 are deleted. The repeated 4 and the out-of-range -1 and 6 are
    // ignored. The 99 already in kept does not survive, so the output is replaced rather than
    // appended to.
    DeleteHangToPreserveHangOrLie(6, {4, -1, 4, 0, 6}, &kept);
    EXPECT_EQ(kept, (std::vector<int>{1, 2, 3, 5}));
}

// An entry at (x, y); bilinear entries get fractions (3, 5).
void setEntry(NearestChart& chart, int r, int c, int x, int y) { chart.set(r, c, x, y); }
// Fixed fractions (3, 5) let a later check see that moving an entry's row keeps its fractions.
void setEntry(BilinearChart& chart, int r, int c, int x, int y) { chart.set(r, c, x, y, 3, 5); }

// Source rows of a block, row-major, of a chart whose other entries have none.
template <class Chart>
void setBlockRows(Chart& chart, int top, int left, const std::vector<int>& rows) {
    for (size_t k = 0; k < rows.size(); ++k) {
        // The block is 8 columns wide, so value k goes to row top + k / 8 and column left + k % 8.
        // For example, k = 9 lands at (top + 1, left + 1). Its x of 100 + c is checked later as
        // unchanged.
        const int r = top + static_cast<int>(k) / 8, c = left + static_cast<int>(k) % 8;
        setEntry(chart, r, c, 100 + c, rows[k]);
    }
}

// The 8 x 32 block at (0, 8) with source rows spread from 10 to 70: rows
// above 56 (nearest) move down two at a time; the bilinear bound is 46.
TEST(ChartSetSurgery, RowSpreadOfEachBlockIsBounded) {
    std::vector<int> rows;
    // k * 61 / 256 climbs from 0 to 60 across the 256 entries, so source rows run without falling
    // from 10 up to 70. The last entry is set to 70.
    for (int k = 0; k < 8 * 32; ++k) rows.push_back(10 + k * 61 / 256);
    rows.back() = 70;
    // The chart is 20 columns by 40 rows. Column blocks of 8 start at 0 and 8, and columns 16 ..
    // 19 lie past the last whole one.
    NearestChart nearest(400, 200, 20, 40);
    setBlockRows(nearest, 0, 8, rows);
    nearest.set(0, 16, 116, 0);  // past the last whole block
    nearest.set(1, 16, 116, 100);
    int low, high;
    // The block is measured at row 0, column 8, 8 columns wide and 32 rows tall. Each expected
    // spread here equals high - low + 2, so before the fix it is 70 - 10 + 2 = 62.
    EXPECT_EQ(FixChart_48_PartCalcheight_calc(&nearest.chart, &low, &high, 0, 8, 8, 32), 62);
    EXPECT_EQ(low, 10);
    EXPECT_EQ(high, 70);
    FixChart_48(&nearest.chart);
    // After the fix the top row is 56 and the low row stays 10: 56 - 10 + 2 = 48.
    EXPECT_EQ(FixChart_48_PartCalcheight_calc(&nearest.chart, &low, &high, 0, 8, 8, 32), 48);
    EXPECT_EQ(high, 56);
    for (size_t k = 0; k < rows.size(); ++k) {
        const int r = static_cast<int>(k) / 8, c = 8 + static_cast<int>(k) % 8;
        // Entries whose source row is already at or below 56 keep it; only the higher ones are
        // changed.
        EXPECT_EQ(nearest.y(r, c), std::min(rows[k], 56)) << k;
        EXPECT_EQ(nearest.x(r, c), 100 + c);
    }
    // Blocks without source, the last band of 8 rows and the columns past
    // the last whole block are left alone.
    EXPECT_EQ(FixChart_48_PartCalcheight_calc(&nearest.chart, &low, &high, 0, 0, 8, 32), -1);
    EXPECT_EQ(nearest.y(1, 16), 100);

    // This chart is 16 columns by 40 rows. Its 8 x 8 block at row 32 is the last band, rows 32 ..
    // 39.
    BilinearChart bilinear(400, 200, 16, 40);
    setBlockRows(bilinear, 32, 0, std::vector<int>(rows.begin(), rows.begin() + 64));  // the last band: 8 rows
    // Entry (39, 7) is the block's last one and is set to source row 70, the top of the spread.
    bilinear.set(39, 7, 100, 70, 3, 5);
    FixChart_48(&bilinear.chart);
    // The bilinear block is cut down to a top row of 54: 54 - 10 + 2 = 46.
    EXPECT_EQ(FixChart_48_PartCalcheight_calc(&bilinear.chart, &low, &high, 32, 0, 8, 8), 46);
    EXPECT_EQ(high, 54);
    // Moving the row keeps the entry's fractions, packed here by PutInterger2Byte.
    EXPECT_EQ(bilinear.at(39, 7).weight, PutInterger2Byte(3, 5));
    // A block not inside the chart is neither measured nor changed.
    EXPECT_EQ(FixChart_48_PartCalcheight_calc(&bilinear.chart, &low, &high, 36, 0, 8, 8), -1);
    FixChart_48_Replace(&bilinear.chart, 54, 36, 12, 8, 8);
    // Entry (39, 7) must hold 54 after the replace call.
    EXPECT_EQ(bilinear.at(39, 7).y, 54);
}

// ---- Stereo union -------------------------------------------------------

struct UnionHalf {
    // count is the number of cameras. width and height are the sizes written to the set's head,
    // and chartRows is the number of rows in each camera's chart.
    int count;
    int width;
    int height;
    int chartRows;
};

// A set of bilinear charts of 40 columns whose entries show their place.
void writeHalf(const std::string& folder, const UnionHalf& half) {
    pwtest::ChartFolderBuilder set(folder);
    std::vector<pwtest::TestSeam> seams;
    // Camera j gets the seam pair {width / count - 30 + j, 30 + j}; for 2 cameras over 4000 these
    // are {1970, 30} and {1971, 31}.
    for (int j = 0; j < half.count; ++j) seams.push_back({half.width / half.count - 30 + j, 30 + j});
    set.cylinderHead({half.count, half.width, half.height, seams});
    for (int j = 0; j < half.count; ++j) {
        pwtest::TestChart chart = pwtest::emptyTestChart(600, 4000, 40, half.chartRows);
        for (int r = 0; r < half.chartRows; ++r)
            for (int c = 0; c < 40; ++c) chart.at(r, c) = {c + 100 * j, r, 0, 0};
        set.chart(pwtest::TestChartForm::kBilinear, j, chart);
    }
}

struct UnionCase {
    const char* name;
    UnionHalf left, right;
    // code is the expected return of the union, where 0 means success. width and height are the
    // common size both halves must end with.
    int code;
    int width, height;
    std::vector<int> leftColumns, rightColumns;  // chart columns kept
    int rows;                                    // chart rows kept
    std::vector<int> deletedRows;
};

class ChartSetUnion : public ::testing::TestWithParam<UnionCase> {};

TEST_P(ChartSetUnion, MakesBothHalvesTheSameSize) {
    const UnionCase& t = GetParam();
    TempDir dir;
    const std::string left = dir.file("L/"), right = dir.file("R/"), out = dir.file("out/");
    // Each folder must be new; the output folder must exist before the union writes its l/ and r/
    // subfolders.
    for (const std::string& folder : {left, right, out}) ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    writeHalf(left, t.left);
    writeHalf(right, t.right);
    CCalibration_r calibration;
    // Four-camera sets go through the _shengji_4tou form and all others through
    // ThreeDimentionChartUnion.
    const int code = t.left.count == 4
                         ? calibration.ThreeDimentionChartUnion_shengji_4tou(left.c_str(), right.c_str(), out.c_str())
                         : calibration.ThreeDimentionChartUnion(left.c_str(), right.c_str(), out.c_str());
    ASSERT_EQ(code, t.code);
    // A failed union must leave no l/ or r/ folder behind.
    if (code != 0) {
        struct stat info;
        EXPECT_NE(stat((out + "l/").c_str(), &info), 0);
        EXPECT_NE(stat((out + "r/").c_str(), &info), 0);
        return;
    }
    std::vector<int> keptRows;
    // The expected kept rows come from the same helper the union cases are built with, applied to
    // the deleted rows.
    DeleteHangToPreserveHangOrLie(t.left.chartRows, t.deletedRows, &keptRows);
    ASSERT_EQ(static_cast<int>(keptRows.size()), t.rows);
    for (int side = 0; side < 2; ++side) {
        const UnionHalf& half = side == 0 ? t.left : t.right;
        const std::string folder = out + (side == 0 ? "l/" : "r/");
        const std::vector<int>& columns = side == 0 ? t.leftColumns : t.rightColumns;
        // A wider half loses its extra width evenly across cameras. With 4010 against 4000 and 2
        // cameras, that is 5 per camera, so each seam's first value drops by 5, from 1970 to 1965.
        const int dropped = half.width > t.width ? (half.width - t.width) / half.count : 0;
        std::vector<pwtest::TestSeam> seams;
        for (int j = 0; j < half.count; ++j) seams.push_back({half.width / half.count - 30 + j - dropped, 30 + j});
        // The written head must carry the common width and height and the shifted seams.
        EXPECT_EQ(pwtest::readFileBytes(folder + "IF.if"),
                  pwtest::cylinderHeadBytes({half.count, t.width, t.height, seams}))
            << folder;
        for (int j = 0; j < half.count; ++j) {
            _FinalChartXiShuAndZuoBiao_t chart{};
            ASSERT_EQ(read_pfinalChart(&chart, folder.c_str(), j, 1), 0);
            EXPECT_EQ(chart.width_out, static_cast<int>(columns.size()));
            EXPECT_EQ(chart.height_out, t.rows);
            for (int r = 0; r < chart.height_out; ++r)
                for (int c = 0; c < chart.width_out; ++c) {
                    const _Int16_2_uint8 e = chart.entries[r * chart.width_out + c];
                    // Each kept entry must still show its source column and camera, and its row
                    // must be the kept source row.
                    ASSERT_EQ(e.x, columns[c] + 100 * j) << folder << " " << r << " " << c;
                    ASSERT_EQ(e.y, keptRows[r]);
                }
            FreefinalChart(&chart, 1);
        }
    }
}

// The values of v without those at the places in gone.
std::vector<int> without(const std::vector<int>& v, const std::vector<int>& gone) {
    std::vector<int> places, kept;
    // The helper turns the places in gone into the ascending places that remain, which then pick
    // values out of v.
    DeleteHangToPreserveHangOrLie(static_cast<int>(v.size()), gone, &places);
    for (int i : places) kept.push_back(v[i]);
    return kept;
}

// A union that succeeds, with the common size, the chart columns each half
// keeps and the chart rows both lose; one refused with its code.
UnionCase joined(const char* name, UnionHalf left, UnionHalf right, int height, std::vector<int> leftColumns,
                 std::vector<int> rightColumns, std::vector<int> deletedRows = {}) {
    // Both halves lose the same rows, so the kept count is the left chart's rows minus the deleted
    // ones. The common width is the narrower of the two halves.
    const int rows = left.chartRows - static_cast<int>(deletedRows.size());
    return {name,
            left,
            right,
            0,
            std::min(left.width, right.width),
            height,
            std::move(leftColumns),
            std::move(rightColumns),
            rows,
            std::move(deletedRows)};
}
UnionCase refused(const char* name, UnionHalf left, UnionHalf right, int code) {
    // A refused case expects no size and no kept rows or columns.
    return {name, left, right, code, 0, 0, {}, {}, 0, {}};
}

// "LeftWiderFourCameras" has 8 extra columns over 4 cameras, so each left chart loses 2, columns
// 20 and 35. In "BothTooHigh", k = 1 gives trunc(199 + 10) = 209. Ten extra columns are accepted
// but eleven are refused: 8814 when the right half is wider, 8813 when the left is. Sets with
// unequal camera counts give 8812, and a height of 1990 on either side gives 8888.
INSTANTIATE_TEST_SUITE_P(ChartSetSurgery, ChartSetUnion,
                         ::testing::Values(
                             // 4000 / 4010: the right set's charts lose (35 - 5) k / 5 + 5 for k = 1 .. 5.
                             joined("RightWiderByTen", {2, 4000, 2000, 6}, {2, 4010, 2000, 6}, 2000, range(0, 39),
                                    without(range(0, 39), {11, 17, 23, 29, 35})),
                             joined("LeftWiderFourCameras", {4, 4008, 2000, 6}, {4, 4000, 2000, 6}, 2000,
                                    without(range(0, 39), {20, 35}), range(0, 39)),
                             // Heights of 2010 over a common width of 4000: 10 rows go from both,
                             // trunc(1990 k / 10 + 10).
                             joined("BothTooHigh", {2, 4000, 2010, 2010}, {2, 4000, 2010, 2010}, 2000, range(0, 39),
                                    range(0, 39), {209, 408, 607, 806, 1005, 1204, 1403, 1602, 1801, 2000}),
                             refused("RightWiderByEleven", {2, 4000, 2000, 6}, {2, 4011, 2000, 6}, 8814),
                             refused("LeftWiderByEleven", {2, 4011, 2000, 6}, {2, 4000, 2000, 6}, 8813),
                             refused("RightSetOfThreeCameras", {2, 4000, 2000, 6}, {3, 4000, 2000, 6}, 8812),
                             refused("LeftSetOfThreeCameras", {3, 4000, 2000, 6}, {2, 4000, 2000, 6}, 8812),
                             refused("LeftTooLow", {2, 4000, 1990, 6}, {2, 4000, 2000, 6}, 8888),
                             refused("RightTooLow", {2, 4000, 2000, 6}, {2, 4000, 1990, 6}, 8888),
                             // Damaged heads ask for more columns or rows than the charts have.
                             refused("RightFarWider", {2, 4000, 2000, 6}, {2, 24000, 2000, 6}, kChartDataMissing),
                             refused("BothFarTaller", {2, 4000, 30000, 6}, {2, 4000, 30000, 6}, kChartDataMissing),
                             // A head beyond the largest chart is not read: it stays zero, of no camera.
                             refused("RightBeyondTheLargestChart", {2, 4000, 2000, 6}, {2, 2000004000, 2000, 6}, 8812),
                             refused("BothBeyondTheLargestChart", {2, 4000, 2000000000, 6}, {2, 4000, 2000000000, 6},
                                     8812)),
                         [](const ::testing::TestParamInfo<UnionCase>& info) { return std::string(info.param.name); });

TEST(ChartSetSurgery, UnionReportsAMissingChart) {
    TempDir dir;
    const std::string left = dir.file("L/"), right = dir.file("R/");
    for (const std::string& folder : {left, right}) ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    writeHalf(left, {2, 4000, 2000, 6});
    writeHalf(right, {2, 4000, 2000, 6});
    // Removing this one header from the right set must make the union report kChartHeaderMissing.
    std::remove((right + "YSChart_B_001.hdr").c_str());
    CCalibration_r calibration;
    EXPECT_EQ(calibration.ThreeDimentionChartUnion(left.c_str(), right.c_str(), dir.file("out/").c_str()),
              kChartHeaderMissing);
    // A left folder that does not exist gives kUnionBadCameraCount.
    EXPECT_EQ(calibration.ThreeDimentionChartUnion(dir.file("none/").c_str(), right.c_str(), dir.folder().c_str()),
              kUnionBadCameraCount);
}

// ---- Lens-file copies and the 2:1 resize ---------------------------------

TEST(ChartSetSurgery, LensFilesCopiedAsZeroPaddedBlocks) {
    TempDir dir;
    const std::string src = dir.file("src/"), one = dir.file("one/"), two = dir.file("two/");
    for (const std::string& folder : {src, one, two}) ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    pwtest::ChartFolderBuilder lenses(src);
    std::vector<pwtest::Bytes> files;
    for (int i = 0; i < 4; ++i) {
        // Four lens files are made: lens 1 holds 40 bytes and the others 120, each filled with the
        // byte 0x10 + i.
        files.push_back(pwtest::Bytes(i == 1 ? 40 : 120, static_cast<uint8_t>(0x10 + i)));
        lenses.file("fc_" + std::to_string(i) + ".fc", files.back());
    }
    // The expected copy is always 96 bytes. Longer files are cut to 96, and shorter ones are
    // padded with zeros.
    const auto block = [&files](int i) {
        pwtest::Bytes b(96, 0);
        std::memcpy(b.data(), files[i].data(), std::min<size_t>(96, files[i].size()));
        return b;
    };
    CCalibration_r calibration;
    // Asking for 2 lenses copies fc_0 and fc_1 and returns 0. Asking for 5 when only 4 exist
    // returns 1, and a destination folder that does not exist returns 2.
    ASSERT_EQ(calibration.copy_fc_file(2, src.c_str(), one.c_str()), 0);
    EXPECT_EQ(pwtest::readFileBytes(one + "fc_0.fc"), block(0));
    EXPECT_EQ(pwtest::readFileBytes(one + "fc_1.fc"), block(1));  // 40 bytes and 56 zeros
    EXPECT_EQ(calibration.copy_fc_file(5, src.c_str(), two.c_str()), 1);
    EXPECT_EQ(calibration.copy_fc_file(1, src.c_str(), dir.file("none/").c_str()), 2);

    // The lenses are split between the two folders: one gets lenses 0 and 2 as fc_0 and fc_1, and
    // two gets lenses 1 and 3.
    ASSERT_EQ(calibration.read_and_write_fc_file(src.c_str(), one.c_str(), two.c_str()), 0);
    EXPECT_EQ(pwtest::readFileBytes(one + "fc_1.fc"), block(2));
    EXPECT_EQ(pwtest::readFileBytes(two + "fc_0.fc"), block(1));
    EXPECT_EQ(pwtest::readFileBytes(two + "fc_1.fc"), block(3));

    // Lens 2 missing: 223, after folder1's lens 0 was written.
    std::remove((src + "fc_2.fc").c_str());
    std::remove((one + "fc_0.fc").c_str());
    // With lens 2 gone, the call still rewrites one's fc_0 from lens 0 before it reports 223.
    EXPECT_EQ(calibration.read_and_write_fc_file(src.c_str(), one.c_str(), two.c_str()), 223);
    EXPECT_EQ(pwtest::readFileBytes(one + "fc_0.fc"), block(0));
    // A missing first folder gives 222; a missing second folder gives 223, the same code as the
    // missing lens.
    EXPECT_EQ(calibration.read_and_write_fc_file(src.c_str(), dir.file("none/").c_str(), two.c_str()), 222);
    EXPECT_EQ(calibration.read_and_write_fc_file(src.c_str(), one.c_str(), dir.file("none/").c_str()), 223);
}

TEST(ChartSetSurgery, PictureResizedToTwoToOne) {
    CCalibration_r calibration;
    cv::Mat picture(800, 1000, CV_8UC3, cv::Scalar(10, 20, 30));
    // The picture, 1000 wide and 800 tall, is resized so its height is half its width, 500. A
    // uniform colour must come through unchanged.
    calibration.Resize_gaodu_2_half_of_width(picture);
    EXPECT_EQ(picture.size(), cv::Size(1000, 500));
    EXPECT_EQ(picture.at<cv::Vec3b>(250, 500), cv::Vec3b(10, 20, 30));
    cv::Mat thin(5, 1, CV_8UC1, cv::Scalar(7));
    // A picture one column wide keeps its size of 1 x 5.
    calibration.Resize_gaodu_2_half_of_width(thin);
    EXPECT_EQ(thin.size(), cv::Size(1, 5));
}

}  // namespace
