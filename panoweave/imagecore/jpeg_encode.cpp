/*
 * Encodes an 8-bit BGR Mat as JPEG through a TurboJPEG compressor that lives for one call.
 * encodeBgrJpeg checks the picture type and builds a Compressor, and the Compressor's destructor
 * frees both the output buffer TurboJPEG allocated and the handle.
 */
#include "imagecore/jpeg_encode.h"

#include <turbojpeg.h>

#include <climits>

namespace {

// A TurboJPEG compressor and the bytes it allocated, for one encode.
class Compressor {
public:
    Compressor() : handle_(tjInitCompress()) {}
    ~Compressor() {
        tjFree(jpeg_);
        if (handle_ != nullptr) tjDestroy(handle_);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    bool compress(const cv::Mat& picture, int quality, std::vector<unsigned char>& encoded) {
        // tjCompress2 takes the row stride as an int, so a wider step is refused; a failed
        // tjInitCompress leaves handle_ null.
        if (handle_ == nullptr || picture.step > INT_MAX) return false;
        unsigned long size = 0;
        if (tjCompress2(handle_, picture.data, picture.cols, static_cast<int>(picture.step), picture.rows, TJPF_BGR,
                        &jpeg_, &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT) != 0)
            return false;
        // The bytes are copied out because jpeg_ is freed with the compressor.
        encoded.assign(jpeg_, jpeg_ + size);
        return true;
    }

private:
    tjhandle handle_;
    unsigned char* jpeg_ = nullptr;
};

}  // namespace

bool encodeBgrJpeg(const cv::Mat& picture, int quality, std::vector<unsigned char>& encoded) {
    if (picture.empty() || picture.type() != CV_8UC3) return false;
    Compressor compressor;
    return compressor.compress(picture, quality, encoded);
}
