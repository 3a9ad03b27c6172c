// The progress values a library call reports through its callback, kept in
// order for the test to check.
#ifndef PANOWEAVE_TESTSUPPORT_PROGRESS_LOG_H
#define PANOWEAVE_TESTSUPPORT_PROGRESS_LOG_H

#include <vector>

namespace pwtest {

inline std::vector<int>& progressLog() {
    static std::vector<int> log;
    return log;
}

// A progress callback that appends to progressLog().
inline void recordProgress(int value) { progressLog().push_back(value); }

}  // namespace pwtest

#endif
