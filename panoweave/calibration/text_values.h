/* The calibration tools' small text files: integers one to a line, written
 * with "\r\n" line ends through a new file renamed into place, and read back
 * line by line as by atoi. */
#ifndef PANOWEAVE_CALIBRATION_TEXT_VALUES_H
#define PANOWEAVE_CALIBRATION_TEXT_VALUES_H

#include <string>
#include <vector>

// Longest line a reader takes at once; a longer line reads as several.
constexpr int kTextLineChars = 1023;

/* Appends value and, unless lastWithoutEnd, "\r\n". */
void appendValueLine(std::string* text, int value, bool lastWithoutEnd = false);

/* Replaces the file at path with text; false when it cannot be written
 * (an old file then stays). */
bool replaceWithText(const char* path, const std::string& text);

/* The values of the file's lines, at most maxLines of them (negative: all),
 * each as by atoi (leading blanks, a sign, digits; nothing readable gives
 * 0; values beyond int are clamped). false when the file cannot be
 * opened. */
bool readLineValues(const char* path, int maxLines, std::vector<int>* values);

#endif
