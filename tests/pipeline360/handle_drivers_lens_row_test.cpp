// The lens-row drivers of the Stitching360 cylinder handle on the synthetic
// ring: the charts each call reads and frees on a wide panorama, the known
// panorama every driver gives back in its own column frame, the zenith
// repair of the four-lens driver and its progress, and the refusal of
// handles of another kind.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/array_image.h"
#include "lens_row_driver_cases.h"
#include "stitch360_fixtures.h"
#include "tables/chart_files.h"

namespace {

// ---- Charts on demand ---------------------------------------------------

TEST(HandleDriversChartsOnDemand, WidePanoramaReadsEveryChartForTheCallAndFreesItAfter) {
    pwtest::SyntheticRig rig = ringOfWidth(7680, 8);
    RigHandle handle(rig);
    ASSERT_EQ(handle.openCode(), 0);
    // The open leaves the chart tables empty, so on a wide panorama every table the driver needs
    // has to come from the chart files during the call.
    ASSERT_TRUE(handle.noTable()) << "the open keeps headers only";
    cv::Mat out = handle.blankOutput();
    ASSERT_EQ(fenCi(handle, out), 0);
    // A turn of 0 with nothing skipped covers every column, so staying within 2 levels everywhere
    // needs all four lenses' charts, not just some of them.
    EXPECT_LE(compareWithTruth(rig, out, 0, skipNothing(rig)).maxOutsideSkipped, 2) << "every chart was read";
    EXPECT_TRUE(handle.noTable());
    // The headers stay, so the next call reads the tables again.
    cv::Mat again = handle.blankOutput();
    ASSERT_EQ(fenCi(handle, again), 0);
    EXPECT_EQ(maxDifference(again, out), 0);
}

TEST(HandleDriversChartsOnDemand, NarrowPanoramaKeepsTheTablesOfTheOpen) {
    // At 3840 columns the open keeps its tables, unlike the 7680-column ring, which keeps headers
    // only.
    pwtest::SyntheticRig rig = ringOfWidth(3840, 8);
    RigHandle handle(rig);
    ASSERT_EQ(handle.openCode(), 0);
    // These pointers are the identity of each table, so comparing them later shows whether a
    // driver freed a table or read it again.
    const std::vector<const void*> tables = handle.tables();
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(tables[i], nullptr);
        // Nothing is read: the chart files may go.
        std::remove((handle.folder() + pwtest::chartFileName(pwtest::TestChartForm::kBilinear, i, true)).c_str());
    }
    // Every on-demand driver has to write the output from the tables it already has, even though
    // the chart files it could read were removed above.
    for (const OnDemandDriver& driver : onDemandDrivers()) {
        cv::Mat out = handle.blankOutput();
        EXPECT_EQ(driver.run(handle, out), 0) << driver.name;
        EXPECT_FALSE(untouched(out)) << driver.name;
        EXPECT_EQ(handle.tables(), tables) << driver.name << ": nothing freed";
    }
}

// Wrap-seam frame columns of lens i's strip, from seam to seam.
cv::Range stripOf(const pwtest::SyntheticRig& rig, int lens) {
    // A seam entry of 0 means the strip runs on to the panorama's width, across the wrap. For
    // example, seams {a, b, c, 0} give lens 3 the range [c, width) and lens 0 the range [0, a).
    const std::vector<int> seams = seamColumnsFromWrapSeam(rig);
    const int last = seams[lens] == 0 ? rig.head.width : seams[lens];
    return cv::Range(lens == 0 ? 0 : seams[lens - 1], last);
}

TEST(HandleDriversChartsOnDemand, WithoutARememberedFolderTheTablesPresentAreUsed) {
    pwtest::SyntheticRig rig = ringOfWidth(7680, 8);
    // The handle is opened with a second argument of 0, and the test then relies on there being no
    // folder for the driver to read charts from.
    RigHandle handle(rig, 0);
    ASSERT_EQ(handle.openCode(), 0);
    ASSERT_STREQ(_8kMosaicHandlePath, "");
    // Only charts 0 and 1 are read here by hand, so only their strips can be drawn from known
    // tables.
    for (int i : {0, 1}) ASSERT_EQ(read_pfinalChart(&handle.cylinder().charts[i], handle.folder().c_str(), i, 1), 0);
    cv::Mat out = handle.blankOutput();
    ASSERT_EQ(fenCi(handle, out), 0);
    const cv::Mat truth = truthFromWrapSeam(rig);
    for (int lens : {0, 1})
        EXPECT_LE(maxDifference(out.colRange(stripOf(rig, lens)), truth.colRange(stripOf(rig, lens))), 2) << lens;
    // Lenses 2 and 3 have no table and cannot get one, so their strips must stay at the blank
    // fill.
    for (int lens : {2, 3}) EXPECT_TRUE(untouched(out.colRange(stripOf(rig, lens)))) << lens;
    // Tables the caller read before the call are freed after it too, because the panorama is wide.
    EXPECT_TRUE(handle.noTable()) << "a wide panorama keeps no table past the call";
}

TEST(HandleDriversChartsOnDemand, DriverOfTheChartsAsTheyAreReadsAndFreesNothing) {
    pwtest::SyntheticRig rig = ringOfWidth(7680, 8);
    RigHandle handle(rig);
    ASSERT_EQ(handle.openCode(), 0);
    cv::Mat out = handle.blankOutput();
    // With no table present, this driver still returns 0 and reads nothing, so the handle stays
    // without tables.
    ASSERT_EQ(opticalFlowAll(handle, out, 1), 0);
    EXPECT_TRUE(handle.noTable()) << "nothing read";
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(read_pfinalChart(&handle.cylinder().charts[i], handle.folder().c_str(), i, 1), 0);
    // This takes the pointers after all four tables have been read by hand, so that after the
    // second call the same pointers can confirm nothing was freed.
    const std::vector<const void*> tables = handle.tables();
    ASSERT_EQ(opticalFlowAll(handle, out, 1), 0);
    EXPECT_EQ(handle.tables(), tables) << "nothing freed";
}

// One way to break a chart for the failure test: which camera's file is removed and the return
// code the drivers must give.
struct UnreadableChart {
    const char* name;
    int camera;
    // If true the chart's data file is removed; if false its header file is removed.
    bool data;  // the data file goes, else the header
    // The expected return, 2222 for a missing data file and 2221 for a missing header, as the
    // cases below give them.
    int code;
};

TEST(HandleDriversChartsOnDemand, UnreadableChartGivesTheReaderCodeAndLeavesNothingRead) {
    for (const UnreadableChart c :
         {UnreadableChart{"data", 2, true, 2222}, UnreadableChart{"header", 3, false, 2221}}) {
        for (const OnDemandDriver& driver : onDemandDrivers()) {
            // Each pair of case and driver gets a fresh rig and handle, so the removed file and
            // the freed tables do not carry over into the next pair.
            pwtest::SyntheticRig rig = ringOfWidth(7680, 8);
            RigHandle handle(rig);
            ASSERT_EQ(handle.openCode(), 0);
            // A table present before the call is the caller's: it stays.
            _FinalChartXiShuAndZuoBiao_t& present = handle.cylinder().charts[1];
            // Chart 1 is read before the call, so the check at the end can tell the caller's table
            // apart from the ones the driver reads.
            ASSERT_EQ(read_pfinalChart(&present, handle.folder().c_str(), 1, 1), 0);
            const void* presentTable = present.entries;
            std::remove(
                (handle.folder() + pwtest::chartFileName(pwtest::TestChartForm::kBilinear, c.camera, c.data)).c_str());
            progressLog().clear();
            cv::Mat out = handle.blankOutput();
            EXPECT_EQ(driver.run(handle, out), c.code) << c.name << " " << driver.name;
            EXPECT_TRUE(untouched(out)) << c.name << " " << driver.name;
            // An empty log means the read failed before the driver reported any step.
            EXPECT_TRUE(progressLog().empty()) << c.name << " " << driver.name;
            const std::vector<const void*> tables = handle.tables();
            // The reads that succeeded before the failure are freed again. Only the caller's table
            // 1 is left, at its old address.
            EXPECT_EQ(tables, (std::vector<const void*>{nullptr, presentTable, nullptr, nullptr}))
                << c.name << " " << driver.name;
        }
    }
}

// ---- Handles of another kind ---------------------------------------------

TEST(HandleDriversLensRow, HandleOfAnotherKindIsRefusedWithOutputUntouched) {
    // The fixture has three kinds of foreign handle: an open strip handle, a zero-filled handle
    // that was never opened, and a null pointer.
    pwtest::SyntheticRig rig = overlappingRing(4, 96, 48);
    RigHandle cylinder(rig);
    ASSERT_EQ(cylinder.openCode(), 0);
    pwtest::TempDir stripFolder;
    writeTopStripFolder(stripFolder.folder(), rig);
    Stitching360 strip{};
    ASSERT_EQ(open360Stitching_DingBu_BiLinear(&strip, stripFolder.folder().c_str(), 1), 0);
    Stitching360 closed{};
    std::vector<std::pair<const char*, LensRowDriver>> drivers = {
        {"ReldRHWayLinear", [](RigHandle& r, cv::Mat& out) { return reldRHWay(r, out, 0); }},
        {"AllWay1", [](RigHandle& r, cv::Mat& out) { return opticalFlowAll(r, out, 1); }},
        {"AllWay2", [](RigHandle& r, cv::Mat& out) { return opticalFlowAll(r, out, 2); }}};
    // The on-demand drivers join the three fixed ones, so each kind of foreign handle is tried on
    // every lens-row driver.
    for (const OnDemandDriver& d : onDemandDrivers()) drivers.emplace_back(d.name, d.run);
    for (Stitching360* other : {&strip, &closed, static_cast<Stitching360*>(nullptr)}) {
        for (const auto& [name, run] : drivers) {
            // The cylinder's pictures through a handle of another kind.
            Stitching360 saved = *cylinder.handle();
            if (other != nullptr) *cylinder.handle() = *other;
            cv::Mat out = cylinder.blankOutput();
            // A null handle cannot be put into a RigHandle, so for the null case the driver is
            // called directly with nullptr.
            const int code = other != nullptr
                                 ? run(cylinder, out)
                                 : do360Stitching_FenCi_BiLinear(nullptr, cylinder.imgs(), cylinder.strides(), out.data,
                                                                 stepOf(out));
            *cylinder.handle() = saved;
            EXPECT_EQ(code, kHandleOfAnotherKind) << name;
            EXPECT_TRUE(untouched(out)) << name;
        }
    }
    int error = 0;
    // The low-memory driver reports the foreign strip handle through its error argument and
    // returns no panorama.
    EXPECT_EQ(do360Stitching_BaseOpticalFlow_LIMITMEMORY(&strip, kHalfWidth, kMargin, &error, nullptr, 0, nullptr),
              nullptr);
    EXPECT_EQ(error, kHandleOfAnotherKind);
    close360Stitching_BiLinearDingBu(&strip);
}

TEST(HandleDriversLensRow, MissingPicturesOrOutputGiveOne) {
    pwtest::SyntheticRig rig = overlappingRing(4, 96, 48);
    RigHandle handle(rig);
    ASSERT_EQ(handle.openCode(), 0);
    cv::Mat out = handle.blankOutput();
    // Each of the three calls leaves out just one input, whether pictures, strides or output, and
    // each must give 1 without writing anything.
    EXPECT_EQ(do360Stitching_FenCi_BiLinear(handle.handle(), nullptr, handle.strides(), out.data, stepOf(out)), 1);
    EXPECT_EQ(do360Stitching_FenCi_BiLinear(handle.handle(), handle.imgs(), nullptr, out.data, stepOf(out)), 1);
    EXPECT_EQ(do360Stitching_FenCi_BiLinear(handle.handle(), handle.imgs(), handle.strides(), nullptr, stepOf(out)), 1);
    EXPECT_TRUE(untouched(out));
}

// ---- Against the known panorama -----------------------------------------

TEST(HandleDriversLensRow, EveryDriverGivesTheKnownPanoramaInItsFrame) {
    for (const bool commonBuffer : {false, true}) {
        // An overlap of 192 is used for the cases that have the common-buffer flag, and 48 for all
        // others.
        pwtest::SyntheticRig rig = overlappingRing(4, 96, commonBuffer ? 192 : 48);
        RigHandle handle(rig);
        ASSERT_EQ(handle.openCode(), 0);
        // A front turn of 0 would make an unturned frame look right too, so the turn has to be
        // nonzero for the check to mean anything.
        ASSERT_NE(frontTurnOf(rig), 0) << "the front turn is seen";
        for (const TruthCase& c : truthCases()) {
            if (c.commonBuffer != commonBuffer) continue;
            cv::Mat out = handle.blankOutput();
            ASSERT_EQ(c.run(handle, out), 0) << c.name;
            // For the common-buffer cases only the rows away from the poles are compared.
            const cv::Range rows = commonBuffer ? awayFromPoles(out.rows) : cv::Range::all();
            const TruthComparison t = compareWithTruth(rig, out, c.turn(rig), c.skip(rig), rows);
            EXPECT_LE(t.maxOutsideSkipped, 2) << c.name;
            EXPECT_LT(t.meanDifference, 2.0) << c.name;
        }
    }
}

TEST(HandleDriversLensRow, FourLensDriverWithoutZenithReportsItsSteps) {
    pwtest::SyntheticRig rig = overlappingRing(4, 96, 48);
    RigHandle handle(rig);
    ASSERT_EQ(handle.openCode(), 0);
    // The zenith was not opened, so the zenith steps 56 and 68, which the zenith fixture reports,
    // must be missing from the log.
    ASSERT_EQ(handle.cylinder().topRepair.opened, 0);
    progressLog().clear();
    cv::Mat out = handle.blankOutput();
    ASSERT_EQ(fourLensOnly(handle, out), 0);
    EXPECT_EQ(progressLog(), (std::vector<int>{35, 50, 51, 69}));
}

// ---- The four-lens driver's zenith ----------------------------------------

class HandleDriversFourLensZenith : public RingWithZenithHandle {
protected:
    // Rows [0, W + s2) that the strip's band reaches, W the strip's rows.
    int rowsTheZenithReaches() const {
        // This repeats the reach from the zenith's map sizes. For example, span 360 and rows 96
        // give (90 * 96 / 360) / 2 = 12, so e = 12. Then s2 = roundUp(min(24, int(72 * 0.6) = 43))
        // = 24, and the reach is 96 + 24 = 120.
        const _ForDingBu2MuPinjie& top = handle_->cylinder().topRepair;
        // Rounds up to a multiple of 4, so 12 stays 12 and 13 becomes 16.
        const auto roundUpToFour = [](int v) { return (v + 3) / 4 * 4; };
        const int span = top.angleSpan2, rows = top.mapHeight;
        const int e = roundUpToFour(((span / 4) * rows / span) / 2);
        const int s2 = roundUpToFour(std::min(2 * e, static_cast<int>((rows - 2 * e) * 0.6)));
        return rows + s2;
    }
};

TEST_F(HandleDriversFourLensZenith, RepairOnlyTheRowsTheZenithReaches) {
    const cv::Mat plain = withoutZenith();
    cv::Mat out = handle_->blankOutput();
    ASSERT_EQ(fourLensOnly(*handle_, out), 0);
    // Steps 56 and 68 come between 51 and 69 only when the zenith is repaired.
    EXPECT_EQ(progressLog(), (std::vector<int>{35, 50, 51, 56, 68, 69}));
    const _ForDingBu2MuPinjie& top = handle_->cylinder().topRepair;
    EXPECT_EQ(top.sphereMapX, nullptr) << "the zenith's tables are freed after use";
    EXPECT_EQ(top.topCharts[0].entries, nullptr);
    const int reach = rowsTheZenithReaches();
    ASSERT_LT(reach, out.rows);
    // Rows at and below the reach must match the panorama made without a zenith exactly, so the
    // repair stays within its band.
    EXPECT_EQ(maxDifference(out.rowRange(reach, out.rows), plain.rowRange(reach, out.rows)), 0);
    EXPECT_GT(maxDifference(out.rowRange(0, reach), plain.rowRange(0, reach)), 0) << "the top is repaired";
    // The cap shows the known panorama's top rows again: out column x shows
    // panorama column x + front turn + the wrap seam's chart column.
    const cv::Mat truth = turnedLeft(rig_.panorama, frontTurnOf(rig_) + rig_.head.seams.back().seamB);
    // Rows 0 to 5 are left out of the cap comparison. Only rows 6 up to the map's height are held
    // to 35 dB.
    const cv::Range cap(6, top.mapHeight);
    EXPECT_GE(pwtest::psnrAfterColourLookUp(out.rowRange(cap), truth.rowRange(cap)), 35.0);
}

TEST_F(HandleDriversFourLensZenith, ScaleCopiesOfTheTopPicturesNotTheCallersPictures) {
    // Lens 2 is dimmed before the copies are taken, so the copies keep the dimmed picture that the
    // driver's gains must not change in place.
    cv::multiply(rig_.lensPictures[2], cv::Scalar::all(0.8), rig_.lensPictures[2]);
    std::vector<cv::Mat> before;
    for (const cv::Mat& p : rig_.lensPictures) before.push_back(p.clone());
    cv::Mat out = handle_->blankOutput();
    ASSERT_EQ(fourLensOnly(*handle_, out, 1), 0);
    EXPECT_EQ(progressLog(), (std::vector<int>{35, 50, 51, 56, 68, 69}));
    // The call with colour on must leave every caller picture unchanged, even though it scales the
    // top pictures.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(maxDifference(rig_.lensPictures[i], before[i]), 0) << i;
}

/* With colour on, lens 2 shown at 0.8 of its brightness: the lens row is
 * evened out by the lens gains, so the whole panorama shows the truth at one
 * brightness k (measured below the zenith's reach); the cap is fused from the
 * top pictures scaled by the same gains, so it shows the truth at k too. */
TEST_F(HandleDriversFourLensZenith, FuseTheZenithFromTheTopPicturesScaledByTheirGains) {
    cv::multiply(rig_.lensPictures[2], cv::Scalar::all(0.8), rig_.lensPictures[2]);
    cv::Mat out = handle_->blankOutput();
    ASSERT_EQ(fourLensOnly(*handle_, out, 1), 0);
    const cv::Mat truth = turnedLeft(rig_.panorama, frontTurnOf(rig_) + rig_.head.seams.back().seamB);
    const cv::Range lensRow(rowsTheZenithReaches(), out.rows), cap(6, handle_->cylinder().topRepair.mapHeight);
    cv::Mat expected;
    // The brightness k is the ratio of the green means (channel 1) of out and truth in the lens
    // row, below the zenith's reach. Truth scaled by k is then the expected picture everywhere.
    truth.convertTo(expected, -1, cv::mean(out.rowRange(lensRow))[1] / cv::mean(truth.rowRange(lensRow))[1]);
    const auto meanDifference = [&](cv::Range rows) {
        // This is the mean absolute difference per channel value: the L1 norm divided by pixels
        // times 3 channels.
        return cv::norm(out.rowRange(rows), expected.rowRange(rows), cv::NORM_L1) / (out.rowRange(rows).total() * 3.0);
    };
    EXPECT_LE(meanDifference(lensRow), 1.0);
    EXPECT_LE(meanDifference(cap), 2.0) << "unscaled top pictures leave the cap 16 levels off";
}

TEST_F(HandleDriversFourLensZenith, SkipTheZenithOfARowOfTwoLenses) {
    const cv::Mat plain = withoutZenith();
    // Two pictures only: the zenith would read picture 2.
    handle_->cylinder().head.count = 2;
    std::vector<unsigned char*> two(handle_->imgs(), handle_->imgs() + 2);
    std::vector<int> strides(handle_->strides(), handle_->strides() + 2);
    cv::Mat out = handle_->blankOutput();
    EXPECT_EQ(do360StitchingBaseOpticalFlow_K4Only(handle_->handle(), two.data(), strides.data(), out.data, stepOf(out),
                                                   0, kHalfWidth, kMargin, recordProgress),
              0);
    // The count is put back to 4 before the checks, so the fixture keeps its four-lens handle
    // after this test.
    handle_->cylinder().head.count = 4;
    EXPECT_EQ(progressLog(), (std::vector<int>{35, 50, 51, 69}));
}

TEST_F(HandleDriversFourLensZenith, KeepTheLensRowTopWhenTheZenithChartsCannotBeRead) {
    const cv::Mat plain = withoutZenith();
    // Removing the top-view chart data file of 1 makes only the zenith's chart read fail; the
    // lens-row charts are still there.
    std::remove((handle_->folder() + pwtest::chartFileName(pwtest::TestChartForm::kTopView, 1, true)).c_str());
    cv::Mat out = handle_->blankOutput();
    // The driver returns the reader's code 2222 even though it still writes the panorama.
    EXPECT_EQ(fourLensOnly(*handle_, out), 2222);
    EXPECT_EQ(progressLog(), (std::vector<int>{35, 50, 51, 69}));
    EXPECT_EQ(maxDifference(out, plain), 0) << "the panorama is made, its top as the lens row gives it";
    const _ForDingBu2MuPinjie& top = handle_->cylinder().topRepair;
    // The zenith's tables are freed on this failure path as well.
    EXPECT_EQ(top.sphereMapX, nullptr);
    EXPECT_EQ(top.topCharts[0].entries, nullptr);
    EXPECT_EQ(top.topCharts[1].entries, nullptr);
}

// ---- The low-memory driver -------------------------------------------------

TEST(HandleDriversLowMemory, GivesTheKnownPanoramaTurnedToTheFrontCallAfterCall) {
    pwtest::SyntheticRig rig = overlappingRing(4, 96, 48);
    RigHandle handle(rig);
    ASSERT_EQ(handle.openCode(), 0);
    pwtest::TempDir temp;
    // The temporary folder has to be accepted, with a return above 0, before pictures can be
    // written for the low-memory driver.
    ASSERT_GT(OfferAFolderForProgramUse_LIMITMEMORY(temp.folder().c_str()), 0);
    for (int i = 0; i < 4; ++i) {
        const cv::Mat& picture = rig.lensPictures[i];
        // _ArrayImage holds only width, height and data, with no stride, so each picture's rows
        // must be contiguous.
        ASSERT_TRUE(picture.isContinuous());
        const _ArrayImage image{picture.cols, picture.rows, picture.data};
        WriteArrayImage_core_LIMITMEMORY(&image, i);
    }
    for (int call = 0; call < 2; ++call) {
        int error = 0;
        progressLog().clear();
        // The panorama belongs to the caller and is released with std::free. Each of the two calls
        // gets its own buffer.
        std::unique_ptr<unsigned char, decltype(&std::free)> pano(
            do360Stitching_BaseOpticalFlow_LIMITMEMORY(handle.handle(), kHalfWidth, kMargin, &error, recordProgress, 0,
                                                       nullptr),
            &std::free);
        ASSERT_NE(pano, nullptr) << "call " << call << " error " << error;
        // The buffer is read as height by width in 3 channels with no row padding.
        const cv::Mat out(rig.head.height, rig.head.width, CV_8UC3, pano.get());
        const TruthComparison t = compareWithTruth(rig, out, frontTurnOf(rig), skipNothing(rig));
        EXPECT_LE(t.maxOutsideSkipped, 2) << "call " << call;
        // A successful call ends its progress at 70.
        EXPECT_EQ(progressLog().back(), 70);
    }
    // The handle stays whole for the other drivers.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(handle.cylinder().charts[i].width_out, rig.chartWidth()) << i;
    // The four pictures written above are deleted from the temporary folder.
    DeleteTempFileInHardDisk_LIMITMEMORY(4);
    OfferAFolderForProgramUse_LIMITMEMORY("");
}

}  // namespace
