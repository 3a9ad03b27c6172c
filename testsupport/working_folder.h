// A scratch working folder for tests of code that writes debug files to
// folders named relative to the process's working folder (such as
// "../RELDLib/..."): a TempDir holding "work/" and a sibling "RELDLib/"; the
// process changes into "work/" for the object's life and back afterwards.
// The working folder belongs to the whole process, so only one may exist at
// a time (ctest runs each case in a process of its own).
#ifndef PANOWEAVE_TESTSUPPORT_WORKING_FOLDER_H
#define PANOWEAVE_TESTSUPPORT_WORKING_FOLDER_H

#include <string>

#include "testsupport/temp_dir.h"

namespace pwtest {

class ScopedWorkingFolder {
public:
    ScopedWorkingFolder();
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

    // The "work" folder the process is in, without a trailing separator.
    std::string work() const { return dir_.file("work"); }
    // The sibling "RELDLib" folder, without a trailing separator.
    std::string reldLib() const { return dir_.file("RELDLib"); }

private:
    TempDir dir_;
    std::string previous_;
};

}  // namespace pwtest

#endif
