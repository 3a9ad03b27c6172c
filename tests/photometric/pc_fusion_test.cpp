/*
 * Tests two fusion entry points: HDR_PyramidFusion_YUV_PC on a list of pictures in memory, and
 * ImageFusion_PC, which reads paths from a table of 512-byte entries and writes one output file.
 * Both return 0 on success, and the tests expect 5000, 5001 or 5008 for the failure cases they
 * build. Successful fusions empty the list passed in. Rejections leave the list and its pictures
 * as they were, and failures of the file route leave the folder without new files. Pictures come
 * from the shared synthetic scene or, in one test, from a hand-built radiance ramp.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "photometric/pc_fusion.h"
#include "testsupport/temp_dir.h"
#include "testsupport/serial_opencv_under_tsan.h"
#include "testsupport/hdr_synthetic_scene.h"

namespace {

namespace fs = std::filesystem;

/* Works in a fresh temporary folder, removed afterwards. */
class PcFusionFiles : public ::testing::Test {
protected:
    // Joins a name onto the fixture's temporary folder.
    std::string path(const char* name) const { return (dir_ / name).string(); }
    void write(const char* name, const cv::Mat& picture) const { ASSERT_TRUE(cv::imwrite(path(name), picture)); }
    // Counts the folder's entries, so tests can tell whether any temporary or output file was left
    // behind.
    size_t fileCount() const { return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); }

    pwtest::TempDir temp_;
    const fs::path dir_ = temp_.path();
};

/* Path table of 512-byte entries. */
std::vector<char> pathTable(const std::vector<std::string>& paths) {
    // Reserves at least one entry, so an empty list still gives data() real storage. snprintf cuts
    // longer paths at 511 characters and always adds the NUL.
    std::vector<char> table(512 * std::max<size_t>(paths.size(), 1), '\0');
    for (size_t i = 0; i < paths.size(); ++i) std::snprintf(&table[512 * i], 512, "%s", paths[i].c_str());
    return table;
}
// Views the flat buffer as rows of 512 chars, the path-table type ImageFusion_PC takes.
const char (*entries(std::vector<char>& table))[512] { return reinterpret_cast<const char(*)[512]>(table.data()); }

cv::Mat scene(cv::Size size, float ev, uint64_t seed = 3) {
    return hdrtest::renderExposure(hdrtest::radianceMap(size, seed), ev);
}

TEST(PcFusion, IdenticalPicturesComeBack) {
    const cv::Mat picture = scene(cv::Size(640, 480), 0);
    std::vector<cv::Mat> list{picture.clone(), picture.clone()};
    cv::Mat out;
    // Fusing a picture with itself must give it back at a PSNR of 45 dB or more, and both list
    // entries must be emptied.
    ASSERT_EQ(HDR_PyramidFusion_YUV_PC(list, out), 0);
    EXPECT_GE(cv::PSNR(out, picture), 45.0);
    for (const cv::Mat& m : list) EXPECT_TRUE(m.empty());
}

TEST(PcFusion, UnderAndOverExposedPairClipsLess) {
    // Four stops from left to right with texture, seen by a linear sensor: the
    // under exposure loses the shadows, the over exposure the highlights.
    cv::Mat logRadiance(480, 640, CV_32FC3);
    // Adds normal noise with sigma 0.25 stops as texture. The ramp below runs from -4 stops at
    // column 0 to -4 + 4 * 639 / 640, just under 0, at the right edge.
    cv::RNG(5).fill(logRadiance, cv::RNG::NORMAL, 0.0, 0.25);
    for (int y = 0; y < logRadiance.rows; ++y)
        for (int x = 0; x < logRadiance.cols; ++x)
            logRadiance.at<cv::Vec3f>(y, x) += cv::Vec3f::all(-4.0f + 4.0f * x / 640);
    const cv::Mat under = hdrtest::renderExposure(logRadiance, -1.5f, 1.0f);
    const cv::Mat over = hdrtest::renderExposure(logRadiance, 1.5f, 1.0f);
    std::vector<cv::Mat> list{under.clone(), over.clone()};
    cv::Mat out;
    ASSERT_EQ(HDR_PyramidFusion_YUV_PC(list, out), 0);
    // Clipped: grey at the ends of the range, where detail is lost.
    auto clipped = [](const cv::Mat& m) {
        cv::Mat grey;
        cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
        // Counts grey levels at or above 250 and at or below 12 as lost detail.
        return cv::countNonZero(grey >= 250) + cv::countNonZero(grey <= 12);
    };
    EXPECT_LT(clipped(out), clipped(under));
    EXPECT_LT(clipped(out), clipped(over));
}

TEST(PcFusion, ThreadedEqualsSequential) {
    const cv::Mat logRadiance = hdrtest::radianceMap(cv::Size(333, 222), 9);
    // Sets OpenCV's thread count for one fusion and restores the saved value afterwards, so other
    // tests keep their setting.
    auto fuse = [&](int threads) {
        const int saved = cv::getNumThreads();
        cv::setNumThreads(threads);
        std::vector<cv::Mat> list{hdrtest::renderExposure(logRadiance, -1), hdrtest::renderExposure(logRadiance, 1)};
        cv::Mat out;
        EXPECT_EQ(HDR_PyramidFusion_YUV_PC(list, out), 0);
        cv::setNumThreads(saved);
        return out;
    };
    // The odd size of 333 by 222 makes uneven splits likely, and the result must be bit-identical
    // for 1 and 8 threads.
    EXPECT_EQ(cv::norm(fuse(1), fuse(8), cv::NORM_INF), 0.0);
}

TEST(PcFusion, OnePixelHighPicturesAverage) {
    // Shorter side 1: no pyramid level above the base, a plain weighted average.
    std::vector<cv::Mat> list{cv::Mat(1, 64, CV_8UC3, cv::Scalar(100, 110, 120)),
                              cv::Mat(1, 64, CV_8UC3, cv::Scalar(100, 110, 120))};
    cv::Mat out;
    ASSERT_EQ(HDR_PyramidFusion_YUV_PC(list, out), 0);
    // Up to two levels are allowed for rounding through the colour conversion.
    EXPECT_LE(cv::norm(out, cv::Mat(1, 64, CV_8UC3, cv::Scalar(100, 110, 120)), cv::NORM_INF), 2.0);
}

TEST(PcFusion, MismatchedOrEmptyListsAreRejectedUntouched) {
    const cv::Mat a = scene(cv::Size(64, 48), 0);
    // Four bad lists: an empty one, mismatched heights, a single-channel second picture and an
    // empty second picture.
    const std::vector<std::vector<cv::Mat>> lists{{},
                                                  {a.clone(), scene(cv::Size(64, 40), 0)},
                                                  {a.clone(), cv::Mat(48, 64, CV_8UC1, cv::Scalar(9))},
                                                  {a.clone(), cv::Mat()}};
    for (std::vector<cv::Mat> list : lists) {
        const size_t n = list.size();
        cv::Mat out;
        // Each bad list returns 5000 with out left empty, the list not consumed and its first
        // picture unchanged.
        EXPECT_EQ(HDR_PyramidFusion_YUV_PC(list, out), 5000);
        EXPECT_TRUE(out.empty());
        ASSERT_EQ(list.size(), n);
        if (n) EXPECT_EQ(cv::norm(list[0], a, cv::NORM_INF), 0.0);
    }
    std::vector<cv::Mat> one{a};
    cv::Mat out;
    EXPECT_EQ(HDR_PyramidFusion_YUV_PC(one, out), 0);
    // A single picture is handed back without copying: the output shares its data.
    EXPECT_EQ(out.data, a.data);
}

TEST_F(PcFusionFiles, FusesFilesIntoTheOutput) {
    write("a.png", scene(cv::Size(320, 240), -1));
    write("b.png", scene(cv::Size(320, 240), 1));
    std::vector<char> table = pathTable({path("a.png"), path("b.png")});
    ASSERT_EQ(ImageFusion_PC(entries(table), 2, path("IMG_1.jpg").c_str()), 0);
    const cv::Mat out = cv::imread(path("IMG_1.jpg"));
    EXPECT_EQ(out.size(), cv::Size(320, 240));
    // Only a.png, b.png and IMG_1.jpg may remain.
    EXPECT_EQ(fileCount(), 3u);  // no temporary left behind

    // One path: the picture is written again unchanged (lossless format here).
    const cv::Mat single = cv::imread(path("a.png"));
    ASSERT_EQ(ImageFusion_PC(entries(table), 1, path("single.png").c_str()), 0);
    EXPECT_EQ(cv::norm(cv::imread(path("single.png")), single, cv::NORM_INF), 0.0);

    // Identical files through the whole road.
    std::vector<char> same = pathTable({path("a.png"), path("a.png")});
    ASSERT_EQ(ImageFusion_PC(entries(same), 2, path("same.png").c_str()), 0);
    EXPECT_GE(cv::PSNR(cv::imread(path("same.png")), single), 45.0);
}

struct FailureCase {
    const char* name;
    int count;
    bool secondMissing;
    bool secondOtherSize;
    const char* output;  // relative to the folder; "" = null
    int expected;
};
// Lets gtest print a case by its name.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PcFusionFailures : public PcFusionFiles, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PcFusionFailures, ReturnTheirCodeAndWriteNothing) {
    const FailureCase& c = GetParam();
    // Root is not stopped by permission bits, so the locked-folder case is skipped for it.
    if (std::strncmp(c.output, "locked/", 7) == 0 && geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    write("a.png", scene(cv::Size(64, 48), -1));
    write("b.png", scene(c.secondOtherSize ? cv::Size(64, 40) : cv::Size(64, 48), 1));
    fs::create_directory(dir_ / "locked");
    // Owner read and execute only, so nothing can be created inside.
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    std::vector<char> table = pathTable({path("a.png"), path(c.secondMissing ? "missing.png" : "b.png")});
    const std::string output = *c.output ? path(c.output) : std::string();
    const size_t before = fileCount();
    const cv::Mat input = cv::imread(path("a.png"));
    // An empty output string in the table means a null output pointer is passed.
    EXPECT_EQ(ImageFusion_PC(entries(table), c.count, *c.output ? output.c_str() : nullptr), c.expected);
    // Every failure must leave the same file count, an unchanged input and an empty locked folder.
    EXPECT_EQ(fileCount(), before);
    EXPECT_EQ(cv::norm(cv::imread(path("a.png")), input, cv::NORM_INF), 0.0);
    EXPECT_TRUE(fs::is_empty(dir_ / "locked"));
}

// Bad counts and unusable inputs give 5000, a null output gives 5001, and every output path that
// cannot be written gives 5008, including one with no extension and one equal to an input.
INSTANTIATE_TEST_SUITE_P(Table, PcFusionFailures,
                         ::testing::Values(FailureCase{"count0", 0, false, false, "out.jpg", 5000},
                                           FailureCase{"negative_count", -2, false, false, "out.jpg", 5000},
                                           FailureCase{"second_missing", 2, true, false, "out.jpg", 5000},
                                           FailureCase{"other_size", 2, false, true, "out.jpg", 5000},
                                           FailureCase{"null_output", 2, false, false, "", 5001},
                                           FailureCase{"unwritable_folder", 2, false, false, "locked/out.jpg", 5008},
                                           FailureCase{"file_as_folder", 2, false, false, "a.png/out.jpg", 5008},
                                           FailureCase{"missing_folder", 2, false, false, "nowhere/out.jpg", 5008},
                                           FailureCase{"no_extension", 2, false, false, "out", 5008},
                                           FailureCase{"output_is_an_input", 2, false, false, "a.png", 5008}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PcFusionArguments, NullPathTableAndUnterminatedEntry) {
    // A null path table gives 5001.
    EXPECT_EQ(ImageFusion_PC(nullptr, 2, "/tmp/never.jpg"), 5001);
    std::vector<char> table(1024, 'x');  // no terminating NUL inside the entry
    // The first 512-byte entry holds no NUL, and that path must be rejected with 5000.
    EXPECT_EQ(ImageFusion_PC(entries(table), 1, "/tmp/never.jpg"), 5000);
}

}  // namespace
