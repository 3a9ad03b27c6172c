// The fuzz targets' reading of their input: bytes one after another (zeros
// after the end), raw values of any trivially copyable type, and a few
// extreme doubles that geometry must survive.
#ifndef PANOWEAVE_FUZZ_BYTE_STREAM_H
#define PANOWEAVE_FUZZ_BYTE_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

class ByteStream {
public:
    ByteStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    // The next sizeof(T) bytes, little-endian, as a T.
    template <typename T>
    T nextRaw() {
        uint64_t bits = 0;
        for (size_t k = 0; k < sizeof(T); ++k) bits |= uint64_t{next()} << (8 * k);
        T value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double nextDouble() { return nextRaw<double>(); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// NaN, the infinities, both zeros, huge and subnormal values.
inline double extremeValue(uint8_t pick) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             0.0,
                             -0.0,
                             1e308,
                             -1e200,
                             1e-310};
    return values[pick % (sizeof values / sizeof values[0])];
}

#endif
