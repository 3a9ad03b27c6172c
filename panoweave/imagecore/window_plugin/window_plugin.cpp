// The live window backend's plugin (see window_plugin.h): each call forwards
// to OpenCV's window module and turns an exception into -1.
#include "imagecore/window_plugin/window_plugin.h"

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

#include <cstdlib>

namespace {

template <typename Call>
int guarded(Call call) noexcept {
    try {
        call();
        return 0;
    } catch (...) {
        return -1;
    }
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

int pw_window_plugin_version(void) { return PW_WINDOW_PLUGIN_VERSION; }

// The window module's toolkit ends the process when it finds no display, so
// the layer asks first. A Qt platform named explicitly (offscreen, a
// virtual frame buffer) counts as a display.
int pw_window_display_available(void) {
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM") ? 1 : 0;
}

int pw_window_named(const char* name, int flags) {
    if (name == nullptr) return -1;
    return guarded([&] { cv::namedWindow(name, flags); });
}

int pw_window_show(const char* name, const PwWindowPicture* picture) {
    if (name == nullptr || picture == nullptr || picture->data == nullptr || picture->rows < 1 || picture->cols < 1)
        return -1;
    return guarded([&] {
        const cv::Mat view(picture->rows, picture->cols, picture->type, const_cast<void*>(picture->data),
                           picture->step);
        cv::imshow(name, view);
    });
}

int pw_window_wait_key(int delay_ms) {
    try {
        return cv::waitKeyEx(delay_ms);
    } catch (...) {
        return -1;
    }
}

int pw_window_move(const char* name, int x, int y) {
    if (name == nullptr) return -1;
    return guarded([&] { cv::moveWindow(name, x, y); });
}

int pw_window_resize(const char* name, int width, int height) {
    if (name == nullptr) return -1;
    return guarded([&] { cv::resizeWindow(name, width, height); });
}

int pw_window_set_property(const char* name, int property, double value) {
    if (name == nullptr) return -1;
    return guarded([&] { cv::setWindowProperty(name, property, value); });
}

int pw_window_set_mouse_callback(const char* name, PwWindowMouseFn callback, void* userdata) {
    if (name == nullptr) return -1;
    return guarded([&] { cv::setMouseCallback(name, callback, userdata); });
}

int pw_window_destroy(const char* name) {
    if (name == nullptr) return -1;
    return guarded([&] { cv::destroyWindow(name); });
}

int pw_window_destroy_all(void) {
    return guarded([] { cv::destroyAllWindows(); });
}
