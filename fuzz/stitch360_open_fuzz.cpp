// libFuzzer target: every kind of Stitching360 handle opened on chart
// folders made from arbitrary bytes, queried, measured and closed, and the
// older SDK's state opened, queried and released on them. The input gives,
// for the folder and its stereo sub-folders "l/" and "r/", a head "IF.if"
// (cylinder, two-lens, sphere-index or raw form), the bilinear charts,
// "IF_DB.if", the sphere planes, the blend table pair, "LenPara.para" and
// the lens record "fc_yh_0.fc". Sizes are folded small so that every input
// runs quickly; the bytes of every file are as the input gives them.
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/pipeline360_api.h"
#include "byte_stream.h"
#include "fuzz_files.h"
#include "scratch_folder.h"

namespace {

// The input's bytes, read as the folder's files need them.
class FolderBytes : public ByteStream {
public:
    using ByteStream::ByteStream;
    int32_t next32() { return nextRaw<int32_t>(); }
    // A size in [lo, lo + span), or now and then a negative one. Sizes stay
    // small: the readers allocate what a header asks for before they read.
    int32_t size(int32_t lo, int32_t span) {
        if (next() == 255) return -1 - next() % 8;
        return lo + static_cast<int32_t>(uint32_t(next32()) % uint32_t(span));
    }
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

// A file of n bytes from the input, or none when the input says so.
void writeBytes(const std::string& path, FolderBytes& in, size_t n) {
    if (in.next() % 8 == 0) {
        std::remove(path.c_str());
        return;
    }
    const std::vector<uint8_t> bytes = in.bytes(n);
    writeFuzzFile(path, bytes.data(), bytes.size());
}

void writeChart(const std::string& folder, int index, FolderBytes& in) {
    const int32_t width = in.size(1, 48), height = in.size(1, 24);
    writeInts(folder + cv::format("YSChart_B_%03d.hdr", index), {in.size(1, 96), in.size(1, 64), width, height});
    const uint64_t entries = uint64_t(uint32_t(width)) * uint32_t(height);
    size_t bytes = entries <= 48 * 24 ? entries * 6 : 64;
    if (in.next() % 4 == 0) bytes -= std::min<size_t>(bytes, in.next());  // a short table
    writeBytes(folder + cv::format("YSChart_B_%03d.raw", index), in, bytes);
}

// The head "IF.if" in one of its forms; the number of charts it names.
int writeHead(const std::string& folder, FolderBytes& in) {
    switch (in.next() % 4) {
        case 0: {  // cylinder
            std::vector<int32_t> head = {in.next() % 18, in.size(1, 8192), in.size(1, 64)};
            for (int j = 0; j < 32; ++j) head.push_back(in.column());
            writeInts(folder + "IF.if", head);
            return head[0];
        }
        case 1: {  // two-lens strip
            writeInts(folder + "IF.if", {in.next() % 4, in.size(1, 96), in.size(1, 64), in.size(1, 96), in.size(1, 256),
                                         in.column(), in.column()});
            return 2;
        }
        case 2: {  // sphere index and its planes
            const int32_t width = in.size(1, 64), height = in.size(1, 32);
            writeInts(folder + "IF.if", {in.size(1, 96), in.size(1, 64), width, height, 0, 0, 0, 0, in.next() % 18, 0});
            const uint64_t pixels = uint64_t(uint32_t(width)) * uint32_t(height);
            const size_t n = pixels <= 64 * 32 ? pixels : 16;
            writeBytes(folder + "ZB.RAW", in, n * 4 - (in.next() % 4 == 0 ? 1 : 0));
            writeBytes(folder + "INDEX.RAW", in, n);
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
    const std::string& folder = scratchFolder();
    ::mkdir((folder + "l").c_str(), 0777);
    ::mkdir((folder + "r").c_str(), 0777);
    writeSet(folder, in);
    writeSet(folder + "l/", in);
    writeSet(folder + "r/", in);

    Stitching360 h{};
    open360Stitching_BiLinear(&h, folder.c_str(), in.next(), 0);
    query(&h);
    open360Stitching_DingBu_BiLinear(&h, folder.c_str(), 1);
    query(&h);
    close360Stitching_BiLinearDingBu(&h);
    open5Cameras_360Stitching(&h, folder.c_str());
    query(&h);
    open360Stitching_BiLinear(&h, (folder + "l/").c_str(), 1, 0);  // over an open sphere handle
    query(&h);
    close5Cameras_360Stitching(&h);
    close360Stitching_BiLinear(&h);

    Stitching360_3D stereo{};
    open360Stitching3D(&stereo, folder.c_str(), 1);
    int width = 0, bands = 0, margin = 0, inner = 0, outer = 0;
    GetInfoForMosaic3D(&stereo, &width, &bands, &margin);
    GetParaForGuangLiu_fact(&stereo, in.size(0, 64), &inner, &outer);
    close360Stitching3D(&stereo);

    cv::Mat map;
    double fov = 0;
    CalcMapFromJW2OriginImage(&map, folder.c_str(), &fov, 64, 32);

    InitStitch_NTSDK(folder.c_str());
    int wh[2];
    QueryStitch_WidthHeight_NTSDK(wh);
    ReleaseStitch_NTSDK();
    return 0;
}
