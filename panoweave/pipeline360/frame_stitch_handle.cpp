// The frame-stitching handle (if_t): a list of fisheye frames corrected one
// by one and stitched by the plane panorama engine, with every picture's
// match taken from a record file written earlier instead of searched anew.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imagecore/frame.h"
#include "metadata/whole_file.h"
#include "pipeline360/frame_stitch_handle.h"
#include "pipeline360/pipeline360_api.h"
#include "stitchers/frame_lists.h"
#include "stitchers/panorama_elements.h"
#include "tables/perspective_charts.h"

static_assert(offsetof(save_data_t, matchMatrix) == 144 && offsetof(save_data_t, matchPoints) == 216,
              "stored match at bytes 144-231 of the record");
static_assert(offsetof(save_data_t, loaded) == kSaveDataFileBytes, "the loaded flag follows the record's bytes");
static_assert(sizeof(save_data_t::lensHead) == kFisheyeHeadBytes, "the record's lens head is a lens file head");

namespace {

constexpr int kLensModelOfRecords = kLensEquidistant;
constexpr double kRecordExtraField = 0.62;  // replaces the lens head's double at bytes 40-47
constexpr int kEngineLevels = 2;
// Bounds of a corrected frame: the engine keeps positions in 16 bits, and
// a record may not ask for more than a large camera frame.
constexpr int kMostFrameSide = 32767;
constexpr int64_t kMostFramePixels = int64_t{1} << 26;

FrameStitchInner* innerOf(const if_t* s) { return s ? static_cast<FrameStitchInner*>(s->pInner) : nullptr; }

// Pictures an opened record holds, whatever its count field was set to.
int openedPictures(const if_t* s) { return std::clamp(s->picNum, 0, kFrameStitchPictures); }

// Whether the lens head describes a corrected frame the handle can hold:
// sides within bounds, margins that leave an inner picture (the lens code
// rounds margins up to even before it fills the chart inside them).
bool usableCorrectedFrame(const fisheyeC_t& lens) {
    const auto usableSide = [](int32_t side, int32_t margin) {
        return side >= 2 && side <= kMostFrameSide && margin >= 0 && margin < side &&
               2 * ((int64_t{margin} + 1) / 2 * 2) < side;
    };
    return usableSide(lens.width, lens.marginX) && usableSide(lens.height, lens.marginY) &&
           int64_t{lens.width} * lens.height <= kMostFramePixels;
}

// What an open builds; everything it holds is freed unless released.
class OpenedHandle {
public:
    OpenedHandle() : inner_(static_cast<FrameStitchInner*>(std::calloc(1, sizeof(FrameStitchInner)))) {}
    ~OpenedHandle() {
        freeFrameChain(frames_);
        if (inner_ != nullptr) closeInner(inner_, opened_);
    }
    OpenedHandle(const OpenedHandle&) = delete;
    OpenedHandle& operator=(const OpenedHandle&) = delete;

    static void closeInner(FrameStitchInner* inner, int lenses) {
        for (int i = 0; i < lenses; ++i) closeFisheyeC(&inner->lenses[i]);
        panoramaClose(inner->engine);
        std::free(inner);
    }

    bool valid() const { return inner_ != nullptr; }

    // Picture i's lens correction, its blank frame and its stored match.
    bool addPicture(save_data_t& record) {
        fisheyeC_t& lens = inner_->lenses[opened_];
        std::memcpy(&lens, record.lensHead, kFisheyeHeadBytes);
        lens.extra = kRecordExtraField;
        if (!usableCorrectedFrame(lens)) return false;
        openFisheyeC(&lens, kLensModelOfRecords, nullptr);
        ++opened_;
        if (lens.floatMap == nullptr) return false;
        frame_t* frame = allocframe(lens.width, lens.height, 1);
        if (frame == nullptr) return false;
        chain_.append(frame);
        const int slot = opened_ - 1;
        std::memcpy(inner_->matches.matrices[slot], record.matchMatrix, sizeof record.matchMatrix);
        std::memcpy(inner_->matches.points[slot], record.matchPoints, sizeof record.matchPoints);
        return true;
    }

    bool openEngine() {
        inner_->matches.mode = kHandBackStored;
        inner_->engine = panoramaOpen(frames_, kEngineLevels, 0, 0, PicMatchCallbk, &inner_->matches);
        return inner_->engine != nullptr;
    }

    // Fills s and hands the inner block over to it.
    void release(if_t* s) {
        s->picNum = opened_;
        s->frameWidth = frames_->width;
        s->frameHeight = frames_->height;
        panoramaGetOutSize(inner_->engine, &s->outWidth, &s->outHeight);
        s->pInner = inner_;
        inner_ = nullptr;
    }

private:
    FrameStitchInner* inner_;
    int opened_ = 0;
    frame_t* frames_ = nullptr;
    FrameChainBuilder chain_{&frames_};
};

int openHandle(char** files, int count, if_t* s) {
    OpenedHandle handle;
    if (!handle.valid()) return -1;
    for (int i = 0; i < count; ++i) {
        save_data_t record(files[i]);
        if (record.loaded != 1 || !handle.addPicture(record)) return -1;
    }
    if (!handle.openEngine()) return -1;
    handle.release(s);
    return 0;
}

}  // namespace

save_data_t::save_data_t(char* path) : lensHead{}, unread{}, matchMatrix{}, matchPoints{}, loaded(0) {
    loaded = loadfromfile(path) == 0 ? 1 : 0;
}

int save_data_t::loadfromfile(char* path) {
    unsigned char bytes[kSaveDataFileBytes];
    if (path == nullptr || pw_readFileHead(path, bytes, sizeof bytes) != FileIoResult::kOk) return -1;
    std::memcpy(lensHead, bytes + offsetof(save_data_t, lensHead), sizeof lensHead);
    std::memcpy(unread, bytes + offsetof(save_data_t, unread), sizeof unread);
    std::memcpy(matchMatrix, bytes + offsetof(save_data_t, matchMatrix), sizeof matchMatrix);
    std::memcpy(matchPoints, bytes + offsetof(save_data_t, matchPoints), sizeof matchPoints);
    return 0;
}

int openStitching(char** files, int count, if_t* s) {
    if (s == nullptr) return -1;
    std::memset(s, 0, sizeof *s);
    if (files == nullptr || count < 1 || count > kFrameStitchPictures) return -1;
    for (int i = 0; i < count; ++i)
        if (files[i] == nullptr) return -1;
    try {
        return openHandle(files, count, s);
    } catch (...) {
        std::memset(s, 0, sizeof *s);
        return -1;
    }
}

void doDefisheye(if_t* s, int i, frame_t* in, frame_t* out) {
    FrameStitchInner* inner = innerOf(s);
    if (inner == nullptr || i < 0 || i >= openedPictures(s) || in == nullptr || out == nullptr) return;
    processFisheyeC(&inner->lenses[i], in, out, false);
}

void doStitching(if_t* s, frame_t* frames, frame_t* out) {
    FrameStitchInner* inner = innerOf(s);
    if (inner == nullptr) return;
    panoramaProcess(inner->engine, frames, out);
}

void ctrlStitching(if_t* s, int command) {
    FrameStitchInner* inner = innerOf(s);
    if (inner == nullptr) return;
    ctrlStitchingNormal(inner->engine, command);
}

void closeStitching(if_t* s) {
    FrameStitchInner* inner = innerOf(s);
    if (inner == nullptr) return;
    OpenedHandle::closeInner(inner, openedPictures(s));
    s->pInner = nullptr;
}

int PicMatchCallbk(int i, double* transform, int (*points)[2], void* userData) {
    auto* matches = static_cast<StoredMatches*>(userData);
    if (matches == nullptr || transform == nullptr) return 0;
    if (matches->mode == kStoreIntoScratch) {
        std::memcpy(matches->scratch, transform, sizeof matches->scratch);
    } else if (matches->mode == kHandBackStored && i >= 0 && i < kFrameStitchPictures && points != nullptr) {
        std::memcpy(transform, matches->matrices[i], sizeof matches->matrices[i]);
        std::memcpy(points, matches->points[i], sizeof matches->points[i]);
    }
    return 0;
}
