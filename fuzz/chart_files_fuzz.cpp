// libFuzzer target: the chart-set readers on arbitrary bytes. The input's
// first 16 bytes become a chart header and the rest its data file, for the
// nearest, bilinear and top-view forms; the whole input becomes each "IF.if"
// head (cylinder, two-lens, sphere index, with the bytes after the 40-byte
// sphere head as both its plane files) and the zenith head. Header sizes are
// the input's bytes as they stand, any int32: a header beyond the largest
// chart must be refused and one within it over data files shorter than it
// says must have nothing allocated (run with -malloc_limit_mb). What is read
// lies within the largest chart; a chart that reads back whole is written
// again and must give the same bytes.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "tables/chart_files.h"
#include "tables/interface_heads.h"
#include "tables/stitch_handles.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

Bytes readFile(const std::string& path) {
    Bytes bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
    std::fclose(file);
    return bytes;
}

// A bilinear chart that read back whole is written again: the header and
// the table's bytes of the data file come back.
void expectSameBytes(const _FinalChartXiShuAndZuoBiao_t& chart, const uint8_t* data, size_t size) {
    const std::string out = scratchFolder() + "out/";
    if (!write_chartXishuDlg(&chart, out.c_str(), 0)) std::abort();
    const size_t bytes = static_cast<size_t>(chart.width_out) * chart.height_out * 6;
    const Bytes header = readFile(out + "YSChart_B_000.hdr"), table = readFile(out + "YSChart_B_000.raw");
    if (header.size() != 16 || std::memcmp(header.data(), data, 16) != 0 || table.size() != bytes ||
        std::memcmp(table.data(), data + 16, bytes) != 0)
        std::abort();
}

void readCharts(const uint8_t* data, size_t size) {
    const std::string folder = scratchFolder();
    const size_t headerBytes = size < 16 ? size : 16;
    for (const char* stem : {"YSChart000", "YSChart_B_000", "YSChart_DB_B_000"}) {
        if (!writeFile(folder + stem + ".hdr", data, headerBytes) ||
            !writeFile(folder + stem + ".raw", data + headerBytes, size - headerBytes))
            return;
    }
    _FinalChart_t nearest{};
    if (read_pfinalChart(&nearest, folder.c_str(), 0) == 0) {
        if (!chartSizeFits(nearest.width_out, nearest.height_out)) std::abort();
        // The whole table is there: touch its last entry.
        volatile uint16_t last = nearest.entries[static_cast<size_t>(nearest.width_out) * nearest.height_out * 2 - 1];
        (void)last;
    }
    FreefinalChart(&nearest, 1);
    _FinalChartXiShuAndZuoBiao_t bilinear{}, top{}, head{};
    if (read_pfinalChart(&bilinear, folder.c_str(), 0, 1) == 0) expectSameBytes(bilinear, data, size);
    read_DB_pfinalChart(&top, folder.c_str(), 0);
    if (read_pfinalChart(&head, folder.c_str(), 0, 0) == 0 &&
        (head.entries != nullptr || !chartSizeFits(head.width_out, head.height_out)))
        std::abort();
    FreefinalChart(&bilinear, 1);
    FreefinalChart(&top, 1);
}

void readHeads(const uint8_t* data, size_t size) {
    const std::string folder = scratchFolder();
    if (!writeFile(folder + "IF.if", data, size) || !writeFile(folder + "IF_DB.if", data, size)) return;
    CylinderHead cylinder{};
    if (readCylinderHead(folder.c_str(), &cylinder) == 0 &&
        (cylinder.count < 1 || cylinder.count > 16 || !chartSizeFits(cylinder.width, cylinder.height)))
        std::abort();
    TwoLensHead two{};
    if (readTwoLensHead(folder.c_str(), &two) == 0 && !chartSizeFits(two.stripWidth, two.stripHeight)) std::abort();
    _ForDingBu2MuPinjie zenith{};
    if (read_DB_intergerUniversal(folder.c_str(), &zenith, kZenithHeadBytes) == 0 &&
        (zenith.cameraCount < 1 || zenith.cameraCount > kZenithTopCharts))
        std::abort();
    const size_t planes = size > 40 ? size - 40 : 0;
    if (!writeFile(folder + "ZB.RAW", data + size - planes, planes) ||
        !writeFile(folder + "INDEX.RAW", data + size - planes, planes))
        return;
    _FinalChartImgIndex_t index{};
    if (read_5Cams_Sphere360(folder.c_str(), &index) || index.coordinates != nullptr) {
        if (!chartSizeFits(index.width, index.height)) std::abort();
        const size_t cells = static_cast<size_t>(index.width) * index.height;
        volatile int last = index.coordinates[2 * cells - 1] + index.cameras[cells - 1];
        (void)last;
    }
    delete_Ceng(&index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int outFolder = mkdir((scratchFolder() + "out").c_str(), 0755);
    (void)outFolder;
    if (size > (1u << 20)) return 0;
    readCharts(data, size);
    readHeads(data, size);
    return 0;
}
