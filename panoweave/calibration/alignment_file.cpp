/*
 * Writes and reads a work folder's chart alignment file. Writing walks the handle's linked chain
 * of perspective elements, adds each element's seams[0][0] and then seams[1][0] as a line, and
 * replaces the file with that text. The strip writer covers count - 1 elements and the ring writer
 * all count elements. Reading keeps the file's values of 1 or more, in file order.
 */
#include "calibration/alignment_file.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "calibration/text_values.h"
#include "metadata/work_folder.h"
#include "tables/calibration_r.h"
#include "tables/perspective_charts.h"
#include "tables/stitch_handles.h"

namespace {

// The seam end and start of the first `elements` elements of the handle's
// chain (fewer when the chain ends before), as the file's lines.
std::string alignmentText(const CyclinderPanorama_t* pano, int elements) {
    std::string text;
    const perspectiveTrans_t* element = pano->trans;
    // Stops at the element limit or at a null next pointer, whichever comes first. A limit of 0 or
    // less gives empty text.
    for (int j = 0; j < elements && element != nullptr; ++j, element = element->next) {
        appendValueLine(&text, element->seams[0][0]);
        appendValueLine(&text, element->seams[1][0]);
    }
    return text;
}

void writeAlignment(const char* folder, const CyclinderPanorama_t* pano, int elements) {
    const WorkPath path = WorkFolder(folder).chartAlignment();
    // Nothing is written when the path does not fit.
    if (path.fits()) replaceWithText(path.c_str(), alignmentText(pano, elements));
}

}  // namespace

bool readChartAlignment(const char* folder, std::vector<int>* seams) {
    const WorkPath path = WorkFolder(folder).chartAlignment();
    std::vector<int> lines;
    if (!path.fits() || !readLineValues(path.c_str(), -1, &lines)) return false;
    // Clearing only after a successful read leaves seams untouched on failure.
    seams->clear();
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(*seams), [](int v) { return v >= 1; });
    return true;
}

void CCalibration_r::writeAliginment(const char* folder, const CyclinderPanorama_t* strip) {
    // A null handle writes nothing.
    if (strip != nullptr) writeAlignment(folder, strip, strip->count - 1);
}

void CCalibration_r::writeAliginment360(const char* folder, const CyclinderPanorama_t* ring) {
    if (ring != nullptr) writeAlignment(folder, ring, ring->count);
}
