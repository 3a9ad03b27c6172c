// Checked whole-file reads and writes: each failure told apart, a short
// write leaves no incomplete file, a device written to is never removed.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <vector>

#include "metadata/whole_file.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;
using pwtest::TempDir;
namespace fs = std::filesystem;

// Fixture giving each test a fresh temporary folder with a ten-byte file holding 0 to 9, an empty
// file, and a path that names no file.
class WholeFile : public ::testing::Test {
protected:
    void SetUp() override {
        pwtest::writeFileBytes(ten, Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        pwtest::writeFileBytes(empty, Bytes{});
    }
    TempDir dir;
    // Declared after dir so that dir is already constructed when these initialisers call dir.file.
    const std::string ten = dir.file("ten.bin"), empty = dir.file("empty.bin"), missing = dir.file("none.bin");
};

TEST_F(WholeFile, HeadReadsTheLeadingBytes) {
    // Eleven bytes so that the last request can ask for one byte more than the file holds.
    unsigned char head[11] = {};
    EXPECT_EQ(pw_readFileHead(ten.c_str(), head, 4), FileIoResult::kOk);
    EXPECT_EQ(Bytes(head, head + 4), Bytes({0, 1, 2, 3}));
    EXPECT_EQ(pw_readFileHead(ten.c_str(), head, 10), FileIoResult::kOk);
    // Asking for 11 bytes of a 10-byte file gives kShort, not a partial kOk.
    EXPECT_EQ(pw_readFileHead(ten.c_str(), head, 11), FileIoResult::kShort);
    EXPECT_EQ(pw_readFileHead(missing.c_str(), head, 1), FileIoResult::kNotOpened);
    EXPECT_EQ(pw_readFileHead(nullptr, head, 1), FileIoResult::kNotOpened);
}

TEST_F(WholeFile, ExactReadWantsTheLengthExactly) {
    unsigned char data[11];
    std::fill(std::begin(data), std::end(data), 0xAB);
    // 9 is below the file's 10 bytes, so the file is too large; 11 is above, so it is short; only
    // 10 reads.
    EXPECT_EQ(pw_readExactFile(ten.c_str(), data, 9), FileIoResult::kTooLarge);
    EXPECT_EQ(pw_readExactFile(ten.c_str(), data, 11), FileIoResult::kShort);
    EXPECT_EQ(Bytes(data, data + 11), Bytes(11, 0xAB)) << "a refused file changes nothing";
    EXPECT_EQ(pw_readExactFile(ten.c_str(), data, 10), FileIoResult::kOk);
    EXPECT_EQ(data[9], 9);
    EXPECT_EQ(pw_readExactFile(missing.c_str(), data, 10), FileIoResult::kNotOpened);
    // A directory is reported as kNotOpened, like a missing file.
    EXPECT_EQ(pw_readExactFile(dir.path().c_str(), data, 10), FileIoResult::kNotOpened);
}

TEST_F(WholeFile, WholeReadAllocatesOnlyWhatFits) {
    std::vector<unsigned char> bytes;
    EXPECT_EQ(pw_readWholeFile(ten.c_str(), 10, bytes), FileIoResult::kOk);
    EXPECT_EQ(bytes, Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(pw_readWholeFile(empty.c_str(), 10, bytes), FileIoResult::kOk);
    EXPECT_TRUE(bytes.empty());

    int allocations = 0;
    // The allocator counts its calls and returns nullptr, so any read that reaches it reports
    // kNoMemory.
    auto counting = [&](size_t) -> unsigned char* {
        ++allocations;
        return nullptr;
    };
    // With a limit of 9, the ten-byte file is refused before any allocation; with 10, the
    // allocator is called exactly once.
    EXPECT_EQ(pw_readWholeFile(ten.c_str(), 9, counting), FileIoResult::kTooLarge);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(pw_readWholeFile(ten.c_str(), 10, counting), FileIoResult::kNoMemory);
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(pw_readWholeFile(missing.c_str(), 10, bytes), FileIoResult::kNotOpened);
    // Even with a one-mebibyte limit, a directory is not read.
    EXPECT_EQ(pw_readWholeFile(dir.path().c_str(), 1 << 20, bytes), FileIoResult::kNotOpened);
}

TEST_F(WholeFile, WriteReplacesTheContents) {
    const Bytes three{7, 8, 9};
    EXPECT_EQ(pw_writeWholeFile(ten.c_str(), three.data(), three.size()), FileIoResult::kOk);
    EXPECT_EQ(pwtest::readFileBytes(ten), three);
    // A null buffer with length zero is accepted and leaves the file empty.
    EXPECT_EQ(pw_writeWholeFile(empty.c_str(), nullptr, 0), FileIoResult::kOk);
    EXPECT_TRUE(pwtest::readFileBytes(empty).empty());
    // A path whose parent folder does not exist cannot be opened for writing.
    EXPECT_EQ(pw_writeWholeFile(dir.file("no/such.bin").c_str(), three.data(), 3), FileIoResult::kNotOpened);
    EXPECT_EQ(pw_writeWholeFile(nullptr, three.data(), 3), FileIoResult::kNotOpened);
}

// A write cut short by the file-size limit (as by a full disk) removes the
// incomplete file.
TEST_F(WholeFile, ShortWriteLeavesNoIncompleteFile) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of ending the
    // test process.
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // A 1000-byte limit against the 5000-byte write below.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Bytes big(5000, 0x5A);
    const FileIoResult result = pw_writeWholeFile(dir.file("big.bin").c_str(), big.data(), big.size());
    // Limit and handler are restored before any check, so later tests run without the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(result, FileIoResult::kShort);
    EXPECT_FALSE(fs::exists(dir.file("big.bin")));
}

TEST_F(WholeFile, ShortWriteToADeviceLeavesTheDevice) {
    // /dev/full rejects every write as full, giving a short write on a path that must not be
    // removed.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const Bytes some(100, 1);
    EXPECT_EQ(pw_writeWholeFile("/dev/full", some.data(), some.size()), FileIoResult::kShort);
    EXPECT_TRUE(fs::exists("/dev/full"));
}

}  // namespace
