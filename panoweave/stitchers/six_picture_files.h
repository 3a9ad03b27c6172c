/* Files of the six-picture spherical stitch: the raw picture parking files
 * of its low-memory mode and the horizon rotation ("<name>.pa", doubles). */
#ifndef PANOWEAVE_STITCHERS_SIX_PICTURE_FILES_H
#define PANOWEAVE_STITCHERS_SIX_PICTURE_FILES_H

/* The horizon file is missing or holds fewer than the doubles asked for. */
constexpr int kHorizonFileUnreadable = 8801;

/* Writes width x height x 3 bytes of data to "<folder><name>". False when
 * the file cannot be written in full (no partial file is left). */
bool WriteFinalImage_pano(unsigned char* data, int width, int height, char* folder, char* name);
/* Reads width x height x 3 bytes from "<folder><name>" (the file must hold
 * exactly that many) and, when remove is set, deletes the file after a
 * successful read. False, data and file untouched, otherwise. */
bool ReadFinalImage_pano(unsigned char* data, int width, int height, char* folder, char* name, bool remove);
/* Reads count doubles from "<folder><name>.pa": 0, or 8801 when the file
 * is missing or short. */
int Read_double_Filename(double* values, int count, char* folder, const char* name);

#endif
