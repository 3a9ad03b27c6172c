// libFuzzer target: every polygon and hull routine on 0 to 400 points made
// from arbitrary bytes. Each coordinate is a small whole number (so that
// duplicates, collinear runs and touching edges are common), a raw double
// (NaN and infinities included), one of a few extreme values, or a repeat of
// the one before. The arrays have exactly the sizes the routines are
// promised, so the sanitizers see any access past them; the hull lengths
// must stay within their arrays.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "byte_stream.h"
#include "geometry/plane_shapes.h"

namespace {

constexpr int kMostPoints = 400;

double nextCoordinate(ByteStream& bytes, double previous) {
    switch (bytes.next() % 4) {
        case 0:
            return double(int(bytes.next()) - 128);
        case 1:
            return bytes.nextDouble();
        case 2:
            return extremeValue(bytes.next());
        default:
            return previous;
    }
}

POINT2D nextPoint(ByteStream& bytes, POINT2D previous) {
    const double x = nextCoordinate(bytes, previous.x);
    return POINT2D(x, nextCoordinate(bytes, previous.y));
}

void runPolygonRoutines(int n, POINT2D* polygon, ByteStream& bytes) {
    const POINT2D q = nextPoint(bytes, POINT2D(0, 0));
    const LINESEG l(q, nextPoint(bytes, q));
    const double r = nextCoordinate(bytes, 1.0);
    std::unique_ptr<bool[]> flags(new bool[n > 0 ? n : 1]);
    POINT2D p, rp, lp;
    issimple(n, polygon);
    checkconvex(n, polygon, flags.get());
    isconvex(n, polygon);
    area_of_polygon(n, polygon);
    isconterclock(n, polygon);
    isccwize(n, polygon);
    insidepolygon(n, polygon, q);
    InsideConvexPolygon(n, polygon, q);
    LinesegInsidePolygon(n, polygon, l);
    CircleInsidePolygon(n, q, r, polygon);
    cg_simple(n, polygon);
    gravitycenter(n, polygon);
    a_point_insidepoly(n, polygon);
    pointtangentpoly(n, polygon, q, rp, lp);
    core_exist(n, polygon, p);
}

void runHulls(int n, const POINT2D* points) {
    std::unique_ptr<POINT2D[]> set(new POINT2D[n > 0 ? n : 1]);
    std::unique_ptr<POINT2D[]> grahamHull(new POINT2D[n > 0 ? n : 1]);
    std::unique_ptr<POINT2D[]> wrapHull(new POINT2D[n + 1]);
    int len = -1;
    std::copy(points, points + n, set.get());
    Graham_scan(set.get(), grahamHull.get(), n, len);
    if (len < 0 || len > n) std::abort();
    std::copy(points, points + n, set.get());
    len = -1;
    ConvexClosure(set.get(), wrapHull.get(), n, len);
    if (len < 0 || len > n) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteStream bytes(data, size);
    const int n = int((bytes.next() | (bytes.next() << 8)) % (kMostPoints + 1));
    // Exactly n points: a null array when there are none.
    std::unique_ptr<POINT2D[]> points(n > 0 ? new POINT2D[n] : nullptr);
    POINT2D previous(0, 0);
    for (int i = 0; i < n; ++i) previous = points[i] = nextPoint(bytes, previous);
    runPolygonRoutines(n, points.get(), bytes);
    runHulls(n, points.get());
    return 0;
}
