#include "imagecore/window.h"

#include "imagecore/window_backend.h"

#include <opencv2/core/core_c.h>
#include <opencv2/core/version.hpp>

#include <dlfcn.h>

#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace pwwindow {
namespace {

/* OpenCV's window functions, resolved from the window module at run time.
 * The symbol names are the C++ names of the functions (Itanium ABI, the
 * library's own std::string). */
struct LiveModule {
    using NamedWindowFn = void (*)(const std::string&, int);
    using ShowFn = void (*)(const std::string&, const cv::_InputArray&);
    using WaitKeyFn = int (*)(int);
    using MoveFn = void (*)(const std::string&, int, int);
    using ResizeFn = void (*)(const std::string&, int, int);
    using PropertyFn = void (*)(const std::string&, int, double);
    using MouseFn = void (*)(const std::string&, MouseCallback, void*);
    using DestroyFn = void (*)(const std::string&);
    using DestroyAllFn = void (*)();

    void* handle = nullptr;
    NamedWindowFn namedWindow = nullptr;
    ShowFn show = nullptr;
    WaitKeyFn waitKey = nullptr;
    MoveFn moveWindow = nullptr;
    ResizeFn resizeWindow = nullptr;
    PropertyFn setProperty = nullptr;
    MouseFn setMouseCallback = nullptr;
    DestroyFn destroyWindow = nullptr;
    DestroyAllFn destroyAll = nullptr;

    bool load() {
        if (handle) return true;
        const std::string soname = "libopencv_highgui.so." + std::to_string(CV_VERSION_MAJOR * 100 + CV_VERSION_MINOR);
        void* h = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) return false;
        const bool complete =
            resolve(h, "_ZN2cv11namedWindowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi", namedWindow) &&
            resolve(h, "_ZN2cv6imshowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayE",
                    show) &&
            resolve(h, "_ZN2cv7waitKeyEi", waitKey) &&
            resolve(h, "_ZN2cv10moveWindowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEii", moveWindow) &&
            resolve(h, "_ZN2cv12resizeWindowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEii", resizeWindow) &&
            resolve(h, "_ZN2cv17setWindowPropertyERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEid",
                    setProperty) &&
            resolve(h, "_ZN2cv16setMouseCallbackERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPFviiiiPvES8_",
                    setMouseCallback) &&
            resolve(h, "_ZN2cv13destroyWindowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE", destroyWindow) &&
            resolve(h, "_ZN2cv17destroyAllWindowsEv", destroyAll);
        if (!complete) {
            dlclose(h);
            return false;
        }
        handle = h;
        return true;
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
 * module and into mouse callbacks run outside the lock. */
struct WindowState {
    std::mutex mutex;
    Backend backend = Backend::None;
    LiveModule live;
    std::set<std::string> windows;
    std::map<std::string, MouseTarget> mouseTargets;
    std::deque<ScriptedInput> script;
    std::map<std::string, cv::Mat> shown;
    int keyWaits = 0;
};

WindowState& state() {
    static WindowState s;
    return s;
}

/* Applies update to the state under the lock; returns the live module when
 * the live backend is selected, else null. The module is never unloaded, so
 * the pointer stays valid after the lock is released. */
template <typename Update>
const LiveModule* updateThenLive(Update update) {
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    update(s);
    return s.backend == Backend::Live ? &s.live : nullptr;
}

const LiveModule* selectedLive() {
    return updateThenLive([](WindowState&) {});
}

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
    if (backend == Backend::Live && !s.live.load()) return false;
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
    return s.live.handle != nullptr;
}

void namedWindow(const std::string& name, int flags) {
    const LiveModule* live = updateThenLive([&](WindowState& s) { s.windows.insert(name); });
    if (live) live->namedWindow(name, flags);
}

bool windowExists(const std::string& name) {
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.windows.count(name) != 0;
}

void show(const std::string& name, const cv::Mat& image) {
    const LiveModule* live = updateThenLive([&](WindowState& s) {
        s.windows.insert(name);
        if (s.backend == Backend::Scripted) s.shown[name] = image.clone();
    });
    if (live && !image.empty()) live->show(name, image);
}

int waitKey(int delayMs) {
    Backend backend = Backend::None;
    const LiveModule* live = updateThenLive([&](WindowState& s) { backend = s.backend; });
    switch (backend) {
        case Backend::Live:
            return live->waitKey(delayMs);
        case Backend::Scripted:
            return nextScriptedKey(state());
        case Backend::None:
            break;
    }
    return kKeyEscape;
}

void moveWindow(const std::string& name, int x, int y) {
    const LiveModule* live = selectedLive();
    if (live) live->moveWindow(name, x, y);
}

void resizeWindow(const std::string& name, int width, int height) {
    const LiveModule* live = selectedLive();
    if (live && width > 0 && height > 0) live->resizeWindow(name, width, height);
}

void setWindowProperty(const std::string& name, int property, double value) {
    const LiveModule* live = selectedLive();
    if (live) live->setProperty(name, property, value);
}

void setMouseCallback(const std::string& name, MouseCallback callback, void* userdata) {
    const LiveModule* live = updateThenLive([&](WindowState& s) {
        s.mouseTargets[name] = MouseTarget{callback, userdata};
    });
    if (live) live->setMouseCallback(name, callback, userdata);
}

void destroyWindow(const std::string& name) {
    const LiveModule* live = updateThenLive([&](WindowState& s) {
        s.windows.erase(name);
        s.mouseTargets.erase(name);
    });
    if (live) live->destroyWindow(name);
}

void destroyAllWindows() {
    const LiveModule* live = updateThenLive([](WindowState& s) {
        s.windows.clear();
        s.mouseTargets.clear();
    });
    if (live) live->destroyAll();
}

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
    pwwindow::show(name, cv::cvarrToMat(image));
}

int cvWaitKeyF(int delayMs) { return pwwindow::waitKey(delayMs); }

void cvDestroyWindowF(const char* name) {
    if (name) pwwindow::destroyWindow(name);
}

void cvDestroyAllWindowsF() { pwwindow::destroyAllWindows(); }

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
