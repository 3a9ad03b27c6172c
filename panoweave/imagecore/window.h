/* The library's one window layer. Every window of the library (debug views,
 * operator tools) goes through these functions; nothing else in the library
 * calls OpenCV's window functions. Three backends:
 *  - none (default): nothing is shown, a key wait returns Escape at once;
 *  - live: forwards to OpenCV's windows through the window plugin, loaded
 *    on demand with dlopen so that the library never links the window module
 *    (see window_backend.h and window_plugin/window_plugin.h);
 *  - scripted: tests queue keys and mouse events that the key waits deliver.
 * All functions are safe to call from any thread. */
#ifndef PANOWEAVE_IMAGECORE_WINDOW_H
#define PANOWEAVE_IMAGECORE_WINDOW_H

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace pwwindow {

constexpr int kKeyEscape = 27;

// Arrow keys as the key waits hand them over (the virtual-key numbers of
// the arrows: left, up, right, down).
constexpr int kKeyArrowLeft = 37;
constexpr int kKeyArrowUp = 38;
constexpr int kKeyArrowRight = 39;
constexpr int kKeyArrowDown = 40;

// Window property and flag values, as OpenCV numbers them.
constexpr int kPropAspectRatio = 2;
constexpr int kKeepRatio = 0;
constexpr int kWindowAutosize = 1;

// Mouse event codes, as OpenCV numbers them.
constexpr int kMouseMove = 0;
constexpr int kMouseLeftDown = 1;
constexpr int kMouseRightDown = 2;
constexpr int kMouseLeftUp = 4;

using MouseCallback = void (*)(int event, int x, int y, int flags, void* userdata);

enum class Backend { None, Live, Scripted };

// Switches the backend. Live fails (false) when the window plugin is
// missing or of another version or there is no display; the layer then
// runs as None and has said why once on standard error.
bool selectBackend(Backend backend);
Backend currentBackend();
// True once the live backend has loaded the window plugin, and with it
// OpenCV's window module.
bool liveModuleLoaded();

void namedWindow(const std::string& name, int flags = kWindowAutosize);
bool windowExists(const std::string& name);
void show(const std::string& name, const cv::Mat& image);
// The key pressed within delayMs (0 = wait for a key), -1 for none. The none
// backend and an exhausted script give kKeyEscape.
int waitKey(int delayMs = 0);
void moveWindow(const std::string& name, int x, int y);
void resizeWindow(const std::string& name, int width, int height);
void setWindowProperty(const std::string& name, int property, double value);
void setMouseCallback(const std::string& name, MouseCallback callback, void* userdata);
void destroyWindow(const std::string& name);
void destroyAllWindows();

// Scripted backend: one queued input.
struct ScriptedInput {
    static ScriptedInput key(int code) { return {true, code, {}, 0, 0, 0, 0}; }
    static ScriptedInput mouse(const std::string& window, int event, int x, int y, int flags = 0) {
        return {false, 0, window, event, x, y, flags};
    }
    bool isKey;
    int keyCode;
    std::string window;
    int event, x, y, flags;
};

// The key the layer hands over for a code of the live backend's extended
// key wait: -1 stays -1, the arrow keys (X11 key symbols with any modifier
// bits, Qt key codes, Windows virtual keys in the upper half) become
// kKeyArrowLeft .. kKeyArrowDown, every other key its low byte.
int keyFromExtendedCode(int extendedCode);

// Selects the scripted backend with this queue of inputs. Each key wait
// first delivers the queued mouse events in order (to the callbacks of their
// windows), then returns the next key; an exhausted queue returns Escape.
void runScript(const std::vector<ScriptedInput>& inputs);
// Last picture shown in a window under the scripted backend (a copy; empty
// when none was shown).
cv::Mat scriptedShownImage(const std::string& name);
// Number of key waits made since the script started.
int scriptedKeyWaits();

}  // namespace pwwindow

// The library's C-style window calls, forwarded to the layer.
int cvNamedWindowF(const char* name, int flags);
void cvShowImageF(const char* name, const void* image);  // IplImage* or CvMat*
int cvWaitKeyF(int delayMs);
void cvDestroyWindowF(const char* name);
void cvDestroyAllWindowsF();

#endif
