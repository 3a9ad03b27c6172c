// The operator's picking windows: rectangles, blob-centred points and rows
// marked with the mouse on a picture shrunk for the screen, each mark
// confirmed with 's' or discarded with 'q'.
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/operator_window.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"

// These are shared between the mouse callbacks and the picking loops, in display coordinates.
// _lib_box is the box being drawn, and (-1, -1, 0, 0) means there is none. drawing_box holds while
// the left button is down. isRectDrawn marks a finished mark waiting for a key. The detail fields
// carry the last mouse position and whether the detail window needs redrawing.
CvRect _lib_box = cvRect(-1, -1, 0, 0);
bool drawing_box = false;
bool isRectDrawn = false;
bool mouse_move_detialImage = false;
int x__detialImage = 0;
int y__detialImage = 0;
bool drawing_line = false;
// _chooseHang follows the mouse row and stays -1 until the mouse moves. suoding_chooseHang keeps
// the row of the last release, which is the row a confirm stores.
int _chooseHang = -1;
int suoding_chooseHang = 0;
float _SacleYinZi = 1.0f;

namespace {

using pwcalib::OperatorKey;

// "detail display" in GBK bytes.
constexpr const char* kDetailTitle = "\xCF\xB8\xBD\xDA\xCF\xD4\xCA\xBE";
// Pixels between the main window's right edge and the detail window.
constexpr int kDetailGap = 20;

constexpr float kDisplayWidth = 1520.0f;
constexpr float kDisplayHeight = 880.0f;

const cv::Scalar kPickRed(0, 0, 255);
const cv::Scalar kGreen(0, 255, 0);

void outline(IplImage* img, CvRect r, const cv::Scalar& colour) {
    if (!img) return;
    cv::Mat m = cv::cvarrToMat(img);
    cv::rectangle(m, cv::Point(r.x, r.y), cv::Point(r.x + r.width, r.y + r.height), colour, 1, cv::LINE_8);
}

void row(IplImage* img, int y, const cv::Scalar& colour) {
    if (!img) return;
    cv::Mat m = cv::cvarrToMat(img);
    cv::line(m, cv::Point(0, y), cv::Point(m.cols - 1, y), colour, 1, cv::LINE_8);
}

// The cv::Mat forms draw through an IplImage header over the matrix's own pixels.
void outline(cv::Mat& m, CvRect r, const cv::Scalar& colour) {
    IplImage header = cvIplImage(m);
    outline(&header, r, colour);
}

void row(cv::Mat& m, int y, const cv::Scalar& colour) {
    IplImage header = cvIplImage(m);
    row(&header, y, colour);
}

// Truncates toward zero: 101 on a display shrunk by 1.5 gives 151, not 152.
int toFullSize(int displayValue, float scale) { return static_cast<int>(displayValue * scale); }

void rememberMouse(int x, int y) {
    mouse_move_detialImage = true;
    x__detialImage = x;
    y__detialImage = y;
}

// A pressed-and-released box with its corner moved so that its sides are
// not negative.
void normaliseBox(CvRect& box) {
    // Pressing at (50, 40) and releasing at (20, 60) leaves a width of -30, so the box becomes x
    // 20 with width 30.
    if (box.width < 0) {
        box.x += box.width;
        box.width = -box.width;
    }
    if (box.height < 0) {
        box.y += box.height;
        box.height = -box.height;
    }
}

// Follows the mouse for the rectangle tools; true on the button's release.
bool trackBox(int event, int x, int y) {
    // The size follows the mouse only while the button is down, but every move is remembered for
    // the detail window. A release sets isRectDrawn so that the loop will act on the next key.
    switch (event) {
        case pwwindow::kMouseMove:
            if (drawing_box) {
                _lib_box.width = x - _lib_box.x;
                _lib_box.height = y - _lib_box.y;
            }
            rememberMouse(x, y);
            return false;
        case pwwindow::kMouseLeftDown:
            drawing_box = true;
            _lib_box = cvRect(x, y, 0, 0);
            return false;
        case pwwindow::kMouseLeftUp:
            drawing_box = false;
            isRectDrawn = true;
            normaliseBox(_lib_box);
            return true;
        default:
            return false;
    }
}

// Clears what an earlier tool left behind, so that a stale release cannot be confirmed by this
// tool's first key.
void resetSharedState() {
    drawing_box = false;
    drawing_line = false;
    isRectDrawn = false;
    mouse_move_detialImage = false;
    _lib_box = cvRect(-1, -1, 0, 0);
    _chooseHang = -1;
}

// How one rectangle tool differs from the other.
struct RectTool {
    pwwindow::MouseCallback callback;
    int detailSide;
    // The detail region and what it is cut from, for the mouse at (x, y).
    cv::Rect (*detailRegion)(int x, int y, float scale);
    const cv::Mat& (*detailSource)(const cv::Mat& picture, const pwcalib::DisplayCopies& copies);
};

// With scale 2 and the mouse at (100, 80), half is 70 and the centre is (200, 160), giving the
// full-size region (130, 90, 141, 141).
cv::Rect fullSizeDetailRegion(int x, int y, float scale) {
    const int half = static_cast<int>(35 * scale);
    const int cx = static_cast<int>(x * scale), cy = static_cast<int>(y * scale);
    return cv::Rect(cx - half, cy - half, 2 * half + 1, 2 * half + 1);
}

// A 101-pixel square of the display view around the mouse; the scale is unused because the view is
// already at display size.
cv::Rect blobDetailRegion(int x, int y, float) { return cv::Rect(x - 50, y - 50, 101, 101); }

const cv::Mat& fullSizePicture(const cv::Mat& picture, const pwcalib::DisplayCopies&) { return picture; }
const cv::Mat& displayView(const cv::Mat&, const pwcalib::DisplayCopies& copies) { return copies.view; }

// out must hold marks.size() entries; runRectTool passes exactly n confirmed marks.
void storeScaled(const std::vector<CvRect>& marks, float scale, CvRect* out) {
    for (size_t i = 0; i < marks.size(); ++i)
        out[i] = cvRect(toFullSize(marks[i].x, scale), toFullSize(marks[i].y, scale), toFullSize(marks[i].width, scale),
                        toFullSize(marks[i].height, scale));
}

// One pass's picture: base with the pending mark; the detail redrawn when
// the mouse moved.
void showRectPass(const std::string& title, pwcalib::DisplayCopies& copies, const cv::Mat& picture,
                  const RectTool& tool, cv::Mat& detail) {
    // The view is rebuilt from base on every pass, so the red drag outline never piles up. Base
    // keeps the green confirmed marks and the red box the callback drew at release.
    copies.base.copyTo(copies.view);
    if (drawing_box) outline(copies.view, _lib_box, kPickRed);
    if (mouse_move_detialImage) {
        mouse_move_detialImage = false;
        const cv::Mat& source = tool.detailSource(picture, copies);
        pwcalib::showDetail(kDetailTitle, detail, source,
                            tool.detailRegion(x__detialImage, y__detialImage, copies.scale));
    }
    pwwindow::show(title, copies.view);
}

// Returns false for a bad picture, a negative n, a null out when marks are wanted, a null title,
// windows that fail to open, or a cancel key.
bool runRectTool(const IplImage* img, int n, CvRect* out, const char* title, const RectTool& tool) {
    if (!pwcalib::isOperatorPicture(img) || n < 0 || (n > 0 && !out) || !title) return false;
    resetSharedState();
    const cv::Mat picture = cv::cvarrToMat(img);
    pwcalib::DisplayCopies copies = pwcalib::makeDisplayCopies(img);
    // The callback draws into copies.base through this header, which lives only as long as this
    // call.
    IplImage baseHeader = cvIplImage(copies.base);
    cv::Mat detail = pwcalib::blackDetail(tool.detailSide);
    pwcalib::ToolWindows windows(title, kDetailTitle);
    if (!windows.open({0, 0}, {copies.base.cols + kDetailGap, 0}, detail)) return false;
    pwwindow::setMouseCallback(title, tool.callback, &baseHeader);

    std::vector<CvRect> confirmed;
    while (static_cast<int>(confirmed.size()) < n) {
        showRectPass(title, copies, picture, tool, detail);
        const OperatorKey key = pwcalib::operatorKeyOf(pwwindow::waitKey(pwcalib::kPassWaitMs));
        if (key == OperatorKey::Cancel) return false;
        // Confirm and discard keys are ignored until a box has been released.
        if (!isRectDrawn) continue;
        if (key == OperatorKey::Confirm) {
            // A confirmed box goes green on both base and small. A later discard copies small over
            // base, which erases only the pending red box.
            outline(copies.base, _lib_box, kGreen);
            outline(copies.small, _lib_box, kGreen);
            confirmed.push_back(_lib_box);
            isRectDrawn = false;
        } else if (key == OperatorKey::Discard) {
            copies.small.copyTo(copies.base);
            _lib_box = cvRect(-1, -1, 0, 0);
            isRectDrawn = false;
        }
    }
    // One last pass shows the final marks before the boxes are scaled to full size.
    showRectPass(title, copies, picture, tool, detail);
    storeScaled(confirmed, copies.scale, out);
    return true;
}

const RectTool kChooseRectTool{reld_mouse_callback_ChooseRect, 284, fullSizeDetailRegion, fullSizePicture};
const RectTool kBlobTool{reld_mouse_callback_ChooseRect_withBlobAnalyze, 303, blobDetailRegion, displayView};

// One pass of the row tool: the row follows the mouse until a click fixes it.
void showLinePass(const std::string& title, pwcalib::DisplayCopies& copies, cv::Mat& detail) {
    copies.base.copyTo(copies.view);
    // The red row follows the mouse only while no click is pending and the row lies inside the
    // view; at -1 nothing is drawn.
    if (!isRectDrawn && _chooseHang >= 0 && _chooseHang <= copies.view.rows - 1) {
        drawing_line = false;
        row(copies.view, _chooseHang, kPickRed);
    }
    if (mouse_move_detialImage) {
        mouse_move_detialImage = false;
        // A 21-pixel square of base around the mouse, taken at display size.
        pwcalib::showDetail(kDetailTitle, detail, copies.base,
                            cv::Rect(x__detialImage - 10, y__detialImage - 10, 21, 21));
    }
    pwwindow::show(title, copies.view);
}

}  // namespace

void draw_box_red(IplImage* img, CvRect r) { outline(img, r, kPickRed); }
void draw_box_green(IplImage* img, CvRect r) { outline(img, r, kGreen); }
void draw_line_red(IplImage* img, int y) { row(img, y, kPickRed); }
void draw_line_green(IplImage* img, int y) { row(img, y, kGreen); }

void crossReld(IplImage* img, int len) {
    if (!img) return;
    cv::Mat m = cv::cvarrToMat(img);
    // Both arms cross at ((cols - 1) / 2, (cols - 1) / 2), and each reaches len pixels to either
    // side.
    const int c = (m.cols - 1) / 2;
    cv::line(m, cv::Point(c - len, c), cv::Point(c + len, c), kPickRed, 1, cv::LINE_8);
    cv::line(m, cv::Point(c, c - len), cv::Point(c, c + len), kPickRed, 1, cv::LINE_8);
}

// 0.57894737 is kDisplayHeight / kDisplayWidth, so the shrink follows whichever side overflows
// more. A 3040 x 1520 picture has a ratio of 0.5 and gets 3040 / 1520 = 2. A 2000 x 1760 picture
// has a ratio of 0.88 and gets 1760 / 880 = 2.
float decide_sacle(const IplImage* img) {
    if (!img || img->width <= 0 || img->height <= 0) return 1.0f;
    const float w = static_cast<float>(img->width), h = static_cast<float>(img->height);
    if (w <= kDisplayWidth && h <= kDisplayHeight) return 1.0f;
    return h / w >= 0.57894737f ? h / kDisplayHeight : w / kDisplayWidth;
}

void reld_mouse_callback_ChooseRect(int event, int x, int y, int, void* param) {
    // param is the base header, so the released box is drawn red into the base copy.
    if (trackBox(event, x, y)) draw_box_red(static_cast<IplImage*>(param), _lib_box);
}

void reld_mouse_callback_ChooseRect_withBlobAnalyze(int event, int x, int y, int, void* param) {
    if (!trackBox(event, x, y)) return;
    IplImage* base = static_cast<IplImage*>(param);
    // The box collapses to the blob centre with zero width and height, and this is what the tool
    // confirms.
    _lib_box = blobanalyzeInUIChoosePointCallBack(base, &_lib_box);
    draw_box_red(base, _lib_box);
}

// Moving the mouse updates the red preview row. Releasing locks the row into suoding_chooseHang
// and draws it red into base.
void reld_mouse_callback_ChooseLine(int event, int x, int y, int, void* param) {
    if (event == pwwindow::kMouseMove) {
        drawing_line = true;
        _chooseHang = y;
        rememberMouse(x, y);
    } else if (event == pwwindow::kMouseLeftUp) {
        isRectDrawn = true;
        suoding_chooseHang = y;
        draw_line_red(static_cast<IplImage*>(param), y);
    }
}

// Gives a zero-size rect at the blob centre, or at the box corner when the picture is unusable or
// the box misses it. The box is clipped and the crop made three-channel first. A centre of (8, 9)
// in a crop at (40, 30) gives (48, 39, 0, 0).
CvRect blobanalyzeInUIChoosePointCallBack(IplImage* img, const CvRect* r) {
    if (!r) return cvRect(0, 0, 0, 0);
    const CvRect corner = cvRect(r->x, r->y, 0, 0);
    if (!pwcalib::isOperatorPicture(img)) return corner;
    const cv::Mat picture = cv::cvarrToMat(img);
    const cv::Rect inside = cv::Rect(r->x, r->y, r->width, r->height) & cv::Rect(0, 0, picture.cols, picture.rows);
    if (inside.empty()) return corner;
    cv::Mat crop;
    if (picture.channels() == 3)
        picture(inside).copyTo(crop);
    else
        cv::cvtColor(picture(inside), crop, picture.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    cv::Point centre(0, 0);
    CenterCircle(&crop, &centre, 0);
    return cvRect(inside.x + centre.x, inside.y + centre.y, 0, 0);
}

bool ChooseRect(IplImage* img, int n, CvRect* out, char* title) {
    return runRectTool(img, n, out, title, kChooseRectTool);
}

bool ChooseRect(cv::Mat& img, int n, CvRect* out, char* title) {
    IplImage header = MAT2IPLIMAGEHEADER(img);
    return ChooseRect(&header, n, out, title);
}

bool ChooseRect_withBlobAnalyze(const IplImage* img, int n, CvRect* out, char* title) {
    return runRectTool(img, n, out, title, kBlobTool);
}

bool ChooseRect_withBlobAnalyze(cv::Mat& img, int n, CvRect* out, char* title) {
    IplImage header = MAT2IPLIMAGEHEADER(img);
    return ChooseRect_withBlobAnalyze(&header, n, out, title);
}

bool ChooseLine(const IplImage* img, int n, int* rows, char* title) {
    if (!pwcalib::isOperatorPicture(img) || n < 0 || (n > 0 && !rows) || !title) return false;
    resetSharedState();
    pwcalib::DisplayCopies copies = pwcalib::makeDisplayCopies(img);
    IplImage baseHeader = cvIplImage(copies.base);
    cv::Mat detail = pwcalib::blackDetail(63);
    pwcalib::ToolWindows windows(title, kDetailTitle);
    if (!windows.open({0, 0}, {copies.base.cols + kDetailGap, 0}, detail)) return false;
    pwwindow::setMouseCallback(title, reld_mouse_callback_ChooseLine, &baseHeader);

    std::vector<int> confirmed;
    while (static_cast<int>(confirmed.size()) < n) {
        showLinePass(title, copies, detail);
        const OperatorKey key = pwcalib::operatorKeyOf(pwwindow::waitKey(pwcalib::kPassWaitMs));
        if (key == OperatorKey::Cancel) return false;
        if (!isRectDrawn) continue;
        // The confirmed row goes green on small, and small then replaces base, which wipes the red
        // click row while keeping the confirmed rows.
        if (key == OperatorKey::Confirm) {
            row(copies.small, suoding_chooseHang, kGreen);
            copies.small.copyTo(copies.base);
            confirmed.push_back(suoding_chooseHang);
            isRectDrawn = false;
        } else if (key == OperatorKey::Discard) {
            copies.small.copyTo(copies.base);
            isRectDrawn = false;
        }
    }
    showLinePass(title, copies, detail);
    for (size_t i = 0; i < confirmed.size(); ++i) rows[i] = toFullSize(confirmed[i], copies.scale);
    return true;
}

bool ChooseLine(frame_t* frame, int n, int* rows, char* title) {
    if (!frame || frame->width <= 0 || frame->height <= 0) return false;
    // A nonzero conversion result skips picking, and the image is released on every path.
    IplImage* colour = cvCreateImage(cvSize(frame->width, frame->height), IPL_DEPTH_8U, 3);
    const bool done = Frame2IplImage(colour, frame) == 0 && ChooseLine(colour, n, rows, title);
    cvReleaseImage(&colour);
    return done;
}

bool ChooseLine(cv::Mat& img, int n, int* rows, char* title) {
    IplImage header = MAT2IPLIMAGEHEADER(img);
    return ChooseLine(&header, n, rows, title);
}
