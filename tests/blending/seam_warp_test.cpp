// The optical-flow seam warp: geometry, the zero-flow cross-fade, refused
// inputs, flow persistence between exposure sets and concurrent seams.
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "blending/OpticalFlowWarp.h"
#include "test_pictures.h"
#include "testsupport/serial_opencv_under_tsan.h"
#include "testsupport/temp_dir.h"

namespace {

// One row of expected seamGeometry fields for an own part w2 and overlap w3; the name becomes the
// test name's suffix. In every row the fields are tied together: pairWidth is 2*w2+w3, stripWidth
// is w3+2*ext, stripStart is w2-ext, bandStartInStrip is (stripWidth-bandWidth)/2 rounded down,
// and bandStart is stripStart+bandStartInStrip. For "Even" that gives 240, 124, 58, 56 and 114.
struct GeometryCase {
    const char* name;
    int w2, w3;
    int ext, stripWidth, stripStart, pairWidth, bandWidth, bandStartInStrip, bandStart;
};

class SeamGeometryTable : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(SeamGeometryTable, GivesStatedGeometryAndOutputSizes) {
    const GeometryCase c = GetParam();
    const int rows = 48;
    const SeamGeometry g = seamGeometry(rows, c.w2, c.w3);
    EXPECT_EQ(g.ext, c.ext);
    EXPECT_EQ(g.stripWidth, c.stripWidth);
    EXPECT_EQ(g.stripStart, c.stripStart);
    EXPECT_EQ(g.pairWidth, c.pairWidth);
    EXPECT_EQ(g.bandWidth, c.bandWidth);
    EXPECT_EQ(g.bandStartInStrip, c.bandStartInStrip);
    EXPECT_EQ(g.bandStart, c.bandStart);

    const SeamPair pair = makeSeamPair(rows, c.w2, c.w3, 1.f, 0.f, 7);
    // Both band settings must give the same output sizes, so band changes only which columns are
    // warped, never the shape.
    for (bool band : {false, true}) {
        cv::Mat l = pair.left.clone(), r = pair.right.clone(), out;
        // Single-picture form: the half outputs may be null, the inputs are released (left empty
        // afterwards), and the result is one 3-channel picture pairWidth wide.
        ASSERT_EQ(OpticalFlowWarp_simple(&l, &r, c.w2, c.w3, &out, band, 0, FLOW_COMPUTE, nullptr, false, true, nullptr,
                                         nullptr),
                  SEAMWARP_OK);
        EXPECT_TRUE(l.empty() && r.empty());
        EXPECT_EQ(out.size(), cv::Size(c.pairWidth, rows));
        EXPECT_EQ(out.type(), CV_8UC3);
        cv::Mat leftOut, rightOut;
        l = pair.left.clone();
        r = pair.right.clone();
        // Two-halves form: here the single output may be null, and each half comes back w2+w3
        // wide, the width of an input, e.g. 140 columns for "Even" against 240 for the single
        // picture.
        ASSERT_EQ(OpticalFlowWarp_simple(&l, &r, c.w2, c.w3, nullptr, band, 0, FLOW_COMPUTE, nullptr, false, false,
                                         &leftOut, &rightOut),
                  SEAMWARP_OK);
        EXPECT_EQ(leftOut.size(), cv::Size(c.w2 + c.w3, rows));
        EXPECT_EQ(rightOut.size(), cv::Size(c.w2 + c.w3, rows));
    }
}

// "NarrowOverlap" and "OneColumnOverlap" reach bandWidth 0, and "OddPair" checks that the odd
// centring remainder is rounded down (127-12 gives 57).
INSTANTIATE_TEST_SUITE_P(Overlaps, SeamGeometryTable,
                         ::testing::Values(GeometryCase{"Even", 100, 40, 42, 124, 58, 240, 12, 56, 114},
                                           GeometryCase{"OddPair", 100, 41, 43, 127, 57, 241, 12, 57, 114},
                                           GeometryCase{"PolarBand", 160, 160, 112, 384, 48, 480, 48, 168, 216},
                                           GeometryCase{"LensSeam", 60, 60, 42, 144, 18, 180, 18, 63, 81},
                                           GeometryCase{"NarrowOverlap", 20, 3, 3, 9, 17, 43, 0, 4, 21},
                                           GeometryCase{"OneColumnOverlap", 5, 1, 1, 3, 4, 11, 0, 1, 5}),
                         [](const auto& info) { return info.param.name; });

// Parameter is the pair (w2, w3); (5, 1) and (7, 2) keep the overlap at one or two columns.
class ZeroFlow : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ZeroFlow, WarpIsLeftPartLinearFadeRightPart) {
    const auto [w2, w3] = GetParam();
    // Every slot is emptied first, so reading slot 6 below warps by the zero flow even though the
    // pair has a real shift of (2, 1).
    ReleaseGL_resources(nullptr);  // an empty slot reads as the zero flow
    const SeamPair pair = makeSeamPair(40, w2, w3, 2.f, 1.f, 3);
    for (bool band : {false, true}) {
        cv::Mat l = pair.left.clone(), r = pair.right.clone(), out, leftOut, rightOut;
        ASSERT_EQ(OpticalFlowWarp_simple(&l, &r, w2, w3, &out, band, 6, FLOW_READ_SAVED, nullptr, false, true, nullptr,
                                         nullptr),
                  SEAMWARP_OK);
        // With zero flow the single picture must be bit for bit the left own part, a linear fade
        // across the overlap, then the right own part.
        EXPECT_TRUE(sameBits(out, expectedCrossFade(pair.left, pair.right, w2, w3)));
        l = pair.left.clone();
        r = pair.right.clone();
        ASSERT_EQ(OpticalFlowWarp_simple(&l, &r, w2, w3, nullptr, band, 6, FLOW_READ_SAVED, nullptr, false, false,
                                         &leftOut, &rightOut),
                  SEAMWARP_OK);
        // With zero flow the two-halves form hands back each input unchanged, bit for bit.
        EXPECT_TRUE(sameBits(leftOut, pair.left));
        EXPECT_TRUE(sameBits(rightOut, pair.right));
    }
}

INSTANTIATE_TEST_SUITE_P(Overlaps, ZeroFlow,
                         ::testing::Values(std::make_pair(100, 40), std::make_pair(60, 60), std::make_pair(5, 1),
                                           std::make_pair(7, 2)));

// Each row breaks one precondition of the warp; nullOutput drops the single output and the left
// half, while rightOut is always passed.
struct BadInputCase {
    const char* name;
    int leftType, rightType, leftRows, rightRows, leftCols, rightCols, w2, w3;
    bool singleForm, nullOutput;
};

class RefusedInput : public ::testing::TestWithParam<BadInputCase> {};

// A refused call must return SEAMWARP_BAD_INPUT and write nothing: inputs stay as they were and
// every output keeps its sentinel.
TEST_P(RefusedInput, ChangesNothing) {
    const BadInputCase c = GetParam();
    cv::Mat left(c.leftRows, c.leftCols, c.leftType, cv::Scalar::all(90));
    cv::Mat right(c.rightRows, c.rightCols, c.rightType, cv::Scalar::all(150));
    // A small single-channel sentinel in each output shows any write, including a resize or a
    // release to empty.
    const cv::Mat sentinel(3, 3, CV_8UC1, cv::Scalar(7));
    cv::Mat out = sentinel.clone(), leftOut = sentinel.clone(), rightOut = sentinel.clone();
    const cv::Mat leftBefore = left.clone(), rightBefore = right.clone();
    EXPECT_EQ(OpticalFlowWarp_simple(&left, &right, c.w2, c.w3, c.nullOutput ? nullptr : &out, false, 0, FLOW_COMPUTE,
                                     nullptr, false, c.singleForm, c.nullOutput ? nullptr : &leftOut, &rightOut),
              SEAMWARP_BAD_INPUT);
    EXPECT_TRUE(sameBits(left, leftBefore));
    EXPECT_TRUE(sameBits(right, rightBefore));
    EXPECT_TRUE(sameBits(out, sentinel));
    EXPECT_TRUE(sameBits(leftOut, sentinel));
    EXPECT_TRUE(sameBits(rightOut, sentinel));
}

// Left and right columns must each equal w2+w3 (20+10=30), so 31 and 29 are refused, as are w3 of
// 0 and a negative w2 even though -10+40 still sums to 30. "MissingOutput" lacks the single output
// in single form, "MissingHalfOutput" lacks the left half in two-halves form.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInput,
    ::testing::Values(BadInputCase{"LeftFourChannels", CV_8UC4, CV_8UC3, 20, 20, 30, 30, 20, 10, true, false},
                      BadInputCase{"RightSixteenBit", CV_8UC3, CV_16UC3, 20, 20, 30, 30, 20, 10, true, false},
                      BadInputCase{"UnequalRows", CV_8UC3, CV_8UC3, 20, 21, 30, 30, 20, 10, true, false},
                      BadInputCase{"LeftColumnSum", CV_8UC3, CV_8UC3, 20, 20, 31, 30, 20, 10, true, false},
                      BadInputCase{"RightColumnSum", CV_8UC3, CV_8UC3, 20, 20, 30, 29, 20, 10, true, false},
                      BadInputCase{"ZeroOverlap", CV_8UC3, CV_8UC3, 20, 20, 30, 30, 30, 0, true, false},
                      BadInputCase{"NegativeOwnPart", CV_8UC3, CV_8UC3, 20, 20, 30, 30, -10, 40, true, false},
                      BadInputCase{"MissingOutput", CV_8UC3, CV_8UC3, 20, 20, 30, 30, 20, 10, true, true},
                      BadInputCase{"MissingHalfOutput", CV_8UC3, CV_8UC3, 20, 20, 30, 30, 20, 10, false, true}),
    [](const auto& info) { return info.param.name; });

// Runs one seam warp on copies of the pair; returns the single-picture output
// or the two halves side by side.
cv::Mat warp(const SeamPair& pair, int w2, int w3, bool band, int slot, FlowMode mode, const char* folder, bool useFile,
             bool singleForm) {
    // Clones keep the caller's pair intact, since the warp may release its inputs.
    cv::Mat l = pair.left.clone(), r = pair.right.clone(), out, leftOut, rightOut;
    EXPECT_EQ(OpticalFlowWarp_simple(&l, &r, w2, w3, &out, band, slot, mode, folder, useFile, singleForm, &leftOut,
                                     &rightOut),
              SEAMWARP_OK);
    // Joining the halves lets both forms be compared as one picture with sameBits.
    if (singleForm) return out;
    cv::Mat both;
    cv::hconcat(leftOut, rightOut, both);
    return both;
}

// Parameter selects file storage (true) or memory; TearDown releases the stored flows with the
// temporary folder, so each test starts from empty slots even after a failed expectation.
class Persistence : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { ReleaseGL_resources(temp.folder().c_str()); }
    pwtest::TempDir temp;
};

TEST_P(Persistence, ReadBackReproducesTheStoringWarp) {
    const bool useFile = GetParam();
    const std::string prefixText = temp.folder();
    const int w2 = 40, w3 = 30;
    const SeamPair first = makeSeamPair(120, w2, w3, 2.5f, 0.5f, 11);
    // A later exposure set: the same scene, darker.
    SeamPair later{first.left * 0.6, first.right * 0.6};
    for (bool band : {false, true})
        for (bool singleForm : {true, false}) {
            // Slot 3 stores the flow computed from the first pair; reading it back on the same
            // pair must give that warp bit for bit.
            const cv::Mat stored =
                warp(first, w2, w3, band, 3, FLOW_COMPUTE_AND_SAVE, prefixText.c_str(), useFile, singleForm);
            EXPECT_TRUE(sameBits(warp(first, w2, w3, band, 3, FLOW_READ_SAVED, prefixText.c_str(), useFile, singleForm),
                                 stored));
            // The darker later set, read twice from the same slot, must give the same picture both
            // times.
            EXPECT_TRUE(
                sameBits(warp(later, w2, w3, band, 3, FLOW_READ_SAVED, prefixText.c_str(), useFile, singleForm),
                         warp(later, w2, w3, band, 3, FLOW_READ_SAVED, prefixText.c_str(), useFile, singleForm)));
        }
    // The stored flow is the whole strip flow, so a read with the other band
    // setting is warped by the same flow (not the zero flow).
    warp(first, w2, w3, false, 3, FLOW_COMPUTE_AND_SAVE, prefixText.c_str(), useFile, true);
    // Slot 30 is never written, so reading it gives the zero-flow result to compare against.
    const cv::Mat zeroFlow = warp(first, w2, w3, true, 30, FLOW_READ_SAVED, prefixText.c_str(), useFile, true);
    EXPECT_FALSE(sameBits(warp(first, w2, w3, true, 3, FLOW_READ_SAVED, prefixText.c_str(), useFile, true), zeroFlow));

    ReleaseGL_resources(prefixText.c_str());
    // After release no slot holds bytes and no file whose name contains FLOWTEMP is left in the
    // folder.
    for (int slot = 0; slot < FLOW_SLOT_COUNT; ++slot) EXPECT_EQ(storedFlowByteCount(slot), 0);
    for (const auto& entry : std::filesystem::directory_iterator(prefixText))
        EXPECT_EQ(entry.path().filename().string().find("FLOWTEMP"), std::string::npos);
    // After release the slot reads as the zero flow.
    EXPECT_TRUE(sameBits(warp(first, w2, w3, true, 3, FLOW_READ_SAVED, prefixText.c_str(), useFile, true), zeroFlow));
}

// A flow stored for 160 rows with overlap 30 must not be used for a pair of other height or
// overlap: such reads must match an unwritten slot.
TEST_P(Persistence, FlowOfOtherGeometryIsRefused) {
    const bool useFile = GetParam();
    const std::string prefix = temp.folder();
    const SeamPair tall = makeSeamPair(160, 40, 30, 2.f, 0.f, 5);
    const SeamPair shortPair = makeSeamPair(80, 40, 30, 2.f, 0.f, 5);
    const SeamPair wide = makeSeamPair(80, 40, 60, 2.f, 0.f, 5);
    warp(tall, 40, 30, false, 2, FLOW_COMPUTE_AND_SAVE, prefix.c_str(), useFile, true);
    // Slot 31 is never written and gives the zero-flow reference for each geometry.
    const cv::Mat zeroShort = warp(shortPair, 40, 30, false, 31, FLOW_READ_SAVED, prefix.c_str(), useFile, true);
    EXPECT_TRUE(sameBits(warp(shortPair, 40, 30, false, 2, FLOW_READ_SAVED, prefix.c_str(), useFile, true), zeroShort));
    const cv::Mat zeroWide = warp(wide, 40, 60, false, 31, FLOW_READ_SAVED, prefix.c_str(), useFile, true);
    EXPECT_TRUE(sameBits(warp(wide, 40, 60, false, 2, FLOW_READ_SAVED, prefix.c_str(), useFile, true), zeroWide));
}

// The instance names are "Memory" and "File".
INSTANTIATE_TEST_SUITE_P(MemoryAndFile, Persistence, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

// The stitch's pattern: five seams on threads of their own, the sixth on the
// calling thread, each with its own slot, storing its flow.
TEST(ConcurrentSeams, SixThreadsEqualSequentialRuns) {
    // One seam's pair and layout; each seam uses its own slot, the seam's index.
    struct Seam {
        SeamPair pair;
        int w2, w3;
        bool band, singleForm;
    };
    std::vector<Seam> seams;
    for (int i = 0; i < 6; ++i) {
        // Sizes grow with the index: seam 5 has w2 50, w3 34 and 136 rows. Seams 4 and 5 use the
        // band, and only seam 4 uses the two-halves form.
        const int w2 = 30 + 4 * i, w3 = 24 + 2 * i;
        seams.push_back({makeSeamPair(96 + 8 * i, w2, w3, 1.5f + 0.3f * i, 0.5f, 100 + i), w2, w3, i >= 4, i != 4});
    }
    // Runs without a folder or file, so flows are stored in memory only.
    auto run = [&seams](int i) {
        const Seam& s = seams[i];
        return warp(s.pair, s.w2, s.w3, s.band, i, FLOW_COMPUTE_AND_SAVE, nullptr, false, s.singleForm);
    };
    std::vector<cv::Mat> sequential, parallel(6);
    for (int i = 0; i < 6; ++i) sequential.push_back(run(i));
    // Emptying the slots between the two passes means the byte counts checked afterwards come from
    // the concurrent pass alone.
    ReleaseGL_resources(nullptr);
    std::vector<std::thread> threads;
    // The result vector is sized before the threads start, so each thread writes only its own
    // element; the sixth seam runs on this thread while the others work.
    for (int i = 0; i < 5; ++i) threads.emplace_back([&, i] { parallel[i] = run(i); });
    parallel[5] = run(5);
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 6; ++i) {
        // Concurrent seams must give the sequential pictures bit for bit, and each must have left
        // a stored flow in its slot.
        EXPECT_TRUE(sameBits(parallel[i], sequential[i])) << "seam " << i;
        EXPECT_GT(storedFlowByteCount(i), 0) << "seam " << i;
    }
    // Releasing at the end keeps these stored flows out of later tests.
    ReleaseGL_resources(nullptr);
}

}  // namespace
