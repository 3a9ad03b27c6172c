// The headers that nearly every test file includes, compiled once per build
// tree into the precompiled header of the test programs (pw_test_header).
// Each test file still includes what it uses itself; this list only saves
// parsing them again for every file. Headers of the library and of the test
// support change often and stay out: a change to them would rebuild it.
#ifndef PANOWEAVE_TESTS_TEST_HEADER_H
#define PANOWEAVE_TESTS_TEST_HEADER_H

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#endif
