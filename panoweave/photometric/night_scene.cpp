/*
 * Decides whether a panorama shows a dark night scene, with a graph segmentation as its main tool.
 * SD_DarkNightScene settles very short and very long exposures by time alone; otherwise it
 * shrinks, sharpens and converts the picture and calls SegmentImage. SegmentImage blurs a Lab copy
 * and links each pixel to its neighbours through buildGraph. segment_graph then sorts the edges
 * and joins them into a Unionfind forest, after which the roots' member lists are filled, top-band
 * regions of close hue are merged, small regions are absorbed and the rest are numbered with their
 * mean rows. The detector then tests the regions in the top band for width, height, darkness and
 * spherical area.
 */
#include "photometric/night_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "photometric/enhance.h"

namespace {

const float kNeverNightSeconds = 0.05f;
const float kAlwaysNightSeconds = 5.0f;
const int kShrink = 16;
const int kHueSamples = 20;
const float kHueMergeDegrees = 6.0f;

/* Sorts the blocks of an edge array, one block per range index. */
class SortInvoker : public cv::ParallelLoopBody {
public:
    SortInvoker(Edge* edges, int blockSize, int edgeCount)
        : edges_(edges), blockSize_(blockSize), edgeCount_(edgeCount) {}
    // std::min clamps each block to the edge count, so trailing blocks may be empty when there are
    // few edges.
    void operator()(const cv::Range& range) const override {
        for (int k = range.start; k < range.end; ++k) {
            const int begin = std::min(k * blockSize_, edgeCount_);
            const int end = std::min((k + 1) * blockSize_, edgeCount_);
            std::sort(edges_ + begin, edges_ + end);
        }
    }

private:
    Edge* edges_;
    int blockSize_;
    int edgeCount_;
};

/* Appends the edges of pixel (x, y) to its right, below, below-right and
 * above-right neighbours, weighted by the colour distance. */
int buildGraph(const cv::Mat& lab, Edge* edges) {
    const int W = lab.cols, H = lab.rows;
    int m = 0;
    auto add = [&](int x1, int y1, int x2, int y2) {
        edges[m].a = y1 * W + x1;
        edges[m].b = y2 * W + x2;
        edges[m].w = diff(lab, x1, y1, x2, y2);
        ++m;
    };
    // Each pixel adds at most four edges, so edges needs room for 4 W H. A 3 x 2 picture gives 4
    // horizontal, 3 vertical and 4 diagonal edges, 11 in all.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (x < W - 1) add(x, y, x + 1, y);
            if (y < H - 1) add(x, y, x, y + 1);
            if (x < W - 1 && y < H - 1) add(x, y, x + 1, y + 1);
            if (x < W - 1 && y > 0) add(x, y, x + 1, y - 1);
        }
    return m;
}

/* Joins the regions of the top band whose mean hues lie within a few degrees:
 * each region with close neighbours joins the one of the smallest difference. */
void mergeTopBandHues(Unionfind& forest, const cv::Mat& picture, const Edge* sorted, int m, long long limit) {
    std::map<int, std::map<int, float>> hueDiff;
    std::set<std::pair<int, int>> visited;
    for (int i = 0; i < m; ++i) {
        if (sorted[i].a > limit || sorted[i].b > limit) continue;
        // Regions are keyed by each endpoint's direct parent rather than its root, and visited
        // keeps each ordered pair once, so later edges between the same pair are skipped.
        const int ra = forest.getFa(sorted[i].a), rb = forest.getFa(sorted[i].b);
        if (!visited.insert({ra, rb}).second) continue;
        if (ra == rb) continue;
        // A one-pixel region has a NaN hue, so d is NaN, the test below is false, and such a
        // region is never merged here.
        const float hA = forest.getHue(ra, picture, kHueSamples), hB = forest.getHue(rb, picture, kHueSamples);
        float d = std::fabs(hA - hB);
        // Hues wrap around: 358 and 2 degrees differ by 356, folded to 4, which is below the
        // 6-degree limit.
        if (d > 180.0f) d = 360.0f - d;
        if (d < kHueMergeDegrees) {
            // The difference is filed under the lower-rank region (ra on ties), and that region
            // later joins its closest partner.
            if (forest.getRank(ra) <= forest.getRank(rb))
                hueDiff[ra][rb] = d;
            else
                hueDiff[rb][ra] = d;
        }
    }
    // best is always set, because only non-empty inner maps exist, and ties keep the smallest key.
    // find is needed because earlier iterations may already have joined either region; join_pose
    // also carries the member list over.
    for (const auto& outer : hueDiff) {
        int best = -1;
        float bestDiff = 0.0f;
        for (const auto& inner : outer.second)
            if (best < 0 || inner.second < bestDiff) {
                best = inner.first;
                bestDiff = inner.second;
            }
        const int rk = forest.find(outer.first), rp = forest.find(best);
        if (rk != rp) forest.join_pose(rk, rp);
    }
}

/* Spherical area weight of row y (0 at the pole, 1 at the equator). */
float rowAreaWeight(int y, int h) { return sinf(static_cast<float>(y + 1) / static_cast<float>(h / 2) * 1.5707964f); }

}  // namespace

// Every element starts as its own root with rank 0, size 1 and hue -1, the mark for a hue not yet
// computed, and its member list holds only itself.
Unionfind::Unionfind(int n) : elts_(n), lists_(n) {
    for (int i = 0; i < n; ++i) {
        elts_[i] = Element{0, i, 1, -1.0f};
        lists_[i].push_back(i);
    }
}

int Unionfind::find(int x) {
    int root = x;
    while (elts_[root].parent != root) root = elts_[root].parent;
    elts_[x].parent = root;
    return root;
}

// This is union by rank: on equal ranks x goes under y and y's rank grows, and sizes add into the
// survivor. Member lists are left alone here; join_pose handles them.
int Unionfind::link(int x, int y) {
    if (elts_[x].rank <= elts_[y].rank) {
        if (elts_[x].rank == elts_[y].rank) ++elts_[y].rank;
        elts_[x].parent = y;
        elts_[y].size += elts_[x].size;
        return y;
    }
    elts_[y].parent = x;
    elts_[x].size += elts_[y].size;
    return x;
}

void Unionfind::join(int x, int y) { link(x, y); }

void Unionfind::join_pose(int x, int y) {
    const int survivor = link(x, y);
    const std::vector<int>& absorbed = lists_[survivor == x ? y : x];
    lists_[survivor].insert(lists_[survivor].end(), absorbed.begin(), absorbed.end());
}

// Samples are spread evenly over the member list: size 100 with 20 samples reads members 0, 5,
// ..., 95, while size 10 reads the first 9. The means go to hueOf in reverse channel order, last
// channel first. The result stays in the element and is returned as is on later calls.
float Unionfind::getHue(int x, const cv::Mat& picture, int samples) {
    Element& e = elts_[x];
    if (e.hue != -1.0f) return e.hue;
    const int k = std::min(samples, e.size - 1);
    if (k <= 0) {
        e.hue = std::numeric_limits<float>::quiet_NaN();
        return e.hue;
    }
    const int step = e.size >= samples ? e.size / samples : 1;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    const std::vector<int>& members = lists_[x];
    for (int i = 0; i < k; ++i) {
        const int q = members[static_cast<size_t>(i) * step];
        const float* px = picture.ptr<float>(q / picture.cols) + (q % picture.cols) * 3;
        for (int c = 0; c < 3; ++c) sum[c] += px[c];
    }
    e.hue = hueOf(sum[2] / k, sum[1] / k, sum[0] / k);
    return e.hue;
}

float diff(const cv::Mat& picture, int x1, int y1, int x2, int y2) {
    const float* p = picture.ptr<float>(y1) + x1 * 3;
    const float* q = picture.ptr<float>(y2) + x2 * 3;
    const float d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

// The edges are sorted in four blocks in parallel and then merged: 10 edges give blocks [0,3),
// [3,6), [6,9) and [9,10), and on equal weights the lower block wins. Edges are then taken in
// ascending weight, and two regions join when the weight is within both regions' thresholds or at
// most 1.
Unionfind* segment_graph(int vertexCount, int edgeCount, Edge* edges, Edge* sorted, float c) {
    const int blocks = 4;
    const int bs = static_cast<int>(ceilf(edgeCount / 4.0f));
    if (edgeCount > 0) {
        SortInvoker body(edges, bs, edgeCount);
        cv::parallel_for_(cv::Range(0, blocks), body, blocks);
    }
    int head[blocks], end[blocks];
    for (int k = 0; k < blocks; ++k) {
        head[k] = std::min(k * bs, edgeCount);
        end[k] = std::min((k + 1) * bs, edgeCount);
    }
    for (int i = 0; i < edgeCount; ++i) {
        int best = -1;
        for (int k = 0; k < blocks; ++k)
            if (head[k] < end[k] && (best < 0 || edges[head[k]].w < edges[head[best]].w)) best = k;
        sorted[i] = edges[head[best]++];
    }
    Unionfind* forest = new Unionfind(vertexCount);
    std::vector<float> threshold(vertexCount, c);
    for (int i = 0; i < edgeCount; ++i) {
        const Edge& e = sorted[i];
        const int a = forest->find(e.a), b = forest->find(e.b);
        if (a == b) continue;
        const bool acceptA = e.w <= threshold[a] || e.w <= 1.0f;
        const bool acceptB = e.w <= threshold[b] || e.w <= 1.0f;
        if (acceptA && acceptB) {
            forest->join(a, b);
            const int root = forest->find(a);
            // The new root's threshold is the joining weight plus c over its size: c 40, weight 2
            // and a joined size of 8 give 7, so growing regions accept fewer edges.
            threshold[root] = e.w + c / forest->size(root);
        }
    }
    return forest;
}

int SegmentImage(const cv::Mat& picture, cv::Mat& labels, std::map<int, int>& rowMap, float c, int minSize,
                 double sigma, float topFraction) {
    if (picture.type() != CV_32FC3)
        cv::error(cv::Error::StsAssert, "src.type() == CV_32FC3", "SegmentImage", __FILE__, __LINE__);
    cv::Mat lab;
    cv::cvtColor(picture, lab, cv::COLOR_BGR2Lab);
    cv::GaussianBlur(lab, lab, cv::Size(0, 0), sigma, 0, cv::BORDER_REPLICATE);
    const int W = lab.cols, H = lab.rows;
    const int n = W * H;
    // This is room for the four edges each pixel can add. It is released after segment_graph,
    // because sorted holds its own copies.
    std::vector<Edge> edges(static_cast<size_t>(n) * 4);
    const int m = buildGraph(lab, edges.data());
    std::vector<Edge> sorted(m);
    std::unique_ptr<Unionfind> forest(segment_graph(n, m, edges.data(), sorted.data(), c));
    std::vector<Edge>().swap(edges);

    // Each root's member list is filled before the hue merge, because getHue samples from it.
    for (int p = 0; p < n; ++p) forest->setPoseList(forest->find(p), p);
    const long long limit = static_cast<long long>(cvRound(H * topFraction) + 1) * W * 4;
    mergeTopBandHues(*forest, picture, sorted.data(), m, limit);

    // Regions under minSize join their neighbours, weakest edges first. join does not update
    // member lists, and they are not read after this point.
    for (const Edge& e : sorted) {
        const int a = forest->find(e.a), b = forest->find(e.b);
        if (a != b && (forest->size(a) < minSize || forest->size(b) < minSize)) forest->join(a, b);
    }

    labels.create(H, W, CV_32S);
    std::vector<int> labelOfRoot(n, -1);
    std::vector<long long> rowSum;
    std::vector<int> rootOfLabel;
    for (int y = 0; y < H; ++y) {
        int* out = labels.ptr<int>(y);
        for (int x = 0; x < W; ++x) {
            const int r = forest->find(y * W + x);
            if (labelOfRoot[r] < 0) {
                labelOfRoot[r] = static_cast<int>(rootOfLabel.size());
                rootOfLabel.push_back(r);
                rowSum.push_back(0);
            }
            out[x] = labelOfRoot[r];
            rowSum[labelOfRoot[r]] += y;
        }
    }
    const int count = static_cast<int>(rootOfLabel.size());
    for (int label = 0; label < count; ++label) {
        // The mean row truncates: a region of 8 pixels in rows 2 and 3 sums to 20, and 20 /
        // 8.000001 gives 2.
        const float divisor = static_cast<float>(forest->size(rootOfLabel[label]) + 0.000001);
        rowMap[label] = static_cast<int>(static_cast<float>(rowSum[label]) / divisor);
    }
    return count;
}

bool SD_DarkNightScene(const cv::Mat& picture, float exposureTime) {
    if (exposureTime <= kNeverNightSeconds) return false;
    if (exposureTime >= kAlwaysNightSeconds) return true;
    if (picture.type() != CV_8UC3 || picture.cols < kShrink || picture.rows < kShrink) return false;

    cv::Mat small;
    // Both sides are divided by 16 with integer division, so a side under 16 would shrink to 0;
    // such pictures are rejected above.
    cv::resize(picture, small, cv::Size(picture.cols / kShrink, picture.rows / kShrink), 0, 0, cv::INTER_LINEAR);
    En_UnsharpMasking(small, 20.0f, 0.8f);
    small.convertTo(small, CV_32FC3, static_cast<double>(1.0f / 255.0f));
    cv::Mat labels;
    std::map<int, int> rowMap;
    const int count = SegmentImage(small, labels, rowMap, 40.0f, 200, 0.5, 0.02f);
    const int w = small.cols, h = small.rows;

    // Spread of each region along the top band: mean deviation from its mean column.
    const int topRows = static_cast<int>(h * 0.1);
    // Each region's columns in the top tenth of rows are summed first, because the deviation pass
    // needs their means. n is non-zero for every label in topLabels.
    std::vector<double> sumX(count, 0.0), n(count, 0.0), dev(count, 0.0);
    std::set<int> topLabels;
    for (int y = 0; y < topRows; ++y)
        for (int x = 0; x < w; ++x) {
            const int label = labels.at<int>(y, x);
            topLabels.insert(label);
            sumX[label] += x;
            n[label] += 1.0;
        }
    for (int y = 0; y < topRows; ++y)
        for (int x = 0; x < w; ++x) {
            const int label = labels.at<int>(y, x);
            dev[label] += std::fabs(x - sumX[label] / n[label]);
        }

    // Mean luma and spherical area of each region in the upper part.
    const int rowsA = static_cast<int>(h * 0.55f);
    const int rowsB = static_cast<int>(h * 0.4f);
    std::vector<float> lumSum(count, 0.0f), area(count, 0.0f);
    std::vector<int> pixels(count, 0);
    for (int y = 0; y < rowsA; ++y) {
        const float s = rowAreaWeight(y, h);
        const float* px = small.ptr<float>(y);
        const int* lab = labels.ptr<int>(y);
        for (int x = 0; x < w; ++x, px += 3) {
            lumSum[lab[x]] += 0.299f * px[2] + 0.587f * px[1] + 0.114f * px[0];
            pixels[lab[x]] += 1;
            area[lab[x]] += s;
        }
    }

    const float minSpread = 0.125f * w;
    const float dark = 0.2549019753932953f;
    const double pi = 3.14159265358979323846;
    const double r = picture.cols / (2.0 * pi) / kShrink;
    // The panorama width is taken as a sphere's circumference, with the radius scaled down by 16
    // like the shrunk copy, and a region must cover more than 0.1 of that sphere's area. Width
    // 4096 gives r of about 40.7 and minArea of about 2086.
    const float minArea = static_cast<float>(static_cast<double>(0.1f) * 4.0 * pi * r * r);
    for (int label : topLabels) {
        // A region qualifies only when it is wide (twice its mean deviation exceeds an eighth of
        // the width), its mean row lies in the upper 40%, its mean luma is below dark and its
        // weighted area exceeds minArea. The negated comparisons also reject NaN.
        if (!(static_cast<float>(2.0 * dev[label] / n[label]) > minSpread)) continue;
        if (!(rowMap[label] < rowsB)) continue;
        if (!(pixels[label] > 0 && lumSum[label] / pixels[label] < dark)) continue;
        if (area[label] > minArea) return true;
    }
    return false;
}
