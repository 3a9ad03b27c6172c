// Developer helpers of the calibration class: a two-picture test join chosen
// by the operator, the homography finder's entry points, packed pixels into
// an image, and display copies handed to the window layer.
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

#include "blending/frame_seam_blend.h"
#include "calibration/calibration_api.h"
#include "calibration/operator_window.h"
#include "imagecore/cylinder_distortion.h"
#include "imagecore/debug_view.h"
#include "imagecore/frame.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"
#include "tables/calibration_r.h"

namespace {

// The path is relative, so it resolves against the current working directory.
const char* const kTestPictureFolder = "../RELDLib/test.data/";
constexpr int kCylinderFovDeg = 1;
constexpr uint8_t kBilinear = 1;

// Accepts only 8-bit three-channel images whose rows hold width × 3 bytes and whose buffer holds
// widthStep × height. The products are taken in 64 bits so large sizes cannot overflow int.
// Example: width 1000 needs a widthStep of at least 3000.
bool isPackedColourImage(const IplImage* image) {
    return image && image->imageData && image->depth == IPL_DEPTH_8U && image->nChannels == 3 && image->width > 0 &&
           image->height > 0 && static_cast<int64_t>(image->widthStep) >= static_cast<int64_t>(image->width) * 3 &&
           static_cast<int64_t>(image->imageSize) >= static_cast<int64_t>(image->widthStep) * image->height;
}

// A new image of the packed pixels; null for no pixels or no size.
IplImage* imageOfPixels(uint8_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return nullptr;
    // The caller owns the new image and releases it with cvReleaseImage; pixels must hold packed
    // rows of width × 3 bytes.
    IplImage* image = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 3);
    CCalibration_r().Array2IplImage(pixels, image);
    return image;
}

IplImage* displayCopy(IplImage* image) { return CCalibration_r::ReldShowImage(image, 0, 1280, 768); }

// A test picture at half size as a new frame; null when it cannot be read.
frame_t* halfSizeTestFrame(const char* name) {
    const std::string path = std::string(kTestPictureFolder) + name;
    IplImage* picture = CCalibration_r::ChangeSize_Reld(cvLoadImage(path.c_str(), kLoadImageColour), 0.5f);
    if (!picture) return nullptr;
    frame_t* frame = allocframe(picture->width, picture->height, 1);
    // A failed conversion frees the frame, so the caller gets either a filled frame or null.
    if (frame && IplImage2Frame(frame, picture, 0) != 0) {
        freeframe(frame);
        frame = nullptr;
    }
    // The half-size picture is released before returning, so only the new frame outlives this
    // call.
    cvReleaseImage(&picture);
    return frame;
}

frame_t* cylinderFrame(CyclinderTrans& trans, frame_t* source) {
    frame_t* warped = allocframe(trans.width, trans.height, 1);
    // Any nonzero result of processCyclinderTrans counts as failure and gives null.
    if (warped && processCyclinderTrans(&trans, source, warped, kBilinear) != 0) {
        freeframe(warped);
        warped = nullptr;
    }
    return warped;
}

// The operator's seam points on the two warped frames, the join and its view.
void chooseAndJoin(CCalibration_r& calib, frame_t* first, frame_t* second) {
    // Ping_2_Pics is given only first, so second is reached through the link; first is unlinked
    // again at the end.
    first->next = second;
    second->next = nullptr;
    if (calib.ManualChoose_Rotate(first, second)) {
        frame_t* joined = Ping_2_Pics(first, calib.workingHomography);
        if (joined) showFrame(joined, "ping2zhang", 1.0f);
        freeframe(joined);
    }
    cvDestroyAllWindowsF();
    first->next = nullptr;
}

}  // namespace

void CCalibration_r::ping4zhang() {
    frame_t* first = halfSizeTestFrame("Ding00.jpg");
    frame_t* second = halfSizeTestFrame("Ding01.jpg");
    if (first && second) {
        CyclinderTrans trans{};
        // The transform is sized from the second frame and applied to both frames.
        openCyclinderTrans(&trans, second->width, second->height, kCylinderFovDeg);
        // A null map means the transform did not open, and both warps are skipped.
        frame_t* warpedFirst = trans.map ? cylinderFrame(trans, first) : nullptr;
        frame_t* warpedSecond = trans.map ? cylinderFrame(trans, second) : nullptr;
        if (warpedFirst && warpedSecond) chooseAndJoin(*this, warpedFirst, warpedSecond);
        freeframe(warpedFirst);
        freeframe(warpedSecond);
        closeCyclinderTrans(&trans);
    } else {
        std::fprintf(stderr, "libPanoweave: ping4zhang needs %sDing00.jpg and %sDing01.jpg\n", kTestPictureFolder,
                     kTestPictureFolder);
    }
    // Both test frames are freed on either branch, including when only one of them loaded.
    freeframe(first);
    freeframe(second);
}

// The cv::Mat overload does the work; the other two build Mats over their images and drop its bool
// result.
bool CCalibration_r::findHomography_me(cv::Mat& a, cv::Mat& b, bool flag) { return find_homograph_GG_part(a, b, flag); }

void CCalibration_r::findHomography_me(IplImage* a, IplImage* b, bool flag) {
    if (!a || !b) return;
    // cvarrToMat builds headers over the images' pixels without copying them.
    cv::Mat first = cv::cvarrToMat(a), second = cv::cvarrToMat(b);
    findHomography_me(first, second, flag);
}

void CCalibration_r::findHomography_me(frame_t* a, frame_t* b, bool flag) {
    cv::Mat first = pwcalib::bgrOfFrame(a), second = pwcalib::bgrOfFrame(b);
    if (first.empty() || second.empty()) return;
    // These headers share the pixels of first and second, so the Mats must live until the call
    // returns, which they do in this scope.
    IplImage firstHeader = cvIplImage(first), secondHeader = cvIplImage(second);
    findHomography_me(&firstHeader, &secondHeader, flag);
}

void CCalibration_r::Array2IplImage(uint8_t* pixels, IplImage* image) {
    if (!pixels || !isPackedColourImage(image)) return;
    const size_t rowBytes = static_cast<size_t>(image->width) * 3;
    // Source rows are packed width × 3 bytes and destination rows lie widthStep apart. For
    // example, width 3 copies 9 bytes into each row and leaves any padding untouched.
    for (int y = 0; y < image->height; ++y)
        std::copy(pixels + static_cast<size_t>(y) * rowBytes, pixels + static_cast<size_t>(y + 1) * rowBytes,
                  image->imageData + static_cast<size_t>(y) * image->widthStep);
}

void CCalibration_r::showimage_uint8(uint8_t* pixels, int width, int height, char* window, short frame, short frames,
                                     int* shownWidth, int* shownHeight) {
    // shownWidth and shownHeight receive the display copy's size, not the input's; a null window
    // name becomes empty.
    IplImage* image = imageOfPixels(pixels, width, height);
    IplImage* copy = image ? displayCopy(image) : nullptr;
    if (copy) {
        if (shownWidth) *shownWidth = copy->width;
        if (shownHeight) *shownHeight = copy->height;
        char caption[64];
        std::snprintf(caption, sizeof caption, "Frames:(%d/%d)", frame, frames);
        // The Mat shares the pixels of copy, so the caption drawn here appears in the shown image;
        // Scalar(255, 0, 0) is blue in OpenCV's BGR order.
        cv::Mat drawn = cv::cvarrToMat(copy);
        cv::putText(drawn, caption, cv::Point(25, 25), cv::FONT_HERSHEY_COMPLEX, 1.0, cv::Scalar(255, 0, 0), 2,
                    cv::LINE_8);
        cvShowImageF(window ? window : "", copy);
    }
    cvReleaseImage(&copy);
    cvReleaseImage(&image);
}

void CCalibration_r::showimage_uint8_With360Drag(uint8_t* pixels, int width, int height, int* shownWidth,
                                                 int* shownHeight) {
    IplImage* image = imageOfPixels(pixels, width, height);
    if (!image) return;
    char title[] = "Drag";
    ReldShowImage_360_dragon(image, title, shownWidth, shownHeight);
    cvReleaseImage(&image);
}

void CCalibration_r::showimage_ipl(IplImage* image, char* window) {
    IplImage* copy = displayCopy(image);
    if (copy) cvShowImageF(window ? window : "", copy);
    cvReleaseImage(&copy);
}

void CCalibration_r::showimage_Mat(cv::Mat& m, char* window) {
    // The header wraps the pixels of m without a copy.
    IplImage header = MAT2IPLIMAGEHEADER(m);
    showimage_ipl(&header, window);
}
