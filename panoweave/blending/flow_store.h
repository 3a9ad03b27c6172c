/* Keeping seam flows between the exposure sets of one shot: 32 flow slots in
 * memory or one raw flow file per slot in the work folder, the pool
 * of per-seam state records of the full optical flow, and the process-wide
 * scale at which flow is estimated. Nothing here is locked: every seam warp
 * uses its own slot, and the release and reset calls run while no warp runs. */
#ifndef PANOWEAVE_BLENDING_FLOW_STORE_H
#define PANOWEAVE_BLENDING_FLOW_STORE_H

#include <cstdint>

#include <opencv2/core.hpp>

#include "blending/flow_api.h"

/* How a seam warp gets its flow. Passed as int; other values act as 0. */
enum FlowMode : int {
    FLOW_COMPUTE = 0,          /* compute the flow, store nothing */
    FLOW_COMPUTE_AND_SAVE = 1, /* compute it and store it under the seam's slot */
    FLOW_READ_SAVED = 2        /* do not compute; read the stored flow of the slot */
};

/* How the older seam warps get their flow, numbered unlike FlowMode. Those
 * warps keep the flow in the slot's file only. */
enum OlderFlowMode : int {
    OLDFLOW_COMPUTE = 0, /* compute the flow */
    OLDFLOW_READ = 1,    /* read the flow from the slot's file */
    OLDFLOW_SAVE = 2     /* compute the flow and store it in the slot's file */
};

enum { FLOW_SLOT_COUNT = 32, FLOW_STATE_SLOT_COUNT = 16 };

/* Stores byteCount bytes of data under slot, in the slot's file or in memory.
 * Slots outside 0..31 are ignored; a failed allocation leaves the slot empty;
 * a file that cannot be written completely is removed. */
void SaveFlowPureData(int slot, const void* data, const char* folder, int byteCount, bool toFile);

/* Copies the stored bytes of slot into data, only when exactly byteCount
 * bytes are stored (memory block or file length); otherwise data is left as
 * it was. Returns true when data was filled. */
bool ReadFlowPureData(int slot, void* data, const char* folder, int byteCount, bool fromFile);

/* A flow field (CV_32FC2) stored with its geometry. The memory form keeps a
 * reference to the field's data instead of a copy, so the field must not be
 * changed afterwards (the seam warp never writes a flow it has stored). */
void saveFlowField(int slot, const cv::Mat& flow, const char* folder, bool toFile);

/* The stored field of slot when it has exactly the given size: a memory slot
 * must hold a field of that geometry, a file (raw bytes only) must have its
 * byte length. On success flow refers to the field (memory slots share it,
 * read-only); otherwise flow is left as it was and false is returned. */
bool readFlowField(int slot, cv::Size size, cv::Mat& flow, const char* folder, bool fromFile);

/* Bytes held by memory slot (0 when empty or out of range). */
int64_t storedFlowByteCount(int slot);

/* Per-seam state of the full optical flow: the previous call's flow and its
 * first and second strips. */
struct _MyStructMemory {
    cv::Mat prevFlow;
    cv::Mat prevI0;
    cv::Mat prevI1;
};
extern _MyStructMemory myMemory[FLOW_STATE_SLOT_COUNT];

void init_mem();
void init_mem_single(int slot);

#endif
