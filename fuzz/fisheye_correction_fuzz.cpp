// libFuzzer target: the fisheye-correction handle opened on a chart 0 made
// from arbitrary bytes, then a picture of the handle's source size corrected
// through it, directly and through the correct preview. The input gives the
// chart's header (source size folded into at most 400 x 200 so that every
// picture stays small, chart size as it comes within 1..320 x 1..64), its
// entries (raw 16-bit positions and weight bytes) and how much of each file
// is written. Whatever the open accepts must be corrected without a fault,
// and the picture is exactly as large as the handle says.
#include <cstdint>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "fuzz_files.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/pipeline360_api.h"
#include "scratch_folder.h"

namespace {

// Source positions mostly inside the picture, now and then anything.
int16_t position(ByteStream& in, int size) {
    const uint8_t pick = in.next();
    if (pick % 8 == 7) return in.nextRaw<int16_t>();
    return static_cast<int16_t>(pick % 8 == 6 ? -1 : in.nextRaw<uint16_t>() % (size + 2));
}

// The chart files; each cut short when the input asks.
void writeChart(const std::string& folder, ByteStream& in) {
    const int32_t header[4] = {1 + in.nextRaw<uint16_t>() % 400, 1 + in.nextRaw<uint16_t>() % 200,
                               1 + in.nextRaw<uint16_t>() % 320, 1 + in.next() % 64};
    std::vector<uint8_t> entries;
    for (int64_t k = 0; k < int64_t{header[2]} * header[3]; ++k) {
        const int16_t xy[2] = {position(in, header[0]), position(in, header[1])};
        const auto* bytes = reinterpret_cast<const uint8_t*>(xy);
        entries.insert(entries.end(), bytes, bytes + sizeof xy);
        entries.push_back(in.next());
        entries.push_back(0);
    }
    const uint8_t cuts = in.next();
    const size_t headerBytes = cuts % 16 == 15 ? in.next() % 16 : sizeof header;
    const size_t dataBytes = cuts / 16 == 15 ? in.nextRaw<uint16_t>() % (entries.size() + 1) : entries.size();
    writeFuzzFile(folder + "YSChart_B_000.hdr", reinterpret_cast<const uint8_t*>(header), headerBytes);
    writeFuzzFile(folder + "YSChart_B_000.raw", entries.data(), dataBytes);
}

std::vector<unsigned char> picture(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<unsigned char>(k * 7);
    return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteStream in(data, size);
    const std::string& folder = scratchFolder();
    writeChart(folder, in);

    _FisheyeCorrect fc{};
    if (OpenFCHandle_rr(&fc, folder.c_str()) == 0) {
        std::vector<unsigned char> src = picture(fc.srcWidth, fc.srcHeight);
        std::vector<unsigned char> dst(static_cast<size_t>(fc.outWidth) * fc.outHeight * 3);
        doFC_rr(&fc, src.data(), 3 * fc.srcWidth, dst.data(), 3 * fc.outWidth);
    }
    CloseFCHandle_rr(&fc);

    int outSize[2], inSize[2];
    if (InitCorrectPreview_NTSDK(folder.c_str(), outSize, inSize) == 0) {
        std::vector<unsigned char> src = picture(inSize[0], inSize[1]);
        CorrectPreviewProcess_NTSDK(src.data());
    }
    ReleaseCorrectPreview_NTSDK();
    return 0;
}
