/* Bounded formatting of paths into the library's fixed path buffers: the one
 * home of the path size and of printf-style path forming. A result that
 * would not fit is reported (false, empty string), never cut short. */
#ifndef PANOWEAVE_METADATA_WORK_PATHS_H
#define PANOWEAVE_METADATA_WORK_PATHS_H

#include <cstdarg>
#include <cstddef>

/* Bytes of a path buffer, the terminating zero included. */
enum { kWorkPathSize = 512 };

/* printf-style formatting into out[size]; false when truncated or failed. */
bool pw_formatPath(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool pw_vformatPath(char* out, size_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

#endif
