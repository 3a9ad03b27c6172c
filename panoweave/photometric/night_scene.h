/* Dark-night-scene detection of a panorama from its exposure time and a
 * graph-based segmentation of a shrunk copy (union-find forest with per-region
 * hues and member lists). */
#ifndef PANOWEAVE_PHOTOMETRIC_NIGHT_SCENE_H
#define PANOWEAVE_PHOTOMETRIC_NIGHT_SCENE_H

#include <map>
#include <vector>

#include <opencv2/core.hpp>

/* True when the 8-bit BGR panorama is a dark night scene: exposure times of at
 * most 0.05 s never are, of at least 5 s always are; in between a large, wide,
 * dark region at the top of the panorama decides. Pictures smaller than
 * 16 x 16 or not 8-bit BGR are not night scenes. Never throws for such input. */
bool SD_DarkNightScene(const cv::Mat& picture, float exposureTime);

/* One edge of the pixel graph; edges order by weight alone. */
struct Edge {
    float w = 3.4028235e38f;
    int a = 0;
    int b = 0;
    bool operator<(const Edge& other) const { return w < other.w; }
};

/* Disjoint-set forest with per-root region size, cached hue and member list. */
class Unionfind {
public:
    explicit Unionfind(int n);
    Unionfind(const Unionfind&) = delete;
    Unionfind& operator=(const Unionfind&) = delete;

    int find(int x);
    void join(int x, int y);
    void join_pose(int x, int y);
    int size(int x) const { return elts_[x].size; }
    int getRank(int x) const { return elts_[x].rank; }
    int getFa(int x) const { return elts_[x].parent; }
    void setPoseList(int x, int p) { lists_[x].push_back(p); }
    const std::vector<int>& poseList(int x) const { return lists_[x]; }
    /* Hue in degrees of root x from at most `samples` member pixels of the
     * CV_32FC3 BGR picture, computed once; NaN for a region of one pixel. */
    float getHue(int x, const cv::Mat& picture, int samples);

private:
    struct Element {
        int rank;
        int parent;
        int size;
        float hue;
    };
    /* Union by rank of two roots; returns the root that absorbed the other. */
    int link(int x, int y);
    std::vector<Element> elts_;
    std::vector<std::vector<int>> lists_;
};

/* Segments a CV_32FC3 BGR picture in [0, 1]: labels (CV_32S, 0..count-1),
 * rowMap (label -> mean row, given empty). Returns the number of labels.
 * Throws cv::Exception for a picture of another type. */
int SegmentImage(const cv::Mat& picture, cv::Mat& labels, std::map<int, int>& rowMap, float c, int minSize,
                 double sigma, float topFraction);

/* Sorts the m edges into `sorted` and joins them into a forest (caller owns). */
Unionfind* segment_graph(int vertexCount, int edgeCount, Edge* edges, Edge* sorted, float c);

/* Euclidean distance of two pixels of a 3-float picture. */
float diff(const cv::Mat& picture, int x1, int y1, int x2, int y2);

#endif
