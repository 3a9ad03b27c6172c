/*
 * Tests the planar YUV frame helpers: one-block allocation of header and planes, and resizing
 * inside that block or a caller buffer. It also covers whole and rectangular copies, plane
 * extraction, saving and reading raw files, and three blends of two frames. Chroma planes are half
 * the luma width and height, so frameBytes(6, 4) is 24 + 6 + 6. The tests check that refused
 * copies and resizes leave the frame as it was and return -1 or null.
 */
#include "imagecore/frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/frame_planes.h"

namespace {

using pwtest::FramePtr;

// A block frame whose every plane byte holds a distinct running value.
FramePtr patterned(int w, int h, int seed = 0) {
    // Plane 3 writes luma and both chroma planes in one go from the packed buffer.
    FramePtr f(allocframe(w, h, 0));
    std::vector<unsigned char> bytes(frameBytes(w, h));
    // Values wrap modulo 256; with the odd step 13 the pattern repeats only after 256 bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 13 + seed);
    setPlaneOfFrame(f.get(), bytes.data(), 3);
    return f;
}

TEST(Frame, AllocClearedIsBlackAndOneBlock) {
    FramePtr f(allocframe(4, 2, 1));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->strideY, 4);
    EXPECT_EQ(f->strideUV, 2);
    // The planes start 128 bytes after the header, inside the same allocation.
    EXPECT_EQ(f->Y, reinterpret_cast<unsigned char*>(f.get()) + 128);
    EXPECT_EQ(f->reserved, 0);
    EXPECT_EQ(f->next, nullptr);
    // A cleared frame is black: luma 0 and chroma 128; a 4 x 2 frame has 2-byte chroma planes.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f->Y[i], 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(f->U[i], 128);
        EXPECT_EQ(f->V[i], 128);
    }
    // Zero or negative sizes give null, and freeing null is accepted.
    EXPECT_EQ(allocframe(0, 4, 1), nullptr);
    EXPECT_EQ(allocframe(4, -2, 1), nullptr);
    freeframe(nullptr);
}

TEST(Frame, SetNewSizeStaysInsideTheBlock) {
    FramePtr f(allocframe(16, 8, 1));
    struct Case {
        int w, h, result;
    };
    // The 16 x 8 block takes sizes up to its own byte count: 12 x 10 fits, 16 x 10 and 32 x 8 do
    // not, and width 0 is refused.
    const Case cases[] = {{8, 8, 0}, {16, 8, 0}, {12, 10, 0}, {16, 10, -1}, {32, 8, -1}, {0, 8, -1}};
    for (const Case& c : cases) {
        const int before = f->width;
        EXPECT_EQ(setNewSize(f.get(), c.w, c.h), c.result) << c.w << "x" << c.h;
        // A refused size leaves the width as it was.
        EXPECT_EQ(f->width, c.result == 0 ? c.w : before);
    }
    // A caller-buffer frame cannot grow past the buffer it was given.
    std::vector<unsigned char> buf(frameBytes(8, 4));
    frame_t header;
    setframe(&header, buf.data(), 8, 4);
    // A header over an 8 x 4 buffer can shrink to 4 x 4 but not grow to 8 x 8.
    EXPECT_EQ(setNewSize(&header, 4, 4), 0);
    EXPECT_EQ(setNewSize(&header, 8, 8), -1);
}

TEST(Frame, CopyRefusesDifferentLayouts) {
    FramePtr a = patterned(8, 4), b(allocframe(8, 4, 1)), c(allocframe(6, 4, 1));
    // Equal layouts copy all bytes and return dst; a different width returns null.
    EXPECT_EQ(copyframe(b.get(), a.get()), b.get());
    EXPECT_EQ(std::memcmp(a->Y, b->Y, frameBytes(8, 4)), 0);
    EXPECT_EQ(copyframe(c.get(), a.get()), nullptr);
}

TEST(Frame, Copy2DRectanglesInsideBothFrames) {
    FramePtr src = patterned(16, 8), dst(allocframe(8, 4, 1));
    struct Case {
        int sx, sy, w, h, dx, dy, result;
    };
    const Case cases[] = {
        {0, 0, kFrameCopyWhole, kFrameCopyWhole, kFrameCopyWhole, kFrameCopyWhole, 0},
        {4, 2, 4, 2, 2, 2, 0},
        {12, 0, 8, 4, 0, 0, -1},  // past src's right edge
        {0, 0, 8, 4, 2, 0, -1},   // past dst's right edge
        {0, 0, 4, 4, 0, 1, -1},   // past dst's bottom edge
        {-2, 0, 4, 4, 0, 0, -1},
        {0, 0, -4, 4, 0, 0, -1},
    };
    // Arguments are source x, y, width and height, then destination x and y; each refused
    // rectangle must leave dst byte for byte as before.
    for (const Case& c : cases) {
        FramePtr before(allocframe(8, 4, 1));
        copyframe(before.get(), dst.get());
        EXPECT_EQ(frameCopy2D(src.get(), dst.get(), c.sx, c.sy, c.w, c.h, c.dx, c.dy), c.result) << c.sx << "," << c.dx;
        if (c.result != 0) EXPECT_EQ(std::memcmp(before->Y, dst->Y, frameBytes(8, 4)), 0);
    }
    // Whole-marker copy: top-left dst-sized part of src at the origin.
    frameCopy2D(src.get(), dst.get(), 0, 0, kFrameCopyWhole, kFrameCopyWhole, kFrameCopyWhole, kFrameCopyWhole);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(dst->Y[y * 8 + x], src->Y[y * 16 + x]);
    // Chroma follows at half resolution: dst U row 1, column 3 (stride 4) matches src U row 1,
    // column 3 (stride 8).
    EXPECT_EQ(dst->U[1 * 4 + 3], src->U[1 * 8 + 3]);
}

TEST(Frame, PlanesInAndOut) {
    FramePtr f = patterned(6, 4);
    std::vector<unsigned char> all(frameBytes(6, 4)), y(24), u(6);
    // Plane 3 copies everything, 0 only luma, and 1 the U plane, which follows the 24 luma bytes
    // of a 6 x 4 frame.
    getPlaneOfFrame(f.get(), all.data(), 3);
    getPlaneOfFrame(f.get(), y.data(), 0);
    getPlaneOfFrame(f.get(), u.data(), 1);
    EXPECT_TRUE(std::equal(y.begin(), y.end(), all.begin()));
    EXPECT_TRUE(std::equal(u.begin(), u.end(), all.begin() + 24));
    std::vector<unsigned char> untouched(6, 77);
    // An unknown plane number writes nothing.
    getPlaneOfFrame(f.get(), untouched.data(), 4);
    EXPECT_EQ(untouched, std::vector<unsigned char>(6, 77));
}

TEST(Frame, SaveNamesAndStrides) {
    pwtest::TempDir tmp;
    struct Case {
        const char* name;
        int withSize;
        const char* expected;
    };
    // With the size flag, _8x4 goes before the extension, and a name without an extension also
    // gets .yuv; without the flag the name is used as given.
    const Case cases[] = {{"pic.raw", 1, "pic_8x4.raw"}, {"frame", 1, "frame_8x4.yuv"}, {"same.yuv", 0, "same.yuv"}};
    FramePtr f = patterned(8, 4);
    for (const Case& c : cases) {
        ASSERT_EQ(saveframe(f.get(), tmp.file(c.name).c_str(), c.withSize), 0) << c.name;
        EXPECT_EQ(pwtest::readFileBytes(tmp.file(c.expected)).size(), frameBytes(8, 4)) << c.expected;
    }
    // A frame whose stride exceeds its width is written without the padding.
    std::vector<unsigned char> buf(frameBytes(8, 4));
    std::iota(buf.begin(), buf.end(), 0);
    frame_t view;
    setframe(&view, buf.data(), 8, 4);
    // Width 6 over a stride of 8 leaves two padding bytes per luma row.
    view.width = 6;
    ASSERT_EQ(saveframe(&view, tmp.file("narrow.yuv").c_str(), 0), 0);
    const std::vector<unsigned char> bytes = pwtest::readFileBytes(tmp.file("narrow.yuv"));
    // 6 x 4 luma plus two 3 x 2 chroma planes give 36 bytes.
    ASSERT_EQ(bytes.size(), 6u * 4 + 2 * 3 * 2);
    EXPECT_EQ(bytes[6], 8);  // second row starts at the stride
    // A name that does not fit is refused, and so is a folder that does not exist.
    EXPECT_EQ(saveframe(f.get(), (tmp.file("") + std::string(300, 'n')).c_str(), 1), -1);
    EXPECT_EQ(saveframe(f.get(), tmp.file("missing/x.yuv").c_str(), 0), -1);
}

TEST(Frame, ReadFrameByIndexAndShortFile) {
    pwtest::TempDir tmp;
    std::vector<unsigned char> bytes(24);
    std::iota(bytes.begin(), bytes.end(), 0);
    pwtest::writeFileBytes(tmp.file("two.yuv"), bytes);
    bytes.resize(20);
    pwtest::writeFileBytes(tmp.file("short.yuv"), bytes);
    // The 24-byte file holds two 4 x 2 frames of 12 bytes, so index 1 starts at byte 12.
    FramePtr second(readframe(tmp.file("two.yuv").c_str(), 4, 2, 1));
    ASSERT_TRUE(second);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(second->Y[i], 12 + i);
    // The 20-byte file cannot hold a whole second frame, and a missing file also gives null.
    EXPECT_EQ(readframe(tmp.file("short.yuv").c_str(), 4, 2, 1), nullptr);
    EXPECT_EQ(readframe(tmp.file("none.yuv").c_str(), 4, 2, 0), nullptr);
    FILE* fp = std::fopen(tmp.file("two.yuv").c_str(), "rb");
    FramePtr small(allocframe(2, 2, 0));
    EXPECT_EQ(readframe(small.get(), fp, 4, 2, 0), -1);  // does not fit the block
    std::fclose(fp);
}

TEST(Frame, Blends) {
    FramePtr black(allocframe(8, 4, 1)), white(allocframe(8, 4, 1)), narrow(allocframe(6, 4, 1));
    std::memset(white->Y, 255, 32);
    std::memset(white->U, 200, 8);
    FramePtr lin(RongHeLinerReld(black.get(), white.get()));
    ASSERT_TRUE(lin);
    // The linear blend runs from the first frame at the left column to the second at the right:
    // column 0 is black, column 7 white, and chroma at column 0 keeps black's 128.
    EXPECT_EQ(lin->Y[0], 0);
    EXPECT_EQ(lin->Y[7], 255);
    EXPECT_EQ(lin->U[0], 128);
    FramePtr avg(RongHeAverageReld(black.get(), white.get()));
    // The average truncates: (0 + 255) / 2 = 127 and (128 + 200) / 2 = 164.
    EXPECT_EQ(avg->Y[3], 127);
    EXPECT_EQ(avg->U[1], 164);
    FramePtr lr(LeftAndRight_Reld(black.get(), white.get()));
    // Left and right takes columns 0 to 3 from the first frame and 4 to 7 from the second.
    EXPECT_EQ(lr->Y[3], 0);
    EXPECT_EQ(lr->Y[4], 255);
    // Each blend refuses frames of different widths.
    EXPECT_EQ(RongHeLinerReld(black.get(), narrow.get()), nullptr);
    EXPECT_EQ(RongHeAverageReld(narrow.get(), black.get()), nullptr);
    EXPECT_EQ(LeftAndRight_Reld(black.get(), narrow.get()), nullptr);
}

}  // namespace
