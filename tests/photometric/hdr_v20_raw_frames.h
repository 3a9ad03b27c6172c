/* Raw frame files for the second fusion generation's tests: frames written
 * as headerless BGR rows into a test temp folder, and the path table of
 * 512-byte entries that names them. */
#ifndef PANOWEAVE_TESTS_PHOTOMETRIC_HDR_V20_RAW_FRAMES_H
#define PANOWEAVE_TESTS_PHOTOMETRIC_HDR_V20_RAW_FRAMES_H

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"

namespace hdrtest {

class RawFrames {
public:
    explicit RawFrames(const std::vector<cv::Mat>& frames) : paths_(frames.size() * 512, '\0') {
        for (size_t i = 0; i < frames.size(); ++i) {
            std::snprintf(&paths_[512 * i], 512, "%s", path(static_cast<int>(i)).c_str());
            write(static_cast<int>(i), frames[i]);
        }
    }

    std::string path(int i) const { return dir_.file("frame" + std::to_string(i) + ".raw"); }
    const char (*table() const)[512] { return reinterpret_cast<const char(*)[512]>(paths_.data()); }
    /* The entry's 512 bytes, for damaging it. */
    char* entry(int i) { return &paths_[512 * i]; }

    void write(int i, const cv::Mat& frame) const {
        const cv::Mat packed = frame.isContinuous() ? frame : frame.clone();
        writeBytes(i, pwtest::Bytes(packed.data, packed.data + packed.total() * packed.elemSize()));
    }
    void writeBytes(int i, const pwtest::Bytes& bytes) const { pwtest::writeFileBytes(path(i), bytes); }
    void remove(int i) const { std::remove(path(i).c_str()); }
    /* Keeps only the first `bytes` bytes of file i. */
    void truncate(int i, size_t bytes) const {
        pwtest::Bytes content = pwtest::readFileBytes(path(i));
        content.resize(bytes);
        writeBytes(i, content);
    }

private:
    pwtest::TempDir dir_;
    std::vector<char> paths_;
};

}  // namespace hdrtest

#endif
