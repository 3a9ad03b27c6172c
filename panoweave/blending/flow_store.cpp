// Seam flows kept between the exposure sets of one shot, in memory slots or
// in raw flow files, and the per-seam state pool of the full optical flow.
#include "blending/flow_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

float g_downscaleFactor = 0.5f;

_MyStructMemory myMemory[FLOW_STATE_SLOT_COUNT];

namespace {

// One memory slot: the stored bytes and the geometry they were stored with
// (rows and columns 0 when stored as plain bytes).
struct FlowSlot {
  unsigned char* block = nullptr;
  int64_t bytes = 0;
  int rows = 0;
  int cols = 0;
};

FlowSlot gMemory_flow_save[FLOW_SLOT_COUNT];

bool validSlot(int slot) { return slot >= 0 && slot < FLOW_SLOT_COUNT; }

void freeSlot(FlowSlot& entry) {
  std::free(entry.block);
  entry = FlowSlot();
}

void storeInMemory(int slot, const void* data, int64_t bytes, int rows, int cols) {
  FlowSlot& entry = gMemory_flow_save[slot];
  freeSlot(entry);
  if (bytes <= 0 || data == nullptr) return;
  auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
  if (block == nullptr) return;  // allocation failed: the slot stays empty
  std::memcpy(block, data, static_cast<size_t>(bytes));
  entry.block = block;
  entry.bytes = bytes;
  entry.rows = rows;
  entry.cols = cols;
}

void storeInFile(int slot, const void* data, int64_t bytes, const char* folder) {
  char path[512];
  if (bytes < 0 || data == nullptr || !formatFlowFilePath(path, folder, slot)) return;
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return;
  const size_t written = std::fwrite(data, 1, static_cast<size_t>(bytes), file);
  const bool closed = std::fclose(file) == 0;
  // A short file would later be refused by its length anyway; removing it
  // makes a reader find no flow at once.
  if (written != static_cast<size_t>(bytes) || !closed) std::remove(path);
}

bool readFromFile(int slot, void* data, int64_t bytes, const char* folder) {
  char path[512];
  if (bytes <= 0 || data == nullptr || !formatFlowFilePath(path, folder, slot)) return false;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  bool ok = false;
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && static_cast<int64_t>(info.st_size) == bytes) {
    // Read into a scratch block first so a failing read leaves data unchanged.
    auto* scratch = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
    if (scratch != nullptr) {
      if (std::fread(scratch, 1, static_cast<size_t>(bytes), file) == static_cast<size_t>(bytes)) {
        std::memcpy(data, scratch, static_cast<size_t>(bytes));
        ok = true;
      }
      std::free(scratch);
    }
  }
  std::fclose(file);
  return ok;
}

// Copies a memory slot into data when its byte count matches; a field reader
// also asks for the geometry it was stored with (checkGeometry).
bool readFromMemory(int slot, void* data, int64_t bytes, bool checkGeometry, int rows, int cols) {
  const FlowSlot& entry = gMemory_flow_save[slot];
  if (entry.block == nullptr || data == nullptr || entry.bytes != bytes) return false;
  if (checkGeometry && (entry.rows != rows || entry.cols != cols)) return false;
  std::memcpy(data, entry.block, static_cast<size_t>(bytes));
  return true;
}

// Byte count of a continuous CV_32FC2 field, or -1 when it is not one.
int64_t fieldBytes(const cv::Mat& flow) {
  if (flow.empty() || flow.type() != CV_32FC2 || !flow.isContinuous()) return -1;
  return static_cast<int64_t>(flow.rows) * flow.cols * static_cast<int64_t>(flow.elemSize());
}

}  // namespace

bool formatFlowFilePath(char (&path)[512], const char* folder, int slot) {
  if (folder == nullptr) return false;
  const int n = std::snprintf(path, sizeof(path), "%sFLOWTEMP_%d.datatemp", folder, slot);
  return n > 0 && n < static_cast<int>(sizeof(path));
}

void Set_g_downscaleFactor(float factor) { g_downscaleFactor = factor; }

void SaveFlowPureData(int slot, const void* data, const char* folder, int byteCount, bool toFile) {
  if (!validSlot(slot)) return;
  if (toFile)
    storeInFile(slot, data, byteCount, folder);
  else
    storeInMemory(slot, data, byteCount, 0, 0);
}

bool ReadFlowPureData(int slot, void* data, const char* folder, int byteCount, bool fromFile) {
  if (!validSlot(slot)) return false;
  return fromFile ? readFromFile(slot, data, byteCount, folder)
                  : readFromMemory(slot, data, byteCount, false, 0, 0);
}

void saveFlowField(int slot, const cv::Mat& flow, const char* folder, bool toFile) {
  const int64_t bytes = fieldBytes(flow);
  if (!validSlot(slot) || bytes < 0) return;
  if (toFile)
    storeInFile(slot, flow.data, bytes, folder);
  else
    storeInMemory(slot, flow.data, bytes, flow.rows, flow.cols);
}

bool readFlowField(int slot, cv::Mat& flow, const char* folder, bool fromFile) {
  const int64_t bytes = fieldBytes(flow);
  if (!validSlot(slot) || bytes <= 0) return false;
  return fromFile ? readFromFile(slot, flow.data, bytes, folder)
                  : readFromMemory(slot, flow.data, bytes, true, flow.rows, flow.cols);
}

int64_t storedFlowByteCount(int slot) {
  return validSlot(slot) ? gMemory_flow_save[slot].bytes : 0;
}

void ReleaseGL_resources(const char* folder) {
  for (int slot = 0; slot < FLOW_SLOT_COUNT; ++slot) {
    freeSlot(gMemory_flow_save[slot]);
    char path[512];
    if (formatFlowFilePath(path, folder, slot) && access(path, F_OK) == 0) std::remove(path);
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
