/*
 * Checks the parameter-file helpers, which write and read raw arrays in files named under a folder
 * prefix: doubles in "Match.pa" and its numbered and "New" variants, point lists in "<name>.pa",
 * shift records in "P_X.pa", and copies between numbered and plain match files. Each test writes
 * into a temporary folder, checks the exact file size, and reads the values back. On a missing
 * file or a short file, the readers return a code and leave the caller's values as they were.
 */
#include "tables/param_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace {

// Writes n copies of one byte, so a file can be given any length, such as the 72-byte short match
// file below.
void writeBytes(const std::string& path, size_t n, unsigned char fill = 0x11) {
    std::vector<char> bytes(n, static_cast<char>(fill));
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

size_t fileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {}).size();
}

std::vector<double> ramp(int n, double start) {
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) v[i] = start + i * 0.5;
    return v;
}

// 36 doubles make a 288-byte file; every failing case must return its code and leave the preset -9
// values untouched.
TEST(MatchFile, ReadResultsTable) {
    pwtest::TempDir tmp;
    const std::string folder = tmp.folder();
    ASSERT_EQ(Write_double(ramp(36, 1).data(), 36, folder.c_str()), 0);
    EXPECT_EQ(fileSize(tmp.file("Match.pa")), 288u);

    struct Case {
        const char* what;
        std::string folder;
        size_t fileBytes;  // 0: leave the file as written
        int result;
    };
    pwtest::TempDir other;
    const Case cases[] = {
        {"whole file", folder, 0, 0},
        {"missing file", other.folder() + "none/", 0, kParamFileNotOpened},
        {"path too long", std::string(600, 'x') + "/", 0, kParamFileNotOpened},
        {"72-byte file", other.folder(), 72, kParamFileShort},
    };
    for (const Case& c : cases) {
        // Only the short case rewrites the file, and it writes into the other folder, so the
        // whole-file case still reads the first folder.
        if (c.fileBytes) writeBytes(other.file("Match.pa"), c.fileBytes);
        std::vector<double> values(36, -9);
        EXPECT_EQ(Read_double(values.data(), 36, c.folder.c_str()), c.result) << c.what;
        EXPECT_EQ(values, c.result == 0 ? ramp(36, 1) : std::vector<double>(36, -9)) << c.what;
    }
}

TEST(MatchFile, NamedVariantsAndWriteFailures) {
    pwtest::TempDir tmp;
    const std::string folder = tmp.folder();
    // The number is appended to the name, so number 2 gives "Match2.pa"; 9 doubles make 72 bytes.
    EXPECT_EQ(Write_double_with_xuhao(ramp(9, 2).data(), 9, folder.c_str(), 2), 0);
    EXPECT_EQ(fileSize(tmp.file("Match2.pa")), 72u);
    std::vector<double> values(9);
    EXPECT_EQ(Read_double_with_xuhao(values.data(), 9, folder.c_str(), 2), 0);
    EXPECT_EQ(values, ramp(9, 2));
    EXPECT_EQ(Write_doubleNewWay(ramp(4, 3).data(), 4, folder.c_str()), 0);
    EXPECT_EQ(Read_doubleNewWay(values.data(), 4, folder.c_str()), 0);
    EXPECT_EQ(fileSize(tmp.file("MatchNew.pa")), 32u);
    // Writing into a folder that does not exist, or through a 600-character path, gives -1.
    EXPECT_EQ(Write_double(values.data(), 9, (folder + "missing/").c_str()), -1);
    EXPECT_EQ(Write_double(values.data(), 9, (std::string(600, 'x') + "/").c_str()), -1);
}

TEST(PointListFile, RoundTripAndOddLength) {
    pwtest::TempDir tmp;
    const std::string folder = tmp.folder();
    const std::vector<cv::Point2f> points{{1.5f, 2.f}, {3.f, -4.25f}, {100.f, 0.f}};
    // Each point is two floats, 8 bytes, so three points make 48 bytes.
    ASSERT_EQ(Write_vector_Filename(points, folder.c_str(), "pts"), 0);
    EXPECT_EQ(fileSize(tmp.file("pts.pa")), 48u);
    std::vector<cv::Point2f> read{{9, 9}};
    Read_vector_Filename(read, folder.c_str(), "pts");
    EXPECT_EQ(read, points);

    // Eight zero bytes are appended, making 56 bytes; the reader still yields exactly the three
    // points written.
    std::ofstream(tmp.file("pts.pa"), std::ios::binary | std::ios::app).write("\0\0\0\0\0\0\0\0", 8);  // 56 bytes
    Read_vector_Filename(read, folder.c_str(), "pts");
    EXPECT_EQ(read, points);

    EXPECT_EQ(Write_vector_Filename({}, folder.c_str(), "empty"), 0);
    EXPECT_EQ(fileSize(tmp.file("empty.pa")), 0u);
    Read_vector_Filename(read, folder.c_str(), "absent");
    EXPECT_EQ(read, points);  // unchanged when the file cannot be opened
}

TEST(ShiftRecords, ExactCountOnly) {
    pwtest::TempDir tmp;
    const std::string folder = tmp.folder();
    // Each record takes 12 bytes, as the 36-byte file for three records shows.
    const PYW_ records[4] = {{1, 2, 0.5f}, {3, 4, 1.5f}, {5, 6, 2.5f}, {7, 8, 3.5f}};
    ASSERT_EQ(WriteP_X_para(records, 3, folder.c_str()), 0);
    EXPECT_EQ(fileSize(tmp.file("P_X.pa")), 36u);
    PYW_ read[4] = {};
    // A file of three records is refused when four are asked for, and the array keeps the values
    // already read into it.
    EXPECT_FALSE(ReadP_X_para(read, 4, folder.c_str()));
    EXPECT_EQ(read[2].y, 6);
    ASSERT_EQ(WriteP_X_para(records, 4, folder.c_str()), 0);
    EXPECT_TRUE(ReadP_X_para(read, 4, folder.c_str()));
    EXPECT_FLOAT_EQ(read[3].rotation, 3.5f);
    EXPECT_FALSE(ReadP_X_para(read, 4, (folder + "none/").c_str()));
}

TEST(MatchFileCopies, RefuseLargeCountsAndMissingSources) {
    pwtest::TempDir src, dst;
    ASSERT_EQ(Write_double_with_xuhao(ramp(36, 5).data(), 36, src.folder().c_str(), 3), 0);
    EXPECT_EQ(CopyMatchPa_From_NumFile(src.folder().c_str(), dst.folder().c_str(), 3, 4), 0);
    std::vector<double> values(36);
    EXPECT_EQ(Read_double(values.data(), 36, dst.folder().c_str()), 0);
    EXPECT_EQ(values, ramp(36, 5));

    // A count of 17 is refused; a copy with no source file returns kParamFileNotOpened and leaves
    // the target empty.
    EXPECT_EQ(CopyMatchPa_From_NumFile(src.folder().c_str(), dst.folder().c_str(), 3, 17), -1);
    EXPECT_EQ(CopyMatchPa_To_NumFile(src.folder().c_str(), dst.folder().c_str(), 1, 4), kParamFileNotOpened);
    EXPECT_EQ(fileSize(dst.file("Match1.pa")), 0u);  // nothing written without a source
    EXPECT_EQ(CopyMatchPa_To_NumFile(dst.folder().c_str(), src.folder().c_str(), 1, 4), 0);
    EXPECT_EQ(fileSize(src.file("Match1.pa")), 288u);
}

}  // namespace
