/* Heads of chart sets. Three different heads are all named "IF.if"; a chart
 * folder holds one of them and its caller knows which, so each has its own
 * reader and writer:
 * - the 140-byte cylinder head of a strip or ring of cameras (below);
 * - the 28-byte two-lens head of a two-lens top set (below);
 * - the 40-byte sphere-index head, the block of the index chart
 *   (read_5Cams_Sphere360 in chart_files.h).
 * The top-view head "IF_DB.if" is the first 44 bytes of the zenith record
 * (stitch_handles.h). All are raw little-endian dumps of their fields. */
#ifndef PANOWEAVE_TABLES_INTERFACE_HEADS_H
#define PANOWEAVE_TABLES_INTERFACE_HEADS_H

#include <cstdint>

class WorkPath;
struct interFaceCyc_;
struct CyclinderPanorama_t;

// Cameras a chart set can hold: the seam pairs of a cylinder head, the
// charts of every handle.
constexpr int kMaxChartCameras = 16;

// Result codes of the head readers and writers.
constexpr int kHeadNotOpened = 4444;      // the head file cannot be opened (or its path formed)
constexpr int kHeadShort = 3333;          // shorter than asked, or a count or size outside its range
constexpr int kHeadNotCreated = 14444;    // the head file cannot be created (or its path formed)
constexpr int kHeadWrittenShort = 13333;  // not every byte reached the file (any old head stays)

/* Seam j of a cylinder set joins camera j and camera j+1 (of a ring, the
 * last camera and camera 0): seamA is the column of camera j's chart at
 * which the seam lies, where camera j's band ends; seamB the column of
 * camera j+1's chart on the same seam, where its band begins. */
struct CylinderSeam {
    int32_t seamA;
    int32_t seamB;
};

/* Cylinder head "IF.if", 140 bytes: camera count (1..16), panorama width,
 * panorama height, then 16 seam pairs, pair j at offset 12 + 8j, unused
 * pairs zero. A strip of n cameras carries n - 1 pairs, a ring n. */
struct CylinderHead {
    int32_t count;
    int32_t width;
    int32_t height;
    CylinderSeam seams[kMaxChartCameras];
};
constexpr int kCylinderHeadBytes = 140;
static_assert(sizeof(CylinderHead) == kCylinderHeadBytes, "cylinder head is 140 bytes");

/* Two-lens head "IF.if", 28 bytes, of a two-lens set: camera count (2),
 * lens picture width and height, strip width (seamA + chart 0's width - 1 -
 * seamB) and height, seamA (column of chart 0 on the seam) and seamB
 * (column of chart 1 on it). */
struct TwoLensHead {
    int32_t count;
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t stripWidth;
    int32_t stripHeight;
    int32_t seamA;
    int32_t seamB;
};
constexpr int kTwoLensHeadBytes = 28;
static_assert(sizeof(TwoLensHead) == kTwoLensHeadBytes, "two-lens head is 28 bytes");

/* The three forms of cylinder head the calibration writes: a strip (n - 1
 * seam pairs), a ring (n pairs), and a ring whose height is its width / 2
 * (integer division). */
enum class CylinderHeadForm { kStrip, kRing, kRingHalfWidthHigh };

/* The head of count cameras whose element j has the seam pair seams[j]
 * (as many as the form carries, at most 16; null: none). */
CylinderHead makeCylinderHead(CylinderHeadForm form, int count, int width, int height, const CylinderSeam* seams);

/* The head of a cylinder handle, written as by writeCylinderHead: its
 * camera count and panorama size, and for element j of its chain (from
 * trans, by next) the pair (the element's seam end, its seam start in the
 * next picture), the columns of the element's two seam points. The 360
 * form writes a pair per camera, the 180 form one per camera but the last,
 * the "YueSu" form is the 360 form with a height of width / 2. kHeadShort,
 * nothing written, for a null handle or a chain shorter than the pairs. */
int write_interFaceCyc_360(const char* folder, const CyclinderPanorama_t* pano);
int write_interFaceCyc_180(const char* folder, const CyclinderPanorama_t* pano);
int write_interFaceCyc_360_YueSu(const char* folder, const CyclinderPanorama_t* pano);

/* Cylinder head of folder + "IF.if": 0, kHeadNotOpened, or kHeadShort (fewer
 * than 140 bytes, a count outside 1..16, or a panorama size beyond the
 * largest chart of chart_records.h or below 1; *head then untouched). */
int readCylinderHead(const char* folder, CylinderHead* head);
/* Writes the head through a new file renamed into place: 0, kHeadShort (a
 * count outside 1..16: nothing written), kHeadNotCreated, kHeadWrittenShort. */
int writeCylinderHead(const char* folder, const CylinderHead& head);
// The cylinder head into the head of the real-time handle.
int read_interFaceCyc(const char* folder, interFaceCyc_* handle);

// The two-lens head; codes as for the cylinder head, whose size checks here
// are the lens picture's (as a chart's source) and the strip's.
int readTwoLensHead(const char* folder, TwoLensHead* head);
int writeTwoLensHead(const char* folder, const TwoLensHead& head);

/* The first size bytes of folder + "IF.if", a camera-set head whose first
 * int32 is its camera count: 0; kHeadNotOpened; kHeadShort for fewer bytes,
 * a size below 1, or (when size >= 4) a count outside 1..16. The buffer is
 * written only on success. */
int read_intergerUniversal(const char* folder, void* buffer, int size);
/* Writes size bytes as folder + "IF.if" through a new file renamed into
 * place: 0; kHeadShort for a size below 1 or a count outside 1..16 (nothing
 * written); kHeadNotCreated; kHeadWrittenShort. */
int write_intergerUniversal(const char* folder, const void* buffer, int size);
/* The same on folder + "IF_DB.if", the zenith head, whose first int32 is the
 * number of top charts (1 or 2). */
int read_DB_intergerUniversal(const char* folder, void* buffer, int size);
int write_DB_intergerUniversal(const char* folder, const void* buffer, int size);

/* Writes size bytes as the whole new contents of path through a new file
 * renamed into place (an old file stays when the write fails): 0,
 * kHeadNotCreated (also for a path that did not fit), kHeadWrittenShort.
 * Every chart and head writer of the chart sets writes through it. */
int replaceChartSetFile(const WorkPath& path, const void* data, uint64_t size);

#endif
