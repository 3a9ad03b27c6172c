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
#include <functional>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "calibration/calibration_api.h"
#include "imagecore/forked_job.h"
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

bool numbered(int label) { return label >= kFirstComponentLabel; }

// A row of the outer ring: 1 on foreground, else 0.
void labelRingRow(const uchar* in, int* out, int cols) {
    for (int c = 0; c < cols; ++c) out[c] = in[c] ? 1 : 0;
}

/* An interior row: the ring columns as above, each interior foreground
 * pixel takes its left neighbour's label, else the one above, else a new
 * one. Where left and above differ their sets are joined, unless the pixel
 * above the left one is numbered too: then the left neighbour already met
 * the label above through it. */
void labelInteriorRow(const uchar* in, const int* up, int* out, int cols, LabelForest& forest) {
    out[0] = in[0] ? 1 : 0;
    out[cols - 1] = in[cols - 1] ? 1 : 0;
    int left = 0;
    for (int c = 1; c < cols - 1; ++c) {
        if (!in[c]) {
            left = 0;
        } else if (numbered(left)) {
            const int above = up[c];
            if (numbered(above) && above != left && !numbered(up[c - 1])) forest.join(left, above);
        } else {
            left = numbered(up[c]) ? up[c] : forest.newLabel();
        }
        out[c] = left;
    }
}

// Labels 0/1 of the outer ring and provisional labels of the interior.
void firstPass(const cv::Mat& bw, cv::Mat& labels, LabelForest& forest) {
    for (int r = 0; r < bw.rows; ++r) {
        if (r == 0 || r == bw.rows - 1)
            labelRingRow(bw.ptr<uchar>(r), labels.ptr<int>(r), bw.cols);
        else
            labelInteriorRow(bw.ptr<uchar>(r), labels.ptr<int>(r - 1), labels.ptr<int>(r), bw.cols, forest);
    }
}

// Rows a thread takes at least: fewer cost more in thread starts than
// they gain.
constexpr int kStripeRows = 256;

/* Runs work(stripe, first, end) over stripes of rows [first, end) covering
 * [0, rows), the first on the calling thread and each other on a thread of
 * its own; returns the number of stripes after all have ended. A job's
 * exception is thrown again here. */
int forEachRowStripe(int rows, const std::function<void(int, int, int)>& work) {
    const int cores = std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
    const int stripes = std::clamp(rows / kStripeRows, 1, cores);
    const auto edge = [rows, stripes](int k) { return static_cast<int>(static_cast<int64_t>(rows) * k / stripes); };
    std::vector<ForkedJob> threads(static_cast<size_t>(stripes - 1));
    for (int k = 1; k < stripes; ++k) threads[k - 1].start([&work, &edge, k] { work(k, edge(k), edge(k + 1)); });
    work(0, 0, edge(1));
    for (ForkedJob& thread : threads) {
        thread.join();
        if (thread.error()) std::rethrow_exception(thread.error());
    }
    return stripes;
}

// Every interior label to its final label, stripes of rows in parallel.
void secondPass(cv::Mat& labels, const std::vector<int>& finalLabel) {
    const int cols = labels.cols;
    forEachRowStripe(labels.rows - 2, [&labels, &finalLabel, cols](int, int first, int end) {
        for (int r = first + 1; r < end + 1; ++r) {
            int* row = labels.ptr<int>(r);
            for (int c = 1; c < cols - 1; ++c) row[c] = finalLabel[row[c]];
        }
    });
}

// Pixel count and coordinate sums of one label.
struct LabelStats {
    int64_t pixels = 0, sumX = 0, sumY = 0;

    void add(const LabelStats& other) {
        pixels += other.pixels;
        sumX += other.sumX;
        sumY += other.sumY;
    }

    // Adds the run of columns first .. last of row r.
    void addRun(int r, int first, int last) {
        const int64_t length = last - first + 1;
        pixels += length;
        sumX += (static_cast<int64_t>(first) + last) * length / 2;
        sumY += static_cast<int64_t>(r) * length;
    }
};

/* The statistics of the labels >= 2 in a stripe of rows, gathered run by
 * run: in a table indexed by label up to the picture's pixel count (the
 * labelling's labels stay below it), in a map above it. */
class ComponentStats {
public:
    ComponentStats() = default;
    ComponentStats(const cv::Mat& labels, int firstRow, int endRow)
        : denseLimit_(static_cast<int64_t>(labels.rows) * labels.cols + 1) {
        for (int r = firstRow; r < endRow; ++r) addRow(labels.ptr<int>(r), r, labels.cols);
    }

    void add(const ComponentStats& other) {
        for (size_t label = kFirstComponentLabel; label < other.dense_.size(); ++label)
            if (other.dense_[label].pixels) statsOf(static_cast<int>(label)).add(other.dense_[label]);
        for (const auto& entry : other.sparse_) statsOf(entry.first).add(entry.second);
    }

    // The label with the most pixels, the smallest label on a tie; pixels 0
    // without labels >= 2.
    std::pair<int, LabelStats> largest() const {
        std::pair<int, LabelStats> best{0, LabelStats()};
        for (size_t label = kFirstComponentLabel; label < dense_.size(); ++label)
            if (dense_[label].pixels > best.second.pixels) best = {static_cast<int>(label), dense_[label]};
        for (const auto& entry : sparse_)
            if (entry.second.pixels > best.second.pixels) best = entry;
        return best;
    }

private:
    void addRow(const int* row, int r, int cols) {
        for (int c = 0; c < cols;) {
            const int label = row[c], first = c;
            while (++c < cols && row[c] == label) {
            }
            if (numbered(label)) statsOf(label).addRun(r, first, c - 1);
        }
    }

    LabelStats& statsOf(int label) {
        if (label > denseLimit_) return sparse_[label];
        if (static_cast<size_t>(label) >= dense_.size())
            dense_.resize(std::min(std::max(static_cast<size_t>(label) + 1, 2 * dense_.size()),
                                   static_cast<size_t>(denseLimit_) + 1));
        return dense_[label];
    }

    int64_t denseLimit_ = 0;
    std::vector<LabelStats> dense_;
    std::map<int, LabelStats> sparse_;
};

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
    std::vector<ComponentStats> stripes(static_cast<size_t>(std::max(labels.rows / kStripeRows, 1)));
    const int used = forEachRowStripe(labels.rows, [&labels, &stripes](int stripe, int first, int end) {
        stripes[stripe] = ComponentStats(labels, first, end);
    });
    for (int k = 1; k < used; ++k) stripes[0].add(stripes[k]);
    const auto [label, stats] = stripes[0].largest();
    if (maxLabel) *maxLabel = label;
    cx = stats.pixels ? static_cast<int>(stats.sumX / stats.pixels) : 0;
    cy = stats.pixels ? static_cast<int>(stats.sumY / stats.pixels) : 0;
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
