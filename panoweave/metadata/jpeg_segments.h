/* Walking the segments of a JPEG held in a byte buffer: from after the SOI,
 * marker by marker, each segment jumped over by its big-endian length field.
 * Every position and length is checked in 64-bit arithmetic against the
 * buffer before it is used, so a segment's payload (which may hold any byte,
 * FF DB and FF E1 included) is never taken for a marker. */
#ifndef PANOWEAVE_METADATA_JPEG_SEGMENTS_H
#define PANOWEAVE_METADATA_JPEG_SEGMENTS_H

#include <cstdint>

/* JPEG markers (the byte after FF) the metadata code looks for. */
enum JpegMarker : unsigned char {
    kJpegSof0 = 0xC0,
    kJpegDht = 0xC4,
    kJpegSoi = 0xD8,
    kJpegEoi = 0xD9,
    kJpegSos = 0xDA,
    kJpegDqt = 0xDB,
    kJpegDri = 0xDD,
    kJpegApp0 = 0xE0,
    kJpegApp1 = 0xE1,
    kJpegApp13 = 0xED
};

/* One segment: its marker's position, the marker, and its whole length
 * (marker and length field included; 2 for a marker without length field).
 * The segment lies inside the buffer it was read from. */
struct JpegSegment {
    uint64_t pos;
    unsigned char marker;
    uint64_t length;
};

/* true when the buffer starts with FF D8. */
bool pw_jpegStartsWithSoi(const unsigned char* buf, uint64_t len);

/* true for the markers after which no header segment follows: the scan
 * (FF DA) and the end of the image (FF D9). */
bool pw_jpegHeaderEnds(unsigned char marker);

/* Reads the segments after the SOI (from position 2) one by one. */
class JpegSegmentWalker {
public:
    JpegSegmentWalker(const unsigned char* buf, uint64_t len) : buf_(buf), len_(len) {}

    /* The next segment. Fill bytes FF before a marker are skipped; SOI, EOI,
     * RSTn and TEM have no length field. false at the end of the buffer,
     * where no marker stands, or where a length field is below 2 or the
     * segment runs past the end; the walk ends there. */
    bool next(JpegSegment& seg);

private:
    const unsigned char* buf_;
    uint64_t len_;
    uint64_t pos_ = 2;
};

/* How a search for a segment ended. */
enum class JpegSearch {
    Found,   /* the segment stands before the stop */
    Stopped, /* a stop marker came first */
    Broken   /* the segments ran out or were malformed before either */
};

/* Where a search stops: at the scan or end of the image, or already at the
 * first quantization table (FF DB), where the image data begins. */
enum class JpegStop { AtScan, AtTables };

/* The first segment with `marker` after the SOI, searched up to the stop.
 * found is set only for Found. */
JpegSearch pw_findJpegSegment(const unsigned char* buf, uint64_t len, unsigned char marker, JpegStop stop,
                              JpegSegment& found);

#endif
