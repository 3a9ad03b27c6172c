// Heads of chart sets (see interface_heads.h).
#include "tables/interface_heads.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "metadata/camera_codes.h"
#include "metadata/replace_file.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"
#include "tables/chart_records.h"
#include "tables/perspective_charts.h"
#include "tables/stitch_handles.h"

namespace {

// A head file and the range of the count its first int32 holds.
struct HeadFile {
    // The WorkFolder method that forms this head's path.
    WorkPath (WorkFolder::*path)() const;
    int maxCount;
};
constexpr HeadFile kChartSetHeadFile{&WorkFolder::chartSetHead, kMaxChartCameras};
constexpr HeadFile kTopViewHeadFile{&WorkFolder::topViewHead, kZenithTopCharts};

// A head of fewer than 4 bytes has no count to check.
bool countInRange(const void* head, int size, int maxCount) {
    // The count is copied with memcpy, so an unaligned buffer is read safely. A valid count is
    // 1..maxCount.
    if (size < 4) return true;
    int32_t count;
    std::memcpy(&count, head, sizeof count);
    return count >= 1 && count <= maxCount;
}

int readHead(const HeadFile& file, const char* folder, void* buffer, int size) {
    // The file is read into a temporary, so buffer is only written once the read and the count
    // check have both passed.
    if (buffer == nullptr || size < 1) return kHeadShort;
    const WorkPath path = (WorkFolder(folder).*file.path)();
    // A path too long for WorkPath is reported as kHeadNotOpened, the same as a file that cannot
    // be opened.
    if (!path.fits()) return kHeadNotOpened;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    switch (pw_readFileHead(path.c_str(), bytes.data(), bytes.size())) {
        case FileIoResult::kOk:
            break;
        case FileIoResult::kShort:
            return kHeadShort;
        default:
            return kHeadNotOpened;
    }
    if (!countInRange(bytes.data(), size, file.maxCount)) return kHeadShort;
    std::memcpy(buffer, bytes.data(), bytes.size());
    return 0;
}

/* A set head whose sizes must be those of a chart set the system could
 * have made (sizesFit); *head is written only when they are. */
template <class Head, class SizesFit>
int readSizedHead(const char* folder, Head* head, SizesFit sizesFit) {
    if (head == nullptr) return kHeadShort;
    Head read{};
    // sizeof(Head) bytes are read: 140 for a cylinder head, 28 for a two-lens head. readHead has
    // already checked the count against 16.
    if (const int code = readHead(kChartSetHeadFile, folder, &read, sizeof read)) return code;
    if (!sizesFit(read)) return kHeadShort;
    *head = read;
    return 0;
}

int writeHead(const HeadFile& file, const char* folder, const void* buffer, int size) {
    // The count is checked before anything is written, so a head with a bad count never replaces
    // an existing file.
    if (buffer == nullptr || size < 1 || !countInRange(buffer, size, file.maxCount)) return kHeadShort;
    return replaceChartSetFile((WorkFolder(folder).*file.path)(), buffer, static_cast<uint64_t>(size));
}

// The head of a cylinder handle in the given form, through its chain of
// elements.
int writeHandleHead(const char* folder, const CyclinderPanorama_t* pano, CylinderHeadForm form) {
    // Checking the count first keeps seams[j] in bounds. A 4-camera strip reads 3 chain elements
    // and leaves pairs 3..15 zero; a chain that ends early gives kHeadShort with nothing written.
    if (pano == nullptr || pano->count < 1 || pano->count > kMaxChartCameras) return kHeadShort;
    const int pairs = form == CylinderHeadForm::kStrip ? pano->count - 1 : pano->count;
    CylinderSeam seams[kMaxChartCameras] = {};
    const perspectiveTrans_t* element = pano->trans;
    for (int j = 0; j < pairs; ++j, element = element->next) {
        if (element == nullptr) return kHeadShort;
        seams[j] = {element->seams[0][0], element->seams[1][0]};
    }
    return writeCylinderHead(folder, makeCylinderHead(form, pano->count, pano->outWidth, pano->outHeight, seams));
}

}  // namespace

int replaceChartSetFile(const WorkPath& path, const void* data, uint64_t size) {
    if (!path.fits()) return kHeadNotCreated;
    // The data goes as a list of one byte span. Any result other than success or a short write
    // becomes kHeadNotCreated.
    switch (pw_replaceFileWith(path.c_str(), {{static_cast<const unsigned char*>(data), size}})) {
        case kCameraOk:
            return 0;
        case kCameraWriteShort:
            return kHeadWrittenShort;
        default:
            return kHeadNotCreated;
    }
}

CylinderHead makeCylinderHead(CylinderHeadForm form, int count, int width, int height, const CylinderSeam* seams) {
    CylinderHead head{};
    head.count = count;
    head.width = width;
    // Height is width / 2 by integer division only for the half-width form; for example, width
    // 3841 gives 1920.
    head.height = form == CylinderHeadForm::kRingHalfWidthHigh ? width / 2 : height;
    // The pair count is clamped to 0..16, so a 1-camera strip copies none and a 20-camera ring
    // copies 16. A null seams leaves every pair zero.
    const int pairs = std::min(std::max(form == CylinderHeadForm::kStrip ? count - 1 : count, 0), kMaxChartCameras);
    if (seams != nullptr) std::copy(seams, seams + pairs, head.seams);
    return head;
}

int readCylinderHead(const char* folder, CylinderHead* head) {
    // The panorama size must fit the chart limits (chartSizeFits); the count was already checked
    // by readHead.
    return readSizedHead(folder, head, [](const CylinderHead& h) { return chartSizeFits(h.width, h.height); });
}

int writeCylinderHead(const char* folder, const CylinderHead& head) {
    return writeHead(kChartSetHeadFile, folder, &head, kCylinderHeadBytes);
}

int read_interFaceCyc(const char* folder, interFaceCyc_* handle) {
    // A null handle passes a null head and gets kHeadShort.
    return readCylinderHead(folder, handle != nullptr ? &handle->head : nullptr);
}

int readTwoLensHead(const char* folder, TwoLensHead* head) {
    // The lens picture is checked as a chart source, and the strip as a chart size.
    return readSizedHead(folder, head, [](const TwoLensHead& h) {
        return chartSourceFits(h.srcWidth, h.srcHeight) && chartSizeFits(h.stripWidth, h.stripHeight);
    });
}

int writeTwoLensHead(const char* folder, const TwoLensHead& head) {
    return writeHead(kChartSetHeadFile, folder, &head, kTwoLensHeadBytes);
}

int read_intergerUniversal(const char* folder, void* buffer, int size) {
    // Any size is accepted; the count is checked only when at least 4 bytes are read.
    return readHead(kChartSetHeadFile, folder, buffer, size);
}

int write_intergerUniversal(const char* folder, const void* buffer, int size) {
    return writeHead(kChartSetHeadFile, folder, buffer, size);
}

int read_DB_intergerUniversal(const char* folder, void* buffer, int size) {
    // The zenith head's count is bounded by kZenithTopCharts instead of 16.
    return readHead(kTopViewHeadFile, folder, buffer, size);
}

int write_DB_intergerUniversal(const char* folder, const void* buffer, int size) {
    return writeHead(kTopViewHeadFile, folder, buffer, size);
}

int write_interFaceCyc_360(const char* folder, const CyclinderPanorama_t* pano) {
    return writeHandleHead(folder, pano, CylinderHeadForm::kRing);
}

int write_interFaceCyc_180(const char* folder, const CyclinderPanorama_t* pano) {
    return writeHandleHead(folder, pano, CylinderHeadForm::kStrip);
}

int write_interFaceCyc_360_YueSu(const char* folder, const CyclinderPanorama_t* pano) {
    return writeHandleHead(folder, pano, CylinderHeadForm::kRingHalfWidthHigh);
}
