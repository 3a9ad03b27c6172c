// Chart folders for tests, written byte by byte from the file formats (not
// through the library's writers), so the library's readers are checked
// against an independent writer: chart header and data files of the
// nearest, bilinear and top-view forms, the 140-byte cylinder head, the
// 28-byte two-lens head and the sphere index set ("IF.if", "ZB.RAW",
// "INDEX.RAW"). All files are little-endian dumps.
#ifndef PANOWEAVE_TESTSUPPORT_CHART_FOLDER_BUILDER_H
#define PANOWEAVE_TESTSUPPORT_CHART_FOLDER_BUILDER_H

#include <string>
#include <vector>

#include "testsupport/camera_file_builder.h"

namespace pwtest {

// One chart entry: source column and row (x = -1: no source) and, in a
// bilinear chart, the 4-bit fractions (0..15).
struct TestChartEntry {
    int x = -1;
    int y = -1;
    int xfrac = 0;
    int yfrac = 0;
};

struct TestChart {
    int srcWidth = 0;
    int srcHeight = 0;
    int width = 0;
    int height = 0;
    std::vector<TestChartEntry> entries;  // width x height, row by row

    TestChartEntry& at(int row, int column) { return entries[static_cast<size_t>(row) * width + column]; }
    const TestChartEntry& at(int row, int column) const { return entries[static_cast<size_t>(row) * width + column]; }
};

// A chart of the given sizes whose entries all have no source.
TestChart emptyTestChart(int srcWidth, int srcHeight, int width, int height);

// Seam j of a cylinder set: column of camera j's chart, column of camera
// j+1's chart.
struct TestSeam {
    int seamA = 0;
    int seamB = 0;
};

struct TestCylinderHead {
    int count = 0;
    int width = 0;
    int height = 0;
    std::vector<TestSeam> seams;  // pair j at offset 12 + 8j; at most 16 are written
};

struct TestTwoLensHead {
    int count = 2;
    int srcWidth = 0;
    int srcHeight = 0;
    int stripWidth = 0;
    int stripHeight = 0;
    int seamA = 0;
    int seamB = 0;
};

// Sphere index chart: per output pixel the camera and its source position
// (x = -1: no source).
struct TestIndexEntry {
    int camera = 0;
    int x = -1;
    int y = -1;
};

struct TestIndexChart {
    int srcWidth = 0;
    int srcHeight = 0;
    int width = 0;
    int height = 0;
    int cameraCount = 0;
    std::vector<TestIndexEntry> entries;  // width x height, row by row
};

enum class TestChartForm { kNearest, kBilinear, kTopView };

// File bytes, from the formats.
Bytes chartHeaderBytes(const TestChart& chart);                    // 16 bytes
Bytes chartDataBytes(TestChartForm form, const TestChart& chart);  // 4 or 6 bytes an entry
Bytes cylinderHeadBytes(const TestCylinderHead& head);             // 140 bytes
Bytes twoLensHeadBytes(const TestTwoLensHead& head);               // 28 bytes
Bytes indexHeadBytes(const TestIndexChart& chart);                 // 40 bytes, zero pointer slots
Bytes indexCoordinateBytes(const TestIndexChart& chart);           // "ZB.RAW"
Bytes indexCameraBytes(const TestIndexChart& chart);               // "INDEX.RAW"

// "YSChart%03d", "YSChart_B_%03d" or "YSChart_DB_B_%03d" with ".hdr" or ".raw".
std::string chartFileName(TestChartForm form, int camera, bool data);

// Writes the files of a chart set into a folder (which must exist).
class ChartFolderBuilder {
public:
    // folder with or without its trailing '/'.
    explicit ChartFolderBuilder(const std::string& folder);

    // The folder with its trailing '/'.
    const std::string& folder() const { return folder_; }
    std::string path(const std::string& name) const { return folder_ + name; }

    void chart(TestChartForm form, int camera, const TestChart& chart) const;
    void cylinderHead(const TestCylinderHead& head) const;
    void twoLensHead(const TestTwoLensHead& head) const;
    void indexChartSet(const TestIndexChart& chart) const;
    // Any file of the folder, for damaged variants.
    void file(const std::string& name, const Bytes& bytes) const;

private:
    std::string folder_;
};

}  // namespace pwtest

#endif
