/* The live window backend as a plugin: OpenCV's window functions behind
 * plain C calls, in a module of its own ("libpanoweave_window.so") that the
 * window layer loads by name when the live backend is chosen. Only this
 * module links OpenCV's window module, so neither libPanoweave nor a program
 * that links it loads the window module's GUI toolkit unless windows are
 * asked for.
 *
 * Every call lets no exception out: a call that OpenCV refuses returns -1
 * (the key wait: -1 as for no key), a call that succeeds 0. Pictures cross
 * as a plain description of 8-bit rows. The layer resolves each function by
 * its C name and checks the plugin's version first. */
#ifndef PANOWEAVE_IMAGECORE_WINDOW_PLUGIN_H
#define PANOWEAVE_IMAGECORE_WINDOW_PLUGIN_H

#include <stddef.h>

/* File name of the plugin; the build puts it beside libPanoweave. */
#define PW_WINDOW_PLUGIN_FILE "libpanoweave_window.so"
/* Version of the calls below; a plugin of another version is not used. */
#define PW_WINDOW_PLUGIN_VERSION 2

#if defined(__GNUC__) || defined(__clang__)
#define PW_WINDOW_PLUGIN_API __attribute__((visibility("default")))
#else
#define PW_WINDOW_PLUGIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Mouse events as OpenCV reports them. */
typedef void (*PwWindowMouseFn)(int event, int x, int y, int flags, void* userdata);

/* A picture of rows x cols pixels of OpenCV's type `type` (8-bit, 1, 3 or 4
 * channels), rows `step` bytes apart from `data`. */
typedef struct PwWindowPicture {
    int rows;
    int cols;
    int type;
    const void* data;
    size_t step;
} PwWindowPicture;

PW_WINDOW_PLUGIN_API int pw_window_plugin_version(void);
/* 1 when a display can take windows, else 0 (no window call is made then). */
PW_WINDOW_PLUGIN_API int pw_window_display_available(void);
PW_WINDOW_PLUGIN_API int pw_window_named(const char* name, int flags);
PW_WINDOW_PLUGIN_API int pw_window_show(const char* name, const PwWindowPicture* picture);
/* The full code of the key pressed within delay_ms (0 waits for a key),
 * special keys included (OpenCV's extended key wait), -1 for none. */
PW_WINDOW_PLUGIN_API int pw_window_wait_key(int delay_ms);
PW_WINDOW_PLUGIN_API int pw_window_move(const char* name, int x, int y);
PW_WINDOW_PLUGIN_API int pw_window_resize(const char* name, int width, int height);
PW_WINDOW_PLUGIN_API int pw_window_set_property(const char* name, int property, double value);
PW_WINDOW_PLUGIN_API int pw_window_set_mouse_callback(const char* name, PwWindowMouseFn callback, void* userdata);
PW_WINDOW_PLUGIN_API int pw_window_destroy(const char* name);
PW_WINDOW_PLUGIN_API int pw_window_destroy_all(void);

#ifdef __cplusplus
}
#endif

#endif
