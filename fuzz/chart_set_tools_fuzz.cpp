// libFuzzer target: the chart-set tools on damaged sets. The input's first
// 140 bytes become the set's "IF.if" (read as a cylinder or a two-lens head)
// and the first 44 its "IF_DB.if"; the rest is split in two, each half a
// bilinear chart (16 header bytes, then its data) and a top-view chart. The
// resolution changes, the stereo union of the set with itself and the band
// cuts and row-spread bound of the charts read back must neither crash nor
// read out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/chart_set_resolution.h"
#include "tables/chart_surgery.h"

namespace {

constexpr size_t kHeadBytes = 140;
// Small new sizes keep every resampled chart small whatever the head says.
constexpr int kNewWidth = 64;

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

// Chart i's header and data from bytes.
bool writeChart(const std::string& folder, const char* stem, int i, const uint8_t* data, size_t size) {
    const size_t header = size < 16 ? size : 16;
    char name[64];
    std::snprintf(name, sizeof name, "%s%03d", stem, i);
    return writeFile(folder + name + ".hdr", data, header) &&
           writeFile(folder + name + ".raw", data + header, size - header);
}

bool writeSet(const std::string& folder, const uint8_t* data, size_t size) {
    const size_t head = size < kHeadBytes ? size : kHeadBytes;
    if (!writeFile(folder + "IF.if", data, head) || !writeFile(folder + "IF_DB.if", data, head < 44 ? head : 44))
        return false;
    const size_t rest = size - head, first = rest / 2;
    const uint8_t* charts = data + head;
    for (const char* stem : {"YSChart_B_", "YSChart_DB_B_"})
        if (!writeChart(folder, stem, 0, charts, first) || !writeChart(folder, stem, 1, charts + first, rest - first))
            return false;
    return true;
}

// Band cuts with seams taken from the head's bytes, and the row-spread bound.
void cutCharts(const std::string& folder, const uint8_t* data, size_t size) {
    _FinalChartXiShuAndZuoBiao_t charts[2] = {}, cut[2] = {};
    if (read_pfinalChart(&charts[0], folder.c_str(), 0, 1) == 0 &&
        read_pfinalChart(&charts[1], folder.c_str(), 1, 1) == 0) {
        std::vector<int> seams(4, 0);
        std::memcpy(seams.data(), data, size < 16 ? size : 16);
        if (TiquPart_360(2, seams, charts, cut)) FreefinalChart(cut, 2);
        FixChart_48(&charts[0]);
        std::vector<int> rows(seams.begin(), seams.end());
        _FinalChartXiShuAndZuoBiao_t kept{};
        if (DeleteSeveralHang(rows, &charts[1], &kept)) FreefinalChart(&kept, 1);
    }
    FreefinalChart(charts, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string set = scratchFolder(), out = scratchFolder() + "out/";
    static const bool made = [&out] {
        CCalibration_r::CreateNecessaryFolder(out.c_str());
        return true;
    }();
    (void)made;
    if (!writeSet(set, data, size)) return 0;
    SuoFang2TouChart_outReso(set.c_str(), out.c_str(), kNewWidth);
    SuoFang2TouChart_outReso_Way2(set.c_str(), out.c_str(), kNewWidth);
    SuoFang2TouChart_InputReso(set.c_str(), out.c_str(), 40, 30);
    SuoFang2TouChart_InputReso_Way2(set.c_str(), out.c_str(), 40, 30);
    SuoFang_FixTop_outReso(set.c_str(), out.c_str(), kNewWidth);
    CCalibration_r calibration;
    calibration.ThreeDimentionChartUnion(set.c_str(), set.c_str(), out.c_str());
    cutCharts(set, data, size);
    return 0;
}
