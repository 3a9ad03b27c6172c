/* Bounded forming of work-file paths in the library's fixed 512-byte path
 * buffers. Every function returns false (and leaves an empty string) when
 * the result would not fit. */
#ifndef PANOWEAVE_METADATA_WORK_PATHS_H
#define PANOWEAVE_METADATA_WORK_PATHS_H

#include <cstddef>

enum { kWorkPathSize = 512 };

/* printf-style formatting into out[size]; false when truncated or failed. */
bool pw_formatPath(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

/* The folder with a '/' appended unless it already ends in '/' or '\\'. */
bool pw_folderWithSeparator(char* out, size_t size, const char* folder);

#endif
