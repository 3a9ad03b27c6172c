// The exposure state file (see exposure_state_file.h), its exported reader
// with the recompute record it arms, and the byte-list conversions of its
// camera list.
#include "tables/exposure_state_file.h"

#include <cstring>
#include <exception>

#include "metadata/camera_codes.h"
#include "metadata/replace_file.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"
#include "tables/chart_tools_api.h"

namespace {

const char* const kCameraListNode = "ImgIdx_out";
std::string mapNode(size_t entry) { return "map-" + std::to_string(entry); }

// Largest state file read: far above the 16 maps of the largest rig.
constexpr uint64_t kMaxStateBytes = UINT32_MAX;

std::string stateText(const std::vector<unsigned char>& cameras, const std::vector<cv::Mat>& maps) {
    cv::FileStorage storage(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    storage << kCameraListNode << pointArray2Mat_uchar(cameras);
    for (size_t i = 0; i < maps.size(); ++i) storage << mapNode(i) << maps[i];
    return storage.releaseAndGetString();
}

// Recognises the form of isExposureStateText, token by token.
class StateTextForm {
public:
    explicit StateTextForm(const std::string& text) : text_(text) {}

    bool document() {
        if (text_.compare(0, std::strlen(kDeclaration), kDeclaration) != 0) return false;
        at_ = std::strlen(kDeclaration);
        if (!token("<opencv_storage>")) return false;
        while (!token("</opencv_storage>"))
            if (!matrix()) return false;
        skipSpaces();
        return at_ == text_.size();
    }

private:
    static constexpr const char* kDeclaration = "<?xml version=\"1.0\"?>";

    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isNameChar(char c) {
        return isDigit(c) || c == '_' || c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    char next() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void skipSpaces() {
        while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
    }
    // Whitespace, then exactly s.
    bool token(const char* s) {
        skipSpaces();
        const size_t n = std::strlen(s);
        if (text_.compare(at_, n, s) != 0) return false;
        at_ += n;
        return true;
    }
    // A run of characters that pass accept; false when empty.
    template <class Accept>
    bool run(Accept accept, std::string* out = nullptr) {
        const size_t start = at_;
        while (at_ < text_.size() && accept(text_[at_])) ++at_;
        if (out) *out = text_.substr(start, at_ - start);
        return at_ > start;
    }
    bool integer() {
        skipSpaces();
        if (next() == '-' || next() == '+') ++at_;
        return run(isDigit);
    }
    // An element type: an optional count and type letters, quoted or not.
    bool elementType() {
        skipSpaces();
        const bool quoted = next() == '"';
        if (quoted) ++at_;
        run(isDigit);
        if (!run([](char c) { return std::strchr("ucwsifdh", c) != nullptr && c != '\0'; })) return false;
        return !quoted || token("\"");
    }
    bool field(const char* open, bool (StateTextForm::*value)(), const char* close) {
        return token(open) && (this->*value)() && token(close);
    }
    bool data() {
        if (!token("<data>")) return false;
        for (;;) {
            skipSpaces();
            if (next() == '<') return token("</data>");
            if (!integer()) return false;
        }
    }
    bool matrix() {
        std::string name, closing;
        if (!token("<") || !run(isNameChar, &name) || !token("type_id=\"opencv-matrix\">")) return false;
        if (!field("<rows>", &StateTextForm::integer, "</rows>") ||
            !field("<cols>", &StateTextForm::integer, "</cols>") ||
            !field("<dt>", &StateTextForm::elementType, "</dt>") || !data())
            return false;
        return token("</") && run(isNameChar, &closing) && closing == name && token(">");
    }

    const std::string& text_;
    size_t at_ = 0;
};

// Elements a matrix node's data holds: a sequence, one scalar, or none.
uint64_t dataElements(const cv::FileNode& data) {
    if (data.isNone()) return 0;
    return data.isSeq() ? data.size() : 1;
}

/* A matrix node of the given type whose data holds exactly its rows x
 * cols elements; an empty matrix for anything else. The element count is
 * checked before OpenCV allocates the matrix, so a damaged size cannot ask
 * for more memory than the file's data fills. */
cv::Mat readMatrixNode(const cv::FileNode& node, int type) {
    if (!node.isMap() || !node["rows"].isInt() || !node["cols"].isInt()) return cv::Mat();
    const int rows = static_cast<int>(node["rows"]), cols = static_cast<int>(node["cols"]);
    if (rows < 0 || cols < 0) return cv::Mat();
    const uint64_t elements = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) * CV_MAT_CN(type);
    if (dataElements(node["data"]) != elements) return cv::Mat();
    cv::Mat m;
    try {
        node >> m;
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
    return m.type() == type ? m : cv::Mat();
}

// The text of the state file; empty when it cannot be read.
std::string stateFileText(const char* folder) {
    const WorkPath path = WorkFolder(folder).exposureState();
    std::vector<unsigned char> bytes;
    if (!path.fits() || pw_readWholeFile(path.c_str(), kMaxStateBytes, bytes) != FileIoResult::kOk)
        return std::string();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

bool writeExposureStateFile(const char* folder, const std::vector<unsigned char>& cameras,
                            const std::vector<cv::Mat>& maps) {
    const WorkPath path = WorkFolder(folder).exposureState();
    if (!path.fits()) return false;
    const std::string text = stateText(cameras, maps);
    const FilePiece piece{reinterpret_cast<const unsigned char*>(text.data()), text.size()};
    return pw_replaceFileWith(path.c_str(), {piece}) == kCameraOk;
}

void readExposureStateFile(const char* folder, std::vector<unsigned char>& cameras, std::vector<cv::Mat>& maps) {
    cameras.clear();
    maps.clear();
    const std::string text = stateFileText(folder);
    if (!isExposureStateText(text)) return;
    try {
        const cv::FileStorage storage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
        if (!storage.isOpened()) return;
        std::vector<unsigned char> list;
        Mat2pointArray_uchar(list, readMatrixNode(storage[kCameraListNode], CV_8UC1));
        std::vector<cv::Mat> read(list.size());
        for (size_t i = 0; i < list.size(); ++i) read[i] = readMatrixNode(storage[mapNode(i)], CV_16SC2);
        cameras.swap(list);
        maps.swap(read);
    } catch (const cv::Exception&) {
        // A document OpenCV refuses: both lists stay empty.
    }
}

bool isExposureStateText(const std::string& text) { return StateTextForm(text).document(); }

SphereExpoRecalc BuLianXuCalcSphereExpoComp{};

void ReadExpoSate(std::vector<unsigned char>& cameras, std::vector<cv::Mat>& maps, const char* folder) {
    BuLianXuCalcSphereExpoComp.recalcNow = 1;
    BuLianXuCalcSphereExpoComp.frameCount = 27;
    BuLianXuCalcSphereExpoComp.recalcPeriod = 25;
    try {
        readExposureStateFile(folder, cameras, maps);
    } catch (const std::exception&) {
        // No memory for the file or its maps: nothing is read.
        cameras.clear();
        maps.clear();
    }
}

cv::Mat pointArray2Mat_uchar(const std::vector<unsigned char>& list) {
    if (list.empty()) return cv::Mat();
    cv::Mat column(static_cast<int>(list.size()), 1, CV_8UC1, cv::Scalar(0));
    for (size_t i = 0; i < list.size(); ++i) column.at<uint8_t>(static_cast<int>(i), 0) = list[i];
    return column;
}

void Mat2pointArray_uchar(std::vector<unsigned char>& list, cv::Mat m) {
    list.clear();
    if (m.empty() || m.dims != 2) return;
    for (int i = 0; i < m.rows; ++i) list.push_back(m.ptr<uint8_t>(i)[0]);
}
