// Byte scrambling of calibration files (see scrambling.h).
#include "tables/scrambling.h"

#include <array>
#include <cstring>
#include <random>
#include <utility>

#include "tables/scramble_table.h"

namespace {

// Builds the inverse by writing each input value v at index table[v]. This is evaluated at compile
// time for kUnscrambleTable, and it inverts the table only because the table is a permutation of
// the 256 byte values.
constexpr std::array<uint8_t, 256> inverseOf(const uint8_t (&table)[256]) {
    std::array<uint8_t, 256> inverse{};
    for (int v = 0; v < 256; ++v) inverse[table[v]] = static_cast<uint8_t>(v);
    return inverse;
}

constexpr std::array<uint8_t, 256> kUnscrambleTable = inverseOf(kScrambleTable);

// The exchanges of JamiArray; being their own inverse, JeimiArray repeats them.
void exchangeHalves(uint8_t* bytes, int n) {
    // The loop swaps positions [0, h) with [h, 2h), and these ranges never overlap, so doing the
    // swaps a second time undoes them. With n = 3, h = 1 and only bytes 0 and 1 trade places; with
    // n = 1, h = 0 and no swap is made.
    const int h = n >= 2 ? (n - 1) / 2 : 0;
    for (int i = 0; i < h; ++i) std::swap(bytes[i], bytes[i + h]);
}

void substitute(uint8_t* bytes, int n, const uint8_t* table) {
    for (int i = 0; i < n; ++i) bytes[i] = table[bytes[i]];
}

bool usable(const uint8_t* in, int n, const uint8_t* out) { return in != nullptr && out != nullptr && n > 0; }

}  // namespace

uint8_t Jami(uint8_t value) { return kScrambleTable[value]; }

uint8_t Jeimi(uint8_t value) { return kUnscrambleTable[value]; }

// Copying first with memmove lets out alias in. The swap comes before the substitution, and
// JeimiArray undoes the two steps in the reverse order.
void JamiArray(const uint8_t* in, int n, uint8_t* out) {
    if (!usable(in, n, out)) return;
    std::memmove(out, in, static_cast<size_t>(n));
    exchangeHalves(out, n);
    substitute(out, n, kScrambleTable);
}

void JeimiArray(const uint8_t* in, int n, uint8_t* out) {
    if (!usable(in, n, out)) return;
    std::memmove(out, in, static_cast<size_t>(n));
    substitute(out, n, kUnscrambleTable.data());
    exchangeHalves(out, n);
}

void JamiArray_bukeni(const uint8_t* in, int n, uint8_t* out) {
    if (!usable(in, n, out)) return;
    // The round count is summed from in before the copy, so it still uses the original bytes when
    // out is in. With input bytes {1, 2}, there are 7 + 3 = 10 rounds.
    uint64_t rounds = kOneWayBaseRounds;
    for (int i = 0; i < n; ++i) rounds += in[i];
    std::memmove(out, in, static_cast<size_t>(n));
    for (uint64_t r = 0; r < rounds; ++r) JamiArray(out, n, out);
}

int suijishuzu(uint8_t* out, int n) {
    if (out == nullptr || n <= 0) return 0;
    // Each call seeds a generator of its own, so calls share no generator state.
    std::random_device seed;
    std::minstd_rand generator(seed());
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(generator() % 200 + 20);
    return n;
}
