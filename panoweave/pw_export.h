/* Symbol visibility of libPanoweave.
 * The library is built with hidden visibility; only declarations marked
 * PW_EXPORT in the public headers are exported from the shared object. */
#ifndef PANOWEAVE_PW_EXPORT_H
#define PANOWEAVE_PW_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define PW_EXPORT __attribute__((visibility("default")))
#else
#define PW_EXPORT
#endif

#ifdef __cplusplus
#define PW_EXTERN_C extern "C"
#else
#define PW_EXTERN_C
#endif

#endif
