#include "outputfiling.h"

#include "exifrewrite.h"
#include "photoinfo.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

constexpr int kOriginalsPerShot = 4;
// Longest album or photo name in UTF-8 bytes: with " (n)", ".jpg" and the
// temporary file's decoration a name stays well below the usual 255.
constexpr int kMaxNameBytes = 180;
constexpr qint64 kCopyChunk = 1 << 20;

QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Cuts the name at a character boundary so its UTF-8 form fits kMaxNameBytes.
QString boundedName(QString name) {
    while (name.toUtf8().size() > kMaxNameBytes) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
    }
    return name;
}

QString originalName(int k) { return "IMG_" + QString::number(k) + ".jpg"; }

// The split lens picture whose exposure values the extracted pictures take:
// "0_1.jpg" when the shot had more than one exposure, else "0.jpg".
QString exposureSource(const QString& workFolder) {
    const QString multiExposure = workFolder + "0_1.jpg";
    return QFile::exists(multiExposure) ? multiExposure : workFolder + "0.jpg";
}

}  // namespace

QString getRegularName(const QString& name) {
    QString regular = name;
    for (const QChar c : {u'/', u'\\', u':', u'*', u'"', u'?', u'<', u'>', u'|'}) regular.replace(c, u'_');
    return regular;
}

QString safeName(const QString& name) {
    QString safe = getRegularName(name).trimmed();
    for (QChar& c : safe) {
        if (c.category() == QChar::Other_Control) c = u'_';
    }
    safe = boundedName(safe).trimmed();
    if (safe.isEmpty() || safe == "." || safe == "..") return QString();
    return safe;
}

QString photoBaseName(const QString& cameraFile) {
    const QString fileName = cameraFile.mid(cameraFile.lastIndexOf(u'/') + 1);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

void applyPhotoInfo(const QByteArray& photoInfo, PhotoNames& names) {
    QJsonParseError error;
    const QJsonDocument outer = QJsonDocument::fromJson(photoInfo, &error);
    if (error.error != QJsonParseError::NoError) return;
    const QJsonValue encoded = outer.object().value("_photoInfo");
    if (!encoded.isString()) return;
    const QJsonDocument inner =
        QJsonDocument::fromJson(QByteArray::fromBase64(encoded.toString().toLocal8Bit()), &error);
    if (error.error != QJsonParseError::NoError) return;
    const QJsonObject info = inner.object();
    if (info.value("album").isString()) {
        const QString album = safeName(info.value("album").toString());
        if (!album.isEmpty()) names.album = album;
    }
    if (info.value("photo").isString()) {
        const QString photo = safeName(info.value("photo").toString());
        if (!photo.isEmpty()) names.photo = photo;
    }
}

PhotoNames photoNamesOf(const QString& heFile, const QString& cameraFile) {
    PhotoNames names{QString::fromLatin1(kDefaultAlbumName), safeName(photoBaseName(cameraFile))};
    // A base name such as "" or "." (files ".jpg", "..jpg") cannot name a
    // file or folder of its own; the whole file name can.
    if (names.photo.isEmpty()) names.photo = safeName(QFileInfo(cameraFile).fileName());
    if (names.photo.isEmpty()) names.photo = QStringLiteral("_");

    parvex::ParsePhoto reader;
    char* info = nullptr;
    reader.getPhotoInfo(QFile::encodeName(heFile).constData(), &info);
    if (info) applyPhotoInfo(QByteArray(info), names);
    return names;
}

bool replaceWithCopy(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray chunk;
    while (!(chunk = in.read(kCopyChunk)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            break;
        }
    }
    if (in.error() != QFileDevice::NoError) out.cancelWriting();
    return out.commit();
}

ResultFiler::ResultFiler(const QString& saveFolder, const QString& subFolder, const QStringList& cameraFiles)
    : m_outputFolder(saveFolder + subFolder) {
    for (const QString& file : cameraFiles) {
        const QString canonical = QFileInfo(file).canonicalFilePath();
        if (!canonical.isEmpty()) m_cameraFiles.insert(canonical);
    }
}

QString ResultFiler::albumFolder(const QString& album) const {
    const QString folder = m_outputFolder + album + "/";
    QDir().mkpath(folder);
    return folder;
}

bool ResultFiler::isCameraFile(const QString& path) const {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && m_cameraFiles.contains(canonical);
}

QString ResultFiler::freeTarget(const QString& stem, const QString& suffix) const {
    for (int n = 1;; ++n) {
        const QString target = (n == 1 ? stem : stem + " (" + QString::number(n) + ")") + suffix;
        if (m_filed.contains(cleanAbsolute(target))) continue;
        bool holdsCameraFile = isCameraFile(target);
        for (int k = 1; suffix == "/" && k <= kOriginalsPerShot && !holdsCameraFile; ++k)
            holdsCameraFile = isCameraFile(target + originalName(k));
        if (!holdsCameraFile) return target;
    }
}

bool ResultFiler::fileStitched(const QString& workFolder, const PhotoNames& names) {
    const QString target = freeTarget(albumFolder(names.album) + names.photo, ".jpg");
    m_filed.insert(cleanAbsolute(target));
    return replaceWithCopy(workFolder + "mosaic.jpg", target);
}

bool ResultFiler::fileOriginals(const QString& workFolder, const PhotoNames& names) {
    const QString shotFolder = freeTarget(albumFolder(names.album) + names.photo, "/");
    m_filed.insert(cleanAbsolute(shotFolder));
    QDir().mkpath(shotFolder);

    const QByteArray cameraFile = QFile::encodeName(workFolder + "HE.jpg");
    const QByteArray exposureFile = QFile::encodeName(exposureSource(workFolder));
    const parvex::ModifyExif rewriter;
    for (int k = 1; k <= kOriginalsPerShot; ++k) {
        const QString picture = workFolder + originalName(k);
        const QByteArray picturePath = QFile::encodeName(picture);
        // A picture whose EXIF cannot be rewritten is filed as the library wrote it.
        const int rc = rewriter.modifyExifInfo(cameraFile.constData(), exposureFile.constData(),
                                               picturePath.constData(), picturePath.constData());
        if (rc != parvex::kExifOk) qDebug() << "EXIF rewrite of" << picture << "failed:" << rc;
        if (!replaceWithCopy(picture, shotFolder + originalName(k))) return false;
    }
    return true;
}
