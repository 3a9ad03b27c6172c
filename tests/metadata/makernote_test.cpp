// Maker-note record, camera EXIF search and the big-endian value codec.
#include "metadata/makernote.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"

using pwtest::Bytes;
using pwtest::CameraFileSpec;
using pwtest::MakerEntry;
using pwtest::MakerNoteFields;

namespace {

// Hands the record to vmFreeMakerNoteParam, which takes the pointer's address and leaves the
// pointer null (see ReplacesAndFreesAnEarlierRecord), so a RecordPtr releases a record through the
// library's own call.
struct RecordDeleter {
    void operator()(tagMarkerNote* r) const { vmFreeMakerNoteParam(&r); }
};
using RecordPtr = std::unique_ptr<tagMarkerNote, RecordDeleter>;

// Reads the maker note of a camera file; the code and the record.
int readRecord(const Bytes& file, RecordPtr* out) {
    // Starting from null makes getMarkerInfoFromPic supply the record; a non-null pointer would be
    // kept or replaced instead, as later tests show.
    tagMarkerNote* record = nullptr;
    const int rc = getMarkerInfoFromPic(file.data(), unsigned(file.size()), &record);
    // Stores whatever the call left, so error cases can check that no record remains.
    out->reset(record);
    return rc;
}

// A camera file with the default maker note of one picture; `edit` changes
// the description first.
Bytes cameraFile(const std::function<void(CameraFileSpec&)>& edit = {}) {
    // The sample spec is the default file; edit runs before building, so changes to maker fields
    // or damage flags reach the bytes.
    CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 64, 48);
    if (edit) edit(spec);
    return pwtest::buildCameraFile(spec).bytes;
}

// A maker note holding the version entry and the given entries.
Bytes noteWith(std::vector<MakerEntry> entries) {
    // The walk refuses a note whose first entry is not this tag 0 entry of type 9 with four units
    // (see FirstEntryMustBeTheVersionTag), so every note built here starts with it.
    entries.insert(entries.begin(), MakerEntry{0, 9, 4, {1, 0, 0, 0}});
    return pwtest::encodeMakerNote(entries);
}

// Copies exactly size bytes, leaving out the extra zero kept past the end of heap blocks.
Bytes blockBytes(const MakerBlock& b) { return Bytes(b.data, b.data + b.size); }

// Text fields are stored with their terminating zero counted in the block size, so the expected
// bytes add it.
Bytes textWithZero(const std::string& s) {
    Bytes out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// Taking the array by reference keeps its extent, so sizeof covers every element, in host byte
// order.
template <typename T, size_t N>
Bytes rawBytes(const T (&values)[N]) {
    const auto* p = reinterpret_cast<const uint8_t*>(values);
    return Bytes(p, p + sizeof(values));
}

// Meant for std::array-like values whose object size equals their element bytes; it gives those
// bytes in host order.
template <typename Array>
Bytes hostBytes(const Array& values) {
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    return Bytes(p, p + sizeof(values));
}

// --- the record equals what the builder wrote --------------------------------

struct FieldCase {
    std::string name;
    std::function<Bytes(const tagMarkerNote&)> actual;
    std::function<Bytes(const MakerNoteFields&)> expected;
};

// The host byte image of one value, so scalars and structs compare without knowing their layout.
template <typename T>
Bytes scalarBytes(const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    return Bytes(p, p + sizeof(v));
}

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

// The kept tags stored as rows of 32-bit values: 13-15, 17-20 (20 bytes)
// and 23-30 (16 bytes).
Bytes keptRow(const MakerNoteFields& f, int tag) {
    // Any tag outside 13-20 falls through to the last row set, so callers pass only 23-30 there.
    if (tag >= 13 && tag <= 15) return hostBytes(f.keptTags13to15[size_t(tag - 13)]);
    if (tag >= 17 && tag <= 20) return hostBytes(f.keptTags17to20[size_t(tag - 17)]);
    return hostBytes(f.keptTags23to30[size_t(tag - 23)]);
}

// The record keeps each of these rows as a raw byte array, compared byte for byte with the
// builder's 32-bit row in host order. The tag names the case and picks the row.
template <size_t N>
FieldCase keptRowCase(int tag, uint8_t (tagMarkerNote::*field)[N]) {
    return {"tag" + std::to_string(tag), [field](const tagMarkerNote& r) { return rawBytes(r.*field); },
            [tag](const MakerNoteFields& f) { return keptRow(f, tag); }};
}

std::vector<FieldCase> fieldCases() {
    // Each case pairs a reader of one record field with the bytes expected from the builder's
    // fields. Texts gain a zero, while softwareVersion, tag40 and littleChart are raw bytes
    // compared as they are.
    std::vector<FieldCase> cases = {
        {"version", [](const tagMarkerNote& r) { return rawBytes(r.version); },
         [](const MakerNoteFields& f) { return hostBytes(f.version); }},
        {"tag1", [](const tagMarkerNote& r) { return blockBytes(r.keptTag1); },
         [](const MakerNoteFields& f) { return textWithZero(f.keptTag1); }},
        {"firmwareVersion", [](const tagMarkerNote& r) { return blockBytes(r.firmwareVersion); },
         [](const MakerNoteFields& f) { return textWithZero(f.firmwareVersion); }},
        {"tag3", [](const tagMarkerNote& r) { return blockBytes(r.keptTag3); },
         [](const MakerNoteFields& f) { return textWithZero(f.keptTag3); }},
        {"tag4", [](const tagMarkerNote& r) { return blockBytes(r.keptTag4); },
         [](const MakerNoteFields& f) { return textWithZero(f.keptTag4); }},
        {"softwareVersion", [](const tagMarkerNote& r) { return blockBytes(r.softwareVersion); },
         [](const MakerNoteFields& f) { return f.softwareVersion; }},
        {"tag6", [](const tagMarkerNote& r) { return rawBytes(r.keptTag6); },
         [](const MakerNoteFields& f) { return scalarBytes(f.keptTag6); }},
        {"tag7", [](const tagMarkerNote& r) { return rawBytes(r.keptTag7); },
         [](const MakerNoteFields& f) { return hostBytes(f.keptTag7); }},
        {"tag8", [](const tagMarkerNote& r) { return rawBytes(r.keptTag8); },
         [](const MakerNoteFields& f) { return hostBytes(f.keptTag8); }},
        {"tag9", [](const tagMarkerNote& r) { return rawBytes(r.keptTag9); },
         [](const MakerNoteFields& f) { return scalarBytes(f.keptTag9); }},
        {"tag10", [](const tagMarkerNote& r) { return rawBytes(r.keptTag10); },
         [](const MakerNoteFields& f) { return hostBytes(f.keptTag10); }},
        {"tag11", [](const tagMarkerNote& r) { return rawBytes(r.keptTag11); },
         [](const MakerNoteFields& f) { return hostBytes(f.keptTag11); }},
        {"exposure", [](const tagMarkerNote& r) { return rawBytes(r.exposure); },
         [](const MakerNoteFields& f) { return hostBytes(f.exposure); }},
        {"isoInfo", [](const tagMarkerNote& r) { return rawBytes(r.isoInfo); },
         [](const MakerNoteFields& f) { return hostBytes(f.isoInfo); }},
        {"tag21", [](const tagMarkerNote& r) { return rawBytes(r.keptTag21); },
         [](const MakerNoteFields& f) { return hostBytes(f.keptTag21); }},
        {"tag22", [](const tagMarkerNote& r) { return rawBytes(r.keptTag22); },
         [](const MakerNoteFields& f) { return hostBytes(f.keptTag22); }},
        {"fusionOption", [](const tagMarkerNote& r) { return scalarBytes(r.fusionOption); },
         [](const MakerNoteFields& f) { return scalarBytes(f.fusionOption); }},
        {"tag32", [](const tagMarkerNote& r) { return scalarBytes(r.keptTag32); },
         [](const MakerNoteFields& f) { return scalarBytes(f.keptTag32); }},
        {"eulerAngles", [](const tagMarkerNote& r) { return rawBytes(r.eulerAngles); },
         [](const MakerNoteFields& f) { return hostBytes(f.eulerAngles); }},
        {"rotationSequence", [](const tagMarkerNote& r) { return scalarBytes(r.rotationSequence); },
         [](const MakerNoteFields& f) { return scalarBytes(f.rotationSequence); }},
        {"logoPosition", [](const tagMarkerNote& r) { return rawBytes(r.logoPosition); },
         [](const MakerNoteFields& f) { return hostBytes(f.logoPosition); }},
        {"attitudeData", [](const tagMarkerNote& r) { return rawBytes(r.attitudeData); },
         [](const MakerNoteFields& f) { return hostBytes(f.attitudeData); }},
        {"exposureMode", [](const tagMarkerNote& r) { return scalarBytes(r.exposureMode); },
         [](const MakerNoteFields& f) { return scalarBytes(f.exposureMode); }},
        {"tag38", [](const tagMarkerNote& r) { return scalarBytes(r.keptTag38); },
         [](const MakerNoteFields& f) { return scalarBytes(f.keptTag38); }},
        {"wifiName", [](const tagMarkerNote& r) { return blockBytes(r.wifiName); },
         [](const MakerNoteFields& f) { return textWithZero(f.wifiName); }},
        {"tag40", [](const tagMarkerNote& r) { return blockBytes(r.keptTag40); },
         [](const MakerNoteFields& f) { return f.keptTag40; }},
        {"littleChart", [](const tagMarkerNote& r) { return blockBytes(r.littleChart); },
         [](const MakerNoteFields& f) { return f.littleChart; }},
        {"photoInfo", [](const tagMarkerNote& r) { return blockBytes(r.photoInfo); },
         [](const MakerNoteFields& f) { return textWithZero(f.photoInfo); }},
        {"lensEulerAngles", [](const tagMarkerNote& r) { return scalarBytes(r.lensEulerAngles); },
         [](const MakerNoteFields& f) { return scalarBytes(f.lensEulerAngles); }},
        {"lensRotationSequence", [](const tagMarkerNote& r) { return rawBytes(r.lensRotationSequence); },
         [](const MakerNoteFields& f) { return hostBytes(f.lensRotationSequence); }},
        {"lensAttitudeData", [](const tagMarkerNote& r) { return scalarBytes(r.lensAttitudeData); },
         [](const MakerNoteFields& f) { return scalarBytes(f.lensAttitudeData); }},
        {"lensFlags", [](const tagMarkerNote& r) { return rawBytes(r.lensFlags); },
         [](const MakerNoteFields& f) { return hostBytes(f.lensFlags); }},
        {"tag47", [](const tagMarkerNote& r) { return scalarBytes(r.keptTag47); },
         [](const MakerNoteFields& f) { return scalarBytes(f.keptTag47); }},
        {"tag48", [](const tagMarkerNote& r) { return scalarBytes(r.keptTag48); },
         [](const MakerNoteFields& f) { return scalarBytes(f.keptTag48); }},
        {"gyroCorrectState", [](const tagMarkerNote& r) { return scalarBytes(r.gyroCorrectState); },
         [](const MakerNoteFields& f) { return scalarBytes(f.gyroCorrectState); }},
    };
    using M = tagMarkerNote;
    // Tags 13-20 share one member array type and 23-30 another, and a braced list of pairs needs a
    // single element type, hence two loops.
    for (auto [tag, field] : {std::pair{13, &M::keptTag13},
                              {14, &M::keptTag14},
                              {15, &M::keptTag15},
                              {17, &M::keptTag17},
                              {18, &M::keptTag18},
                              {19, &M::keptTag19},
                              {20, &M::keptTag20}})
        cases.push_back(keptRowCase(tag, field));
    for (auto [tag, field] : {std::pair{23, &M::keptTag23},
                              {24, &M::keptTag24},
                              {25, &M::keptTag25},
                              {26, &M::keptTag26},
                              {27, &M::keptTag27},
                              {28, &M::keptTag28},
                              {29, &M::keptTag29},
                              {30, &M::keptTag30}})
        cases.push_back(keptRowCase(tag, field));
    return cases;
}

class RecordFieldTest : public ::testing::TestWithParam<FieldCase> {};

// Two fields are set away from the builder defaults. The same fields then feed both the built file
// and the expected bytes.
TEST_P(RecordFieldTest, EqualsWhatTheBuilderWrote) {
    MakerNoteFields fields;
    fields.exposureMode = 4;
    fields.wifiName = "PV_ABCDEF";
    RecordPtr record;
    ASSERT_EQ(0, readRecord(cameraFile([&](CameraFileSpec& s) { s.maker = fields; }), &record));
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(GetParam().expected(fields), GetParam().actual(*record));
}

// Each case becomes its own test named after the case, such as tag13.
INSTANTIATE_TEST_SUITE_P(AllFields, RecordFieldTest, ::testing::ValuesIn(fieldCases()),
                         [](const auto& info) { return info.param.name; });

TEST(MakerNoteRecord, KeepsEntryCountAndTerminatesHeapTexts) {
    RecordPtr record;
    ASSERT_EQ(0, readRecord(cameraFile(), &record));
    EXPECT_EQ(50, record->entryCount);
    // Heap blocks carry one extra zero byte past their stored size.
    EXPECT_EQ(0, record->littleChart.data[record->littleChart.size]);
    EXPECT_EQ(1000u, record->littleChart.size);
    // photoInfo is read as a C string, which relies on the zero past its stored size.
    EXPECT_EQ(MakerNoteFields().photoInfo, std::string(reinterpret_cast<char*>(record->photoInfo.data)));
}

// --- camera-file level errors ---------------------------------------------------

TEST(MakerNoteFromPicture, MissingMakerNoteGivesZeroAndNoRecord) {
    // A file with EXIF but no maker note is not an error: the code is 0 and no record is made.
    RecordPtr record;
    EXPECT_EQ(0, readRecord(cameraFile([](CameraFileSpec& s) { s.damage.omitMakerNote = true; }), &record));
    EXPECT_EQ(nullptr, record);
}

TEST(MakerNoteFromPicture, MissingMakerNoteKeepsAGivenRecord) {
    const Bytes file = cameraFile([](CameraFileSpec& s) { s.damage.omitMakerNote = true; });
    // Zeroed with calloc so vmFreeMakerNoteParam can release it and its block pointers start null.
    // The call must hand back this same pointer.
    tagMarkerNote* record = static_cast<tagMarkerNote*>(calloc(1, sizeof(tagMarkerNote)));
    tagMarkerNote* const before = record;
    EXPECT_EQ(0, getMarkerInfoFromPic(file.data(), unsigned(file.size()), &record));
    EXPECT_EQ(before, record);
    vmFreeMakerNoteParam(&record);
}

// The file comes from a function, so each test builds its own bytes when it runs.
struct PictureErrorCase {
    const char* name;
    std::function<Bytes()> file;
    int code;
};

// Both cases where a length runs past the bytes given produce 5506: the eight-byte buffer's APP1
// field claims 8 bytes from the length field on, but only 4 are there. A zero version byte and a
// note length one short of its data both produce 5508.
const PictureErrorCase kPictureErrors[] = {
    {"NoExif", [] { return cameraFile([](CameraFileSpec& s) { s.damage.omitExif = true; }); }, 5512},
    {"EightBytes", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 8, 'E', 'x'}; }, 5506},
    {"VersionByteZero", [] { return cameraFile([](CameraFileSpec& s) { s.damage.zeroVersionByte = true; }); }, 5508},
    {"DataOneBytePastNote", [] { return cameraFile([](CameraFileSpec& s) { s.damage.makerNoteLengthDelta = -1; }); },
     5508},
    {"NoteRunsPastSegment",
     [] { return cameraFile([](CameraFileSpec& s) { s.damage.makerNoteLengthDelta = 100000000; }); }, 5506},
};

void PrintTo(const PictureErrorCase& c, std::ostream* os) { *os << c.name; }

class PictureErrorTest : public ::testing::TestWithParam<PictureErrorCase> {};

// Every damaged file also leaves the record pointer null.
TEST_P(PictureErrorTest, GivesCodeAndNoRecord) {
    RecordPtr record;
    EXPECT_EQ(GetParam().code, readRecord(GetParam().file(), &record));
    EXPECT_EQ(nullptr, record);
}

INSTANTIATE_TEST_SUITE_P(Damaged, PictureErrorTest, ::testing::ValuesIn(kPictureErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// The record released from first is passed back in, and afterwards the pointer holds a full record
// whose littleChart again has 1000 bytes.
TEST(MakerNoteFromPicture, ReplacesAndFreesAnEarlierRecord) {
    const Bytes file = cameraFile();
    RecordPtr first;
    ASSERT_EQ(0, readRecord(file, &first));
    tagMarkerNote* record = first.release();
    ASSERT_EQ(0, getMarkerInfoFromPic(file.data(), unsigned(file.size()), &record));
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(1000u, record->littleChart.size);
    vmFreeMakerNoteParam(&record);
    EXPECT_EQ(nullptr, record);
}

TEST(MakerNoteForApp, ParsesAnApp1BufferAndRefusesOneWithoutNote) {
    const Bytes file = cameraFile();
    unsigned pos = 0;
    ASSERT_EQ(0, findExifStartPos(file.data(), unsigned(file.size()), &pos));
    // The APP1 length field is big-endian at pos+2 and leaves out the two marker bytes, so a field
    // of 0x0010 gives 18 bytes.
    const unsigned length = (file[pos + 2] << 8 | file[pos + 3]) + 2;
    tagMarkerNote* record = getMarkerInfoForApp(file.data() + pos, length);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(1000u, record->littleChart.size);
    vmFreeMakerNoteParam(&record);
    // Cut to 30 bytes, the buffer no longer holds the whole note, and the result is null.
    EXPECT_EQ(nullptr, getMarkerInfoForApp(file.data() + pos, 30));
}

TEST(FindExifStartPos, FindsTheSegmentAfterOtherBytes) {
    Bytes buf(40, 0);
    const Bytes app1 = {0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0};
    std::copy(app1.begin(), app1.end(), buf.begin() + 17);
    unsigned pos = 0;
    EXPECT_EQ(0, findExifStartPos(buf.data(), unsigned(buf.size()), &pos));
    EXPECT_EQ(17u, pos);
    // 26 bytes end at index 25, one short of the identifier's last zero at 26, and that gives the
    // same 5512 as a file without EXIF.
    EXPECT_EQ(5512, findExifStartPos(buf.data(), 26, &pos));  // identifier cut off
    // With 8 bytes the buffer ends before the marker at 17, which gives 5506 instead.
    EXPECT_EQ(5506, findExifStartPos(buf.data(), 8, &pos));
}

// --- walking the maker note ------------------------------------------------------

// One 12-byte entry at position 4 of a 40-byte buffer: where its data lies
// and whether it lies inside the buffer.
struct EntryCase {
    // size is count times the type's unit in bytes. dataPos is 12, the entry's own value field,
    // when size is at most 4; otherwise it is the offset read from that field.
    const char* name;
    Bytes entry;
    uint64_t size, dataPos;
    bool inside;
};

// Types 1, 2, 3 and 8 give units of 1, 2, 4 and 8 bytes here. 24 + 16 ends at 40, the buffer size,
// so that data is inside, while 25 + 16 = 41 is not. Sizes and positions are 64-bit, so 0xFFFFFFFC
// + 8 and 8 × 0xFFFFFFFF do not wrap, and both count as outside. An unknown type or a zero count
// gives size 0 and is not inside.
const EntryCase kEntryCases[] = {
    {"inline 16-bit", {0, 34, 0, 2, 0, 0, 0, 1, 0xAB, 0xCD, 0, 0}, 2, 12, true},
    {"four bytes inline", {0, 5, 0, 1, 0, 0, 0, 4, 1, 2, 3, 4}, 4, 12, true},
    {"out of line, ending at the end", {0, 33, 0, 8, 0, 0, 0, 2, 0, 0, 0, 24}, 16, 24, true},
    {"out of line, one byte past", {0, 33, 0, 8, 0, 0, 0, 2, 0, 0, 0, 25}, 16, 25, false},
    {"offset near 4 GiB", {0, 33, 0, 3, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFC}, 8, 0xFFFFFFFCu, false},
    {"count near 4 G", {0, 33, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 8ull * 0xFFFFFFFFu, 0, false},
    {"type above 9", {0, 37, 0, 10, 0, 0, 0, 1, 0, 0, 0, 7}, 0, 12, false},
    {"count 0", {0, 31, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 12, false},
};

// Only the low bytes of tag and type are compared, since every high byte in the table is zero.
TEST(DirectoryEntry, DataPositionAndBoundsTable) {
    for (const EntryCase& c : kEntryCases) {
        SCOPED_TRACE(c.name);
        Bytes buf(40, 0);
        std::copy(c.entry.begin(), c.entry.end(), buf.begin() + 4);
        const DirectoryEntry e = readDirectoryEntry(buf.data(), buf.size(), 4);
        EXPECT_EQ(c.entry[1], e.tag);
        EXPECT_EQ(c.entry[3], e.type);
        EXPECT_EQ(c.size, e.size);
        EXPECT_EQ(c.dataPos, e.dataPos);
        EXPECT_EQ(c.inside, e.dataInside);
    }
}

TEST(DirectoryEntry, SearchStopsAtTheFirstEntryPastTheBuffer) {
    // Three entries announced, tags 7, 9, 9; the buffer ends inside the third.
    Bytes buf(2 + 3 * 12, 0);
    buf[3] = 7, buf[15] = 9, buf[27] = 9;
    uint64_t at = 0;
    // With count 3 from position 2 the entries sit at 2, 14 and 26, with their tags' low bytes at
    // 3, 15 and 27. The first tag 9 is the one at 14.
    ASSERT_TRUE(findDirectoryEntry(buf.data(), buf.size(), 2, 3, 9, &at));
    EXPECT_EQ(14u, at);
    // A 25-byte buffer ends before the entry at 14 is complete, since it needs 26, so the search
    // fails without looking past it.
    EXPECT_FALSE(findDirectoryEntry(buf.data(), 25, 2, 3, 9, &at));          // second entry cut off
    EXPECT_FALSE(findDirectoryEntry(buf.data(), buf.size(), 2, 1, 9, &at));  // count ends first
}

// Entries of an unknown type or with zero count are skipped without ending the walk. So tag 37
// leaves exposureMode at 0, and the later tag 31 entry still sets fusionOption to 5.
TEST(MakerNoteWalk, SkipsEntriesOfTypeAboveNineOrCountZero) {
    const Bytes note = noteWith({{37, 10, 1, {0, 0, 0, 7}}, {31, 3, 0, {}}, {31, 3, 1, {0, 0, 0, 5}}});
    tagMarkerNote record{};
    ASSERT_EQ(0, getMarkerInfo(note.data(), unsigned(note.size()), &record));
    EXPECT_EQ(0u, record.exposureMode);
    EXPECT_EQ(5u, record.fusionOption);
}

TEST(MakerNoteWalk, NoteShorterThanOneEntryGives5508) {
    const Bytes note = noteWith({});
    tagMarkerNote record{};
    // A note needs 14 bytes to hold the 2-byte entry count and the one 12-byte version entry; 13
    // bytes give 5508.
    EXPECT_EQ(5508, getMarkerInfo(note.data(), 13, &record));
    EXPECT_EQ(0, getMarkerInfo(note.data(), 14, &record));
}

TEST(MakerNoteWalk, FirstEntryMustBeTheVersionTag) {
    Bytes note = pwtest::encodeMakerNote({{31, 3, 1, {0, 0, 0, 5}}});
    tagMarkerNote record{};
    EXPECT_EQ(5508, getMarkerInfo(note.data(), unsigned(note.size()), &record));
    // The version entry must also carry four units; three give 5508.
    note = pwtest::encodeMakerNote({{0, 9, 3, {1, 0, 0}}});
    EXPECT_EQ(5508, getMarkerInfo(note.data(), unsigned(note.size()), &record));
}

TEST(MakerNoteWalk, InlineFieldTakesOnlyTheUnitsItHolds) {
    // Tag 34 has room for one 16-bit value; tag 37 for one 32-bit value.
    const Bytes note =
        noteWith({{34, 2, 3, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}}, {37, 3, 2, {0, 0, 0, 3, 0, 0, 0, 9}}});
    tagMarkerNote record{};
    ASSERT_EQ(0, getMarkerInfo(note.data(), unsigned(note.size()), &record));
    // Of the three 16-bit units only the first, 0x0102, is kept.
    EXPECT_EQ(0x0102, record.rotationSequence);
    EXPECT_EQ(3u, record.exposureMode);
    // The second 32-bit value, 9, does not spill into the next field.
    EXPECT_EQ(0u, record.keptTag38);
}

TEST(MakerNoteWalk, LaterEntryReplacesEarlierAndTagsFromFiftyAreIgnored) {
    // Both tag 39 entries are read and the second overwrites the first; tags 50 and 60000 cause no
    // error code.
    const Bytes note = noteWith({{39, 1, 6, textWithZero("first")},
                                 {39, 1, 7, textWithZero("second")},
                                 {50, 3, 1, {0, 0, 0, 1}},
                                 {60000, 1, 8, Bytes(8, 0xAA)}});
    // getMarkerInfo fills a record the caller owns; calloc zeroes it so vmFreeMakerNoteParam can
    // release it.
    tagMarkerNote* record = static_cast<tagMarkerNote*>(calloc(1, sizeof(tagMarkerNote)));
    ASSERT_EQ(0, getMarkerInfo(note.data(), unsigned(note.size()), record));
    EXPECT_STREQ("second", reinterpret_cast<char*>(record->wifiName.data));
    vmFreeMakerNoteParam(&record);
}

// withTag49 false drops tag 49 from the note; tag49 and flags are the values written for that tag
// and for lensFlags.
struct GyroCase {
    const char* name;
    bool withTag49;
    uint8_t tag49;
    std::array<uint8_t, 4> flags;
    uint8_t expected;
};

// In these cases the stored state keeps tag 49's value only when that value is 0 or 1 and a lens
// flag byte is nonzero. A missing tag, a value of 5 or all-zero flags give 2.
const GyroCase kGyroCases[] = {
    {"LevelledWithFlag", true, 1, {0, 1, 0, 0}, 1}, {"NotLevelledWithFlag", true, 0, {1, 0, 0, 0}, 0},
    {"AllFlagsZero", true, 1, {0, 0, 0, 0}, 2},     {"StateOutOfRange", true, 5, {0, 1, 0, 0}, 2},
    {"Tag49Missing", false, 1, {0, 1, 0, 0}, 2},
};

void PrintTo(const GyroCase& c, std::ostream* os) { *os << c.name; }

class GyroStateTest : public ::testing::TestWithParam<GyroCase> {};

// The state depends on both tag 49 and lensFlags, so it can only be settled once both have been
// read.
TEST_P(GyroStateTest, DecidedAfterTheWalk) {
    RecordPtr record;
    const GyroCase& c = GetParam();
    ASSERT_EQ(0, readRecord(cameraFile([&](CameraFileSpec& s) {
                                s.maker.gyroCorrectState = c.tag49;
                                s.maker.lensFlags = c.flags;
                                if (!c.withTag49) s.damage.omitMakerTags = {49};
                            }),
                            &record));
    EXPECT_EQ(c.expected, record->gyroCorrectState);
}

INSTANTIATE_TEST_SUITE_P(Cases, GyroStateTest, ::testing::ValuesIn(kGyroCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- value codec -----------------------------------------------------------------

TEST(MakerValueCodec, SignedRationalIsWrittenBigEndian) {
    // Type 8 with one unit of 8 bytes: each 32-bit half of the pair goes out most significant byte
    // first.
    const int32_t half[2] = {1, 2};
    uint8_t out[8] = {};
    ASSERT_EQ(0, MakerValue2Array(out, 8, 1, 8, 8, reinterpret_cast<const uint8_t*>(half)));
    EXPECT_EQ(Bytes({0, 0, 0, 1, 0, 0, 0, 2}), Bytes(out, out + 8));
}

struct CodecCase {
    unsigned short type;
    Bytes bigEndian;
    Bytes host;  // little-endian host
};

// Within each unit the bytes are reversed: types 2, 3 and 7 as whole 2- or 4-byte units, and type
// 4 as two 4-byte halves. Type 1 bytes and type 9 bytes are left as they are.
const CodecCase kCodecCases[] = {
    {1, {1, 2, 3}, {1, 2, 3}},
    {2, {0x12, 0x34, 0xAB, 0xCD}, {0x34, 0x12, 0xCD, 0xAB}},
    {3, {0x01, 0x02, 0x03, 0x04}, {0x04, 0x03, 0x02, 0x01}},
    {7, {0xFF, 0xFF, 0xFF, 0xFE}, {0xFE, 0xFF, 0xFF, 0xFF}},
    {4, {0, 0, 0, 1, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0}},
    {9, {9, 8}, {9, 8}},
};

class CodecTest : public ::testing::TestWithParam<CodecCase> {};

// count is the byte length over the type's unit, for example 8 / 8 = 1 for type 4 and 4 / 2 = 2
// for type 2. The same buffer is read into host order and then written back.
TEST_P(CodecTest, ReadsAndWritesBothWays) {
    const CodecCase& c = GetParam();
    const unsigned unit = MakerType2ByteLen(c.type);
    const unsigned count = unsigned(c.bigEndian.size()) / unit;
    Bytes out(c.bigEndian.size());
    ASSERT_EQ(0, ReadTagInfo(out.data(), c.type, count, unit, unsigned(out.size()), c.bigEndian.data()));
    EXPECT_EQ(c.host, out);
    ASSERT_EQ(0, MakerValue2Array(out.data(), c.type, count, unit, unsigned(out.size()), c.host.data()));
    EXPECT_EQ(c.bigEndian, out);
}

INSTANTIATE_TEST_SUITE_P(Types, CodecTest, ::testing::ValuesIn(kCodecCases));

// size must equal count times unit, and unit must match the type (type 3 wants 4). An unknown type
// has unit 0, and MakerValue2Array answers it with 5510 rather than 5507.
TEST(MakerValueCodec, RefusesEmptyMismatchedOrUnwritableValues) {
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(5507, ReadTagInfo(buf, 3, 0, 4, 4, buf));
    EXPECT_EQ(5507, ReadTagInfo(buf, 3, 1, 4, 0, buf));
    EXPECT_EQ(5507, ReadTagInfo(buf, 3, 1, 4, 4, nullptr));
    EXPECT_EQ(5507, ReadTagInfo(buf, 3, 2, 4, 4, buf));  // size is not count x unit
    EXPECT_EQ(5507, ReadTagInfo(buf, 3, 1, 2, 2, buf));  // unit is not the type's
    EXPECT_EQ(5510, MakerValue2Array(buf, 10, 1, 4, 4, buf));
    EXPECT_EQ(5507, MakerValue2Array(buf, 3, 0, 4, 4, buf));
    EXPECT_EQ(0u, MakerType2ByteLen(10));
    EXPECT_EQ(8u, MakerType2ByteLen(8));
}

// --- whole-file reading --------------------------------------------------------------

TEST(ReadFileToStr, ReadsWholeFileAndReportsMissingOne) {
    // readFileToStr allocates the buffer and the caller frees it. The zero bytes in the content
    // show that the length comes from len, not from a terminator. A missing file gives 5500 and
    // resets both outputs.
    pwtest::TempDir dir;
    const Bytes content = {0, 1, 2, 0xFF, 0xD8};
    pwtest::writeFileBytes(dir.file("a.bin"), content);
    unsigned char* data = nullptr;
    unsigned len = 0;
    ASSERT_EQ(0, readFileToStr(dir.file("a.bin").c_str(), &data, &len));
    EXPECT_EQ(content, Bytes(data, data + len));
    free(data);
    EXPECT_EQ(5500, readFileToStr(dir.file("missing.bin").c_str(), &data, &len));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, len);
}

}  // namespace
