// The seam flow store: memory slots, flow files and their release.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "blending/OpticalFlowWarp.h"
#include "blending/flow_store.h"
#include "metadata/work_folder.h"
#include "test_pictures.h"
#include "testsupport/temp_dir.h"

namespace {

// The parameter picks file storage (true) or memory storage (false). TearDown releases everything
// stored under the temporary folder, because memory slots are counted by slot alone and would
// otherwise carry into the next test.
class FlowStore : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { ReleaseGL_resources(temp.folder().c_str()); }
    // `folder()` is used as a prefix that a file name is appended to directly, as on 320.
    pwtest::TempDir temp;
};

// Each pixel holds (base + x, base - y), so fields with different bases differ everywhere, and a
// transposed read would show different values.
cv::Mat flowOf(int rows, int cols, float base) {
    cv::Mat flow(rows, cols, CV_32FC2);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) flow.at<cv::Vec2f>(y, x) = cv::Vec2f(base + x, base - y);
    return flow;
}

TEST_P(FlowStore, SecondStoreReplacesFirst) {
    const bool toFile = GetParam();
    ASSERT_TRUE(std::filesystem::is_directory(temp.path()));
    saveFlowField(7, flowOf(20, 12, 1.f), temp.folder().c_str(), toFile);
    // The second store into slot 7 must fully replace the first; the bit-exact compare on 260
    // would catch a leftover or mixed field. The read size is given as columns then rows.
    saveFlowField(7, flowOf(20, 12, 5.f), temp.folder().c_str(), toFile);
    cv::Mat read;
    ASSERT_TRUE(readFlowField(7, cv::Size(12, 20), read, temp.folder().c_str(), toFile));
    EXPECT_TRUE(sameBits(read, flowOf(20, 12, 5.f)));
}

TEST_P(FlowStore, MissingOrMismatchedFlowLeavesDestinationUntouched) {
    const bool toFile = GetParam();
    const std::string prefix = temp.folder();
    const cv::Mat untouched = flowOf(20, 12, -3.f);
    cv::Mat read = untouched.clone();
    EXPECT_FALSE(readFlowField(9, read.size(), read, prefix.c_str(), toFile));  // never stored
    EXPECT_TRUE(sameBits(read, untouched));

    saveFlowField(9, flowOf(20, 12, 1.f), prefix.c_str(), toFile);
    struct Geometry {
        int rows, cols;
    };
    // Same byte count with other geometry is refused in memory; a file only
    // knows its length, so only the longer and shorter reads are refused there.
    const std::vector<Geometry> wrong = toFile ? std::vector<Geometry>{{21, 12}, {19, 12}, {40, 12}}
                                               : std::vector<Geometry>{{21, 12}, {19, 12}, {12, 20}, {40, 6}};
    for (const Geometry& g : wrong) {
        // Every refused read starts from a fresh copy, so one failure cannot hide another's
        // overwrite.
        cv::Mat read = untouched.clone();
        EXPECT_FALSE(readFlowField(9, cv::Size(g.cols, g.rows), read, prefix.c_str(), toFile))
            << g.rows << "x" << g.cols;
        EXPECT_TRUE(sameBits(read, untouched));
    }
}

TEST_P(FlowStore, SlotsOutsideTheTableAreIgnored) {
    const bool toFile = GetParam();
    const std::string prefix = temp.folder();
    // Saving to these slots must store nothing: the read fails, the byte count is 0, and on 296 no
    // file appears.
    for (int slot : {-1, 32, 1000}) {
        saveFlowField(slot, flowOf(4, 4, 1.f), prefix.c_str(), toFile);
        cv::Mat read;
        EXPECT_FALSE(readFlowField(slot, cv::Size(4, 4), read, prefix.c_str(), toFile));
        EXPECT_EQ(storedFlowByteCount(slot), 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp.folder()));
}

TEST_P(FlowStore, ReleaseFreesEverySlotAndRemovesOnlyThisFoldersFiles) {
    const bool toFile = GetParam();
    pwtest::TempDir other;
    // Every fifth slot is stored under the test folder, and the same slots are always stored to
    // file under a second folder.
    for (int slot = 0; slot < FLOW_SLOT_COUNT; slot += 5) {
        saveFlowField(slot, flowOf(8, 8, 2.f), temp.folder().c_str(), toFile);
        saveFlowField(slot, flowOf(8, 8, 2.f), other.folder().c_str(), true);
    }
    ReleaseGL_resources(temp.folder().c_str());
    // After release, every slot's memory count is 0. On 308 and 309, only the released folder's
    // files are gone while the other folder's files remain.
    for (int slot = 0; slot < FLOW_SLOT_COUNT; ++slot) EXPECT_EQ(storedFlowByteCount(slot), 0);
    EXPECT_TRUE(std::filesystem::is_empty(temp.folder()));
    EXPECT_FALSE(std::filesystem::is_empty(other.folder()));
    // The second folder is released here because the fixture's TearDown only covers its own
    // folder.
    ReleaseGL_resources(other.folder().c_str());
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, FlowStore, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(FlowFile, HoldsExactlyTheRawFieldBytes) {
    pwtest::TempDir temp;
    // 2000 x 124 pixels of 8 bytes each make 1,984,000 bytes. The file must be exactly that long
    // and match the matrix data byte for byte, with no header, under the name
    // FLOWTEMP_<slot>.datatemp.
    const cv::Mat flow = flowOf(2000, 124, 0.5f);
    saveFlowField(4, flow, temp.folder().c_str(), true);
    const std::filesystem::path file = temp.folder() + "FLOWTEMP_4.datatemp";
    ASSERT_EQ(std::filesystem::file_size(file), 1984000u);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes(1984000);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(std::memcmp(bytes.data(), flow.data, bytes.size()), 0);
    ReleaseGL_resources(temp.folder().c_str());
}

TEST(FlowFile, UnwritableFolderIsSkipped) {
    // Saving into a folder that does not exist is skipped without failing, and a later read finds
    // nothing.
    saveFlowField(2, flowOf(4, 4, 1.f), "/nonexistent-folder/", true);
    cv::Mat read;
    EXPECT_FALSE(readFlowField(2, cv::Size(4, 4), read, "/nonexistent-folder/", true));
}

TEST(FlowFile, OverlongFolderIsRefused) {
    const std::string longFolder(600, 'a');
    // A 600-character folder or a null folder gives a flow-file path that does not fit.
    EXPECT_FALSE(WorkFolder(longFolder.c_str()).flowFile(1).fits());
    EXPECT_FALSE(WorkFolder(nullptr).flowFile(1).fits());
}

TEST(FlowPureData, RawBytesRoundTripAndLengthMustMatch) {
    const std::vector<unsigned char> data{1, 2, 3, 4, 5, 6, 7, 8};
    // The raw-byte form stores 8 bytes in memory slot 11 with no folder.
    SaveFlowPureData(11, data.data(), nullptr, 8, false);
    EXPECT_EQ(storedFlowByteCount(11), 8);
    std::vector<unsigned char> read(16, 0xAB);
    // A read longer than what is stored must fail and leave the 0xAB fill untouched, while a read
    // of exactly 8 bytes succeeds.
    EXPECT_FALSE(ReadFlowPureData(11, read.data(), nullptr, 16, false));  // more than stored
    EXPECT_EQ(read, std::vector<unsigned char>(16, 0xAB));
    EXPECT_TRUE(ReadFlowPureData(11, read.data(), nullptr, 8, false));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), read.begin()));
    // Releasing with a null folder still frees the memory slots.
    ReleaseGL_resources(nullptr);
    EXPECT_EQ(storedFlowByteCount(11), 0);
}

TEST(FlowStatePool, ResetsOnlySlotsInRange) {
    // myMemory is a process-wide pool. This test marks slots 3 and 15 and then resets them.
    myMemory[3].prevFlow = cv::Mat::ones(2, 2, CV_32FC2);
    myMemory[15].prevI0 = cv::Mat::ones(2, 2, CV_8UC4);
    // Calls with 16 and -1 must leave the pool alone. On 360, 3 clears only slot 3, and init_mem
    // on 363 clears slot 15 as well.
    init_mem_single(16);
    init_mem_single(-1);
    EXPECT_FALSE(myMemory[3].prevFlow.empty());
    init_mem_single(3);
    EXPECT_TRUE(myMemory[3].prevFlow.empty());
    EXPECT_FALSE(myMemory[15].prevI0.empty());
    init_mem();
    EXPECT_TRUE(myMemory[15].prevI0.empty());
}

// The seam flow of two 40 x 64 pictures, the first showing the scene 3
// pixels further right: the first's pixel x shows the second's x + 3.
cv::Mat flowOfShiftedPair() {
    const cv::Mat scene = blurredNoise(60, 100, 21);
    cv::Mat i0, i1, flow;
    cv::cvtColor(sampleScene(scene, 40, 64, 13, 10), i0, cv::COLOR_BGR2BGRA);
    cv::cvtColor(sampleScene(scene, 40, 64, 10, 10), i1, cv::COLOR_BGR2BGRA);
    computeOpticalFlow_simplify(i0, i1, flow, DIRECTION_NONE, 1, 1);
    return flow;
}

double medianHorizontalFlow(const cv::Mat& flow) {
    std::vector<float> xs;
    for (int y = 0; y < flow.rows; ++y)
        for (int x = 0; x < flow.cols; ++x) xs.push_back(flow.at<cv::Vec2f>(y, x)[0]);
    // nth_element places only the middle value, which is enough for a median. The median ignores
    // edge pixels whose shifted content has no match. For an even count it takes the upper middle.
    std::nth_element(xs.begin(), xs.begin() + xs.size() / 2, xs.end());
    return xs[xs.size() / 2];
}

// The factor is the scale at which the flow is estimated: at the default
// half size the shift is found; at a scale that leaves less than 2 rows
// there is nothing to estimate and the flow is zero.
TEST(FlowScale, SetterChangesTheProcessWideFactor) {
    // g_downscaleFactor is process-wide, so its default is checked and the value is saved before
    // the test changes it.
    const float before = g_downscaleFactor;
    EXPECT_FLOAT_EQ(before, 0.5f);
    const cv::Mat atHalfSize = flowOfShiftedPair();
    EXPECT_NEAR(medianHorizontalFlow(atHalfSize), 3.0, 0.5);
    Set_g_downscaleFactor(0.04f);  // 40 rows become 1
    const cv::Mat atTinySize = flowOfShiftedPair();
    // The factor is restored before the assertions, so a failing ASSERT cannot leave the tiny
    // scale in place for later tests.
    Set_g_downscaleFactor(before);
    // Even with nothing to estimate, the flow keeps the pictures' full 64 x 40 size, and on 398
    // every value is zero.
    ASSERT_EQ(atTinySize.size(), cv::Size(64, 40));
    EXPECT_EQ(cv::norm(atTinySize, cv::NORM_INF), 0.0);
    // After the restore, recomputing gives the same bits as before, so the flow is deterministic
    // and the factor is truly back.
    EXPECT_TRUE(sameBits(flowOfShiftedPair(), atHalfSize));
}

}  // namespace
