// The JPEG segment walk shared by the metadata readers: segments are jumped
// over by their length fields, so bytes inside a payload are never taken for
// markers, and a truncated or overlong segment ends the walk as broken.
#include "metadata/jpeg_segments.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// One segment as the walker reports it. pos is the index of the 0xFF that opens the marker, and
// length counts the two marker bytes plus the length field's value, so pos + length is where the
// next segment starts. For example, APP0 at 2 with field 8 gives length 10, and the next segment
// starts at 12.
struct Seen {
    unsigned char marker;
    uint64_t pos;
    uint64_t length;
    bool operator==(const Seen& o) const { return marker == o.marker && pos == o.pos && length == o.length; }
};

// Lets gtest print a Seen in a failed comparison, with the marker in hex.
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{" << std::hex << int(s.marker) << std::dec << " at " << s.pos << ", " << s.length << "}";
}

// One input and what it should give: the whole walk, then the APP1 search result when stopping at
// tables and when stopping at the scan.
struct WalkCase {
    const char* name;
    Bytes bytes;
    std::vector<Seen> walk;  // every segment the walker gives
    JpegSearch app1BeforeTables;
    JpegSearch app1BeforeScan;
};

// SOI | APP0 whose payload holds FF DB and FF E1 | DQT | APP1 | SOS ...
const Bytes kPayloadMarkers = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x08, 0xFF, 0xDB, 0xFF, 0xE1, 0x00, 0x02, 0xFF, 0xDB, 0x00,
                               0x03, 0x07, 0xFF, 0xE1, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34};

// In the first case the search that stops at tables meets the DQT at 12 before the APP1 at 17,
// while the search that stops at the scan finds it. The third case shows the walker going on past
// EOI while both searches stop there. A segment that cannot be read ends the walk and makes both
// searches Broken, and so does a byte other than 0xFF where a segment should start (index 7 in the
// seventh case).
const WalkCase kCases[] = {
    {"payload holding FF DB and FF E1",
     kPayloadMarkers,
     {{0xE0, 2, 10}, {0xDB, 12, 5}, {0xE1, 17, 6}, {0xDA, 23, 4}},
     JpegSearch::Stopped,
     JpegSearch::Found},
    {"fill bytes and a marker without length",
     {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xD0, 0xFF, 0xE1, 0x00, 0x02, 0xFF, 0xD9},
     {{0xD0, 4, 2}, {0xE1, 6, 4}, {0xD9, 10, 2}},
     JpegSearch::Found,
     JpegSearch::Found},
    {"end of image before any APP1",
     {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xD9, 0xFF, 0xE1, 0x00, 0x02},
     {{0xE0, 2, 4}, {0xD9, 6, 2}, {0xE1, 8, 4}},
     JpegSearch::Stopped,
     JpegSearch::Stopped},
    {"truncated: length field cut off",
     {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xE1, 0x00},
     {{0xE0, 2, 4}},
     JpegSearch::Broken,
     JpegSearch::Broken},
    {"overlong: segment runs past the end",
     {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xF0, 0x45, 0x78, 0x69, 0x66},
     {},
     JpegSearch::Broken,
     JpegSearch::Broken},
    {"length field below 2",
     {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xE1, 0x00, 0x02},
     {},
     JpegSearch::Broken,
     JpegSearch::Broken},
    {"no marker where a segment should start",
     {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x03, 0x00, 0x12, 0xFF, 0xE1, 0x00, 0x02},
     {{0xE0, 2, 5}},
     JpegSearch::Broken,
     JpegSearch::Broken},
    {"ends right after the SOI", {0xFF, 0xD8}, {}, JpegSearch::Broken, JpegSearch::Broken},
};

TEST(JpegSegments, WalkAndSearchTable) {
    for (const WalkCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pw_jpegStartsWithSoi(c.bytes.data(), c.bytes.size()));
        std::vector<Seen> seen;
        JpegSegmentWalker walker(c.bytes.data(), c.bytes.size());
        JpegSegment seg;
        while (walker.next(seg)) {
            seen.push_back({seg.marker, seg.pos, seg.length});
            // Every reported segment lies inside the buffer, even in the truncated and overlong
            // cases.
            ASSERT_LE(seg.pos + seg.length, c.bytes.size());
        }
        EXPECT_FALSE(walker.next(seg));  // a finished walk stays finished
        EXPECT_EQ(c.walk, seen);
        JpegSegment found;
        EXPECT_EQ(c.app1BeforeTables,
                  pw_findJpegSegment(c.bytes.data(), c.bytes.size(), kJpegApp1, JpegStop::AtTables, found));
        EXPECT_EQ(c.app1BeforeScan,
                  pw_findJpegSegment(c.bytes.data(), c.bytes.size(), kJpegApp1, JpegStop::AtScan, found));
    }
}

// The DQT found is the real segment at 12, not the FF DB bytes at 6 inside the APP0 payload.
TEST(JpegSegments, SearchGivesTheSegmentFound) {
    JpegSegment found = {};
    ASSERT_EQ(JpegSearch::Found,
              pw_findJpegSegment(kPayloadMarkers.data(), kPayloadMarkers.size(), kJpegDqt, JpegStop::AtScan, found));
    EXPECT_EQ(12u, found.pos);
    EXPECT_EQ(5u, found.length);
}

// A null buffer is refused even with a nonzero size, and a walker over it yields nothing.
TEST(JpegSegments, StartOfImage) {
    const Bytes notJpeg = {0xFF, 0xD9};
    EXPECT_FALSE(pw_jpegStartsWithSoi(notJpeg.data(), notJpeg.size()));
    EXPECT_FALSE(pw_jpegStartsWithSoi(kPayloadMarkers.data(), 1));
    EXPECT_FALSE(pw_jpegStartsWithSoi(nullptr, 10));
    JpegSegmentWalker nothing(nullptr, 10);
    JpegSegment seg;
    EXPECT_FALSE(nothing.next(seg));
}

}  // namespace
