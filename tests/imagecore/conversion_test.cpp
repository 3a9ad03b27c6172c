/*
 * Tests conversion between YUV 4:2:0 frames from allocframe and 8-bit three-channel IplImage
 * headers, the Mat-to-IplImage header builder, and the image load, save and packed-buffer helpers.
 * The conversions use tables built on first use, and the first test races two threads through that
 * build. Table cases fix exact values for limited-range luma, where 16 is black and 235 is white.
 * Other cases cover refused inputs, row origin and flip handling, and the savers' file naming.
 */
#include "imagecore/iplimage_frame_conv.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <memory>
#include <thread>

#include "testsupport/temp_dir.h"
#include "testsupport/frame_planes.h"

namespace {

using pwtest::FramePtr;

// Sets the full-size Y plane and the w/2 by h/2 U and V planes, so the frame's starting contents
// do not matter.
FramePtr uniformFrame(int w, int h, int y, int u, int v) {
    FramePtr f(allocframe(w, h, 0));
    std::memset(f->Y, y, static_cast<size_t>(w) * h);
    std::memset(f->U, u, static_cast<size_t>(w / 2) * (h / 2));
    std::memset(f->V, v, static_cast<size_t>(w / 2) * (h / 2));
    return f;
}

// The target is prefilled with 77, so a pixel the converter skipped would show up; the
// bottom-right pixel is the last one written.
cv::Vec3b convertOne(int y, int u, int v) {
    FramePtr f = uniformFrame(4, 4, y, u, v);
    cv::Mat bgr(4, 4, CV_8UC3, cv::Scalar::all(77));
    IplImage header = cvIplImage(bgr);
    EXPECT_EQ(Frame2IplImage(&header, f.get()), 0);
    return bgr.at<cv::Vec3b>(3, 3);
}

// With a uniform 2x2 picture, every luma sample and the single U and V samples hold the converted
// colour.
cv::Vec3i convertBack(const cv::Vec3b& bgr) {
    cv::Mat picture(2, 2, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2]));
    IplImage header = cvIplImage(picture);
    FramePtr f(allocframe(2, 2, 1));
    EXPECT_EQ(IplImage2Frame(f.get(), &header, 0), 0);
    return cv::Vec3i(f->Y[3], f->U[0], f->V[0]);
}

// Run first in its process (ctest runs every case on its own): the two
// threads race to build the tables; both must see complete tables.
TEST(Conversion, ConcurrentFirstConversionsAgree) {
    // White luma with neutral chroma must give all-255 BGR, and pure red must give Y 82, U 90, V
    // 240, as in BgrToYuvTable.
    FramePtr frame = uniformFrame(64, 32, 235, 128, 128);
    cv::Mat picture(32, 64, CV_8UC3, cv::Scalar(0, 0, 255));
    cv::Mat out[2];
    FramePtr back[2] = {FramePtr(allocframe(64, 32, 1)), FramePtr(allocframe(64, 32, 1))};
    std::thread workers[2];
    for (int k = 0; k < 2; ++k) {
        out[k].create(32, 64, CV_8UC3);
        // Each thread writes only its own out[k] and back[k]; frame and picture are only read.
        workers[k] = std::thread([&, k] {
            IplImage dst = cvIplImage(out[k]);
            Frame2IplImage(&dst, frame.get());
            IplImage src = cvIplImage(picture);
            IplImage2Frame(back[k].get(), &src, 0);
        });
    }
    for (auto& w : workers) w.join();
    for (int k = 0; k < 2; ++k) {
        // reshape(1) views the three channels as one, so every byte that is not 255 is counted.
        EXPECT_EQ(cv::countNonZero(out[k].reshape(1) != 255), 0) << k;
        EXPECT_EQ(back[k]->Y[0], 82);
        EXPECT_EQ(back[k]->U[0], 90);
        EXPECT_EQ(back[k]->V[0], 240);
    }
}

TEST(Conversion, YuvToBgrTable) {
    struct Case {
        int y, u, v;
        cv::Vec3b bgr;
    };
    const Case cases[] = {
        {0, 128, 128, {0, 0, 0}},  // a cleared frame is black
        {235, 128, 128, {255, 255, 255}}, {16, 128, 128, {0, 0, 0}},
        {255, 255, 255, {255, 125, 255}},                                   // saturates, no read outside the tables
        {0, 0, 0, {0, 136, 0}},           {128, 255, 128, {255, 81, 130}},  // U drives blue
        {128, 128, 255, {130, 27, 255}},                                    // V drives red
    };
    for (const Case& c : cases) EXPECT_EQ(convertOne(c.y, c.u, c.v), c.bgr) << c.y << "," << c.u << "," << c.v;
    // The cleared frame must overwrite every byte of the 99-filled picture with zero.
    FramePtr cleared(allocframe(6, 4, 1));
    cv::Mat bgr(4, 6, CV_8UC3, cv::Scalar::all(99));
    IplImage header = cvIplImage(bgr);
    ASSERT_EQ(Frame2IplImage(&header, cleared.get()), 0);
    EXPECT_EQ(cv::countNonZero(bgr.reshape(1)), 0);
}

TEST(Conversion, BgrToYuvTable) {
    struct Case {
        cv::Vec3b bgr;
        cv::Vec3i yuv;
    };
    const Case cases[] = {
        {{255, 255, 255}, {235, 128, 128}},
        {{0, 0, 0}, {16, 128, 128}},
        {{0, 0, 255}, {82, 90, 240}},
    };
    for (const Case& c : cases) EXPECT_EQ(convertBack(c.bgr), c.yuv) << c.bgr;
}

// Both directions reject a two-channel picture with -1, and neither the picture nor the frame's
// luma changes. A 6-row picture for a 4-row frame and a null header are also rejected.
TEST(Conversion, RefusesWrongImagesAndLeavesTargetsAlone) {
    FramePtr frame = uniformFrame(4, 4, 100, 128, 128);
    cv::Mat twoChannels(4, 4, CV_8UC2, cv::Scalar::all(5));
    IplImage header = cvIplImage(twoChannels);
    EXPECT_EQ(Frame2IplImage(&header, frame.get()), -1);
    EXPECT_EQ(cv::countNonZero(twoChannels.reshape(1) != 5), 0);
    EXPECT_EQ(IplImage2Frame(frame.get(), &header, 0), -1);
    EXPECT_EQ(frame->Y[0], 100);
    cv::Mat wrongSize(6, 4, CV_8UC3);
    IplImage wrong = cvIplImage(wrongSize);
    EXPECT_EQ(Frame2IplImage(&wrong, frame.get()), -1);
    EXPECT_EQ(Frame2IplImage(nullptr, frame.get()), -1);
}

TEST(Conversion, BottomLeftOriginAndFlip) {
    // Top half white, bottom half black.
    FramePtr frame = uniformFrame(4, 4, 0, 128, 128);
    // The first 8 luma bytes are rows 0 and 1 of the 4-wide frame.
    std::memset(frame->Y, 235, 8);
    cv::Mat bgr(4, 4, CV_8UC3);
    IplImage header = cvIplImage(bgr);
    // With bottom-left origin, the frame's rows are written bottom-up in memory.
    header.origin = IPL_ORIGIN_BL;
    ASSERT_EQ(Frame2IplImage(&header, frame.get()), 0);
    EXPECT_EQ(bgr.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));  // memory row 0 = frame's bottom row
    EXPECT_EQ(bgr.at<cv::Vec3b>(3, 0), cv::Vec3b(255, 255, 255));

    struct Case {
        int origin, flip;
        bool bottomUp;
    };
    // Flip and bottom-left origin each reverse the row order, so together they cancel. Only TL/0
    // and BL/1 take the frame's first row from memory row 0.
    for (const Case c : {Case{IPL_ORIGIN_TL, 0, false}, Case{IPL_ORIGIN_TL, 1, true}, Case{IPL_ORIGIN_BL, 0, true},
                         Case{IPL_ORIGIN_BL, 1, false}}) {
        cv::Mat picture(4, 4, CV_8UC3, cv::Scalar::all(0));
        picture.rowRange(0, 2).setTo(cv::Scalar::all(255));  // memory rows 0, 1 white
        IplImage src = cvIplImage(picture);
        src.origin = c.origin;
        FramePtr out(allocframe(4, 4, 1));
        ASSERT_EQ(IplImage2Frame(out.get(), &src, c.flip), 0);
        // Y[0] is the frame's top-left sample and Y[12] the first sample of its last row.
        EXPECT_EQ(out->Y[0], c.bottomUp ? 16 : 235) << c.origin << "/" << c.flip;
        EXPECT_EQ(out->Y[12], c.bottomUp ? 235 : 16) << c.origin << "/" << c.flip;
    }
}

TEST(Conversion, MatHeaderDepths) {
    cv::Mat m(480, 640, CV_8UC3);
    // The header wraps the Mat's memory: the same data pointer and row step, top-left origin and
    // align 4.
    const IplImage h = MAT2IPLIMAGEHEADER(m);
    EXPECT_EQ(h.width, 640);
    EXPECT_EQ(h.height, 480);
    EXPECT_EQ(h.nChannels, 3);
    EXPECT_EQ(static_cast<size_t>(h.widthStep), m.step[0]);
    EXPECT_EQ(h.imageData, reinterpret_cast<char*>(m.data));
    EXPECT_EQ(h.origin, IPL_ORIGIN_TL);
    EXPECT_EQ(h.align, 4);
    struct Case {
        int type;
        unsigned depth;
    };
    // Each element depth maps to its IPL depth; the two-channel 32F case shows that the channel
    // count does not affect the depth.
    for (const Case c : {Case{CV_8UC1, IPL_DEPTH_8U}, Case{CV_8SC1, IPL_DEPTH_8S}, Case{CV_16UC1, IPL_DEPTH_16U},
                         Case{CV_16SC1, IPL_DEPTH_16S}, Case{CV_32SC1, IPL_DEPTH_32S}, Case{CV_32FC2, IPL_DEPTH_32F}}) {
        cv::Mat t(3, 5, c.type);
        EXPECT_EQ(static_cast<unsigned>(MAT2IPLIMAGEHEADER(t).depth), c.depth) << c.type;
    }
    cv::Mat unsupported(3, 5, CV_64FC1);
    // A 64-bit float Mat has no IPL depth here and yields a header with null data.
    EXPECT_EQ(MAT2IPLIMAGEHEADER(unsupported).imageData, nullptr);
}

TEST(ImageIo, LoadSaveAndFrameFiles) {
    pwtest::TempDir dir;
    cv::Mat picture(6, 8, CV_8UC3, cv::Scalar(10, 20, 30));
    picture.at<cv::Vec3b>(5, 7) = cv::Vec3b(200, 100, 50);
    IplImage header = cvIplImage(picture);
    const std::string png = dir.file("p.png");
    // Success returns 0, and no .part.png file is left beside the target.
    ASSERT_EQ(cvSaveImage(png.c_str(), &header, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(png + ".part.png"));
    IplImage* loaded = cvLoadImage(png.c_str(), cv::IMREAD_COLOR);
    ASSERT_NE(loaded, nullptr);
    // PNG is lossless, so the loaded picture matches exactly, including the one different corner
    // pixel.
    EXPECT_EQ(cv::norm(cv::cvarrToMat(loaded), picture, cv::NORM_INF), 0.0);
    cvReleaseImage(&loaded);
    EXPECT_EQ(cvLoadImage(dir.file("missing.png").c_str(), 1), nullptr);
    // A missing folder and an extension with no codec each return -1.
    EXPECT_EQ(cvSaveImage(dir.file("no/folder/p.png").c_str(), &header, nullptr), -1);
    EXPECT_EQ(cvSaveImage(dir.file("p.unknownformat").c_str(), &header, nullptr), -1);

    FramePtr frame(ReadFrame(png.c_str()));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 8);
    EXPECT_EQ(frame->height, 6);
    EXPECT_EQ(ReadFrame(dir.file("missing.png").c_str()), nullptr);

    struct Case {
        const char* name;
        const char* written;
    };
    // A name ending in lowercase .bmp is kept. Any other name, including one ending in uppercase
    // .BMP, gets .bmp appended.
    for (const Case c : {Case{"a.bmp", "a.bmp"}, Case{"a.BMP", "a.BMP.bmp"}, Case{"x", "x.bmp"}}) {
        saveFrameAsBmp(frame.get(), dir.file(c.name).c_str());
        EXPECT_TRUE(std::filesystem::exists(dir.file(c.written))) << c.name;
    }
}

TEST(ImageIo, PackedBufferSavers) {
    pwtest::TempDir dir;
    // 5 x 4 packed three-byte pixels, 60 bytes. i*3 reaches at most 177, so every byte is
    // distinct.
    std::vector<unsigned char> rgb(5 * 3 * 4);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 3);
    const std::string folder = dir.folder();
    SaveImage_uint8_fileName(rgb.data(), 5, 4, "buffer.png", folder.c_str());
    const cv::Mat back = cv::imread(folder + "buffer.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(back.empty());
    // Pixel (row 3, column 4) starts at byte (3*5+4)*3 = 57. The file keeps the buffer's byte
    // order, which imread returns unchanged.
    EXPECT_EQ(back.at<cv::Vec3b>(3, 4), cv::Vec3b(rgb[57], rgb[58], rgb[59]));
    SaveImage_uint8(rgb.data(), 5, 4, 7, 12, (folder + "pre_").c_str());
    // The name is the prefix plus the two indices, each zero-padded to three digits and joined by
    // an underscore, saved as JPEG.
    EXPECT_TRUE(std::filesystem::exists(folder + "pre_007_012.jpg"));

    cv::Mat target(4, 5, CV_8UC3, cv::Scalar::all(0));
    IplImage header = cvIplImage(target);
    // Copies the packed buffer into the header's rows in the same byte order.
    lib__Array2IplImage(rgb.data(), &header);
    EXPECT_EQ(target.at<cv::Vec3b>(3, 4), cv::Vec3b(rgb[57], rgb[58], rgb[59]));
}

}  // namespace
