/*
 * Paints a deterministic equirectangular test scene in layers on one 8-bit BGR canvas:
 * noise-clouded sky above the middle row and noise-textured ground below it, then buildings, poles
 * and slanted segments, checker and dot patches, and shapes, then the horizon line and any
 * one-pixel lines, and a final Gaussian blur. Every layer takes its positions, sizes and colours
 * from the one cv::RNG seeded in makeEquirectScene, in call order, so adding, removing or
 * reordering a draw changes everything painted after it for the same seed.
 */
#include "testsupport/synthetic_scene.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace pwtest {
namespace {

// Smooth noise: random values on a coarse grid scaled up with cubic
// interpolation, summed over octaves; values about 0..1.
cv::Mat smoothNoise(cv::RNG& rng, cv::Size size, int coarsest, int octaves) {
    cv::Mat sum(size, CV_32F, cv::Scalar(0));
    double amplitude = 1, total = 0;
    // Each octave doubles the grid columns and halves the weight, and the grid keeps the picture's
    // aspect ratio with at least two rows. With coarsest 6 and five octaves the grids are 6, 12,
    // 24, 48 and 96 columns wide, their weights sum to 1.9375, and dividing by that total brings
    // the sum back to about 0..1 (cubic resizing can overshoot a little).
    for (int o = 0, cells = coarsest; o < octaves; ++o, cells *= 2, amplitude *= 0.5) {
        cv::Mat grid(std::max(2, cells * size.height / size.width), cells, CV_32F);
        rng.fill(grid, cv::RNG::UNIFORM, 0.0, 1.0);
        cv::Mat up;
        cv::resize(grid, up, size, 0, 0, cv::INTER_CUBIC);
        sum += up * amplitude;
        total += amplitude;
    }
    return sum / total;
}

void paintSkyAndGround(cv::Mat& scene, cv::RNG& rng) {
    const int horizon = scene.rows / 2;
    // Clouds are drawn before grass from the same generator, so swapping these two lines changes
    // both noise fields.
    cv::Mat clouds = smoothNoise(rng, scene.size(), 6, 5);
    cv::Mat grass = smoothNoise(rng, scene.size(), 24, 5);
    for (int y = 0; y < scene.rows; ++y) {
        cv::Vec3b* row = scene.ptr<cv::Vec3b>(y);
        const float* c = clouds.ptr<float>(y);
        const float* g = grass.ptr<float>(y);
        for (int x = 0; x < scene.cols; ++x) {
            if (y < horizon) {
                // t runs from 0 at the top row to just under 1 at the horizon. Noise below 0.45
                // adds no cloud and noise above about 0.78 gives full cloud, which adds most to
                // red and least to blue, with saturate_cast capping each channel at 255.
                const double t = static_cast<double>(y) / horizon;
                const double cloud = std::clamp((c[x] - 0.45) * 3.0, 0.0, 1.0);
                row[x] = cv::Vec3b(cv::saturate_cast<uchar>(230 - 40 * t + 25 * cloud),
                                   cv::saturate_cast<uchar>(150 + 50 * t + 80 * cloud),
                                   cv::saturate_cast<uchar>(80 + 60 * t + 150 * cloud));
            } else {
                const double t = static_cast<double>(y - horizon) / (scene.rows - horizon);
                row[x] = cv::Vec3b(cv::saturate_cast<uchar>(40 + 50 * g[x]),
                                   cv::saturate_cast<uchar>(90 + 90 * g[x] - 30 * t),
                                   cv::saturate_cast<uchar>(70 + 70 * g[x] + 20 * t));
            }
        }
    }
}

cv::Scalar randomColour(cv::RNG& rng) {
    return cv::Scalar(rng.uniform(20, 240), rng.uniform(20, 240), rng.uniform(20, 240));
}

// Buildings standing on the horizon, with window rows: straight edges.
void paintBuildings(cv::Mat& scene, cv::RNG& rng, int count, double period) {
    const int horizon = scene.rows / 2;
    for (int i = 0; i < count; ++i) {
        // rng.uniform over ints excludes its upper bound, so x < cols - w keeps each building
        // inside the picture. For 2000 x 1000 a building is 33 to 99 columns wide and 50 to 199
        // rows high, ending just above the horizon row.
        const int w = rng.uniform(scene.cols / 60, scene.cols / 20);
        const int h = rng.uniform(scene.rows / 20, scene.rows / 5);
        const int x = rng.uniform(0, scene.cols - w);
        const cv::Rect body(x, horizon - h, w, h);
        cv::rectangle(scene, body, randomColour(rng), cv::FILLED, cv::LINE_AA);
        // With the default period 8 the step is 12: windows are 6 pixels square and inset 6 from
        // the body's top-left corner, and the loop conditions keep each window inside the body.
        const int step = std::max(3, static_cast<int>(period * 1.5));
        const cv::Scalar window = randomColour(rng);
        for (int wy = body.y + step / 2; wy + step / 2 < body.y + body.height; wy += step)
            for (int wx = body.x + step / 2; wx + step / 2 < body.x + body.width; wx += step)
                cv::rectangle(scene, cv::Rect(wx, wy, std::max(1, step / 2), std::max(1, step / 2)), window,
                              cv::FILLED);
    }
}

void paintLines(cv::Mat& scene, cv::RNG& rng, int count) {
    const int thickness = std::max(1, scene.rows / 400);
    for (int i = 0; i < count; ++i) {  // vertical poles: vertical in every view
        const int x = rng.uniform(0, scene.cols);
        const int top = rng.uniform(scene.rows / 8, scene.rows / 2);
        cv::line(scene, {x, top}, {x, scene.rows - rng.uniform(0, scene.rows / 8)}, randomColour(rng), thickness,
                 cv::LINE_AA);
    }
    for (int i = 0; i < count; ++i) {  // slanted segments
        const cv::Point a(rng.uniform(0, scene.cols), rng.uniform(scene.rows / 10, scene.rows * 9 / 10));
        const cv::Point b(a.x + rng.uniform(-scene.cols / 10, scene.cols / 10),
                          a.y + rng.uniform(-scene.rows / 6, scene.rows / 6));
        cv::line(scene, a, b, randomColour(rng), thickness, cv::LINE_AA);
    }
}

// Fine detail: checker patches and dot grids at the detail period.
void paintFineDetail(cv::Mat& scene, cv::RNG& rng, int count, double period) {
    // Half a period per cell, so one on and one off cell make a full cycle: period 8 gives 4-pixel
    // cells. The patch's top row is drawn so that the whole patch stays between 1/10 and 9/10 of
    // the height.
    const int cell = std::max(1, static_cast<int>(std::lround(period / 2)));
    for (int i = 0; i < count; ++i) {
        const int size = rng.uniform(scene.rows / 20, scene.rows / 8);
        const cv::Rect patch(rng.uniform(0, scene.cols - size),
                             rng.uniform(scene.rows / 10, scene.rows * 9 / 10 - size), size, size);
        const cv::Scalar a = randomColour(rng), b = randomColour(rng);
        // Even patches are two-colour checkers. Odd patches draw a dot only on each on cell and
        // leave the off cells showing the scene beneath, but colour b is still drawn from the
        // generator.
        const bool dots = (i % 2) == 1;
        for (int y = 0; y < patch.height; y += cell) {
            for (int x = 0; x < patch.width; x += cell) {
                const bool on = ((x / cell) + (y / cell)) % 2 == 0;
                const cv::Rect r(patch.x + x, patch.y + y, std::min(cell, patch.width - x),
                                 std::min(cell, patch.height - y));
                if (!dots)
                    cv::rectangle(scene, r, on ? a : b, cv::FILLED);
                else if (on)
                    cv::circle(scene, {r.x + cell / 2, r.y + cell / 2}, std::max(1, cell / 2), a, cv::FILLED,
                               cv::LINE_AA);
            }
        }
    }
}

void paintShapes(cv::Mat& scene, cv::RNG& rng, int count) {
    for (int i = 0; i < count; ++i) {
        const cv::Point c(rng.uniform(0, scene.cols), rng.uniform(scene.rows / 12, scene.rows * 11 / 12));
        const int r = rng.uniform(scene.rows / 80, scene.rows / 25);
        // Shapes cycle by index: a filled circle, a filled ellipse twice as wide as high at a
        // random angle, and a rectangle outline a quarter of r thick.
        if (i % 3 == 0)
            cv::circle(scene, c, r, randomColour(rng), cv::FILLED, cv::LINE_AA);
        else if (i % 3 == 1)
            cv::ellipse(scene, c, {r * 2, r}, rng.uniform(0, 180), 0, 360, randomColour(rng), cv::FILLED, cv::LINE_AA);
        else
            cv::rectangle(scene, cv::Rect(c.x, c.y, r * 2, r), randomColour(rng), std::max(1, r / 4), cv::LINE_AA);
    }
}

void paintThinLines(cv::Mat& scene, const SceneOptions& options) {
    const cv::Scalar dark(25, 25, 25);
    // LINE_8 without anti-aliasing keeps each line exactly one pixel wide on its column or row
    // until the final blur.
    for (int x : options.thinLineColumns)
        cv::line(scene, {x, scene.rows / 8}, {x, scene.rows * 7 / 8}, dark, 1, cv::LINE_8);
    for (int y : options.thinLineRows) cv::line(scene, {0, y}, {scene.cols - 1, y}, dark, 1, cv::LINE_8);
}

}  // namespace

cv::Mat makeEquirectScene(const SceneOptions& options) {
    cv::RNG rng(options.seed);
    cv::Mat scene(options.height, options.width, CV_8UC3);
    paintSkyAndGround(scene, rng);
    // For the default width 2000 the scale is 4: 48 buildings, 40 poles and 40 slanted segments,
    // 24 detail patches and 80 shapes.
    const int scale = std::max(1, options.width / 500);
    paintBuildings(scene, rng, 12 * scale, options.detailPeriod);
    paintLines(scene, rng, 10 * scale);
    paintFineDetail(scene, rng, 6 * scale, options.detailPeriod);
    paintShapes(scene, rng, 20 * scale);
    cv::line(scene, {0, options.height / 2}, {options.width - 1, options.height / 2}, cv::Scalar(30, 60, 60),
             std::max(1, options.height / 500), cv::LINE_AA);  // the horizon
    paintThinLines(scene, options);
    // The blur runs last and is skipped for a sigma of zero or less. cv::Size() lets OpenCV take
    // the kernel size from the sigma.
    if (options.blurSigma > 0) cv::GaussianBlur(scene, scene, cv::Size(), options.blurSigma);
    return scene;
}

}  // namespace pwtest
