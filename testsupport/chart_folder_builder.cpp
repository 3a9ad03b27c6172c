/*
 * Turns test chart descriptions into the little-endian bytes of each chart-set file and writes
 * those bytes into a folder. Each free function encodes one file from its struct.
 * ChartFolderBuilder pairs these encoders with their file names and writes through writeFileBytes
 * under a folder it keeps with a trailing '/'. Encoders that read per-cell entries first check
 * that the vector holds exactly width × height cells.
 */
#include "testsupport/chart_folder_builder.h"

#include <cstdio>
#include <stdexcept>

namespace pwtest {
namespace {

void putLE16(Bytes& out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Writes the low four bytes, least significant first, so a negative int such as -1 comes out as FF
// FF FF FF.
void putLE32(Bytes& out, int64_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>((v >> shift) & 0xFF));
}

void putZeros(Bytes& out, size_t n) { out.insert(out.end(), n, 0); }

// Both sizes are widened before multiplying, so large charts do not overflow int.
size_t cellsOf(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height); }

// Refuses, naming `what`, a chart whose entry vector does not match its sizes, so no short or
// overlong data file is written.
void checkEntryCount(size_t entries, int width, int height, const char* what) {
    if (entries != cellsOf(width, height)) throw std::invalid_argument(std::string(what) + ": entry count");
}

}  // namespace

TestChart emptyTestChart(int srcWidth, int srcHeight, int width, int height) {
    TestChart chart{srcWidth, srcHeight, width, height, {}};
    chart.entries.resize(cellsOf(width, height));
    return chart;
}

Bytes chartHeaderBytes(const TestChart& chart) {
    Bytes out;
    for (int v : {chart.srcWidth, chart.srcHeight, chart.width, chart.height}) putLE32(out, v);
    return out;
}

Bytes chartDataBytes(TestChartForm form, const TestChart& chart) {
    checkEntryCount(chart.entries.size(), chart.width, chart.height, "chart");
    Bytes out;
    for (const TestChartEntry& e : chart.entries) {
        // No source: 0xFFFF in both coordinates, weight byte 0.
        const bool source = e.x != -1;
        putLE16(out, source ? e.x : 0xFFFF);
        putLE16(out, source ? e.y : 0xFFFF);
        // The nearest form stops at 4 bytes an entry; bilinear and top-view add the weight byte
        // and a spare byte, 6 in all.
        if (form == TestChartForm::kNearest) continue;
        // xfrac fills the high nibble and yfrac the low one; e.g. xfrac 3 and yfrac 10 give 0x3A,
        // which is why both are expected in 0..15.
        out.push_back(source ? static_cast<uint8_t>(e.xfrac << 4 | e.yfrac) : 0);
        out.push_back(0);  // spare
    }
    return out;
}

Bytes cylinderHeadBytes(const TestCylinderHead& head) {
    Bytes out;
    for (int v : {head.count, head.width, head.height}) putLE32(out, v);
    // Pair j lands at 12 + 8j, and 12 + 16 × 8 = 140, so 16 pairs fill the head exactly.
    for (size_t j = 0; j < head.seams.size() && j < 16; ++j) {
        putLE32(out, head.seams[j].seamA);
        putLE32(out, head.seams[j].seamB);
    }
    // With fewer pairs the rest is zeros; e.g. 2 seams give 12 + 16 = 28 bytes, then 112 zeros.
    putZeros(out, 140 - out.size());
    return out;
}

// Seven int32 values give the 28-byte head.
Bytes twoLensHeadBytes(const TestTwoLensHead& head) {
    Bytes out;
    for (int v : {head.count, head.srcWidth, head.srcHeight, head.stripWidth, head.stripHeight, head.seamA, head.seamB})
        putLE32(out, v);
    return out;
}

// 16 bytes of sizes, 16 zero pointer bytes, the camera count at byte 32 and 4 spare bytes make 40.
Bytes indexHeadBytes(const TestIndexChart& chart) {
    Bytes out;
    for (int v : {chart.srcWidth, chart.srcHeight, chart.width, chart.height}) putLE32(out, v);
    putZeros(out, 16);  // the two plane pointer slots
    putLE32(out, chart.cameraCount);
    putZeros(out, 4);  // spare
    return out;
}

Bytes indexCoordinateBytes(const TestIndexChart& chart) {
    checkEntryCount(chart.entries.size(), chart.width, chart.height, "index chart");
    Bytes out;
    for (const TestIndexEntry& e : chart.entries) {
        // An x of -1 masks to FF FF here as well, matching the explicit 0xFFFF of the chart data
        // files.
        putLE16(out, e.x);
        putLE16(out, e.y);
    }
    return out;
}

Bytes indexCameraBytes(const TestIndexChart& chart) {
    checkEntryCount(chart.entries.size(), chart.width, chart.height, "index chart");
    Bytes out;
    // Only the low byte of the camera number is stored.
    for (const TestIndexEntry& e : chart.entries) out.push_back(static_cast<uint8_t>(e.camera));
    return out;
}

// Any form other than nearest or bilinear takes the "DB_B" stem; e.g. bilinear, camera 7, data
// gives "YSChart_B_007.raw".
std::string chartFileName(TestChartForm form, int camera, bool data) {
    const char* stem = form == TestChartForm::kNearest    ? "YSChart%03d%s"
                       : form == TestChartForm::kBilinear ? "YSChart_B_%03d%s"
                                                          : "YSChart_DB_B_%03d%s";
    char name[64];
    std::snprintf(name, sizeof name, stem, camera, data ? ".raw" : ".hdr");
    return name;
}

ChartFolderBuilder::ChartFolderBuilder(const std::string& folder)
    : folder_(!folder.empty() && folder.back() == '/' ? folder : folder + "/") {}

// The header is written before the data is encoded, so an entry-count error leaves the header file
// behind.
void ChartFolderBuilder::chart(TestChartForm form, int camera, const TestChart& chart) const {
    file(chartFileName(form, camera, false), chartHeaderBytes(chart));
    file(chartFileName(form, camera, true), chartDataBytes(form, chart));
}

void ChartFolderBuilder::cylinderHead(const TestCylinderHead& head) const { file("IF.if", cylinderHeadBytes(head)); }

void ChartFolderBuilder::twoLensHead(const TestTwoLensHead& head) const { file("IF.if", twoLensHeadBytes(head)); }

// "IF.if" is the same name cylinderHead and twoLensHead write, so in one folder the last head
// written wins.
void ChartFolderBuilder::indexChartSet(const TestIndexChart& chart) const {
    file("IF.if", indexHeadBytes(chart));
    file("ZB.RAW", indexCoordinateBytes(chart));
    file("INDEX.RAW", indexCameraBytes(chart));
}

void ChartFolderBuilder::file(const std::string& name, const Bytes& bytes) const {
    writeFileBytes(folder_ + name, bytes);
}

}  // namespace pwtest
