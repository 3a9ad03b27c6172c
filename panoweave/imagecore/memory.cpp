/*
 * Allocates aligned blocks whose hidden 12-byte header, holding the size and then the origin
 * pointer, lets mem_free find what to release. Large tables go to kept huge-page blocks while a
 * job keeps them, and mem_free tells such a block from a heap one by the distance between the
 * pointer and its recorded origin. Small dense matrices sit on top: a determinant by elimination
 * over row pointers and an inverse by cofactors. Blend ramps and file dumps follow.
 */
#include "imagecore/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "imagecore/large_pictures.h"
#include "metadata/whole_file.h"

namespace {

// Four bytes of size and eight of origin pointer sit directly below each returned pointer.
constexpr size_t kBlockHeaderBytes = 12;
/* A large table in a kept block starts one page into it; the block's first
 * bytes hold its mapped length. A heap block's pointer lies at most
 * kBlockHeaderBytes + 127 bytes above its malloc pointer, so the distance
 * tells the two apart. */
constexpr size_t kKeptBlockOffset = 4096;

// The header of a block at p: its size and the pointer it came from.
void writeBlockHeader(unsigned char* p, int32_t size, void* raw) {
    // Copied byte by byte, so the header fields need no alignment of their own.
    std::memcpy(p - 12, &size, sizeof size);
    std::memcpy(p - 8, &raw, sizeof raw);
}
// An absolute threshold for pivots, determinants and scalars; it does not scale with the size of
// the entries.
constexpr double kSingularLimit = 1e-10;

// Clearing the lowest set bit leaves zero only for a power of two.
bool isValidAlignment(int align) { return align >= 4 && align <= 128 && (align & (align - 1)) == 0; }

/* Bytes of an n x n (or n) matrix of doubles, 0 when it does not fit an int. */
int matrixBytes(long long count) {
    // Example: n = 4 gives count 16 and 128 bytes; past the int range the result is 0, and callers
    // then return null.
    const long long bytes = count * static_cast<long long>(sizeof(double));
    if (count < 1 || bytes > std::numeric_limits<int>::max()) return 0;
    return static_cast<int>(bytes);
}

// The file is closed even after a failed write; a failure in either step gives -1.
int closeAfterWrite(FILE* f, bool wroteAll) {
    const int closed = std::fclose(f);
    return (wroteAll && closed == 0) ? 0 : -1;
}

}  // namespace

void* mem_alloc(int size, int align) {
    // Zero and non-powers of two are not replaced; they fail the check below.
    if (align < 0) align = 16;
    if (!isValidAlignment(align) || size < 1) return nullptr;
    // The worst case needs align - 1 bytes of padding after the header; for example, size 100 with
    // align 16 takes 127 bytes.
    const size_t total = static_cast<size_t>(size) + static_cast<size_t>(align) - 1 + kBlockHeaderBytes;
    if (total < static_cast<size_t>(size)) return nullptr;
    unsigned char* raw = static_cast<unsigned char*>(std::malloc(total));
    if (!raw) return nullptr;
    const uintptr_t lowest = reinterpret_cast<uintptr_t>(raw) + kBlockHeaderBytes;
    const uintptr_t mask = static_cast<uintptr_t>(align) - 1;
    // Rounds raw + 12 up to a multiple of align, so the header always fits above raw and p - raw
    // is at most 12 + align - 1, which is 139 or less and well under kKeptBlockOffset.
    unsigned char* p = reinterpret_cast<unsigned char*>((lowest + mask) & ~mask);
    writeBlockHeader(p, size, raw);
    return p;
}

void* allocateLargeTable(uint64_t bytes) {
    // The bound keeps the size storable in the int32 header and acceptable to mem_alloc.
    if (bytes == 0 || bytes > static_cast<uint64_t>(std::numeric_limits<int>::max())) return nullptr;
    size_t length = 0;
    // The request includes the page reserved for the mapped length; with no keeping job, or below
    // the mapping threshold, this is null and the heap path is used.
    unsigned char* block = takeKeptLargeBlock(static_cast<size_t>(bytes) + kKeptBlockOffset, &length);
    if (block == nullptr) return mem_alloc(static_cast<int>(bytes), 16);
    // Stored so that mem_free can give back the whole mapped block.
    std::memcpy(block, &length, sizeof length);
    unsigned char* p = block + kKeptBlockOffset;
    // The origin is the block start, exactly kKeptBlockOffset below p, which is the distance
    // mem_free tests for.
    writeBlockHeader(p, static_cast<int32_t>(bytes), block);
    return p;
}

void* mem_allocz(int size, int align) {
    void* p = mem_alloc(size, align);
    if (p) std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

void mem_free(void* p) {
    if (!p) return;
    unsigned char* raw = nullptr;
    std::memcpy(&raw, static_cast<unsigned char*>(p) - 8, sizeof raw);
    // Only a kept large block gives a distance of exactly 4096, because heap blocks lie at most
    // 139 bytes above their malloc pointer.
    if (static_cast<unsigned char*>(p) - raw != static_cast<std::ptrdiff_t>(kKeptBlockOffset)) {
        std::free(raw);
        return;
    }
    size_t length = 0;
    std::memcpy(&length, raw, sizeof length);
    giveLargeBlock(raw, length);
}

void adviseLargeTable(void* block, uint64_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t kPage = 4096, kHugePage = uintptr_t(2) << 20;
    if (block == nullptr || bytes < 2 * kHugePage) return;
    // madvise needs a page-aligned start, so start rounds up and end rounds down, covering only
    // the whole 4 KiB pages inside the block.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kPage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // failure is harmless
#else
    (void)block;
    (void)bytes;
#endif
}

ReldRect cvReld_Rect(int a, int b, int c, int d) { return ReldRect{a, b, c, d}; }

double* newMatrix_NxN(int n) {
    // n * n is formed in 64 bits before the byte check.
    const int bytes = matrixBytes(static_cast<long long>(n) * n);
    return bytes ? static_cast<double*>(mem_allocz(bytes, 16)) : nullptr;
}

double* newMatrix_Eye(int n) {
    double* m = newMatrix_NxN(n);
    if (m) {
        for (int i = 0; i < n; ++i) m[static_cast<size_t>(i) * n + i] = 1.0;
    }
    return m;
}

double* newMatrix_N(int n) {
    const int bytes = matrixBytes(n);
    return bytes ? static_cast<double*>(mem_allocz(bytes, 16)) : nullptr;
}

void deleteMatrix(void* m) { mem_free(m); }

// Adds f times rowJ to rowI from column k on, with f chosen so that rowI[k] becomes zero; columns
// before k are taken as already zero, and rowJ[k] must be non-zero.
void elimination(double* rowI, double* rowJ, int k, int n) {
    const double f = -rowI[k] / rowJ[k];
    for (int m = k; m < n; ++m) rowI[m] += rowJ[m] * f;
}

// Reduces a copy to upper-triangular form through an array of row pointers, so swaps exchange
// pointers rather than data and each one flips the sign. A failed allocation returns 0, the same
// as a singular matrix.
double determinant(const double* m, int n) {
    if (n < 1) return 0.0;
    double* work = newMatrix_NxN(n);
    double** rows = work ? static_cast<double**>(mem_alloc(n * static_cast<int>(sizeof(double*)), 16)) : nullptr;
    if (!work || !rows) {
        deleteMatrix(work);
        mem_free(rows);
        return 0.0;
    }
    std::memcpy(work, m, sizeof(double) * static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i) rows[i] = work + static_cast<size_t>(i) * n;

    double sign = 1.0;
    for (int i = 1; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            // Instead of dividing by a near-zero pivot, rows i and j are exchanged.
            if (std::fabs(rows[j][j]) < kSingularLimit) {
                std::swap(rows[i], rows[j]);
                sign = -sign;
            } else {
                elimination(rows[i], rows[j], j, n);
            }
        }
    }
    double det = sign;
    for (int i = 0; i < n; ++i) det *= rows[i][i];
    mem_free(rows);
    deleteMatrix(work);
    return det;
}

namespace {

/* The (n-1) x (n-1) matrix m without row skipRow and column skipCol. */
void copyMinor(const double* m, int n, int skipRow, int skipCol, double* minor) {
    // Fills row-major; for example, n = 3 without row 0 and column 1 keeps m[3], m[5], m[6] and
    // m[8].
    int k = 0;
    for (int r = 0; r < n; ++r) {
        if (r == skipRow) continue;
        for (int c = 0; c < n; ++c) {
            if (c != skipCol) minor[k++] = m[r * n + c];
        }
    }
}

// Adjugate over determinant: writing result[j * n + i] transposes the cofactors. The result is
// built in its own buffer and copied to out only on success, so out may alias m and stays
// untouched on failure.
int invertByCofactors(const double* m, int n, double* out) {
    const double det = determinant(m, n);
    if (std::fabs(det) < kSingularLimit) return -1;
    double* minor = newMatrix_NxN(n - 1);
    double* result = newMatrix_NxN(n);
    if (!minor || !result) {
        deleteMatrix(minor);
        deleteMatrix(result);
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            copyMinor(m, n, i, j, minor);
            const double sign = ((i + j) % 2 == 0) ? 1.0 : -1.0;
            result[j * n + i] = determinant(minor, n - 1) * sign / det;
        }
    }
    std::memcpy(out, result, sizeof(double) * static_cast<size_t>(n) * n);
    deleteMatrix(minor);
    deleteMatrix(result);
    return 0;
}

}  // namespace

int matrix_inverse(const double* m, int n, double* out) {
    // Sizes 1 and 2 are solved directly; for n = 2 the closed form is [d -b; -c a] / det.
    if (n == 1) {
        if (std::fabs(m[0]) < kSingularLimit) return -1;
        out[0] = 1.0 / m[0];
        return 0;
    }
    if (n == 2) {
        const double det = m[0] * m[3] - m[1] * m[2];
        if (std::fabs(det) < kSingularLimit) return -1;
        const double inv[4] = {m[3] / det, -m[1] / det, -m[2] / det, m[0] / det};
        std::memcpy(out, inv, sizeof inv);
        return 0;
    }
    // n < 1 is rejected only after the direct cases.
    if (n < 1) return -1;
    return invertByCofactors(m, n, out);
}

void CalcLinearXiShu(int n, unsigned char* table) {
    if (n < 1) return;
    if (n == 1) {
        table[0] = 128;
        return;
    }
    for (int i = 0; i < n; ++i) {
        // Truncated linear steps; n = 5 gives 0, 32, 64, 96, 128.
        table[i] = static_cast<unsigned char>(static_cast<int>(i / (n - 1.0) * 128.0));
    }
}

void CalcLinearXiShu_nonLinear(int n, unsigned char* table) {
    // n must lie between 1 and 512.
    if (n < 1 || n > 512) return;
    if (n == 1) {
        table[0] = 128;
        return;
    }
    const double pi = 3.141592653589793;
    const float F = static_cast<float>(n - 1);
    const int q1 = static_cast<int>(F / 4.0f);
    const int q3 = static_cast<int>(3.0f * F / 4.0f);
    const int last = static_cast<int>(F);
    const double root2 = std::sqrt(2.0);
    // w follows a half sine down from 1 over the first quarter and 0.5 sin in the last quarter,
    // with a straight line meeting both sine pieces at the quarter points; 128 - w * 128 turns
    // this into a rising ramp. For n = 5 the table is 0, 46, 64, 83, 128.
    for (int i = 0; i <= last; ++i) {
        double w;
        if (i < q1) {
            w = 1.0 - 0.5 * std::sin(pi * i / F);
        } else if (i <= q3) {
            const float t = static_cast<float>(i) / F;
            w = t * (root2 - 2.0) + (3.0 - root2) / 2.0;
        } else {
            w = 0.5 * std::sin(pi * i / F);
        }
        w = std::min(1.0, std::max(0.0, w));
        table[i] = static_cast<unsigned char>(128 - static_cast<int>(w * 128.0));
    }
}

bool IsCloseONE(float v) { return v > 0.99f && v < 1.01f; }

double log2_reld(double x) { return std::log(x) / std::log(2.0); }

int saveData(const void* buf, int n, const char* path) {
    // n = 0 with a null buffer is accepted.
    if (!path || n < 0 || (n > 0 && !buf)) return -1;
    return pw_writeWholeFile(path, buf, static_cast<size_t>(n)) == FileIoResult::kOk ? 0 : -1;
}

int SaveByteArray(const unsigned char* a, int n, const char* path) {
    if (!path || n < 0 || (n > 0 && !a)) return -1;
    // Values are written as decimal text separated by "\r\n", with no separator after the last;
    // {1, 20} is written as "1\r\n20".
    FILE* f = std::fopen(path, "w");
    if (!f) return -1;
    bool wroteAll = true;
    for (int i = 0; i < n && wroteAll; ++i) {
        // Writing stops at the first failed fprintf, but the file is still closed.
        wroteAll = std::fprintf(f, (i + 1 < n) ? "%d\r\n" : "%d", a[i]) > 0;
    }
    return closeAfterWrite(f, wroteAll);
}
