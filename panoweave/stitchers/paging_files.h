/* Paging files of the ring panorama open: while it builds one composed
 * table per camera, the open keeps at most one of them in memory and pages
 * the others out to raw files "%sTempBuffer%s%d.data" (folder prefix ending
 * in a separator, a tag, an index). Each file is a plain dump of one table,
 * nothing else. The caller may page a lens float map in the same way
 * before the open (tag "fish", index 0). */
#ifndef PANOWEAVE_STITCHERS_PAGING_FILES_H
#define PANOWEAVE_STITCHERS_PAGING_FILES_H

#include <cstddef>

// Tags of the paging files.
constexpr const char* kPagedFisheyeMap = "fish";                      // the lens float map, index 0
constexpr const char* kPagedComposedCoordinates = "hebing_remapIdx";  // per element, 4 bytes per pixel
constexpr const char* kPagedComposedFractions = "pCoeff_Bilinear";    // per element, 2 bytes per pixel

/* Writes bytes bytes of buffer as the file of (tag, index) in folder.
 * true when every byte reached the file; otherwise no file is left (a
 * name that does not fit a path buffer, a folder that cannot be written). */
bool SaveTempBuffer(const char* folder, const void* buffer, size_t bytes, int index, const char* tag);

/* Reads the file of (tag, index) into buffer, which it must fill exactly:
 * true when the file holds exactly bytes bytes; otherwise false with
 * buffer unchanged (a missing, short or longer file). */
bool ReadTempBuffer(const char* folder, void* buffer, size_t bytes, int index, const char* tag);

/* Removes the file of (tag, index); a missing file is ignored. */
void DeleteTempBuffer(const char* folder, int index, const char* tag);

#endif
