// Strip and ring cylinder panoramas: the processes (see cylinder_panorama.h).
// The six strip processes differ only in the rows of one table below.
#include <cstdint>
#include <vector>

#include "stitchers/cylinder_geometry.h"
#include "stitchers/cylinder_panorama.h"
#include "stitchers/frame_lists.h"
#include "stitchers/paging_files.h"
#include "stitchers/panorama_content.h"
#include "stitchers/panorama_elements.h"
#include "stitchers/seam_join.h"
#include "stitchers/seam_matching.h"

namespace {

enum class Warp {
    kEachElement,    // picture i through element i's own table, one after another
    kComposedFirst,  // raw picture i through element i's composed table, all
                     // before the matching
};
enum class RightPicture { kNextInput, kNextWarped };  // right band of every seam but the last
enum class Matching { kNone, kMiddleHalf, kMiddle80, kRowBands };
enum class ClipRule { kNever, kEveryCall, kWhilePending };

struct StripVariant {
    Warp warp;
    RightPicture right;
    BandBlend blend;
    Matching matching;
    BrightnessRule rule;
    MatchedPlanes planes;
    ClipRule clip;
};

constexpr StripVariant kNoColor{Warp::kEachElement, RightPicture::kNextInput,  BandBlend::kOptimalSeam,
                                Matching::kNone,    BrightnessRule::kAdditive, MatchedPlanes::kLumaOnly,
                                ClipRule::kNever};
constexpr StripVariant kColor{Warp::kEachElement,    RightPicture::kNextWarped, BandBlend::kOptimalSeam,
                              Matching::kMiddleHalf, BrightnessRule::kAdditive, MatchedPlanes::kAllThree,
                              ClipRule::kEveryCall};
constexpr StripVariant kColorStd{Warp::kEachElement,     RightPicture::kNextWarped,      BandBlend::kLinear,
                                 Matching::kMiddleHalf,  BrightnessRule::kMeanAndSpread, MatchedPlanes::kAllThree,
                                 ClipRule::kWhilePending};
constexpr StripVariant kMultiArea{Warp::kEachElement,  RightPicture::kNextWarped, BandBlend::kOptimalSeam,
                                  Matching::kRowBands, BrightnessRule::kAdditive, MatchedPlanes::kLumaOnly,
                                  ClipRule::kEveryCall};
constexpr StripVariant kComposedAdd{Warp::kComposedFirst,   RightPicture::kNextWarped, BandBlend::kLinear,
                                    Matching::kMiddle80,    BrightnessRule::kAdditive, MatchedPlanes::kLumaOnly,
                                    ClipRule::kWhilePending};
constexpr StripVariant kComposedGain{Warp::kComposedFirst,   RightPicture::kNextWarped, BandBlend::kLinear,
                                     Matching::kMiddle80,    BrightnessRule::kGain,     MatchedPlanes::kLumaOnly,
                                     ClipRule::kWhilePending};

constexpr int kRowBandCount = 4;  // row bands of the banded matching (a fifth only when the rows allow)

// Whether picture i can be warped through element i.
bool fitsElement(const frame_t* picture, const perspectiveTrans_t& element, Warp warp) {
    if (warp == Warp::kComposedFirst)
        return element.composedCoordinates != nullptr &&
               isPackedI420(picture, element.composedSrcWidth, element.composedSrcHeight);
    return isPackedI420(picture, element.srcWidth, element.srcHeight);
}

void warpThrough(perspectiveTrans_t* element, const frame_t* picture, Warp warp, unsigned mode) {
    setElementSource(element, picture);
    if (warp == Warp::kComposedFirst)
        PerspectiveTransform_Process_3To1(element, mode);
    else
        PerspectiveTransform_Process(element, mode);
}

std::vector<frame_t*> firstOf(const std::vector<frame_t*>& frames, int count) {
    return std::vector<frame_t*>(frames.begin(), frames.begin() + count);
}

void storeClipRect(CyclinderPanorama_t* pano, frame_t* out, ClipRule rule) {
    if (rule == ClipRule::kEveryCall) pano->clipRect = ClipImageReld(out);
    if (rule == ClipRule::kWhilePending && pano->clipPending != 0) {
        pano->clipRect = ClipImageReld(out);
        pano->clipPending = 0;
    }
}

// The pictures one strip process call works on.
struct StripPictures {
    std::vector<frame_t*> inputs;  // the pictures the elements warp, then (per
                                   // element) the last picture
    std::vector<frame_t*> warped;  // one per element
    frame_t* last;                 // right of the last seam, and the tail
    int elements;

    frame_t* rightOf(int seam, RightPicture right) const {
        if (seam + 1 >= elements) return last;
        return right == RightPicture::kNextWarped ? warped[seam + 1] : inputs[seam + 1];
    }
};

bool gatherStripPictures(CyclinderPanorama_t* pano, frame_t* pictures, Warp warp, StripPictures* s) {
    s->elements = pano->count - 1;
    const bool composed = warp == Warp::kComposedFirst;
    s->inputs = framesOfChain(pictures, composed ? s->elements : pano->count);
    s->warped = framesOfChain(pano->warped, s->elements);
    if (s->inputs.empty() || static_cast<int>(s->warped.size()) != s->elements) return false;
    for (int i = 0; i < s->elements; ++i)
        if (!fitsElement(s->inputs[i], pano->trans[i], warp)) return false;
    s->last = composed ? pano->lastFrame : s->inputs.back();
    return s->last != nullptr;
}

SeamMatch seamMatch(const CyclinderPanorama_t* pano, const std::vector<frame_t*>& warped, int seam, frame_t* right,
                    const StripVariant& v, SampleRows rows) {
    const perspectiveTrans_t& element = pano->trans[seam];
    return {firstOf(warped, seam + 1), right, seamEnd(element), seamStart(element), rows, v.rule, v.planes, false};
}

// Matching after every picture is warped.
void matchWarpedStrip(CyclinderPanorama_t* pano, const StripPictures& s, const StripVariant& v, int outHeight) {
    const int height = s.inputs.front()->height;
    for (int i = 0; i < s.elements; ++i) {
        frame_t* right = s.rightOf(i, v.right);
        if (v.matching == Matching::kMiddle80) {
            matchAcrossSeam(seamMatch(pano, s.warped, i, right, v, middle80Rows(outHeight)));
            continue;
        }
        const int bandRows = height / kRowBandCount;
        for (int k = 0; k <= kRowBandCount && (k + 1) * bandRows <= height && bandRows > 0; ++k) {
            SeamMatch band = seamMatch(pano, s.warped, i, right, v, {k * bandRows, bandRows});
            band.adjustSampleRowsOnly = true;
            matchAcrossSeam(band);
        }
    }
}

void runStripProcess(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out, unsigned mode, const StripVariant& v) {
    if (pano == nullptr || pictures == nullptr || out == nullptr) return;
    StripPictures s;
    if (!gatherStripPictures(pano, pictures, v.warp, &s)) return;
    const bool matching = pano->colorMatch != 0 && v.matching != Matching::kNone;
    const SampleRows middleHalf = middleHalfRows(s.inputs.front()->height);
    for (int i = 0; i < s.elements; ++i) {
        warpThrough(&pano->trans[i], s.inputs[i], v.warp, mode);
        // Right after picture i is warped, before picture i + 1 is: the
        // correction of picture i + 1 then goes through its warp.
        if (matching && v.matching == Matching::kMiddleHalf)
            matchAcrossSeam(seamMatch(pano, s.warped, i, s.inputs[i + 1], v, middleHalf));
    }
    if (matching && (v.matching == Matching::kMiddle80 || v.matching == Matching::kRowBands))
        matchWarpedStrip(pano, s, v, out->height);
    JoinRequest join{{}, 0, s.last, v.warp == Warp::kComposedFirst ? out->height : s.inputs.front()->height, v.blend};
    for (int i = 0; i < s.elements; ++i)
        join.seams.push_back(
            {s.warped[i], seamEnd(pano->trans[i]), s.rightOf(i, v.right), seamStart(pano->trans[i]), 0});
    if (joinAlongSeams(join, pano->bandPair, out)) storeClipRect(pano, out, v.clip);
}

// The composed fractions of one element of a paged ring, read back from
// their paging file for the element's warp and freed afterwards, so that
// at most one fraction table is in memory besides the coordinate tables.
class PagedFractions {
public:
    PagedFractions(perspectiveTrans_t* element, const char* folder, int index) : element_(element) {
        const uint64_t bytes = chartTableBytes(element->composedWidth, element->composedHeight, kFractionBytes);
        table_ = static_cast<uint8_t*>(allocateChartTable(bytes));
        if (table_ == nullptr || !ReadTempBuffer(folder, table_, bytes, index, kPagedComposedFractions)) return;
        element_->composedFractions = table_;
    }
    ~PagedFractions() {
        if (element_->composedFractions == table_) element_->composedFractions = nullptr;
        mem_free(table_);
    }
    PagedFractions(const PagedFractions&) = delete;
    PagedFractions& operator=(const PagedFractions&) = delete;

    bool loaded() const { return element_->composedFractions == table_ && table_ != nullptr; }

private:
    static constexpr int kFractionBytes = 2;  // per output pixel: the column and row fractions
    perspectiveTrans_t* element_;
    uint8_t* table_ = nullptr;
};

// Warps every camera's picture through its composed table. A paged ring
// reads each fraction table back first; false when one cannot be read (the
// pictures warped so far are then stale and nothing may be joined).
bool warpRing(CyclinderPanorama_t* pano, const std::vector<frame_t*>& inputs, unsigned mode) {
    const bool paged = pano->pagingFolder[0] != '\0';
    for (int i = 0; i < pano->count; ++i) {
        perspectiveTrans_t* element = &pano->trans[i];
        if (!paged || element->composedFractions != nullptr) {
            warpThrough(element, inputs[i], Warp::kComposedFirst, mode);
            continue;
        }
        const PagedFractions fractions(element, pano->pagingFolder, i);
        if (!fractions.loaded()) return false;
        warpThrough(element, inputs[i], Warp::kComposedFirst, mode);
    }
    return true;
}

}  // namespace

void CycpanoramaProcess_nocolor(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out) {
    runStripProcess(pano, pictures, out, 0, kNoColor);
}

void CycpanoramaProcess_color(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out) {
    runStripProcess(pano, pictures, out, 0, kColor);
}

void CycpanoramaProcess_color_std(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out, unsigned mode) {
    runStripProcess(pano, pictures, out, mode, kColorStd);
}

void CycpanoramaProcess_color_MultiArea(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out) {
    runStripProcess(pano, pictures, out, 0, kMultiArea);
}

void CycpanoramaProcess_color_std_3To1_add(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out, unsigned mode) {
    runStripProcess(pano, pictures, out, mode, kComposedAdd);
}

void CycpanoramaProcess_color_std_3To1(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out, unsigned mode) {
    runStripProcess(pano, pictures, out, mode, kComposedGain);
}

void Cycpanorama_360_Process_color_std_3To1(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out, unsigned mode) {
    if (pano == nullptr || pano->trans == nullptr) return;
    const int n = pano->count;
    if (pictures == nullptr) {
        placeRingSeams(pano->trans, n, pano->outHeight);
        return;
    }
    if (out == nullptr) return;
    placeRingSeams(pano->trans, n, pano->outHeight);
    const std::vector<frame_t*> inputs = framesOfChain(pictures, n);
    const std::vector<frame_t*> warped = framesOfChain(pano->warped, n);
    if (inputs.empty() || warped.empty()) return;
    for (int i = 0; i < n; ++i)
        if (!fitsElement(inputs[i], pano->trans[i], Warp::kComposedFirst)) return;
    if (!warpRing(pano, inputs, mode)) return;
    // The closing seam is not matched: every correction carries leftwards,
    // so matching it too would shift the whole ring once more.
    for (int i = 0; pano->colorMatch != 0 && i + 1 < n; ++i) {
        const perspectiveTrans_t& e = pano->trans[i];
        matchAcrossSeam({firstOf(warped, i + 1), warped[i + 1], seamEnd(e), seamStart(e), middle80Rows(pano->outHeight),
                         BrightnessRule::kAdditive, MatchedPlanes::kLumaOnly, false});
    }
    JoinRequest join{{}, seamStart(pano->trans[n - 1]) + kHalfStitchBand, nullptr, out->height, BandBlend::kAverage};
    for (int i = 0; i < n; ++i)
        join.seams.push_back({warped[i], seamEnd(pano->trans[i]), warped[(i + 1) % n], seamStart(pano->trans[i]), 0});
    if (joinAlongSeams(join, pano->bandPair, out)) storeClipRect(pano, out, ClipRule::kWhilePending);
}
