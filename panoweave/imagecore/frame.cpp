/*
 * Allocates, lays out, copies, reads, writes and blends YUV 4:2:0 frames whose planes are Y, then
 * U and V at half width and half height. allocframe puts a tagged header holding the frame record
 * at the front of one calloc block, ahead of the planes. So the record pointer is also the block
 * pointer that freeframe releases. The capacity stored in that header bounds every later re-layout
 * by setNewSize or readframe. Frames wrapped around a caller buffer by setframe carry no tag, so
 * their capacity is taken as their current plane size.
 */
#include "imagecore/frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Planes of a block frame start this many bytes after the block start.
constexpr size_t kHeaderArea = 128;
constexpr uint64_t kBlockTag = 0x4652414D45424C4BULL;  // marks a block made by allocframe

// The header area of a block frame: the frame record, then what the block
// can hold, so that a later re-layout never grows past it.
struct FrameBlockHeader {
    // The frame record must stay first, so a pointer to it is also the block pointer that
    // freeframe releases.
    frame_t frame;
    uint64_t capacity;
    uint64_t tag;
};
// The planes begin at a fixed offset, so the header must fit inside it.
static_assert(sizeof(FrameBlockHeader) <= kHeaderArea, "frame header area is 128 bytes");

size_t planesBytes(int width, int height) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // For odd sizes this is less than frameBytes: 5 x 3 gives 15 + 2 * 2 * 1 = 19 bytes against
    // 22.
    return w * h + 2 * (w / 2) * (h / 2);
}

bool isBlockFrame(const frame_t* f) {
    // The tag is read only when Y sits exactly where allocframe puts it; any other frame is
    // rejected before its memory is read as a header.
    if (f->Y != reinterpret_cast<const unsigned char*>(f) + kHeaderArea) return false;
    return reinterpret_cast<const FrameBlockHeader*>(f)->tag == kBlockTag;
}

// Bytes the frame's planes may occupy from Y on.
size_t capacityOf(const frame_t* f) {
    if (isBlockFrame(f)) return reinterpret_cast<const FrameBlockHeader*>(f)->capacity;
    return planesBytes(f->width, f->height);
}

// Packs the planes tightly from y: each stride equals its plane width, with U right after Y and V
// right after U.
void layOut(frame_t* f, unsigned char* y, int width, int height) {
    f->Y = y;
    f->U = y + static_cast<size_t>(width) * height;
    f->V = f->U + static_cast<size_t>(width / 2) * (height / 2);
    f->width = width;
    f->height = height;
    f->strideY = width;
    f->strideUV = width / 2;
}

// Luma 0 with chroma 128 in both planes gives black; padding beyond the plane widths is not
// touched.
void makeBlack(frame_t* f) {
    for (int r = 0; r < f->height; ++r) std::memset(f->Y + static_cast<size_t>(r) * f->strideY, 0, f->width);
    for (int r = 0; r < f->height / 2; ++r) {
        std::memset(f->U + static_cast<size_t>(r) * f->strideUV, 128, f->width / 2);
        std::memset(f->V + static_cast<size_t>(r) * f->strideUV, 128, f->width / 2);
    }
}

void copyRows(const unsigned char* src, int srcStride, unsigned char* dst, int dstStride, int rowBytes, int rows) {
    // When both sides are tightly packed, the rows form one contiguous run and a single copy does.
    if (srcStride == rowBytes && dstStride == rowBytes) {
        std::memcpy(dst, src, static_cast<size_t>(rowBytes) * rows);
        return;
    }
    for (int r = 0; r < rows; ++r)
        std::memcpy(dst + static_cast<size_t>(r) * dstStride, src + static_cast<size_t>(r) * srcStride, rowBytes);
}

bool rectInside(long x, long y, long w, long h, long width, long height) {
    // Every value must be non-negative, and the rectangle must end within the plane.
    return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= width && y + h <= height;
}

struct PlaneView {
    unsigned char* data;
    int stride;
    int width;
    int height;
};

PlaneView planeOf(frame_t* f, int which) {
    if (which == 0) return {f->Y, f->strideY, f->width, f->height};
    return {which == 1 ? f->U : f->V, f->strideUV, f->width / 2, f->height / 2};
}

// Blend of two frames of equal size; weightOfB(x) is b's share at column x.
template <typename Weight>
frame_t* blendFrames(const frame_t* a, const frame_t* b, Weight weightOfB) {
    if (!a || !b || a->width != b->width || a->height != b->height) return nullptr;
    frame_t* out = allocframe(a->width, a->height, 1);
    if (!out) return nullptr;
    for (int y = 0; y < a->height; ++y) {
        const unsigned char* ya = a->Y + static_cast<size_t>(y) * a->strideY;
        const unsigned char* yb = b->Y + static_cast<size_t>(y) * b->strideY;
        unsigned char* yo = out->Y + static_cast<size_t>(y) * out->strideY;
        // Chroma is blended once per 2 x 2 block, at the even row and column, and only where the
        // half-size planes have a sample.
        const bool chromaRow = (y % 2 == 0) && y / 2 < a->height / 2;
        for (int x = 0; x < a->width; ++x) {
            const double t = weightOfB(x);
            // The blend value is clamped into 0 .. 255 and then truncated.
            const double v = ya[x] * (1 - t) + yb[x] * t + 0.0;
            yo[x] = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
            if (!chromaRow || x % 2 != 0 || x / 2 >= a->width / 2) continue;
            const size_t ia = static_cast<size_t>(y / 2) * a->strideUV + x / 2;
            const size_t ib = static_cast<size_t>(y / 2) * b->strideUV + x / 2;
            const size_t io = static_cast<size_t>(y / 2) * out->strideUV + x / 2;
            out->U[io] = static_cast<unsigned char>(a->U[ia] * (1 - t) + b->U[ib] * t);
            out->V[io] = static_cast<unsigned char>(a->V[ia] * (1 - t) + b->V[ib] * t);
        }
    }
    return out;
}

// The file name saveframe writes to; false when it does not fit in size bytes.
bool frameFileName(char* out, size_t size, const char* name, int withSize, int width, int height) {
    // With withSize set, the size goes before the last dot of the name: "clip.yuv" at 1920 x 1080
    // becomes "clip_1920x1080.yuv". A name with no dot past its first character gets
    // "_1920x1080.yuv" appended.
    if (!out || size == 0 || !name) return false;
    int n;
    if (!withSize) {
        n = std::snprintf(out, size, "%s", name);
    } else {
        const size_t len = std::strlen(name);
        size_t dot = 0;
        // Scans from the end down to index 1, so a dot at index 0 is never taken as the extension
        // dot.
        for (size_t i = len; i-- > 1;) {
            if (name[i] == '.') {
                dot = i;
                break;
            }
        }
        if (dot > 0)
            n = std::snprintf(out, size, "%.*s_%dx%d.%s", static_cast<int>(dot), name, width, height, name + dot + 1);
        else
            n = std::snprintf(out, size, "%s_%dx%d.yuv", name, width, height);
    }
    // A negative result is an encoding error; a result of size or more means the name was cut
    // short.
    return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

size_t frameBytes(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2; }

frame_t* allocframe(int width, int height, int clear) {
    if (width <= 0 || height <= 0) return nullptr;
    const size_t bytes = frameBytes(width, height);
    // calloc zeroes the planes, so without clear the chroma starts at 0 rather than at the black
    // value 128.
    void* block = std::calloc(1, kHeaderArea + bytes);
    if (!block) return nullptr;
    auto* header = static_cast<FrameBlockHeader*>(block);
    header->capacity = bytes;
    header->tag = kBlockTag;
    frame_t* f = &header->frame;
    layOut(f, static_cast<unsigned char*>(block) + kHeaderArea, width, height);
    if (clear) makeBlack(f);
    return f;
}

// f must be null or come from allocframe, because the record is the start of the allocated block.
void freeframe(frame_t* f) { std::free(f); }

int setNewSize(frame_t* f, int width, int height) {
    // Re-lays out in place, without touching pixel data; the new planes must fit in the capacity
    // of the block, or in the current plane size for a wrapped frame.
    if (!f || width <= 0 || height <= 0 || planesBytes(width, height) > capacityOf(f)) return -1;
    layOut(f, f->Y, width, height);
    return 0;
}

frame_t* setframe(frame_t* f, unsigned char* buf, int width, int height) {
    // The caller keeps ownership of buf, which must hold frameBytes(width, height) bytes; the
    // frame must not be passed to freeframe.
    layOut(f, buf, width, height);
    f->reserved = 0;
    f->next = nullptr;
    return f;
}

frame_t* copyframe(frame_t* dst, const frame_t* src) {
    if (!dst || !src || dst->width != src->width || dst->height != src->height || dst->strideY != src->strideY ||
        dst->strideUV != src->strideUV)
        return nullptr;
    // Whole rows including stride padding are copied, which is why equal strides are required.
    std::memcpy(dst->Y, src->Y, static_cast<size_t>(src->height) * src->strideY);
    std::memcpy(dst->U, src->U, static_cast<size_t>(src->height / 2) * src->strideUV);
    std::memcpy(dst->V, src->V, static_cast<size_t>(src->height / 2) * src->strideUV);
    return dst;
}

int frameCopy2D(const frame_t* src, frame_t* dst, int sx, int sy, int w, int h, int dx, int dy) {
    if (!src || !dst) return -1;
    // kFrameCopyWhole stands for the destination's full width or height, or for offset 0; sx and
    // sy have no such default.
    if (w == kFrameCopyWhole) w = dst->width;
    if (h == kFrameCopyWhole) h = dst->height;
    if (dx == kFrameCopyWhole) dx = 0;
    if (dy == kFrameCopyWhole) dy = 0;
    // Chroma of a w x h luma block is (w + 1) / 2 x h / 2 samples at halved offsets: w = 5 and h =
    // 3 at sx = 3 copy 3 x 1 samples from column 1.
    const int cw = (w + 1) / 2, ch = h / 2;
    const int csx = sx >> 1, csy = sy >> 1, cdx = dx >> 1, cdy = dy >> 1;
    // All four rectangles are checked before anything is written, so a -1 leaves dst unchanged.
    if (!rectInside(sx, sy, w, h, src->width, src->height) || !rectInside(dx, dy, w, h, dst->width, dst->height) ||
        !rectInside(csx, csy, cw, ch, src->width / 2, src->height / 2) ||
        !rectInside(cdx, cdy, cw, ch, dst->width / 2, dst->height / 2))
        return -1;
    for (int r = 0; r < h; ++r)
        std::memcpy(dst->Y + static_cast<size_t>(dy + r) * dst->strideY + dx,
                    src->Y + static_cast<size_t>(sy + r) * src->strideY + sx, w);
    for (int r = 0; r < ch; ++r) {
        const size_t so = static_cast<size_t>(csy + r) * src->strideUV + csx;
        const size_t d = static_cast<size_t>(cdy + r) * dst->strideUV + cdx;
        std::memcpy(dst->U + d, src->U + so, cw);
        std::memcpy(dst->V + d, src->V + so, cw);
    }
    return 0;
}

void frameCopy2D_RGB(const unsigned char* src, int srcStride, unsigned char* dst, int dstStride, int sx, int sy, int w,
                     int h, int dx, int dy) {
    // Packed three-byte pixels with no bounds checks: the caller must keep both rectangles inside
    // their buffers.
    for (int r = 0; r < h; ++r)
        std::memcpy(dst + static_cast<size_t>(dy + r) * dstStride + static_cast<size_t>(dx) * 3,
                    src + static_cast<size_t>(sy + r) * srcStride + static_cast<size_t>(sx) * 3,
                    static_cast<size_t>(w) * 3);
}

void setPlaneOfFrame(frame_t* f, const unsigned char* buf, int which) {
    // which 0, 1 or 2 picks a single plane and 3 takes all three in order; buf is tightly packed,
    // each plane following the last.
    if (!f || !buf || which < 0 || which > 3) return;
    for (int p = (which == 3 ? 0 : which); p <= (which == 3 ? 2 : which); ++p) {
        const PlaneView v = planeOf(f, p);
        copyRows(buf, v.width, v.data, v.stride, v.width, v.height);
        buf += static_cast<size_t>(v.width) * v.height;
    }
}

void getPlaneOfFrame(frame_t* f, unsigned char* buf, int which) {
    if (!f || !buf || which < 0 || which > 3) return;
    for (int p = (which == 3 ? 0 : which); p <= (which == 3 ? 2 : which); ++p) {
        const PlaneView v = planeOf(f, p);
        copyRows(v.data, v.stride, buf, v.width, v.width, v.height);
        buf += static_cast<size_t>(v.width) * v.height;
    }
}

frame_t* readframe(const char* path, int width, int height, int index) {
    if (!path || width <= 0 || height <= 0 || index < 0) return nullptr;
    FILE* fp = std::fopen(path, "rb");
    if (!fp) return nullptr;
    frame_t* f = nullptr;
    const long long bytes = static_cast<long long>(frameBytes(width, height));
    if (fseeko(fp, 0, SEEK_END) == 0) {
        const long long size = ftello(fp);
        // Frames are stored back to back, so frame index starts at bytes * index and must end
        // within the file.
        const long long start = bytes * index;
        if (size >= start + bytes && fseeko(fp, static_cast<off_t>(start), SEEK_SET) == 0) {
            f = allocframe(width, height, 0);
            // The stream is already positioned at the frame, so the inner read continues from
            // there.
            if (f && readframe(f, fp, width, height, index) != 0) {
                freeframe(f);
                f = nullptr;
            }
        }
    }
    std::fclose(fp);
    return f;
}

int readframe(frame_t* f, FILE* stream, int width, int height, int index) {
    // Only block frames are accepted, since reading re-lays out the frame at the new size inside
    // its capacity.
    if (!f || !stream || width <= 0 || height <= 0 || !isBlockFrame(f)) return -1;
    const size_t bytes = frameBytes(width, height);
    if (bytes > capacityOf(f)) return -1;
    if (std::fread(f->Y, 1, bytes, stream) != bytes) return -1;
    // On a short read the frame keeps its earlier layout, but its pixel bytes may have been partly
    // overwritten.
    layOut(f, f->Y, width, height);
    return 0;
}

int saveframe(const frame_t* f, const char* name, int withSize) {
    if (!f) return -1;
    char path[256];
    if (!frameFileName(path, sizeof path, name, withSize, f->width, f->height)) return -1;
    FILE* fp = std::fopen(path, "wb");
    if (!fp) return -1;
    bool ok = true;
    // A tightly packed frame is written in one call; any other layout is written row by row, plane
    // by plane.
    if (f->strideY == f->width && f->strideUV == f->width / 2 &&
        f->U == f->Y + static_cast<size_t>(f->width) * f->height &&
        f->V == f->U + static_cast<size_t>(f->width / 2) * (f->height / 2)) {
        const size_t bytes = planesBytes(f->width, f->height);
        ok = std::fwrite(f->Y, 1, bytes, fp) == bytes;
    } else {
        for (int p = 0; p < 3 && ok; ++p) {
            const PlaneView v = planeOf(const_cast<frame_t*>(f), p);
            for (int r = 0; r < v.height && ok; ++r)
                ok = std::fwrite(v.data + static_cast<size_t>(r) * v.stride, 1, v.width, fp) ==
                     static_cast<size_t>(v.width);
        }
    }
    // The close result also counts, since buffered data may only fail to reach the file at close.
    ok = (std::fclose(fp) == 0) && ok;
    return ok ? 0 : -1;
}

frame_t* RongHeLinerReld(const frame_t* a, const frame_t* b) {
    const int last = a ? a->width - 1 : 0;
    // b's share grows from 0 at column 0 to 1 at the last column: for width 5 column 2 gets 0.5; a
    // one-column frame takes a alone.
    return blendFrames(a, b, [last](int x) { return last > 0 ? static_cast<double>(x) / last : 0.0; });
}

frame_t* RongHeAverageReld(const frame_t* a, const frame_t* b) {
    return blendFrames(a, b, [](int) { return 0.5; });
}

frame_t* LeftAndRight_Reld(frame_t* a, frame_t* b) {
    if (!a || !b || a->width != b->width || a->height != b->height) return nullptr;
    frame_t* out = allocframe(a->width, a->height, 1);
    if (!out) return nullptr;
    // Left half from a and right half from b; for an odd width the last column keeps the black of
    // the cleared frame.
    const int half = a->width / 2;
    frameCopy2D(a, out, 0, 0, half, a->height, 0, 0);
    frameCopy2D(b, out, half, 0, half, a->height, half, 0);
    return out;
}
