// libFuzzer target: the real-time YUV cylinder mosaic opened on a chart
// folder made from arbitrary bytes, then processed in both forms with the
// matching switches the input picks. The input gives the 140-byte head
// (count and seam pairs as they come; the panorama size folded into at most
// 2048 x 64 so that every input stays small) and, per camera, the chart's
// width and entries; a chart is as high as the head says when that is
// possible. Whatever the open accepts must be processed without a fault.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "fuzz_files.h"
#include "scratch_folder.h"
#include "stitchers/realtime_mosaic.h"
#include "tables/interface_heads.h"

namespace {

constexpr int kPictureWidth = 96, kPictureHeight = 64;

void writeChart(const std::string& folder, int index, int width, int height, ByteStream& in) {
    const int32_t header[4] = {kPictureWidth, kPictureHeight, width, height};
    std::vector<uint16_t> entries(static_cast<size_t>(width) * height * 2);
    for (uint16_t& e : entries) e = static_cast<uint16_t>(in.next() % 112 == 111 ? 0xFFFF : in.next() % 112);
    char name[64];
    std::snprintf(name, sizeof name, "YSChart%03d.hdr", index);
    writeFuzzFile(folder + name, reinterpret_cast<const uint8_t*>(header), sizeof header);
    std::snprintf(name, sizeof name, "YSChart%03d.raw", index);
    writeFuzzFile(folder + name, reinterpret_cast<const uint8_t*>(entries.data()), entries.size() * sizeof(uint16_t));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteStream in(data, size);
    CylinderHead head{};
    head.count = static_cast<int32_t>(in.next() % 18);
    head.width = 1 + static_cast<int32_t>(static_cast<uint32_t>(in.nextRaw<int32_t>()) % 2048);
    head.height = 1 + in.next() % 64;
    for (CylinderSeam& s : head.seams) {
        s.seamA = in.nextRaw<int32_t>() % 4096;
        s.seamB = in.nextRaw<int32_t>() % 4096;
    }
    const std::string& folder = scratchFolder();
    writeFuzzFile(folder + "IF.if", reinterpret_cast<const uint8_t*>(&head), sizeof head);
    for (int i = 0; i < 16 && i < head.count; ++i) {
        const uint8_t shape = in.next();
        const int width = 1 + in.next() % 160;
        const int height = shape & 1 ? head.height : 1 + shape % 64;
        writeChart(folder, i, width, height, in);
    }
    const uint8_t switches = in.next();

    auto mosaic = std::make_unique<interFaceCyc_>();
    OpenCylinderRTMosaic(mosaic.get(), folder.c_str());
    std::vector<frame_t*> pictures;
    for (int i = 0; i < 16; ++i) pictures.push_back(allocframe(kPictureWidth, kPictureHeight, 1));
    for (int i = 0; i < 16; ++i) std::memset(pictures[i]->Y, 40 + 10 * i, kPictureWidth * kPictureHeight);
    ProcessCylinderRTMosaic(mosaic.get(), pictures.data(), switches & 1, false, false);
    ProcessCylinderRTMosaic_old(mosaic.get(), pictures.data(), switches & 2, switches & 4, switches & 8);
    CloseCylinderRTMosaic(mosaic.get());
    for (frame_t* f : pictures) freeframe(f);
    return 0;
}
