// Scripted operator input for the window tests of the calibration tools.
#ifndef PANOWEAVE_TESTS_CALIBRATION_OPERATOR_SCRIPT_H
#define PANOWEAVE_TESTS_CALIBRATION_OPERATOR_SCRIPT_H

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "imagecore/window.h"

namespace {

using Input = pwwindow::ScriptedInput;

// Titles of the calibration tools' windows.
const char* const kOnlyMovePrompt =
    "(Horizontal version)Choose (2) points. 'q': cancel and choose again. 's': make sure a choose and go next";
const char* const kRotatePrompt =
    "Choose (4) points.Operate squence 1-2-1-2,not 1-1-2-2. 'q': cancel and choose again. 's': make sure a choose "
    "and go next";
const char* const kTuningTitle =
    "'j': left_rotate.'l': right_rotate.'i': up_move.'k': down_move.'s': terminnate the process.";

// A key wait in which the operator presses nothing.
inline Input noKey() { return Input::key(-1); }
inline Input key(int code) { return Input::key(code); }

// Mouse input of one window in display pixels.
struct OperatorMouse {
    std::string window;
    Input move(int x, int y) const { return Input::mouse(window, pwwindow::kMouseMove, x, y); }
    Input down(int x, int y) const { return Input::mouse(window, pwwindow::kMouseLeftDown, x, y); }
    Input up(int x, int y) const { return Input::mouse(window, pwwindow::kMouseLeftUp, x, y); }
    // Press, move and release: a drag from one point to another.
    std::vector<Input> drag(int x0, int y0, int x1, int y1) const { return {down(x0, y0), move(x1, y1), up(x1, y1)}; }
};

// Joins script pieces; the tools' set-up wait takes the first key.
inline std::vector<Input> script(std::initializer_list<std::vector<Input>> pieces) {
    std::vector<Input> all{noKey()};
    for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// A click confirmed with 's': a pick at (x, y) display pixels.
inline std::vector<Input> click(const OperatorMouse& mouse, int x, int y) {
    return {mouse.down(x, y), mouse.up(x, y), key('s')};
}

inline std::vector<Input> clicks(const std::string& window, const std::vector<cv::Point>& at) {
    const OperatorMouse mouse{window};
    std::vector<Input> all{noKey()};
    for (const cv::Point& p : at) {
        const std::vector<Input> one = click(mouse, p.x, p.y);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

}  // namespace

#endif
