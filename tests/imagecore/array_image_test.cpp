/*
 * Tests the temp-file store for _ArrayImage records. Each fixture test points the process-wide
 * temp folder at a fresh directory, writes records or a headerless final picture through the
 * slot-numbered writers, and then checks the exact bytes on disk, the values read back and which
 * files remain. A record file is an 8-byte little-endian width and height followed by
 * width*height*3 pixel bytes. Refused reads return 1314 and leave the caller's record as it was,
 * which the sentinel helpers check. Deletion order is watched through inotify, and a last test
 * covers the global folder settings, the debug switch and the debug list.
 */
#include "imagecore/array_image.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/stitching_settings.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;

// Emits v least significant byte first, through an unsigned cast so negative values keep their
// two's-complement bits: 4 gives {4, 0, 0, 0} and -2 gives {0xFE, 0xFF, 0xFF, 0xFF}.
Bytes littleEndian32(int32_t v) {
    Bytes b(4);
    for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
    return b;
}

// The record header is width then height, each four little-endian bytes, so headerOf(4, 2) is
// {4,0,0,0,2,0,0,0}.
Bytes headerOf(int32_t width, int32_t height) {
    Bytes b = littleEndian32(width);
    const Bytes h = littleEndian32(height);
    b.insert(b.end(), h.begin(), h.end());
    return b;
}

// A record that a failed read must leave as it is.
_ArrayImage sentinelRecord() {
    // The static gives a non-null address that is the same on every call, so expectSentinel can
    // compare data pointers directly.
    static unsigned char marker;
    return _ArrayImage{77, 55, &marker};
}

// Compares all three fields against a fresh sentinel; a matching data pointer means no buffer was
// assigned to the record.
void expectSentinel(const _ArrayImage& a) {
    const _ArrayImage s = sentinelRecord();
    EXPECT_EQ(a.width, s.width);
    EXPECT_EQ(a.height, s.height);
    EXPECT_EQ(a.data, s.data);
}

/* A fresh temp folder set as the process's temp-file folder for one test. */
class ScalerViewsTempFiles : public ::testing::Test {
protected:
    // dir_.folder() ends with a separator, and the writers join bare names such as Temp7.arrayData
    // onto it, so files land directly in the test directory.
    void SetUp() override { OfferAFolderForProgramUse_LIMITMEMORYcore(dir_.folder().c_str()); }
    // Emptying the setting stops later tests from inheriting a folder that is about to be removed.
    void TearDown() override { OfferAFolderForProgramUse_LIMITMEMORYcore(""); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }
    // A 1x1 header with no pixels is enough for the existence and deletion checks.
    void touch(const std::string& name) const { pwtest::writeFileBytes(file(name), headerOf(1, 1)); }
    pwtest::TempDir dir_;
};

// Random BGR bytes, h rows by w columns, so any byte reordering or offset shows up in the
// comparisons.
cv::Mat colourPicture(int w, int h) {
    cv::Mat m(h, w, CV_8UC3);
    cv::randu(m, 0, 256);
    return m;
}

TEST_F(ScalerViewsTempFiles, SmallImageRoundTripsThroughAThirtyTwoByteFile) {
    const cv::Mat picture = colourPicture(4, 2);
    cv::Mat padded;  // rows with a gap after the pixels, as IplImage rows may have
    // Three extra right-hand columns of value 9 make each row 7*3 = 21 bytes, of which only the
    // first 12 are pixels. Setting ipl.width back to 4 forces the converter to step by widthStep
    // and skip the 9-byte gap.
    cv::copyMakeBorder(picture, padded, 0, 0, 0, 3, cv::BORDER_CONSTANT, cv::Scalar(9, 9, 9));
    IplImage ipl = MAT2IPLIMAGEHEADER(padded);
    ipl.width = 4;
    _ArrayImage a{};
    IplImage_2_ArrayImage_core(&ipl, &a);
    ASSERT_NE(a.data, nullptr);
    EXPECT_EQ(a.width, 4);
    EXPECT_EQ(a.height, 2);
    // The record is packed tightly: 4*2*3 = 24 bytes, equal to the unpadded picture.
    EXPECT_EQ(0, std::memcmp(a.data, picture.data, 24));

    // Slot 7 maps to Temp7.arrayData: 8 header bytes plus 24 pixel bytes, 32 in all.
    WriteArrayImage_core_LIMITMEMORY(&a, 7);
    ASSERT_TRUE(exists("Temp7.arrayData"));
    Bytes expected = headerOf(4, 2);
    expected.insert(expected.end(), picture.data, picture.data + 24);
    EXPECT_EQ(pwtest::readFileBytes(file("Temp7.arrayData")), expected);

    // Starting from the sentinel shows that a successful read replaces every field, including the
    // data pointer with its own buffer.
    _ArrayImage back = sentinelRecord();
    ASSERT_EQ(ReadArrayImage_core_LIMITMEMORY(&back, 7), 0);
    EXPECT_EQ(back.width, 4);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(0, std::memcmp(back.data, picture.data, 24));
    // Release frees the buffer and nulls data. Both records hold their own buffers, so each is
    // released once.
    ReleaseArrayImage_core(&back);
    EXPECT_EQ(back.data, nullptr);
    ReleaseArrayImage_core(&a);
}

TEST_F(ScalerViewsTempFiles, HdrSlotsAndThePathFormRoundTrip) {
    const cv::Mat picture = colourPicture(5, 3);
    _ArrayImage a{5, 3, picture.data};
    // HDR files are named Temphdr<first>_<second>, so the pair (1, 2) must not produce the file
    // for (2, 1).
    WriteArrayImage_HDR_LIMITMEMORY(&a, 1, 2);
    ASSERT_TRUE(exists("Temphdr1_2.arrayData"));
    EXPECT_FALSE(exists("Temphdr2_1.arrayData"));
    _ArrayImage back = sentinelRecord();
    ASSERT_EQ(ReadArrayImage_HDR_LIMITMEMORY(&back, 1, 2), 0);
    // 5*3*3 = 45 pixel bytes.
    EXPECT_EQ(0, std::memcmp(back.data, picture.data, 45));
    ReleaseArrayImage_core(&back);
    // The path form uses the same file format at exactly the given path, outside the slot naming.
    WriteArrayImage_core(&a, file("any.arrayData").c_str());
    ASSERT_EQ(ReadArrayImage_core(&back, file("any.arrayData").c_str()), 0);
    EXPECT_EQ(back.width, 5);
    ReleaseArrayImage_core(&back);
    // Only the finished files are left in the folder.
    EXPECT_EQ(dir_.fileNames(), (std::vector<std::string>{"Temphdr1_2.arrayData", "any.arrayData"}));
}

TEST_F(ScalerViewsTempFiles, ShortFilesReadBackZeroFilled) {
    // A header with no pixel bytes still reads successfully; the 4*2*3 = 24 pixel bytes come back
    // as zero.
    pwtest::writeFileBytes(file("Temp0.arrayData"), headerOf(4, 2));
    _ArrayImage a = sentinelRecord();
    ASSERT_EQ(ReadArrayImage_core_LIMITMEMORY(&a, 0), 0);
    EXPECT_EQ(a.width, 4);
    EXPECT_EQ(a.height, 2);
    EXPECT_EQ(std::vector<unsigned char>(a.data, a.data + 24), std::vector<unsigned char>(24, 0));
    ReleaseArrayImage_core(&a);

    Bytes part = headerOf(2, 2);
    // Five of the 2*2*3 = 12 pixel bytes are present; the remaining seven read as zero.
    part.insert(part.end(), {1, 2, 3, 4, 5});
    pwtest::writeFileBytes(file("Temp1.arrayData"), part);
    ASSERT_EQ(ReadArrayImage_core_LIMITMEMORY(&a, 1), 0);
    EXPECT_EQ(std::vector<unsigned char>(a.data, a.data + 12),
              (std::vector<unsigned char>{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0}));
    ReleaseArrayImage_core(&a);
}

TEST_F(ScalerViewsTempFiles, RefusedHeadersAndMissingSlotsLeaveTheRecord) {
    struct Case {
        const char* why;
        Bytes bytes;
    };
    // Every case is refused before any buffer is assigned: non-positive sizes, byte counts over
    // the limit (32768*21846*3 = 2147549184, just above 2^31), and files shorter than the 8-byte
    // header.
    const Case cases[] = {
        {"width 0", headerOf(0, 2)},
        {"negative height", headerOf(4, -2)},
        {"100000 x 100000 would take 30 GB", headerOf(100000, 100000)},
        {"just over 2 GiB", headerOf(32768, 21846)},
        {"a header cut short", Bytes{4, 0, 0, 0, 2, 0}},
        {"an empty file", Bytes{}},
    };
    for (const Case& c : cases) {
        pwtest::writeFileBytes(file("Temp3.arrayData"), c.bytes);
        _ArrayImage a = sentinelRecord();
        EXPECT_EQ(ReadArrayImage_core_LIMITMEMORY(&a, 3), 1314) << c.why;
        expectSentinel(a);
    }
    _ArrayImage a = sentinelRecord();
    // A slot that has no file, an HDR pair that has no file and a null path all fail with the same
    // code.
    EXPECT_EQ(ReadArrayImage_core_LIMITMEMORY(&a, 9), 1314) << "a slot never written";
    expectSentinel(a);
    EXPECT_EQ(ReadArrayImage_HDR_LIMITMEMORY(&a, 0, 0), 1314);
    expectSentinel(a);
    EXPECT_EQ(ReadArrayImage_core(&a, nullptr), 1314);
    expectSentinel(a);
}

TEST_F(ScalerViewsTempFiles, FinalPictureHasNoHeader) {
    const cv::Mat picture = colourPicture(6, 4);
    // The final picture is raw width*height*3 bytes in TempFinal.data with no size header, so the
    // reader must be told the size: 6*4*3 = 72 bytes.
    WriteFinalImage_LIMITMEMORY(picture.data, 6, 4);
    EXPECT_EQ(pwtest::readFileBytes(file("TempFinal.data")), Bytes(picture.data, picture.data + 72));
    unsigned char* back = ReadFinalImage_LIMITMEMORY(6, 4);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(0, std::memcmp(back, picture.data, 72));
    // The returned buffer is released with std::free.
    std::free(back);
    // Asked for more than the file holds: the rest is zero.
    unsigned char* more = ReadFinalImage_LIMITMEMORY(6, 5);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(0, std::memcmp(more, picture.data, 72));
    EXPECT_EQ(std::vector<unsigned char>(more + 72, more + 90), std::vector<unsigned char>(18, 0));
    std::free(more);
    // Zero, negative or oversized sizes return null.
    for (const cv::Size s : {cv::Size(0, 4), cv::Size(6, -1), cv::Size(100000, 100000)})
        EXPECT_EQ(ReadFinalImage_LIMITMEMORY(s.width, s.height), nullptr) << s;
    std::filesystem::remove(file("TempFinal.data"));
    EXPECT_EQ(ReadFinalImage_LIMITMEMORY(6, 4), nullptr);
}

TEST_F(ScalerViewsTempFiles, WritersLeaveNothingForRecordsTheyCannotWrite) {
    const cv::Mat picture = colourPicture(4, 2);
    // A record without pixels, a zero width, a null record, a null final buffer and a negative
    // width must each write nothing. The empty listing afterwards checks all of these cases
    // together.
    const _ArrayImage noPixels{4, 2, nullptr}, noSize{0, 2, picture.data};
    WriteArrayImage_core_LIMITMEMORY(&noPixels, 0);
    WriteArrayImage_core_LIMITMEMORY(&noSize, 1);
    WriteArrayImage_core_LIMITMEMORY(nullptr, 2);
    WriteFinalImage_LIMITMEMORY(nullptr, 4, 2);
    WriteFinalImage_LIMITMEMORY(picture.data, -4, 2);
    // A folder that does not exist: nothing is made and nothing reported.
    const _ArrayImage a{4, 2, picture.data};
    // The open fails because the folder is missing; no file or folder is created, and the writer
    // reports nothing.
    WriteArrayImage_core(&a, file("missing/Temp0.arrayData").c_str());
    EXPECT_TRUE(dir_.fileNames().empty());

    // An image that is not 8-bit colour gives an empty record.
    cv::Mat grey(2, 4, CV_8UC1, cv::Scalar(5));
    IplImage ipl = MAT2IPLIMAGEHEADER(grey);
    _ArrayImage fromGrey = sentinelRecord();
    // Unlike a refused read, a grey input overwrites the sentinel with a zero-width record and
    // null data.
    IplImage_2_ArrayImage_core(&ipl, &fromGrey);
    EXPECT_EQ(fromGrey.width, 0);
    EXPECT_EQ(fromGrey.data, nullptr);
    std::vector<unsigned char> untouched(24, 0xAB);
    // For the same grey image, IplImage2Array leaves every destination byte at 0xAB.
    IplImage2Array(untouched.data(), &ipl);
    EXPECT_EQ(untouched, std::vector<unsigned char>(24, 0xAB));
}

TEST_F(ScalerViewsTempFiles, WithoutATempFolderNothingIsReadWrittenOrRemoved) {
    // Clears the folder that SetUp set.
    OfferAFolderForProgramUse_LIMITMEMORYcore("");
    const std::filesystem::path here = std::filesystem::current_path();
    // With the working directory inside the test folder, any call that fell back to bare relative
    // names would touch these files. The final listing shows that nothing was written, read or
    // deleted.
    std::filesystem::current_path(dir_.path());  // relative names would land here
    touch("Temp0.arrayData");
    touch("TempFinal.data");
    const cv::Mat picture = colourPicture(4, 2);
    const _ArrayImage a{4, 2, picture.data};
    WriteArrayImage_core_LIMITMEMORY(&a, 1);
    _ArrayImage back = sentinelRecord();
    EXPECT_EQ(ReadArrayImage_core_LIMITMEMORY(&back, 0), 1314);
    EXPECT_EQ(ReadFinalImage_LIMITMEMORY(1, 1), nullptr);
    // With a folder set, this call would remove slots 0 and 1 and TempFinal.data, as the deleter
    // test shows.
    DeleteTempFileInHardDisk_LIMITMEMORY_core(2);
    // Restored before the check and before TearDown removes the directory.
    std::filesystem::current_path(here);
    EXPECT_EQ(dir_.fileNames(), (std::vector<std::string>{"Temp0.arrayData", "TempFinal.data"}));
}

TEST_F(ScalerViewsTempFiles, DeletersRemoveTheirFilesInOrder) {
    // Makes a 3 x 4 grid, Temphdr<i>_<j> for i in 0..2 and j in 0..3.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i) touch("Temphdr" + std::to_string(i) + "_" + std::to_string(j) + ".arrayData");
    // inotify lists deletions in the order they happen, which fixes the order of the deleter's
    // loops.
    const int watch = inotify_init();
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir_.path().c_str(), IN_DELETE), 0);
    // (2, 3) removes first index below 2 inside second index below 3, with the second index as the
    // outer loop. That is six files, so the rows with i = 2 or j = 3 remain.
    DeleteTempFile_HDR_InHardDisk(2, 3);
    std::vector<std::string> removed;
    alignas(inotify_event) char buffer[4096];
    // One read collects the queued events; six short-named events fit easily in 4096 bytes.
    const ssize_t n = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        removed.push_back(event->name);
        // Each event is a fixed header followed by len bytes of null-padded name.
        at += sizeof(inotify_event) + event->len;
    }
    close(watch);
    EXPECT_EQ(removed,
              (std::vector<std::string>{"Temphdr0_0.arrayData", "Temphdr1_0.arrayData", "Temphdr0_1.arrayData",
                                        "Temphdr1_1.arrayData", "Temphdr0_2.arrayData", "Temphdr1_2.arrayData"}));
    EXPECT_EQ(dir_.fileNames().size(), 6u);  // the third first index and the fourth second index stay

    touch("Temp0.arrayData");
    touch("Temp2.arrayData");
    touch("Temp3.arrayData");
    touch("TempFinal.data");
    // A count of 3 covers slots 0, 1 and 2 plus TempFinal.data; slot 3 is past the count and
    // stays.
    DeleteTempFileInHardDisk_LIMITMEMORY_core(3);  // slot 1 is missing: ignored
    EXPECT_FALSE(exists("Temp0.arrayData"));
    EXPECT_FALSE(exists("Temp2.arrayData"));
    EXPECT_FALSE(exists("TempFinal.data"));
    EXPECT_TRUE(exists("Temp3.arrayData"));
}

TEST(ScalerViewsSettings, FoldersDebugSwitchAndDebugList) {
    // The setters copy into global character buffers that the test reads directly.
    OfferAFolderForProgramUse_LIMITMEMORYcore("/tmp/w/");
    EXPECT_STREQ(tempFolderSaveSelfImage_LIMITMEMORY, "/tmp/w/");
    caliChartSavePathGlobal_stitch("/charts/a/");
    EXPECT_STREQ(_8kMosaicHandlePath_stitch, "/charts/a/");
    // A path that would be cut names another folder: the setting is emptied.
    const std::string tooLong(600, 'x');
    // 600 characters do not fit. The setter stores an empty string rather than a cut-off path,
    // while 511 characters are kept whole.
    OfferAFolderForProgramUse_LIMITMEMORYcore(tooLong.c_str());
    EXPECT_STREQ(tempFolderSaveSelfImage_LIMITMEMORY, "");
    // A null path also empties the setting.
    caliChartSavePathGlobal_stitch(nullptr);
    EXPECT_STREQ(_8kMosaicHandlePath_stitch, "");
    const std::string longest(511, 'y');
    OfferAFolderForProgramUse_LIMITMEMORYcore(longest.c_str());
    EXPECT_EQ(std::string(tempFolderSaveSelfImage_LIMITMEMORY), longest);
    OfferAFolderForProgramUse_LIMITMEMORYcore("");
    EXPECT_STREQ(_8kMosaicHandlePath, "");  // set by the 360 handle's open, not here

    // The setter returns the value it stores in ReldDPAnalyze.
    EXPECT_EQ(Set_DINGBU_OPFUSIONdebug(3), 3);
    EXPECT_EQ(ReldDPAnalyze, 3);
    EXPECT_EQ(Set_DINGBU_OPFUSIONdebug(0), 0);

    // The copy replaces the output's contents instead of appending, so the earlier {1} is gone; a
    // null output is accepted without effect.
    memory_collect_for_debug = {4, 5};
    std::vector<int> out = {1};
    copy_memory_collect_for_debug(&out);
    EXPECT_EQ(out, (std::vector<int>{4, 5}));
    clear_memory_collect_for_debug();
    copy_memory_collect_for_debug(&out);
    EXPECT_TRUE(out.empty());
    copy_memory_collect_for_debug(nullptr);
}

}  // namespace
