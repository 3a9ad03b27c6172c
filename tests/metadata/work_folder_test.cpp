// The work folder: a separator added once, paths that do not fit reported
// instead of cut, and the names of the jobs' files.
#include <gtest/gtest.h>

#include <string>

#include "metadata/work_folder.h"

namespace {

TEST(WorkFolder, SeparatorIsAddedOnlyWhenMissing) {
    const struct {
        const char* given;
        const char* folder;
    } cases[] = {{"dir", "dir/"}, {"dir/", "dir/"}, {"/tmp/a b", "/tmp/a b/"}, {"/", "/"}, {"a\\", "a\\/"}};
    for (const auto& c : cases) {
        const WorkFolder work(c.given);
        EXPECT_TRUE(work.valid()) << c.given;
        EXPECT_STREQ(work.path(), c.folder) << c.given;
        const WorkPath file = work.file("x.jpg");
        EXPECT_TRUE(file.fits());
        EXPECT_EQ(std::string(file.c_str()), std::string(c.folder) + "x.jpg");
        EXPECT_STREQ(file.name(), "x.jpg");
    }
}

TEST(WorkFolder, NullOrEmptyPathNamesNoFiles) {
    for (const char* given : {static_cast<const char*>(nullptr), ""}) {
        const WorkFolder work(given);
        EXPECT_FALSE(work.valid());
        EXPECT_STREQ(work.path(), "");
        EXPECT_FALSE(work.mergedCamera().fits());
        EXPECT_FALSE(work.file("x.jpg").fits());
        EXPECT_STREQ(work.lensPicture(0).c_str(), "");
    }
    const WorkFolder work("dir");
    EXPECT_FALSE(work.file(nullptr).fits());
    EXPECT_FALSE(work.file("").fits());
    EXPECT_FALSE(work.parameterFile(nullptr).fits());
}

// A path fits when it and its terminating zero fit the path buffer; one
// byte more is reported, never cut to fit.
TEST(WorkFolder, PathsThatDoNotFitAreReportedNotCut) {
    const std::string folder(kWorkPathSize - 1 - 1 - 6, 'd');  // folder + '/' + "HE.jpg" fills the buffer
    const WorkFolder work(folder.c_str());
    ASSERT_TRUE(work.valid());
    const WorkPath camera = work.mergedCamera();
    EXPECT_TRUE(camera.fits());
    EXPECT_EQ(std::string(camera.c_str()).size(), static_cast<size_t>(kWorkPathSize - 1));
    const WorkPath longer = work.mosaic();
    EXPECT_FALSE(longer.fits());
    EXPECT_STREQ(longer.c_str(), "");
    EXPECT_STREQ(longer.name(), "");

    EXPECT_TRUE(WorkFolder(std::string(kWorkPathSize - 2, 'd').c_str()).valid());  // room for nothing but '/'
    EXPECT_FALSE(WorkFolder(std::string(kWorkPathSize - 2, 'd').c_str()).file("x").fits());
    EXPECT_FALSE(WorkFolder(std::string(kWorkPathSize - 1, 'd').c_str()).valid());
    EXPECT_FALSE(WorkFolder(std::string(600, 'd').c_str()).flowFile(1).fits());
}

// The file names the camera's tools and earlier versions share.
TEST(WorkFolder, FilesOfTheJobs) {
    const WorkFolder work("/w/");
    const struct {
        WorkPath path;
        const char* name;
    } cases[] = {
        {work.mergedCamera(), "HE.jpg"},
        {work.mosaic(), "mosaic.jpg"},
        {work.lensPicture(3), "3.jpg"},
        {work.lensPicture(2, 1), "2_1.jpg"},
        {work.extractedPicture(4), "IMG_4.jpg"},
        {work.thumbTrailer(), "MergeThumb.vm"},
        {work.flowFile(31), "FLOWTEMP_31.datatemp"},
        {work.littleChart(), "littleChart.vm"},
        {work.lensRecord(0, true), "fc_yh_0.fc"},
        {work.lensRecord(3, false), "fc_3.fc"},
        {work.lensParameters(), "LenPara.para"},
        {work.matchParameters(), "Match.pa"},
        {work.numberedMatchParameters(7), "Match7.pa"},
        {work.newMatchParameters(), "MatchNew.pa"},
        {work.shiftRecords(), "P_X.pa"},
        {work.parameterFile("points"), "points.pa"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.path.fits()) << c.name;
        EXPECT_STREQ(c.path.name(), c.name);
        EXPECT_EQ(std::string(c.path.c_str()), std::string("/w/") + c.name);
    }
}

}  // namespace
