#include "imagecore/strict_decode.h"

#include <turbojpeg.h>

#include <climits>
#include <cstdint>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "imagecore/large_pictures.h"
#include "metadata/whole_file.h"

namespace {

// Largest picture decoded, as OpenCV's own readers allow.
constexpr uint64_t kMaxPixels = uint64_t(1) << 30;
// The largest JPEG file checked (lens pictures are a few megabytes).
constexpr uint64_t kMaxJpegBytes = INT_MAX;
// Every warning (corrupt data, premature end, extraneous bytes) is an error.
constexpr int kStrictFlags = TJFLAG_STOPONWARNING;

bool isJpeg(const unsigned char* data, size_t size) { return size >= 2 && data[0] == 0xFF && data[1] == 0xD8; }

// A TurboJPEG decompressor for one decode.
class Decompressor {
public:
    Decompressor() : handle_(tjInitDecompress()) {}
    ~Decompressor() {
        if (handle_ != nullptr) tjDestroy(handle_);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Reads the frame size; false for a header that does not parse or a
    // picture larger than kMaxPixels.
    bool readSize(const unsigned char* data, size_t size, int& width, int& height) {
        int subsampling = 0, colourSpace = 0;
        if (handle_ == nullptr || size > ULONG_MAX) return false;
        if (tjDecompressHeader3(handle_, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                                &colourSpace) != 0)
            return false;
        return width > 0 && height > 0 && uint64_t(width) * uint64_t(height) <= kMaxPixels;
    }

    // Decodes into BGR rows of width x height (one of the sizes the
    // decoder scales to); false on any error or warning.
    bool decode(const unsigned char* data, size_t size, unsigned char* bgr, int width, int stride, int height) {
        return tjDecompress2(handle_, data, static_cast<unsigned long>(size), bgr, width, stride, height, TJPF_BGR,
                             kStrictFlags) == 0;
    }

private:
    tjhandle handle_;
};

cv::Mat decodeJpegStrictly(const unsigned char* data, size_t size) {
    Decompressor decompressor;
    int width = 0, height = 0;
    if (!decompressor.readSize(data, size, width, height)) return cv::Mat();
    cv::Mat picture;
    createLargePicture(picture, cv::Size(width, height), CV_8UC3);
    if (!decompressor.decode(data, size, picture.data, width, static_cast<int>(picture.step), height)) return cv::Mat();
    return picture;
}

cv::Mat decodeOtherFormat(const unsigned char* data, size_t size) {
    if (size == 0 || size > INT_MAX) return cv::Mat();
    const cv::Mat bytes(1, static_cast<int>(size), CV_8UC1, const_cast<unsigned char*>(data));
    cv::Mat picture;
    picture.allocator = largePictureAllocator();
    cv::imdecode(bytes, cv::IMREAD_COLOR, &picture);
    return picture;
}

}  // namespace

cv::Mat decodeColourPicture(const unsigned char* data, size_t size) {
    try {
        if (data == nullptr) return cv::Mat();
        return isJpeg(data, size) ? decodeJpegStrictly(data, size) : decodeOtherFormat(data, size);
    } catch (const std::exception&) {
        return cv::Mat();
    }
}

bool jpegDecodesCleanly(const unsigned char* data, size_t size) {
    if (data == nullptr || !isJpeg(data, size)) return false;
    Decompressor decompressor;
    int width = 0, height = 0;
    if (!decompressor.readSize(data, size, width, height)) return false;
    // The decoder picks the largest scale that fits the size asked for: an
    // eighth, which it forms from the DC coefficients alone after reading
    // all of them.
    const int smallWidth = (width + 7) / 8, smallHeight = (height + 7) / 8;
    try {
        std::vector<unsigned char> small(size_t(smallWidth) * size_t(smallHeight) * 3);
        return decompressor.decode(data, size, small.data(), smallWidth, smallWidth * 3, smallHeight);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool jpegFileDecodesCleanly(const char* path) {
    std::vector<unsigned char> bytes;
    if (path == nullptr || pw_readWholeFile(path, kMaxJpegBytes, bytes) != FileIoResult::kOk) return false;
    return jpegDecodesCleanly(bytes.data(), bytes.size());
}
