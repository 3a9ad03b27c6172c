// Blob analysis of binary masks for the picking windows: two-pass labelling
// of the 4-connected interior components, the largest component with its
// centroid, keeping only that component, a colour view of the labels, and
// the centre of a dark round target in a colour crop.
//
// The labelling records the equivalences of its first pass in a union-find
// forest whose roots are always the smallest label of their set, so every
// component ends with the first label it was given in row order, however
// its arms met.
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "calibration/calibration_api.h"
#include "imagecore/window.h"

namespace {

constexpr int kFirstComponentLabel = 2;

// Window titles, GBK bytes: "colour view - labelled connected regions (all
// regions)", "colour view - labelled connected regions", "binary picture".
constexpr const char* kAllRegionsTitle =
    "\xB2\xCA\xC9\xAB\xCF\xD4\xCA\xBE-\xC1\xAC\xCD\xA8\xC7\xF8\xD3\xF2\xB1\xEA\xBC\xC7\xCD\xBC("
    "\xCB\xF9\xD3\xD0\xC1\xAC\xCD\xA8\xD3\xF2)";
constexpr const char* kRegionsTitle =
    "\xB2\xCA\xC9\xAB\xCF\xD4\xCA\xBE-\xC1\xAC\xCD\xA8\xC7\xF8\xD3\xF2\xB1\xEA\xBC\xC7\xCD\xBC";
constexpr const char* kBinaryTitle = "\xB6\xFE\xD6\xB5\xCD\xBC";

// Union-find over provisional labels; parent[label] == label at a root.
class LabelForest {
public:
    LabelForest() : parent_{0, 1} {}

    int newLabel() {
        parent_.push_back(static_cast<int>(parent_.size()));
        return parent_.back();
    }

    int root(int label) {
        while (parent_[label] != label) {
            parent_[label] = parent_[parent_[label]];
            label = parent_[label];
        }
        return label;
    }

    // Joins the sets of a and b; the smaller root becomes the root of both.
    void join(int a, int b) {
        const int ra = root(a), rb = root(b);
        if (ra < rb)
            parent_[rb] = ra;
        else if (rb < ra)
            parent_[ra] = rb;
    }

    // Final label of every provisional label: the root of its set. A parent
    // is never larger than its child, so in ascending order the parent's
    // entry already holds its root.
    std::vector<int> resolved() {
        for (size_t label = kFirstComponentLabel; label < parent_.size(); ++label)
            parent_[label] = parent_[parent_[label]];
        return parent_;
    }

private:
    std::vector<int> parent_;
};

// Labels 0/1 of the outer ring and provisional labels of the interior.
void firstPass(const cv::Mat& bw, cv::Mat& labels, LabelForest& forest) {
    for (int r = 0; r < bw.rows; ++r) {
        const uchar* in = bw.ptr<uchar>(r);
        int* out = labels.ptr<int>(r);
        const int* up = r > 0 ? labels.ptr<int>(r - 1) : nullptr;
        const bool ringRow = r == 0 || r == bw.rows - 1;
        for (int c = 0; c < bw.cols; ++c) {
            if (!in[c]) {
                out[c] = 0;
            } else if (ringRow || c == 0 || c == bw.cols - 1) {
                out[c] = 1;
            } else {
                const int left = out[c - 1], above = up[c];
                const bool leftNumbered = left >= kFirstComponentLabel, aboveNumbered = above >= kFirstComponentLabel;
                if (leftNumbered && aboveNumbered) {
                    out[c] = std::min(left, above);
                    if (left != above) forest.join(left, above);
                } else if (leftNumbered || aboveNumbered) {
                    out[c] = leftNumbered ? left : above;
                } else {
                    out[c] = forest.newLabel();
                }
            }
        }
    }
}

void secondPass(cv::Mat& labels, const std::vector<int>& finalLabel) {
    for (int r = 1; r < labels.rows - 1; ++r) {
        int* row = labels.ptr<int>(r);
        for (int c = 1; c < labels.cols - 1; ++c) row[c] = finalLabel[row[c]];
    }
}

struct LabelCount {
    int label;
    int64_t pixels;
};

// Pixel counts of the labels >= 2 in ascending label order: a dense table
// when the labels are compact (as the labelling makes them), else a map.
std::vector<LabelCount> countComponentPixels(const cv::Mat& labels) {
    double largest = 0;
    cv::minMaxLoc(labels, nullptr, &largest);
    std::vector<LabelCount> counts;
    if (largest < kFirstComponentLabel) return counts;
    const int64_t pixels = static_cast<int64_t>(labels.rows) * labels.cols;
    std::map<int, int64_t> sparse;
    std::vector<int64_t> dense(largest <= double(pixels) + 1 ? static_cast<size_t>(largest) + 1 : 0, 0);
    for (int r = 0; r < labels.rows; ++r) {
        const int* row = labels.ptr<int>(r);
        for (int c = 0; c < labels.cols; ++c) {
            const int label = row[c];
            if (label < kFirstComponentLabel) continue;
            if (dense.empty())
                ++sparse[label];
            else
                ++dense[label];
        }
    }
    for (size_t label = kFirstComponentLabel; label < dense.size(); ++label)
        if (dense[label]) counts.push_back({static_cast<int>(label), dense[label]});
    for (const auto& entry : sparse) counts.push_back({entry.first, entry.second});
    return counts;
}

cv::Point centroidOf(const cv::Mat& labels, int label, int64_t pixels) {
    int64_t sumX = 0, sumY = 0;
    for (int r = 0; r < labels.rows; ++r) {
        const int* row = labels.ptr<int>(r);
        for (int c = 0; c < labels.cols; ++c) {
            if (row[c] == label) {
                sumX += c;
                sumY += r;
            }
        }
    }
    return cv::Point(static_cast<int>(sumX / pixels), static_cast<int>(sumY / pixels));
}

uchar colourByte(int draw) { return static_cast<uchar>(static_cast<int>(draw / 2147483648.0 * 255)); }

}  // namespace

void Two_PassNew(const cv::Mat& bw, cv::Mat& labels) {
    if (bw.type() != CV_8UC1 || bw.empty() || static_cast<int64_t>(bw.rows) * bw.cols > INT_MAX) {
        labels.release();
        return;
    }
    labels.create(bw.rows, bw.cols, CV_32SC1);
    LabelForest forest;
    firstPass(bw, labels, forest);
    secondPass(labels, forest.resolved());
}

void BlobMaxAreaCenter_x_y(const cv::Mat& labels, int& cx, int& cy, int* maxLabel) {
    if (labels.empty() || labels.type() != CV_32SC1) return;
    LabelCount best{0, 0};
    for (const LabelCount& count : countComponentPixels(labels))
        if (count.pixels > best.pixels) best = count;
    if (maxLabel) *maxLabel = best.label;
    const cv::Point centre = best.pixels ? centroidOf(labels, best.label, best.pixels) : cv::Point(0, 0);
    cx = centre.x;
    cy = centre.y;
}

void OnlyBaoLiuMaxArea(cv::Mat& bw, int show) {
    cv::Mat labels;
    Two_PassNew(bw, labels);
    if (labels.empty()) return;
    int cx = 0, cy = 0, best = 0;
    BlobMaxAreaCenter_x_y(labels, cx, cy, &best);
    if (show) {
        cv::Mat colour;
        LabelColor(labels, colour);
        pwwindow::show(kAllRegionsTitle, ReldShowImage_mat(colour, 0, 1280, 768));
    }
    if (best == 0)
        bw.setTo(0);
    else
        cv::compare(labels, best, bw, cv::CMP_EQ);
}

void LabelColor(const cv::Mat& labels, cv::Mat& colour) {
    if (labels.empty() || labels.type() != CV_32SC1) return;
    colour.release();
    colour = cv::Mat::zeros(labels.rows, labels.cols, CV_8UC3);
    std::map<int, cv::Vec3b> colours;
    for (int r = 0; r < labels.rows; ++r) {
        const int* in = labels.ptr<int>(r);
        cv::Vec3b* out = colour.ptr<cv::Vec3b>(r);
        for (int c = 0; c < labels.cols; ++c) {
            if (in[c] < kFirstComponentLabel) continue;
            auto found = colours.find(in[c]);
            if (found == colours.end()) {
                const cv::Scalar drawn = GetRandomColor();
                found = colours
                            .emplace(in[c], cv::Vec3b(static_cast<uchar>(drawn[0]), static_cast<uchar>(drawn[1]),
                                                      static_cast<uchar>(drawn[2])))
                            .first;
            }
            out[c] = found->second;
        }
    }
}

cv::Scalar GetRandomColor() {
    const int r1 = std::rand(), r2 = std::rand(), r3 = std::rand();
    return cv::Scalar(colourByte(r3), colourByte(r2), colourByte(r1), 0);
}

void CenterCircle(cv::Mat* bgr, cv::Point* centre, int show) {
    if (!bgr || !centre || bgr->empty() || bgr->type() != CV_8UC3) return;
    cv::Mat gray, bin;
    cv::cvtColor(*bgr, gray, cv::COLOR_BGR2GRAY);
    cv::adaptiveThreshold(gray, bin, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 31, 10);
    if (show) pwwindow::show(kBinaryTitle, bin);
    cv::Mat labels;
    Two_PassNew(bin, labels);
    BlobMaxAreaCenter_x_y(labels, centre->x, centre->y, nullptr);
    if (show) {
        cv::Mat colour;
        LabelColor(labels, colour);
        pwwindow::show(kRegionsTitle, colour);
    }
}
