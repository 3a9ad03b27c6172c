/* Choice of where the library's windows go (exported).
 *
 * PW_WINDOWS_NONE (the default): nothing is shown and every key wait
 * returns Escape at once, so interactive tools end as cancelled.
 * PW_WINDOWS_LIVE: windows are shown through OpenCV's window module, by way
 * of the window plugin "libpanoweave_window.so" beside the library, which is
 * loaded the first time this backend is chosen; for an operator at a
 * display. */
#ifndef PANOWEAVE_IMAGECORE_WINDOW_BACKEND_H
#define PANOWEAVE_IMAGECORE_WINDOW_BACKEND_H

#include "pw_export.h"

#define PW_WINDOWS_NONE 0
#define PW_WINDOWS_LIVE 1

/* 0 on success; -1 for an unknown backend (nothing changes), or when the
 * live backend cannot serve: the plugin is missing or of another version, or
 * there is no display. The windows then behave as PW_WINDOWS_NONE, and the
 * reason is written to standard error once per process. */
PW_EXTERN_C PW_EXPORT int Panoweave_SetWindowBackend(int backend);

#endif
