// Sphere blend tables: which cameras a shared pixel takes, the weight bytes,
// the band of rows, and the file pair against bytes written from the format.
#include "tables/sphere_blend_table.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/warp_layout.h"

namespace {

using pwtest::Bytes;
using pwtest::readFileBytes;
using pwtest::TempDir;
using pwtest::writeFileBytes;

constexpr int kRows = 210;

/* Four cameras over a 12 x 210 panorama roi at (50, 20), all covering every
 * roi pixel, each with its own map shift and weight:
 * - camera 0: weight 0.5;
 * - camera 1: weight 0.999, its map x is below 1 (cannot be composed) in
 *   roi columns 0..5;
 * - camera 2: weight 1.0, its warped picture starts two columns left of roi;
 * - camera 3: weight 0.25, its mask is zero at roi pixel (2, 2). */
struct BlendRig {
    pwtest::TestWarpLayout layout{cv::Rect(50, 20, 12, kRows)};
    pwtest::IdentityFloatChart chart{80, 240};

    BlendRig() {
        const cv::Size size(12, kRows);
        layout.add({{50, 20}, size, cv::Rect({0, 0}, size), 2.25f, 3.25f, 0.5f});
        layout.add({{50, 20}, size, cv::Rect({0, 0}, size), -4.75f, 3.25f, 0.999f});
        layout.add({{48, 20}, {14, kRows}, cv::Rect(0, 0, 14, kRows), 10.25f, 3.25f, 1.0f});
        layout.add({{50, 20}, size, cv::Rect({0, 0}, size), 20.25f, 3.25f, 0.25f});
        layout.masks[3].at<uchar>(2, 2) = 0;
    }

    std::vector<_SphereRH> records(const cv::Mat& overlap) const {
        return sphereBlendRecords(overlap, layout.weights, layout.corners, layout.sizes, layout.masks, layout.roi,
                                  layout.xmaps, layout.ymaps, &chart.chart);
    }
    int save(const cv::Mat& overlap, const std::string& dir, int firstRow, int lastRow, bool flip) const {
        return SaveSphereRongHe(overlap, layout.weights, layout.corners, layout.sizes, layout.masks, layout.roi,
                                layout.xmaps, layout.ymaps, &chart.chart, dir.c_str(), firstRow, lastRow, flip);
    }
    // The slot camera k gives roi pixel p, from the layout's maps.
    _SphereRHSlot slot(int k, cv::Point p, int8_t weight) const {
        const cv::Vec2f m = layout.mapAt(k, p);
        const cv::Vec2s lens = pwtest::identityUnion(chart.chart, m[0], m[1]);
        return {lens[0], lens[1], static_cast<uint8_t>(k), weight};
    }
};

cv::Mat overlapWith(const std::vector<std::pair<cv::Point, int>>& values) {
    cv::Mat overlap(kRows, 12, CV_8U, cv::Scalar(0));
    for (const auto& v : values) overlap.at<uchar>(v.first) = static_cast<uchar>(v.second);
    return overlap;
}

_SphereRH record(int x, int y, std::vector<_SphereRHSlot> slots) {
    _SphereRH r = GenEmptySphereRH_t();
    r.x = static_cast<int16_t>(x);
    r.y = static_cast<int16_t>(y);
    r.n = static_cast<uint8_t>(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) r.slots[i] = slots[i];
    return r;
}

// A record as the file holds it, written field by field, little-endian.
void appendRecordBytes(Bytes& out, const _SphereRH& r) {
    auto put16 = [&out](int v) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    };
    put16(r.x);
    put16(r.y);
    out.push_back(r.n);
    out.push_back(0);
    for (const _SphereRHSlot& s : r.slots) {
        put16(s.x);
        put16(s.y);
        out.push_back(s.camera);
        out.push_back(static_cast<uint8_t>(s.weight));
    }
}

Bytes fileBytesOf(const std::vector<_SphereRH>& records) {
    Bytes bytes;
    for (const _SphereRH& r : records) appendRecordBytes(bytes, r);
    return bytes;
}

Bytes int32Bytes(int32_t v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

::testing::AssertionResult sameRecords(const std::vector<_SphereRH>& actual, const std::vector<_SphereRH>& expected) {
    if (fileBytesOf(actual) == fileBytesOf(expected)) return ::testing::AssertionSuccess();
    auto& failure = ::testing::AssertionFailure() << actual.size() << " records, expected " << expected.size();
    for (const _SphereRH& r : actual) {
        failure << "\n  (" << r.x << ", " << r.y << ") n " << int(r.n) << ":";
        for (const _SphereRHSlot& s : r.slots)
            failure << " [cam " << int(s.camera) << " (" << s.x << ", " << s.y << ") w " << int(s.weight) << "]";
    }
    return failure;
}

using pwtest::pathExists;

TEST(SphereBlendTable, EmptyRecordIsAllZero) {
    const _SphereRH r = GenEmptySphereRH_t();
    const Bytes zero(24, 0);
    EXPECT_EQ(std::memcmp(&r, zero.data(), 24), 0);
}

TEST(SphereBlendTable, WeightBytes) {
    const struct {
        float weight;
        int byte;
    } cases[] = {{0.5f, 64}, {0.999f, 127}, {1.0f, 127}, {0.f, 0},   {1.f / 128, 1},
                 {0.01f, 1}, {1.5f, 127},   {3.0f, 127}, {-0.5f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) EXPECT_EQ(sphereBlendWeightByte(c.weight), c.byte) << c.weight;
}

TEST(SphereBlendTable, SharedPixelsTakeTheLowestCamerasThatCompose) {
    const BlendRig rig;
    const cv::Mat overlap = overlapWith({{{8, 0}, 60},
                                         {{2, 0}, 60},
                                         {{8, 1}, 90},
                                         {{2, 1}, 90},
                                         {{2, 2}, 90},
                                         {{0, 3}, 30},
                                         {{1, 3}, 120},
                                         {{2, 3}, 61},
                                         {{3, 3}, 255}});
    const std::vector<_SphereRH> expected = {
        // Camera 1 cannot be composed at column 2: cameras 0 and 2.
        record(2, 0, {rig.slot(0, {2, 0}, 64), rig.slot(2, {2, 0}, 127)}),
        // All four cover column 8: the lowest two.
        record(8, 0, {rig.slot(0, {8, 0}, 64), rig.slot(1, {8, 0}, 127)}),
        record(2, 1, {rig.slot(0, {2, 1}, 64), rig.slot(2, {2, 1}, 127), rig.slot(3, {2, 1}, 32)}),
        record(8, 1, {rig.slot(0, {8, 1}, 64), rig.slot(1, {8, 1}, 127), rig.slot(2, {8, 1}, 127)}),
        // (2, 2) needs three, but camera 1 fails and camera 3's mask is zero there: no record.
        // 30, 120, 61 and 255 are not shared-pixel values.
    };
    EXPECT_TRUE(sameRecords(rig.records(overlap), expected));
    // The slot positions are the maps' positions rounded: camera 2 starts two columns left of roi.
    EXPECT_EQ(expected[0].slots[1].x, 2 + 2 + 10);
    EXPECT_EQ(expected[0].slots[1].y, 3);
}

TEST(SphereBlendTable, BandRowsAndFlip) {
    const BlendRig rig;
    std::vector<std::pair<cv::Point, int>> values;
    for (int row : {99, 100, 150, 199, 200}) values.push_back({{8, row}, 60});
    const cv::Mat overlap = overlapWith(values);
    const std::vector<_SphereRH> all = rig.records(overlap);
    ASSERT_EQ(all.size(), 5u);
    auto rowsOf = [](const std::vector<_SphereRH>& records) {
        std::vector<int> rows;
        for (const _SphereRH& r : records) rows.push_back(r.y);
        return rows;
    };
    EXPECT_EQ(rowsOf(sphereBlendBandRecords(all, {100, 199, false})), (std::vector<int>{0, 50, 99}));
    EXPECT_EQ(rowsOf(sphereBlendBandRecords(all, {100, 199, true})), (std::vector<int>{99, 49, 0}));
    EXPECT_TRUE(sphereBlendBandRecords(all, {201, 300, false}).empty());

    // Through the files: the band's records, flipped, are what the folder holds.
    const TempDir dir;
    EXPECT_EQ(rig.save(overlap, dir.folder(), 100, 199, true), 3);
    EXPECT_EQ(readFileBytes(dir.file("NumOfLinerRH.reld")), int32Bytes(3));
    EXPECT_EQ(readFileBytes(dir.file("DataOfLinerRH.reld")),
              fileBytesOf(sphereBlendBandRecords(all, {100, 199, true})));
}

TEST(SphereBlendTable, InputThatCannotMakeATableWritesNothing) {
    const BlendRig rig;
    const cv::Mat overlap = overlapWith({{{8, 0}, 60}});
    const TempDir dir;
    // An overlap picture that is not 8-bit single channel.
    cv::Mat wide;
    overlap.convertTo(wide, CV_16U);
    EXPECT_EQ(SaveSphereRongHe(wide, rig.layout.weights, rig.layout.corners, rig.layout.sizes, rig.layout.masks,
                               rig.layout.roi, rig.layout.xmaps, rig.layout.ymaps, &rig.chart.chart,
                               dir.folder().c_str(), 0, kRows - 1, false),
              kSphereBlendBadInput);
    // A weight matrix of another size than its camera's mask.
    std::vector<cv::Mat> weights = rig.layout.weights;
    weights[2] = cv::Mat(5, 5, CV_32F, cv::Scalar(0.5));
    EXPECT_EQ(SaveSphereRongHe(overlap, weights, rig.layout.corners, rig.layout.sizes, rig.layout.masks, rig.layout.roi,
                               rig.layout.xmaps, rig.layout.ymaps, &rig.chart.chart, dir.folder().c_str(), 0, kRows - 1,
                               false),
              kSphereBlendBadInput);
    // More weights than cameras in the layout.
    weights = rig.layout.weights;
    weights.push_back(weights[0]);
    EXPECT_EQ(SaveSphereRongHe(overlap, weights, rig.layout.corners, rig.layout.sizes, rig.layout.masks, rig.layout.roi,
                               rig.layout.xmaps, rig.layout.ymaps, &rig.chart.chart, dir.folder().c_str(), 0, kRows - 1,
                               false),
              kSphereBlendBadInput);
    // No chart.
    EXPECT_EQ(SaveSphereRongHe(overlap, rig.layout.weights, rig.layout.corners, rig.layout.sizes, rig.layout.masks,
                               rig.layout.roi, rig.layout.xmaps, rig.layout.ymaps, nullptr, dir.folder().c_str(), 0,
                               kRows - 1, false),
              kSphereBlendBadInput);
    EXPECT_TRUE(dir.fileNames().empty());
}

TEST(SphereBlendTable, UnwritableFolderIsReported) {
    // A table whose files cannot be written is not reported as written.
    const BlendRig rig;
    const cv::Mat overlap = overlapWith({{{8, 0}, 60}});
    const TempDir dir;
    EXPECT_EQ(rig.save(overlap, dir.folder() + "missing/", 0, kRows - 1, false), kSphereBlendNotWritten);
    ASSERT_EQ(mkdir(dir.file("DataOfLinerRH.reld").c_str(), 0755), 0);
    EXPECT_EQ(rig.save(overlap, dir.folder(), 0, kRows - 1, false), kSphereBlendNotWritten);
}

// Three records with every field set, as a table.
std::vector<_SphereRH> threeRecords() {
    return {record(1, 2, {{10, 11, 0, 64}, {-3, 300, 2, 127}}),
            record(7999, 3999, {{1, 1, 1, 0}, {2, 2, 3, 1}, {32767, -32768, 255, 100}}),
            record(-1, 0, {{5, 6, 4, 127}, {7, 8, 15, 0}})};
}

TEST(SphereBlendFiles, ThreeRecordsWriteAndReadBack) {
    const TempDir dir;
    std::vector<_SphereRH> records = threeRecords();
    const _SphereRHAndInt table{records.data(), 3};
    WriteSphereRHAndInt_t(&table, dir.folder().c_str());
    EXPECT_EQ(readFileBytes(dir.file("NumOfLinerRH.reld")), int32Bytes(3));
    const Bytes data = readFileBytes(dir.file("DataOfLinerRH.reld"));
    ASSERT_EQ(data.size(), 72u);
    EXPECT_EQ(data, fileBytesOf(records));
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"DataOfLinerRH.reld", "NumOfLinerRH.reld"}));

    _SphereRHAndInt read{nullptr, 0};
    readSphereRHAndInt_t(dir.folder().c_str(), &read);
    ASSERT_EQ(read.count, 3);
    ASSERT_NE(read.records, nullptr);
    EXPECT_EQ(std::memcmp(read.records, records.data(), 72), 0);
    delete[] read.records;

    // The folder without its separator names the same files.
    _SphereRHAndInt again{nullptr, 0};
    readSphereRHAndInt_t(dir.path().c_str(), &again);
    EXPECT_EQ(again.count, 3);
    delete[] again.records;
}

TEST(SphereBlendFiles, EmptyTable) {
    const TempDir dir;
    const _SphereRHAndInt empty{nullptr, 0};
    WriteSphereRHAndInt_t(&empty, dir.folder().c_str());
    EXPECT_EQ(readFileBytes(dir.file("NumOfLinerRH.reld")), int32Bytes(0));
    EXPECT_TRUE(pathExists(dir.file("DataOfLinerRH.reld")));
    EXPECT_TRUE(readFileBytes(dir.file("DataOfLinerRH.reld")).empty());
    _SphereRH sentinel[1];
    _SphereRHAndInt read{sentinel, 9};
    readSphereRHAndInt_t(dir.folder().c_str(), &read);
    EXPECT_EQ(read.records, nullptr);
    EXPECT_EQ(read.count, 0);
}

// A damaged or incomplete file pair: the caller's record is left as it was.
struct DamagedPair {
    const char* what;
    const Bytes* count;  // null: no count file
    const Bytes* data;   // null: no data file
};

TEST(SphereBlendFiles, DamagedPairsLeaveTheRecordAlone) {
    const Bytes records = fileBytesOf(threeRecords());
    const Bytes three = int32Bytes(3), negative = int32Bytes(-1), huge = int32Bytes(INT32_MAX);
    const Bytes shortCount(three.begin(), three.begin() + 3), shortData(records.begin(), records.end() - 1);
    Bytes longData = records;
    longData.push_back(0);
    const Bytes empty;
    const DamagedPair cases[] = {
        {"no count file", nullptr, &records},
        {"count file of 3 bytes", &shortCount, &records},
        {"no data file", &three, nullptr},
        {"data file one byte short", &three, &shortData},
        {"data file one byte long", &three, &longData},
        {"negative count", &negative, &empty},
        {"count far beyond the data", &huge, &records},
    };
    for (const DamagedPair& c : cases) {
        const TempDir dir;
        if (c.count) writeFileBytes(dir.file("NumOfLinerRH.reld"), *c.count);
        if (c.data) writeFileBytes(dir.file("DataOfLinerRH.reld"), *c.data);
        _SphereRH sentinel[1];
        _SphereRHAndInt table{sentinel, 77};
        readSphereRHAndInt_t(dir.folder().c_str(), &table);
        EXPECT_EQ(table.records, sentinel) << c.what;
        EXPECT_EQ(table.count, 77) << c.what;
        // A cleared record stays an empty table.
        _SphereRHAndInt cleared{nullptr, 0};
        readSphereRHAndInt_t(dir.folder().c_str(), &cleared);
        EXPECT_EQ(cleared.records, nullptr) << c.what;
        EXPECT_EQ(cleared.count, 0) << c.what;
    }
}

TEST(SphereBlendFiles, FolderTooLongForThePathBuffers) {
    // A real folder whose path, with the file names, does not fit 512 bytes.
    const TempDir base;
    std::string folder = base.path();
    while (folder.size() < 520) {
        folder += "/" + std::string(100, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    folder += "/";
    std::vector<_SphereRH> records = threeRecords();
    const _SphereRHAndInt table{records.data(), 3};
    WriteSphereRHAndInt_t(&table, folder.c_str());
    EXPECT_FALSE(pathExists(folder + "NumOfLinerRH.reld"));
    EXPECT_FALSE(pathExists(folder + "DataOfLinerRH.reld"));

    writeFileBytes(folder + "NumOfLinerRH.reld", int32Bytes(3));
    writeFileBytes(folder + "DataOfLinerRH.reld", fileBytesOf(records));
    _SphereRH sentinel[1];
    _SphereRHAndInt read{sentinel, 5};
    readSphereRHAndInt_t(folder.c_str(), &read);
    EXPECT_EQ(read.records, sentinel);
    EXPECT_EQ(read.count, 5);
}

TEST(SphereBlendFiles, MissingFolderAndNullArguments) {
    const TempDir dir;
    std::vector<_SphereRH> records = threeRecords();
    const _SphereRHAndInt table{records.data(), 3};
    WriteSphereRHAndInt_t(&table, (dir.folder() + "missing/").c_str());
    WriteSphereRHAndInt_t(nullptr, dir.folder().c_str());
    const _SphereRHAndInt negative{records.data(), -2};
    WriteSphereRHAndInt_t(&negative, dir.folder().c_str());
    const _SphereRHAndInt noRecords{nullptr, 3};
    WriteSphereRHAndInt_t(&noRecords, dir.folder().c_str());
    EXPECT_TRUE(dir.fileNames().empty());
    readSphereRHAndInt_t(dir.folder().c_str(), nullptr);
    readSphereRHAndInt_t(nullptr, nullptr);
}

TEST(SphereBlendFiles, DataFileNotWritten) {
    // The data file's place is taken by a folder: the count file is written,
    // the data file is not, and the reader refuses the mismatched pair.
    const TempDir dir;
    ASSERT_EQ(mkdir(dir.file("DataOfLinerRH.reld").c_str(), 0755), 0);
    std::vector<_SphereRH> records = threeRecords();
    const _SphereRHAndInt table{records.data(), 3};
    WriteSphereRHAndInt_t(&table, dir.folder().c_str());
    EXPECT_EQ(readFileBytes(dir.file("NumOfLinerRH.reld")), int32Bytes(3));
    _SphereRHAndInt read{nullptr, 0};
    readSphereRHAndInt_t(dir.folder().c_str(), &read);
    EXPECT_EQ(read.records, nullptr);
    EXPECT_EQ(read.count, 0);
}

}  // namespace
