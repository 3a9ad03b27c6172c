/* The stitches' progress callbacks, which callers may leave unset. */
#ifndef PANOWEAVE_PIPELINE360_PROGRESS_REPORT_H
#define PANOWEAVE_PIPELINE360_PROGRESS_REPORT_H

// Calls progress with value when the caller gave a callback.
inline void reportProgress(void (*progress)(int), int value) {
    if (progress != nullptr) progress(value);
}

#endif
