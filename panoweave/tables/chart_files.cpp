// Chart files (see chart_files.h).
#include "tables/chart_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "metadata/whole_file.h"
#include "metadata/work_folder.h"
#include "tables/calibration_r.h"
#include "tables/interface_heads.h"

namespace {

// The header and data files of one chart form.
struct ChartForm {
    // Pointers to WorkFolder members. (work.*form.header)(index) gives the header path of chart
    // index, and the data path is formed the same way.
    WorkPath (WorkFolder::*header)(int) const;
    WorkPath (WorkFolder::*data)(int) const;
    int entryBytes;
};
constexpr ChartForm kNearestForm{&WorkFolder::nearestChartHeader, &WorkFolder::nearestChartData, kNearestEntryBytes};
constexpr ChartForm kBilinearForm{&WorkFolder::bilinearChartHeader, &WorkFolder::bilinearChartData,
                                  kBilinearEntryBytes};
// The top view shares the bilinear 6-byte entry; only its file names differ.
constexpr ChartForm kTopViewForm{&WorkFolder::topChartHeader, &WorkFolder::topChartData, kBilinearEntryBytes};

struct ChartHeader {
    // The field order is the file's layout: four int32 values read and written as one 16-byte
    // block.
    int32_t srcWidth, srcHeight, width, height;

    // Sizes of a chart the system could have made (chart_records.h).
    bool valid() const { return chartSourceFits(srcWidth, srcHeight) && chartSizeFits(width, height); }
};
// Because of this, reading sizeof header bytes fills exactly the file's header and nothing more.
static_assert(sizeof(ChartHeader) == kChartHeaderBytes, "chart header is 16 bytes");

template <class Chart>
ChartHeader headerOf(const Chart& chart) {
    return {chart.width_origin, chart.height_origin, chart.width_out, chart.height_out};
}

template <class Chart>
void storeHeader(Chart* chart, const ChartHeader& header) {
    chart->width_origin = header.srcWidth;
    chart->height_origin = header.srcHeight;
    chart->width_out = header.width;
    chart->height_out = header.height;
}

// The entry table of a chart as it comes from a data file: read whole when
// the file holds the header's bytes, the specified zero table when there is
// no file, nothing when it is short.
struct LoadedTable {
    // Null when the data file was short or a table could not be allocated.
    void* entries;
    // False for the zero table given when the file is missing, so the caller still reports
    // kChartDataMissing.
    bool complete;
};

// bytes comes from the checked header. A path that does not fit is treated like a file that cannot
// be opened.
LoadedTable loadTable(const WorkPath& path, uint64_t bytes) {
    void* table = nullptr;
    const FileIoResult read = path.fits() ? pw_allocateAndReadFileHead(path.c_str(), bytes,
                                                                       [&table](size_t size) {
                                                                           // The allocator records what it hands out in table,
                                                                           // so the buffer can be freed if the read then fails.
                                                                           table = allocateChartTable(size);
                                                                           return static_cast<unsigned char*>(table);
                                                                       })
                                          : FileIoResult::kNotOpened;
    if (read == FileIoResult::kOk) return {table, true};
    mem_free(table);
    // Only a missing file gets a replacement table. A short or otherwise failed read returns a
    // null table.
    if (read == FileIoResult::kNotOpened) return {allocateChartTable(bytes), false};
    return {nullptr, false};
}

template <class Chart, class Entry>
int readChart(Chart* chart, const char* folder, int index, const ChartForm& form, bool loadData) {
    if (chart == nullptr) return kChartHeaderMissing;
    const WorkFolder work(folder);
    const WorkPath headerPath = (work.*form.header)(index);
    ChartHeader header{};
    // The header is checked before anything is stored or allocated, so on failure the caller's
    // record is untouched.
    if (!headerPath.fits() || pw_readFileHead(headerPath.c_str(), &header, sizeof header) != FileIoResult::kOk ||
        !header.valid())
        return kChartHeaderMissing;
    storeHeader(chart, header);
    // Any table pointer the record held before is overwritten here without being freed. A caller
    // reusing a record frees it first, for example with FreefinalChart.
    chart->entries = nullptr;
    // In header-only mode the call succeeds with a null table.
    if (!loadData) return 0;
    const LoadedTable table =
        loadTable((work.*form.data)(index), chartTableBytes(header.width, header.height, form.entryBytes));
    chart->entries = static_cast<Entry*>(table.entries);
    return table.complete ? 0 : kChartDataMissing;
}

template <class Chart>
int writeChart(const Chart* chart, const char* folder, int index, const ChartForm& form) {
    // Checked on the record itself, before any file is touched.
    if (chart == nullptr || chart->entries == nullptr || !headerOf(*chart).valid()) return kHeadNotCreated;
    const WorkFolder work(folder);
    const ChartHeader header = headerOf(*chart);
    // The header is written first. If it fails, its code is returned and the data file is not
    // attempted.
    if (const int code = replaceChartSetFile((work.*form.header)(index), &header, sizeof header)) return code;
    return replaceChartSetFile((work.*form.data)(index), chart->entries,
                               chartTableBytes(header.width, header.height, form.entryBytes));
}

template <class Chart>
void freeCharts(Chart* charts, int n) {
    if (charts == nullptr) return;
    for (int i = 0; i < n; ++i) {
        mem_free(charts[i].entries);
        // Zeroing the whole record clears its sizes and the entries pointer, so the record no
        // longer points at the freed table.
        std::memset(static_cast<void*>(&charts[i]), 0, sizeof charts[i]);
    }
}

template <class Chart, class Entry>
bool copyChart(const Chart* src, Chart* dst, int entryBytes) {
    if (src == nullptr || dst == nullptr) return false;
    // The header is copied even when the table copy later fails. dst then has a null table.
    storeHeader(dst, headerOf(*src));
    dst->entries = nullptr;
    if (src->entries == nullptr) return true;
    // Sized from src's width_out and height_out, so src's table must hold that many bytes.
    const uint64_t bytes = chartTableBytes(src->width_out, src->height_out, entryBytes);
    auto* copy = static_cast<Entry*>(allocateChartTable(bytes));
    if (copy == nullptr) return false;
    std::memcpy(copy, src->entries, static_cast<size_t>(bytes));
    dst->entries = copy;
    return true;
}

// Cells of the planes of an index chart whose head the system could have
// made; 0 otherwise.
uint64_t indexPlaneCells(const _FinalChartImgIndex_t& head) {
    // These are the header checks of ChartHeader::valid, plus a camera count of 1 to
    // kMaxChartCameras. A count of 0 cells marks an unusable head.
    const bool sound = chartSourceFits(head.srcWidth, head.srcHeight) && chartSizeFits(head.width, head.height) &&
                       head.cameraCount >= 1 && head.cameraCount <= kMaxChartCameras;
    // One byte per cell gives the number of cells. The coordinate plane needs 4 bytes per cell
    // (two int16 values).
    return sound ? chartTableBytes(head.width, head.height, 1) : 0;
}

FileIoResult fileHolds(const WorkPath& path, uint64_t bytes) {
    return path.fits() ? pw_fileHolds(path.c_str(), bytes) : FileIoResult::kNotOpened;
}

// Reads a plane file whole into plane; a missing or short file leaves it zero.
bool readPlane(const WorkPath& path, void* plane, uint64_t bytes) {
    const FileIoResult read =
        path.fits() ? pw_readFileHead(path.c_str(), plane, static_cast<size_t>(bytes)) : FileIoResult::kNotOpened;
    // A short read may have filled part of the plane, so the whole plane is zeroed again. A
    // missing file leaves the plane as it was allocated.
    if (read == FileIoResult::kShort) std::memset(plane, 0, static_cast<size_t>(bytes));
    return read == FileIoResult::kOk;
}

// A path that does not fit, or a failed remove, both count as not removed.
bool removed(const WorkPath& path) { return path.fits() && std::remove(path.c_str()) == 0; }

// Name of the file a copy is written to before it is renamed into place.
std::string partialPath(const char* path) { return std::string(path) + ".partial"; }

bool renameIntoPlace(const std::string& partial, const char* path) {
    if (std::rename(partial.c_str(), path) == 0) return true;
    // On a failed rename the partial file is removed, and the destination keeps whatever it held
    // before.
    std::remove(partial.c_str());
    return false;
}

}  // namespace

int read_pfinalChart(_FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index, int loadRaw) {
    // Only a loadRaw of exactly 1 loads the data table.
    return readChart<_FinalChartXiShuAndZuoBiao_t, _Int16_2_uint8>(chart, folder, index, kBilinearForm, loadRaw == 1);
}

int read_pfinalChart(_FinalChart_t* chart, const char* folder, int index) {
    return readChart<_FinalChart_t, uint16_t>(chart, folder, index, kNearestForm, true);
}

int read_DB_pfinalChart(_FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index) {
    return readChart<_FinalChartXiShuAndZuoBiao_t, _Int16_2_uint8>(chart, folder, index, kTopViewForm, true);
}

bool write_chartXishuDlg(const _FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index) {
    return writeChart(chart, folder, index, kBilinearForm) == 0;
}

bool write_DB_chartXishuDlg(const _FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index) {
    return writeChart(chart, folder, index, kTopViewForm) == 0;
}

int writeBilinearChartFiles(const _FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index) {
    return writeChart(chart, folder, index, kBilinearForm);
}

int writeTopChartFiles(const _FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index) {
    return writeChart(chart, folder, index, kTopViewForm);
}

int writeNearestChartFiles(const _FinalChart_t* chart, const char* folder, int index) {
    return writeChart(chart, folder, index, kNearestForm);
}

void FreefinalChart(_FinalChart_t* charts, int n) { freeCharts(charts, n); }

void FreefinalChart(_FinalChartXiShuAndZuoBiao_t* charts, int n) { freeCharts(charts, n); }

void freeChartTable(_FinalChartXiShuAndZuoBiao_t* chart) {
    if (chart == nullptr) return;
    mem_free(chart->entries);
    chart->entries = nullptr;
}

bool CopyFinalChart_t(const _FinalChart_t* src, _FinalChart_t* dst) {
    return copyChart<_FinalChart_t, uint16_t>(src, dst, kNearestEntryBytes);
}

bool CopyFinalChart_t(const _FinalChartXiShuAndZuoBiao_t* src, _FinalChartXiShuAndZuoBiao_t* dst) {
    return copyChart<_FinalChartXiShuAndZuoBiao_t, _Int16_2_uint8>(src, dst, kBilinearEntryBytes);
}

bool write_5Cams_Sphere360(const char* dir, const _FinalChartImgIndex_t* chart) {
    if (chart == nullptr || chart->coordinates == nullptr || chart->cameras == nullptr) return false;
    const uint64_t cells = chartTableBytes(chart->width, chart->height, 1);
    // A cell count of zero, or a source size below 1, stops the write before any file is written.
    if (cells == 0 || chart->srcWidth < 1 || chart->srcHeight < 1) return false;
    _FinalChartImgIndex_t head = *chart;
    // The pointers and the spare word are cleared in the copy, so the 40-byte block written to
    // IF.if holds no memory addresses.
    head.coordinates = nullptr;
    head.cameras = nullptr;
    head.spare = 0;
    const WorkFolder work(dir);
    // The && chain writes the head, then the coordinates, then the cameras, and stops at the first
    // failure.
    return replaceChartSetFile(work.chartSetHead(), &head, sizeof head) == 0 &&
           replaceChartSetFile(work.indexChartCoordinates(), chart->coordinates, cells * 4) == 0 &&
           replaceChartSetFile(work.indexChartCameras(), chart->cameras, cells) == 0;
}

bool read_5Cams_Sphere360(const char* dir, _FinalChartImgIndex_t* chart) {
    if (chart == nullptr) return false;
    const WorkFolder work(dir);
    const WorkPath headPath = work.chartSetHead();
    _FinalChartImgIndex_t head{};
    if (!headPath.fits() || pw_readFileHead(headPath.c_str(), &head, sizeof head) != FileIoResult::kOk) return false;
    const uint64_t cells = indexPlaneCells(head);
    if (cells == 0) return false;
    // A plane file that is there but shorter than the head says is damage,
    // found before the planes are allocated.
    const WorkPath coordinatesPath = work.indexChartCoordinates(), camerasPath = work.indexChartCameras();
    const FileIoResult coordinatesFile = fileHolds(coordinatesPath, cells * 4);
    // A missing plane file is allowed here; only one that is there but too short stops the read.
    if (coordinatesFile == FileIoResult::kShort || fileHolds(camerasPath, cells) == FileIoResult::kShort) return false;
    void* coordinates = allocateChartTable(cells * 4);
    void* cameras = allocateChartTable(cells);
    // If either allocation fails, both are released, so nothing stays allocated.
    if (coordinates == nullptr || cameras == nullptr) {
        mem_free(coordinates);
        mem_free(cameras);
        return false;
    }
    head.coordinates = static_cast<int16_t*>(coordinates);
    head.cameras = static_cast<uint8_t*>(cameras);
    *chart = head;
    // When ZB.RAW is not complete, the && stops here and neither plane is read.
    return coordinatesFile == FileIoResult::kOk && readPlane(coordinatesPath, coordinates, cells * 4) &&
           readPlane(camerasPath, cameras, cells);
}

void delete_Ceng(_FinalChartImgIndex_t* chart) {
    if (chart == nullptr) return;
    mem_free(chart->coordinates);
    mem_free(chart->cameras);
    chart->coordinates = nullptr;
    chart->cameras = nullptr;
}

int ReldCopyFileBaseCLangue(const char* source, const char* destination) {
    enum { kSourceNotOpened = 1, kDestinationNotWritten = 2, kBlock = 100 };
    // When both paths are null, the source code 1 is returned.
    if (source == nullptr || destination == nullptr)
        return source == nullptr ? kSourceNotOpened : kDestinationNotWritten;
    FILE* in = std::fopen(source, "rb");
    if (in == nullptr) return kSourceNotOpened;
    const std::string partial = partialPath(destination);
    // The copy goes to destination + ".partial". The destination itself changes only when the
    // finished copy is renamed onto it.
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) {
        std::fclose(in);
        return kDestinationNotWritten;
    }
    unsigned char block[kBlock];
    bool written = true;
    size_t n;
    while (written && (n = std::fread(block, 1, sizeof(block), in)) > 0) written = std::fwrite(block, 1, n, out) == n;
    // ferror tells a read error apart from the normal end of file that also ends the loop.
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    // The fclose of out comes first in the && so it always runs. Its result counts too, since it
    // flushes the last buffered bytes.
    written = std::fclose(out) == 0 && written;
    if (readFailed || !written) {
        std::remove(partial.c_str());
        return readFailed ? kSourceNotOpened : kDestinationNotWritten;
    }
    return renameIntoPlace(partial, destination) ? 0 : kDestinationNotWritten;
}

int cppInterface::Delete_big_chart(const char* folder, int n) {
    // For example, failing to remove chart 3's data file returns 33.
    enum { kHeadNotRemoved = 1, kHeaderNotRemovedBase = 20, kDataNotRemovedBase = 30 };
    const WorkFolder work(folder);
    // The head goes first. Removal stops at the first failure, and files already removed stay
    // removed.
    if (!removed(work.chartSetHead())) return kHeadNotRemoved;
    for (int i = 0; i < n; ++i) {
        if (!removed(work.bilinearChartHeader(i))) return kHeaderNotRemovedBase + i;
        if (!removed(work.bilinearChartData(i))) return kDataNotRemovedBase + i;
    }
    return 0;
}
