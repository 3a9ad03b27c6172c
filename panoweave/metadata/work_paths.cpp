// Bounded forming of work-file paths.
#include "metadata/work_paths.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool pw_formatPath(char* out, size_t size, const char* format, ...) {
    if (!out || size == 0) return false;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(out, size, format, args);
    va_end(args);
    if (n < 0 || (size_t)n >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool pw_folderWithSeparator(char* out, size_t size, const char* folder) {
    if (!folder) return false;
    const size_t n = strlen(folder);
    const bool hasSeparator = n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\');
    return pw_formatPath(out, size, hasSeparator ? "%s" : "%s/", folder);
}
