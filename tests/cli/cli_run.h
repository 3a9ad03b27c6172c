// Running the command-line drivers from the tests (programs and exiftool:
// testsupport/command_run.h).
#ifndef PANOWEAVE_TESTS_CLI_CLI_RUN_H
#define PANOWEAVE_TESTS_CLI_CLI_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/command_run.h"

namespace pwtest {

// Runs panoweave-cli.
CommandRun runCli(const std::vector<std::string>& args);

// A run of panoweave-cli in a mount namespace of its own, in which a folder
// is a fresh file system (tmpfs) of a given size: a disk that fills up. The
// file system and what is on it go with the run.
struct SmallDiskRun {
    bool mounted = false;           // false: this machine allows no such mount
    CommandRun run;                 // the driver's run (when mounted)
    std::vector<std::string> left;  // what the run left on the small disk, relative paths, sorted
};

// Why a SmallDiskRun could not mount, for a test's skip message.
extern const char* const kNoSmallDiskReason;

// Mounts a tmpfs of `bytes` bytes on the existing folder `mountPoint` and runs
// panoweave-cli with the arguments there.
SmallDiskRun runCliOnSmallDisk(const std::string& mountPoint, std::uint64_t bytes,
                               const std::vector<std::string>& args);

// The last line of a text (without its line end).
std::string lastLine(const std::string& text);

}  // namespace pwtest

#endif
