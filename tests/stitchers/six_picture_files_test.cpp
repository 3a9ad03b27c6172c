// Parking files and the horizon file of the six-picture stitch.
#include "stitchers/six_picture_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "six_shot.h"
#include "testsupport/temp_dir.h"

namespace {

using sixtest::writeBytes;

// A 7 x 5 three-channel picture goes out and comes back twice. The first read passes false and the
// file stays. The second passes true and the folder is left empty. The pattern i * 37 wraps modulo
// 256, so neighbouring bytes differ and a shifted or reordered read would not compare equal.
TEST(SphereSixParkingFiles, RoundTripRemovesTheFileOnlyWhenAsked) {
    pwtest::TempDir dir;
    std::string folder = dir.folder(), name = "0.J";
    std::vector<unsigned char> picture(7 * 5 * 3);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<unsigned char>(i * 37);
    ASSERT_TRUE(WriteFinalImage_pano(picture.data(), 7, 5, folder.data(), name.data()));
    std::vector<unsigned char> back(picture.size(), 0);
    ASSERT_TRUE(ReadFinalImage_pano(back.data(), 7, 5, folder.data(), name.data(), false));
    EXPECT_EQ(back, picture);
    EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"0.J"});
    // Zeroing the buffer first means the equality below can only hold if the second read filled it
    // itself.
    std::fill(back.begin(), back.end(), 0);
    ASSERT_TRUE(ReadFinalImage_pano(back.data(), 7, 5, folder.data(), name.data(), true));
    EXPECT_EQ(back, picture);
    EXPECT_TRUE(dir.fileNames().empty());
}

// A read fails on an absent file and on a file one byte short of 4 x 4 x 3 = 48 bytes. Even when
// removal is asked, the buffer keeps its 1s and the file stays. A write fails into a folder that
// does not exist, and with a width of 0.
TEST(SphereSixParkingFiles, MissingWrongSizedOrUnwritableFilesAreReported) {
    pwtest::TempDir dir;
    std::string folder = dir.folder(), name = "1.J";
    std::vector<unsigned char> picture(4 * 4 * 3, 9), back(picture.size(), 1);
    EXPECT_FALSE(ReadFinalImage_pano(back.data(), 4, 4, folder.data(), name.data(), true));
    writeBytes(dir.file(name), picture.data(), picture.size() - 1);
    EXPECT_FALSE(ReadFinalImage_pano(back.data(), 4, 4, folder.data(), name.data(), true));
    EXPECT_EQ(back, std::vector<unsigned char>(back.size(), 1));
    EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"1.J"});  // a failed read keeps the file
    std::string missingFolder = dir.folder() + "absent/";
    EXPECT_FALSE(WriteFinalImage_pano(picture.data(), 4, 4, missingFolder.data(), name.data()));
    EXPECT_FALSE(WriteFinalImage_pano(picture.data(), 0, 4, folder.data(), name.data()));
}

// The function is given a bare name and reads that name with ".pa" appended from the folder. 71
// bytes, one short of nine doubles, give the same code as no file at all. The full 72 bytes give 0
// and the values bit for bit.
TEST(SphereSixHorizonFile, ReadsNineDoublesAndRefusesMissingOrShortFiles) {
    pwtest::TempDir dir;
    std::string folder = dir.folder();
    // A proper rotation about x, since 0.6 * 0.6 + 0.8 * 0.8 = 1. Its entries differ from the
    // identity's, so a read that returned the identity would fail.
    const double rotation[9] = {1, 0, 0, 0, 0.6, -0.8, 0, 0.8, 0.6};
    double read[9] = {};
    EXPECT_EQ(Read_double_Filename(read, 9, folder.data(), "IMAGE_HORIZON_CORRECT"), kHorizonFileUnreadable);
    writeBytes(dir.file("IMAGE_HORIZON_CORRECT.pa"), rotation, sizeof rotation - 1);
    EXPECT_EQ(Read_double_Filename(read, 9, folder.data(), "IMAGE_HORIZON_CORRECT"), kHorizonFileUnreadable);
    writeBytes(dir.file("IMAGE_HORIZON_CORRECT.pa"), rotation, sizeof rotation);
    ASSERT_EQ(Read_double_Filename(read, 9, folder.data(), "IMAGE_HORIZON_CORRECT"), 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(read[i], rotation[i]);
}

}  // namespace
