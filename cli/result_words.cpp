/*
 * Turns a library result code into a short English phrase for the command-line driver. The code is
 * checked against inclusive ranges in a table shared by both commands. Only for stitch is it then
 * checked against a stitch-only table. The first range that contains the code supplies the phrase,
 * and a code that no range covers reads as "unknown failure".
 */
#include "result_words.h"

#include "pipeline8k/Parvex_w9k.h"

namespace {

// An inclusive range of result codes that share one phrase; a single code has first equal to last.
struct CodeRange {
    int first, last;
    const char* words;
};

// Codes with the same meaning for both commands.
const CodeRange kCommonCodes[] = {
    {PARVEX_OK, PARVEX_OK, "success"},
    {PARVEX_LENS_PICTURE, PARVEX_LENS_PICTURE, "a lens picture could not be read"},
    {PARVEX_LENS_RECORD, PARVEX_LENS_RECORD, "the lens record could not be read"},
    {PARVEX_CALIBRATION, PARVEX_CALIBRATION, "the lens calibration is missing or inconsistent"},
    {5000, 5000, "an exposure could not be read or the exposures do not match"},
    {5001, 5008, "the exposure fusion failed"},
    {5500, 5500, "a file could not be opened, read or created"},
    {5501, 5503, "the camera file is not a JPEG with big-endian EXIF"},
    {5504, 5505, "a file was read or written short"},
    {5506, 5511, "the camera file's EXIF or maker note is damaged"},
    {5512, 5512, "the file is not a camera file of this camera, or its maker note is damaged"},
    {5513, 5513, "memory ran out"},
    {5516, 5516, "the camera file carries no valid merge trailer"},
    {5517, 5517, "a lens picture in the camera file is damaged"},
    {5518, 5518, "the camera file has no maker note"},
    {PARVEX_EXTRACT_COUNT, PARVEX_EXTRACT_COUNT, "the picture count is not a multiple of 4"},
    {5520, 5520, "the gyro state of the shot refuses levelling"},
    {PARVEX_PICTURE_WRITE, PARVEX_PICTURE_WRITE, "a result picture could not be written"},
    {PARVEX_NOTHING_TO_EXTRACT, PARVEX_NOTHING_TO_EXTRACT, "the shot has no lens pictures to extract"},
    {PARVEX_INTERNAL, PARVEX_INTERNAL, "the job stopped on an internal failure"},
    {5601, 5607, "the panorama could not be levelled"},
    {PARVEX_CANCELLED, PARVEX_CANCELLED, "cancelled"},
};

// Consulted only for stitch and only after the common table, so a code that appears in both tables
// reads with the common phrase.
const CodeRange kStitchCodes[] = {
    {PARVEX_SPLIT_FAILED, PARVEX_SPLIT_FAILED, "the camera file could not be read or split"},
    {PARVEX_PHOTO_COUNT, PARVEX_PHOTO_COUNT, "the shot has other than 4, 8 or 12 pictures"},
    {1, 4, "the lens calibration could not be unpacked"},
    {20, 42, "the lens calibration could not be unpacked"},
};

// Scans [begin, end) in order and returns the phrase of the first range containing the code, or
// nullptr when none does, so table order settles overlaps.
const char* find(const CodeRange* begin, const CodeRange* end, int code) {
    for (const CodeRange* r = begin; r != end; ++r)
        if (code >= r->first && code <= r->last) return r->words;
    return nullptr;
}

}  // namespace

std::string resultWords(int code, bool stitch) {
    if (const char* words = find(std::begin(kCommonCodes), std::end(kCommonCodes), code)) return words;
    // Extract results never reach the stitch-only table, so a code found only there reads as
    // unknown for extract.
    if (stitch)
        if (const char* words = find(std::begin(kStitchCodes), std::end(kStitchCodes), code)) return words;
    return "unknown failure";
}
