// Gyro levelling of equirectangular panoramas: the whole picture is turned
// on the sphere by the camera's pitch and roll so that the horizon becomes
// level, or turned back; see gyro_correct_api.h for the entry points.
#include "imagecore/gyro_level.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "imagecore/rotation_matrix.h"
#include "imagecore/spline.h"
#include "metadata/attitude.h"
#include "metadata/pano_metadata.h"

namespace {

// Latitude and longitude of a unit direction, the longitude negative on the
// side of negative y. At a pole the longitude is taken as 0.
void DirectionToLatLon(const double* q, double& lat, double& lon) {
    const double sinLat = Saturation(q[2], 1.0, -1.0);
    lat = std::asin(sinLat);
    const double cosLat = std::sqrt(1.0 - sinLat * sinLat);  // cos(asin(s))
    const double ratio = cosLat > 0.0 ? q[0] / cosLat : 1.0;
    lon = std::acos(Saturation(ratio, 1.0, -1.0));
    if (q[1] < 0) lon = -lon;
}

// Splits a source coordinate into an integer part in [0, size) and a 7-bit
// fraction; a coordinate past the last sample wraps to the first. Values
// outside [0, size] (rounding at the seam, or a non-finite input) are
// limited first so the sample always lies inside the picture.
void SplitCoordinate(double s, int size, int& index, int& fraction) {
    if (!(s >= 0.0)) s = 0.0;
    if (s > size) s = size;
    index = static_cast<int>(s);
    fraction = static_cast<int>((s - index) * 128.0 + 0.5);
    if (fraction == 128) {
        fraction = 0;
        ++index;
    }
    if (index > size - 1) index -= size;
}

// Resamples destination rows from the source through the rotation matrix:
// each destination pixel's direction on the sphere is turned by the matrix
// and the source is sampled there with 7-bit bilinear weights.
class GyroCorrectInvoker : public cv::ParallelLoopBody {
public:
    // The part of M * p that depends on the column only is computed once:
    // column[3x + i] = M[i][0] * cos t + M[i][1] * sin t.
    GyroCorrectInvoker(const cv::Mat* src, cv::Mat* dst, const double* dcm) : src_(src), dst_(dst), dcm_(dcm) {
        const int w = src->cols;
        column_.resize(3 * static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) {
            const double t = kGyroPi - (kGyroTwoPi / (w - 1)) * x;
            const double cosT = std::cos(t), sinT = std::sin(t);
            for (int i = 0; i < 3; ++i) column_[3 * x + i] = dcm[3 * i] * cosT + dcm[3 * i + 1] * sinT;
        }
    }

    void operator()(const cv::Range& rows) const override {
        const int w = src_->cols, h = src_->rows, cn = src_->channels();
        const double colScale = (w - 1) / kGyroTwoPi;
        const double rowScale = (h - 1) / kGyroPi;
        for (int y = rows.start; y < rows.end; ++y) {
            const double lat = kGyroHalfPi - (kGyroPi / (h - 1)) * y;
            const double cosLat = std::cos(lat), sinLat = std::sin(lat);
            uchar* out = dst_->ptr<uchar>(y);
            for (int x = 0; x < w; ++x, out += cn) {
                // q = M * p with p = (cos lat cos t, cos lat sin t, sin lat).
                const double* col = &column_[3 * x];
                const double q[3] = {cosLat * col[0] + sinLat * dcm_[2], cosLat * col[1] + sinLat * dcm_[5],
                                     cosLat * col[2] + sinLat * dcm_[8]};
                double latSrc, lonSrc;
                DirectionToLatLon(q, latSrc, lonSrc);
                int ix, fx, iy, fy;
                SplitCoordinate((kGyroPi - lonSrc) * colScale, w, ix, fx);
                SplitCoordinate((kGyroHalfPi - latSrc) * rowScale, h, iy, fy);
                const int ix1 = ix == w - 1 ? 0 : ix + 1;
                const int iy1 = iy == h - 1 ? 0 : iy + 1;
                const uchar* row0 = src_->ptr<uchar>(iy);
                const uchar* row1 = src_->ptr<uchar>(iy1);
                const int wa = (128 - fx) * (128 - fy), wb = fx * (128 - fy);
                const int wc = (128 - fx) * fy, wd = fx * fy;
                const uchar* a = row0 + ix * cn;
                const uchar* b = row0 + ix1 * cn;
                const uchar* c = row1 + ix * cn;
                const uchar* d = row1 + ix1 * cn;
                for (int k = 0; k < cn; ++k)
                    out[k] = static_cast<uchar>((a[k] * wa + b[k] * wb + c[k] * wc + d[k] * wd) >> 14);
            }
        }
    }

private:
    const cv::Mat* src_;
    cv::Mat* dst_;
    const double* dcm_;
    std::vector<double> column_;
};

bool HasLogoPosition(const double* logo, int w, int h) {
    if (logo[0] == 0.0 && logo[1] == 0.0) return false;
    return !(logo[0] == w / 2.0 && logo[1] == h / 2.0);
}

// Expresses the rotation in a frame turned towards the logo position:
// dcm <- L * dcm * L^T. Returns 0 or GYRO_BAD_LOGO_SEQUENCE.
int TurnTowardsLogo(double* dcm, const double* logo, int w, int h, enumRotSeq logoSeq) {
    if (!HasLogoPosition(logo, w, h)) return 0;
    double frame[9], frameInv[9];
    const double angleZ = (logo[0] - w / 2.0) / w * kGyroTwoPi;
    const double angleY = (h / 2.0 - logo[1]) / h * kGyroPi;
    if (!angle2dcm(frame, angleZ, angleY, 0.0, logoSeq)) return GYRO_BAD_LOGO_SEQUENCE;
    DcmInv(frame, frameInv, 3);
    DcmMult(dcm, frame, frameInv);
    return 0;
}

bool PicturesUsable(const cv::Mat& src, const cv::Mat& dst) {
    if (src.empty() || dst.empty() || src.dims != 2) return false;
    if (src.cols < 2 || src.rows < 2 || src.depth() != CV_8U) return false;
    return dst.size() == src.size() && dst.type() == src.type();
}

bool SharesMemory(const cv::Mat& a, const cv::Mat& b) { return a.datastart < b.dataend && b.datastart < a.dataend; }

// Extension of a path with its dot (".jpg"), or an empty text.
std::string ExtensionOf(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (!dot || (slash && dot < slash)) return std::string();
    return std::string(dot);
}

// Encodes the picture by the output path's extension and writes it with the
// given EXIF and trailer. The output file is replaced only when all of it
// was written.
int WriteLevelledFile(const char* outPath, const cv::Mat& picture, const unsigned char* exif, unsigned exifLen,
                      const unsigned char* thumb, unsigned thumbLen) {
    std::vector<uchar> encoded;
    try {
        if (!cv::imencode(ExtensionOf(outPath), picture, encoded)) return GYRO_FILE_ACCESS;
    } catch (const cv::Exception&) {
        return GYRO_FILE_ACCESS;
    }
    return WriteExifThumbFromJpegData(outPath, encoded.data(), static_cast<unsigned>(encoded.size()), exif, exifLen,
                                      thumb, thumbLen, static_cast<unsigned>(picture.cols),
                                      static_cast<unsigned>(picture.rows));
}

bool InputReadable(const char* inPath) { return inPath && access(inPath, R_OK) == 0; }

bool OutputWritable(const char* outPath) {
    if (!outPath) return false;
    return access(outPath, F_OK) != 0 || access(outPath, R_OK | W_OK) == 0;
}

// The file forms: reads the panorama and its attitude, requires the given
// gyro state, levels (or unlevels) it and writes it with its EXIF (state
// changed to newState) and thumbnail trailer.
int LevelPanoramaFile(const char* inPath, const char* outPath, double threshold, bool unlevel) {
    if (!InputReadable(inPath) || !OutputWritable(outPath)) return GYRO_FILE_ACCESS;
    double euler[3], logo[2];
    int seq = 0, state = 0;
    int rc = GetEulerInfoFromPano(inPath, euler, &seq, logo, &state);
    if (rc != 0) return rc;
    const int requiredState = unlevel ? GYRO_STATE_LEVELLED : GYRO_STATE_NOT_LEVELLED;
    if (state != requiredState) return GYRO_STATE_FORBIDS;

    cv::Mat src = cv::imread(inPath, cv::IMREAD_COLOR);
    if (src.empty()) return GYRO_FILE_ACCESS;
    cv::Mat dst(src.size(), CV_8UC3);
    // Levelling refuses a sequence that is not one of the six; unlevelling
    // reads it as ZYX (which it reverses to XYZ).
    const bool knownSequence = seq >= RotSeq_ZYX && seq <= RotSeq_XZY;
    const enumRotSeq fileSeq = knownSequence ? static_cast<enumRotSeq>(seq) : RotSeq_ZYX;
    if (unlevel) {
        rc = GyroAntiCorrect(src, dst, euler, fileSeq, 0.0, logo, RotSeq_ZYX);
    } else {
        if (!knownSequence) return GYRO_BAD_SEQUENCE;
        rc = GyroCorrect(src, dst, euler, fileSeq, threshold, logo, RotSeq_ZYX);
    }
    if (rc != 0) return rc;

    unsigned char* exif = nullptr;
    unsigned exifLen = 0;
    rc = GetExifInfoFromFile(inPath, &exif, &exifLen);
    if (rc != 0) return rc;
    const int newState = unlevel ? GYRO_STATE_NOT_LEVELLED : GYRO_STATE_LEVELLED;
    rc = ModifyGyroCorrectTag(exif, exifLen, static_cast<char>(newState));
    if (rc == 0) {
        unsigned char* thumb = nullptr;
        unsigned thumbLen = 0;
        if (GetThumbInfoFromFile(inPath, &thumb, &thumbLen) != 0) {
            thumb = nullptr;
            thumbLen = 0;
        }
        rc = WriteLevelledFile(outPath, dst, exif, exifLen, thumb, thumbLen);
        std::free(thumb);
    }
    std::free(exif);
    return rc;
}

// The file forms are C entry points: no exception may leave them (a
// picture too large for memory, a decoder failure); it is reported as a
// file-access failure.
template <typename Work>
int ReportingExceptions(Work work) {
    try {
        return work();
    } catch (...) {
        return GYRO_FILE_ACCESS;
    }
}

int LocateNadir(const char* panoPath, double uv[2]) {
    if (!InputReadable(panoPath) || !uv) return GYRO_FILE_ACCESS;
    double euler[3], logo[2];
    int seq = 0, state = 0;
    const int rc = GetEulerInfoFromPano(panoPath, euler, &seq, logo, &state);
    if (rc != 0) return rc;
    if (state != GYRO_STATE_LEVELLED) {
        uv[0] = 0.5;
        uv[1] = 1.0;
        return 0;
    }
    int w = 0, h = 0;
    if (GetSizeInfoFromPano(panoPath, &w, &h) != 0) {
        const cv::Mat picture = cv::imread(panoPath, cv::IMREAD_COLOR);
        if (picture.empty()) return GYRO_FILE_ACCESS;
        w = picture.cols;
        h = picture.rows;
    }
    double dcm[9];
    // The reversed sequence is always one of the six.
    angle2dcm(dcm, 0.0, -kGyroPi * euler[1] / 180.0, -kGyroPi * euler[2] / 180.0, ReverseRotSeq(seq));
    const int logoRc = TurnTowardsLogo(dcm, logo, w, h, RotSeq_ZYX);
    if (logoRc != 0) return logoRc;

    const double nadir[3] = {std::cos(-kGyroHalfPi) * std::cos(0.0), std::cos(-kGyroHalfPi) * std::sin(0.0),
                             std::sin(-kGyroHalfPi)};
    double q[3], lat, lon;
    Rotation_left(dcm, nadir, q);
    DirectionToLatLon(q, lat, lon);
    uv[0] = Saturation((kGyroPi - lon) / kGyroTwoPi, 1.0, 0.0);
    uv[1] = Saturation((kGyroHalfPi - lat) / kGyroPi, 1.0, 0.0);
    return 0;
}

}  // namespace

bool angle2dcm(double* dcm, double angleZ, double angleY, double angleX, enumRotSeq seq) {
    double rx[9], ry[9], rz[9];
    axisMatrix(rx, kAxisX, angleX);
    axisMatrix(ry, kAxisY, angleY);
    axisMatrix(rz, kAxisZ, angleZ);
    // For the order P, Q, R the matrix is R_R * R_Q * R_P.
    const double* first;
    const double* second;
    const double* third;
    switch (seq) {
        case RotSeq_ZYX:
            first = rz, second = ry, third = rx;
            break;
        case RotSeq_ZXY:
            first = rz, second = rx, third = ry;
            break;
        case RotSeq_YXZ:
            first = ry, second = rx, third = rz;
            break;
        case RotSeq_YZX:
            first = ry, second = rz, third = rx;
            break;
        case RotSeq_XYZ:
            first = rx, second = ry, third = rz;
            break;
        case RotSeq_XZY:
            first = rx, second = rz, third = ry;
            break;
        default:
            return false;
    }
    double partial[9];
    multiply3(third, second, partial);
    multiply3(partial, first, dcm);
    return true;
}

void DcmInv(const double* in, double* out, int n) {
    std::vector<double> copy(in, in + n * n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) out[c * n + r] = copy[r * n + c];
}

void DcmMult(double* a, const double* b, const double* c) {
    DcmLeftMult(a, b);
    DcmRightMult(a, c);
}

void DcmLeftMult(double* a, const double* b) { multiply3(b, a, a); }

void DcmRightMult(double* a, const double* b) { multiply3(a, b, a); }

double Saturation(double value, double high, double low) { return std::max(std::min(value, high), low); }

enumRotSeq ReverseRotSeq(int seq) {
    switch (seq) {
        case RotSeq_ZXY:
            return RotSeq_YXZ;
        case RotSeq_YXZ:
            return RotSeq_ZXY;
        case RotSeq_YZX:
            return RotSeq_XZY;
        case RotSeq_XYZ:
            return RotSeq_ZYX;
        case RotSeq_XZY:
            return RotSeq_YZX;
        default:
            return RotSeq_XYZ;
    }
}

int GyroCorrect(const cv::Mat& src, cv::Mat& dst, const double* euler, enumRotSeq seq, double threshold,
                const double* logo, enumRotSeq logoSeq) {
    if (!PicturesUsable(src, dst)) return GYRO_BAD_PICTURE;
    if (!euler) return GYRO_NO_ANGLES;
    const double limit = std::fabs(threshold);
    if (limit > std::fabs(euler[1]) && limit > std::fabs(euler[2])) return GYRO_NOTHING_TO_LEVEL;

    double dcm[9];
    if (!angle2dcm(dcm, 0.0, kGyroPi * euler[1] / 180.0, kGyroPi * euler[2] / 180.0, seq)) return GYRO_BAD_SEQUENCE;
    if (logo) {
        const int rc = TurnTowardsLogo(dcm, logo, src.cols, src.rows, logoSeq);
        if (rc != 0) return rc;
    }
    // Levelling in place would read pixels already written: work from a copy.
    const cv::Mat source = SharesMemory(src, dst) ? src.clone() : src;
    cv::parallel_for_(cv::Range(0, src.rows), GyroCorrectInvoker(&source, &dst, dcm));
    return 0;
}

int GyroAntiCorrect(const cv::Mat& src, cv::Mat& dst, const double* euler, enumRotSeq seq, double threshold,
                    const double* logo, enumRotSeq logoSeq) {
    if (!PicturesUsable(src, dst)) return GYRO_BAD_PICTURE;
    if (!euler) return GYRO_NO_ANGLES;
    const double negated[3] = {-euler[0], -euler[1], -euler[2]};
    return GyroCorrect(src, dst, negated, ReverseRotSeq(seq), threshold, logo, logoSeq);
}

int GyroCorrect(const char* inPath, const char* outPath, double threshold) {
    return ReportingExceptions([&] { return LevelPanoramaFile(inPath, outPath, threshold, false); });
}

int GyroAntiCorrect(const char* inPath, const char* outPath) {
    return ReportingExceptions([&] { return LevelPanoramaFile(inPath, outPath, 0.0, true); });
}

int GetLogoPos(const char* panoPath, double uv[2]) {
    return ReportingExceptions([&] { return LocateNadir(panoPath, uv); });
}
