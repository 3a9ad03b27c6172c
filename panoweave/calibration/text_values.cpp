/*
 * Writes and reads files of integers, one to a line. appendValueLine formats each value into a
 * caller-held string, and replaceWithText hands that whole string to pw_replaceFileWith as one
 * byte block. readLineValues reads the file back with fgets and turns each line into an int
 * through strtol, clamped to the int range.
 */
#include "calibration/text_values.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "metadata/replace_file.h"

namespace {

// atoi without its undefined behaviour on values beyond int.
int lineValue(const char* line) {
    const long value = std::strtol(line, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

void appendValueLine(std::string* text, int value, bool lastWithoutEnd) {
    // Sixteen bytes hold the longest case, "-2147483648\r\n" plus its terminator, which is
    // fourteen.
    char line[16];
    std::snprintf(line, sizeof line, lastWithoutEnd ? "%d" : "%d\r\n", value);
    text->append(line);
}

bool replaceWithText(const char* path, const std::string& text) {
    if (path == nullptr) return false;
    return pw_replaceFileWith(path, {{reinterpret_cast<const unsigned char*>(text.data()), text.size()}}) == 0;
}

bool readLineValues(const char* path, int maxLines, std::vector<int>* values) {
    if (path == nullptr) return false;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return false;
    // The vector is cleared only after the open succeeds, so a failed open leaves the caller's
    // values untouched.
    values->clear();
    char line[kTextLineChars + 1];
    // Each fgets takes at most kTextLineChars characters, so a longer line is split and every
    // piece becomes its own value.
    while ((maxLines < 0 || static_cast<int>(values->size()) < maxLines) &&
           std::fgets(line, sizeof line, file.get()) != nullptr)
        values->push_back(lineValue(line));
    return true;
}
