// Walking the segments of a JPEG buffer (see jpeg_segments.h).
#include "metadata/jpeg_segments.h"

#include "metadata/bytes_be.h"

namespace {

// Marker 01 and markers D0 through D9 (EOI) stand alone. D8 (SOI) lies in that range, so an SOI
// met later in the walk is read as a 2-byte segment.
bool hasNoLengthField(unsigned char marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= kJpegEoi); }

}  // namespace

bool pw_jpegStartsWithSoi(const unsigned char* buf, uint64_t len) {
    return buf && len >= 2 && buf[0] == 0xFF && buf[1] == kJpegSoi;
}

bool pw_jpegHeaderEnds(unsigned char marker) { return marker == kJpegSos || marker == kJpegEoi; }

bool JpegSegmentWalker::next(JpegSegment& seg) {
    if (!buf_) return false;
    while (pos_ + 1 < len_ && buf_[pos_] == 0xFF && buf_[pos_ + 1] == 0xFF) ++pos_;
    if (pos_ + 1 >= len_ || buf_[pos_] != 0xFF) return false;
    const unsigned char marker = buf_[pos_ + 1];
    uint64_t length = 2;
    if (!hasNoLengthField(marker)) {
        // The 2-byte length field must lie inside the buffer. For example, a marker at position 2
        // needs len of at least 6.
        if (pos_ + 4 > len_) return false;
        const uint64_t field = pw_be16(buf_ + pos_ + 2);
        // The length field counts itself but not the marker. FF E1 00 10 gives a segment of 2 + 16
        // = 18 bytes. A field below 2 would not even pass its own length bytes.
        if (field < 2 || pos_ + 2 + field > len_) return false;
        length = 2 + field;
    }
    seg.pos = pos_;
    seg.marker = marker;
    seg.length = length;
    pos_ += length;
    return true;
}

JpegSearch pw_findJpegSegment(const unsigned char* buf, uint64_t len, unsigned char marker, JpegStop stop,
                              JpegSegment& found) {
    JpegSegmentWalker walker(buf, len);
    JpegSegment seg;
    while (walker.next(seg)) {
        if (seg.marker == marker) {
            found = seg;
            return JpegSearch::Found;
        }
        // The match is tested before the stop. A search for DQT with AtTables therefore finds the
        // DQT instead of stopping at it.
        if (pw_jpegHeaderEnds(seg.marker) || (stop == JpegStop::AtTables && seg.marker == kJpegDqt))
            return JpegSearch::Stopped;
    }
    return JpegSearch::Broken;
}
