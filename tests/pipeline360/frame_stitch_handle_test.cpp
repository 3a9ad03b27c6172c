// The frame-stitching handle over stored match records: the open against
// the engine opened directly, the match callback's modes, the correction
// and the stitch against the services they hand over to, and the records
// and counts the open refuses.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imagecore/defisheye.h"
#include "metadata/whole_file.h"
#include "pipeline360/frame_stitch_handle.h"
#include "pipeline360/pipeline360_api.h"
#include "tables/perspective_charts.h"
#include "testsupport/synthetic_scene.h"
#include "testsupport/temp_dir.h"
#include "testsupport/yuv_frames.h"

namespace {

using pwtest::FramePtr;
using Matrix = std::array<double, 9>;

// The lens head below corrects into a frame of exactly this size, so the open's frame size can be
// checked against these constants.
constexpr int kFrameWidth = 200;
constexpr int kFrameHeight = 104;

// A lens whose 320 x 240 picture is corrected into a 200 x 104 frame.
fisheyeC_t lensHead() {
    // Value-initialised, so the margins and every unset field start at zero; each refusal case
    // below changes one field of this head.
    fisheyeC_t lens{};
    lens.srcWidth = 320;
    lens.srcHeight = 240;
    lens.width = kFrameWidth;
    lens.height = kFrameHeight;
    lens.centerX = 160;
    lens.centerY = 120;
    lens.radius = 110;
    lens.yaw = 0.1;
    return lens;
}

// Row-major 3 x 3 with the horizontal shift in element 2; element 5 is the vertical shift that
// pictureRecord sets.
Matrix translation(double dx) { return {1, 0, dx, 0, 1, 0, 0, 0, 1}; }

// One picture's record: lens head, 72 unread bytes, matrix, two points.
struct RecordContent {
    fisheyeC_t lens = lensHead();
    Matrix matrix = translation(-128);
    int32_t points[2][2] = {{11, 12}, {13, 14}};
};

// Fills a full record with 0xA5 so unread bytes are never zero, places the lens head at 0, the
// nine doubles at 144..215 and the 16 bytes of points at 216..231, then resizes. A size of 200
// cuts into the matrix and 231 drops the last point byte; a larger size pads with zeros.
std::vector<unsigned char> recordBytes(const RecordContent& c, size_t size = kSaveDataFileBytes) {
    std::vector<unsigned char> bytes(kSaveDataFileBytes, 0xA5);
    std::memcpy(bytes.data(), &c.lens, kFisheyeHeadBytes);
    std::memcpy(bytes.data() + 144, c.matrix.data(), sizeof(double) * 9);
    std::memcpy(bytes.data() + 216, c.points, sizeof c.points);
    bytes.resize(size, 0);
    return bytes;
}

// Owns the temporary folder and the paths. Take list() only after the last add or addMissing: its
// pointers point into paths_ and can move when the vector grows.
class RecordFiles {
public:
    // Record i with picture-dependent points and a matrix from the content.
    std::string add(const RecordContent& c, size_t size = kSaveDataFileBytes) {
        // The index counts every path added so far, missing ones included.
        const std::string path = dir_.file("record" + std::to_string(paths_.size()) + ".dat");
        const std::vector<unsigned char> bytes = recordBytes(c, size);
        // EXPECT rather than ASSERT because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_EQ(pw_writeWholeFile(path.c_str(), bytes.data(), bytes.size()), FileIoResult::kOk);
        paths_.push_back(path);
        return path;
    }
    void addMissing() { paths_.push_back(dir_.file("missing.dat")); }
    std::vector<char*> list() {
        std::vector<char*> out;
        for (std::string& p : paths_) out.push_back(p.data());
        return out;
    }

private:
    pwtest::TempDir dir_;
    std::vector<std::string> paths_;
};

// Picture i gets points {{100i+1, 12}, {13, 100i+4}} and a vertical shift of 0.25i; picture 2, for
// instance, has points {{201, 12}, {13, 204}} and matrix[5] = 0.5. Each picture's record therefore
// differs from the others.
RecordContent pictureRecord(int i) {
    RecordContent c;
    c.points[0][0] = 100 * i + 1;
    c.points[1][1] = 100 * i + 4;
    c.matrix[5] = 0.25 * i;  // a little vertical shift per picture
    return c;
}

FrameStitchInner* innerOf(const if_t& s) { return static_cast<FrameStitchInner*>(s.pInner); }

// Frames chained through next, owned.
struct FrameChain {
    // Each FramePtr owns its frame, and add links the previous frame's next to the new one, so
    // first() heads a linked list; call first() only after at least one add.
    std::vector<FramePtr> frames;
    frame_t* first() { return frames.front().get(); }
    void add(FramePtr f) {
        if (!frames.empty()) frames.back()->next = f.get();
        frames.push_back(std::move(f));
    }
};

FrameChain blankFrames(int n) {
    FrameChain chain;
    for (int i = 0; i < n; ++i) chain.add(FramePtr(allocframe(kFrameWidth, kFrameHeight, 1)));
    return chain;
}

// Packs each picture's record matrix into a zeroed StoredMatches and returns its raw bytes, so an
// engine opened directly gets the same matrices the handle reads from the records.
std::vector<unsigned char> matchDataOf(int n) {
    StoredMatches matches{};
    for (int i = 0; i < n; ++i) {
        const Matrix m = pictureRecord(i).matrix;
        std::memcpy(matches.matrices[i], m.data(), sizeof matches.matrices[i]);
    }
    std::vector<unsigned char> bytes(sizeof matches);
    std::memcpy(bytes.data(), &matches, sizeof matches);
    return bytes;
}

// A handle opened on four pictures' records.
class FrameHandleMotorFourPictures : public testing::Test {
protected:
    // Four records, for pictures 0..3; the list is taken only after all of them are added.
    void SetUp() override {
        for (int i = 0; i < 4; ++i) files.add(pictureRecord(i));
        list = files.list();
        ASSERT_EQ(openStitching(list.data(), 4, &s), 0);
    }
    // Several tests close the handle themselves before this runs, so closing an already closed
    // handle must be harmless.
    void TearDown() override { closeStitching(&s); }

    RecordFiles files;
    std::vector<char*> list;
    if_t s{};
};

TEST_F(FrameHandleMotorFourPictures, SizesComeFromTheEngineAndTheMatchesFromTheRecords) {
    EXPECT_EQ(s.picNum, 4);
    EXPECT_EQ(s.frameWidth, kFrameWidth);
    EXPECT_EQ(s.frameHeight, kFrameHeight);

    FrameChain blank = blankFrames(4);
    std::vector<unsigned char> data = matchDataOf(4);
    // The frames are blank because only the output size is read from this engine.
    panorama_t* direct = panoramaOpen(blank.first(), 2, 0, 0, nullptr, data.data());
    ASSERT_NE(direct, nullptr);
    int width = 0, height = 0;
    panoramaGetOutSize(direct, &width, &height);
    panoramaClose(direct);
    EXPECT_EQ(s.outWidth, width);
    EXPECT_EQ(s.outHeight, height);
    EXPECT_GT(width, 0);

    FrameStitchInner* inner = innerOf(s);
    ASSERT_NE(inner, nullptr);
    // After an open, the handle's match block is in hand-back mode, so the callback returns the
    // stored matches rather than storing new ones.
    EXPECT_EQ(inner->matches.mode, kHandBackStored);
    for (int i = 0; i < 4; ++i) {
        const RecordContent c = pictureRecord(i);
        EXPECT_EQ(inner->lenses[i].extra, 0.62);
        EXPECT_EQ(inner->lenses[i].radius, 110);
        EXPECT_NE(inner->lenses[i].floatMap, nullptr);
        // Byte-for-byte equality: each picture's record matrix reaches the engine unchanged.
        EXPECT_EQ(std::memcmp(inner->engine->matches[i].matrix, c.matrix.data(), sizeof(double) * 9), 0);
        EXPECT_EQ(std::memcmp(inner->matches.points[i], c.points, sizeof c.points), 0);
    }
    // Control value 0 turns the engine's normal stitching off.
    ctrlStitching(&s, 0);
    EXPECT_EQ(inner->engine->normalStitching, 0);
    // A second close, and a close on null, must both be no-ops; the handle's inner pointer stays
    // null.
    closeStitching(&s);
    EXPECT_EQ(s.pInner, nullptr);
    closeStitching(&s);
    closeStitching(nullptr);
}

TEST(FrameHandleMotorOpen, ALongerRecordFileIsReadUpToItsRecord) {
    RecordFiles files;
    // 40 bytes longer than a record; the load stops at the record's end, and the first point reads
    // back as 1 (100 * 0 + 1).
    files.add(pictureRecord(0), kSaveDataFileBytes + 40);
    std::vector<char*> list = files.list();
    save_data_t record(list[0]);
    EXPECT_EQ(record.loaded, 1);
    EXPECT_EQ(record.matchPoints[0][0], 1);
    if_t s{};
    ASSERT_EQ(openStitching(list.data(), 1, &s), 0);
    closeStitching(&s);
}

struct MotorRefusalCase {
    const char* what;
    // The count handed to the open, which can differ from the number of files written.
    int count;
    std::function<void(RecordFiles&)> build;
};

class FrameHandleMotorRefusal : public testing::TestWithParam<MotorRefusalCase> {};

TEST_P(FrameHandleMotorRefusal, GivesMinusOneAndHoldsNothing) {
    RecordFiles files;
    GetParam().build(files);
    std::vector<char*> list = files.list();
    if_t s{};
    // Preset to a nonzero value so the test can see a refused open reset picNum to 0.
    s.picNum = 77;
    EXPECT_EQ(openStitching(list.empty() ? nullptr : list.data(), GetParam().count, &s), -1);
    EXPECT_EQ(s.pInner, nullptr);
    EXPECT_EQ(s.picNum, 0);
    closeStitching(&s);
}

RecordContent withLens(void (*change)(fisheyeC_t&)) {
    RecordContent c;
    change(c.lens);
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    FrameHandleMotor, FrameHandleMotorRefusal,
    testing::Values(MotorRefusalCase{"missing second file", 2,
                                     [](RecordFiles& f) {
                                         // One real record, then a path that was never written.
                                         f.add(pictureRecord(0));
                                         f.addMissing();
                                     }},
                    MotorRefusalCase{"five pictures", 5,
                                     [](RecordFiles& f) {
                                         // Five records (picture contents repeat with i % 4) and a
                                         // count of 5.
                                         for (int i = 0; i < 5; ++i) f.add(pictureRecord(i % 4));
                                     }},
                    MotorRefusalCase{"no pictures", 0, [](RecordFiles& f) { f.add(pictureRecord(0)); }},
                    MotorRefusalCase{"no list", 1, [](RecordFiles&) {}},
                    MotorRefusalCase{"200-byte record", 1, [](RecordFiles& f) { f.add(pictureRecord(0), 200); }},
                    MotorRefusalCase{"231-byte record", 1, [](RecordFiles& f) { f.add(pictureRecord(0), 231); }},
                    MotorRefusalCase{"negative margin", 1,
                                     [](RecordFiles& f) { f.add(withLens([](fisheyeC_t& l) { l.marginX = -3; })); }},
                    MotorRefusalCase{"margins leave no picture", 1,
                                     [](RecordFiles& f) { f.add(withLens([](fisheyeC_t& l) { l.marginY = 51; })); }},
                    MotorRefusalCase{
                        "largest margin", 1,
                        [](RecordFiles& f) { f.add(withLens([](fisheyeC_t& l) { l.marginX = INT32_MAX; })); }},
                    MotorRefusalCase{"no frame size", 1,
                                     [](RecordFiles& f) { f.add(withLens([](fisheyeC_t& l) { l.width = 0; })); }},
                    MotorRefusalCase{"frame beyond the engine", 1,
                                     [](RecordFiles& f) { f.add(withLens([](fisheyeC_t& l) { l.height = 40000; })); }},
                    MotorRefusalCase{"frame of too many pixels", 1,
                                     [](RecordFiles& f) {
                                         // 30000 x 30000 is 900 million pixels.
                                         f.add(withLens([](fisheyeC_t& l) {
                                             l.width = 30000;
                                             l.height = 30000;
                                         }));
                                     }},
                    MotorRefusalCase{"odd frame the engine refuses", 1,
                                     [](RecordFiles& f) { f.add(withLens([](fisheyeC_t& l) { l.width = 201; })); }},
                    MotorRefusalCase{"singular matrix in the third record", 3,
                                     [](RecordFiles& f) {
                                         f.add(pictureRecord(0));
                                         f.add(pictureRecord(1));
                                         // The third record's matrix is all zeros; the first two
                                         // are valid.
                                         RecordContent c = pictureRecord(2);
                                         c.matrix = Matrix{};
                                         f.add(c);
                                     }}),
    [](const testing::TestParamInfo<MotorRefusalCase>& info) {
        // gtest parameter names may contain only letters, digits and underscores, so "200-byte
        // record" becomes "200_byte_record".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(FrameHandleMotorOpen, AMissingRecordIsNotLoaded) {
    // A writable array, because save_data_t takes a char pointer.
    char missing[] = "/nonexistent/record.dat";
    save_data_t record(missing);
    EXPECT_EQ(record.loaded, 0);
    EXPECT_EQ(record.loadfromfile(nullptr), -1);
}

// A stored-match block with recognisable values.
StoredMatches knownMatches(int32_t mode) {
    // Matrix element k of picture i is 10i + k, and point p is (100i + 10p, 100i + 10p + 1);
    // picture 2's point 1 is (210, 211). Every value differs, so a wrong index shows up.
    StoredMatches m{};
    m.mode = mode;
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 9; ++k) m.matrices[i][k] = 10 * i + k;
        for (int p = 0; p < 2; ++p) m.points[i][p][0] = 100 * i + 10 * p, m.points[i][p][1] = 100 * i + 10 * p + 1;
    }
    return m;
}

TEST(FrameHandleMotorCallback, ModeOneHandsPictureIsStoredMatchBack) {
    for (int i = 0; i < 4; ++i) {
        StoredMatches m = knownMatches(kHandBackStored);
        double transform[9] = {};
        int points[2][2] = {};
        // In hand-back mode the callback returns 0 and copies picture i's matrix and points out.
        EXPECT_EQ(PicMatchCallbk(i, transform, points, &m), 0);
        EXPECT_EQ(std::memcmp(transform, m.matrices[i], sizeof transform), 0) << "picture " << i;
        EXPECT_EQ(std::memcmp(points, m.points[i], sizeof points), 0) << "picture " << i;
    }
}

TEST(FrameHandleMotorCallback, ModeZeroStoresIntoTheScratchOnly) {
    StoredMatches m = knownMatches(kStoreIntoScratch);
    const StoredMatches before = m;
    double transform[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    int points[2][2] = {{-1, -2}, {-3, -4}};
    // In store mode only the scratch receives the transform; the stored matrices and the caller's
    // points keep their values.
    PicMatchCallbk(2, transform, points, &m);
    EXPECT_EQ(std::memcmp(m.scratch, transform, sizeof transform), 0);
    EXPECT_EQ(std::memcmp(m.matrices, before.matrices, sizeof m.matrices), 0);
    EXPECT_EQ(points[0][0], -1);
}

TEST(FrameHandleMotorCallback, OtherModesPicturesAndNullsDoNothing) {
    struct Case {
        int32_t mode;
        int picture;
        bool withPoints;
    };
    // Modes 2 and -1, pictures 4 and -1 out of the 0..3 range, and a null points array: the block
    // must stay unchanged byte for byte and the transform stay zero.
    for (const Case c : {Case{2, 1, true}, Case{-1, 1, true}, Case{kHandBackStored, 4, true},
                         Case{kHandBackStored, -1, true}, Case{kHandBackStored, 1, false}}) {
        StoredMatches m = knownMatches(c.mode);
        const StoredMatches before = m;
        double transform[9] = {};
        int points[2][2] = {};
        PicMatchCallbk(c.picture, transform, c.withPoints ? points : nullptr, &m);
        EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0) << c.mode << " " << c.picture;
        EXPECT_EQ(transform[0] + transform[8], 0) << c.mode << " " << c.picture;
    }
    // All-null arguments still return 0.
    EXPECT_EQ(PicMatchCallbk(0, nullptr, nullptr, nullptr), 0);
}

// A textured lens picture of the records' source size.
FramePtr lensFrame() {
    // A 640 x 320 scene scaled to 320 x 240, the source size in the records' lens head.
    pwtest::SceneOptions o;
    o.width = 640;
    o.height = 320;
    cv::Mat scene = pwtest::makeEquirectScene(o), lens;
    cv::resize(scene, lens, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
    return pwtest::frameFromBgr(lens);
}

// Exact equality in the luma plane and both chroma planes.
bool sameFrames(const frame_t* a, const frame_t* b) {
    return cv::norm(pwtest::lumaOf(a), pwtest::lumaOf(b), cv::NORM_INF) == 0 &&
           cv::norm(pwtest::cbOf(a), pwtest::cbOf(b), cv::NORM_INF) == 0 &&
           cv::norm(pwtest::crOf(a), pwtest::crOf(b), cv::NORM_INF) == 0;
}

TEST(FrameHandleMotorDefisheye, EqualsTheLensCorrectionOfTheSameFrame) {
    RecordFiles files;
    RecordContent c = pictureRecord(0);
    // Nonzero margins, so the comparison also covers how the handle passes them on.
    c.lens.marginX = 4;
    c.lens.marginY = 2;
    files.add(c);
    std::vector<char*> list = files.list();
    if_t s{};
    ASSERT_EQ(openStitching(list.data(), 1, &s), 0);

    fisheyeC_t lens = c.lens;
    // The open sets extra to 0.62 (checked above), so the reference lens is set the same way to
    // match it.
    lens.extra = 0.62;
    openFisheyeC(&lens, kLensEquidistant, nullptr);
    const FramePtr in = lensFrame();
    FramePtr expected(allocframe(kFrameWidth, kFrameHeight, 1)), got(allocframe(kFrameWidth, kFrameHeight, 1));
    ASSERT_EQ(processFisheyeC(&lens, in.get(), expected.get(), false), 0);
    doDefisheye(&s, 0, in.get(), got.get());
    EXPECT_TRUE(sameFrames(got.get(), expected.get()));
    // Rules out a match between two blank frames.
    EXPECT_GT(cv::countNonZero(pwtest::lumaOf(got.get())), 1000) << "the correction drew the scene";

    FramePtr untouched(allocframe(kFrameWidth, kFrameHeight, 1)), blank(allocframe(kFrameWidth, kFrameHeight, 1));
    // With one picture opened, pictures -1, 1 and 4 and a null handle must all leave the output as
    // it was allocated, equal to a second fresh frame.
    for (int i : {-1, 1, 4}) doDefisheye(&s, i, in.get(), untouched.get());
    doDefisheye(nullptr, 0, in.get(), untouched.get());
    EXPECT_TRUE(sameFrames(untouched.get(), blank.get())) << "pictures that were not opened";
    closeFisheyeC(&lens);
    closeStitching(&s);
    // A call on the closed handle must not crash; nothing is checked.
    doDefisheye(&s, 0, in.get(), untouched.get());
}

TEST_F(FrameHandleMotorFourPictures, StitchEqualsTheEngineOnTheSameFrames) {
    FrameChain corrected;
    const FramePtr in = lensFrame();
    // Each picture is corrected from the same lens frame through the handle.
    for (int i = 0; i < 4; ++i) {
        corrected.add(FramePtr(allocframe(s.frameWidth, s.frameHeight, 1)));
        doDefisheye(&s, i, in.get(), corrected.frames.back().get());
    }
    FramePtr got(allocframe(s.outWidth, s.outHeight, 1)), expected(allocframe(s.outWidth, s.outHeight, 1));
    doStitching(&s, corrected.first(), got.get());

    std::vector<unsigned char> data = matchDataOf(4);
    // The engine is opened directly on the same corrected frames with the matrices packed from the
    // records, so the two outputs should match exactly.
    panorama_t* direct = panoramaOpen(corrected.first(), 2, 0, 0, nullptr, data.data());
    ASSERT_NE(direct, nullptr);
    panoramaProcess(direct, corrected.first(), expected.get());
    panoramaClose(direct);
    EXPECT_TRUE(sameFrames(got.get(), expected.get()));
    // More than half of the output's luma is nonzero, so the match is not between two empty
    // panoramas.
    EXPECT_GT(cv::countNonZero(pwtest::lumaOf(got.get())), s.outWidth * s.outHeight / 2);
    closeStitching(&s);
    // Stitching and control on the closed handle must be harmless; TearDown then closes it again.
    doStitching(&s, corrected.first(), got.get());
    ctrlStitching(&s, 1);
}

}  // namespace
