// Calibration-file scrambling: the substitution, the reversible array
// scramble, the one-way scramble and the pseudo-random filler.
#include "tables/scrambling.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes seededBytes(int n, unsigned seed) {
    // Seeded per call, so each test sees the same bytes on every run; the cast keeps the low 8
    // bits of each 32-bit draw.
    std::mt19937 generator(seed);
    Bytes bytes(static_cast<size_t>(n));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

// The substitution rebuilt from the rule its table file states.
std::array<uint8_t, 256> substitutionByRule() {
    std::array<uint8_t, 256> table;
    std::iota(table.begin(), table.end(), 0);
    // Swaps each position with (73 * i + 41) % 256 in turn, starting from the identity, so the
    // result stays a permutation. For example, i = 0 swaps 0 with 41.
    for (int i = 0; i < 256; ++i) std::swap(table[i], table[(73 * i + 41) % 256]);
    return table;
}

TEST(PeripheralScrambling, SubstitutionIsTheStatedPermutationAndItsInverse) {
    const std::array<uint8_t, 256> rule = substitutionByRule();
    std::array<bool, 256> seen{};
    for (int v = 0; v < 256; ++v) {
        const uint8_t scrambled = Jami(static_cast<uint8_t>(v));
        EXPECT_EQ(scrambled, rule[v]) << v;
        // No byte maps to itself.
        EXPECT_NE(scrambled, v) << "fixed point " << v;
        seen[scrambled] = true;
        EXPECT_EQ(Jeimi(scrambled), v);
    }
    // All 256 outputs seen once proves the substitution is a bijection.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
}

class PeripheralScramblingRoundTrip : public testing::TestWithParam<int> {};

TEST_P(PeripheralScramblingRoundTrip, UnscramblingGivesTheBytesBack) {
    const int n = GetParam();
    const Bytes input = seededBytes(n, 1000 + n);
    // One extra 0xEE byte after n detects writes past the end.
    Bytes scrambled(input.size() + 1, 0xEE), restored(input.size() + 1, 0xEE);
    JamiArray(input.data(), n, scrambled.data());
    JeimiArray(scrambled.data(), n, restored.data());
    EXPECT_EQ(Bytes(restored.begin(), restored.begin() + n), input);
    EXPECT_EQ(scrambled.back(), 0xEE) << "wrote past n bytes";
    EXPECT_EQ(restored.back(), 0xEE) << "wrote past n bytes";
    // Only lengths of 4 or more are required to change.
    if (n >= 4) EXPECT_NE(Bytes(scrambled.begin(), scrambled.begin() + n), input);
}

INSTANTIATE_TEST_SUITE_P(PeripheralLengths, PeripheralScramblingRoundTrip, testing::Values(0, 1, 2, 3, 10, 11, 140));

TEST(PeripheralScrambling, TenBytesExchangeFirstAndSecondFourAndOnlySubstituteTheLastTwo) {
    const Bytes input = seededBytes(10, 7);
    const int source[10] = {4, 5, 6, 7, 0, 1, 2, 3, 8, 9};  // out[i] comes from in[source[i]]
    Bytes out(10);
    JamiArray(input.data(), 10, out.data());
    const std::array<uint8_t, 256> rule = substitutionByRule();
    // Each output byte is the substitution of the byte moved there: the two groups of four trade
    // places and bytes 8 and 9 stay put.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], rule[input[source[i]]]) << i;
}

TEST(PeripheralScrambling, ScramblesInPlace) {
    const Bytes input = seededBytes(140, 3);
    Bytes expected(140), buffer = input;
    JamiArray(input.data(), 140, expected.data());
    // Input and output may be the same buffer.
    JamiArray(buffer.data(), 140, buffer.data());
    EXPECT_EQ(buffer, expected);
    JeimiArray(buffer.data(), 140, buffer.data());
    EXPECT_EQ(buffer, input);
}

TEST(PeripheralScrambling, OneWayScrambleIsUndoneOnlyWithItsRoundCount) {
    const Bytes input = seededBytes(140, 11);
    Bytes once(140), oneWay(140), again(140);
    JamiArray(input.data(), 140, once.data());
    JamiArray_bukeni(input.data(), 140, oneWay.data());
    JamiArray_bukeni(input.data(), 140, again.data());
    // The one-way scramble is deterministic.
    EXPECT_EQ(oneWay, again);
    EXPECT_NE(oneWay, once);
    EXPECT_NE(oneWay, input);

    // The round count depends on the input bytes. For 140 bytes the sum is at most 35700, which
    // fits in unsigned.
    const unsigned rounds = kOneWayBaseRounds + std::accumulate(input.begin(), input.end(), 0u);
    Bytes undone = oneWay;
    // Undoing needs exactly that many in-place JeimiArray rounds.
    for (unsigned r = 0; r < rounds; ++r) JeimiArray(undone.data(), 140, undone.data());
    EXPECT_EQ(undone, input);
}

TEST(PeripheralScrambling, NothingIsWrittenForNoBytes) {
    Bytes out(4, 0xEE);
    const Bytes in(4, 1);
    JamiArray(in.data(), 0, out.data());
    // A negative length writes nothing either.
    JeimiArray(in.data(), -3, out.data());
    JamiArray_bukeni(in.data(), 0, out.data());
    // Returns the number of bytes written: 0 for zero or negative length or a null buffer.
    EXPECT_EQ(suijishuzu(out.data(), 0), 0);
    EXPECT_EQ(suijishuzu(out.data(), -1), 0);
    EXPECT_EQ(suijishuzu(nullptr, 4), 0);
    EXPECT_EQ(out, Bytes(4, 0xEE));
}

TEST(PeripheralScrambling, RandomFillerStaysWithinTwentyAndTwoHundredNineteen) {
    Bytes out(5000, 0);
    // Fills 4999 of the 5000 bytes, leaving the last as a guard.
    EXPECT_EQ(suijishuzu(out.data(), 4999), 4999);
    EXPECT_EQ(out.back(), 0) << "wrote past n bytes";
    out.pop_back();
    const auto [low, high] = std::minmax_element(out.begin(), out.end());
    EXPECT_GE(*low, 20);
    EXPECT_LE(*high, 219);
    // 200 values over 4999 bytes: a working generator uses most of them.
    std::array<bool, 256> used{};
    for (uint8_t b : out) used[b] = true;
    // More than 190 of the 200 possible values must appear.
    EXPECT_GT(std::count(used.begin(), used.end(), true), 190);
}

}  // namespace
