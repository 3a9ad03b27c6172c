// The plane panorama (see plane_panorama.h).
#include "stitchers/plane_panorama.h"

#include <cstring>
#include <vector>

#include "blending/frame_pyramid_blend.h"
#include "stitchers/cylinder_geometry.h"
#include "stitchers/cylinder_panorama.h"
#include "stitchers/frame_lists.h"
#include "stitchers/panorama_elements.h"
#include "stitchers/seam_join.h"

namespace {

// 0.375 is passed to generateKernal, and fixedPointCoeff then converts the 5 taps to fixed point
// at scale 256.
constexpr double kKernelCentre = 0.375;
constexpr int kKernelTaps = 5;
constexpr int kKernelScale = 256;

// Levels of the five pyramid sets, relative to the requested levels.
constexpr int kPyramidLevelOffsets[kPlanePyramidSets] = {0, 0, -1, -1, 0};

match_t* allocateMatches(int count) {
    const long long bytes = static_cast<long long>(count) * static_cast<long long>(sizeof(match_t));
    auto* matches = static_cast<match_t*>(mem_allocz(static_cast<int>(bytes), -1));
    if (matches == nullptr) return nullptr;
    for (int i = 0; i + 1 < count; ++i) matches[i].next = &matches[i + 1];
    return matches;
}

bool allocateBlendState(panorama_t* pano, int bandHeight) {
    for (int k = 0; k < kPlanePyramidSets; ++k) {
        // Example for levels 3: the five sets get 3, 3, 2, 2 and 3 levels. With levels 1, sets 2
        // and 3 get 0 and stay unallocated.
        const int levels = pano->levels + kPyramidLevelOffsets[k];
        if (levels < 1) continue;
        // Each pyramid is stored on the handle as soon as it exists, so a failure leaves the
        // earlier ones for panoramaClose.
        if ((pano->pyramids[k] = allocPyamidFrames(kStitchBandWidth, bandHeight, levels)) == nullptr) return false;
    }
    pano->masks = generateMasks(kStitchBandWidth, bandHeight, kHalfStitchBand, pano->levels + 1);
    return true;
}

bool buildPlane(panorama_t* pano, const std::vector<frame_t*>& pictures, const unsigned char* matchData) {
    const frame_t* first = pictures.front();
    generateKernal(pano->kernel, kKernelCentre);
    fixedPointCoeff(pano->kernel, pano->kernelFixed, kKernelTaps, kKernelScale);
    // Each part is stored on pano before the next is tried; on failure, the caller's close frees
    // whatever was made.
    if ((pano->bandPair = allocateBandPair(first->width, first->height)) == nullptr ||
        !allocateBlendState(pano, first->height) || (pano->matches = allocateMatches(pano->count)) == nullptr ||
        (pano->trans = allocateElements(pano->count)) == nullptr)
        return false;
    FrameChainBuilder warped(&pano->warped);
    for (int i = 0; i < pano->count; ++i) {
        match_t* match = &pano->matches[i];
        // Picture i's nine doubles (72 bytes) start at byte 80 + 72 i, so picture 2's matrix
        // starts at byte 224.
        std::memcpy(match->matrix, matchData + kMatchDataFirstMatrix + kMatchDataMatrixStep * i, sizeof match->matrix);
        if (!buildElement(&pano->trans[i], pictures[i]->width, pictures[i]->height, pictures[i], match->matrix, warped))
            return false;
    }
    const int width = ringSeamSum(pano->trans, pano->count);
    // Rounded up to even: a seam sum of 1281 gives 1282.
    pano->outWidth = (width + 1) / 2 * 2;
    pano->outHeight = first->height;
    // Every picture's segment is placed over the full height, starting at row 0.
    for (auto& place : pano->rowPlace) {
        place[0] = 0;
        place[1] = first->height;
    }
    return pano->outWidth > 0;
}

}  // namespace

panorama_t* panoramaOpen(frame_t* pictures, int levels, int option, int, PanoramaMatchCallback, void* matchData) {
    if (pictures == nullptr || matchData == nullptr || levels < 1 || levels > kPlaneMostLevels) return nullptr;
    // A result of 17 means more than 16 pictures. A chain that closes on its first picture,
    // A→B→C→A, counts 3.
    const int count = chainLength(pictures, kMaxPanoramaPictures);
    if (count > kMaxPanoramaPictures) return nullptr;
    // count frames are always available here, since chainLength found that many distinct frames
    // along the same walk.
    const std::vector<frame_t*> list = framesOfChain(pictures, count);
    for (const frame_t* f : list)
        if (!isPackedI420(f, f->width, f->height)) return nullptr;
    auto* pano = static_cast<panorama_t*>(mem_allocz(sizeof(panorama_t), -1));
    if (pano == nullptr) return nullptr;
    pano->option = option;
    pano->count = count;
    pano->levels = levels;
    pano->normalStitching = 1;
    // buildPlane leaves partial allocations on pano, and close releases them.
    if (!buildPlane(pano, list, static_cast<const unsigned char*>(matchData))) {
        panoramaClose(pano);
        return nullptr;
    }
    return pano;
}

void panoramaProcess(panorama_t* pano, frame_t* pictures, frame_t* out) {
    if (pano == nullptr || pictures == nullptr || out == nullptr || pano->trans == nullptr) return;
    const int n = pano->count;
    const std::vector<frame_t*> list = framesOfChain(pictures, n);
    const std::vector<frame_t*> warped = framesOfChain(pano->warped, n);
    // A chain shorter than the count at open, or too few warped frames, ends the call with no
    // output.
    if (list.empty() || warped.empty()) return;
    for (int i = 0; i < n; ++i)
        if (!isPackedI420(list[i], pano->trans[i].srcWidth, pano->trans[i].srcHeight)) return;
    // For a ring A→B→C→A, the frame after C is A; an open chain also falls back to the first
    // picture. This frame supplies the right side of the last seam.
    const frame_t* closing = list.back()->next != nullptr ? list.back()->next : list.front();
    for (int i = 0; i < n; ++i) {
        setElementSource(&pano->trans[i], list[i]);
        // Warps the frames of this call, since the sources were just re-pointed at them.
        PerspectiveTransform_Process(&pano->trans[i], 0);
    }
    JoinRequest join{
        {}, seamStart(pano->trans[n - 1]) + kHalfStitchBand, nullptr, list.front()->height, BandBlend::kOptimalSeam};
    for (int i = 0; i < n; ++i) {
        const frame_t* right = i + 1 < n ? list[i + 1] : closing;
        // Seam i pairs picture i's warped frame with the next picture and is placed at picture i's
        // rowPlace row.
        join.seams.push_back(
            {warped[i], seamEnd(pano->trans[i]), right, seamStart(pano->trans[i]), pano->rowPlace[i][0]});
    }
    joinAlongSeams(join, pano->bandPair, out);
}

void panoramaClose(panorama_t* pano) {
    if (pano == nullptr) return;
    // Also called on a handle the open left half built, where some of these parts were never
    // allocated.
    freeFrameChain(pano->warped);
    freeFrameChain(pano->bandPair);
    for (pyamid_t* pyramid : pano->pyramids) releasePyamidFrames(pyramid);
    releaseMasks(pano->masks);
    mem_free(pano->matches);
    releaseElements(pano->trans, pano->count);
    mem_free(pano);
}
