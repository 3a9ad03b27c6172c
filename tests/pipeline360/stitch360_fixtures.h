// Chart folders of every Stitching360 kind for the tests of this folder,
// made from the synthetic rig and written byte by byte by the chart-folder
// builder: a lens-row cylinder, a two-lens top strip, a sphere index with
// its blend table, a stereo pair and a zenith head.
#ifndef PANOWEAVE_TESTS_PIPELINE360_STITCH360_FIXTURES_H
#define PANOWEAVE_TESTS_PIPELINE360_STITCH360_FIXTURES_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "testsupport/chart_folder_builder.h"
#include "testsupport/synthetic_rig.h"

namespace {

// Three cameras, a 192 x 24 panorama, charts 112 x 24 of 120 x 32 pictures.
inline pwtest::SyntheticRig smallRig(int cameras = 3) {
    pwtest::RigOptions o;
    o.cameras = cameras;
    o.bandWidth = 64;
    o.overlap = 48;
    o.height = 24;
    return pwtest::makeSyntheticRig(o);
}

inline void appendInt32(pwtest::Bytes& out, int32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
}

// The 44-byte zenith head "IF_DB.if" (the eleven int32 in file order).
struct ZenithHead {
    int count = 2, span = 30, srcWidth = 0, srcHeight = 0, heading = 15, mapWidth = 0, mapHeight = 12, span2 = 30,
        halfSize = 20, halfBand = 0, margin = 0;
};

inline pwtest::Bytes zenithHeadBytes(const ZenithHead& h) {
    pwtest::Bytes out;
    for (int v : {h.count, h.span, h.srcWidth, h.srcHeight, h.heading, h.mapWidth, h.mapHeight, h.span2, h.halfSize,
                  h.halfBand, h.margin})
        appendInt32(out, v);
    return out;
}

// A zenith head that fits the rig's cylinder.
inline ZenithHead fittingZenith(const pwtest::SyntheticRig& rig) {
    ZenithHead z;
    z.srcWidth = rig.charts[0].srcWidth;
    z.srcHeight = rig.charts[0].srcHeight;
    z.mapWidth = rig.head.width;
    return z;
}

using pwtest::twoLensHeadOf;

inline void writeTopStripFolder(const std::string& folder, const pwtest::SyntheticRig& rig) {
    const pwtest::ChartFolderBuilder builder(folder);
    builder.twoLensHead(twoLensHeadOf(rig));
    for (int i = 0; i < 2; ++i) builder.chart(pwtest::TestChartForm::kBilinear, i, rig.charts[i]);
}

// The rig's sphere index and a blend table of `records` 24-byte records.
inline void writeSphereFolder(const std::string& folder, const pwtest::SyntheticRig& rig, int records = 2) {
    const pwtest::ChartFolderBuilder builder(folder);
    builder.indexChartSet(rig.indexChart());
    pwtest::Bytes count;
    appendInt32(count, records);
    builder.file("NumOfLinerRH.reld", count);
    builder.file("DataOfLinerRH.reld", pwtest::Bytes(static_cast<size_t>(records) * 24, 1));
}

// Sub-folders "l/" and "r/" holding the two rigs' cylinder sets.
inline void writeStereoFolder(const std::string& folder, const pwtest::SyntheticRig& left,
                              const pwtest::SyntheticRig& right) {
    std::filesystem::create_directories(folder + "l");
    std::filesystem::create_directories(folder + "r");
    left.writeChartFolder(folder + "l/");
    right.writeChartFolder(folder + "r/");
}

}  // namespace

#endif
