// The rectangle nudging window: point-pair rectangles of two neighbouring
// lenses, drawn a pair to a colour, dragged by their corners with the mouse
// or nudged a display pixel at a time with keys.
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/operator_window.h"
#include "imagecore/window.h"

// Rectangle count and the caller's rectangle array that picking, dragging and drawing work on;
// resetNudgeState sets them when MoveRect_UI opens its window, and they are cleared again before
// it returns.
int g_nPoint = 0;
CvRect_float* g_pOutRect = nullptr;
// The selected rectangle, -1 until a left press lands near one; only IsSelectARectangle sets it,
// and always to an index below g_nPoint.
int NowIndex = -1;
// A key's direction waiting for the loop; the flag marks it pending and applyPendingNudge clears
// it, so one key press moves the rectangle one step.
int g_UserInputDirectionValue = 0;
bool g_bUserInputDirection = false;

namespace {

using pwcalib::OperatorKey;

// "detail picture display" in GBK bytes.
constexpr const char* kNudgeDetailTitle = "\xCF\xB8\xBD\xDA\xCD\xBC\xCF\xF1\xCF\xD4\xCA\xBE";
// The detail region around the cursor is 2 x 20 + 1 = 41 display pixels square; the detail window
// opens beside the main window, 20 pixels to its right, both 20 pixels from the top.
constexpr int kDetailSide = 164;
constexpr int kDetailHalf = 20;
constexpr int kWindowTop = 20;
constexpr int kNudgeDetailGap = 20;

// One colour a rectangle pair (B, G, R): eight base colours, then their blue
// and green with red 11, then with red 88.
constexpr int kPairColourCount = 24;
// Colours repeat every 24 pairs: pair 9 gives entry 9, base 1 and red 11, so (154, 134, 11); pair
// 25 gives entry 1 and red 238.
cv::Scalar pairColour(int pair) {
    static constexpr unsigned char kBaseBlueGreen[8][2] = {{32, 85}, {154, 134}, {169, 204}, {18, 59},
                                                           {0, 171}, {209, 229}, {39, 136},  {64, 0}};
    static constexpr unsigned char kBaseRed[8] = {234, 238, 227, 113, 247, 235, 176, 215};
    const int entry = pair % kPairColourCount;
    const int base = entry % 8;
    const int red = entry < 8 ? kBaseRed[base] : (entry < 16 ? 11 : 88);
    return cv::Scalar(kBaseBlueGreen[base][0], kBaseBlueGreen[base][1], red);
}

// A drawing coordinate of a rectangle side, held far inside the int range
// (the caller's floats may be anything).
int drawingCoordinate(float value) {
    // NaN and infinities become -1e6 and finite values are held to ±1e6, so the int cast cannot
    // overflow: 3e9f draws at 1e6.
    constexpr float kFar = 1e6f;
    return static_cast<int>(std::isfinite(value) ? std::min(std::max(value, -kFar), kFar) : -kFar);
}

// The values index kNudges, so both must keep this order.
enum Direction { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };

struct Nudge {
    float dx, dy;
    const char* name;
};
// Steps are one display pixel; rows grow downward, so Up is dy = -1.
const Nudge kNudges[] = {{0, -1, "Up"}, {0, 1, "Down"}, {-1, 0, "Left"}, {1, 0, "Right"}};

// The direction a key asks for, or -1.
int directionOfKey(int key) {
    // Keys i, k, j, l in either case; any other key gives -1 and leaves a pending nudge alone.
    switch (key) {
        case 'i':
        case 'I':
            return kUp;
        case 'k':
        case 'K':
            return kDown;
        case 'j':
        case 'J':
            return kLeft;
        case 'l':
        case 'L':
            return kRight;
        default:
            return -1;
    }
}

// Brings display-unit rectangles back to picture units; sizes are truncated both ways, so width
// 101 at scale 2 becomes 50 on entry and 100 on confirm.
void scaleRects(CvRect_float* rects, int n, float factor) {
    for (int i = 0; i < n; ++i) {
        rects[i].x *= factor;
        rects[i].y *= factor;
        rects[i].width = static_cast<int32_t>(rects[i].width * factor);
        rects[i].height = static_cast<int32_t>(rects[i].height * factor);
    }
}

// Divides by the display copies' scale, so rectangles match the mouse coordinates of the shown
// picture.
void toDisplayUnits(CvRect_float* rects, int n, float scale) {
    for (int i = 0; i < n; ++i) {
        rects[i].x /= scale;
        rects[i].y /= scale;
        rects[i].width = static_cast<int32_t>(rects[i].width / scale);
        rects[i].height = static_cast<int32_t>(rects[i].height / scale);
    }
}

// Must run before the mouse callback is set, so callbacks see this call's array with no selection,
// drag or pending nudge left from an earlier window.
void resetNudgeState(int n, CvRect_float* rects) {
    g_nPoint = n;
    g_pOutRect = rects;
    NowIndex = -1;
    drawing_box = false;
    mouse_move_detialImage = false;
    g_bUserInputDirection = false;
    g_UserInputDirectionValue = 0;
}

// Applies a pending nudge to the selected rectangle once it is not dragged.
void applyPendingNudge(std::string& status) {
    // Nothing moves while a drag is on or no rectangle is selected; the flag stays set, and the
    // nudge is applied on a later pass.
    if (!g_bUserInputDirection || NowIndex < 0 || NowIndex >= g_nPoint || drawing_box) return;
    if (g_UserInputDirectionValue < kUp || g_UserInputDirectionValue > kRight) return;
    g_bUserInputDirection = false;
    // Marks the detail view for redrawing on this pass.
    mouse_move_detialImage = true;
    const Nudge& nudge = kNudges[g_UserInputDirectionValue];
    g_pOutRect[NowIndex].x += nudge.dx;
    g_pOutRect[NowIndex].y += nudge.dy;
    char text[64];
    std::snprintf(text, sizeof text, "Rectangle:%d Direction:%s", NowIndex, nudge.name);
    status = text;
}

void showNudgePass(const std::string& title, pwcalib::DisplayCopies& copies, cv::Mat& detail,
                   const std::string& status) {
    // Each pass starts from the untouched base copy, so earlier outlines and status text do not
    // pile up.
    copies.base.copyTo(copies.view);
    IplImage viewHeader = cvIplImage(copies.view);
    draw_Many_box_(&viewHeader);
    cv::putText(copies.view, status, cv::Point(25, 25), cv::FONT_HERSHEY_COMPLEX, 1.0, cv::Scalar(255, 0, 0), 2,
                cv::LINE_8);
    // The detail view is redrawn once per mouse move or nudge, then the flag is cleared.
    if (mouse_move_detialImage) {
        mouse_move_detialImage = false;
        const cv::Rect region(x__detialImage - kDetailHalf, y__detialImage - kDetailHalf, 2 * kDetailHalf + 1,
                              2 * kDetailHalf + 1);
        pwcalib::showDetail(kNudgeDetailTitle, detail, copies.view, region);
    }
    pwwindow::show(title, copies.view);
}

// The nudging loop on rectangles in display units; false when cancelled.
bool nudgeUntilConfirmed(const std::string& title, pwcalib::DisplayCopies& copies, cv::Mat& detail) {
    // One pass per kPassWaitMs wait: a key read in one pass is applied at the start of the next.
    std::string status = "Rectangle: Direction:";
    for (;;) {
        applyPendingNudge(status);
        // While dragging, the status names the selected rectangle with no direction.
        if (drawing_box) {
            char text[64];
            std::snprintf(text, sizeof text, "Rectangle:%d Direction: NULL ", NowIndex);
            status = text;
        }
        showNudgePass(title, copies, detail, status);
        const int key = pwwindow::waitKey(pwcalib::kPassWaitMs);
        const OperatorKey meaning = pwcalib::operatorKeyOf(key);
        if (meaning == OperatorKey::Cancel) return false;
        if (meaning == OperatorKey::Confirm) return true;
        const int direction = directionOfKey(key);
        if (direction >= 0) {
            g_UserInputDirectionValue = direction;
            g_bUserInputDirection = true;
        }
    }
}

}  // namespace

// Returns false on bad input without touching rects; on cancel or a window that cannot open, rects
// get back their entry values; on confirm they are scaled back to picture units.
bool MoveRect_UI(const IplImage* img, int n, CvRect_float* rects, char* title) {
    if (!pwcalib::isOperatorPicture(img) || n < 1 || !rects || !title) return false;
    // Needed because toDisplayUnits changes the caller's array in place.
    const std::vector<CvRect_float> onEntry(rects, rects + n);
    resetNudgeState(n, rects);
    pwcalib::DisplayCopies copies = pwcalib::makeDisplayCopies(img);
    toDisplayUnits(rects, n, copies.scale);
    cv::Mat detail = pwcalib::blackDetail(kDetailSide);
    bool confirmed = false;
    {
        pwcalib::ToolWindows windows(title, kNudgeDetailTitle);
        if (windows.open({0, kWindowTop}, {copies.base.cols + kNudgeDetailGap, kWindowTop}, detail)) {
            pwwindow::setMouseCallback(title, reld_mouse_callback_MoveRect, nullptr);
            confirmed = nudgeUntilConfirmed(title, copies, detail);
        }
    }
    if (confirmed)
        scaleRects(rects, n, copies.scale);
    else
        std::copy(onEntry.begin(), onEntry.end(), rects);
    // With the array null and the count zero, drawing and picking return at once and mouse moves
    // no longer write.
    g_pOutRect = nullptr;
    g_nPoint = 0;
    return confirmed;
}

void reld_mouse_callback_MoveRect(int event, int x, int y, int, void*) {
    switch (event) {
        case pwwindow::kMouseMove:
            // Dragging puts the selected rectangle's corner under the cursor; every move records
            // the cursor for the detail view.
            if (drawing_box && g_pOutRect && NowIndex >= 0 && NowIndex < g_nPoint) {
                g_pOutRect[NowIndex].x = static_cast<float>(x);
                g_pOutRect[NowIndex].y = static_cast<float>(y);
            }
            mouse_move_detialImage = true;
            x__detialImage = x;
            y__detialImage = y;
            break;
        case pwwindow::kMouseLeftDown:
            // A press near a corner selects that rectangle and snaps its corner to the press at
            // once.
            drawing_box = IsSelectARectangle(x, y);
            if (drawing_box) {
                g_pOutRect[NowIndex].x = static_cast<float>(x);
                g_pOutRect[NowIndex].y = static_cast<float>(y);
            }
            break;
        case pwwindow::kMouseLeftUp:
            drawing_box = false;
            break;
        default:
            break;
    }
}

bool IsSelectARectangle(double x, double y) {
    if (!g_pOutRect || g_nPoint < 1) return false;
    // Picks the nearest top-left corner by Euclidean distance; on ties the first wins, as the test
    // is strict.
    int nearest = 0;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < g_nPoint; ++i) {
        const double distance = std::hypot(x - g_pOutRect[i].x, y - g_pOutRect[i].y);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = i;
        }
    }
    // Rectangle 0's width is the pick radius for all: with width 30, a corner 25 away is picked,
    // one 30 away is not; a NaN distance never picks, and NowIndex stays unchanged.
    const double pickRadius = g_pOutRect[0].width;
    if (!(pickRadius > nearestDistance)) return false;
    NowIndex = nearest;
    return true;
}

void draw_Many_box_(IplImage* img) {
    if (!img || !g_pOutRect || g_nPoint < 2) return;
    cv::Mat m = cv::cvarrToMat(img);
    // Rectangles 2k and 2k + 1 share pairColour(k); with an odd count the last one is not drawn,
    // and fewer than two draw nothing.
    for (int pair = 0; pair < g_nPoint / 2; ++pair) {
        for (int member = 0; member < 2; ++member) {
            const CvRect_float& r = g_pOutRect[2 * pair + member];
            cv::rectangle(m, cv::Point(drawingCoordinate(r.x), drawingCoordinate(r.y)),
                          cv::Point(drawingCoordinate(r.x + r.width), drawingCoordinate(r.y + r.height)),
                          pairColour(pair), 1, cv::LINE_8);
        }
    }
}
