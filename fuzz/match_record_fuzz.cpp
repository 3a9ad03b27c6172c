// libFuzzer target: the frame-stitching handle opened on match record files
// made from arbitrary bytes, then correcting and stitching small frames and
// closing. The input gives the picture count and, per picture, whether its
// record is there, how long it is and its bytes; the corrected frame's size
// and margins are folded small (now and then left as the input gives them)
// so that every input runs quickly; the match is often a plain translation
// so that the engine opens.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imagecore/defisheye.h"
#include "imagecore/frame.h"
#include "pipeline360/pipeline360_api.h"
#include "byte_stream.h"
#include "fuzz_files.h"
#include "scratch_folder.h"

namespace {

constexpr int kMostPictures = 5;
constexpr int64_t kMostStitchedPixels = 1 << 20;

// A record's bytes: the input's, with the corrected frame's sides and
// margins folded small unless the input asks for them raw.
std::vector<uint8_t> recordBytes(ByteStream& in) {
    std::vector<uint8_t> bytes(kSaveDataFileBytes);
    for (uint8_t& b : bytes) b = in.next();
    fisheyeC_t lens;
    std::memcpy(&lens, bytes.data(), kFisheyeHeadBytes);
    if (in.next() != 255) {
        lens.srcWidth = 2 + lens.srcWidth % 96;
        lens.srcHeight = 2 + lens.srcHeight % 96;
        lens.width = 2 + uint32_t(lens.width) % 62;
        lens.height = 2 + uint32_t(lens.height) % 62;
        lens.marginX = lens.marginX % 40;
        lens.marginY = lens.marginY % 40;
        lens.radius = lens.radius % 200;
        std::memcpy(bytes.data(), &lens, kFisheyeHeadBytes);
    }
    if (in.next() % 2) {  // a translation the engine takes, instead of the raw matrix
        const double matrix[9] = {1, 0, -double(in.next() % 64), 0, 1, double(int8_t(in.next())) / 16, 0, 0, 1};
        std::memcpy(bytes.data() + offsetof(save_data_t, matchMatrix), matrix, sizeof matrix);
    }
    const uint8_t cut = in.next();
    if (cut < 32) bytes.resize(cut * kSaveDataFileBytes / 32);  // a short record
    return bytes;
}

void stitchSmallFrames(if_t* s, ByteStream& in) {
    frame_t* source = allocframe(2 + in.next() % 96, 2 + in.next() % 96, 1);
    std::vector<frame_t*> corrected;
    for (int i = -1; i <= s->picNum; ++i) {
        frame_t* out = allocframe(s->frameWidth, s->frameHeight, 1);
        if (source && out) {
            std::memset(source->Y, in.next(), static_cast<size_t>(source->strideY) * source->height);
            doDefisheye(s, i, source, out);
        }
        if (i >= 0 && i < s->picNum && out) {
            if (!corrected.empty()) corrected.back()->next = out;
            corrected.push_back(out);
        } else {
            freeframe(out);
        }
    }
    if (int64_t{s->outWidth} * s->outHeight <= kMostStitchedPixels && !corrected.empty()) {
        frame_t* pano = allocframe(s->outWidth, s->outHeight, 1);
        doStitching(s, corrected.front(), pano);
        freeframe(pano);
    }
    for (frame_t* f : corrected) freeframe(f);
    freeframe(source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteStream in(data, size);
    const std::string& folder = scratchFolder();
    const int count = in.next() % (kMostPictures + 2);
    std::vector<std::string> paths;
    for (int i = 0; i < kMostPictures; ++i) {
        paths.push_back(folder + "record" + std::to_string(i) + ".dat");
        if (in.next() % 8 == 0) {
            std::remove(paths.back().c_str());
            continue;
        }
        const std::vector<uint8_t> bytes = recordBytes(in);
        writeFuzzFile(paths.back(), bytes.data(), bytes.size());
    }
    std::vector<char*> files;
    for (std::string& p : paths) files.push_back(p.data());

    if_t s{};
    if (openStitching(files.data(), count, &s) == 0) {
        ctrlStitching(&s, in.next());
        stitchSmallFrames(&s, in);
    }
    closeStitching(&s);
    return 0;
}
