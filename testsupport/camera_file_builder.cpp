// Builds merged camera files the way the camera writes them (see header).
#include "testsupport/camera_file_builder.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "imagecore/jpeg_encode.h"
#include "imagecore/strict_decode.h"

namespace pwtest {
namespace {

// Masking key of embedded marker pairs.
const uint8_t kKey[2] = {0x71, 0x3D};

// Maker value types the builder writes.
enum : uint16_t { kByteText = 1, kShort = 2, kLong = 3, kBlock = 5, kSRational = 8, kVersion = 9 };

// EXIF (TIFF) types.
enum : uint16_t {
    kTiffByte = 1,
    kTiffAscii = 2,
    kTiffShort = 3,
    kTiffLong = 4,
    kTiffRational = 5,
    kTiffUndefined = 7,
    kTiffSRational = 10
};

// Writes the low 16 bits of v big-endian; higher bits are dropped.
void putBe16(Bytes* out, uint32_t v) {
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v));
}

// Big-endian 32 bits, built from two 16-bit halves, high half first.
void putBe32(Bytes* out, uint32_t v) {
    putBe16(out, v >> 16);
    putBe16(out, v & 0xFFFF);
}

// Overwrites four bytes in place, big-endian; pos + 3 must already lie inside the buffer.
void setBe32(Bytes* out, size_t pos, uint32_t v) {
    (*out)[pos] = uint8_t(v >> 24);
    (*out)[pos + 1] = uint8_t(v >> 16);
    (*out)[pos + 2] = uint8_t(v >> 8);
    (*out)[pos + 3] = uint8_t(v);
}

// Each value becomes four big-endian bytes, so three values give 12 bytes.
template <typename Range>
Bytes be32s(const Range& values) {
    Bytes out;
    for (uint32_t v : values) putBe32(&out, v);
    return out;
}

// Each value is narrowed to 16 bits and written as two big-endian bytes.
template <typename Range>
Bytes be16s(const Range& values) {
    Bytes out;
    for (uint16_t v : values) putBe16(&out, v);
    return out;
}

// Each rational is a 32-bit numerator followed by a 32-bit denominator. Negative signed values
// pass through the uint32_t cast as two's complement, so -10 is written as FF FF FF F6.
template <typename Range>
Bytes rationals(const Range& values) {
    Bytes out;
    for (const Rational& r : values) {
        putBe32(&out, uint32_t(r.numerator));
        putBe32(&out, uint32_t(r.denominator));
    }
    return out;
}

// The trailing NUL is part of the data and of the count: "Trip" becomes 5 bytes.
Bytes textBytes(const std::string& text) {
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// Standard base64 with '=' padding. A 2-byte tail still fills a third character and pads only the
// fourth, and a 1-byte tail pads the last two.
std::string base64(const std::string& in) {
    static const char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = uint8_t(in[i]) << 16;
        if (i + 1 < in.size()) v |= uint8_t(in[i + 1]) << 8;
        if (i + 2 < in.size()) v |= uint8_t(in[i + 2]);
        out += kTable[(v >> 18) & 63];
        out += kTable[(v >> 12) & 63];
        out += i + 1 < in.size() ? kTable[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kTable[v & 63] : '=';
    }
    return out;
}

// --- TIFF / EXIF -----------------------------------------------------------

TiffEntry asciiEntry(uint16_t tag, const std::string& text) {
    Bytes data = textBytes(text);
    return {tag, kTiffAscii, uint32_t(data.size()), data};
}

// The type is passed in, so one helper serves both unsigned and signed rationals.
TiffEntry rationalEntry(uint16_t tag, uint16_t type, const Rational& r) {
    return {tag, type, 1, rationals(std::array<Rational, 1>{r})};
}

TiffEntry longEntry(uint16_t tag, uint32_t v) { return {tag, kTiffLong, 1, be32s(std::array<uint32_t, 1>{v})}; }

// Must match writeIfd's layout byte for byte: a 2-byte count, 12 bytes per entry and a 4-byte next
// pointer, plus any value longer than 4 bytes padded to even length. For example, 3 entries with
// one 7-byte string give 2 + 36 + 4 + 8 = 50.
size_t ifdSize(const Ifd& ifd) {
    size_t size = 2 + ifd.size() * 12 + 4;
    for (const TiffEntry& e : ifd)
        if (e.data.size() > 4) size += e.data.size() + (e.data.size() & 1);
    return size;
}

// Replaces every entry with the tag by a one-value LONG; with no such entry nothing changes, which
// is what happens to the GPS pointer when there is no GPS directory.
void setPointer(Ifd* ifd, uint16_t tag, uint32_t value) {
    for (TiffEntry& e : *ifd)
        if (e.tag == tag) e = longEntry(tag, value);
}

// Appends an IFD placed at TIFF offset `at` (== tiff->size()).
void writeIfd(Bytes* tiff, const Ifd& ifd, uint32_t next) {
    // Offsets are relative to the TIFF header because the buffer starts with it. Out-of-line data
    // starts right after the entry table and the next pointer.
    const uint32_t at = uint32_t(tiff->size());
    uint32_t data = at + uint32_t(2 + ifd.size() * 12 + 4);
    Bytes outOfLine;
    putBe16(tiff, uint32_t(ifd.size()));
    for (const TiffEntry& e : ifd) {
        putBe16(tiff, e.tag);
        putBe16(tiff, e.type);
        putBe32(tiff, e.count);
        // Values of up to 4 bytes sit in the entry itself, left-justified and padded with zeros.
        if (e.data.size() <= 4) {
            Bytes value = e.data;
            value.resize(4, 0);
            tiff->insert(tiff->end(), value.begin(), value.end());
        } else {
            putBe32(tiff, data + uint32_t(outOfLine.size()));
            outOfLine.insert(outOfLine.end(), e.data.begin(), e.data.end());
            // The pad byte keeps the next value at an even offset, matching the size ifdSize
            // counted.
            if (e.data.size() & 1) outOfLine.push_back(0);
        }
    }
    // The next-directory offset follows the entries, and the out-of-line data comes after it.
    putBe32(tiff, next);
    tiff->insert(tiff->end(), outOfLine.begin(), outOfLine.end());
}

// The standard TIFF tags that point to the Exif and GPS directories.
const uint16_t kExifPointer = 0x8769;
const uint16_t kGpsPointer = 0x8825;

}  // namespace

// The TIFF body is laid out as an 8-byte header, IFD0, the Exif directory, an optional GPS
// directory, and, when a thumbnail is given, IFD1 followed by the thumbnail. Pointer entries are
// added with value 0 before any size is measured, so ifdSize counts them; they are then patched to
// the real offsets.
Bytes exifSegment(Ifd ifd0, const Ifd& exif, const Ifd& gps, const Bytes& thumbnail) {
    const bool hasGps = !gps.empty();
    ifd0.push_back(longEntry(kExifPointer, 0));
    if (hasGps) ifd0.push_back(longEntry(kGpsPointer, 0));
    // IFD0 starts right after the 8-byte header.
    const uint32_t ifd0At = 8;
    const uint32_t exifAt = ifd0At + uint32_t(ifdSize(ifd0));
    const uint32_t gpsAt = exifAt + uint32_t(ifdSize(exif));
    const uint32_t ifd1At = gpsAt + uint32_t(hasGps ? ifdSize(gps) : 0);
    setPointer(&ifd0, kExifPointer, exifAt);
    setPointer(&ifd0, kGpsPointer, gpsAt);
    Ifd ifd1;
    if (!thumbnail.empty()) {
        // Compression 6 (JPEG) plus the thumbnail's offset and length tags. The thumbnail lies
        // directly after IFD1, so its offset is ifd1At plus IFD1's own size.
        ifd1 = {{0x0103, kTiffShort, 1, {0, 6}}, longEntry(0x0201, 0), longEntry(0x0202, uint32_t(thumbnail.size()))};
        setPointer(&ifd1, 0x0201, ifd1At + uint32_t(ifdSize(ifd1)));
    }
    // Big-endian "MM" byte order, the value 42, and IFD0 at offset 8.
    Bytes tiff = {'M', 'M', 0, 0x2A, 0, 0, 0, 8};
    writeIfd(&tiff, ifd0, thumbnail.empty() ? 0 : ifd1At);
    writeIfd(&tiff, exif, 0);
    if (hasGps) writeIfd(&tiff, gps, 0);
    if (!thumbnail.empty()) {
        writeIfd(&tiff, ifd1, 0);
        tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
    }
    // The APP1 length counts its own 2 bytes, the 6-byte "Exif" header and the TIFF body, but not
    // the marker. It is a 16-bit field, so a large thumbnail can make this throw.
    const size_t length = 2 + 6 + tiff.size();
    if (length > 0xFFFF) throw std::runtime_error("EXIF segment longer than 65535 bytes");
    Bytes app1 = {0xFF, 0xE1};
    putBe16(&app1, uint32_t(length));
    app1.insert(app1.end(), {'E', 'x', 'i', 'f', 0, 0});
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    return app1;
}

namespace {

// The JPEG with `app1` right after its SOI, or after its leading APP0
// segment when `afterApp0` is set and there is one.
Bytes withApp1(const Bytes& jpeg, const Bytes& app1, bool afterApp0 = false) {
    // The input must start with SOI (FF D8).
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        throw std::runtime_error("lens picture is not a JPEG stream");
    size_t at = 2;
    // An APP0 segment's length includes its own 2 length bytes, so the insert point is 4 + length:
    // a 16-byte APP0 puts APP1 at 20. It is clamped to the stream size.
    if (afterApp0 && jpeg.size() >= 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0)
        at = std::min(jpeg.size(), 4 + size_t((jpeg[4] << 8) | jpeg[5]));
    Bytes out;
    out.reserve(jpeg.size() + app1.size());
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + std::ptrdiff_t(at));
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(at), jpeg.end());
    return out;
}

Bytes lensPictureWithExif(const Bytes& jpeg, const Bytes& thumbnail, const LensExif& exif) {
    // IFD0 holds the make, model and software text; the Exif directory holds exposure time,
    // f-number, ISO, Exif version and exposure bias. There is no GPS directory, and the thumbnail
    // goes into IFD1.
    Ifd ifd0 = {asciiEntry(0x010F, "Parvex"), asciiEntry(0x0110, "PV-4L"), asciiEntry(0x0131, exif.software)};
    Ifd exifIfd = {rationalEntry(0x829A, kTiffRational, exif.exposureTime),
                   rationalEntry(0x829D, kTiffRational, exif.fNumber),
                   {0x8827, kTiffShort, 1, be16s(std::array<uint16_t, 1>{exif.iso})},
                   {0x9000, kTiffUndefined, 4, {'0', '2', '3', '0'}},
                   rationalEntry(0x9204, kTiffSRational, exif.exposureBias)};
    return withApp1(jpeg, exifSegment(ifd0, exifIfd, {}, thumbnail));
}

// Appends an ASCII entry unless the text is empty.
void addText(Ifd* ifd, uint16_t tag, const std::string& text) {
    if (!text.empty()) ifd->push_back(asciiEntry(tag, text));
}

// Text tags are written only when non-empty, and orientation only when non-zero.
Bytes primaryExif(const Bytes& makerNote, const PrimaryExifFields& fields, const CameraFileDamage& damage) {
    Ifd ifd0;
    addText(&ifd0, 0x010E, fields.imageDescription);
    addText(&ifd0, 0x010F, fields.make);
    addText(&ifd0, 0x0110, fields.model);
    if (fields.orientation != 0)
        ifd0.push_back({0x0112, kTiffShort, 1, be16s(std::array<uint16_t, 1>{fields.orientation})});
    addText(&ifd0, 0x0131, fields.software);
    addText(&ifd0, 0x0132, fields.dateTime);
    Ifd exif = {{0x9000, kTiffUndefined, 4, {'0', '2', '3', '0'}}};
    addText(&exif, 0x9003, fields.dateTimeOriginal);
    if (!damage.omitMakerNote) {
        // The count is computed in int64_t so a negative delta works. The data is always the full
        // note, so any non-zero delta makes the count disagree with the stored bytes.
        const uint32_t count = uint32_t(int64_t(makerNote.size()) + damage.makerNoteLengthDelta);
        exif.push_back({0x927C, kTiffUndefined, count, makerNote});
    }
    const Ifd allGps = {{0x0000, kTiffByte, 4, {2, 2, 0, 0}},
                        {0x0001, kTiffAscii, 2, {'N', 0}},
                        {0x0002, kTiffRational, 3, rationals(fields.latitude)},
                        {0x0003, kTiffAscii, 2, {'E', 0}},
                        {0x0004, kTiffRational, 3, rationals(fields.longitude)},
                        {0x0005, kTiffByte, 1, {0}},
                        rationalEntry(0x0006, kTiffRational, fields.altitude)};
    // Keeps the first gpsEntries of the seven GPS entries, clamped to [0, 7]. Zero leaves gps
    // empty, so exifSegment writes neither a GPS directory nor its pointer.
    const Ifd gps(allGps.begin(), allGps.begin() + std::clamp(fields.gpsEntries, 0, int(allGps.size())));
    return exifSegment(ifd0, exif, gps, {});
}

// --- Trailer -----------------------------------------------------------------

// Masks the marker pairs of a JPEG stream: SOI, every segment marker up to
// and with SOS (segments jumped by their length), and the final EOI.
// Appends each position plus `base`.
void maskStream(Bytes* stream, uint32_t base, std::vector<uint32_t>* positions) {
    // SOI at 0 is masked unconditionally. Then each segment's 16-bit length at p+2 leads to the
    // next marker, and the walk stops after masking SOS, because entropy-coded data follows, or at
    // a byte that is not FF, or when fewer than 4 bytes remain. Recorded positions are p + base.
    Bytes& s = *stream;
    auto mask = [&](size_t p) {
        s[p] ^= kKey[0];
        s[p + 1] ^= kKey[1];
        positions->push_back(base + uint32_t(p));
    };
    size_t p = 0;
    mask(p);
    p = 2;
    while (p + 3 < s.size() && s[p] == 0xFF) {
        const uint8_t marker = s[p + 1];
        const size_t next = p + 2 + ((s[p + 2] << 8) | s[p + 3]);
        mask(p);
        if (marker == 0xDA) break;
        p = next;
    }
    // EOI is masked only when the stream really ends with FF D9.
    if (s.size() >= 4 && s[s.size() - 2] == 0xFF && s[s.size() - 1] == 0xD9) mask(s.size() - 2);
}

MakerEntry u32Entry(uint16_t tag, const std::vector<uint32_t>& values) {
    return {tag, kLong, uint32_t(values.size()), be32s(values)};
}

// The directory follows a 2-byte marker, so offsetBase 2 makes its out-of-line offsets relative to
// the marker's first byte.
Bytes trailerDirectory(const std::vector<MakerEntry>& entries) {
    Bytes dir = {0xFF, 0xEB};
    const Bytes body = encodeDirectory(entries, 2);
    dir.insert(dir.end(), body.begin(), body.end());
    return dir;
}

// Appends the merge trailer to `file` and fills the built pictures.
void appendTrailer(const CameraFileSpec& spec, BuiltCameraFile* built) {
    const CameraFileDamage& damage = spec.damage;
    Bytes& file = built->bytes;
    const uint32_t trailer = uint32_t(file.size());
    built->trailerPos = trailer;
    Bytes body = {0xFF, 0xEA};
    std::vector<uint32_t> offsets, sizes, thumbOffsets, thumbSizes, positions, thumbMasks;
    // The base and offset are taken before insertion, so mask positions and offsets all count from
    // the trailer's FF EA.
    auto append = [&](const Bytes& picture, std::vector<uint32_t>* offs, std::vector<uint32_t>* lens) {
        Bytes masked = picture;
        maskStream(&masked, uint32_t(body.size()), &positions);
        offs->push_back(uint32_t(body.size()));
        lens->push_back(uint32_t(masked.size()));
        body.insert(body.end(), masked.begin(), masked.end());
    };
    for (const Bytes& p : built->lensPictures) append(p, &offsets, &sizes);
    for (const Bytes& t : built->thumbnails) {
        const size_t before = positions.size();
        append(t, &thumbOffsets, &thumbSizes);
        // Records how many marker pairs each thumbnail added; lens pictures get no per-picture
        // count.
        thumbMasks.push_back(uint32_t(positions.size() - before));
    }
    const uint32_t n = uint32_t(built->lensPictures.size());
    uint32_t total = 0;
    // Sums only the lens picture sizes, not the thumbnails.
    for (uint32_t s : sizes) total += s;
    // Pushes the chosen picture's offset 0x01000000 bytes further on; at() throws if the index is
    // out of range.
    if (damage.picturePastEnd >= 0) offsets.at(size_t(damage.picturePastEnd)) += 0x01000000;
    // A negative announcedPictureCount means the real picture count is announced.
    const uint32_t announced = damage.announcedPictureCount >= 0 ? uint32_t(damage.announcedPictureCount) : n;
    std::vector<MakerEntry> entries = {
        {0, kVersion, 2, {damage.trailerVersion[0], damage.trailerVersion[1]}},
        u32Entry(1, {announced}),
        u32Entry(2, {total}),
        u32Entry(3, offsets),
        u32Entry(4, sizes),
        u32Entry(5, thumbOffsets),
        u32Entry(6, thumbSizes),
        u32Entry(7, positions),
        u32Entry(8, {uint32_t(positions.size())}),
        u32Entry(12, thumbMasks),
    };
    // Both flags reuse tag 14: one with type 12, which the builder writes nowhere else, and one
    // LONG with count zero; setting both gives two tag-14 entries.
    if (damage.addType12Entry) entries.push_back({14, 12, 1, {0, 0, 0, 1}});
    if (damage.addZeroCountEntry) entries.push_back({14, kLong, 0, {}});
    const uint32_t directory = uint32_t(body.size());
    const Bytes dir = trailerDirectory(entries);
    body.insert(body.end(), dir.begin(), dir.end());
    // The first word is the trailer-relative offset of that word itself, or 0 under
    // zeroTrailerDistance. The second is the directory length plus 4: a 130-byte directory gives
    // 134.
    const uint32_t a = damage.zeroTrailerDistance ? 0 : uint32_t(body.size());
    putBe32(&body, a);
    putBe32(&body, uint32_t(body.size()) - directory);
    // End marker FF EC, or two zero bytes under omitEndMarker.
    body.push_back(damage.omitEndMarker ? 0x00 : 0xFF);
    body.push_back(damage.omitEndMarker ? 0x00 : 0xEC);
    file.insert(file.end(), body.begin(), body.end());
}

Bytes defaultPrimaryJpeg() { return encodeJpeg(patternPicture(99, 256, 128), 85); }

}  // namespace

// Resizes to a fixed 160×120 with area interpolation, whatever the source aspect ratio, and
// encodes at quality 80.
Bytes makeThumbnail(const Bytes& jpeg) {
    const cv::Mat picture = decodeColourPicture(jpeg.data(), jpeg.size());
    if (picture.empty()) throw std::runtime_error("lens picture cannot be decoded");
    cv::Mat small;
    cv::resize(picture, small, cv::Size(160, 120), 0, 0, cv::INTER_AREA);
    return encodeJpeg(small, 80);
}

// Fills fields with distinct values so a test can tell which tag survived. littleChart byte i is
// (i*7+3) % 251, so byte 2 is 17. Kept arrays hold tag×100 plus index, so keptTags13to15[1][4] is
// 1404. Lens angles are (lens*90+k)/(1+k), and attitudes are -(lens*10+k)/3.
MakerNoteFields::MakerNoteFields() {
    softwareVersion.resize(32);
    for (size_t i = 0; i < softwareVersion.size(); ++i) softwareVersion[i] = uint8_t(i + 1);
    littleChart.resize(1000);
    for (size_t i = 0; i < littleChart.size(); ++i) littleChart[i] = uint8_t((i * 7 + 3) % 251);
    photoInfo = makePhotoInfoJson("Trip", "IMG_0001");
    for (size_t i = 0; i < keptTag10.size(); ++i) keptTag10[i] = uint32_t(1000 + i);
    for (size_t i = 0; i < keptTag11.size(); ++i) keptTag11[i] = uint32_t(1100 + i);
    for (size_t t = 0; t < keptTags13to15.size(); ++t)
        for (size_t i = 0; i < 5; ++i) keptTags13to15[t][i] = uint32_t((13 + t) * 100 + i);
    for (size_t t = 0; t < keptTags17to20.size(); ++t)
        for (size_t i = 0; i < 5; ++i) keptTags17to20[t][i] = uint32_t((17 + t) * 100 + i);
    for (size_t i = 0; i < keptTag21.size(); ++i) keptTag21[i] = uint32_t(2100 + i);
    for (size_t i = 0; i < keptTag22.size(); ++i) keptTag22[i] = uint32_t(2200 + i);
    for (size_t t = 0; t < keptTags23to30.size(); ++t)
        for (size_t i = 0; i < 4; ++i) keptTags23to30[t][i] = uint32_t((23 + t) * 100 + i);
    for (int lens = 0; lens < 4; ++lens) {
        for (int k = 0; k < 3; ++k) lensEulerAngles[lens][k] = {lens * 90 + k, 1 + k};
        for (int k = 0; k < 4; ++k) lensAttitudeData[lens][k] = {-(lens * 10 + k), 3};
    }
}

// The inner JSON is base64-encoded and wrapped as the value of "_photoInfo"; album and photo are
// inserted as they are.
std::string makePhotoInfoJson(const std::string& album, const std::string& photo) {
    const std::string inner = "{\"album\":\"" + album + "\",\"photo\":\"" + photo + "\"}";
    return "{\"_photoInfo\":\"" + base64(inner) + "\"}";
}

// Produces tags 0 to 49, each once and in ascending order; the runs 13–15, 17–20 and 23–30 come
// from arrays. Per-lens angles and attitudes are flattened lens by lens into single
// signed-rational lists of 12 and 16 values.
std::vector<MakerEntry> makerNoteEntries(const MakerNoteFields& f) {
    auto text = [](uint16_t tag, const std::string& s) {
        Bytes data = textBytes(s);
        return MakerEntry{tag, kByteText, uint32_t(data.size()), data};
    };
    auto block = [](uint16_t tag, const Bytes& b) { return MakerEntry{tag, kBlock, uint32_t(b.size()), b}; };
    auto longs = [](uint16_t tag, const auto& values) {
        return MakerEntry{tag, kLong, uint32_t(values.size()), be32s(values)};
    };
    auto shorts = [](uint16_t tag, const auto& values) {
        return MakerEntry{tag, kShort, uint32_t(values.size()), be16s(values)};
    };
    auto srationals = [](uint16_t tag, const auto& values) {
        return MakerEntry{tag, kSRational, uint32_t(values.size()), rationals(values)};
    };
    auto one = [](uint16_t tag, uint8_t v) { return MakerEntry{tag, kByteText, 1, {v}}; };
    std::vector<MakerEntry> e;
    e.push_back({0, kVersion, 4, Bytes(f.version.begin(), f.version.end())});
    e.push_back(text(1, f.keptTag1));
    e.push_back(text(2, f.firmwareVersion));
    e.push_back(text(3, f.keptTag3));
    e.push_back(text(4, f.keptTag4));
    e.push_back(block(5, f.softwareVersion));
    e.push_back(shorts(6, std::array<uint16_t, 1>{f.keptTag6}));
    e.push_back(longs(7, f.keptTag7));
    e.push_back(longs(8, f.keptTag8));
    e.push_back(shorts(9, std::array<uint16_t, 1>{f.keptTag9}));
    e.push_back(longs(10, f.keptTag10));
    e.push_back(longs(11, f.keptTag11));
    e.push_back(longs(12, f.exposure));
    for (uint16_t t = 0; t < 3; ++t) e.push_back(longs(13 + t, f.keptTags13to15[t]));
    e.push_back(longs(16, f.isoInfo));
    for (uint16_t t = 0; t < 4; ++t) e.push_back(longs(17 + t, f.keptTags17to20[t]));
    e.push_back(longs(21, f.keptTag21));
    e.push_back(longs(22, f.keptTag22));
    for (uint16_t t = 0; t < 8; ++t) e.push_back(longs(23 + t, f.keptTags23to30[t]));
    e.push_back(longs(31, std::array<uint32_t, 1>{f.fusionOption}));
    e.push_back(longs(32, std::array<uint32_t, 1>{f.keptTag32}));
    e.push_back(srationals(33, f.eulerAngles));
    e.push_back(shorts(34, std::array<uint16_t, 1>{f.rotationSequence}));
    e.push_back(shorts(35, f.logoPosition));
    e.push_back(srationals(36, f.attitudeData));
    e.push_back(longs(37, std::array<uint32_t, 1>{f.exposureMode}));
    e.push_back(longs(38, std::array<uint32_t, 1>{f.keptTag38}));
    e.push_back(text(39, f.wifiName));
    e.push_back(block(40, f.keptTag40));
    e.push_back(block(41, f.littleChart));
    e.push_back(text(42, f.photoInfo));
    std::vector<Rational> lensEuler, lensAttitude;
    for (const auto& lens : f.lensEulerAngles) lensEuler.insert(lensEuler.end(), lens.begin(), lens.end());
    for (const auto& lens : f.lensAttitudeData) lensAttitude.insert(lensAttitude.end(), lens.begin(), lens.end());
    e.push_back(srationals(43, lensEuler));
    e.push_back(shorts(44, f.lensRotationSequence));
    e.push_back(srationals(45, lensAttitude));
    e.push_back({46, kByteText, 4, Bytes(f.lensFlags.begin(), f.lensFlags.end())});
    e.push_back(one(47, f.keptTag47));
    e.push_back(one(48, f.keptTag48));
    e.push_back(one(49, f.gyroCorrectState));
    return e;
}

// The layout is a 2-byte count, 12-byte entries, then out-of-line data. Unlike writeIfd there is
// no next pointer and no even padding. With 3 entries, the first out-of-line value lies at
// offsetBase + 38.
Bytes encodeDirectory(const std::vector<MakerEntry>& entries, uint32_t offsetBase) {
    Bytes head, data;
    putBe16(&head, uint32_t(entries.size()));
    const uint32_t dataStart = uint32_t(2 + entries.size() * 12);
    for (const MakerEntry& e : entries) {
        putBe16(&head, e.tag);
        putBe16(&head, e.type);
        putBe32(&head, e.count);
        if (e.data.size() <= 4) {
            Bytes value = e.data;
            value.resize(4, 0);
            head.insert(head.end(), value.begin(), value.end());
        } else {
            putBe32(&head, offsetBase + dataStart + uint32_t(data.size()));
            data.insert(data.end(), e.data.begin(), e.data.end());
        }
    }
    head.insert(head.end(), data.begin(), data.end());
    return head;
}

// Offsets count from the note's first byte.
Bytes encodeMakerNote(const std::vector<MakerEntry>& entries) { return encodeDirectory(entries, 0); }

// Each lens picture takes the given thumbnail and EXIF or generated defaults. Tags listed in
// omitMakerTags are dropped, and zeroVersionByte zeroes the first byte of the first kept entry.
// The maker note is found by searching for its first 16 bytes. The trailer is appended last, after
// the search, so the search never sees it.
BuiltCameraFile buildCameraFile(const CameraFileSpec& spec) {
    BuiltCameraFile built;
    const size_t n = spec.lensPictures.size();
    for (size_t i = 0; i < n; ++i) {
        const Bytes thumb = i < spec.thumbnails.size() ? spec.thumbnails[i] : makeThumbnail(spec.lensPictures[i]);
        const LensExif exif = i < spec.lensExif.size() ? spec.lensExif[i] : LensExif();
        built.thumbnails.push_back(thumb);
        built.lensPictures.push_back(lensPictureWithExif(spec.lensPictures[i], thumb, exif));
    }
    std::vector<MakerEntry> entries;
    for (const MakerEntry& e : makerNoteEntries(spec.maker)) {
        bool omitted = false;
        for (uint16_t tag : spec.damage.omitMakerTags) omitted = omitted || tag == e.tag;
        if (!omitted) entries.push_back(e);
    }
    if (spec.damage.zeroVersionByte) entries.front().data[0] = 0;
    const Bytes note = encodeMakerNote(entries);
    const Bytes primary = spec.primaryJpeg.empty() ? defaultPrimaryJpeg() : spec.primaryJpeg;
    if (spec.damage.omitExif) {
        built.bytes = primary;
    } else {
        const Bytes app1 = primaryExif(note, spec.primaryExif, spec.damage);
        built.bytes = withApp1(primary, app1, spec.primaryExif.app1AfterApp0);
        const std::string needle(note.begin(), note.begin() + 16);
        // Covers the stream with APP1 inserted, except its last 2 bytes.
        const size_t headSize = std::min(built.bytes.size(), primary.size() - 2 + app1.size());
        const std::string head(built.bytes.begin(), built.bytes.begin() + std::ptrdiff_t(headSize));
        built.makerNotePos = uint32_t(head.find(needle));
        built.makerNoteLen = uint32_t(note.size());
    }
    appendTrailer(spec, &built);
    return built;
}

// Turns on all seven GPS entries, orientation 1 and APP1 placement after APP0.
PrimaryExifFields completePrimaryExif(const std::string& make, const std::string& model) {
    PrimaryExifFields fields;
    fields.imageDescription = "360 shot";
    fields.make = make;
    fields.model = model;
    fields.orientation = 1;
    fields.gpsEntries = 7;
    fields.app1AfterApp0 = true;
    return fields;
}

BuiltCameraFile writeCameraFile(const CameraFileSpec& spec, const std::string& path) {
    BuiltCameraFile built = buildCameraFile(spec);
    writeFileBytes(path, built.bytes);
    return built;
}

Bytes encodeJpeg(const cv::Mat& picture, int quality) {
    // Colour pictures go through the library's encoder, which gives OpenCV's
    // bytes without loading OpenCV's codec library (and the hundred libraries
    // under it) into the case that builds a camera file.
    Bytes out;
    // CV_8UC3 pictures use encodeBgrJpeg; other types, such as grey, fall back to cv::imencode.
    const bool encoded = picture.type() == CV_8UC3
                             ? encodeBgrJpeg(picture, quality, out)
                             : cv::imencode(".jpg", picture, out, {cv::IMWRITE_JPEG_QUALITY, quality});
    if (!encoded) throw std::runtime_error("JPEG encoding failed");
    return out;
}

// The first channel ramps with x, the second with y, and the third mixes the index with x^y, so
// pictures with different indices differ. The circle's radius is min(width, height)/(3 + index%4):
// 42 for a 256×128 picture with index 0.
cv::Mat patternPicture(int index, int width, int height) {
    cv::Mat picture(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        cv::Vec3b* row = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x)
            row[x] =
                cv::Vec3b(uint8_t(x * 255 / width), uint8_t(y * 255 / height), uint8_t((index * 53 + (x ^ y)) & 0xFF));
    }
    cv::circle(picture, {width / 2, height / 2}, std::min(width, height) / (3 + index % 4),
               cv::Scalar(255 - index * 10, index * 20, 128), 3);
    return picture;
}

// Over i % 3 the exposure cycles 1/120, 1/240, 1/480, ISO 100, 200, 300, and bias 0/10, -10/10,
// -20/10. Exposure mode is 3 only for exactly 8 pictures.
CameraFileSpec sampleCameraFileSpec(int pictureCount, int width, int height) {
    CameraFileSpec spec;
    for (int i = 0; i < pictureCount; ++i) {
        spec.lensPictures.push_back(encodeJpeg(patternPicture(i, width, height)));
        LensExif exif;
        exif.exposureTime = {1, 120 << (i % 3)};
        exif.iso = uint16_t(100 + 100 * (i % 3));
        exif.exposureBias = {-(i % 3) * 10, 10};
        spec.lensExif.push_back(exif);
    }
    spec.maker.exposureMode = pictureCount == 8 ? 3 : 0;
    return spec;
}

Bytes readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 36-byte record of little-endian int32 values: width at 0, height at 4, centre x and y at 24
// and 28, radius at 32; bytes 8 to 23 stay zero. A width of 640 is stored as 80 02 00 00.
Bytes lensCircleRecord(int width, int height, int centreX, int centreY, int radius) {
    Bytes record(36, 0);
    const auto put = [&](size_t at, int32_t v) {
        for (size_t i = 0; i < 4; ++i) record[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    };
    put(0, width);
    put(4, height);
    put(24, centreX);
    put(28, centreY);
    put(32, radius);
    return record;
}

// Writes to path + ".part" and renames it over path. The inner block closes the stream before the
// rename.
void writeFileBytes(const std::string& path, const Bytes& bytes) {
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename to " + path);
}

}  // namespace pwtest
