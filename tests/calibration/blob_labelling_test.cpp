// Blob labelling against OpenCV's connected components: the interior
// partition, the outer ring, the largest blob with its centroid, keeping
// only that blob, and the colour view of the labels.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <map>
#include <set>

#include "calibration/calibration_api.h"

namespace {

// A U whose arms meet only at the bottom: the arms get different labels in
// the first pass and must end as one.
void drawU(cv::Mat& mask, cv::Point corner, int width, int height, int thickness) {
    // The left arm, the right arm, then the bottom bar across the full width. In a row-order scan
    // both arms start before the bar joins them, so they first get separate labels that must later
    // be merged.
    mask(cv::Rect(corner.x, corner.y, thickness, height)).setTo(255);
    mask(cv::Rect(corner.x + width - thickness, corner.y, thickness, height)).setTo(255);
    mask(cv::Rect(corner.x, corner.y + height - thickness, width, thickness)).setTo(255);
}

// A comb of teeth hanging from nothing, joined by a bar below that meets
// them one after another: a chain of equivalences, each new tooth joined to
// the set of the previous ones.
void drawComb(cv::Mat& mask, cv::Point corner, int teeth, int height, bool barBelow) {
    // Teeth are one pixel wide on every other column, so neighbouring teeth are split by one
    // background column and touch only through the bar. With teeth = 3 they sit at corner.x + 0, 2
    // and 4.
    for (int t = 0; t < teeth; ++t) mask(cv::Rect(corner.x + 2 * t, corner.y, 1, height)).setTo(255);
    // The bar is 2 * teeth - 1 wide, from the first tooth to the last. With barBelow it lies on
    // row corner.y + height, just under the teeth; otherwise it overlaps their top row.
    mask(cv::Rect(corner.x, corner.y + (barBelow ? height : 0), 2 * teeth - 1, 1)).setTo(255);
}

// cv::RNG::uniform excludes its upper bound, so masks are 3..69 rows by 3..89 columns and hold
// 1..8 shapes. Each shape's corner is chosen so that its w x h box fits inside the mask.
cv::Mat randomMask(uint64_t seed) {
    cv::RNG rng(seed);
    const int rows = rng.uniform(3, 70), cols = rng.uniform(3, 90);
    cv::Mat mask(rows, cols, CV_8UC1, cv::Scalar(0));
    const int shapes = rng.uniform(1, 9);
    for (int s = 0; s < shapes; ++s) {
        const int w = rng.uniform(1, cols + 1), h = rng.uniform(1, rows + 1);
        const cv::Point corner(rng.uniform(0, cols - w + 1), rng.uniform(0, rows - h + 1));
        switch (rng.uniform(0, 4)) {
            case 0:
                // Any non-zero value counts as foreground, so filled boxes get a random value from
                // 1 to 255.
                mask(cv::Rect(corner, cv::Size(w, h))).setTo(rng.uniform(1, 256));
                break;
            case 1:
                // The thickness is drawn from 1 up to max(2, min(w, h) / 3) - 1; for w = h = 12
                // that is 1..3.
                if (w >= 3 && h >= 2) drawU(mask, corner, w, h, rng.uniform(1, std::max(2, std::min(w, h) / 3)));
                break;
            case 2:
                // (w + 1) / 2 teeth give a comb 2 * teeth - 1 <= w wide, and height h - 1 keeps a
                // bar placed below on the box's last row.
                if (w >= 1 && h >= 2) drawComb(mask, corner, (w + 1) / 2, h - 1, rng.uniform(0, 2) == 1);
                break;
            default:
                // Circles are centred on the corner and may be clipped by the mask edge.
                cv::circle(mask, corner, rng.uniform(1, 8), cv::Scalar(200), -1);
        }
    }
    // Scattered single pixels: small blobs and joins between shapes.
    const int specks = rows * cols / rng.uniform(5, 40);
    // One speck per 5..39 pixels on average, so dense masks join many shapes together.
    for (int i = 0; i < specks; ++i) mask.at<uchar>(rng.uniform(0, rows), rng.uniform(0, cols)) = 1;
    return mask;
}

// The largest component of OpenCV's labels, the first met in row order on a
// tie, with its pixel count and integer centroid.
struct Largest {
    // Label 0 stands for "no interior component"; the centroid then stays (0, 0).
    int label = 0;
    int64_t pixels = 0;
    cv::Point centroid{0, 0};
};

// firstMet records labels in row-major order of their first pixel, and the strict > keeps the
// earliest one when sizes are equal. The centroid is the integer quotient of the coordinate sums.
// For a 3x3 block at x 12..14, y 3..5 that is (117 / 9, 36 / 9) = (13, 4).
Largest largestOf(const cv::Mat& reference) {
    std::map<int, int64_t> pixels, sumX, sumY;
    std::vector<int> firstMet;
    for (int r = 0; r < reference.rows; ++r)
        for (int c = 0; c < reference.cols; ++c) {
            const int label = reference.at<int>(r, c);
            if (!label) continue;
            if (!pixels.count(label)) firstMet.push_back(label);
            ++pixels[label];
            sumX[label] += c;
            sumY[label] += r;
        }
    Largest largest;
    for (int label : firstMet)
        if (pixels[label] > largest.pixels) largest = {label, pixels[label], {}};
    if (largest.label)
        largest.centroid =
            cv::Point(int(sumX[largest.label] / largest.pixels), int(sumY[largest.label] / largest.pixels));
    return largest;
}

cv::Mat interiorOf(const cv::Mat& mask) {
    cv::Mat interior = mask.clone();
    // A one-pixel rectangle clears the outer ring, so the reference labels only the interior,
    // matching how Two_PassNew treats the ring.
    cv::rectangle(interior, cv::Rect(0, 0, mask.cols, mask.rows), cv::Scalar(0), 1);
    return interior;
}

// Checks that labels partition the interior foreground exactly as
// reference does and that the ring keeps 0 or 1.
void expectSamePartition(const cv::Mat& mask, const cv::Mat& labels, const cv::Mat& reference) {
    // Each map keeps the first pairing it sees. A later mismatch means one of our labels spans two
    // reference components, or the reverse, so together they check a one-to-one match.
    std::map<int, int> oursToTheirs, theirsToOurs;
    for (int r = 0; r < mask.rows; ++r)
        for (int c = 0; c < mask.cols; ++c) {
            const int ours = labels.at<int>(r, c), theirs = reference.at<int>(r, c);
            const bool ring = r == 0 || c == 0 || r == mask.rows - 1 || c == mask.cols - 1;
            const int foreground = mask.at<uchar>(r, c) != 0;
            if (ring || !foreground) {
                // Ring pixels must be 1 where the mask is set and 0 elsewhere; interior background
                // must be 0.
                ASSERT_EQ(ours, ring ? foreground : 0) << "at " << c << ", " << r;
                continue;
            }
            // Interior blobs are numbered from 2 upwards, leaving 1 for the ring.
            ASSERT_GE(ours, 2) << "at " << c << ", " << r;
            const auto a = oursToTheirs.emplace(ours, theirs), b = theirsToOurs.emplace(theirs, ours);
            ASSERT_EQ(a.first->second, theirs) << "one label over two components at " << c << ", " << r;
            ASSERT_EQ(b.first->second, ours) << "one component under two labels at " << c << ", " << r;
        }
}

TEST(CalibImageToolsLabelling, MatchesOpenCvOnSeededRandomMasks) {
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const cv::Mat mask = randomMask(seed);
        cv::Mat labels, reference;
        Two_PassNew(mask, labels);
        ASSERT_EQ(labels.type(), CV_32SC1);
        ASSERT_EQ(labels.size(), mask.size());
        // Four-connectivity on the interior-only copy, so only edge-adjacent pixels join.
        cv::connectedComponents(interiorOf(mask), reference, 4, CV_32S);
        expectSamePartition(mask, labels, reference);

        const Largest expected = largestOf(reference);
        int cx = -1, cy = -1, best = -1;
        BlobMaxAreaCenter_x_y(labels, cx, cy, &best);
        EXPECT_EQ(cv::Point(cx, cy), expected.centroid);
        if (!expected.label) {
            EXPECT_EQ(best, 0);
        } else {
            // Both the size and the exact pixel set of the chosen label must match the reference's
            // largest component.
            EXPECT_EQ(cv::countNonZero(labels == best), expected.pixels);
            EXPECT_EQ(cv::countNonZero((labels == best) != (reference == expected.label)), 0);
        }

        cv::Mat kept = mask.clone();
        OnlyBaoLiuMaxArea(kept, 0);
        cv::Mat expectedKept = reference == expected.label;
        // With no interior component, reference == 0 would mark all background as expected;
        // clearing it makes an all-black result the expectation.
        if (!expected.label) expectedKept.setTo(0);
        EXPECT_EQ(cv::countNonZero(kept != expectedKept), 0);
    }
}

TEST(CalibImageToolsLabelling, UArmsMeetingAtTheBottomEndAsOneLabel) {
    cv::Mat mask(12, 12, CV_8UC1, cv::Scalar(0));
    // Arms at columns 2 and 9 and the bar on row 9, all one pixel thick; every pixel must end with
    // the first interior label, 2.
    drawU(mask, cv::Point(2, 2), 8, 8, 1);
    cv::Mat labels;
    Two_PassNew(mask, labels);
    std::set<int> seen;
    for (int r = 0; r < mask.rows; ++r)
        for (int c = 0; c < mask.cols; ++c)
            if (mask.at<uchar>(r, c)) seen.insert(labels.at<int>(r, c));
    EXPECT_EQ(seen, std::set<int>({2}));
}

TEST(CalibImageToolsLabelling, EqualBlobsGiveTheFirstInRowOrder) {
    cv::Mat mask(20, 20, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(12, 3, 3, 3)).setTo(255);  // met first: its top row is higher
    mask(cv::Rect(2, 10, 3, 3)).setTo(255);
    cv::Mat labels;
    Two_PassNew(mask, labels);
    int cx = 0, cy = 0, best = 0;
    BlobMaxAreaCenter_x_y(labels, cx, cy, &best);
    // Both blocks have 9 pixels; the tie goes to the upper one, whose centroid is (117 / 9, 36 /
    // 9).
    EXPECT_EQ(cv::Point(cx, cy), cv::Point(13, 4));
    EXPECT_EQ(best, labels.at<int>(3, 12));
}

TEST(CalibImageToolsLabelling, RingForegroundIsNeverNumbered) {
    cv::Mat mask(10, 10, CV_8UC1, cv::Scalar(0));
    // Row 0 and column 9 share one corner pixel, giving 10 + 10 - 1 = 19 ring pixels and no
    // interior blob.
    mask.row(0).setTo(255);
    mask.col(9).setTo(255);
    cv::Mat labels;
    Two_PassNew(mask, labels);
    EXPECT_EQ(cv::countNonZero(labels == 1), 19);
    EXPECT_EQ(cv::countNonZero(labels > 1), 0);
    int cx = -1, cy = -1, best = -1;
    BlobMaxAreaCenter_x_y(labels, cx, cy, &best);
    EXPECT_EQ(cv::Point(cx, cy), cv::Point(0, 0));
    EXPECT_EQ(best, 0);
}

TEST(CalibImageToolsLabelling, MaskWithoutInteriorBlobBecomesAllBlack) {
    cv::Mat mask(8, 8, CV_8UC1, cv::Scalar(0));
    mask.col(0).setTo(255);
    OnlyBaoLiuMaxArea(mask, 0);
    EXPECT_EQ(cv::countNonZero(mask), 0);
}

TEST(CalibImageToolsLabelling, OtherInputTypesAreRefused) {
    const cv::Mat notBinary(10, 10, CV_8UC3, cv::Scalar::all(255));
    cv::Mat labels(3, 3, CV_32SC1, cv::Scalar(5));
    // A three-channel input leaves labels empty instead of keeping the old 3x3 content.
    Two_PassNew(notBinary, labels);
    EXPECT_TRUE(labels.empty());

    int cx = 7, cy = 8, best = 9;
    // Neither a 16-bit nor an empty label image may touch the outputs, which keep their starting
    // 7, 8, 9.
    BlobMaxAreaCenter_x_y(cv::Mat(4, 4, CV_16UC1, cv::Scalar(3)), cx, cy, &best);
    BlobMaxAreaCenter_x_y(cv::Mat(), cx, cy, &best);
    EXPECT_EQ(cv::Vec3i(cx, cy, best), cv::Vec3i(7, 8, 9));

    cv::Mat colourPicture = notBinary.clone();
    OnlyBaoLiuMaxArea(colourPicture, 0);
    EXPECT_EQ(cv::norm(colourPicture, notBinary, cv::NORM_INF), 0);

    cv::Mat colour(2, 2, CV_8UC1, cv::Scalar(1));
    // Eight-bit labels are refused and colour keeps its 2x2 size.
    LabelColor(cv::Mat(4, 4, CV_8UC1, cv::Scalar(3)), colour);
    EXPECT_EQ(colour.size(), cv::Size(2, 2));
}

TEST(CalibImageToolsLabelling, LargeLabelValuesOfOtherLabellingsAreCounted) {
    cv::Mat labels(6, 6, CV_32SC1, cv::Scalar(0));
    // Labels from elsewhere may be large. The 2x2 block of 1 << 30 (4 pixels) beats the 3 pixels
    // of 7, and its centroid is (6 / 4, 6 / 4) = (1, 1) by integer division.
    labels(cv::Rect(1, 1, 2, 2)).setTo(1 << 30);
    labels(cv::Rect(3, 3, 3, 1)).setTo(7);
    int cx = 0, cy = 0, best = 0;
    BlobMaxAreaCenter_x_y(labels, cx, cy, &best);
    EXPECT_EQ(best, 1 << 30);
    EXPECT_EQ(cv::Point(cx, cy), cv::Point(1, 1));
}

TEST(CalibImageToolsLabelColours, OneColourPerLabelAndBlackBelowTwo) {
    // A fixed std::srand seed keeps the run repeatable.
    std::srand(4);
    cv::Mat mask = randomMask(77);
    cv::Mat labels, colour;
    Two_PassNew(mask, labels);
    LabelColor(labels, colour);
    ASSERT_EQ(colour.type(), CV_8UC3);
    ASSERT_EQ(colour.size(), labels.size());
    std::map<int, cv::Vec3b> colourOf;
    for (int r = 0; r < labels.rows; ++r)
        for (int c = 0; c < labels.cols; ++c) {
            const int label = labels.at<int>(r, c);
            const cv::Vec3b pixel = colour.at<cv::Vec3b>(r, c);
            // Background 0 and ring 1 must both draw black.
            if (label < 2) {
                EXPECT_EQ(pixel, cv::Vec3b(0, 0, 0));
                continue;
            }
            const auto entry = colourOf.emplace(label, pixel);
            EXPECT_EQ(entry.first->second, pixel) << "label " << label;
        }
}

TEST(CalibImageToolsLabelColours, RandomColourDrawsStayBelow255) {
    std::srand(9);
    for (int i = 0; i < 1000; ++i) {
        const cv::Scalar colour = GetRandomColor();
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(colour[k], 0);
            // Each channel must be a whole number from 0 to 254, and the fourth channel must be 0.
            EXPECT_LE(colour[k], 254);
            EXPECT_EQ(colour[k], std::floor(colour[k]));
        }
        EXPECT_EQ(colour[3], 0);
    }
}

}  // namespace
