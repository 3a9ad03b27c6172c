// Running the command-line driver and exiftool from the tests.
#ifndef PANOWEAVE_TESTS_CLI_CLI_RUN_H
#define PANOWEAVE_TESTS_CLI_CLI_RUN_H

#include <string>
#include <vector>

namespace pwtest {

struct CommandRun {
    int status = -1;     // exit status, -1 when it did not exit normally
    std::string output;  // standard output
};

// Runs the program with the arguments (no shell), standard error discarded.
CommandRun runCommand(const std::string& program, const std::vector<std::string>& args);

// Runs panoweave-cli.
CommandRun runCli(const std::vector<std::string>& args);

// exiftool's value of a tag ("" when it has none); exiftoolFound() first.
bool exiftoolFound();
std::string exifValue(const std::string& file, const std::string& tag);

}  // namespace pwtest

#endif
