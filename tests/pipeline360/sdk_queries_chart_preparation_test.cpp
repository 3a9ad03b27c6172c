// Chart preparation of the older SDK: the displayed progress of the two
// progress words, a whole preparation from the little chart of a rendered
// shot polled from a second thread, a folder without a little chart, which
// stops at the unpack with nothing reported, and an unwritable "HDRUSE/".
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "imagecore/window.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/pipeline360_api.h"
#include "tables/calibration_r.h"
#include "testsupport/stitch_work_folder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/working_folder.h"

namespace {

void setProgress(int32_t stage, int32_t unpack) {
    __atomic_store_n(&jieya_jindu_1, stage, __ATOMIC_RELEASE);
    __atomic_store_n(&jieya_jindu_2, unpack, __ATOMIC_RELEASE);
}

TEST(SdkQueriesChartPreparation, ProgressWordsGiveTheDisplayedPercentage) {
    struct Case {
        int32_t stage, unpack;
        int shown;
    };
    for (const Case c : {Case{0, 0, 0}, Case{0, 50, 40}, Case{0, 100, 80}, Case{10, 100, 90}, Case{20, 97, 97},
                         Case{20, 98, 98}, Case{20, 99, 100}, Case{20, 100, 100}}) {
        setProgress(c.stage, c.unpack);
        EXPECT_EQ(QueryJieYaChartProgress_NTSDK(), c.shown) << c.stage << " " << c.unpack;
    }
    setProgress(0, 0);
}

TEST(SdkQueriesChartPreparation, WithoutLittleChartTheUnpackCodeAndNoProgress) {
    pwtest::TempDir dir, charts8k, charts, reference;
    setProgress(20, 55);
    const int expected = cppInterface::ShiFangXiaoBiaoGe(reference.folder().c_str(), true, 4);
    ASSERT_NE(expected, 0);
    EXPECT_EQ(BiaoGeJiZhongDeal_NTSDK(dir.folder().c_str(), charts8k.folder().c_str(), charts.folder().c_str(), 1008,
                                      756, 2000),
              expected);
    EXPECT_EQ(QueryJieYaChartProgress_NTSDK(), 0);
    // A null folder is an unusable folder to the unpack: its little chart cannot be opened.
    EXPECT_EQ(BiaoGeJiZhongDeal_NTSDK(nullptr, charts8k.folder().c_str(), charts.folder().c_str(), 1008, 756, 2000),
              kUnpackChartNotOpened);
    EXPECT_EQ(QueryJieYaChartProgress_NTSDK(), 0);
}

// The preparation of a rendered shot's folder, its progress polled meanwhile.
class SdkQueriesChartPreparationRun : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        pwwindow::runScript({});
    }
    int prepare() {
        testing::internal::CaptureStdout();
        const int code = BiaoGeJiZhongDeal_NTSDK(folder.c_str(), charts8k.folder().c_str(), charts.folder().c_str(),
                                                 pwtest::kSmallShot.storedWidth, pwtest::kSmallShot.storedHeight,
                                                 pwtest::kSmallShot.sceneWidth);
        testing::internal::GetCapturedStdout();
        return code;
    }
    pwtest::ScopedWorkingFolder working;
    const pwtest::StitchWorkFolder shot{pwtest::kSmallShot, pwtest::ShotOptions(), 0};
    std::string folder = shot.folder();
    pwtest::TempDir charts8k, charts;
};

// Opens the chart folder with the lens-row handle; the panorama width (0 on failure).
int openedPanoramaWidth(const std::string& chartFolder) {
    Stitching360 h{};
    const int code = open360Stitching_BiLinear(&h, chartFolder.c_str(), 1, 0);
    const int width = code == 0 ? h.panoWidth : 0;
    close360Stitching_BiLinear(&h);
    return width;
}

TEST_F(SdkQueriesChartPreparationRun, WritesEveryChartSetWhileTheProgressOnlyRises) {
    std::atomic<bool> done{false};
    int last = 0, drops = 0, polls = 0;
    std::thread poller([&] {
        for (bool finished = false; !finished;) {
            finished = done.load();
            const int progress = QueryJieYaChartProgress_NTSDK();
            drops += progress < last;
            last = progress;
            ++polls;
            std::this_thread::yield();
        }
    });
    const int code = prepare();
    done = true;
    poller.join();
    ASSERT_EQ(code, 0);
    EXPECT_GT(polls, 1);
    EXPECT_EQ(drops, 0) << "the polled progress fell back";
    EXPECT_EQ(last, 100);

    EXPECT_GT(openedPanoramaWidth(folder), 0);
    EXPECT_EQ(openedPanoramaWidth(charts8k.folder()), 8000);
    EXPECT_EQ(openedPanoramaWidth(charts.folder()), pwtest::kSmallShot.sceneWidth);
    EXPECT_EQ(openedPanoramaWidth(folder + "HDRUSE/"), 1000);
}

TEST_F(SdkQueriesChartPreparationRun, UnwritableHdrFolderGives7361) {
    std::ofstream(folder + "HDRUSE") << "a file where the folder belongs";
    EXPECT_EQ(prepare(), 7361);
    EXPECT_LT(QueryJieYaChartProgress_NTSDK(), 100);
}

}  // namespace
