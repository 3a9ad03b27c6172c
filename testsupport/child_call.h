/* A call run in a forked child, with how far the child's resident memory
 * peak rose during it: evidence that a reader refuses a damaged header
 * before it allocates what the header asks for. A table allocated first
 * raises the peak once its pages are touched (cleared or read into), even
 * when it is freed again before the call returns; whatever the call takes
 * goes with the child, not with the test process. */
#ifndef PANOWEAVE_TESTSUPPORT_CHILD_CALL_H
#define PANOWEAVE_TESTSUPPORT_CHILD_CALL_H

#include <functional>

namespace pwtest {

struct ChildCall {
    bool reported = false;  // the child ran the call and sent its result back
    int result = 0;
    long peakGrowthKiB = 0;  // rise of the child's resident peak during the call
};

ChildCall callInChild(const std::function<int()>& call);

}  // namespace pwtest

#endif
