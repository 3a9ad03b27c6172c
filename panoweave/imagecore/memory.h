/* Aligned memory blocks with a hidden header, small dense matrices,
 * the chart rectangle type, blend ramps and a few tiny numeric tools. */
#ifndef PANOWEAVE_IMAGECORE_MEMORY_H
#define PANOWEAVE_IMAGECORE_MEMORY_H

#include <cstdint>

/* Aligned block: the 12 bytes below the returned pointer P hold the
 * requested size (int32 at P - 12) and the underlying malloc pointer
 * (64-bit at P - 8; for a large table's kept block, the block's start one
 * page below P). align: 4..128, a power of two; negative means 16. */
void* mem_alloc(int size, int align);
void* mem_allocz(int size, int align);
void mem_free(void* p);
/* A 16-aligned block of `bytes` bytes for a large table, not zeroed, freed
 * with mem_free: while a job keeps released large buffers (LargePictureReuse
 * in large_pictures.h) a block of 2 MiB and more comes from them, its pages
 * already resident, and goes back to them when freed; otherwise as
 * mem_alloc. Null for 0 bytes, more than mem_alloc takes, or no memory. */
void* allocateLargeTable(uint64_t bytes);
/* Asks the kernel for huge pages under the whole pages of a block of that
 * many bytes when it spans several of them (a hint: first touching a table
 * of hundreds of megabytes then costs hundreds of page faults rather than
 * tens of thousands). */
void adviseLargeTable(void* block, uint64_t bytes);

/* Rectangle of the chart code: first row, first column, columns, rows. */
struct ReldRect {
    int32_t y;
    int32_t x;
    int32_t width;
    int32_t height;
};
ReldRect cvReld_Rect(int a, int b, int c, int d);

/* n x n row-major matrices of doubles in zeroed 16-aligned blocks. */
double* newMatrix_NxN(int n);
double* newMatrix_Eye(int n);
double* newMatrix_N(int n);
void deleteMatrix(void* m);

void elimination(double* rowI, double* rowJ, int k, int n);
double determinant(const double* m, int n);
/* 0 on success; -1 (out untouched) when the matrix is singular. */
int matrix_inverse(const double* m, int n, double* out);

/* Blend ramps of n bytes, weights in 1/128 rising from 0 to 128. */
void CalcLinearXiShu(int n, unsigned char* table);
void CalcLinearXiShu_nonLinear(int n, unsigned char* table);

bool IsCloseONE(float v);
double log2_reld(double x);

/* Raw and text dumps; 0 on success, -1 when the file cannot be opened
 * or written completely. */
int saveData(const void* buf, int n, const char* path);
int SaveByteArray(const unsigned char* a, int n, const char* path);

#endif
