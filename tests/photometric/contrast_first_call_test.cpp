// The contrast tables are built by the first enhancement call. Several
// threads making their first calls at once must get the same pictures as
// calls made one after another (run under ThreadSanitizer to see races).
// Kept in its own program so no earlier test has built the tables.
#include "photometric/contrast.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <opencv2/core.hpp>

namespace {

TEST(ContrastFirstCall, ConcurrentFirstCallsMatchSerialCalls) {
    cv::Mat original(120, 200, CV_8UC3);
    cv::RNG(11).fill(original, cv::RNG::UNIFORM, 0, 256);
    constexpr int kThreads = 6;
    std::vector<cv::Mat> concurrent(kThreads);
    for (int i = 0; i < kThreads; ++i) concurrent[i] = original.clone();
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&concurrent, i] {
            if (i % 2 == 0)
                vemoContrastEnhancementPS(concurrent[i]);
            else
                vemoContrastEnhancementPS210(concurrent[i]);
        });
    for (std::thread& t : threads) t.join();

    cv::Mat serial200 = original.clone(), serial210 = original.clone();
    vemoContrastEnhancementPS(serial200);
    vemoContrastEnhancementPS210(serial210);
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(cv::norm(concurrent[i], i % 2 == 0 ? serial200 : serial210, cv::NORM_INF), 0.0) << "thread " << i;
    EXPECT_GT(cv::norm(serial200, original, cv::NORM_INF), 0.0);
}

}  // namespace
