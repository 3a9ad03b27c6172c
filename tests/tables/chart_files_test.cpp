// Chart files and set heads against the independent chart-folder builder.
#include "tables/chart_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "tables/calibration_r.h"
#include "tables/interface_heads.h"
#include "tables/stitch_handles.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;
using pwtest::ChartFolderBuilder;
using pwtest::readFileBytes;
using pwtest::TempDir;
using pwtest::TestChart;
using pwtest::TestChartForm;

using pwtest::pathExists;

// Reads a 32-bit value in host byte order from any offset; memcpy avoids an unaligned or
// type-punned load. The caller keeps offset + 4 within the bytes.
int32_t int32At(const Bytes& bytes, size_t offset) {
    int32_t v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// An 8 x 4 chart of a 64 x 48 source: entries with and without a source and
// every fraction, so each byte of an entry is checked.
TestChart sampleChart(int width = 8, int height = 4) {
    // Cells the loop skips keep what emptyTestChart gives them; the checks below read x == -1 as
    // an entry with no source.
    TestChart chart = pwtest::emptyTestChart(64, 48, width, height);
    // Every cell with (r + c) % 5 == 2 is skipped, e.g. (0, 2) and (1, 1). Cell (1, 3) gets x 22,
    // y 12, fractions 11 and 10. For the default 8 x 4 size, x stays at most 50 and y at most 34,
    // below 64 and 48, and each fraction stays within 0..15.
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            if ((r + c) % 5 != 2) chart.at(r, c) = {1 + c * 7, 1 + r * 11, (r * width + c) % 16, (r + 3 * c) % 16};
    return chart;
}

// The four header fields of either record.
template <class Chart>
void expectHeaderEquals(const Chart& read, const TestChart& chart) {
    // Both record types use these four field names, so one template covers them.
    EXPECT_EQ(read.width_origin, chart.srcWidth);
    EXPECT_EQ(read.height_origin, chart.srcHeight);
    EXPECT_EQ(read.width_out, chart.width);
    EXPECT_EQ(read.height_out, chart.height);
}

// The record read back equals the test chart, entry by entry.
void expectBilinearEquals(const _FinalChartXiShuAndZuoBiao_t& read, const TestChart& chart) {
    expectHeaderEquals(read, chart);
    // ASSERT returns from the helper before a null table could be indexed.
    ASSERT_NE(read.entries, nullptr);
    for (size_t i = 0; i < chart.entries.size(); ++i) {
        const pwtest::TestChartEntry& e = chart.entries[i];
        const _Int16_2_uint8& r = read.entries[i];
        EXPECT_EQ(r.x, e.x) << i;
        // Without a source the read y must be -1, whatever y the test entry holds.
        EXPECT_EQ(r.y, e.x == -1 ? -1 : e.y) << i;
        // The weight byte packs xfrac in the high nibble and yfrac in the low one: fractions 11
        // and 10 give 0xBA, 186. An entry with no source gives 0.
        EXPECT_EQ(r.weight, e.x == -1 ? 0 : e.xfrac << 4 | e.yfrac) << i;
        // The spare byte is expected to be zero for every entry.
        EXPECT_EQ(r.spare, 0) << i;
    }
}

void expectNearestEquals(const _FinalChart_t& read, const TestChart& chart) {
    expectHeaderEquals(read, chart);
    ASSERT_NE(read.entries, nullptr);
    for (size_t i = 0; i < chart.entries.size(); ++i) {
        const pwtest::TestChartEntry& e = chart.entries[i];
        // A nearest entry is two values, x then y; without a source both are 0xFFFF. An 8 x 4
        // chart therefore reads back as 64 values.
        EXPECT_EQ(read.entries[2 * i], e.x == -1 ? 0xFFFF : e.x) << i;
        EXPECT_EQ(read.entries[2 * i + 1], e.x == -1 ? 0xFFFF : e.y) << i;
    }
}

TEST(ChartFileRoundTrip, BilinearChartReadsBackAndWritesTheSameBytes) {
    TempDir dir, written;
    const TestChart chart = sampleChart();
    const ChartFolderBuilder builder(dir.path());
    builder.chart(TestChartForm::kBilinear, 0, chart);
    // The header is four 32-bit fields, 16 bytes; the table is 8 x 4 = 32 entries of 6 bytes, 192.
    EXPECT_EQ(readFileBytes(dir.file("YSChart_B_000.hdr")).size(), 16u);
    EXPECT_EQ(readFileBytes(dir.file("YSChart_B_000.raw")).size(), 192u);

    _FinalChartXiShuAndZuoBiao_t read{};
    // Load flag 1 reads the table as well as the header.
    ASSERT_EQ(read_pfinalChart(&read, dir.folder().c_str(), 0, 1), 0);
    expectBilinearEquals(read, chart);

    // Written back by the library: the builder's bytes.
    ASSERT_TRUE(write_chartXishuDlg(&read, written.path().c_str(), 7));
    EXPECT_EQ(readFileBytes(written.file("YSChart_B_007.hdr")), readFileBytes(dir.file("YSChart_B_000.hdr")));
    EXPECT_EQ(readFileBytes(written.file("YSChart_B_007.raw")), readFileBytes(dir.file("YSChart_B_000.raw")));
    // Freeing one record drops its table and clears the header, as the two checks show.
    FreefinalChart(&read, 1);
    EXPECT_EQ(read.entries, nullptr);
    EXPECT_EQ(read.width_out, 0);

    // Any load flag other than 1 gives the header and no table.
    for (int load : {0, 2}) {
        _FinalChartXiShuAndZuoBiao_t head{};
        // Load flags 0 and 2 fill only the header and leave entries null, so nothing needs freeing
        // here.
        ASSERT_EQ(read_pfinalChart(&head, dir.path().c_str(), 0, load), 0);
        EXPECT_EQ(head.width_out, 8);
        EXPECT_EQ(head.height_out, 4);
        EXPECT_EQ(head.width_origin, 64);
        EXPECT_EQ(head.entries, nullptr);
    }
}

TEST(ChartFileRoundTrip, NearestAndTopViewCharts) {
    TempDir dir, written;
    const TestChart chart = sampleChart();
    const ChartFolderBuilder builder(dir.path());
    // Nearest chart 3 and top chart 1 share one folder; each form has its own file names.
    builder.chart(TestChartForm::kNearest, 3, chart);
    builder.chart(TestChartForm::kTopView, 1, chart);
    // 32 entries of 4 bytes each.
    EXPECT_EQ(readFileBytes(dir.file("YSChart003.raw")).size(), 128u);

    _FinalChart_t nearest{};
    // Without a load flag the nearest reader still loads the table, as the entry check shows.
    ASSERT_EQ(read_pfinalChart(&nearest, dir.folder().c_str(), 3), 0);
    expectNearestEquals(nearest, chart);
    _FinalChart_t copy{};
    // The copy gets its own table with equal contents, so each record is freed on its own.
    ASSERT_TRUE(CopyFinalChart_t(&nearest, &copy));
    EXPECT_NE(copy.entries, nearest.entries);
    expectNearestEquals(copy, chart);
    FreefinalChart(&nearest, 1);
    FreefinalChart(&copy, 1);

    _FinalChartXiShuAndZuoBiao_t top{};
    // The top-view reader fills the same record type as the bilinear reader and is checked entry
    // by entry the same way.
    ASSERT_EQ(read_DB_pfinalChart(&top, dir.folder().c_str(), 1), 0);
    expectBilinearEquals(top, chart);
    _FinalChartXiShuAndZuoBiao_t topCopy{};
    ASSERT_TRUE(CopyFinalChart_t(&top, &topCopy));
    // The copy, not the record first read, is written, so the byte check also covers
    // CopyFinalChart_t for this record type.
    ASSERT_TRUE(write_DB_chartXishuDlg(&topCopy, written.folder().c_str(), 1));
    EXPECT_EQ(readFileBytes(written.file("YSChart_DB_B_001.raw")), readFileBytes(dir.file("YSChart_DB_B_001.raw")));
    EXPECT_EQ(readFileBytes(written.file("YSChart_DB_B_001.hdr")), readFileBytes(dir.file("YSChart_DB_B_001.hdr")));
    // pair holds copies of top and topCopy, pointers included; freeing through pair releases both
    // tables, so top and topCopy must not be freed again afterwards.
    _FinalChartXiShuAndZuoBiao_t pair[2] = {top, topCopy};
    FreefinalChart(pair, 2);
}

// A damaged chart, one fault per case, for each form: the code, whether the
// header reached the record and what table it holds.
TEST(ChartFileRoundTrip, DamagedChartsGiveTheirCodes) {
    // kNone: entries stays null; kZeros: a table of width x height zeroed entries; kWhole: the
    // chart read back in full.
    enum class Table { kNone, kZeros, kWhole };
    struct Case {
        const char* what;
        std::vector<int> header;  // empty: no ".hdr"
        int dataBytesMissing;     // bytes cut from the ".raw"; -1: no ".raw"; -2: 10 bytes more
        int result;
        bool headerStored;
        Table table;
    };
    // Every faulty header, sizes past the limits included, gives kChartHeaderMissing and keeps
    // width and height at 12345. A missing data file keeps the header and gives a zeroed table,
    // while a short one keeps the header and gives no table.
    const Case cases[] = {
        {"whole", {64, 48, 8, 4}, 0, 0, true, Table::kWhole},
        {"longer data file", {64, 48, 8, 4}, -2, 0, true, Table::kWhole},
        {"no header", {}, 0, kChartHeaderMissing, false, Table::kNone},
        {"15-byte header", {64, 48, 8}, 0, kChartHeaderMissing, false, Table::kNone},
        {"width 0", {64, 48, 0, 4}, 0, kChartHeaderMissing, false, Table::kNone},
        {"height -1", {64, 48, 8, -1}, 0, kChartHeaderMissing, false, Table::kNone},
        {"source width 0", {0, 48, 8, 4}, 0, kChartHeaderMissing, false, Table::kNone},
        {"no data file", {64, 48, 8, 4}, -1, kChartDataMissing, true, Table::kZeros},
        {"data one byte short", {64, 48, 8, 4}, 1, kChartDataMissing, true, Table::kNone},
        // Sizes beyond the largest chart the system makes (chart_records.h).
        {"width 32769", {64, 48, 32769, 1}, 0, kChartHeaderMissing, false, Table::kNone},
        {"height 32769", {64, 48, 1, 32769}, 0, kChartHeaderMissing, false, Table::kNone},
        {"16384 x 8193 entries without data file", {64, 48, 16384, 8193}, -1, kChartHeaderMissing, false, Table::kNone},
        {"source width 32769", {32769, 48, 8, 4}, 0, kChartHeaderMissing, false, Table::kNone},
        {"source height -48", {64, -48, 8, 4}, 0, kChartHeaderMissing, false, Table::kNone},
        {"65536 x 65536: 0 in 32-bit", {64, 48, 65536, 65536}, -1, kChartHeaderMissing, false, Table::kNone},
        {"100000 x 100000 over a small data file",
         {64, 48, 100000, 100000},
         0,
         kChartHeaderMissing,
         false,
         Table::kNone},
        {"2^31 - 1 square without data file",
         {64, 48, 0x7FFFFFFF, 0x7FFFFFFF},
         -1,
         kChartHeaderMissing,
         false,
         Table::kNone},
    };
    const TestChart chart = sampleChart();
    // Every case runs for all three forms.
    for (TestChartForm form : {TestChartForm::kNearest, TestChartForm::kBilinear, TestChartForm::kTopView}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " form " + std::to_string(static_cast<int>(form)));
            TempDir dir;
            const ChartFolderBuilder builder(dir.path());
            Bytes header;
            // Each header value becomes four bytes, least significant first; 64, for example,
            // gives 40 00 00 00 in hex.
            for (int v : c.header)
                header.insert(header.end(), {Bytes::value_type(v & 0xFF), Bytes::value_type((v >> 8) & 0xFF),
                                             Bytes::value_type((v >> 16) & 0xFF), Bytes::value_type((v >> 24) & 0xFF)});
            // Three values give 12 bytes; padding to 15 makes a header one byte short of the 16 a
            // whole header has.
            if (header.size() == 12) header.resize(15);
            // false names the header file and true the data file, both for chart 0 of this form.
            if (!header.empty()) builder.file(pwtest::chartFileName(form, 0, false), header);
            Bytes data = pwtest::chartDataBytes(form, chart);
            // A positive count trims the table, -2 appends 10 bytes of 0x77, and -1 writes no data
            // file at all.
            if (c.dataBytesMissing > 0) data.resize(data.size() - c.dataBytesMissing);
            if (c.dataBytesMissing == -2) data.resize(data.size() + 10, 0x77);
            if (c.dataBytesMissing != -1) builder.file(pwtest::chartFileName(form, 0, true), data);

            // Bytes per entry, matching the 128- and 192-byte tables of an 8 x 4 chart.
            const int entryBytes = form == TestChartForm::kNearest ? 4 : 6;
            // The record starts with 12345 in all four header fields, so any field the reader
            // leaves alone still holds it afterwards.
            const int32_t sentinel = 12345;
            int32_t width = sentinel, height = sentinel;
            const void* entries = nullptr;
            int result;
            if (form == TestChartForm::kNearest) {
                _FinalChart_t read{sentinel, sentinel, sentinel, sentinel, nullptr};
                result = read_pfinalChart(&read, dir.folder().c_str(), 0);
                width = read.width_out, height = read.height_out, entries = read.entries;
                if (c.table == Table::kWhole) expectNearestEquals(read, chart);
            } else {
                _FinalChartXiShuAndZuoBiao_t read{sentinel, sentinel, sentinel, sentinel, nullptr};
                // Bilinear reads with load flag 1; top view has its own reader.
                result = form == TestChartForm::kBilinear ? read_pfinalChart(&read, dir.folder().c_str(), 0, 1)
                                                          : read_DB_pfinalChart(&read, dir.folder().c_str(), 0);
                width = read.width_out, height = read.height_out, entries = read.entries;
                if (c.table == Table::kWhole) expectBilinearEquals(read, chart);
            }
            EXPECT_EQ(result, c.result);
            // When the header is stored, the record holds the file's width and height, e.g. 8 and
            // 4; otherwise 12345 remains.
            EXPECT_EQ(width, c.headerStored ? c.header[2] : sentinel);
            EXPECT_EQ(height, c.headerStored ? c.header[3] : sentinel);
            EXPECT_EQ(entries != nullptr, c.table != Table::kNone);
            if (c.table == Table::kZeros) {
                // With no data file an 8 x 4 chart gives 8 * 4 * 6 = 192 zero bytes for bilinear
                // and top view, and 128 for nearest; the size_t cast keeps the product out of int
                // arithmetic.
                const Bytes zeros(static_cast<size_t>(width) * height * entryBytes, 0);
                EXPECT_EQ(std::memcmp(entries, zeros.data(), zeros.size()), 0);
            }
            // One untyped pointer lets the same call release the table of every form.
            mem_free(const_cast<void*>(entries));
        }
    }
}

TEST(ChartFileRoundTrip, WritersRefuseEmptyChartsAndPathsThatDoNotFit) {
    TempDir dir;
    _FinalChartXiShuAndZuoBiao_t none{64, 48, 8, 4, nullptr};
    // A record with a null table is refused, and the folder stays empty.
    EXPECT_FALSE(write_chartXishuDlg(&none, dir.path().c_str(), 0));
    EXPECT_TRUE(dir.fileNames().empty());
    _FinalChartXiShuAndZuoBiao_t chart{};
    // The comma operator runs the builder first, then the read whose result is checked.
    ASSERT_EQ((pwtest::ChartFolderBuilder(dir.path()).chart(TestChartForm::kBilinear, 0, sampleChart()),
               read_pfinalChart(&chart, dir.path().c_str(), 0, 1)),
              0);
    // 600 characters plus a slash do not fit the path the library composes, so the writer and the
    // reader both fail.
    const std::string tooLong = std::string(600, 'x') + "/";
    EXPECT_FALSE(write_chartXishuDlg(&chart, tooLong.c_str(), 0));
    // The folder named missing does not exist, so the files cannot be created.
    EXPECT_FALSE(write_chartXishuDlg(&chart, dir.file("missing").c_str(), 0));
    _FinalChartXiShuAndZuoBiao_t other{};
    EXPECT_EQ(read_pfinalChart(&other, tooLong.c_str(), 0, 1), kChartHeaderMissing);
    FreefinalChart(&chart, 1);
}

// n must not exceed the size of bytes.
Bytes firstBytes(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

// The cylinder head with its seam pair j at offset 12 + 8j.
TEST(ChartFileHeads, CylinderHeadLayoutAndCounts) {
    TempDir dir;
    const CylinderSeam seams[3] = {{300, 20}, {310, 22}, {320, 24}};
    // Three seams are given, but the strip form with count 3 stores only the first two pairs, as
    // the checks below show.
    ASSERT_EQ(writeCylinderHead(dir.path().c_str(), makeCylinderHead(CylinderHeadForm::kStrip, 3, 900, 400, seams)), 0);
    const Bytes strip = readFileBytes(dir.file("IF.if"));
    // 12 bytes of count, width and height, plus 16 seam pairs of 8 bytes: 12 + 128 = 140.
    ASSERT_EQ(strip.size(), 140u);
    EXPECT_EQ(int32At(strip, 0), 3);
    EXPECT_EQ(int32At(strip, 4), 900);
    EXPECT_EQ(int32At(strip, 8), 400);
    EXPECT_EQ(int32At(strip, 12), 300);
    EXPECT_EQ(int32At(strip, 16), 20);
    EXPECT_EQ(int32At(strip, 20), 310);
    EXPECT_EQ(int32At(strip, 24), 22);
    // From offset 28, after pairs 0 and 1, all 112 bytes are zero.
    EXPECT_EQ(Bytes(strip.begin() + 28, strip.end()), Bytes(112, 0));
    EXPECT_EQ(strip, pwtest::cylinderHeadBytes({3, 900, 400, {{300, 20}, {310, 22}}}));

    // A ring of 16 cameras fills every pair; written by the builder, read by the library.
    pwtest::TestCylinderHead ring{16, 8000, 4000, {}};
    // Pair j holds 500 + j and 10 + j, so pair 15 sits at offset 12 + 8 * 15 = 132, the last 8
    // bytes of the file.
    for (int j = 0; j < 16; ++j) ring.seams.push_back({500 + j, 10 + j});
    ChartFolderBuilder(dir.path()).cylinderHead(ring);
    CylinderHead read{};
    ASSERT_EQ(readCylinderHead(dir.path().c_str(), &read), 0);
    EXPECT_EQ(read.count, 16);
    EXPECT_EQ(read.width, 8000);
    EXPECT_EQ(read.height, 4000);
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(read.seams[j].seamA, 500 + j);
        EXPECT_EQ(read.seams[j].seamB, 10 + j);
    }
    interFaceCyc_ handle{};
    ASSERT_EQ(read_interFaceCyc(dir.path().c_str(), &handle), 0);
    // The handle's head must equal the head read directly, byte for byte.
    EXPECT_EQ(std::memcmp(&handle.head, &read, sizeof read), 0);
    TempDir again;
    // Writing back what was read gives the builder's file again.
    ASSERT_EQ(writeCylinderHead(again.path().c_str(), read), 0);
    EXPECT_EQ(readFileBytes(again.file("IF.if")), readFileBytes(dir.file("IF.if")));

    // "YueSu": the height is half the width.
    const CylinderHead halfHigh = makeCylinderHead(CylinderHeadForm::kRingHalfWidthHigh, 2, 7681, 999, seams);
    // 7681 / 2 in integer division is 3840; the height of 999 that was passed is not used.
    EXPECT_EQ(halfHigh.height, 3840);
    EXPECT_EQ(halfHigh.seams[1].seamA, 310);
    // With count 2 only seams 0 and 1 are taken, and the third pair stays zero.
    EXPECT_EQ(halfHigh.seams[2].seamA, 0);
}

TEST(ChartFileHeads, BadHeadsGiveTheirCodes) {
    struct Case {
        const char* what;
        Bytes file;  // empty: no "IF.if"
        int result;
    };
    // A count outside 1..16 or a file shorter than 140 bytes gives kHeadShort, and a missing file
    // gives kHeadNotOpened; a count of 1 with no seams reads.
    const Case cases[] = {
        {"no head", {}, kHeadNotOpened},
        {"count 0", pwtest::cylinderHeadBytes({0, 800, 400, {}}), kHeadShort},
        {"count 17", pwtest::cylinderHeadBytes({17, 800, 400, {}}), kHeadShort},
        {"count -1", pwtest::cylinderHeadBytes({-1, 800, 400, {}}), kHeadShort},
        {"100 bytes", firstBytes(pwtest::cylinderHeadBytes({2, 800, 400, {}}), 100), kHeadShort},
        {"count 1", pwtest::cylinderHeadBytes({1, 800, 400, {}}), 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (!c.file.empty()) ChartFolderBuilder(dir.path()).file("IF.if", c.file);
        CylinderHead head{};
        // -7 marks an untouched record: only a successful read replaces it with 800.
        head.width = -7;
        EXPECT_EQ(readCylinderHead(dir.path().c_str(), &head), c.result) << c.what;
        EXPECT_EQ(head.width, c.result == 0 ? 800 : -7) << c.what;
        unsigned char buffer[140];
        // The byte-buffer reader gives the same code for every case.
        EXPECT_EQ(read_intergerUniversal(dir.path().c_str(), buffer, 140), c.result) << c.what;
    }
    // The writers refuse a count outside 1..16 and write nothing.
    TempDir dir;
    CylinderHead tooMany{};
    tooMany.count = 17;
    EXPECT_EQ(writeCylinderHead(dir.path().c_str(), tooMany), kHeadShort);
    // The 140-byte writer applies the same count check.
    EXPECT_EQ(write_intergerUniversal(dir.path().c_str(), &tooMany, 140), kHeadShort);
    EXPECT_TRUE(dir.fileNames().empty());
    // A ring head of one camera is given a null seam array.
    const CylinderHead one = makeCylinderHead(CylinderHeadForm::kRing, 1, 10, 5, nullptr);
    // A folder that does not exist, or a path that does not fit, gives kHeadNotCreated.
    EXPECT_EQ(writeCylinderHead(dir.file("missing").c_str(), one), kHeadNotCreated);
    EXPECT_EQ(writeCylinderHead((std::string(600, 'x') + "/").c_str(), one), kHeadNotCreated);
    // Reading through the overlong path gives kHeadNotOpened, not kHeadShort.
    EXPECT_EQ(readCylinderHead((std::string(600, 'x') + "/").c_str(), &tooMany), kHeadNotOpened);
}

TEST(ChartFileHeads, TwoLensAndTopViewHeads) {
    TempDir dir;
    // Seven values, 28 bytes on disk.
    const pwtest::TestTwoLensHead two{2, 3000, 3000, 6199, 1800, 3000, 400};
    ChartFolderBuilder(dir.path()).twoLensHead(two);
    EXPECT_EQ(readFileBytes(dir.file("IF.if")).size(), 28u);
    TwoLensHead read{};
    ASSERT_EQ(readTwoLensHead(dir.path().c_str(), &read), 0);
    EXPECT_EQ(read.srcWidth, 3000);
    EXPECT_EQ(read.stripWidth, 6199);
    EXPECT_EQ(read.stripHeight, 1800);
    EXPECT_EQ(read.seamA, 3000);
    EXPECT_EQ(read.seamB, 400);
    TempDir again;
    ASSERT_EQ(writeTwoLensHead(again.path().c_str(), read), 0);
    // The library's bytes equal the builder's encoding of the same values.
    EXPECT_EQ(readFileBytes(again.file("IF.if")), pwtest::twoLensHeadBytes(two));
    read.count = 0;
    // A count of 0 is refused by the writer.
    EXPECT_EQ(writeTwoLensHead(again.path().c_str(), read), kHeadShort);

    // The zenith head: the first 44 bytes of the zenith record, 1 or 2 top charts.
    _ForDingBu2MuPinjie zenith{};
    zenith.cameraCount = 2;
    zenith.angleSpan = 30;
    zenith.mapWidth = 8000;
    zenith.mapHeight = 336;
    // Only the first kZenithHeadBytes, 44 bytes, of the record go to IF_DB.if, a file apart from
    // IF.if.
    ASSERT_EQ(write_DB_intergerUniversal(dir.path().c_str(), &zenith, kZenithHeadBytes), 0);
    EXPECT_EQ(readFileBytes(dir.file("IF_DB.if")).size(), 44u);
    _ForDingBu2MuPinjie back{};
    ASSERT_EQ(read_DB_intergerUniversal(dir.path().c_str(), &back, kZenithHeadBytes), 0);
    EXPECT_EQ(back.mapWidth, 8000);
    EXPECT_EQ(back.mapHeight, 336);
    zenith.cameraCount = 3;
    // A camera count of 3 is refused on writing.
    EXPECT_EQ(write_DB_intergerUniversal(dir.path().c_str(), &zenith, kZenithHeadBytes), kHeadShort);
    Bytes three = readFileBytes(dir.file("IF_DB.if"));
    // With byte 0 set to 3, the reader refuses the file just as the writer refused a count of 3.
    three[0] = 3;
    ChartFolderBuilder(dir.path()).file("IF_DB.if", three);
    EXPECT_EQ(read_DB_intergerUniversal(dir.path().c_str(), &back, kZenithHeadBytes), kHeadShort);
    // The second folder holds only IF.if, so the zenith head cannot be opened.
    EXPECT_EQ(read_DB_intergerUniversal(again.path().c_str(), &back, kZenithHeadBytes), kHeadNotOpened);
}

pwtest::TestIndexChart sampleIndexChart() {
    // Source 320 x 240, a 6 x 3 chart of 18 cells, 5 cameras.
    pwtest::TestIndexChart chart{320, 240, 6, 3, 5, {}};
    // One entry per cell; every fourth entry (i = 3, 7, 11, 15) carries -1 in its second field.
    for (int i = 0; i < 18; ++i) chart.entries.push_back({i % 5, i % 4 == 3 ? -1 : 10 + i, 20 + 2 * i});
    return chart;
}

TEST(ChartFileHeads, SphereIndexSetRoundTripsWithZeroPointerSlots) {
    TempDir dir, written;
    const pwtest::TestIndexChart chart = sampleIndexChart();
    ChartFolderBuilder(dir.path()).indexChartSet(chart);
    _FinalChartImgIndex_t read{};
    // Head, coordinate plane and camera plane are all present here, and the read succeeds.
    ASSERT_TRUE(read_5Cams_Sphere360(dir.path().c_str(), &read));
    EXPECT_EQ(read.srcWidth, 320);
    EXPECT_EQ(read.srcHeight, 240);
    EXPECT_EQ(read.width, 6);
    EXPECT_EQ(read.height, 3);
    EXPECT_EQ(read.cameraCount, 5);
    for (size_t i = 0; i < chart.entries.size(); ++i) {
        // The coordinate plane holds two values per cell, x then y; the camera plane holds one.
        EXPECT_EQ(read.coordinates[2 * i], chart.entries[i].x);
        EXPECT_EQ(read.coordinates[2 * i + 1], chart.entries[i].y);
        EXPECT_EQ(read.cameras[i], chart.entries[i].camera);
    }
    // The record in memory holds its plane pointers; the file gets zeros there.
    ASSERT_TRUE(write_5Cams_Sphere360(written.path().c_str(), &read));
    const Bytes head = readFileBytes(written.file("IF.if"));
    EXPECT_EQ(head, pwtest::indexHeadBytes(chart));
    // Those pointer slots span bytes 16 to 31 of the 40-byte head.
    EXPECT_EQ(Bytes(head.begin() + 16, head.begin() + 32), Bytes(16, 0));
    EXPECT_EQ(readFileBytes(written.file("ZB.RAW")), pwtest::indexCoordinateBytes(chart));
    EXPECT_EQ(readFileBytes(written.file("INDEX.RAW")), pwtest::indexCameraBytes(chart));
    // delete_Ceng frees the planes and nulls coordinates; a null record is accepted too.
    delete_Ceng(&read);
    EXPECT_EQ(read.coordinates, nullptr);
    delete_Ceng(nullptr);
}

TEST(ChartFileHeads, IncompleteSphereIndexSets) {
    struct Case {
        const char* what;
        const char* removed;  // file left out
        int cut;              // bytes cut from that file instead of leaving it out
        bool read;            // the record was filled
        bool coordinatesRead, camerasRead;
    };
    // A missing or short head fills nothing. A missing ZB.RAW still leaves a record with both
    // planes zeroed, and a missing INDEX.RAW keeps the coordinates; any short plane file leaves no
    // table. Every case reports failure.
    const Case cases[] = {
        {"no head", "IF.if", 0, false, false, false},        {"39-byte head", "IF.if", 1, false, false, false},
        {"no ZB.RAW", "ZB.RAW", 0, true, false, false},      {"short ZB.RAW", "ZB.RAW", 1, false, false, false},
        {"no INDEX.RAW", "INDEX.RAW", 0, true, true, false}, {"short INDEX.RAW", "INDEX.RAW", 5, false, false, false},
    };
    const pwtest::TestIndexChart chart = sampleIndexChart();
    for (const Case& c : cases) {
        TempDir dir;
        const ChartFolderBuilder builder(dir.path());
        builder.indexChartSet(chart);
        // A cut of 0 deletes the file; otherwise it is rewritten that many bytes shorter.
        if (c.cut == 0) {
            std::remove(dir.file(c.removed).c_str());
        } else {
            Bytes bytes = readFileBytes(dir.file(c.removed));
            bytes.resize(bytes.size() - c.cut);
            builder.file(c.removed, bytes);
        }
        _FinalChartImgIndex_t read{};
        EXPECT_FALSE(read_5Cams_Sphere360(dir.path().c_str(), &read)) << c.what;
        // A non-null coordinate plane marks a filled record.
        EXPECT_EQ(read.coordinates != nullptr, c.read) << c.what;
        if (!c.read) continue;
        EXPECT_EQ(read.width, 6) << c.what;
        // A plane not read is all zeros: every pixel points at (0, 0) of camera 0.
        for (size_t i = 0; i < chart.entries.size(); ++i) {
            // Only x of each coordinate pair is compared.
            EXPECT_EQ(read.coordinates[2 * i], c.coordinatesRead ? chart.entries[i].x : 0) << c.what;
            EXPECT_EQ(read.cameras[i], c.camerasRead ? chart.entries[i].camera : 0) << c.what;
        }
        delete_Ceng(&read);
    }
}

TEST(ChartFileHeads, SphereIndexHeadsThatAreRefused) {
    struct Case {
        const char* what;
        int srcWidth, width, height, cameras;
    };
    // Each case changes one head field; the 40000 x 40000 case has 1.6e9 cells.
    const Case cases[] = {
        {"width 0", 320, 0, 3, 5},
        {"height -2", 320, 6, -2, 5},
        {"source width 0", 0, 6, 3, 5},
        {"no cameras", 320, 6, 3, 0},
        {"17 cameras", 320, 6, 3, 17},
        {"planes beyond 2 GiB", 320, 40000, 40000, 5},
        // Beyond the largest chart the system makes (chart_records.h).
        {"width 32769", 320, 32769, 1, 5},
        {"16384 x 8193 cells", 320, 16384, 8193, 5},
        {"source width 32769", 32769, 6, 3, 5},
        {"65536 x 65536: 0 in 32-bit", 320, 65536, 65536, 5},
    };
    for (const Case& c : cases) {
        TempDir dir;
        pwtest::TestIndexChart chart = sampleIndexChart();
        chart.srcWidth = c.srcWidth;
        chart.width = c.width;
        chart.height = c.height;
        chart.cameraCount = c.cameras;
        ChartFolderBuilder(dir.path()).file("IF.if", pwtest::indexHeadBytes(chart));
        _FinalChartImgIndex_t read{};
        read.width = 99;
        // A refused head leaves the record as it was: width stays 99 and no plane is allocated.
        EXPECT_FALSE(read_5Cams_Sphere360(dir.path().c_str(), &read)) << c.what;
        EXPECT_EQ(read.width, 99) << c.what;
        EXPECT_EQ(read.coordinates, nullptr) << c.what;
    }
}

TEST(ChartFileHeads, DeleteBigChartStopsAtTheFirstFileThatStays) {
    TempDir empty;
    ChartFolderBuilder(empty.path()).chart(TestChartForm::kBilinear, 0, sampleChart());
    // The folder holds only chart 0's two files and no head; the call returns 1 and removes
    // nothing.
    EXPECT_EQ(cppInterface::Delete_big_chart(empty.path().c_str(), 2), 1);
    EXPECT_EQ(empty.fileNames().size(), 2u);  // nothing removed

    TempDir partial;
    const ChartFolderBuilder builder(partial.path());
    builder.cylinderHead({2, 100, 50, {}});
    builder.chart(TestChartForm::kBilinear, 0, sampleChart());
    // Chart 1 has a 4-byte data file and no header.
    builder.file("YSChart_B_001.raw", Bytes(4, 1));
    // The head and chart 0's files are removed, chart 1's lone data file stays, and the call
    // returns 21.
    EXPECT_EQ(cppInterface::Delete_big_chart(partial.path().c_str(), 2), 21);
    EXPECT_EQ(partial.fileNames(), std::vector<std::string>{"YSChart_B_001.raw"});

    builder.cylinderHead({2, 100, 50, {}});
    builder.chart(TestChartForm::kBilinear, 0, sampleChart());
    // Asked for one chart, the call removes the head and chart 0's files and returns 0; the stray
    // data file is untouched.
    EXPECT_EQ(cppInterface::Delete_big_chart(partial.path().c_str(), 1), 0);
    EXPECT_EQ(partial.fileNames(), std::vector<std::string>{"YSChart_B_001.raw"});

    builder.cylinderHead({2, 100, 50, {}});
    builder.file("YSChart_B_000.hdr", Bytes(16, 1));
    // With chart 0's data file absent, the call returns 30 and again leaves only the stray data
    // file.
    EXPECT_EQ(cppInterface::Delete_big_chart(partial.path().c_str(), 1), 30);
    EXPECT_EQ(partial.fileNames(), std::vector<std::string>{"YSChart_B_001.raw"});
}

TEST(ChartFileCopy, CopiesExactlyAndLeavesADestinationAloneOnFailure) {
    TempDir dir;
    Bytes source(250);
    // Byte i is i * 13 + 1 truncated to 8 bits.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 13 + 1);
    pwtest::writeFileBytes(dir.file("a.bin"), source);
    EXPECT_EQ(ReldCopyFileBaseCLangue(dir.file("a.bin").c_str(), dir.file("b.bin").c_str()), 0);
    EXPECT_EQ(readFileBytes(dir.file("b.bin")), source);

    pwtest::writeFileBytes(dir.file("empty"), {});
    // An empty source copies to an empty file.
    EXPECT_EQ(ReldCopyFileBaseCLangue(dir.file("empty").c_str(), dir.file("empty copy").c_str()), 0);
    EXPECT_TRUE(readFileBytes(dir.file("empty copy")).empty());

    // 1 marks a source that cannot be read and 2 a destination that cannot be written; null paths
    // give the same codes.
    EXPECT_EQ(ReldCopyFileBaseCLangue(dir.file("none").c_str(), dir.file("b.bin").c_str()), 1);
    EXPECT_EQ(ReldCopyFileBaseCLangue(dir.file("a.bin").c_str(), dir.file("no/such/folder").c_str()), 2);
    EXPECT_EQ(ReldCopyFileBaseCLangue(nullptr, dir.file("b.bin").c_str()), 1);
    EXPECT_EQ(ReldCopyFileBaseCLangue(dir.file("a.bin").c_str(), nullptr), 2);
    // A folder cannot be read as a file: the destination keeps its bytes.
    EXPECT_EQ(ReldCopyFileBaseCLangue(dir.path().c_str(), dir.file("b.bin").c_str()), 1);
    EXPECT_EQ(readFileBytes(dir.file("b.bin")), source);
    // No file named b.bin.partial is left behind.
    EXPECT_FALSE(pathExists(dir.file("b.bin.partial")));
}

}  // namespace
