/*
 * Records the current folder first, then creates work and RELDLib inside the TempDir and changes
 * into work. The destructor switches back, ignoring errors.
 */
#include "testsupport/working_folder.h"

#include <filesystem>

namespace pwtest {

ScopedWorkingFolder::ScopedWorkingFolder() : previous_(std::filesystem::current_path().string()) {
    std::filesystem::create_directory(work());
    std::filesystem::create_directory(reldLib());
    std::filesystem::current_path(work());
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

}  // namespace pwtest
