/*
 * Runs jobs on threads in batches of a fixed size, and reads a whole file into memory to decode it
 * as a colour picture.
 */
#include "photometric/picture_batches.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "imagecore/forked_job.h"
#include "imagecore/large_pictures.h"
#include "imagecore/strict_decode.h"
#include "metadata/whole_file.h"

// A batch size below 1 becomes 1. Each batch is joined before the next one starts, so 10 jobs in
// batches of 4 run as 4, 4 and 2. Each worker captures its own index by value.
void runInBatches(int count, int batchSize, const std::function<void(int index)>& job) {
    batchSize = std::max(batchSize, 1);
    for (int first = 0; first < count; first += batchSize) {
        const int size = std::min(batchSize, count - first);
        std::vector<ForkedJob> workers(size);
        for (int k = 0; k < size; ++k) workers[k].start([&job, index = first + k] { job(index); });
        for (ForkedJob& worker : workers) worker.join();
    }
}

cv::Mat readColourPicture(const char* path) {
    cv::Mat bytes;
    // The buffer is made only once the length is known. For a zero length none is made, so bytes
    // stays empty and the function returns an empty picture.
    const FileIoResult read = pw_readWholeFile(path, INT_MAX, [&bytes](size_t length) -> unsigned char* {
        if (length == 0) return nullptr;
        createLargePicture(bytes, cv::Size(static_cast<int>(length), 1), CV_8UC1);
        return bytes.data;
    });
    if (read != FileIoResult::kOk || bytes.empty()) return cv::Mat();
    return decodeColourPicture(bytes.data, bytes.total());
}
