// Seam flows kept between the exposure sets of one shot, in memory slots or
// in raw flow files, and the per-seam state pool of the full optical flow.
#include "blending/flow_store.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "metadata/whole_file.h"
#include "metadata/work_folder.h"

float g_downscaleFactor = 0.5f;

_MyStructMemory myMemory[FLOW_STATE_SLOT_COUNT];

namespace {

// One memory slot: the stored bytes, as a field (CV_32FC2, its geometry
// known) or as plain bytes (CV_8U, one row).
struct FlowSlot {
    cv::Mat data;
};

FlowSlot gMemory_flow_save[FLOW_SLOT_COUNT];

bool validSlot(int slot) { return slot >= 0 && slot < FLOW_SLOT_COUNT; }

int64_t bytesOf(const cv::Mat& m) { return static_cast<int64_t>(m.total()) * static_cast<int64_t>(m.elemSize()); }

// A file that cannot be written whole is removed (by the writer): a reader
// then finds no flow at once instead of refusing a short one.
void storeInFile(int slot, const void* data, int64_t bytes, const char* folder) {
    const WorkPath path = WorkFolder(folder).flowFile(slot);
    if (bytes < 0 || data == nullptr || !path.fits()) return;
    pw_writeWholeFile(path.c_str(), data, static_cast<size_t>(bytes));
}

// Reads the slot's file into dst when the file is exactly bytes long. dst
// may be partly written when false is returned.
bool readFileExact(int slot, void* dst, int64_t bytes, const char* folder) {
    const WorkPath path = WorkFolder(folder).flowFile(slot);
    if (bytes <= 0 || dst == nullptr || !path.fits()) return false;
    return pw_readExactFile(path.c_str(), dst, static_cast<size_t>(bytes)) == FileIoResult::kOk;
}

bool isContinuousField(const cv::Mat& flow) { return !flow.empty() && flow.type() == CV_32FC2 && flow.isContinuous(); }

}  // namespace

void Set_g_downscaleFactor(float factor) { g_downscaleFactor = factor; }

void SaveFlowPureData(int slot, const void* data, const char* folder, int byteCount, bool toFile) {
    if (!validSlot(slot)) return;
    if (toFile) {
        storeInFile(slot, data, byteCount, folder);
        return;
    }
    FlowSlot& entry = gMemory_flow_save[slot];
    entry.data.release();
    if (data == nullptr || byteCount <= 0) return;
    try {
        cv::Mat block(1, byteCount, CV_8U);
        std::memcpy(block.data, data, static_cast<size_t>(byteCount));
        entry.data = block;
    } catch (const std::exception&) {
        // Allocation failed: the slot stays empty.
    }
}

bool ReadFlowPureData(int slot, void* data, const char* folder, int byteCount, bool fromFile) {
    if (!validSlot(slot) || data == nullptr || byteCount <= 0) return false;
    if (fromFile) {
        // Through a scratch block, so a failing read leaves data unchanged.
        std::vector<unsigned char> scratch;
        try {
            scratch.resize(static_cast<size_t>(byteCount));
        } catch (const std::exception&) {
            return false;
        }
        if (!readFileExact(slot, scratch.data(), byteCount, folder)) return false;
        std::memcpy(data, scratch.data(), scratch.size());
        return true;
    }
    const cv::Mat& stored = gMemory_flow_save[slot].data;
    if (stored.empty() || !stored.isContinuous() || bytesOf(stored) != byteCount) return false;
    std::memcpy(data, stored.data, static_cast<size_t>(byteCount));
    return true;
}

void saveFlowField(int slot, const cv::Mat& flow, const char* folder, bool toFile) {
    if (!validSlot(slot) || !isContinuousField(flow)) return;
    if (toFile)
        storeInFile(slot, flow.data, bytesOf(flow), folder);
    else
        gMemory_flow_save[slot].data = flow;
}

bool readFlowField(int slot, cv::Size size, cv::Mat& flow, const char* folder, bool fromFile) {
    if (!validSlot(slot) || size.width <= 0 || size.height <= 0) return false;
    if (fromFile) {
        cv::Mat read(size, CV_32FC2);
        if (!readFileExact(slot, read.data, bytesOf(read), folder)) return false;
        flow = read;
        return true;
    }
    const cv::Mat& stored = gMemory_flow_save[slot].data;
    if (stored.type() != CV_32FC2 || stored.size() != size) return false;
    flow = stored;
    return true;
}

int64_t storedFlowByteCount(int slot) { return validSlot(slot) ? bytesOf(gMemory_flow_save[slot].data) : 0; }

void ReleaseGL_resources(const char* folder) {
    const WorkFolder work(folder);
    for (int slot = 0; slot < FLOW_SLOT_COUNT; ++slot) {
        gMemory_flow_save[slot].data.release();
        const WorkPath path = work.flowFile(slot);
        if (path.fits() && access(path.c_str(), F_OK) == 0) std::remove(path.c_str());
    }
}

void init_mem() {
    for (int slot = 0; slot < FLOW_STATE_SLOT_COUNT; ++slot) init_mem_single(slot);
}

void init_mem_single(int slot) {
    if (slot < 0 || slot >= FLOW_STATE_SLOT_COUNT) return;
    myMemory[slot].prevFlow.release();
    myMemory[slot].prevI0.release();
    myMemory[slot].prevI1.release();
}
