// Paging of the ring open: the lens map read from its paging file, the
// element tables written out as they are made, the same composed tables as
// without paging, the refusals when a paging file cannot be written or read
// back, the map read back into a buffer the caller hands over, and the ring
// process of a paged handle, which reads its fraction tables back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "stitcher_fixtures.h"
#include "stitchers/cylinder_panorama.h"
#include "stitchers/paging_files.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace stitchtest;

// Three cameras, with pictures and a lens map of 160 by 40.
constexpr int kCameras = 3, kWidth = 160, kHeight = 40;

class CylinderPanoPaging : public testing::Test {
protected:
    pwtest::TempDir dir;
    // Each camera gets the same translation by -100, flattened into the block the ring open reads.
    std::vector<double> matrices = matrixBlock(std::vector<Matrix>(kCameras, translation(-100)));

    RingPtr openWithLensInMemory(frame_t* pictures = nullptr) {
        fisheyeC_t lens = identityLens(kWidth, kHeight);
        // A null folder opens without paging, with the lens map held in memory.
        RingPtr pano(
            Inint_360_CyclinderPanoramaHANDLE(pictures, kWidth, kHeight, kCameras, matrices.data(), &lens, nullptr));
        EXPECT_EQ(lens.floatMap, nullptr) << "the open frees the lens tables";
        return pano;
    }
    // Pages the lens map out to the folder, as a rig driver does, and opens.
    RingPtr openPaged(const std::string& folder, frame_t* pictures = nullptr) {
        fisheyeC_t lens = identityLens(kWidth, kHeight);
        // Two floats per pixel: 160 * 40 * 2 * 4 = 51200 bytes.
        const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 2 * sizeof(float);
        // The lens file is always saved under the fixture's folder as element 0, whatever folder
        // is then handed to the open.
        EXPECT_TRUE(SaveTempBuffer(dir.folder().c_str(), lens.floatMap, bytes, 0, kPagedFisheyeMap));
        // After the close, lens has no map in memory, so the open must read it from the file.
        closeFisheyeC(&lens);
        // The open takes a mutable char pointer, so the folder is copied with its terminating NUL.
        std::vector<char> path(folder.begin(), folder.end());
        path.push_back('\0');
        return RingPtr(Inint_360_CyclinderPanoramaHANDLE(pictures, kWidth, kHeight, kCameras, matrices.data(), &lens,
                                                         path.data()));
    }
    std::vector<std::string> expectedElementFiles() const {
        std::vector<std::string> names;
        // File names are TempBuffer, then the tag, then the element index, then .data: coordinates
        // for cameras 0 to 2, then fractions, six in all.
        for (const char* tag : {kPagedComposedCoordinates, kPagedComposedFractions})
            for (int i = 0; i < kCameras; ++i)
                names.push_back(std::string("TempBuffer") + tag + std::to_string(i) + ".data");
        return names;
    }
};

TEST_F(CylinderPanoPaging, GivesTheTablesOfTheOpenWithoutPaging) {
    const RingPtr plain = openWithLensInMemory();
    const RingPtr paged = openPaged(dir.folder());
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(paged, nullptr);
    EXPECT_EQ(paged->outWidth, plain->outWidth);
    EXPECT_EQ(paged->outHeight, plain->outHeight);
    std::vector<std::string> files = expectedElementFiles();
    std::sort(files.begin(), files.end());
    // The open removes the lens file it read and keeps the six element files.
    EXPECT_EQ(dir.fileNames(), files) << "the lens file is gone, the element files stay";
    for (int i = 0; i < kCameras; ++i) {
        SCOPED_TRACE(i);
        const perspectiveTrans_t &p = paged->trans[i], &q = plain->trans[i];
        ASSERT_NE(q.composedCoordinates, nullptr);
        ASSERT_NE(p.composedCoordinates, nullptr);
        EXPECT_EQ(std::memcmp(p.seams, q.seams, sizeof p.seams), 0);
        EXPECT_EQ(p.composedWidth, q.composedWidth);
        EXPECT_EQ(p.composedHeight, q.composedHeight);
        const size_t pixels = static_cast<size_t>(q.composedWidth) * q.composedHeight;
        // Coordinates take 4 bytes per composed pixel and fractions 2.
        EXPECT_EQ(std::memcmp(p.composedCoordinates, q.composedCoordinates, pixels * 4), 0);
        // The paged handle holds no fractions in memory; they are compared against element i's
        // file read back from disk.
        EXPECT_EQ(p.composedFractions, nullptr) << "the fractions stay on disk";
        std::vector<uint8_t> fractions(pixels * 2);
        ASSERT_TRUE(
            ReadTempBuffer(dir.folder().c_str(), fractions.data(), fractions.size(), i, kPagedComposedFractions));
        EXPECT_EQ(std::memcmp(fractions.data(), q.composedFractions, fractions.size()), 0);
    }
}

// A caller's buffer receives the paged map: the tables of a fresh read,
// whatever the buffer held before; a refused open still takes the buffer.
TEST_F(CylinderPanoPaging, ReadsTheMapBackIntoTheCallersBuffer) {
    const RingPtr plain = openWithLensInMemory();
    fisheyeC_t lens = identityLens(kWidth, kHeight);
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 2 * sizeof(float);
    ASSERT_TRUE(SaveTempBuffer(dir.folder().c_str(), lens.floatMap, bytes, 0, kPagedFisheyeMap));
    // The buffer is taken out of lens so that closeFisheyeC leaves it alive for the open to fill.
    float* buffer = std::exchange(lens.floatMap, nullptr);
    // Filling with 0xAB makes any table built from the old contents differ from the unpaged one.
    std::memset(buffer, 0xAB, bytes);
    closeFisheyeC(&lens);
    std::string folder = dir.folder();
    const RingPtr paged(
        openRingReadingMapInto(nullptr, kWidth, kHeight, kCameras, matrices.data(), &lens, &folder[0], buffer));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(paged, nullptr);
    EXPECT_EQ(lens.floatMap, nullptr) << "the open frees the buffer with the lens tables";
    for (int i = 0; i < kCameras; ++i) {
        SCOPED_TRACE(i);
        const perspectiveTrans_t &p = paged->trans[i], &q = plain->trans[i];
        ASSERT_EQ(p.composedWidth, q.composedWidth);
        ASSERT_EQ(p.composedHeight, q.composedHeight);
        const size_t pixels = static_cast<size_t>(q.composedWidth) * q.composedHeight;
        EXPECT_EQ(std::memcmp(p.composedCoordinates, q.composedCoordinates, pixels * 4), 0);
    }
    // Zero cameras is refused, but the open takes this buffer as well, so the test never frees it.
    auto* refused = static_cast<float*>(std::malloc(bytes));
    EXPECT_EQ(openRingReadingMapInto(nullptr, kWidth, kHeight, 0, matrices.data(), &lens, &folder[0], refused),
              nullptr);
}

// Pictures of the ring's size: a luma ramp across each picture, lifted by
// base, on grey chroma.
FrameList rampPictures(int base) {
    FrameList list;
    for (int i = 0; i < kCameras; ++i) {
        FramePtr f = flatFrame(kWidth, kHeight, 0);
        cv::Mat luma = lumaOf(f.get());
        // Luma rises by one level every 4 columns, from base to base + 39 across the 160 columns.
        for (int x = 0; x < kWidth; ++x) luma.col(x).setTo(base + x / 4);
        list.add(std::move(f));
    }
    return list;
}

// The ring process of a handle on the given pictures, into a fresh output.
FramePtr processRing(CyclinderPanorama_t* pano, const FrameList& pictures) {
    // The output is prefilled with 7 so that a process which writes nothing leaves a recognisable
    // frame.
    FramePtr out = flatFrame(pano->outWidth, pano->outHeight, 7);
    Cycpanorama_360_Process_color_std_3To1(pano, pictures.first(), out.get(), 0);
    return out;
}

bool samePlanes(const frame_t* a, const frame_t* b) {
    return cv::norm(lumaOf(a), lumaOf(b), cv::NORM_INF) == 0 && cv::norm(cbOf(a), cbOf(b), cv::NORM_INF) == 0 &&
           cv::norm(crOf(a), crOf(b), cv::NORM_INF) == 0;
}

// The open warps dark pictures; the process is given brighter ones, and
// must show those, as the handle without paging does.
TEST_F(CylinderPanoPaging, ProcessOfAPagedRingWarpsThePicturesItIsGiven) {
    const FrameList openPictures = rampPictures(60);
    const RingPtr plain = openWithLensInMemory(openPictures.first());
    const RingPtr paged = openPaged(dir.folder(), openPictures.first());
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(paged, nullptr);
    const FramePtr expected = processRing(plain.get(), rampPictures(140));
    const FramePtr got = processRing(paged.get(), rampPictures(140));
    // The new pictures' luma runs from 140 to 179, so a mean above 140 shows the process used them
    // rather than the pictures of the open.
    EXPECT_GT(cv::mean(lumaOf(expected.get()))[0], 140) << "the unpaged ring shows the new pictures";
    EXPECT_TRUE(samePlanes(got.get(), expected.get()));
    // The paged process reads each fraction table from its file and frees it again once used.
    for (int i = 0; i < kCameras; ++i) EXPECT_EQ(paged->trans[i].composedFractions, nullptr) << "freed after use";
    const FramePtr again = processRing(paged.get(), rampPictures(140));
    EXPECT_TRUE(samePlanes(again.get(), expected.get())) << "the files serve every process";
}

TEST_F(CylinderPanoPaging, ProcessWithoutItsFractionFileLeavesTheOutputAlone) {
    const FrameList openPictures = rampPictures(60);
    const RingPtr paged = openPaged(dir.folder(), openPictures.first());
    ASSERT_NE(paged, nullptr);
    // Only element 1's fraction file is deleted; even so, the process must write nothing at all.
    DeleteTempBuffer(dir.folder().c_str(), 1, kPagedComposedFractions);
    const FramePtr out = processRing(paged.get(), rampPictures(140));
    const FramePtr untouched = flatFrame(paged->outWidth, paged->outHeight, 7);
    EXPECT_TRUE(samePlanes(out.get(), untouched.get()));
}

TEST_F(CylinderPanoPaging, AnElementFileThatCannotBeWrittenFailsTheOpen) {
    // A folder in the way of element 1's coordinate file.
    ASSERT_EQ(mkdir(dir.file("TempBufferhebing_remapIdx1.data").c_str(), 0755), 0);
    EXPECT_EQ(openPaged(dir.folder()), nullptr);
    const std::vector<std::string> left = dir.fileNames();
    // A failed open keeps the lens file it was given but removes the element files it has already
    // written.
    EXPECT_NE(std::find(left.begin(), left.end(), "TempBufferfish0.data"), left.end()) << "the lens file is kept";
    EXPECT_EQ(std::find(left.begin(), left.end(), "TempBufferhebing_remapIdx0.data"), left.end())
        << "the files of the failed open are removed";
}

TEST_F(CylinderPanoPaging, AMissingFolderOrAShortLensFileFailsTheOpen) {
    // The lens file is saved in the fixture's folder, but the open looks in a subfolder that does
    // not exist.
    EXPECT_EQ(openPaged(dir.file("missing/")), nullptr);
    // A lens file one float short.
    std::vector<float> shortMap(static_cast<size_t>(kWidth) * kHeight * 2 - 1, 1.0f);
    ASSERT_TRUE(
        SaveTempBuffer(dir.folder().c_str(), shortMap.data(), shortMap.size() * sizeof(float), 0, kPagedFisheyeMap));
    fisheyeC_t lens{};
    lens.srcWidth = lens.width = kWidth;
    lens.srcHeight = lens.height = kHeight;
    EXPECT_EQ(Inint_360_CyclinderPanoramaHANDLE(nullptr, kWidth, kHeight, kCameras, matrices.data(), &lens,
                                                const_cast<char*>(dir.folder().c_str())),
              nullptr);
    EXPECT_EQ(lens.floatMap, nullptr);
    // A lens with no map in memory and no folder to page from is refused.
    EXPECT_EQ(Inint_360_CyclinderPanoramaHANDLE(nullptr, kWidth, kHeight, kCameras, matrices.data(), &lens, nullptr),
              nullptr)
        << "paging without a folder";
}

TEST(CylinderPanoPagingFiles, NamesReadsAndDeletes) {
    pwtest::TempDir dir;
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    ASSERT_TRUE(SaveTempBuffer(dir.folder().c_str(), bytes.data(), bytes.size(), 7, "tag"));
    // Tag "tag" and index 7 give the name TempBuffertag7.data.
    EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"TempBuffertag7.data"});
    std::vector<uint8_t> back(5, 0);
    EXPECT_TRUE(ReadTempBuffer(dir.folder().c_str(), back.data(), back.size(), 7, "tag"));
    EXPECT_EQ(back, bytes);
    std::vector<uint8_t> longer(6, 9);
    // Asking for 6 bytes from a 5-byte file fails.
    EXPECT_FALSE(ReadTempBuffer(dir.folder().c_str(), longer.data(), longer.size(), 7, "tag"));
    EXPECT_EQ(longer, std::vector<uint8_t>(6, 9)) << "a short read leaves the buffer alone";
    DeleteTempBuffer(dir.folder().c_str(), 7, "tag");
    EXPECT_TRUE(dir.fileNames().empty());
    // Deleting a file that is already gone is harmless.
    DeleteTempBuffer(dir.folder().c_str(), 7, "tag");
    const std::string tooLong(600, 'a');
    // A 600-character folder name makes the save fail.
    EXPECT_FALSE(SaveTempBuffer(tooLong.c_str(), bytes.data(), bytes.size(), 0, "tag"));
}

}  // namespace
