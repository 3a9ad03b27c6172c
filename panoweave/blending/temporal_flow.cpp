// The flow estimator of the older seam warps: the seam estimator with one
// step added per pyramid level, which pulls the flow towards the seam's flow
// of the previous call wherever the second picture has not changed since.
// A seam that films a still scene thus keeps its warp from call to call.
// Also the text dump of a flow field for inspection.
#include <cstdio>
#include <string>

#include <opencv2/imgproc.hpp>

#include "blending/flow_estimator_stages.h"
#include "blending/older_flow.h"
#include "imagecore/debug_folders.h"
#include "metadata/whole_file.h"

namespace {

// The Chinese words "width" and "height" of the dump names, as GBK bytes.
constexpr const char* kWidthWord = "\xBF\xED";
constexpr const char* kHeightWord = "\xB8\xDF";

// A previous state the regularisation can use: a flow of the current
// pictures' size and a previous second picture to compare with.
bool usablePrevious(const cv::Mat& prevFlow, const cv::Mat& prevI1, cv::Size size) {
    return prevFlow.type() == CV_32FC2 && prevFlow.size() == size && prevI1.type() == CV_8UC4 && !prevI1.empty();
}

// How much each pixel of the second picture changed since the previous
// call: the summed colour difference over 765, 0 unchanged, 1 black to white.
cv::Mat changeMap(const cv::Mat& reduced1, const cv::Mat& previousReduced1) {
    cv::Mat change(reduced1.size(), CV_32F);
    for (int y = 0; y < reduced1.rows; ++y) {
        const cv::Vec4b* now = reduced1.ptr<cv::Vec4b>(y);
        const cv::Vec4b* before = previousReduced1.ptr<cv::Vec4b>(y);
        float* out = change.ptr<float>(y);
        for (int x = 0; x < reduced1.cols; ++x) {
            const int sum = std::abs(now[x][0] - before[x][0]) + std::abs(now[x][1] - before[x][1]) +
                            std::abs(now[x][2] - before[x][2]);
            out[x] = static_cast<float>(sum) / 765.0f;
        }
    }
    return change;
}

// The previous flow and the change map as pyramids of the reduced size, the
// previous flow in pixels of each level.
struct PreviousPyramids {
    std::vector<cv::Mat> flow, change;
};

PreviousPyramids previousPyramids(const cv::Mat& prevFlow, const cv::Mat& prevI1, const cv::Mat& reduced1) {
    const cv::Size reduced = reduced1.size();
    cv::Mat flow, previousSecond;
    cv::resize(prevFlow, flow, reduced, 0, 0, cv::INTER_CUBIC);
    flow *= static_cast<float>(reduced.height) / static_cast<float>(prevFlow.rows);
    cv::resize(prevI1, previousSecond, reduced, 0, 0, cv::INTER_CUBIC);
    PreviousPyramids pyramids{buildPyramid(flow), buildPyramid(changeMap(reduced1, previousSecond))};
    const float baseHeight = static_cast<float>(reduced.height);
    for (size_t l = 1; l < pyramids.flow.size(); ++l)
        pyramids.flow[l] *= static_cast<float>(pyramids.flow[l].rows) / baseHeight;
    return pyramids;
}

// Formats the whole text before writing, so a file is written in one piece
// (an incomplete one is removed).
void writeText(const std::string& name, const std::string& text) {
    const std::string path = std::string(kFusionDebugFolder) + name;
    pw_writeWholeFile(path.c_str(), text.data(), text.size());
}

std::string componentText(const cv::Mat& flow, int component) {
    std::string text;
    char number[64];
    for (int y = 0; y < flow.rows; ++y) {
        const cv::Vec2f* row = flow.ptr<cv::Vec2f>(y);
        for (int x = 0; x < flow.cols; ++x) {
            const int length = std::snprintf(number, sizeof number, "%.2f\n", row[x][component]);
            text.append(number, static_cast<size_t>(length));
        }
    }
    return text;
}

}  // namespace

void adjustFlowTowardPrevious(const cv::Mat& prevFlow, const cv::Mat& change, cv::Mat& flow) {
    for (int y = 0; y < flow.rows; ++y) {
        const cv::Vec2f* previous = prevFlow.ptr<cv::Vec2f>(y);
        const float* m = change.ptr<float>(y);
        cv::Vec2f* f = flow.ptr<cv::Vec2f>(y);
        for (int x = 0; x < flow.cols; ++x) f[x] = f[x] * m[x] + previous[x] * (1.f - m[x]);
    }
}

void computeOpticalFlow(const cv::Mat& rgba0byte, const cv::Mat& rgba1byte, cv::Mat& prevFlow, cv::Mat& prevI0,
                        cv::Mat& prevI1, cv::Mat& flow, DirectionHint hint) {
    CV_Assert(rgba0byte.type() == CV_8UC4 && rgba1byte.type() == CV_8UC4 && rgba0byte.size() == rgba1byte.size());
    // Headers of the inputs, so the state can be handed back whatever the
    // caller's matrices alias.
    const cv::Mat input0 = rgba0byte, input1 = rgba1byte;
    const cv::Size outputSize = input0.size();
    const float factor = g_downscaleFactor;
    const cv::Size reducedSize = reducedFlowSize(outputSize, factor);
    cv::Mat result;
    if (tooSmallForFlow(reducedSize)) {
        result = cv::Mat::zeros(outputSize, CV_32FC2);
    } else {
        const cv::Mat reduced0 = reduceForFlow(input0, reducedSize), reduced1 = reduceForFlow(input1, reducedSize);
        PreviousPyramids previous;
        const bool usePrevFlowTemporalRegularization = usablePrevious(prevFlow, prevI1, outputSize);
        if (usePrevFlowTemporalRegularization) previous = previousPyramids(prevFlow, prevI1, reduced1);
        cv::Mat G0, A0, G1, A1;
        greyAndAlpha(reduced0, G0, A0);
        greyAndAlpha(reduced1, G1, A1);
        FlowPyramids pyramids = flowPyramids(G0, G1, A0, A1);
        AfterLevel pullTowardPrevious;
        if (usePrevFlowTemporalRegularization)
            pullTowardPrevious = [&previous](int level, cv::Mat& levelFlow) {
                adjustFlowTowardPrevious(previous.flow[level], previous.change[level], levelFlow);
                previous.flow[level].release();
                previous.change[level].release();
            };
        cv::Mat levelFlow = refineFromCoarsest(pyramids, hint, 1, pullTowardPrevious);
        result = enlargeFlowToOutput(levelFlow, outputSize, factor);
    }
    flow = result;
    prevFlow = result;
    prevI0 = input0;
    prevI1 = input1;
}

void fnSaveWeiYi(const cv::Mat& flow) {
    if (flow.type() != CV_32FC2 || flow.empty()) return;
    char size[64];
    std::snprintf(size, sizeof size, "%s%d  %s%d", kWidthWord, flow.cols, kHeightWord, flow.rows);
    writeText(std::string("weiyi_") + kWidthWord + kHeightWord + ".txt", size);
    writeText("weiyi_x.txt", componentText(flow, 0));
    writeText("weiyi_y.txt", componentText(flow, 1));
}
