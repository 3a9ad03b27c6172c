/*
 * Makes damaged copies of a baseline JPEG for tests. It walks the marker segments to find the
 * coded data, which runs from the end of the start-of-scan header to the trailing end-of-image
 * marker. It then inverts, zeroes or cuts bytes there, or overfills a Huffman table's code counts.
 * damageLensPicture applies this to one lens picture of a camera-file description, after building
 * thumbnails from the undamaged pictures. djpegFound and djpegDecodesCleanly run djpeg through the
 * shell and judge by its exit status.
 */
#include "testsupport/damaged_jpeg.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace pwtest {

namespace {

constexpr uint8_t kMarker = 0xFF, kStartOfScan = 0xDA, kHuffmanTable = 0xC4, kEndOfImage = 0xD9;
constexpr size_t kInvertedBytes = 200, kZeroedBytes = 2000;

// Reads the big-endian 16-bit length after the two marker bytes. JPEG counts the two length bytes
// in it but not the marker, so the next segment starts at marker + 2 + length. Throws instead of
// reading past the buffer.
size_t segmentLength(const Bytes& jpeg, size_t marker) {
    if (marker + 4 > jpeg.size()) throw std::runtime_error("JPEG segment past the end");
    return size_t(jpeg[marker + 2]) << 8 | jpeg[marker + 3];
}

// The position of the first segment with this marker before the coded data.
size_t findSegment(const Bytes& jpeg, uint8_t wanted) {
    // Starts after the two-byte start-of-image marker. The walk ends at any byte that is not 0xFF,
    // or when fewer than four bytes remain.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == kMarker) {
        if (jpeg[at + 1] == wanted) return at;
        // Checked after the wanted test so the start-of-scan segment itself can be found; past it
        // lie coded bytes, not segments.
        if (jpeg[at + 1] == kStartOfScan) break;
        at += 2 + segmentLength(jpeg, at);
    }
    throw std::runtime_error("JPEG segment not found");
}

struct CodedData {
    size_t begin, end;  // end: the end-of-image marker
};

CodedData codedData(const Bytes& jpeg) {
    const size_t scan = findSegment(jpeg, kStartOfScan);
    const size_t begin = scan + 2 + segmentLength(jpeg, scan);
    // The last two bytes must be the end-of-image marker; any trailing bytes after it make this
    // throw. For a 10000-byte file, end is 9998.
    size_t end = jpeg.size() - 2;
    if (end <= begin || jpeg[end] != kMarker || jpeg[end + 1] != kEndOfImage)
        throw std::runtime_error("JPEG without an end-of-image marker");
    return {begin, end};
}

}  // namespace

const std::vector<CodedDataDamage>& allCodedDataDamages() {
    static const std::vector<CodedDataDamage> all{CodedDataDamage::kInvertedBytes, CodedDataDamage::kZeroedRun,
                                                  CodedDataDamage::kCutHalfWay, CodedDataDamage::kBadHuffmanTable};
    return all;
}

const char* damageName(CodedDataDamage damage) {
    switch (damage) {
        case CodedDataDamage::kInvertedBytes:
            return "InvertedBytes";
        case CodedDataDamage::kZeroedRun:
            return "ZeroedRun";
        case CodedDataDamage::kCutHalfWay:
            return "CutHalfWay";
        case CodedDataDamage::kBadHuffmanTable:
            return "BadHuffmanTable";
    }
    return "Unknown";
}

Bytes damageJpeg(const Bytes& jpeg, CodedDataDamage damage) {
    Bytes damaged = jpeg;
    const CodedData data = codedData(jpeg);
    const size_t length = data.end - data.begin, middle = data.begin + length / 2;
    // At least 4000 coded bytes keep every damage inside the coded data. With length 4000, middle
    // is begin + 2000, and the zeroed run ends exactly at the end-of-image marker. The inverted
    // run starts 3/8 of the length before the end, at least 1500 bytes, well over its 200.
    if (length < 2 * kZeroedBytes) throw std::runtime_error("JPEG coded data too short to damage");
    switch (damage) {
        case CodedDataDamage::kInvertedBytes: {
            // Five eighths into the coded data: with length 8000, the first inverted byte is begin
            // + 5000.
            const size_t first = middle + length / 8;
            for (size_t i = first; i < first + kInvertedBytes; ++i) damaged[i] = static_cast<uint8_t>(~damaged[i]);
            break;
        }
        case CodedDataDamage::kZeroedRun:
            std::fill_n(damaged.begin() + static_cast<long>(middle), kZeroedBytes, 0);
            break;
        case CodedDataDamage::kCutHalfWay:
            // Drops the second half of the coded data together with the end-of-image marker.
            damaged.resize(middle);
            break;
        case CodedDataDamage::kBadHuffmanTable: {
            // The 16 code counts after the table's class byte: far more
            // codes than the segment holds values for.
            const size_t table = findSegment(jpeg, kHuffmanTable);
            // table + 5 skips the marker, the two length bytes and the class byte; only the first
            // Huffman segment is touched, and each of the 16 counts becomes 255.
            std::fill_n(damaged.begin() + static_cast<long>(table + 5), 16, 0xFF);
            break;
        }
    }
    return damaged;
}

void damageLensPicture(CameraFileSpec& spec, int index, CodedDataDamage damage) {
    // Thumbnails are only made when there are none, and from the pictures before this call
    // replaces one of them.
    if (spec.thumbnails.empty())
        for (const Bytes& picture : spec.lensPictures) spec.thumbnails.push_back(makeThumbnail(picture));
    // at() throws std::out_of_range for an index past the end; a negative index converts to a huge
    // size_t and throws too.
    spec.lensPictures.at(static_cast<size_t>(index)) =
        damageJpeg(spec.lensPictures.at(static_cast<size_t>(index)), damage);
}

// std::system gives 0 only when the shell ran and `command -v` found djpeg.
bool djpegFound() { return std::system("command -v djpeg >/dev/null 2>&1") == 0; }

bool djpegDecodesCleanly(const std::string& path) {
    // djpeg exits with 0 for a clean decode, 2 after a warning, 1 on an error.
    const std::string command = "djpeg -outfile /dev/null '" + path + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    // -1 means the shell could not be started, and WIFEXITED is false after a signal, so only a
    // normal exit with status 0 counts as clean.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pwtest
