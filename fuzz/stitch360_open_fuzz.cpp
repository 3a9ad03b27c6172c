// libFuzzer target: every kind of Stitching360 handle opened on chart
// folders made from arbitrary bytes, queried, measured and closed, and the
// older SDK's state opened, queried and released on them. The input gives,
// for the folder and its stereo sub-folders "l/" and "r/", a head "IF.if"
// (cylinder, two-lens, sphere-index or raw form), the bilinear charts,
// "IF_DB.if", the sphere planes, the blend table pair, "LenPara.para" and
// the lens record "fc_yh_0.fc". Sizes are folded small so that every input
// runs quickly, except that now and then a head's or a chart header's size
// is any int32 of the input: the opens must refuse sizes beyond the largest
// chart, and a table or plane over a data file shorter than its header says
// must not be allocated (such files are always written short, never left
// out, since a missing one gives a zero table of the header's size). A set
// whose heads state a panorama or strip within the largest chart but far
// beyond the folded sizes is not opened by the opens that would make
// pictures and maps of that size, as they should. The bytes of every file
// are as the input gives them.
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/pipeline360_api.h"
#include "tables/chart_records.h"
#include "byte_stream.h"
#include "fuzz_files.h"
#include "scratch_folder.h"

namespace {

// The input's bytes, read as the folder's files need them.
class FolderBytes : public ByteStream {
public:
    using ByteStream::ByteStream;
    int32_t next32() { return nextRaw<int32_t>(); }
    // A size in [lo, lo + span), or now and then a negative one.
    int32_t size(int32_t lo, int32_t span) {
        if (next() == 255) return -1 - next() % 8;
        return lo + static_cast<int32_t>(uint32_t(next32()) % uint32_t(span));
    }
    // A size as above, or now and then any int32 of the input.
    int32_t anySize(int32_t lo, int32_t span) { return next() == 254 ? next32() : size(lo, span); }
    // A seam column: small, or now and then any int32.
    int32_t column() { return next() == 255 ? next32() : size(-8, 160); }
    std::vector<uint8_t> bytes(size_t n) {
        std::vector<uint8_t> out(n);
        for (uint8_t& b : out) b = next();
        return out;
    }
};

void writeInts(const std::string& path, const std::vector<int32_t>& ints) {
    writeFuzzFile(path, reinterpret_cast<const uint8_t*>(ints.data()), ints.size() * sizeof(int32_t));
}

void writeFile(const std::string& path, FolderBytes& in, size_t n) {
    const std::vector<uint8_t> bytes = in.bytes(n);
    writeFuzzFile(path, bytes.data(), bytes.size());
}

// A file of n bytes from the input, or none when the input says so.
void writeBytes(const std::string& path, FolderBytes& in, size_t n) {
    if (in.next() % 8 == 0) {
        std::remove(path.c_str());
        return;
    }
    writeFile(path, in, n);
}

// Entries of a width x height table (0 for a size below 1).
uint64_t entriesOf(int32_t width, int32_t height) {
    return width < 1 || height < 1 ? 0 : uint64_t(width) * uint64_t(height);
}

// The data file of a table of `entries` entries of `entryBytes` each: up to
// smallEntries entries, whole, cut short or missing as the input says;
// beyond, 64 bytes from the input (always short, never missing).
void writeTable(const std::string& path, FolderBytes& in, uint64_t entries, uint64_t smallEntries, int entryBytes) {
    if (entries > smallEntries) return writeFile(path, in, 64);
    size_t bytes = entries * entryBytes;
    if (in.next() % 4 == 0) bytes -= std::min<size_t>(bytes, in.next());  // a short table
    writeBytes(path, in, bytes);
}

// Set when a head states a panorama or strip within the largest chart but
// of more cells than this; the opens that make pictures and maps of it are
// then left out.
constexpr uint64_t kFoldedCells = uint64_t{1} << 20;
bool roomyPanorama = false;

void notePanorama(int64_t width, int64_t height) {
    if (chartSizeFits(width, height) && uint64_t(width) * uint64_t(height) > kFoldedCells) roomyPanorama = true;
}

void writeChart(const std::string& folder, int index, FolderBytes& in) {
    const int32_t width = in.anySize(1, 48), height = in.anySize(1, 24);
    writeInts(folder + cv::format("YSChart_B_%03d.hdr", index), {in.anySize(1, 96), in.anySize(1, 64), width, height});
    writeTable(folder + cv::format("YSChart_B_%03d.raw", index), in, entriesOf(width, height), 48 * 24, 6);
}

// The head "IF.if" in one of its forms; the number of charts it names.
int writeHead(const std::string& folder, FolderBytes& in) {
    switch (in.next() % 4) {
        case 0: {  // cylinder
            std::vector<int32_t> head = {in.next() % 18, in.anySize(1, 8192), in.anySize(1, 64)};
            notePanorama(head[1], head[2]);
            for (int j = 0; j < 32; ++j) head.push_back(in.column());
            writeInts(folder + "IF.if", head);
            return head[0];
        }
        case 1: {  // two-lens strip
            const int32_t count = in.next() % 4, srcWidth = in.anySize(1, 96), srcHeight = in.anySize(1, 64);
            const int32_t stripWidth = in.anySize(1, 96), stripHeight = in.anySize(1, 256);
            notePanorama(stripWidth, stripHeight);
            notePanorama(stripHeight, stripHeight / 2);
            writeInts(folder + "IF.if",
                      {count, srcWidth, srcHeight, stripWidth, stripHeight, in.column(), in.column()});
            return 2;
        }
        case 2: {  // sphere index and its planes
            const int32_t width = in.anySize(1, 64), height = in.anySize(1, 32);
            writeInts(folder + "IF.if",
                      {in.anySize(1, 96), in.anySize(1, 64), width, height, 0, 0, 0, 0, in.next() % 18, 0});
            writeTable(folder + "ZB.RAW", in, entriesOf(width, height), 64 * 32, 4);
            writeTable(folder + "INDEX.RAW", in, entriesOf(width, height), 64 * 32, 1);
            return 0;
        }
        default:
            writeBytes(folder + "IF.if", in, in.next() % 160);
            return in.next() % 3;
    }
}

void writeSet(const std::string& folder, FolderBytes& in) {
    const int charts = writeHead(folder, in);
    for (int i = 0; i < charts && i < 16; ++i) writeChart(folder, i, in);
    std::vector<int32_t> zenith;
    for (int k = 0; k < 11; ++k) zenith.push_back(in.column());
    if (in.next() % 2) writeInts(folder + "IF_DB.if", zenith);
    const int32_t records = in.size(-1, 8);
    writeInts(folder + "NumOfLinerRH.reld", {records});
    writeBytes(folder + "DataOfLinerRH.reld", in, records >= 0 && records < 8 ? records * 24 : 24);
    writeBytes(folder + "LenPara.para", in, in.next() % 120);
    std::vector<int32_t> lens = {in.size(0, 256),  in.size(0, 256),  0, 0, 0, 0, in.size(-8, 256),
                                 in.size(-8, 256), in.size(-8, 256), 0};
    const std::vector<uint8_t> angles = in.bytes(32);
    std::vector<uint8_t> record(reinterpret_cast<uint8_t*>(lens.data()),
                                reinterpret_cast<uint8_t*>(lens.data() + lens.size()));
    record.insert(record.end(), angles.begin(), angles.end());
    record.resize(in.next() % 4 == 0 ? in.next() % 72 : 72);
    writeFuzzFile(folder + "fc_yh_0.fc", reinterpret_cast<const uint8_t*>(record.data()), record.size());
}

void query(Stitching360* h) {
    int width = 0, bands = 0, margin = 0, widths[16];
    unsigned short pos[16][2];
    PixelInfo_360Stitch pixel;
    GetInfoForMosaic(h, &width, &bands, &margin);
    GetInfoForMosaicDingBu(h, &width, &bands, &margin);
    GetmaxFusionWidth_BiLinear(h);
    for (int k = -1; k < 3; ++k) GetOriginXandY(h, h->panoWidth / 2 + k, h->panoHeight / 2 + k, &pixel);
    Get_PartImg_width(h, widths);
    Get_EVERY90_pos(h, pos);
    for (int camera = -1; camera <= 16; ++camera) Calc_lie_of_90(h, camera, 195.0);
    FirstLieOfFirstCam(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FolderBytes in(data, size);
    roomyPanorama = false;
    const std::string& folder = scratchFolder();
    ::mkdir((folder + "l").c_str(), 0777);
    ::mkdir((folder + "r").c_str(), 0777);
    writeSet(folder, in);
    writeSet(folder + "l/", in);
    writeSet(folder + "r/", in);

    Stitching360 h{};
    open360Stitching_BiLinear(&h, folder.c_str(), in.next(), 0);
    query(&h);
    if (!roomyPanorama) {
        open360Stitching_DingBu_BiLinear(&h, folder.c_str(), 1);
        query(&h);
        close360Stitching_BiLinearDingBu(&h);
    }
    open5Cameras_360Stitching(&h, folder.c_str());
    query(&h);
    open360Stitching_BiLinear(&h, (folder + "l/").c_str(), 1, 0);  // over an open sphere handle
    query(&h);
    close5Cameras_360Stitching(&h);
    close360Stitching_BiLinear(&h);

    cv::Mat map;
    double fov = 0;
    CalcMapFromJW2OriginImage(&map, folder.c_str(), &fov, 64, 32);
    if (roomyPanorama) return 0;

    Stitching360_3D stereo{};
    open360Stitching3D(&stereo, folder.c_str(), 1);
    int width = 0, bands = 0, margin = 0, inner = 0, outer = 0;
    GetInfoForMosaic3D(&stereo, &width, &bands, &margin);
    GetParaForGuangLiu_fact(&stereo, in.size(0, 64), &inner, &outer);
    close360Stitching3D(&stereo);

    InitStitch_NTSDK(folder.c_str());
    int wh[2];
    QueryStitch_WidthHeight_NTSDK(wh);
    ReleaseStitch_NTSDK();
    return 0;
}
