// The four-lens two-exposure HDR merge and the vignetting correction of
// several pictures at once, on a fisheye rig rendered from a synthetic
// high-dynamic-range scene.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "photometric/older_fusion.h"
#include "photometric/vignetting.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline8k/Parvex_w9k.h"
#include "tests/pipeline360/hdr_merge_rig.h"
#include "testsupport/progress_log.h"

namespace {

namespace fs = std::filesystem;

// ---- Vignetting of several pictures -----------------------------------------

void writeLensCircle(const std::string& path, int width, int height, int radius) {
    // Nine 32-bit fields, 36 bytes: width and height in fields 0 and 1, circle centre in 6 and 7,
    // radius in 8, all the others zero.
    std::vector<int32_t> record(9, 0);
    record[0] = width;
    record[1] = height;
    record[6] = width / 2;
    record[7] = height / 2;
    record[8] = radius;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // init reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(record.data()), 36);
}

TEST(BufferExportsManyPicVignetting, EightPicturesEqualTheOneByOneCorrection) {
    constexpr int kW = 48, kH = 40, kCount = 8;
    pwtest::TempDir dir;
    // The two cameras get different radii, 30 and 22, so using the wrong camera's tables would
    // give a different picture.
    writeLensCircle(dir.file("fc_yh_0.fc"), kW, kH, 30);
    writeLensCircle(dir.file("fc_yh_1.fc"), kW, kH, 22);
    ASSERT_TRUE(Anjiao_init_all_camera_3Way_CRF(dir.folder().c_str(), true, 2, 2));
    std::vector<cv::Mat> pictures, originals, expected;
    unsigned char* pixels[kCount];
    int strides[kCount], cameras[kCount];
    cv::RNG rng(3);
    for (int i = 0; i < kCount; ++i) {
        // Every other picture in a wider buffer: its stride is not its row.
        cv::Mat buffer(kH, kW + 8 * (i % 2), CV_8UC3);
        rng.fill(buffer, cv::RNG::UNIFORM, 20, 230);
        pictures.push_back(buffer);
        originals.push_back(buffer.clone());
        // Camera 1 for i = 0, 3 and 6 and camera 0 for the rest, so the camera order does not
        // simply alternate.
        cameras[i] = i % 3 == 0 ? 1 : 0;
        cv::Mat one = buffer.colRange(0, kW).clone();
        IplImage header = cvIplImage(one);
        anjiao_correct_fast_Ipl_3Way(&header, cameras[i]);
        // Makes sure the correction changes this picture; otherwise the equality check below would
        // prove nothing.
        ASSERT_GT(cv::norm(one, buffer.colRange(0, kW), cv::NORM_INF), 0) << i;
        expected.push_back(one);
        pixels[i] = buffer.data;
        strides[i] = static_cast<int>(buffer.step);
    }
    // All eight are corrected in place in one call, each with its own stride and camera but with
    // the shared width and height.
    anjiao_correct_Pointer_w_h_ManyPic_3Way_crf(pixels, strides, kCount, kW, kH, cameras);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(cv::norm(pictures[i].colRange(0, kW), expected[i], cv::NORM_INF), 0) << i;
        // Columns from kW to the buffer's end; this range is empty for even i.
        const cv::Range beyond(kW, pictures[i].cols);
        if (!beyond.empty())
            EXPECT_EQ(cv::norm(pictures[i].colRange(beyond), originals[i].colRange(beyond), cv::NORM_INF), 0) << i;
    }
    release_AnjiaoResource_3Way_crf();
}

// ---- The merge --------------------------------------------------------------

using pwtest::progressLog;
using pwtest::recordProgress;

struct MergeRun {
    int code;
    std::vector<cv::Mat> results;
};

// Clears the progress log first so it holds only this run's steps; results has one slot per lens
// for the call to fill.
MergeRun merge(const HdrMergeRig& rig, int lowMemory = 0, int removeVignetting = 0) {
    MergeRun run{0, std::vector<cv::Mat>(kRigLenses)};
    std::string charts = rig.charts.folder(), work = rig.work.folder();
    progressLog().clear();
    run.code = K4_HDR_HECHEN_IMG_pro_2zhang(charts.data(), work.data(), lowMemory, recordProgress, run.results.data(),
                                            0, removeVignetting);
    return run;
}

bool hasFile(const pwtest::TempDir& dir, const std::string& name) { return fs::exists(dir.file(name)); }

int countFilesStartingWith(const pwtest::TempDir& dir, const std::string& prefix) {
    int n = 0;
    // rfind with start 0 can only match at position 0, so this tests whether the name starts with
    // prefix.
    for (const std::string& name : dir.fileNames()) n += name.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// One rig for the suite: rendering it is the costly part.
class BufferExportsHdrMergeRun : public ::testing::Test {
protected:
    // Built once for the whole suite and deleted in TearDownTestSuite.
    static void SetUpTestSuite() { rig_ = new HdrMergeRig(); }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }
    void SetUp() override {
        // Empties the work folder before each test so pictures or temp files left by an earlier
        // test cannot satisfy this test's checks.
        for (const std::string& name : rig_->work.fileNames()) fs::remove(rig_->work.file(name));
    }
    static HdrMergeRig* rig_;
};
HdrMergeRig* BufferExportsHdrMergeRun::rig_ = nullptr;

// Mean absolute difference of two bands over the columns both show of one
// panorama column (band a's column j is band b's column j - 128), where both
// have a lens point well inside the circle.
double overlapDifference(const HdrMergeRig& rig, const cv::Mat& a, const cv::Mat& b) {
    const fisheyeC_t& lens = rig.lens;
    const auto inside = [&](int r, int c) {
        const cv::Vec2f p = rig.map.at<cv::Vec2f>(r, c);
        // A negative x from the map counts as no lens point; 0.9 of the radius keeps the
        // comparison away from the circle's rim.
        return p[0] >= 0 && std::hypot(p[0] - lens.centerX, p[1] - lens.centerY) < 0.9 * lens.radius;
    };
    double sum = 0;
    long count = 0;
    for (int r = 0; r < a.rows; ++r)
        for (int j = 128; j < a.cols; ++j) {
            if (!inside(r, j) || !inside(r, j - 128)) continue;
            const cv::Vec3b pa = a.at<cv::Vec3b>(r, j), pb = b.at<cv::Vec3b>(r, j - 128);
            for (int c = 0; c < 3; ++c) sum += std::abs(pa[c] - pb[c]);
            count += 3;
        }
    // At least 12000 channel values, 4000 pixels, must be compared; an empty overlap returns 1e9
    // so the callers' upper bounds fail.
    EXPECT_GT(count, 3 * 4000);
    return count ? sum / count : 1e9;
}

TEST_F(BufferExportsHdrMergeRun, MergedLensesAgreeInTheirOverlapsAndFollowTheUnclippedExposure) {
    rig_->writePictures(kFirstSetNames, rig_->work.folder());
    const MergeRun run = merge(*rig_);
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(progressLog(), (std::vector<int>{0, 1, 4, 7, 15, 16, 18, 20, 22, 24}));
    // Each lens fused on its own, for comparison: its weights differ from lens to lens.
    std::vector<cv::Mat> ownFusion(kRigLenses);
    for (int i = 0; i < kRigLenses; ++i) {
        std::vector<cv::Mat> exposures{rig_->pictures[0][i], rig_->pictures[1][i]}, weights, details;
        vemoBlurWeight_int(exposures, weights, details, kWeightPlain);
        ASSERT_EQ(vemoHDRReldMultiCore(exposures, weights, ownFusion[i], 4, 2), 0);
    }
    double merged = 0, fusedAlone = 0;
    for (int i = 0; i < kRigLenses; ++i) {
        ASSERT_EQ(run.results[i].size(), rig_->pictures[0][i].size()) << i;
        ASSERT_EQ(run.results[i].type(), CV_8UC3) << i;
        // Lens 3 wraps round to lens 0, so all four overlaps of the ring are checked.
        const int next = (i + 1) % kRigLenses;
        const double difference = overlapDifference(*rig_, rig_->band(run.results[i]), rig_->band(run.results[next]));
        EXPECT_LT(difference, 3.0) << i;
        merged += difference;
        fusedAlone += overlapDifference(*rig_, rig_->band(ownFusion[i]), rig_->band(ownFusion[next]));
        const double clipped = hdrtest::clippedFraction(run.results[i]);
        // The merge must clip strictly less than exposure 0 and no more than exposure 1.
        EXPECT_LT(clipped, hdrtest::clippedFraction(rig_->pictures[0][i])) << i;
        EXPECT_LE(clipped, hdrtest::clippedFraction(rig_->pictures[1][i])) << i;
    }
    // Summed over the four overlaps, the merged lenses must agree better than lenses fused each on
    // its own.
    EXPECT_LT(merged, fusedAlone);
    // Where the bright exposure clips, the merge follows the dark one.
    const cv::Mat clipped = hdrtest::clippedMask(rig_->pictures[0][0]);
    ASSERT_GT(cv::countNonZero(clipped), 100);
    const cv::Scalar mergedThere = cv::mean(run.results[0], clipped);
    // Index 1 is the green channel; its mean where exposure 0 clips must stay below 250.
    EXPECT_LT(mergedThere[1], 250.0);
    EXPECT_EQ(countFilesStartingWith(rig_->work, "Temp"), 0);
}

TEST_F(BufferExportsHdrMergeRun, LowMemoryLeavesTheResultsAndRemovesTheParkedPictures) {
    rig_->writePictures(kSecondSetNames, rig_->work.folder());
    // The in-memory run gives the reference results for the low-memory run on the same pictures.
    const MergeRun inMemory = merge(*rig_);
    ASSERT_EQ(inMemory.code, 0);
    const MergeRun lowMemory = merge(*rig_, 1);
    ASSERT_EQ(lowMemory.code, 0);
    EXPECT_EQ(progressLog(), (std::vector<int>{0, 1, 4, 7, 15, 16, 18, 20, 22, 24}));
    // Only the Temphdr files must be gone; the Temp<i>.arrayData results are read below.
    EXPECT_EQ(countFilesStartingWith(rig_->work, "Temphdr"), 0);
    for (int i = 0; i < kRigLenses; ++i) {
        // In low-memory mode the result slots stay empty; each lens's result is parked on disk as
        // two int32 sizes followed by the raw 3-byte pixels.
        EXPECT_TRUE(lowMemory.results[i].empty()) << i;
        const std::string path = rig_->work.file("Temp" + std::to_string(i) + ".arrayData");
        std::ifstream file(path, std::ios::binary);
        int32_t size[2] = {};
        ASSERT_TRUE(file.read(reinterpret_cast<char*>(size), sizeof size)) << i;
        ASSERT_EQ(size[0], kRigLensSide);
        ASSERT_EQ(size[1], kRigLensSide);
        cv::Mat parked(kRigLensSide, kRigLensSide, CV_8UC3);
        ASSERT_TRUE(file.read(reinterpret_cast<char*>(parked.data), static_cast<std::streamsize>(parked.total() * 3)));
        EXPECT_EQ(cv::norm(parked, inMemory.results[i], cv::NORM_INF), 0) << i;
    }
}

TEST_F(BufferExportsHdrMergeRun, TheFirstSetIsTakenWhenBothAreComplete) {
    rig_->writePictures(kFirstSetNames, rig_->work.folder());
    // The second set's pictures are all of the wrong size: taking it would give 13.
    std::vector<uint8_t> small;
    // A 10 by 10 PNG written under every second-set name.
    cv::imencode(".png", cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(90)), small);
    for (const auto& lens : kSecondSetNames)
        for (const std::string& name : lens) pwtest::ChartFolderBuilder(rig_->work.folder()).file(name, small);
    EXPECT_EQ(merge(*rig_).code, 0);
    // Removing one first-set picture makes that set incomplete, so the merge falls back to the
    // second set and refuses its pictures.
    fs::remove(rig_->work.file(kFirstSetNames[2][1]));
    EXPECT_EQ(merge(*rig_).code, kLensPictureWrongSize);
}

TEST_F(BufferExportsHdrMergeRun, RefusedPicturesLeaveNoTempFilesAndNoTables) {
    struct Damage {
        const char* name;
        std::vector<uint8_t> bytes;
        int code;
    };
    std::vector<uint8_t> wrongSize;
    cv::imencode(".png", cv::Mat(kRigLensSide + 1, kRigLensSide, CV_8UC3, cv::Scalar::all(40)), wrongSize);
    // Unreadable bytes and a PNG one row too tall, each with the code the merge must return.
    const std::vector<Damage> damages = {
        {"unreadable", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}, PARVEX_LENS_PICTURE},
        {"wrongSize", wrongSize, kLensPictureWrongSize},
    };
    for (const Damage& d : damages)
        for (int lowMemory : {0, 1}) {
            // Called by hand to empty the work folder between the four runs inside this test.
            SetUp();
            rig_->writePictures(kSecondSetNames, rig_->work.folder());
            // Lens 3's exposure 1: the first exposure is already parked.
            pwtest::ChartFolderBuilder(rig_->work.folder()).file(kSecondSetNames[3][1], d.bytes);
            // removeVignetting is 1, so the tables are loaded during the run; the check below
            // shows the refusal releases them.
            EXPECT_EQ(merge(*rig_, lowMemory, 1).code, d.code) << d.name << lowMemory;
            EXPECT_EQ(countFilesStartingWith(rig_->work, "Temp"), 0) << d.name << lowMemory;
            // The vignetting tables were released: a correction changes nothing.
            cv::Mat picture = rig_->pictures[0][0].clone();
            IplImage header = cvIplImage(picture);
            anjiao_correct_fast_Ipl_3Way(&header, 0);
            EXPECT_EQ(cv::norm(picture, rig_->pictures[0][0], cv::NORM_INF), 0) << d.name << lowMemory;
        }
}

// ---- Refusals before any picture is merged -----------------------------------

TEST(BufferExportsHdrMergeRefusal, NeitherSetCompleteGivesMinus18) {
    // Every picture of both sets except lens 1's exposure 0 is written, so neither set is
    // complete; the three bytes are never decoded.
    pwtest::TempDir charts, work;
    for (const auto* set : {&kFirstSetNames, &kSecondSetNames})
        for (int i = 0; i < kRigLenses; ++i)
            for (int e = 0; e < 2; ++e)
                if (i != 1 || e != 0) pwtest::ChartFolderBuilder(work.folder()).file((*set)[i][e], {1, 2, 3});
    std::string c = charts.folder(), w = work.folder();
    progressLog().clear();
    EXPECT_EQ(K4_HDR_HECHEN_IMG_pro_2zhang(c.data(), w.data(), 1, recordProgress, nullptr, 0, 0), -18);
    // Only step 0 is reported before the refusal.
    EXPECT_EQ(progressLog(), std::vector<int>{0});
    // A missing "HDRUSE/" set passes the open's code through.
    pwtest::ChartFolderBuilder(work.folder()).file(kFirstSetNames[1][0], {1, 2, 3});
    // A null progress callback is accepted.
    EXPECT_EQ(K4_HDR_HECHEN_IMG_pro_2zhang(c.data(), w.data(), 1, nullptr, nullptr, 0, 0), 4444);
    // A null chart folder also gives -18.
    EXPECT_EQ(K4_HDR_HECHEN_IMG_pro_2zhang(nullptr, w.data(), 1, nullptr, nullptr, 0, 0), -18);
}

}  // namespace
