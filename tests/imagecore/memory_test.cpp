/*
 * Checks the low-level helpers of imagecore's memory module: the aligned allocator with its size
 * header, small matrix allocation, determinant and inverse, the 0..128 blend-weight tables, little
 * tools such as cvReld_Rect, the rectangle outline drawn by the frame saver, and the raw and text
 * dump writers. Files are written into a TempDir and read back byte for byte.
 */
#include "imagecore/memory.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imagecore/frame.h"
#include "imagecore/rotate.h"
#include "testsupport/temp_dir.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file in binary mode; a missing file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MemAlloc, RefusesBadAlignmentsAndSizes) {
    struct Case {
        int size;
        int align;
    };
    // The alignments 3, 2, 256 and 0 and the sizes 0 and -4 must each be refused by both
    // allocators.
    for (const Case c : {Case{100, 3}, Case{100, 2}, Case{100, 256}, Case{100, 0}, Case{0, 16}, Case{-4, 16}}) {
        EXPECT_EQ(mem_alloc(c.size, c.align), nullptr) << c.size << " / " << c.align;
        EXPECT_EQ(mem_allocz(c.size, c.align), nullptr) << c.size << " / " << c.align;
    }
}

TEST(MemAlloc, AlignsAndKeepsHiddenHeader) {
    for (int align : {4, 8, 16, 32, 64, 128, -5}) {
        void* p = mem_alloc(1000, align);
        ASSERT_NE(p, nullptr);
        // A negative alignment falls back to 16 instead of being refused.
        const int expected = align < 0 ? 16 : align;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % expected, 0u) << align;
        int32_t size = 0;
        // The requested size is stored as an int32 twelve bytes before the returned pointer.
        std::memcpy(&size, static_cast<unsigned char*>(p) - 12, sizeof size);
        EXPECT_EQ(size, 1000);
        std::memset(p, 0xAB, 1000);  // the whole block is writable
        mem_free(p);
    }
    // mem_free must accept a null pointer.
    mem_free(nullptr);
}

TEST(MemAlloc, ZeroedBlockAndLargestSize) {
    auto* p = static_cast<unsigned char*>(mem_allocz(4096, 64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
    mem_free(p);
    // The size arithmetic must not wrap for the largest int size.
    void* big = mem_alloc(0x7fffffff, 128);
    mem_free(big);
}

TEST(Matrix, DeterminantAndInverse) {
    const double swap2[4] = {0, 1, 1, 0};
    // Swapping two rows flips the sign, so the 2 x 2 swap has determinant -1.
    EXPECT_DOUBLE_EQ(determinant(swap2, 2), -1.0);
    double* eye = newMatrix_Eye(3);
    ASSERT_NE(eye, nullptr);
    EXPECT_DOUBLE_EQ(determinant(eye, 3), 1.0);
    double out[9] = {};
    // 0 means success; the inverse of the identity is the identity.
    EXPECT_EQ(matrix_inverse(eye, 3, out), 0);
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(out[i], eye[i]);
    deleteMatrix(eye);

    // Its determinant is 2 * (6 - 2) + 1 * (1 - 3) = 6, so the inverse exists.
    const double m[9] = {2, 0, 1, 1, 3, 2, 1, 1, 2};
    ASSERT_EQ(matrix_inverse(m, 3, out), 0);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            // m times out must give the identity to 1e-12.
            for (int k = 0; k < 3; ++k) sum += m[r * 3 + k] * out[k * 3 + c];
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-12);
        }
    }

    // A 1 x 1 matrix inverts to its reciprocal, 1 / 2.
    const double one[1] = {2.0};
    EXPECT_EQ(matrix_inverse(one, 1, out), 0);
    EXPECT_DOUBLE_EQ(out[0], 0.5);

    const double zeroRow[9] = {1, 2, 3, 0, 0, 0, 4, 5, 6};
    double untouched[9];
    for (double& v : untouched) v = 7.0;
    // A matrix with a zero row is singular: the call returns -1 and must leave out as it was.
    EXPECT_EQ(matrix_inverse(zeroRow, 3, untouched), -1);
    for (double v : untouched) EXPECT_EQ(v, 7.0);
    // A matrix of size 0 has determinant 0.
    EXPECT_EQ(determinant(zeroRow, 0), 0.0);
}

TEST(Matrix, AllocatorsRefuseEmptySizes) {
    EXPECT_EQ(newMatrix_NxN(0), nullptr);
    EXPECT_EQ(newMatrix_N(0), nullptr);
    EXPECT_EQ(newMatrix_NxN(100000), nullptr);  // 8e10 bytes do not fit an int size
    double* v = newMatrix_N(3);
    ASSERT_NE(v, nullptr);
    // newMatrix_N gives zeroed memory, so the three values add up to 0.
    EXPECT_EQ(v[0] + v[1] + v[2], 0.0);
    deleteMatrix(v);
    deleteMatrix(nullptr);
}

TEST(Ramps, LinearTable) {
    unsigned char t[5];
    CalcLinearXiShu(5, t);
    // The weights step evenly from 0 to 128: i * 128 / (n - 1).
    EXPECT_EQ(std::vector<int>(t, t + 5), (std::vector<int>{0, 32, 64, 96, 128}));
    unsigned char single = 0;
    CalcLinearXiShu(1, &single);
    // A table of one entry holds 128.
    EXPECT_EQ(single, 128);
}

TEST(Ramps, NonLinearTableIsSymmetricSCurve) {
    unsigned char t[101];
    CalcLinearXiShu_nonLinear(101, t);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[100], 128);
    for (int i = 1; i <= 100; ++i) EXPECT_GE(t[i], t[i - 1]) << i;
    // The curve is point-symmetric: t[i] + t[100 - i] stays within 1 of 128.
    for (int i = 0; i <= 100; ++i) EXPECT_NEAR(t[i] + t[100 - i], 128, 1) << i;
    // The sine pieces meet the straight middle at a quarter and three quarters.
    EXPECT_EQ(t[25], 46);
    // 46 + 83 = 129, within 1 of 128.
    EXPECT_EQ(t[75], 83);
}

TEST(Tools, SmallHelpers) {
    EXPECT_FALSE(IsCloseONE(0.99f));
    EXPECT_FALSE(IsCloseONE(1.01f));
    EXPECT_TRUE(IsCloseONE(1.0f));
    EXPECT_DOUBLE_EQ(log2_reld(8.0), 3.0);
    // The first argument lands in y and the second in x.
    const ReldRect r = cvReld_Rect(10, 20, 30, 40);
    EXPECT_EQ(r.y, 10);
    EXPECT_EQ(r.x, 20);
    EXPECT_EQ(r.width, 30);
    EXPECT_EQ(r.height, 40);
    // As a record: four 32-bit ints, first row, first column, columns, rows.
    ASSERT_EQ(sizeof r, 16u);
    int32_t record[4];
    std::memcpy(record, &r, sizeof record);
    EXPECT_EQ(std::vector<int32_t>(record, record + 4), (std::vector<int32_t>{10, 20, 30, 40}));
}

// The rectangle (10, 20, 30, 40) covers rows 10 to 49 and columns 20 to 49:
// the frame saver draws its outline exactly there.
TEST(Tools, RectangleCoversItsRowsAndColumns) {
    pwtest::TempDir dir;
    // The frame is allocated blank, so only the outline drawn by the saver is non-zero.
    frame_t* frame = allocframe(64, 64, 1);
    const ReldRect r = cvReld_Rect(10, 20, 30, 40);
    const std::string path = dir.file("outline.png");
    SaveFrameAsJPG_stitchFile(frame, path.c_str(), &r);
    freeframe(frame);
    const cv::Mat saved = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_EQ(saved.size(), cv::Size(64, 64));
    const cv::Vec3b outline(0, 255, 0), black(0, 0, 0);
    for (const cv::Point corner : {cv::Point(20, 10), cv::Point(49, 10), cv::Point(20, 49), cv::Point(49, 49)})
        EXPECT_EQ(saved.at<cv::Vec3b>(corner), outline) << corner;
    for (const cv::Point outside : {cv::Point(19, 10), cv::Point(50, 49), cv::Point(20, 9), cv::Point(49, 50)})
        EXPECT_EQ(saved.at<cv::Vec3b>(outside), black) << outside;
    // Only the green channel of the outline is non-zero, so each outline pixel counts once: 2 *
    // (30 + 40) - 4 = 136.
    EXPECT_EQ(cv::countNonZero(saved.reshape(1)), 2 * (30 + 40) - 4);  // one channel of each outline pixel
}

TEST(Dumps, WriteFilesAndReportUnopenablePaths) {
    pwtest::TempDir dir;
    const unsigned char bytes[3] = {1, 200, 7};
    // saveData writes the bytes as they are.
    EXPECT_EQ(saveData(bytes, 3, dir.file("raw.bin").c_str()), 0);
    EXPECT_EQ(readFile(dir.file("raw.bin")), std::string("\x01\xc8\x07", 3));
    EXPECT_EQ(SaveByteArray(bytes, 3, dir.file("list.txt").c_str()), 0);
    // SaveByteArray writes one decimal number per line, CRLF between them and none after the last.
    EXPECT_EQ(readFile(dir.file("list.txt")), "1\r\n200\r\n7");
    const std::string missing = dir.file("no/such/folder/file.bin");
    // A path whose folder does not exist cannot be opened, and both writers return -1.
    EXPECT_EQ(saveData(bytes, 3, missing.c_str()), -1);
    EXPECT_EQ(SaveByteArray(bytes, 3, missing.c_str()), -1);
}

}  // namespace
