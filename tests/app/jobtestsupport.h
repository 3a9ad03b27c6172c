// Shared pieces of the job tests: a stand-in library whose behaviour per
// file is scripted by the test, camera files with photo information, and
// small file helpers.
#ifndef PARVEX_JOBTESTSUPPORT_H
#define PARVEX_JOBTESTSUPPORT_H

#include "joblibrary.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testsupport/camera_file_builder.h"

// The stand-in library. A work folder's index (its name) picks the result:
// 0 writes the results like the library ("mosaic.jpg"; "IMG_1.jpg" to
// "IMG_4.jpg" and "0.jpg"), any other value is returned as a failure code.
// At the file of index `holdIndex` the call first waits for gate 1, reports
// 50 %, then waits for gate 2, or for a cancel when it waits for one; a
// cancelled stitch returns 8778.
namespace fakelib {

inline std::mutex mutex;
inline std::map<int, int> results;    // index -> code (missing: 0)
inline std::set<int> seen;            // indices the library was called for
inline std::vector<QString> folders;  // work folders the library was called with
inline std::atomic<int> holdIndex{-1};
inline std::atomic<int> gate{0};
inline std::atomic<bool> cancelEndsHold{true};
inline std::atomic<bool> cancelled{false};
inline std::atomic<int> holding{-1};  // index of the call waiting now

inline void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    results.clear();
    seen.clear();
    folders.clear();
    holdIndex = -1;
    gate = 0;
    cancelEndsHold = true;
    cancelled = false;
    holding = -1;
}

inline void setResult(int index, int code) {
    std::lock_guard<std::mutex> lock(mutex);
    results[index] = code;
}

inline std::set<int> seenIndices() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
}

inline std::vector<QString> seenFolders() {
    std::lock_guard<std::mutex> lock(mutex);
    return folders;
}

inline int indexOf(const char* workFolder) { return QDir(QString::fromUtf8(workFolder)).dirName().toInt(); }

inline bool waitFor(int level) {
    while (gate.load() < level) {
        if (cancelEndsHold && cancelled) return false;
        QThread::msleep(2);
    }
    return true;
}

// Runs the scripted part of a call; the code to return.
inline int begin(const char* workFolder, ParvexProgressFn progress) {
    const int index = indexOf(workFolder);
    int code = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.insert(index);
        folders.push_back(QString::fromUtf8(workFolder));
        if (results.count(index)) code = results[index];
    }
    if (progress) progress(0);
    if (index == holdIndex) {
        holding = index;
        if (waitFor(1)) {
            if (progress) progress(50);
            waitFor(2);
        }
        holding = -1;
    }
    if (progress) progress(100);
    return code;
}

inline bool copyTo(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::copy(from, to);
}

inline int stitch(char* workFolder, ParvexProgressFn progress, int) {
    cancelled = false;
    const int code = begin(workFolder, progress);
    if (cancelled) return 8778;
    const QString folder = QString::fromUtf8(workFolder);
    if (code == 0) copyTo(folder + "HE.jpg", folder + "mosaic.jpg");
    return code;
}

// Extracted pictures: small JPEGs without EXIF; the camera file stands in
// for the split lens picture "0.jpg".
inline int extract(char* workFolder, ParvexProgressFn progress) {
    const int code = begin(workFolder, progress);
    const std::string folder = workFolder;
    if (code == 0) {
        for (int k = 1; k <= 4; ++k)
            pwtest::writeFileBytes(folder + "IMG_" + std::to_string(k) + ".jpg",
                                   pwtest::encodeJpeg(pwtest::patternPicture(k, 16, 16)));
        copyTo(QString::fromStdString(folder) + "HE.jpg", QString::fromStdString(folder) + "0.jpg");
    }
    return code;
}

inline void cancel() { cancelled = true; }

inline JobLibrary library() { return JobLibrary{&stitch, &extract, &cancel}; }

}  // namespace fakelib

// Tag 42 text naming the album and photo, with JSON escapes where needed.
inline std::string photoInfoText(const QString& album, const QString& photo) {
    const QByteArray inner =
        QJsonDocument(QJsonObject{{"album", album}, {"photo", photo}}).toJson(QJsonDocument::Compact);
    const QByteArray outer = QJsonDocument(QJsonObject{{"_photoInfo", QString::fromLatin1(inner.toBase64())}})
                                 .toJson(QJsonDocument::Compact);
    return outer.toStdString();
}

// A change to a camera file's spec, e.g. another capture time that makes it
// a different shot.
using SpecChange = std::function<void(pwtest::CameraFileSpec&)>;

// A small camera file at path whose maker note names the album and photo
// (no photo information when album is null), followed by `tail` so files of
// equal names differ, with `change` applied to its spec. Files written
// without a change are one shot (same capture time and camera). Returns its
// bytes.
inline QByteArray writeCameraFile(const QString& path, const QString& album, const QString& photo,
                                  const QByteArray& tail = QByteArray(), const SpecChange& change = SpecChange()) {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 32, 24);
    spec.primaryExif = pwtest::completePrimaryExif();
    if (album.isNull())
        spec.damage.omitMakerTags = {42};
    else
        spec.maker.photoInfo = photoInfoText(album, photo);
    if (change) change(spec);
    const pwtest::BuiltCameraFile built = pwtest::buildCameraFile(spec);
    const QByteArray bytes =
        QByteArray(reinterpret_cast<const char*>(built.bytes.data()), static_cast<qsizetype>(built.bytes.size())) +
        tail;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QByteArray();
    return bytes;
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#endif
