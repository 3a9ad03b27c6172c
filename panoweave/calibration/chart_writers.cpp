/* Chart files of a calibration: the binary header and data pair of a
 * nearest chart and the text forms of both chart kinds. */
#include <cstdint>
#include <string>

#include "calibration/text_values.h"
#include "metadata/work_folder.h"
#include "tables/calibration_r.h"
#include "tables/chart_records.h"
#include "tables/interface_heads.h"

namespace {

struct ChartHeader {
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(ChartHeader) == kChartHeaderBytes, "chart header is 16 bytes");

uint64_t entriesOf(const ChartHeader& h) { return chartTableBytes(h.width, h.height, 1); }

// Header lines of the text form: a title, then the four sizes.
std::string textHeader(const ChartHeader& h) {
    std::string text = "width_origin height_origin width_out,height_out Data\r\n";
    for (int32_t size : {h.srcWidth, h.srcHeight, h.width, h.height}) appendValueLine(&text, size);
    return text;
}

// Nearest form: x then y of each entry as signed 16-bit values, one a line,
// the very last without a line end.
std::string nearestText(const ChartHeader& h, const short* table) {
    std::string text = textHeader(h);
    const uint64_t values = 2 * entriesOf(h);
    text.reserve(text.size() + values * 7);
    for (uint64_t i = 0; i < values; ++i) appendValueLine(&text, table[i], i + 1 == values);
    return text;
}

// Bilinear form: three lines an entry, x and y signed and the fraction
// byte unsigned.
std::string bilinearText(const ChartHeader& h, const _Int16_2_uint8* table) {
    std::string text = textHeader(h);
    const uint64_t entries = entriesOf(h);
    text.reserve(text.size() + entries * 15);
    for (uint64_t i = 0; i < entries; ++i) {
        appendValueLine(&text, table[i].x);
        appendValueLine(&text, table[i].y);
        appendValueLine(&text, table[i].weight);
    }
    return text;
}

bool writeText(const char* folder, int index, const std::string& text) {
    const WorkPath path = WorkFolder(folder).chartText(index);
    return path.fits() && replaceWithText(path.c_str(), text);
}

bool hasTable(const ChartHeader& h, const void* table) { return table != nullptr && entriesOf(h) > 0; }

}  // namespace

void CCalibration_r::write_chartDlg(const _FinalChart_t* chart, const char* folder, int index, bool withText) {
    if (chart == nullptr) return;
    const ChartHeader header{chart->width_origin, chart->height_origin, chart->width_out, chart->height_out};
    if (!hasTable(header, chart->entries)) return;
    const auto* table = reinterpret_cast<const short*>(chart->entries);
    if (withText && !writeText(folder, index, nearestText(header, table))) return;
    const WorkFolder work(folder);
    if (replaceChartSetFile(work.nearestChartHeader(index), &header, sizeof header) != 0) return;
    replaceChartSetFile(work.nearestChartData(index), chart->entries, entriesOf(header) * kNearestEntryBytes);
}

void CCalibration_r::WriteTxt_YS(const short* table, const char* folder, int index, int srcWidth, int srcHeight,
                                 int width, int height) {
    const ChartHeader header{srcWidth, srcHeight, width, height};
    if (hasTable(header, table)) writeText(folder, index, nearestText(header, table));
}

void CCalibration_r::WriteTxt_YS(const _Int16_2_uint8* table, const char* folder, int index, int srcWidth,
                                 int srcHeight, int width, int height) {
    const ChartHeader header{srcWidth, srcHeight, width, height};
    if (hasTable(header, table)) writeText(folder, index, bilinearText(header, table));
}
