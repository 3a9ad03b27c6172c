// The shared objects mapped into the test process, from /proc/self/maps.
#ifndef PANOWEAVE_TESTS_IMAGECORE_LOADED_MODULES_H
#define PANOWEAVE_TESTS_IMAGECORE_LOADED_MODULES_H

#include <fstream>
#include <string>

// Path of the first mapped file whose path contains `part`; empty when none.
inline std::string loadedModule(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t path = line.find('/');
        if (path != std::string::npos && line.find(part, path) != std::string::npos) return line.substr(path);
    }
    return {};
}

// OpenCV's window module (and with it its GUI toolkit) is in the process.
inline bool processHasWindowModule() { return !loadedModule("libopencv_highgui").empty(); }

#endif
