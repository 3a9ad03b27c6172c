/*
 * Routes every window call of the library to one of three backends kept in a single process-wide
 * state. Each call first updates the bookkeeping (window names, mouse targets, shown pictures)
 * under one mutex and learns whether the live backend is selected; only then, with the lock
 * released, does it call the plugin's function pointers, resolved with dlopen and dlsym the first
 * time the live backend is asked for. Under the scripted backend a key wait drains a queue of test
 * inputs instead. The C-style functions at the end forward null-checked arguments to this layer.
 */
#include "imagecore/window.h"

#include "imagecore/window_backend.h"
#include "imagecore/window_plugin/window_plugin.h"

#include <opencv2/core/core_c.h>

#include <dlfcn.h>

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace pwwindow {
namespace {

/* The live backend's plugin, looked for once per process: first in the
 * folder of the module that holds this layer (libPanoweave.so, or a program
 * linked with the layer), then by name through the dynamic loader's search.
 * It serves only when its version matches and a display can take windows;
 * otherwise the reason is written to standard error, once. The plugin is
 * never unloaded. */
class LivePlugin {
public:
    decltype(&pw_window_named) namedWindow = nullptr;
    decltype(&pw_window_show) show = nullptr;
    decltype(&pw_window_wait_key) waitKey = nullptr;
    decltype(&pw_window_move) moveWindow = nullptr;
    decltype(&pw_window_resize) resizeWindow = nullptr;
    decltype(&pw_window_set_property) setProperty = nullptr;
    decltype(&pw_window_set_mouse_callback) setMouseCallback = nullptr;
    decltype(&pw_window_destroy) destroyWindow = nullptr;
    decltype(&pw_window_destroy_all) destroyAll = nullptr;

    // load() runs on the first call only, so a failing plugin is tried and reported once; later
    // calls return the stored verdict. selectBackend calls this under the layer's mutex, so the
    // first look happens on one thread.
    bool ready() {
        if (!looked) {
            looked = true;
            failure = load();
            if (!failure.empty()) std::fprintf(stderr, "libPanoweave: windows are not shown: %s\n", failure.c_str());
        }
        return failure.empty();
    }

    bool loaded() const { return handle != nullptr; }

private:
    // Set once the version matches and every call resolved, and kept even when no display is
    // found, so loaded() can be true while ready() is false.
    void* handle = nullptr;
    bool looked = false;
    std::string failure;  // why the plugin cannot serve; empty when it can

    // Returns why the plugin cannot serve, or an empty string. The short-circuit order calls
    // version() only after its symbol resolved; a mismatch or a missing call closes the library
    // again.
    std::string load() {
        const std::string besideLayer = folderOfThisModule() + PW_WINDOW_PLUGIN_FILE;
        void* h = dlopen(besideLayer.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) h = dlopen(PW_WINDOW_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* error = dlerror();
            return "the window plugin was found neither as " + besideLayer + " nor on the loader's search path (" +
                   (error ? error : "") + ")";
        }
        decltype(&pw_window_plugin_version) version = nullptr;
        decltype(&pw_window_display_available) displayAvailable = nullptr;
        if (!resolve(h, "pw_window_plugin_version", version) || version() != PW_WINDOW_PLUGIN_VERSION ||
            !resolve(h, "pw_window_display_available", displayAvailable) || !resolveWindowCalls(h)) {
            dlclose(h);
            return "the window plugin " PW_WINDOW_PLUGIN_FILE " found is of another version";
        }
        handle = h;
        if (!displayAvailable())
            return "there is no display (none of DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM is set)";
        return {};
    }

    // Locates the file holding selectBackend through dladdr and keeps its path up to the last
    // slash; on failure the result is empty and the first dlopen just tries the bare file name.
    static std::string folderOfThisModule() {
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&selectBackend), &self) == 0 || self.dli_fname == nullptr) return {};
        const std::string path = self.dli_fname;
        const size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }

    bool resolveWindowCalls(void* h) {
        return resolve(h, "pw_window_named", namedWindow) && resolve(h, "pw_window_show", show) &&
               resolve(h, "pw_window_wait_key", waitKey) && resolve(h, "pw_window_move", moveWindow) &&
               resolve(h, "pw_window_resize", resizeWindow) && resolve(h, "pw_window_set_property", setProperty) &&
               resolve(h, "pw_window_set_mouse_callback", setMouseCallback) &&
               resolve(h, "pw_window_destroy", destroyWindow) && resolve(h, "pw_window_destroy_all", destroyAll);
    }

    template <typename Fn>
    static bool resolve(void* h, const char* symbol, Fn& out) {
        out = reinterpret_cast<Fn>(dlsym(h, symbol));
        return out != nullptr;
    }
};

struct MouseTarget {
    MouseCallback callback = nullptr;
    void* userdata = nullptr;
};

/* Process-wide state of the layer, guarded by one mutex. Calls into the live
 * plugin and into mouse callbacks run outside the lock. */
struct WindowState {
    std::mutex mutex;
    Backend backend = Backend::None;
    LivePlugin live;
    // Names are recorded under every backend, so windowExists answers even when nothing is shown.
    std::set<std::string> windows;
    std::map<std::string, MouseTarget> mouseTargets;
    std::deque<ScriptedInput> script;
    // Filled only under the scripted backend, with clones, so a test sees each picture as it was
    // when shown.
    std::map<std::string, cv::Mat> shown;
    // Counted by every scripted key wait, including those that find the queue empty.
    int keyWaits = 0;
};

WindowState& state() {
    static WindowState s;
    return s;
}

/* Applies update to the state under the lock; returns the live plugin when
 * the live backend is selected, else null. The plugin is never unloaded and
 * its calls never change, so the pointer stays valid after the lock is
 * released. */
template <typename Update>
const LivePlugin* updateThenLive(Update update) {
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    update(s);
    return s.backend == Backend::Live ? &s.live : nullptr;
}

const LivePlugin* selectedLive() {
    return updateThenLive([](WindowState&) {});
}

// Pops inputs until it meets a key; a mouse event whose window has no callback is dropped. The
// target is copied before the lock is released, so the callback may call back into the layer,
// which takes the same mutex. Example: mouse, key 97, key 98 gives 97 after the callback, then 98,
// then Escape.
int nextScriptedKey(WindowState& s) {
    std::unique_lock<std::mutex> lock(s.mutex);
    ++s.keyWaits;
    while (!s.script.empty()) {
        const ScriptedInput input = s.script.front();
        s.script.pop_front();
        if (input.isKey) return input.keyCode;
        const auto target = s.mouseTargets.find(input.window);
        if (target == s.mouseTargets.end() || !target->second.callback) continue;
        const MouseTarget call = target->second;
        lock.unlock();
        call.callback(input.event, input.x, input.y, input.flags, call.userdata);
        lock.lock();
    }
    return kKeyEscape;
}

}  // namespace

bool selectBackend(Backend backend) {
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // On failure the layer falls back to None rather than keep the previous backend.
    if (backend == Backend::Live && !s.live.ready()) {
        s.backend = Backend::None;
        return false;
    }
    s.backend = backend;
    return true;
}

Backend currentBackend() {
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.backend;
}

bool liveModuleLoaded() {
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.live.loaded();
}

void namedWindow(const std::string& name, int flags) {
    const LivePlugin* live = updateThenLive([&](WindowState& s) { s.windows.insert(name); });
    if (live) live->namedWindow(name.c_str(), flags);
}

bool windowExists(const std::string& name) {
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.windows.count(name) != 0;
}

void show(const std::string& name, const cv::Mat& image) {
    const LivePlugin* live = updateThenLive([&](WindowState& s) {
        s.windows.insert(name);
        if (s.backend == Backend::Scripted) s.shown[name] = image.clone();
    });
    // The plugin gets a view of the pixels (rows, columns, type, data, row step), not a copy;
    // empty and multi-dimensional mats are not forwarded.
    if (live && !image.empty() && image.dims == 2) {
        const PwWindowPicture picture{image.rows, image.cols, image.type(), image.data, image.step[0]};
        live->show(name.c_str(), &picture);
    }
}

int waitKey(int delayMs) {
    Backend backend = Backend::None;
    // The backend is read under the same lock that yields the pointer, so Live here always comes
    // with a non-null live.
    const LivePlugin* live = updateThenLive([&](WindowState& s) { backend = s.backend; });
    switch (backend) {
        case Backend::Live:
            return keyFromExtendedCode(live->waitKey(delayMs));
        case Backend::Scripted:
            return nextScriptedKey(state());
        case Backend::None:
            break;
    }
    return kKeyEscape;
}

int keyFromExtendedCode(int extendedCode) {
    // -1 (no key within the delay) is passed through before any masking, which would turn it into
    // 255.
    if (extendedCode == -1) return -1;
    struct ArrowCodes {
        int x11Symbol, x11KeypadSymbol, qtKey, windowsKey, key;
    };
    static constexpr ArrowCodes kArrows[] = {
        {0xFF51, 0xFF96, 0x01000012, 0x250000, kKeyArrowLeft},
        {0xFF52, 0xFF97, 0x01000013, 0x260000, kKeyArrowUp},
        {0xFF53, 0xFF98, 0x01000014, 0x270000, kKeyArrowRight},
        {0xFF54, 0xFF99, 0x01000015, 0x280000, kKeyArrowDown},
    };
    const int symbol = extendedCode & 0xFFFF;  // modifier bits (Num Lock...) stand above the X11 symbol
    for (const ArrowCodes& arrow : kArrows) {
        // X11 symbols are compared after the mask, so a code with modifier bits above the low 16
        // still matches; Qt and Windows codes are compared whole.
        if (symbol == arrow.x11Symbol || symbol == arrow.x11KeypadSymbol || extendedCode == arrow.qtKey ||
            extendedCode == arrow.windowsKey)
            return arrow.key;
    }
    // Any other key keeps its low byte, e.g. 0x10061 gives 0x61.
    return extendedCode & 0xFF;
}

void moveWindow(const std::string& name, int x, int y) {
    const LivePlugin* live = selectedLive();
    if (live) live->moveWindow(name.c_str(), x, y);
}

void resizeWindow(const std::string& name, int width, int height) {
    const LivePlugin* live = selectedLive();
    if (live && width > 0 && height > 0) live->resizeWindow(name.c_str(), width, height);
}

void setWindowProperty(const std::string& name, int property, double value) {
    const LivePlugin* live = selectedLive();
    if (live) live->setProperty(name.c_str(), property, value);
}

void setMouseCallback(const std::string& name, MouseCallback callback, void* userdata) {
    const LivePlugin* live = updateThenLive([&](WindowState& s) {
        // Recorded under every backend so scripted key waits can deliver events; a null callback
        // is stored too, and its events are then dropped.
        s.mouseTargets[name] = MouseTarget{callback, userdata};
    });
    if (live) live->setMouseCallback(name.c_str(), callback, userdata);
}

void destroyWindow(const std::string& name) {
    const LivePlugin* live = updateThenLive([&](WindowState& s) {
        s.windows.erase(name);
        s.mouseTargets.erase(name);
    });
    if (live) live->destroyWindow(name.c_str());
}

void destroyAllWindows() {
    const LivePlugin* live = updateThenLive([](WindowState& s) {
        s.windows.clear();
        s.mouseTargets.clear();
    });
    if (live) live->destroyAll();
}

// Replaces the queue and resets the shown pictures and the key-wait count; window names and mouse
// targets registered earlier stay.
void runScript(const std::vector<ScriptedInput>& inputs) {
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.backend = Backend::Scripted;
    s.script.assign(inputs.begin(), inputs.end());
    s.shown.clear();
    s.keyWaits = 0;
}

cv::Mat scriptedShownImage(const std::string& name) {
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.shown.find(name);
    return it == s.shown.end() ? cv::Mat() : it->second.clone();
}

int scriptedKeyWaits() {
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.keyWaits;
}

}  // namespace pwwindow

int cvNamedWindowF(const char* name, int flags) {
    if (name) pwwindow::namedWindow(name, flags);
    return 0;
}

void cvShowImageF(const char* name, const void* image) {
    if (!name || !image) return;
    // cv::cvarrToMat wraps the IplImage or CvMat header around its pixels without copying them.
    pwwindow::show(name, cv::cvarrToMat(image));
}

int cvWaitKeyF(int delayMs) { return pwwindow::waitKey(delayMs); }

void cvDestroyWindowF(const char* name) {
    if (name) pwwindow::destroyWindow(name);
}

void cvDestroyAllWindowsF() { pwwindow::destroyAllWindows(); }

// Only none and live can be chosen here; scripted is entered through runScript. Any other value
// gives -1, as does a live backend that cannot load.
int Panoweave_SetWindowBackend(int backend) {
    switch (backend) {
        case PW_WINDOWS_NONE:
            return pwwindow::selectBackend(pwwindow::Backend::None) ? 0 : -1;
        case PW_WINDOWS_LIVE:
            return pwwindow::selectBackend(pwwindow::Backend::Live) ? 0 : -1;
        default:
            return -1;
    }
}
