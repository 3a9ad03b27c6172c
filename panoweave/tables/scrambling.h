/* Byte scrambling of calibration files. The calibration tools keep a chart
 * set's interface head in a scrambled companion file and turn it back; a
 * scrambled file is just the scrambled image of the bytes it stands for.
 *
 * The substitution is one fixed permutation of the byte values
 * (scramble_table.h), its inverse worked out at compile time, so nothing is
 * built at run time and every function may run on several threads. */
#ifndef PANOWEAVE_TABLES_SCRAMBLING_H
#define PANOWEAVE_TABLES_SCRAMBLING_H

#include <cstdint>

// The substitution of one byte, and its inverse: Jeimi(Jami(v)) == v.
uint8_t Jami(uint8_t value);
uint8_t Jeimi(uint8_t value);

/* Scrambles n bytes of in into out (which may be in itself): copies them,
 * exchanges out[i] and out[i + h] for every i below h = (n - 1) / 2 (h = 0
 * below 2 bytes), then substitutes every byte. With n = 10 the exchanges
 * are 0-4, 1-5, 2-6 and 3-7; bytes 8 and 9 are only substituted. Nothing
 * happens for n of 0 or less or a null pointer. */
void JamiArray(const uint8_t* in, int n, uint8_t* out);

// The exact inverse of JamiArray: JeimiArray(JamiArray(x)) == x.
void JeimiArray(const uint8_t* in, int n, uint8_t* out);

/* One-way scramble: JamiArray applied to a working copy kOneWayBaseRounds
 * plus (sum of the input bytes) times; the final state goes to out. The
 * work grows with n times the byte sum, so it is meant for short records
 * such as a 140-byte head. */
constexpr unsigned kOneWayBaseRounds = 7;
void JamiArray_bukeni(const uint8_t* in, int n, uint8_t* out);

/* Fills n bytes of out with pseudo-random values in 20..219 ((random mod
 * 200) + 20) from a generator of its own, seeded afresh on every call (the
 * C library's generator is left alone). Returns n; 0 and nothing written
 * for n of 0 or less or a null pointer. */
int suijishuzu(uint8_t* out, int n);

#endif
