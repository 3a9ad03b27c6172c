/* Optical-flow jobs of the low-memory lens-row road (low_memory_flow_jobs.h). */
#include "pipeline360/low_memory_flow_jobs.h"

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cstring>

#include "blending/flow_store.h"
#include "blending/older_flow.h"
#include "pipeline360/worker_failures.h"

// The result is released first, so every early return leaves it empty.
void ThreadProc_limitMem_op_speed_core(_limit_op_jiasu_ele* element) {
    element->result.release();
    if (element->imgA == nullptr || element->imgB == nullptr) return;
    if (element->memSlot < 0 || element->memSlot >= FLOW_STATE_SLOT_COUNT) return;
    const cv::Mat a = cv::cvarrToMat(element->imgA);
    const cv::Mat b = cv::cvarrToMat(element->imgB);
    cv::Mat fused, leftWarped, rightWarped;
    const int* p = element->flowPara;
    // The road's fillJob sets p[0] to 2w and p[1] to e, and leaves p[2..4] at zero.
    const int code =
        kaOpticalFlowWarp_Base_useAllGL(element->memSlot, a, b, p[1], p[0], fused, leftWarped, rightWarped, p[2], p[3],
                                        p[4], static_cast<OlderFlowMode>(element->flowMode), element->flowFolder);
    // The slot is reset before the failure check, so a throwing warp still leaves its slot
    // cleared.
    init_mem_single(element->memSlot);
    throwIfWarpFailed(element->memSlot, code);
    // Only an 8-bit three-channel result is kept, since the copy into the panorama moves 3 bytes
    // per pixel.
    if (code == SEAMWARP_OK && fused.type() == CV_8UC3) element->result = fused;
}

void* ThreadProc_limitMem_op_speed(void* element) {
    auto* job = static_cast<_limit_op_jiasu_ele*>(element);
    try {
        ThreadProc_limitMem_op_speed_core(job);
    } catch (...) {
        job->result.release();
    }
    return nullptr;
}

// The copy is clamped on every side. For example, a 300-column result at x 3800 in a 4000-column
// panorama copies 200 columns per row.
void last_step_copyPano2Big(_limit_op_jiasu_ele* element, unsigned char* pano, int panoCols, int panoRows) {
    element->pDst = pano;
    const cv::Mat& result = element->result;
    const ReldRect& to = element->dstRect;
    if (pano != nullptr && !result.empty() && result.type() == CV_8UC3 && to.x >= 0 && to.y >= 0) {
        const int rows = std::min({result.rows, to.height, panoRows - to.y});
        const int columns = std::min({result.cols, to.width, panoCols - to.x});
        for (int r = 0; r < rows && columns > 0; ++r) {
            unsigned char* row = pano + static_cast<ptrdiff_t>(to.y + r) * element->dstStride;
            std::memcpy(row + static_cast<ptrdiff_t>(to.x) * 3, result.ptr(r), static_cast<size_t>(columns) * 3);
        }
    }
    // Released in every case, copied or not.
    element->result.release();
}
