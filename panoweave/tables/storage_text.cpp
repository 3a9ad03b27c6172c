// OpenCV storage files read with care (see storage_text.h).
#include "tables/storage_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Recognises the form of isMatrixStorageText, token by token.
class StorageTextForm {
public:
    explicit StorageTextForm(const std::string& text) : text_(text) {}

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
    bool field(const char* open, bool (StorageTextForm::*value)(), const char* close) {
        return token(open) && (this->*value)() && token(close);
    }
    // An integer or a real as OpenCV prints it: digits with an optional
    // point and exponent ("1.5000e+00", "100."), or a special value.
    bool number() {
        skipSpaces();
        if (next() == '-' || next() == '+') ++at_;
        if (text_.compare(at_, 4, ".Inf") == 0 || text_.compare(at_, 4, ".Nan") == 0) {
            at_ += 4;
            return true;
        }
        bool digits = run(isDigit);
        if (next() == '.') {
            ++at_;
            digits = run(isDigit) || digits;
        }
        if (!digits) return false;
        if (next() != 'e' && next() != 'E') return true;
        ++at_;
        if (next() == '-' || next() == '+') ++at_;
        return run(isDigit);
    }
    bool data() {
        if (!token("<data>")) return false;
        for (;;) {
            skipSpaces();
            if (next() == '<') return token("</data>");
            if (!number()) return false;
        }
    }
    bool matrix() {
        std::string name, closing;
        if (!token("<") || !run(isNameChar, &name) || !token("type_id=\"opencv-matrix\">")) return false;
        if (!field("<rows>", &StorageTextForm::integer, "</rows>") ||
            !field("<cols>", &StorageTextForm::integer, "</cols>") ||
            !field("<dt>", &StorageTextForm::elementType, "</dt>") || !data())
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

// Channels of an element type such as "f", "2s" or "\"3d\"": the counts
// before its letters added up (1 where none is given); 0 for a type that
// is not text or holds no letter.
uint64_t declaredChannels(const cv::FileNode& dt) {
    if (!dt.isString()) return 0;
    const std::string text = static_cast<std::string>(dt);
    uint64_t channels = 0, count = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            count = std::min<uint64_t>(count * 10 + static_cast<uint64_t>(c - '0'), CV_CN_MAX + 1);
        } else if (c != '"') {
            channels += count == 0 ? 1 : count;
            count = 0;
        }
    }
    return channels;
}

}  // namespace

bool isMatrixStorageText(const std::string& text) { return StorageTextForm(text).document(); }

bool readMatrixNode(const cv::FileNode& node, int type, cv::Mat* out) {
    if (!node.isMap() || !node["rows"].isInt() || !node["cols"].isInt()) return false;
    const int rows = static_cast<int>(node["rows"]), cols = static_cast<int>(node["cols"]);
    const uint64_t channels = type >= 0 ? CV_MAT_CN(type) : declaredChannels(node["dt"]);
    if (rows < 0 || cols < 0 || channels == 0) return false;
    const uint64_t elements = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) * channels;
    if (dataElements(node["data"]) != elements) return false;
    cv::Mat m;
    try {
        node >> m;
    } catch (const cv::Exception&) {
        return false;
    }
    if (type >= 0 && m.type() != type) return false;
    *out = m;
    return true;
}
