// Bounded formatting of paths (see work_paths.h).
#include "metadata/work_paths.h"

#include <cstdio>

bool pw_vformatPath(char* out, size_t size, const char* format, va_list args) {
    if (!out || size == 0) return false;
    const int n = format ? vsnprintf(out, size, format, args) : -1;
    // vsnprintf returns the length it needed, so n equal to size means the terminating zero would
    // not fit; such a result, an error or a null format all leave out empty.
    if (n < 0 || (size_t)n >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool pw_formatPath(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool fits = pw_vformatPath(out, size, format, args);
    va_end(args);
    return fits;
}
